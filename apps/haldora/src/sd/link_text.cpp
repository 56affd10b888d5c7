/*
 * Turns a link sentence into a translatable text by recursion: its values become texts first,
 * nested sentences through the same function, and these then fill the places of the pattern. The
 * rewriting function, when there is one, is handed down the whole way, so strings deep inside are
 * rewritten too.
 */
#include "sd/link_text.hpp"

#include <fmt/format.h>

#include <type_traits>
#include <utility>

namespace haldora::sd {

namespace {

using i18n::Text;
using Shown = std::function<std::string(std::string)>;

// Strings pass through `shown`; a nested sentence hands it on to its own values, and a value of
// another type is formatted without it.
Text value_text(const kolven_link::Sentence::Value& value, const Shown& shown) {
  return std::visit(
      [&](const auto& v) -> Text {
        using V = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<V, kolven_link::Sentence>) {
          return link_text(v, shown);
        } else if constexpr (std::is_same_v<V, std::string>) {
          return Text::verbatim(shown ? shown(v) : v);
        } else {
          return Text::verbatim(fmt::format("{}", v));
        }
      },
      value.value);
}

}  // namespace

Text link_text(const kolven_link::Sentence& sentence, const Shown& shown) {
  // A fixed text that has a plain-words form is shown in those words.
  if (const kolven_link::Sentence* plain = sentence.plain()) return link_text(*plain, shown);
  if (sentence.is_given()) return Text::known(shown ? shown(sentence.given_text()) : sentence.given_text());
  std::vector<Text> v;
  v.reserve(sentence.values().size());
  for (const auto& value : sentence.values()) v.push_back(value_text(value, shown));
  const std::string_view p = sentence.pattern();
  // The number of values is known at run time but trf takes them as separate arguments, so each
  // count has its own call. The values are moved out, as v is not read again.
  switch (v.size()) {
    case 0:
      return Text::tr(p);
    case 1:
      return Text::trf(p, std::move(v[0]));
    case 2:
      return Text::trf(p, std::move(v[0]), std::move(v[1]));
    case 3:
      return Text::trf(p, std::move(v[0]), std::move(v[1]), std::move(v[2]));
    case 4:
      return Text::trf(p, std::move(v[0]), std::move(v[1]), std::move(v[2]), std::move(v[3]));
    case 5:
      return Text::trf(p, std::move(v[0]), std::move(v[1]), std::move(v[2]), std::move(v[3]), std::move(v[4]));
    default:
      // No sentence of the link has more places; shown in English rather
      // than cut short.
      return Text::verbatim(shown ? shown(sentence.text()) : sentence.text());
  }
}

// Keeps order and count, with no rewriting of strings.
std::vector<Text> link_texts(const std::vector<kolven_link::Sentence>& sentences) {
  std::vector<Text> out;
  out.reserve(sentences.size());
  for (const auto& s : sentences) out.push_back(link_text(s));
  return out;
}

}  // namespace haldora::sd
