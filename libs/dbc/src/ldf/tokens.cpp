// LDF text decoding, tokenizing and the whole-file checks.

#include <algorithm>
#include <string>

#include "dbc/ldf.hpp"
#include "fenwyr_core/common.hpp"
#include "text.hpp"

namespace dbc::ldf {

std::string LdfError::text() const {
  switch (kind_) {
    case Kind::NoHeader:
      return "not an LDF: no LIN_description_file header";
    case Kind::CutOff:
      // The counts are of braces, so nested blocks count as well: two closed out of three opened
      // reads "2 of 3".
      return "the file ends inside a section (" + std::to_string(closed_) + " of " + std::to_string(opened_) +
             " sections are closed): it looks cut off";
  }
  return {};
}

}  // namespace dbc::ldf

namespace dbc::ldf::tokens {

namespace {

// Compares plain characters, so the result does not depend on the locale and bytes above 0x7F need
// no cast.
bool is_space(char c) { return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' '; }

bool is_punct(char c) { return c == ',' || c == ':' || c == ';' || c == '=' || c == '{' || c == '}'; }

bool comment_starts(std::string_view text, std::size_t i) {
  return i + 1 < text.size() && text[i] == '/' && (text[i + 1] == '/' || text[i + 1] == '*');
}

}  // namespace

// A byte order mark decides first. Otherwise UTF-8 is tried before Windows-1252, because the
// fallback would turn each multi-byte character into several wrong ones.
std::string decode_ldf_text(std::string_view bytes) {
  if (bytes.starts_with("\xEF\xBB\xBF") || bytes.starts_with("\xFF\xFE") || bytes.starts_with("\xFE\xFF")) {
    return fenwyr_core::common::decode_text(bytes);
  }
  if (dbc::text::is_valid_utf8(bytes)) return std::string(bytes);
  return dbc::text::decode_windows_1252(bytes);
}

// `Speed:8;//x` gives the word Speed, a colon, the word 8 and a semicolon. Quoted tokens are
// stored without their quotes, so kind is what tells them from words.
std::vector<LdfToken> tokenize(std::string_view text) {
  std::vector<LdfToken> out;
  std::size_t i = 0;
  const std::size_t n = text.size();
  while (i < n) {
    char c = text[i];
    if (is_space(c)) {
      ++i;
      continue;
    }
    if (comment_starts(text, i)) {
      if (text[i + 1] == '/') {
        auto nl = text.find('\n', i + 2);
        if (nl == std::string_view::npos) break;
        i = nl + 1;
      } else {
        auto end = text.find("*/", i + 2);
        // An unterminated block comment hides the rest of the text.
        if (end == std::string_view::npos) break;
        i = end + 2;
      }
      continue;
    }
    if (is_punct(c)) {
      out.push_back({LdfToken::Kind::Punct, std::string(1, c)});
      ++i;
      continue;
    }
    if (c == '"') {
      auto close = text.find('"', i + 1);
      if (close == std::string_view::npos) {
        // An unclosed quote takes the rest of the text as its token.
        out.push_back({LdfToken::Kind::Quoted, std::string(text.substr(i + 1))});
        break;
      }
      out.push_back({LdfToken::Kind::Quoted, std::string(text.substr(i + 1, close - i - 1))});
      i = close + 1;
      continue;
    }
    // The checks above guarantee that the loop below takes at least one character, so no empty
    // word arises and i always advances. A lone slash is part of a word.
    std::size_t start = i;
    while (i < n && !is_space(text[i]) && text[i] != '"' && !is_punct(text[i]) && !comment_starts(text, i)) ++i;
    out.push_back({LdfToken::Kind::Word, std::string(text.substr(start, i - start))});
  }
  return out;
}

std::expected<ParsedLdf, LdfError> parse_ldf(std::string_view bytes) {
  auto text = decode_ldf_text(bytes);
  auto toks = tokenize(text);
  bool header = std::any_of(toks.begin(), toks.end(),
                            [](const LdfToken& t) { return t.is_word() && t.text == "LIN_description_file"; });
  if (!header) return std::unexpected(LdfError::no_header());
  std::size_t opened = 0;
  std::size_t closed = 0;
  // Counting tokens rather than characters leaves out braces in comments and quoted text. Surplus
  // closing braces are accepted; only a shortage counts as cut off.
  for (const auto& t : toks) {
    if (t.is_punct('{')) ++opened;
    if (t.is_punct('}')) ++closed;
  }
  if (closed < opened) return std::unexpected(LdfError::cut_off(closed, opened));

  ParsedLdf out;
  statements::Reader reader(toks, out);
  reader.parse_top_level();
  return out;
}

}  // namespace dbc::ldf::tokens
