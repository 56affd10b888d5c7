/*
 * Keeps a sentence for the user as a recipe rather than as finished words: the factory functions
 * store a kind with its English source, separator or values, and nothing is looked up until str()
 * runs. str() chooses its path by kind and asks i18n::tr again on each call, so one Text can
 * follow a change of language. Formatted and joined texts may hold other Texts, which their own
 * str() renders on the way.
 */
#include "haldora/i18n_text.hpp"

#include <ostream>

#include <fmt/args.h>
#include <fmt/format.h>

#include "haldora/i18n.hpp"

namespace haldora::i18n {

namespace {

// Values written out before the pattern is filled, so that a Text among
// them is in the same language as its frame.
fmt::dynamic_format_arg_store<fmt::format_context> arguments(const std::vector<Text::Value>& values) {
  fmt::dynamic_format_arg_store<fmt::format_context> store;
  store.reserve(values.size(), values.size());
  for (const Text::Value& value : values) {
    std::visit(
        [&store](const auto& v) {
          using V = std::decay_t<decltype(v)>;
          if constexpr (std::is_same_v<V, Text>) {
            // A nested Text is rendered here by recursion. The store keeps its own copy of a
            // std::string, so the temporary may end with this statement.
            store.push_back(v.str());
          } else {
            // Numbers stay numbers, so that a spec such as {:02} in the pattern still works on
            // them.
            store.push_back(v);
          }
        },
        value.value);
  }
  return store;
}

std::string filled(std::string_view pattern, const fmt::dynamic_format_arg_store<fmt::format_context>& store) {
  return fmt::vformat(fmt::string_view(pattern.data(), pattern.size()), store);
}

}  // namespace

Text Text::verbatim(std::string text) {
  Text out;
  out.kind_ = Kind::Verbatim;
  out.owned_ = std::move(text);
  return out;
}

Text Text::known(std::string english) {
  Text out;
  out.kind_ = Kind::Known;
  out.owned_ = std::move(english);
  return out;
}

Text Text::tr(std::string_view english) {
  Text out;
  out.kind_ = Kind::Pattern;
  out.pattern_ = english;
  return out;
}

// An empty part still gets its separator: "a", "" and "b" joined with ", " show as "a, , b".
Text Text::join(std::vector<Text> parts, std::string_view separator) {
  Text out;
  out.kind_ = Kind::Joined;
  out.pattern_ = separator;
  out.values_.reserve(parts.size());
  for (Text& part : parts) out.values_.push_back(Value{std::move(part)});
  return out;
}

Text::Value Text::value_of(const Text& text) { return Value{text}; }
Text::Value Text::value_of(Text&& text) { return Value{std::move(text)}; }
Text::Value Text::value_of(std::string text) { return Value{std::move(text)}; }
Text::Value Text::value_of(std::string_view text) { return Value{std::string(text)}; }
Text::Value Text::value_of(const char* text) { return Value{std::string(text)}; }
Text::Value Text::value_of(double number) { return Value{number}; }

std::string Text::str() const {
  switch (kind_) {
    case Kind::Verbatim: return owned_;
    case Kind::Known: return std::string(i18n::tr(std::string_view(owned_)));
    case Kind::Pattern: return std::string(i18n::tr(pattern_));
    case Kind::Formatted: {
      const auto store = arguments(values_);
      const std::string_view shown = i18n::tr(pattern_);
      try {
        // fmt throws when the pattern asks for a value the store lacks, such as {2} with only two
        // values.
        return filled(shown, store);
      } catch (const fmt::format_error&) {
      }
      // A translation that does not fit its values: the English sentence,
      // and the pattern itself if even that does not fit.
      try {
        return filled(pattern_, store);
      } catch (const fmt::format_error&) {
        return std::string(pattern_);
      }
    }
    case Kind::Joined: {
      std::string out;
      const std::string_view separator = i18n::tr(pattern_);
      for (std::size_t i = 0; i < values_.size(); ++i) {
        if (i != 0) out += separator;
        if (const auto* part = std::get_if<Text>(&values_[i].value)) out += part->str();
      }
      return out;
    }
  }
  return owned_;
}

std::string Text::english() const {
  // A named local, so that the guard lasts until str() has returned.
  const LanguageGuard english(UiLanguage::English);
  return str();
}

// Looks at what is stored without rendering it: a join of one empty Text is not empty, although it
// shows nothing.
bool Text::empty() const {
  switch (kind_) {
    case Kind::Verbatim:
    case Kind::Known: return owned_.empty();
    case Kind::Pattern:
    case Kind::Formatted: return pattern_.empty();
    case Kind::Joined: return values_.empty();
  }
  return true;
}

// Compares how the texts were made: verbatim("OK") and tr("OK") differ even where both show OK.
bool Text::operator==(const Text& other) const {
  return kind_ == other.kind_ && pattern_ == other.pattern_ && owned_ == other.owned_ && values_ == other.values_;
}

std::ostream& operator<<(std::ostream& out, const Text& text) { return out << text.english(); }

}  // namespace haldora::i18n
