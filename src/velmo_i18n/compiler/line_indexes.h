// Line and column of many offsets into the few texts of one compile (catalog
// sources, bundles): one line index per text, built on first use, so that a
// large catalog is not scanned from its start for every declaration, manifest
// entry and source map.
#pragma once
#include <cstddef>
#include <map>
#include <memory>
#include <string_view>

#include "platform/text/line_index.h"
#include "velmo_i18n/common/error.h"

namespace velmo::i18n {

class LineIndexes {
 public:
  // What line_column_of_offset gives; `text` must outlive this object.
  LineColumn at(std::string_view text, std::size_t offset) {
    auto& index = indexes_[text.data()];
    if (!index) index = std::make_unique<text::LineIndex>(text, text::LineBreaks::kLf);
    text::LineCol lc = index->at(offset);
    return {lc.line, lc.column};
  }

 private:
  std::map<const char*, std::unique_ptr<text::LineIndex>> indexes_;
};

}  // namespace velmo::i18n
