// SPDX-License-Identifier: MIT
#pragma once

// Reads fuzzer bytes as typed values; past the end every read gives zeros, so any input is valid.

#include <cstdint>
#include <limits>
#include <string>

namespace fuzzinput {

class Reader {
 public:
  Reader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

  std::uint8_t byte() { return pos_ < size_ ? data_[pos_++] : 0; }

  std::uint16_t u16() { return static_cast<std::uint16_t>(byte() | byte() << 8); }

  std::uint64_t u64() {
    std::uint64_t value = 0;
    for (int i = 0; i < 8; ++i) value |= static_cast<std::uint64_t>(byte()) << (8 * i);
    return value;
  }

  // Mostly small sizes, where the layout has structure, sometimes anything up to INT64_MAX.
  std::int64_t sizeAtLeast(std::int64_t min) {
    std::uint8_t kind = byte();
    constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
    if (kind < 200) return min + kind % 40;
    if (kind < 230) return min + u16();
    auto value = static_cast<std::int64_t>(u64() & static_cast<std::uint64_t>(kMax));
    return value < min ? min : value;
  }

  // A text of up to maxLength bytes, the length given by a leading byte.
  std::string text(std::size_t maxLength) {
    std::size_t length = byte() % (maxLength + 1);
    std::string out;
    while (out.size() < length && pos_ < size_) out += static_cast<char>(byte());
    return out;
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t pos_ = 0;
};

}  // namespace fuzzinput
