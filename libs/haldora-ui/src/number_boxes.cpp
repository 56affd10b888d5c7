// Number-entry boxes over the form text box.

#include "haldora/editors/winforms/number_boxes.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <fmt/format.h>
#include <limits>

#include "fenwyr_core/unicode.hpp"
#include "haldora/editors/designer/form.hpp"
#include "haldora/editors/designer/widgets.hpp"
#include "haldora/editors/winforms.hpp"
#include "haldora/editors/winforms/painting.hpp"
#include "haldora/editors/winforms/text_box.hpp"

namespace haldora::editors::winforms {
namespace {

// Provides the entry boxes for whole numbers, hex bytes and decimals, together with the parsing
// and formatting they rest on. The integer and hex boxes share integer_cycle, which keeps the
// typed text in the context memory, updates the value as soon as the text passes, and restores the
// earlier value when the focus leaves on text that fails. The decimal box keeps an entry of its
// own and commits on Enter, on loss of focus or on a spin click, clamping and rounding instead of
// rejecting. In both, stored text is dropped once the value no longer matches it, so a change from
// outside shows up.
bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

std::string_view trim(std::string_view text) {
  while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
  return text;
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The number of bytes of the Unicode white-space character at the start of
// `text`, or 0.
std::size_t unicode_space_at(std::string_view text) {
  unsigned int c = 0;
  const int n = ImTextCharFromUtf8(&c, text.data(), text.data() + text.size());
  if (n <= 0) return 0;
  return fenwyr_core::unicode::is_white_space(static_cast<char32_t>(c)) ? static_cast<std::size_t>(n) : 0;
}

// A decimal number's whole text, or none (nothing left over, finite).
std::optional<double> parse_double(std::string_view text) {
  text = trim(text);
  if (text.empty()) return std::nullopt;
  double v = 0.0;
  // The fixed format stops before an exponent, so "1e3" leaves "e3" over and fails. from_chars
  // also takes "inf" and "nan", which the finite test turns away.
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v, std::chars_format::fixed);
  if (ec != std::errc{} || end != text.data() + text.size() || !std::isfinite(v)) return std::nullopt;
  return v;
}

// Rounds the shortest decimal text of `v` half away from zero to `decimals`
// decimals, digit by digit, so that a typed 0.285 becomes 0.29 and not the
// 0.28 that scaling the binary value would give.
double round_decimal(double v, std::size_t decimals) {
  // Large enough for the shortest fixed text of any finite double: 309 digits for the largest ones
  // and under 340 characters for the tiniest.
  char buf[512];
  const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
  if (ec != std::errc{}) return v;
  std::string s(buf, end);
  // The sign is set aside so that the digits round by magnitude: -0.285 goes to -0.29, just as
  // 0.285 goes to 0.29.
  const bool negative = !s.empty() && s.front() == '-';
  if (negative) s.erase(0, 1);
  const auto point = s.find('.');
  // A number that already has few enough decimals is returned untouched, with no trip through
  // text.
  if (point == std::string::npos || s.size() - point - 1 <= decimals) return v;
  const bool up = s[point + 1 + decimals] >= '5';
  s.resize(point + 1 + decimals);
  // With no decimals the cut leaves a trailing point: 12.5 becomes "12.", then "12", and rounds up
  // to 13.
  if (decimals == 0) s.pop_back();
  if (up) {
    std::size_t i = s.size();
    // Carries the one leftwards over nines and the point. For 9.996 at two decimals the text
    // "9.99" turns into "0.00", the front is reached, and the inserted 1 makes "10.00".
    for (;;) {
      if (i == 0) {
        s.insert(s.begin(), '1');
        break;
      }
      --i;
      if (s[i] == '.') continue;
      if (s[i] == '9') {
        s[i] = '0';
        continue;
      }
      ++s[i];
      break;
    }
  }
  double r = 0.0;
  std::from_chars(s.data(), s.data() + s.size(), r, std::chars_format::fixed);
  return negative ? -r : r;
}

// NaN differs from itself, so a plain comparison would discard the stored text of a NaN value in
// every pass.
bool same_number(double a, double b) { return a == b || (std::isnan(a) && std::isnan(b)); }

// What an integer box keeps between passes: the text as typed, the text of
// the value when it was written, the editor that wrote it, and the value's
// text when the edit began (put back when the focus leaves on text that
// fails).
struct IntegerEdit {
  std::string edit;
  std::string canonical;
  ImGuiID editor = 0;
  std::string before_edit;
};

// The cycle shared by the integer boxes. `read` gives the value of a text
// when it parses and keeps the limit; `draw` draws the text box and gets
// whether the text shown at the start of the pass fails.
template <class T, class Format, class Read, class Draw>
bool integer_cycle(gui::DrawArea& area, ImGuiID key, T& value, Format format, Read read, Draw draw) {
  const T start = value;
  const std::string canonical = format(value);
  auto stored = area.memory().read<IntegerEdit>(key);
  IntegerEdit entry;
  // Typed text survives only while its editor is active and the value still prints as it did when
  // stored. The test for 0 is needed because ImGui's active id is 0 when nothing is active.
  if (stored && stored->canonical == canonical && stored->editor != 0 && ImGui::GetActiveID() == stored->editor) {
    entry = std::move(*stored);
  } else {
    if (stored) area.memory().remove<IntegerEdit>(key);
    entry.edit = canonical;
    entry.before_edit = canonical;
  }
  // Judged before drawing, since the box needs its colour then; a keystroke that makes the text
  // fail shows in the next pass.
  const bool failing = !read(entry.edit).has_value();
  const gui::Response response = draw(entry.edit, failing);
  if (response.changed) {
    // Text that fails leaves the value alone. With a minimum of 10, typing "123" over 25 keeps 25
    // at "1", then gives 12 and 123.
    if (auto parsed = read(entry.edit)) value = *parsed;
  }
  if (response.lost_focus) {
    // Text that fails when the focus leaves gives back the value from
    // before the edit, not the last prefix that happened to pass.
    if (!read(entry.edit)) {
      if (auto before = read(entry.before_edit)) value = *before;
    }
    // Leaving the box also tidies the text, so "007" is shown as "7".
    entry.edit = format(value);
  }
  // Taken from the value after the edit, not from the typed text. While "007" is being typed this
  // holds "7", which is what the next pass compares.
  entry.canonical = format(value);
  entry.editor = response.id;
  // Follows the value only while the box is unfocused, which freezes it at the state before the
  // edit.
  if (!response.has_focus) entry.before_edit = entry.canonical;
  area.memory().insert(key, std::move(entry));
  return value != start;
}

// A borderless integer box for a table cell, red while its text fails. The parse is bounded by the
// type's own maximum, so the cast cannot cut digits off: 65536 fails for a 16-bit value. The entry
// is stored under the area's id seed, so each cell needs an area with a seed of its own.
template <class T>
bool cell_count_box(gui::DrawArea& area, const ImRect& cell, T& value, T minimum) {
  const auto format = [](T v) { return std::to_string(v); };
  const auto read = [&](const std::string& text) -> std::optional<T> {
    const auto v = parse_unsigned(text, std::numeric_limits<T>::max());
    if (!v || *v < minimum) return std::nullopt;
    return static_cast<T>(*v);
  };
  return integer_cycle(area, area.id_seed(), value, format, read, [&](std::string& text, bool failing) {
    TextBoxStyle style;
    style.text = &text;
    style.border = false;
    style.text_colour = failing ? rgb(0xFF0000) : rgb(0x000000);
    return text_box(area, style, ImRect(cell.Min.x + 1.0f, cell.Min.y + 1.0f, cell.Max.x - 1.0f, cell.Max.y - 1.0f));
  });
}

// Converting an out-of-range float to an integer is undefined in C++, hence the limits and the
// zero for NaN. As a float, 2147483647 rounds to 2147483648, so the first comparison catches the
// smallest value that no longer fits.
std::int32_t whole(float v) {
  if (std::isnan(v)) return 0;
  if (v >= 2147483647.0f) return std::numeric_limits<std::int32_t>::max();
  if (v <= -2147483648.0f) return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(v);
}

// The decimal box's text between passes, with the value it belongs to. If the value differs in the
// next pass, the text is written anew.
struct FloatEdit {
  double value = 0.0;
  std::string edit;
};

ImU32 spin_fill(const gui::DrawArea& area, const gui::Response& r) {
  if (!area.enabled()) return rgb(0xF0F0F0);
  if (r.pressed) return rgb(0xCCE4F7);
  if (r.hovered) return rgb(0xE5F1FB);
  return rgb(0xF0F0F0);
}

}  // namespace

// Lets through just the characters parse_double can use, with no plus sign or exponent. Their
// order is not checked here: "1-2" can be typed and fails on commit.
bool float_char_filter(ImWchar c) { return (c >= '0' && c <= '9') || c == '-' || c == '.'; }

// Writes two upper-case digits per byte with single spaces between: the bytes 10 and 255 give "0A
// FF". No bytes give an empty text.
std::string format_items(const std::vector<std::uint8_t>& bytes) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(bytes.size() * 3);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i != 0) out.push_back(' ');
    out.push_back(kDigits[bytes[i] >> 4]);
    out.push_back(kDigits[bytes[i] & 0x0F]);
  }
  return out;
}

