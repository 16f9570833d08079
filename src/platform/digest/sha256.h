// SHA-256 of exact bytes, as raw digest or lower-case hex.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace velmo::digest {

std::array<uint8_t, 32> sha256(std::string_view data);
std::string sha256_hex(std::string_view data);
std::string to_hex(const uint8_t* data, std::size_t size);

}  // namespace velmo::digest
