#include "device/shown_texts.hpp"

#include <fmt/args.h>
#include <fmt/format.h>

#include <array>
#include <cstddef>
#include <optional>
#include <vector>

#include "haldora/i18n.hpp"

namespace haldora::device {

namespace {

// The parts of `text` between the literal pieces of `pattern` (its "{}"
// stand for any text, matched as short as possible, the last one up to the
// end); none when the text has another form.
std::optional<std::vector<std::string>> holes(std::string_view text, std::string_view pattern) {
  std::vector<std::string_view> pieces;
  for (std::size_t at = 0;;) {
    const std::size_t hole = pattern.find("{}", at);
    pieces.push_back(pattern.substr(at, hole == std::string_view::npos ? std::string_view::npos : hole - at));
    if (hole == std::string_view::npos) break;
    at = hole + 2;
  }
  if (!text.starts_with(pieces.front())) return std::nullopt;
  std::vector<std::string> out;
  std::size_t at = pieces.front().size();
  for (std::size_t i = 1; i < pieces.size(); ++i) {
    const std::string_view piece = pieces[i];
    std::size_t end;
    if (i + 1 == pieces.size()) {
      if (!text.ends_with(piece) || text.size() - piece.size() < at) return std::nullopt;
      end = text.size() - piece.size();
    } else {
      end = piece.empty() ? text.size() : text.find(piece, at);
      if (end == std::string_view::npos) return std::nullopt;
    }
    out.emplace_back(text.substr(at, end - at));
    at = end + piece.size();
  }
  if (at != text.size()) return std::nullopt;
  return out;
}

// `text` written with the translation of `pattern` when it has that form.
std::optional<std::string> translated_form(std::string_view text, std::string_view pattern) {
  const auto parts = holes(text, pattern);
  if (!parts) return std::nullopt;
  const std::string_view shown = i18n::tr(pattern);
  fmt::dynamic_format_arg_store<fmt::format_context> args;
  for (const std::string& part : *parts) args.push_back(part);
  try {
    return fmt::vformat(fmt::string_view(shown.data(), shown.size()), args);
  } catch (const fmt::format_error&) {
    return std::string(text);
  }
}

bool is_count(std::string_view text) {
  return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

}  // namespace

std::string shown_info_value(std::string_view value) {
  if (i18n::current_language() == i18n::UiLanguage::English) return std::string(value);
  // Whole values of the report that are words.
  static constexpr std::array<std::string_view, 13> kWords{
      "no",  "yes", "Wi-Fi (TCP/IP)", "release", "A (test build)", "B (test build)", "RC (release candidate)",
      "unknown", "not reported", "0 (before 1.42: no partitions)", "1 (partitions)",
      "2 (partitions, lock, micro type)", "1 (whole card)"};
  for (const std::string_view word : kWords)
    if (value == word) return std::string(i18n::tr(word));
  // The program's own reasons are written in the language shown; a reason
  // the link passed on from the logger stays as it came.
  if (const auto reason = holes(value, "(could not be read: {})")) {
    return fmt::format(fmt::runtime(i18n::tr("(could not be read: {})")), i18n::tr((*reason)[0]));
  }
  for (const std::string_view form : {"{} log", "{} logs"}) {
    if (const auto parts = holes(value, form); parts && is_count((*parts)[0])) return *translated_form(value, form);
  }
  // Free space: the size as reported, then its share.
  if (const std::size_t share = value.rfind(" ("); share != std::string_view::npos && value.ends_with(" % free)")) {
    if (auto shown = translated_form(value.substr(share), " ({} % free)")) {
      return std::string(value.substr(0, share)) + *shown;
    }
  }
  for (const std::string_view form : {"{} s ({}days ahead)", "{} s ({}days behind)", "{} s ({}h ahead)",
                                      "{} s ({}h behind)", "{} s (ahead)", "{} s (behind)"}) {
    if (auto shown = translated_form(value, form)) return *shown;
  }
  return std::string(value);
}

std::string shown_card_text(std::string_view card_text) {
  if (i18n::current_language() == i18n::UiLanguage::English) return std::string(card_text);
  if (card_text == "Get MMC Info failed") return std::string(i18n::tr(card_text));
  if (auto shown =
          translated_form(card_text, "Version : {}     Type: {}     Block Size: {} bytes    Free Space: {} / {} MB")) {
    return *shown;
  }
  return std::string(card_text);
}

}  // namespace haldora::device