// Reads hex digits into exactly n bytes, ignoring white space even inside a pair, and fills the
// rest with zeros. For n = 4, "1 234" gives 12 34 00 00 and an empty text gives four zeros. An odd
// digit count, more than n bytes or any other character gives none.
std::optional<std::vector<std::uint8_t>> parse_number(std::uint8_t n, std::string_view text) {
  std::string digits;
  while (!text.empty()) {
    if (const std::size_t space = unicode_space_at(text); space != 0) {
      text.remove_prefix(space);
      continue;
    }
    if (hex_value(text.front()) < 0) return std::nullopt;
    digits.push_back(text.front());
    text.remove_prefix(1);
  }
  if (digits.size() % 2 != 0 || digits.size() / 2 > n) return std::nullopt;
  std::vector<std::uint8_t> bytes(n, 0);
  for (std::size_t i = 0; i < digits.size() / 2; ++i) {
    bytes[i] = static_cast<std::uint8_t>(hex_value(digits[2 * i]) * 16 + hex_value(digits[2 * i + 1]));
  }
  return bytes;
}

std::optional<std::int64_t> parse_int_in_range(std::int64_t minimum, std::int64_t maximum, std::string_view text) {
  text = trim(text);
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  // from_chars takes a "-" itself; a second sign or a lone one fails there.
  if (text.empty() || text.front() == '+') return std::nullopt;
  std::int64_t v = 0;
  // A number too large for 64 bits is reported as an error rather than wrapped, and the end check
  // refuses trailing characters such as the "x" in "12x".
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  if (v < minimum || v > maximum) return std::nullopt;
  return v;
}

