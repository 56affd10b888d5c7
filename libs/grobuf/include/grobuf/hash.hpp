#pragma once
// Member-name hash. GroBuf stores no member names: an object member is kept
// under a 64-bit hash of its name and an enumeration value under the hash of
// the value's name, so the hash must match the published one bit for bit.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <string>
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

// A quick key of a name's UTF-8 bytes (64-bit FNV-1a), computable at compile
// time. It only says where a name's hash is remembered; it is not the GroBuf
// hash, and different names may share it.
constexpr std::uint64_t name_key(std::string_view text) {
  std::uint64_t key = 0xCBF29CE484222325u;
  for (const char c : text) {
    key ^= static_cast<std::uint8_t>(c);
    key *= 0x100000001B3u;
  }
  return key;
}

// A member or enumeration-value name written into the program. It is checked
// at compile time to be short enough to hash (a UTF-8 byte count bounds the
// UTF-16 unit count), so hashing it cannot fail. Its name_key is computed at
// compile time too; that reads every character, so the text can only be one
// fixed when the program was compiled.
class MemberName {
 public:
  template <std::size_t N>
  consteval MemberName(const char (&text)[N])  // NOLINT: implicit from literals on purpose
      : text_(text, N - 1), key_(name_key(text_)) {
    check();
  }
  consteval explicit MemberName(std::string_view text) : text_(text), key_(name_key(text_)) { check(); }

  constexpr std::string_view text() const { return text_; }
  constexpr std::uint64_t key() const { return key_; }

 private:
  consteval void check() const {
    if (text_.size() > kMaxNameUnits) throw "member name too long to hash";
  }
  std::string_view text_;
  std::uint64_t key_;
};

// hash_name of a name known to be short enough. Records look members up by
// name many times per value, so the hash of each name is computed once and
// remembered for the rest of the program (see NameHashMemo).
std::uint64_t member_hash(MemberName name);

namespace detail {

// Remembers name hashes: a fixed table of slots, each empty or holding one
// name's text, key and hash for good. A name is looked for from the slot its
// key selects onwards, over a few neighbouring slots; a slot holds a name only
// when the text itself matches, so names whose keys or slots collide never
// take each other's hash. When the slots to look at are all taken by other
// names, the hash is computed each time instead.
//
// Safe from any thread without locking: a slot is filled once, by a
// compare-and-swap that publishes a fully built entry, and never changes.
class NameHashMemo {
 public:
  // How many neighbouring slots a name may be looked for in.
  static constexpr std::size_t kProbes = 8;

  // `slots` is rounded up to a power of two (at least 1).
  explicit NameHashMemo(std::size_t slots);
  ~NameHashMemo();
  NameHashMemo(const NameHashMemo&) = delete;
  NameHashMemo& operator=(const NameHashMemo&) = delete;

  // hash_name(text), remembered under `key` (normally name_key(text)). A name
  // that cannot be hashed gives hash_name's error and is not remembered.
  std::expected<std::uint64_t, codec::GroBufError> hash(std::string_view text, std::uint64_t key);
  // The same for a MemberName, which cannot fail. Its text was read at compile
  // time, so it is constant and never changes at its address: a slot filled
  // from that very text is recognised by address without comparing texts.
  std::uint64_t hash(MemberName name);

  // The slot a key selects first in a memo of `slots` slots (a power of two).
  static constexpr std::size_t first_slot(std::uint64_t key, std::size_t slots) {
    // Fibonacci hashing: bits 32 and up of the product depend on every key bit.
    return static_cast<std::size_t>((key * 0x9E3779B97F4A7C15u) >> 32) & (slots - 1);
  }

  // How many names are remembered.
  std::size_t size() const;
  std::size_t slot_count() const { return mask_ + 1; }

 private:
  struct Entry {
    std::uint64_t key;
    std::uint64_t hash;
    std::string text;
    const char* constant_text;  // a MemberName's text it was filled from, or null
  };
  std::expected<std::uint64_t, codec::GroBufError> lookup(std::string_view text, std::uint64_t key,
                                                          const char* constant_text);
  std::size_t mask_;
  std::unique_ptr<std::atomic<const Entry*>[]> slots_;
};

// The memo member_hash uses, with room for many more names than the program
// has; it lives until the program ends.
inline constexpr std::size_t kMemberHashSlots = 4096;
NameHashMemo& member_hash_memo();

}  // namespace detail

}  // namespace grobuf::hash
