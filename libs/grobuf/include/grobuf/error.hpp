#pragma once
// The one error type of the GroBuf library: reading a buffer, mapping a value
// onto a record, and hashing a name that is too long all fail with it.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>

namespace grobuf::codec {

class GroBufError {
 public:
  // The buffer ends before a value, a payload or a length field is complete.
  // `wanted` is the byte count the read needed, kept for diagnosis only.
  struct UnexpectedEnd {
    std::uint64_t offset = 0;
    std::optional<std::uint64_t> wanted;
    bool operator==(const UnexpectedEnd&) const = default;
  };
  struct UnknownTypeCode {
    std::uint8_t code = 0;
    std::uint64_t offset = 0;
    bool operator==(const UnknownTypeCode&) const = default;
  };
  // `what` is one of the fixed texts "object", "array", "dictionary", "tuple",
  // "string" or "primitive array" (static storage).
  struct LengthMismatch {
    std::string_view what;
    std::uint64_t offset = 0;
    bool operator==(const LengthMismatch&) const = default;
  };
  struct TrailingBytes {
    std::uint64_t count = 0;
    bool operator==(const TrailingBytes&) const = default;
  };
  struct TooDeep {
    std::uint64_t limit = 0;
    bool operator==(const TooDeep&) const = default;
  };
  // `what` names the wanted kind ("object", "bool", "double", an enumeration
  // name); it points at static text. `found` is the type code met instead.
  struct Expected {
    std::string_view what;
    std::uint8_t found = 0;
    bool operator==(const Expected&) const = default;
  };
  struct Message {
    std::string text;
    bool operator==(const Message&) const = default;
  };

  using Detail =
      std::variant<UnexpectedEnd, UnknownTypeCode, LengthMismatch, TrailingBytes, TooDeep, Expected, Message>;

  // Implicit from any variant, so `std::unexpected(GroBufError::TooDeep{64})`
  // converts to every result of the library.
  template <class T>
    requires std::is_constructible_v<Detail, T &&> && (!std::is_same_v<std::remove_cvref_t<T>, GroBufError>)
  GroBufError(T&& detail) : detail_(std::forward<T>(detail)) {}  // NOLINT: implicit on purpose

  const Detail& detail() const { return detail_; }
  template <class T>
  const T* get() const {
    return std::get_if<T>(&detail_);
  }
  template <class T>
  bool is() const {
    return std::holds_alternative<T>(detail_);
  }

  // The message shown to the user.
  std::string text() const;

  bool operator==(const GroBufError&) const = default;

 private:
  Detail detail_;
};

}  // namespace grobuf::codec
