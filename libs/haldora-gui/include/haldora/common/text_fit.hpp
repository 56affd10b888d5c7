#pragma once
// A text shortened to a width with "…" at its end, for places that show the
// whole text on hover instead of letting a clip cut it.

#include <cstddef>
#include <string>
#include <string_view>

namespace haldora::common {

inline constexpr std::string_view kEllipsis = "\u2026";

// `text` cut to fit `width` as `measure` measures it, with "…" at its end
// (whole characters only); unchanged when it fits, "…" alone when not even
// one character fits. The cut is found by halving, so a long value costs a
// few measurements, not one per character.
template <class Measure>
std::string fit_with(std::string_view text, float width, Measure&& measure) {
  if (measure(text) <= width) return std::string(text);
  const auto boundary = [&](std::size_t i) {
    while (i > 0 && i < text.size() && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) --i;
    return i;
  };
  std::size_t low = 0, high = text.size();  // low fits (or is 0), high does not
  while (high - low > 1) {
    const std::size_t mid = boundary(low + (high - low) / 2);
    if (mid <= low) break;
    std::string candidate(text.substr(0, mid));
    candidate += kEllipsis;
    if (measure(std::string_view(candidate)) <= width) low = mid;
    else high = mid;
  }
  std::string out(text.substr(0, low));
  out += kEllipsis;
  return out;
}

}  // namespace haldora::common
