/*
 * Computes rectangles for the boxes of a scheme section and the chips inside them, without drawing
 * or keeping state. layout_section flows twice: chips wrap within a box's width, which fixes the
 * box's height, and the boxes then wrap within the section's inner width.
 */
#include "project/scheme/layout.hpp"

#include <algorithm>
#include <cmath>

namespace haldora::project::scheme {

namespace {

constexpr float kGap = 6.0f;
constexpr float kInset = 3.0f;
// One box a row on a narrow pane.
constexpr float kWideBox = 474.0f;
constexpr float kNarrowInner = 480.0f;

}  // namespace

// With an inner width of 400, a request of 234 is raised to 474 and then cut to 394. The floor of
// 60 comes last and wins over the cut.
float box_width(float inner, float requested) {
  float width = requested;
  if (inner < kNarrowInner) width = std::max(width, kWideBox);
  const float widest = inner - kGap;
  if (!std::isnan(widest)) width = std::min(width, widest);
  return std::max(width, 60.0f);
}

// A caption of 10 on a Bus chip gives 24 + 14 + 8 = 46.
float chip_slot(float caption_width, bool bus_chip) {
  return std::max(caption_width, 24.0f) + 14.0f + (bus_chip ? 8.0f : 0.0f);
}

SectionLayout layout_section(float available, std::span<const BoxToLay> boxes, bool collapsed, float min_height) {
  SectionLayout laid;
  laid.width = std::isnan(available) ? kMinPaneWidth : std::max(available, kMinPaneWidth);
  laid.inner = laid.width - 9.0f;
  if (collapsed) {
    laid.laid_out = kCollapsedHeight;
    laid.height = kCollapsedHeight;
    return laid;
  }
  float x = 0.0f, y = 0.0f, row = 0.0f;
  for (const BoxToLay& box : boxes) {
    const float width = box_width(laid.inner, box.requested_width);
    LaidBox out;
    // The chips flow inside the box first: the box's height follows them.
    float cx = 0.0f, cy = 0.0f;
    std::vector<ImVec2> positions;
    std::vector<float> slots;
    for (std::size_t i = 0; i < box.caption_widths.size(); ++i) {
      const bool bus = box.bus_chip && i == 0;
      const float slot = chip_slot(box.caption_widths[i], bus);
      if (cx > 0.0f && cx + slot + kGap > width) {
        cx = 0.0f;
        cy += kChipRowPitch;
      }
      positions.push_back({cx + kInset, cy + kInset});
      // The extra 8 of a Bus chip stays empty behind it, so its rectangle is narrower than the
      // slot x moves by.
      slots.push_back(bus ? slot - 8.0f : slot);
      cx += slot + kGap;
    }
    const float content = positions.empty() ? 0.0f : cy + kChipRowPitch;
    const float height = std::max(content + 16.0f, kMinBoxHeight);

    // The next row starts below the tallest box of this one, which is what row holds.
    if (x > 0.0f && x + width + kGap > laid.inner) {
      y += row;
      x = 0.0f;
      row = 0.0f;
    }
    const ImVec2 corner{kBoxOriginX + x + kInset, kBoxOriginY + y + kInset};
    out.rect = ImRect(corner, {corner.x + width, corner.y + height});
    for (std::size_t i = 0; i < positions.size(); ++i) {
      const ImVec2 at{corner.x + positions[i].x, corner.y + 16.0f + positions[i].y};
      out.chips.emplace_back(at, ImVec2{at.x + slots[i], at.y + kChipHeight});
    }
    laid.boxes.push_back(std::move(out));
    x += width + kGap;
    row = std::max(row, height + kGap);
  }
  laid.laid_out = boxes.empty() ? kEmptySectionHeight : y + row + 25.0f;
  laid.height = std::max(laid.laid_out, min_height);
  return laid;
}

}  // namespace haldora::project::scheme
