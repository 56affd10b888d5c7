#pragma once
// Builds GroBuf byte buffers by hand for tests, including damaged ones:
// every field is written as asked, nothing is checked or fixed up.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string_view>
#include <vector>

namespace testkit {

class GroBytes {
 public:
  GroBytes& u8(std::uint8_t v) {
    bytes_.push_back(v);
    return *this;
  }
  GroBytes& u16(std::uint16_t v) { return le(v, 2); }
  GroBytes& u32(std::uint32_t v) { return le(v, 4); }
  GroBytes& u64(std::uint64_t v) { return le(v, 8); }
  GroBytes& f32(float v) { return le(std::bit_cast<std::uint32_t>(v), 4); }
  GroBytes& f64(double v) { return le(std::bit_cast<std::uint64_t>(v), 8); }
  GroBytes& raw(std::initializer_list<std::uint8_t> v) {
    bytes_.insert(bytes_.end(), v.begin(), v.end());
    return *this;
  }
  GroBytes& raw(const std::vector<std::uint8_t>& v) {
    bytes_.insert(bytes_.end(), v.begin(), v.end());
    return *this;
  }

  // Whole values.
  GroBytes& empty() { return u8(0); }
  GroBytes& int32(std::int32_t v) { return u8(7).u32(static_cast<std::uint32_t>(v)); }
  GroBytes& uint8(std::uint8_t v) { return u8(4).u8(v); }
  GroBytes& uint16(std::uint16_t v) { return u8(6).u16(v); }
  GroBytes& uint32(std::uint32_t v) { return u8(8).u32(v); }
  GroBytes& uint64(std::uint64_t v) { return u8(10).u64(v); }
  GroBytes& dbl(double v) { return u8(12).f64(v); }
  GroBytes& boolean(std::uint8_t v) { return u8(17).u8(v); }
  GroBytes& enum_hash(std::uint64_t hash) { return u8(16).u64(hash); }
  GroBytes& string(std::u16string_view units) {
    u8(14).u32(static_cast<std::uint32_t>(units.size() * 2));
    for (char16_t c : units) u16(static_cast<std::uint16_t>(c));
    return *this;
  }

  // A length-prefixed value: writes the code and a placeholder that end()
  // fills with the bytes written since (minus `adjust`, 1 for a Tuple).
  GroBytes& begin(std::uint8_t code) {
    u8(code);
    open_.push_back(bytes_.size());
    return u32(0);
  }
  GroBytes& end(std::uint32_t adjust = 0) {
    const std::size_t at = open_.back();
    open_.pop_back();
    const auto len = static_cast<std::uint32_t>(bytes_.size() - at - 4 - adjust);
    for (int i = 0; i < 4; ++i) bytes_[at + i] = static_cast<std::uint8_t>(len >> (8 * i));
    return *this;
  }
  // An object member's hash; the value follows.
  GroBytes& member(std::uint64_t hash) { return u64(hash); }

  const std::vector<std::uint8_t>& bytes() const { return bytes_; }
  operator const std::vector<std::uint8_t>&() const { return bytes_; }  // NOLINT
  operator std::span<const std::uint8_t>() const { return bytes_; }      // NOLINT
  std::size_t size() const { return bytes_.size(); }

 private:
  GroBytes& le(std::uint64_t v, int n) {
    for (int i = 0; i < n; ++i) bytes_.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    return *this;
  }
  std::vector<std::uint8_t> bytes_;
  std::vector<std::size_t> open_;
};

}  // namespace testkit
