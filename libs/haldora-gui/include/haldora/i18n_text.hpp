#pragma once
// A text for the user kept as what it is made of, not as the sentence: its
// English pattern and the values that fill it. It is written out in the
// language of the thread that shows it, each time it is shown. Work done on
// another thread (which always runs in English) hands such a text to the
// GUI thread, so its result reads in the language shown at the time, also
// after the user switches languages.
//
// Values are numbers, texts shown as they are (names, paths, reasons given
// by the system or a library) and further such texts.

#include <cstdint>
#include <iosfwd>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace haldora::i18n {

class Text {
 public:
  struct Value;

  Text() = default;

  // Shown as given in every language.
  static Text verbatim(std::string text);
  // The catalog's text for `english` when there is one, else `english`:
  // for sentences made elsewhere (a library's fixed texts) that the
  // catalog may hold.
  static Text known(std::string english);
  // The English text, looked up when shown. `english` must outlive every
  // copy (a literal or a constant).
  static Text tr(std::string_view english);
  // The English format pattern, looked up when shown and filled with the
  // values (integers, floating-point numbers, texts shown as given, or
  // Texts written out in the same language). `english` as for `tr`.
  template <class... Args>
  static Text trf(std::string_view english, Args&&... args);
  // The parts one after another, the looked-up `separator` between them.
  static Text join(std::vector<Text> parts, std::string_view separator);

  // In this thread's language. A pattern whose translation does not fit
  // its values is filled in English instead.
  std::string str() const;
  // In English, whatever this thread's language.
  std::string english() const;

  bool empty() const;
  // Equal when made of the same pattern and values.
  bool operator==(const Text&) const;
  // Equal to a string when its English reads so.
  bool operator==(std::string_view english) const { return this->english() == english; }

 private:
  enum class Kind : std::uint8_t { Verbatim, Known, Pattern, Formatted, Joined };

  static Value value_of(const Text& text);
  static Value value_of(Text&& text);
  static Value value_of(std::string text);
  static Value value_of(std::string_view text);
  static Value value_of(const char* text);
  static Value value_of(double number);
  template <class T>
    requires std::is_integral_v<T>
  static Value value_of(T number);

  Kind kind_ = Kind::Verbatim;
  std::string_view pattern_;  // Pattern, Formatted; the separator of Joined
  std::string owned_;         // Verbatim, Known
  std::vector<Value> values_;
};

struct Text::Value {
  std::variant<std::int64_t, std::uint64_t, double, std::string, Text> value;
  bool operator==(const Value&) const = default;
};

template <class T>
  requires std::is_integral_v<T>
Text::Value Text::value_of(T number) {
  if constexpr (std::is_same_v<T, bool>) {
    return Value{std::uint64_t{number ? 1u : 0u}};
  } else if constexpr (std::is_signed_v<T>) {
    return Value{static_cast<std::int64_t>(number)};
  } else {
    return Value{static_cast<std::uint64_t>(number)};
  }
}

template <class... Args>
Text Text::trf(std::string_view english, Args&&... args) {
  Text text;
  text.kind_ = Kind::Formatted;
  text.pattern_ = english;
  text.values_.reserve(sizeof...(Args));
  (text.values_.push_back(value_of(std::forward<Args>(args))), ...);
  return text;
}

// The English text, for test failure reports and logs.
std::ostream& operator<<(std::ostream& out, const Text& text);

}  // namespace haldora::i18n
