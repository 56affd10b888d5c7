#pragma once
// A sentence for the user kept as what it is made of: its English pattern,
// with "{}" where each value goes, and the values. `text()` writes it out in
// English, as the console shows it; a program that shows another language
// looks the pattern up in its own catalog and fills in the same values, so
// a path, a count or a sector number inside the sentence does not keep the
// whole of it from being translated.
//
// Patterns are string literals (they outlive every copy); values are
// numbers, texts shown as they are (paths, names, a reason the system gives)
// and further sentences.

#include <cstdint>
#include <iosfwd>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace kolven_link {

class Sentence {
 public:
  struct Value;

  Sentence() = default;

  // A text made elsewhere (a reason given by the system, the logger or
  // another module), in English as it reads.
  static Sentence given(std::string text);
  // A fixed text (what the console prints, word for word) together with the
  // same fact in plain words, which a program that speaks to users in
  // their own language shows in its place.
  static Sentence given(std::string text, Sentence plain);
  // A fixed sentence of this library: `english` is a literal.
  static Sentence tr(std::string_view english);
  // `pattern` (a literal) with its values, one per "{}".
  template <class... Args>
  static Sentence trf(std::string_view pattern, Args&&... values);

  // In English.
  std::string text() const;
  // Where a text stands, a sentence gives its English (the console's form).
  operator std::string() const { return text(); }  // NOLINT: implicit on purpose

  // A text made elsewhere has no pattern and no values.
  bool is_given() const { return given_; }
  const std::string& given_text() const { return owned_; }
  // The plain-words form of a given text, when it has one.
  const Sentence* plain() const;
  std::string_view pattern() const { return pattern_; }
  const std::vector<Value>& values() const { return values_; }

  bool operator==(const Sentence& other) const;
  // Equal to a string when its English reads so.
  bool operator==(std::string_view english) const { return text() == english; }

 private:
  static Value value_of(Sentence sentence);
  static Value value_of(std::string text);
  static Value value_of(std::string_view text);
  static Value value_of(const char* text);
  template <class T>
    requires std::is_integral_v<T>
  static Value value_of(T number);

  bool given_ = false;
  std::string_view pattern_;
  std::string owned_;
  std::vector<Value> values_;
};

struct Sentence::Value {
  std::variant<std::int64_t, std::uint64_t, std::string, Sentence> value;
  bool operator==(const Value&) const = default;
};

template <class T>
  requires std::is_integral_v<T>
Sentence::Value Sentence::value_of(T number) {
  if constexpr (std::is_signed_v<T>) {
    return Value{static_cast<std::int64_t>(number)};
  } else {
    return Value{static_cast<std::uint64_t>(number)};
  }
}

template <class... Args>
Sentence Sentence::trf(std::string_view pattern, Args&&... values) {
  Sentence sentence;
  sentence.pattern_ = pattern;
  sentence.values_.reserve(sizeof...(Args));
  (sentence.values_.push_back(value_of(std::forward<Args>(values))), ...);
  return sentence;
}

// The English text, for test failure reports and logs.
std::ostream& operator<<(std::ostream& out, const Sentence& sentence);

}  // namespace kolven_link