// Accepts one optional plus sign and then digits alone, so "+7" and "007" both give 7 while "-0"
// and "1 2" fail. Overflow and values above max give none.
std::optional<std::uint64_t> parse_unsigned(std::string_view text, std::uint64_t max) {
  text = trim(text);
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty() || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return std::nullopt;
  }
  std::uint64_t v = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec != std::errc{} || end != text.data() + text.size() || v > max) return std::nullopt;
  return v;
}

// The cap keeps the precision within int range for the cast, whatever count the caller passes.
std::string format_fixed(double value, std::size_t decimals) {
  return fmt::format("{:.{}f}", value, static_cast<int>(std::min<std::size_t>(decimals, 300)));
}

// Commits a number: clamps it, rounds it, and rewrites the text to match. With limits 0 to 10 and
// two decimals, 12.345 becomes 10 and "10.00". The changed flag is only ever raised, so several
// commits in one pass can share it.
void set_float_value(double minimum, double maximum, std::size_t decimals, bool& changed, double number,
                     std::string& edit_text, double& value) {
  if (!std::isfinite(number)) number = minimum;
  number = std::max(minimum, std::min(number, maximum));
  const double rounded = round_decimal(number, decimals);
  if (rounded != value || std::isnan(value)) {
    value = rounded;
    changed = true;
  }
  edit_text = format_fixed(value, decimals);
}

