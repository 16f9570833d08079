// A small process-wide map of immutable entries, emptied when full: the
// formatters and learned layouts of the date and time methods.
#pragma once
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

namespace velmo::i18n {

template <class Value>
class TemporalCache {
 public:
  explicit TemporalCache(std::size_t capacity) : capacity_(capacity) {}
  std::shared_ptr<const Value> find(std::string_view key) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = map_.find(key);
    return it == map_.end() ? nullptr : it->second;
  }
  void insert(std::string key, std::shared_ptr<const Value> value) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (map_.size() >= capacity_) map_.clear();
    map_.insert_or_assign(std::move(key), std::move(value));
  }

 private:
  std::size_t capacity_;
  std::mutex mutex_;
  std::map<std::string, std::shared_ptr<const Value>, std::less<>> map_;
};

}  // namespace velmo::i18n
