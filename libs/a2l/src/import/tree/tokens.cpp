// The A2L tokenizer: words, quoted texts and the two comment forms. It runs
// over the whole merged text of a file, so the common paths (a word, a quoted
// text without escapes) only slice the text and never allocate.
#include <array>
#include <cstring>

#include "a2l/import/tree.hpp"
#include "text.hpp"

namespace a2l::import::tree {
namespace {

// Bytes that end a bare token outright, and the '/' that may start a comment.
enum : std::uint8_t { kSpace = 1, kStop = 2 };

constexpr std::array<std::uint8_t, 256> make_classes() {
  std::array<std::uint8_t, 256> c{};
  for (const unsigned char ch : {'\t', '\n', '\f', '\r', ' '}) c[ch] = kSpace | kStop;
  c[static_cast<unsigned char>('"')] = kStop;
  c[static_cast<unsigned char>('/')] = kStop;
  return c;
}
constexpr auto kClasses = make_classes();

bool is_space(char ch) { return (kClasses[static_cast<unsigned char>(ch)] & kSpace) != 0; }

// Past whitespace and comments; an unclosed comment runs to the end.
std::size_t skip_blank(std::string_view text, std::size_t pos) {
  const std::size_t n = text.size();
  for (;;) {
    while (pos < n && is_space(text[pos])) ++pos;
    if (pos + 1 >= n || text[pos] != '/') return pos;
    if (text[pos + 1] == '*') {
      const std::size_t close = text.find("*/", pos + 2);
      pos = close == std::string_view::npos ? n : close + 2;
    } else if (text[pos + 1] == '/') {
      const std::size_t eol = text.find('\n', pos + 2);
      pos = eol == std::string_view::npos ? n : eol + 1;
    } else {
      return pos;
    }
  }
}

// The content after an opening quote at `open`. Doubled quotes and
// backslash escapes are resolved into a copy; otherwise the text is sliced.
Token read_quoted(std::string_view text, std::size_t open, std::size_t& pos) {
  Token tok;
  tok.offset = open;
  tok.kind = TokenKind::Quoted;
  const std::size_t n = text.size();
  const std::size_t start = open + 1;
  std::size_t i = start;
  while (i < n && text[i] != '"' && text[i] != '\\') ++i;
  if (i >= n) {  // never closed
    tok.raw = text.substr(start);
    pos = n;
    return tok;
  }
  if (text[i] == '"' && (i + 1 >= n || text[i + 1] != '"')) {
    tok.raw = text.substr(start, i - start);
    pos = i + 1;
    return tok;
  }
  std::string out(text.substr(start, i - start));
  while (i < n) {
    const char ch = text[i];
    if (ch == '"') {
      if (i + 1 < n && text[i + 1] == '"') {
        out.push_back('"');
        i += 2;
        continue;
      }
      tok.raw = text.substr(start, i - start);
      tok.resolved = std::move(out);
      pos = i + 1;
      return tok;
    }
    if (ch == '\\') {
      if (i + 1 < n) {
        out.push_back(text[i + 1]);
        i += 2;
      } else {  // a backslash as the text's last character stays
        out.push_back('\\');
        ++i;
      }
      continue;
    }
    out.push_back(ch);
    ++i;
  }
  tok.raw = text.substr(start);
  tok.resolved = std::move(out);
  pos = n;
  return tok;
}

}  // namespace

Token next_token(std::string_view text, std::size_t& pos) {
  const std::size_t n = text.size();
  pos = skip_blank(text, pos < n ? pos : n);
  if (pos >= n) return Token{n, TokenKind::End, {}, std::nullopt};
  if (text[pos] == '"') return read_quoted(text, pos, pos);

  const std::size_t start = pos;
  std::size_t i = pos + 1;
  while (i < n) {
    const std::uint8_t cls = kClasses[static_cast<unsigned char>(text[i])];
    if (cls != 0) {
      if (text[i] != '/') break;
      if (i + 1 < n && (text[i + 1] == '*' || text[i + 1] == '/')) break;
    }
    ++i;
  }
  pos = i;
  return Token{start, TokenKind::Bare, text.substr(start, i - start), std::nullopt};
}

bool has_include(std::string_view text) {
  std::size_t pos = 0;
  for (;;) {
    const Token tok = next_token(text, pos);
    if (tok.kind == TokenKind::End) return false;
    if (tok.kind == TokenKind::Bare && equals_ignore_case(tok.raw, "/include")) return true;
  }
}

}  // namespace a2l::import::tree
