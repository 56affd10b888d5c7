/*
 * Keeps a message either as a pattern with values or as a finished text, and builds the string
 * when text() is called. A value can itself be a Sentence, so text() recurses through nested ones.
 * The flag given_ decides which form counts: a given text is returned as it stands, and values_
 * then holds at most its plain form.
 */
#include "kolven_link/sentence.hpp"

#include <fmt/args.h>
#include <fmt/format.h>

#include <ostream>

namespace kolven_link {

Sentence Sentence::given(std::string text) {
  Sentence sentence;
  sentence.given_ = true;
  sentence.owned_ = std::move(text);
  return sentence;
}

Sentence Sentence::given(std::string text, Sentence plain) {
  Sentence sentence = given(std::move(text));
  // A given text has no values of its own: its one value is its plain form.
  sentence.values_.push_back(Value{std::move(plain)});
  return sentence;
}

const Sentence* Sentence::plain() const {
  // A pattern with one Sentence value would pass the size test too, hence the check of given_. The
  // pointer leads into values_ and lasts no longer than this sentence.
  if (!given_ || values_.size() != 1) return nullptr;
  return std::get_if<Sentence>(&values_.front().value);
}

Sentence Sentence::tr(std::string_view english) { return trf(english); }

Sentence::Value Sentence::value_of(Sentence sentence) { return Value{std::move(sentence)}; }
Sentence::Value Sentence::value_of(std::string text) { return Value{std::move(text)}; }
Sentence::Value Sentence::value_of(std::string_view text) { return Value{std::string(text)}; }
Sentence::Value Sentence::value_of(const char* text) { return Value{std::string(text)}; }

std::string Sentence::text() const {
  if (given_) return owned_;
  fmt::dynamic_format_arg_store<fmt::format_context> args;
  for (const Value& v : values_) {
    std::visit(
        [&](const auto& x) {
          if constexpr (std::is_same_v<std::decay_t<decltype(x)>, Sentence>) {
            // The store copies this temporary string, so it is still there when vformat runs.
            args.push_back(x.text());
          } else {
            args.push_back(x);
          }
        },
        v.value);
  }
  try {
    return fmt::vformat(pattern_, args);
  } catch (const fmt::format_error&) {
    // A pattern whose places do not fit its values still says something.
    std::string out(pattern_);
    // The pattern "{} of {}" with the single value 3 ends up as "{} of {} 3".
    for (const Value& v : values_) {
      out += ' ';
      std::visit(
          [&](const auto& x) {
            if constexpr (std::is_same_v<std::decay_t<decltype(x)>, Sentence>) {
              out += x.text();
            } else {
              out += fmt::format("{}", x);
            }
          },
          v.value);
    }
    return out;
  }
}

bool Sentence::operator==(const Sentence& other) const {
  // Compares the parts, not the result: "{}" with the value "a" differs from a given "a", though
  // both read the same.
  return given_ == other.given_ && pattern_ == other.pattern_ && owned_ == other.owned_ && values_ == other.values_;
}

std::ostream& operator<<(std::ostream& out, const Sentence& sentence) { return out << sentence.text(); }

}  // namespace kolven_link