bool numeric_box_u32(const designer::FormView& view, gui::DrawArea& area, std::string_view control,
                     std::uint32_t& value, std::uint32_t minimum, std::uint32_t maximum) {
  // Hashing the form's name, the control and a fixed word in turn gives each control its own
  // entry, even when several share one area.
  ImGuiID key = area.id_seed();
  for (const std::string_view part : {view.name, control, std::string_view("number")}) {
    key = ImHashStr(part.data(), part.size(), key);
  }
  const auto format = [](std::uint32_t v) { return std::to_string(v); };
  const auto read = [&](const std::string& text) -> std::optional<std::uint32_t> {
    const auto v = parse_unsigned(text, 0xFFFFFFFFu);
    if (!v || *v < minimum || *v > maximum) return std::nullopt;
    return static_cast<std::uint32_t>(*v);
  };
  // The failing flag goes unused, so this box does not turn red as the cell boxes do.
  return integer_cycle(area, key, value, format, read, [&](std::string& text, bool) {
    return designer::text_box(view, area, control, text, false);
  });
}

bool numeric_box_u32_min(gui::DrawArea& area, const ImRect& cell, std::uint32_t& value, std::uint32_t minimum) {
  return cell_count_box(area, cell, value, minimum);
}

bool numeric_box_u16_min(gui::DrawArea& area, const ImRect& cell, std::uint16_t& value, std::uint16_t minimum) {
  return cell_count_box(area, cell, value, minimum);
}

// An accepted edit always leaves n bytes in the vector. For n = 4, typing "12 34" stores 12 34 00
// 00 at once, while the text stays as typed until the focus leaves.
bool hex_bytes_box(gui::DrawArea& area, const ImRect& cell, std::vector<std::uint8_t>& bytes, std::uint8_t n) {
  const auto read = [n](const std::string& text) { return parse_number(n, text); };
  return integer_cycle(area, area.id_seed(), bytes, format_items, read, [&](std::string& text, bool failing) {
    TextBoxStyle style;
    style.text = &text;
    style.border = false;
    style.text_colour = failing ? rgb(0xFF0000) : rgb(0x000000);
    return text_box(area, style, ImRect(cell.Min.x + 1.0f, cell.Min.y + 1.0f, cell.Max.x - 1.0f, cell.Max.y - 1.0f));
  });
}

// The key has to be the id seed of the area the cell was drawn in, as that is where the cell boxes
// store their entry.
void forget_cell_box(gui::GuiContext& context, ImGuiID key) { context.memory().remove<IntegerEdit>(key); }

