#pragma once
// A firmware image laid out as the loggers expect: the program's vector
// table at 0x8000, the version header at 0x10000 with its check value and
// the microcontroller code at 0x10009. Every field can be spoiled.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace testkit {

struct FirmwareImageSpec {
  std::size_t size = 0x20000;
  std::uint8_t micro = 4;  // 618
  std::uint16_t major = 3;
  std::uint8_t minor = 8;
  std::uint8_t patch = 0;
  std::uint32_t stack = 0x20040000;
  std::uint32_t reset = 0x8101;
  std::optional<std::uint16_t> sum;  // the right one when absent
  std::optional<std::size_t> data_at;  // one 0x55 byte placed there

  std::vector<std::uint8_t> bytes() const {
    std::vector<std::uint8_t> b(size, 0xff);
    const auto put = [&](std::size_t at, std::uint64_t v, int n) {
      for (int i = 0; i < n; ++i) {
        if (at + static_cast<std::size_t>(i) < b.size()) b[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (8 * i));
      }
    };
    put(0x8000, stack, 4);
    put(0x8004, reset, 4);
    put(0x10000, major, 2);
    put(0x10002, minor, 1);
    put(0x10003, patch, 1);
    put(0x10004, 7, 1);
    put(0x10005, 0x1234, 2);
    put(0x10007, 1, 1);
    put(0x10008, 2, 1);
    put(0x10009, micro, 1);
    const unsigned right = major + minor + patch + 7 + 0x1234 + 1 + 2;
    put(0x1000e, sum.value_or(static_cast<std::uint16_t>(right)), 2);
    if (data_at) put(*data_at, 0x55, 1);
    return b;
  }
};

}  // namespace testkit
