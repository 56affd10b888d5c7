// Line breaking of wrapped form text.

#include "haldora/editors/winforms/line_breaks.hpp"

#include <algorithm>
#include <cfloat>

#include "fenwyr_core/utf8.hpp"

namespace haldora::editors::winforms {
namespace {

// Full-width marks only: Latin text breaks at its spaces, where the
// toolkit's rule is the usual one.
constexpr char32_t kNoStart[] = {
    U'\uFF09', U'\uFF3D', U'\uFF5D', U'\u3015', U'\u3009', U'\u300B', U'\u300D', U'\u300F', U'\u3011',
    U'\u3017', U'\u3019', U'\u3001', U'\u3002', U'\uFF0C', U'\uFF0E', U'\uFF1A', U'\uFF1B', U'\uFF01',
    U'\uFF1F', U'\uFF05', U'\u201D', U'\u2019', U'\u2026', U'\u30FB',
};
constexpr char32_t kNoEnd[] = {
    U'\uFF08', U'\uFF3B', U'\uFF5B', U'\u3014', U'\u3008',
    U'\u300A', U'\u300C', U'\u300E', U'\u3010', U'\u3016', U'\u3018', U'\u201C', U'\u2018',
};

bool blank(char c) { return c == ' ' || c == '\t'; }

// The start of the character before `at` (at > 0).
std::size_t previous_start(std::string_view text, std::size_t at) {
  std::size_t i = at - 1;
  while (i > 0 && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) --i;
  return i;
}

char32_t at_char(std::string_view text, std::size_t at) { return fenwyr_core::utf8::decode_at(text, at).code_point; }

// Whether `at` (0 < at < size) falls between two characters of the same
// Latin run: neither blank, both ASCII.
bool inside_latin_word(std::string_view text, std::size_t at) {
  const auto ascii_mark = [](char c) { return static_cast<unsigned char>(c) < 0x80 && !blank(c); };
  return ascii_mark(text[at - 1]) && ascii_mark(text[at]);
}

// One paragraph (no "\n") broken into `out`.
void break_paragraph(std::string_view text, float wrap_width, const ImFont& font, float size, std::string& out) {
  const float scale = size / font.FontSize;
  std::size_t start = 0;
  bool first = true;
  while (start < text.size() || first) {
    if (!first) out += '\n';
    first = false;
    const char* begin = text.data() + start;
    const char* wrapped = font.CalcWordWrapPositionA(scale, begin, text.data() + text.size(), wrap_width);
    std::size_t end = static_cast<std::size_t>(wrapped - text.data());
    // A line holds at least one character, however narrow the width.
    const std::size_t one = start < text.size() ? start + fenwyr_core::utf8::decode_at(text, start).length : start;
    end = std::clamp(end, one, text.size());
    if (end < text.size()) {
      // The toolkit also breaks after a full stop or a comma inside a word:
      // a file name ("zhstall.zvd") or a number must stay on one line. When
      // the name and the mark after it ("zhstall.zvd：") do not fit together,
      // the name is kept whole before the mark is kept with it; only a word
      // longer than the line is broken where the toolkit would.
      const std::size_t toolkit_end = end;
      const auto walk_back = [&](bool whole_words) {
        end = toolkit_end;
        while (end > one) {
          const bool bad_start = !blank(text[end]) && no_line_start(at_char(text, end));
          const bool bad_end = no_line_end(at_char(text, previous_start(text, end)));
          const bool in_word = whole_words && inside_latin_word(text, end);
          if (!bad_start && !bad_end && !in_word) return true;
          end = previous_start(text, end);
        }
        return false;
      };
      if (!walk_back(true)) {
        // The word the toolkit cut ends the line when it fits there.
        std::size_t word_end = toolkit_end;
        while (word_end < text.size() && inside_latin_word(text, word_end)) ++word_end;
        const float used =
            font.CalcTextSizeA(size, FLT_MAX, 0.0f, text.data() + start, text.data() + word_end).x;
        if (word_end > toolkit_end && used <= wrap_width) {
          end = word_end;
        } else {
          (void)walk_back(false);
        }
      }
    }
    std::size_t last = end;
    while (last > start && blank(text[last - 1])) --last;
    out.append(text.substr(start, last - start));
    start = end;
    while (start < text.size() && blank(text[start])) ++start;
  }
}

}  // namespace

bool no_line_start(char32_t c) { return std::ranges::find(kNoStart, c) != std::end(kNoStart); }

bool no_line_end(char32_t c) { return std::ranges::find(kNoEnd, c) != std::end(kNoEnd); }

std::string break_lines(std::string_view text, float wrap_width, const ImFont& font, float size) {
  std::string out;
  out.reserve(text.size() + 8);
  std::size_t from = 0;
  while (true) {
    const std::size_t newline = text.find('\n', from);
    const std::string_view paragraph =
        text.substr(from, newline == std::string_view::npos ? std::string_view::npos : newline - from);
    break_paragraph(paragraph, wrap_width, font, size, out);
    if (newline == std::string_view::npos) break;
    out += '\n';
    from = newline + 1;
  }
  return out;
}

void wrapped_text(std::string_view text, std::optional<float> right) {
  const float width = right ? *right - ImGui::GetCursorScreenPos().x : ImGui::GetContentRegionAvail().x;
  const std::string broken = break_lines(text, std::max(1.0f, width), *ImGui::GetFont(), ImGui::GetFontSize());
  ImGui::TextUnformatted(broken.data(), broken.data() + broken.size());
}

}  // namespace haldora::editors::winforms
