#pragma once
// Member-name hash. GroBuf stores no member names: an object member is kept
// under a 64-bit hash of its name and an enumeration value under the hash of
// the value's name, so the hash must match the published one bit for bit.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string_view>

#include "grobuf/error.hpp"

namespace grobuf::hash {

// Names of more than this many UTF-16 code units cannot be hashed.
inline constexpr std::size_t kMaxNameUnits = 1000;
inline constexpr std::size_t kTableRows = 2 * kMaxNameUnits;
inline constexpr std::size_t kTableColumns = 256;

// The table the hash rests on: kTableRows rows of 256 values, row-major
// (row 2j for the low byte of the j-th code unit, row 2j+1 for its high byte).
// Built once, on first use, and read-only afterwards; safe from any thread.
std::span<const std::uint64_t, kTableRows * kTableColumns> name_hash_table();

// The GroBuf hash of a UTF-8 name, hashed as its UTF-16 code units (a
// character beyond the Basic Multilingual Plane counts as its surrogate pair;
// a malformed UTF-8 sequence as U+FFFD). The empty name hashes to 0. A name
// longer than kMaxNameUnits code units gives a Message error.
std::expected<std::uint64_t, codec::GroBufError> hash_name(std::string_view name);

// A member or enumeration-value name written into the program. It is checked
// at compile time to be short enough to hash (a UTF-8 byte count bounds the
// UTF-16 unit count), so hashing it cannot fail.
class MemberName {
 public:
  template <std::size_t N>
  consteval MemberName(const char (&text)[N])  // NOLINT: implicit from literals on purpose
      : text_(text, N - 1) {
    check();
  }
  consteval explicit MemberName(std::string_view text) : text_(text) { check(); }

  constexpr std::string_view text() const { return text_; }

 private:
  consteval void check() const {
    if (text_.size() > kMaxNameUnits) throw "member name too long to hash";
  }
  std::string_view text_;
};

// hash_name of a name known to be short enough.
std::uint64_t member_hash(MemberName name);

}  // namespace grobuf::hash