bool float_box(gui::DrawArea& area, const ImRect& rect, double& value, double minimum, double maximum, double step,
               std::size_t decimals) {
  // The top-left corner is part of the key, so several boxes in one area keep separate texts as
  // long as their corners differ.
  const std::int32_t corner[2] = {whole(rect.Min.x), whole(rect.Min.y)};
  const ImGuiID key = ImHashData(corner, sizeof corner, area.make_id("haldora-float-box"));
  // A value that is not finite shows as the minimum, so that the box can
  // still be typed into and committed.
  const auto shown = [&] { return format_fixed(std::isfinite(value) ? value : minimum, decimals); };
  FloatEdit entry;
  if (auto stored = area.memory().read<FloatEdit>(key); stored && same_number(stored->value, value)) {
    entry.edit = std::move(stored->edit);
  } else {
    entry.edit = shown();
  }

  fill_rect(area, rect, area.enabled() ? rgb(0xFFFFFF) : rgb(0xF0F0F0), 3.0f);
  TextBoxStyle style;
  style.text = &entry.edit;
  style.border = false;
  style.filter = float_char_filter;
  const gui::Response editor = text_box(area, style, ImRect(rect.Min, {rect.Max.x - 16.0f, rect.Max.y}));

  bool changed = false;
  const bool enter = ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Enter)) ||
                     ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_KeyPadEnter));
  // Until one of these happens the typed text is kept but the value does not move, so a half-typed
  // "-" or "1." does no harm.
  if (editor.lost_focus || (editor.has_focus && enter)) {
    if (auto number = parse_double(entry.edit)) {
      set_float_value(minimum, maximum, decimals, changed, *number, entry.edit, value);
    } else {
      entry.edit = shown();
    }
  }

  const float mid = (rect.Min.y + rect.Max.y) * 0.5f;
  const ImRect up(rect.Max.x - 16.0f, rect.Min.y + 1.0f, rect.Max.x - 1.0f, mid);
  const ImRect down(rect.Max.x - 16.0f, mid, rect.Max.x - 1.0f, rect.Max.y - 1.0f);
  const ImU32 arrow = area.enabled() ? rgb(0x000000) : kDisabledText;
  const auto spin = [&](const ImRect& r, std::string_view salt, bool upward) {
    // The box's key is mixed into the button's id, so the arrows of neighbouring boxes do not
    // answer for each other.
    const gui::Response button = gui::interact(area, r, ImHashData(&key, sizeof key, area.make_id(salt)),
                                               gui::Sense::Click);
    fill_rect(area, r, spin_fill(area, button), 0.0f);
    const ImVec2 c = r.GetCenter();
    if (upward) {
      area.painter().AddTriangleFilled({c.x - 3.5f, c.y + 1.0f}, {c.x + 3.5f, c.y + 1.0f}, {c.x, c.y - 2.0f}, arrow);
    } else {
      area.painter().AddTriangleFilled({c.x - 3.5f, c.y - 1.0f}, {c.x, c.y + 2.0f}, {c.x + 3.5f, c.y - 1.0f}, arrow);
    }
    return button.clicked;
  };
  const bool up_clicked = spin(up, "up", true);
  const bool down_clicked = spin(down, "down", false);
  for (const auto& [clicked, sign] : {std::pair{up_clicked, 1.0}, std::pair{down_clicked, -1.0}}) {
    if (!clicked) continue;
    // Steps from the text on display, even if it is not yet committed: with "5" typed over 1, a
    // step of 0.1 gives 5.1. Text that does not parse falls back to the value, then to the
    // minimum. Rounding in set_float_value removes the binary residue of repeated steps.
    const double base = parse_double(entry.edit).value_or(std::isfinite(value) ? value : minimum);
    set_float_value(minimum, maximum, decimals, changed, base + sign * step, entry.edit, value);
  }

  // The frame is drawn last, so that the background and the arrow buttons do not cover it.
  if (area.enabled()) {
    paint_text_box_frame(area, rect, editor.has_focus);
  } else {
    stroke_rect(area, rect, rgb(0xE9E9E9), 3.0f);
  }
  // Stored after every possible change, so the next pass finds text and value in agreement.
  entry.value = value;
  area.memory().insert(key, std::move(entry));
  return changed;
}

// Draws a 78 by 20 decimal box at the cursor and moves the cursor below it. The float is edited
// through a double and written back only on a change, so drawing alone does not alter it. The
// highlight is an extra outline one pixel outside the box and has no effect on the result.
bool float_box_framed(gui::DrawArea& area, float& value, bool highlight) {
  const ImVec2 at = area.cursor();
  const ImRect field(at, {at.x + 78.0f, at.y + 20.0f});
  area.set_cursor({at.x, field.Max.y + area.style().item_spacing.y});
  double wide = value;
  const bool changed = float_box(area, field, wide, -10000.0, 10000.0, 0.1, 3);
  if (changed) value = static_cast<float>(wide);
  if (highlight) {
    stroke_rect(area, ImRect(field.Min.x - 1.0f, field.Min.y - 1.0f, field.Max.x + 1.0f, field.Max.y + 1.0f),
                rgb(0xE69614), 2.0f);
  }
  return changed;
}

}  // namespace haldora::editors::winforms
