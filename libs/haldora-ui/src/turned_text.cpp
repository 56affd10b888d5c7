#include "haldora/editors/winforms/turned_text.hpp"

#include <cfloat>

#include "fenwyr_core/utf8.hpp"

namespace haldora::editors::winforms {

namespace {

bool in(char32_t c, char32_t lo, char32_t hi) { return c >= lo && c <= hi; }

// Marks of the CJK blocks that vertical setting turns rather than stands
// up: the brackets, the long vowel mark and the wave dashes.
bool turned_mark(char32_t c) {
  return in(c, 0x3008, 0x3011) || in(c, 0x3014, 0x301C) || c == 0x3030 || c == 0x30FC || c == 0xFF08 ||
         c == 0xFF09 || c == 0xFF3B || c == 0xFF3D || c == 0xFF5B || c == 0xFF5D || in(c, 0xFF5E, 0xFF60);
}

float run_width(const ImFont* font, float size, std::string_view text) {
  if (font == nullptr || text.empty()) return 0.0f;
  return font->CalcTextSizeA(size, FLT_MAX, 0.0f, text.data(), text.data() + text.size()).x;
}

bool has_upright(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    const auto d = fenwyr_core::utf8::decode_at(text, i);
    if (upright_in_columns(d.code_point)) return true;
    i += d.length;
  }
  return false;
}

// Walks the text in runs: each upright character alone, each stretch of
// other characters whole.
template <class Visit>
void for_each_run(std::string_view text, Visit&& visit) {
  std::size_t start = 0;
  for (std::size_t i = 0; i < text.size();) {
    const auto d = fenwyr_core::utf8::decode_at(text, i);
    if (upright_in_columns(d.code_point)) {
      if (i > start) visit(text.substr(start, i - start), false);
      visit(text.substr(i, d.length), true);
      start = i + d.length;
    }
    i += d.length;
  }
  if (start < text.size()) visit(text.substr(start), false);
}

}  // namespace

bool upright_in_columns(char32_t c) {
  if (turned_mark(c)) return false;
  return in(c, 0x1100, 0x11FF) ||   // Hangul Jamo
         in(c, 0x2E80, 0x2FDF) ||   // CJK and Kangxi radicals
         in(c, 0x2FF0, 0x303F) ||   // description characters, CJK symbols and punctuation
         in(c, 0x3040, 0x31FF) ||   // kana, Bopomofo, Hangul compatibility Jamo, kanbun, strokes
         in(c, 0x3200, 0x4DBF) ||   // enclosed letters, compatibility, extension A
         in(c, 0x4E00, 0xA4CF) ||   // unified ideographs, Yi
         in(c, 0xAC00, 0xD7AF) ||   // Hangul syllables
         in(c, 0xF900, 0xFAFF) ||   // compatibility ideographs
         in(c, 0xFE30, 0xFE4F) ||   // compatibility forms
         in(c, 0xFF01, 0xFF60) ||   // full-width forms
         in(c, 0xFFE0, 0xFFE6) ||   // full-width signs
         in(c, 0x20000, 0x3FFFD);   // supplementary ideographs
}

float column_label_length(const ImFont* font, float size, std::string_view text) {
  if (!has_upright(text)) return run_width(font, size, text);
  float length = 0.0f;
  for_each_run(text, [&](std::string_view run, bool upright) { length += upright ? size : run_width(font, size, run); });
  return length;
}

void add_column_label(ImDrawList& painter, ImFont* font, float size, float centre_x, float top, ImU32 colour,
                      std::string_view text, QuarterTurn turn) {
  if (font == nullptr) return;
  const float across = size * 0.5f;  // half a line: the turned text's half width across the column
  if (!has_upright(text)) {
    const float length = run_width(font, size, text);
    if (turn == QuarterTurn::Clockwise)
      add_turned_text(painter, font, size, {centre_x + across, top}, colour, text, turn);
    else
      add_turned_text(painter, font, size, {centre_x - across, top + length}, colour, text, turn);
    return;
  }
  float y = top;
  for_each_run(text, [&](std::string_view run, bool upright) {
    if (upright) {
      // Each character in a square of one line, centred across the column.
      const float w = run_width(font, size, run);
      painter.AddText(font, size, {centre_x - w * 0.5f, y}, colour, run.data(), run.data() + run.size());
      y += size;
    } else {
      add_turned_text(painter, font, size, {centre_x + across, y}, colour, run, QuarterTurn::Clockwise);
      y += run_width(font, size, run);
    }
  });
}

}  // namespace haldora::editors::winforms
