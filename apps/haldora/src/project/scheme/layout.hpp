#pragma once
// Where the boxes and chips of a module scheme section go: a pure function
// of the pane's width, the boxes' requested widths and their chips' caption
// widths. Every rectangle is relative to the section's top-left corner.

#include <imgui.h>
#include <imgui_internal.h>

#include <span>
#include <vector>

namespace haldora::project::scheme {

inline constexpr float kMinPaneWidth = 220.0f;
inline constexpr float kChipHeight = 46.0f;
inline constexpr float kChipRowPitch = 52.0f;
inline constexpr float kMinBoxHeight = 75.0f;
inline constexpr float kCollapsedHeight = 20.0f;
inline constexpr float kEmptySectionHeight = 25.0f;
inline constexpr float kSeparatorInset = 4.0f;
inline constexpr float kBoxOriginX = 8.0f, kBoxOriginY = 24.0f;

// One box to lay out: the width it asks for and, per chip, the width of its
// caption (measured at 11 points); `bus_chip` says that the first chip is a
// Bus chip.
struct BoxToLay {
  float requested_width = 234.0f;
  std::vector<float> caption_widths;
  bool bus_chip = false;
};

struct LaidBox {
  ImRect rect;
  std::vector<ImRect> chips;
};

struct SectionLayout {
  float width = kMinPaneWidth;  // W: the section's width
  float inner = 0.0f;           // A = W - 9
  std::vector<LaidBox> boxes;
  float laid_out = kEmptySectionHeight;
  float height = kEmptySectionHeight;  // what the section takes
};

// The width of a box in a section of inner width `inner`.
float box_width(float inner, float requested);
// A chip's slot from its caption's width.
float chip_slot(float caption_width, bool bus_chip);

// Lays out a section `available` wide (at least 220). A collapsed section is
// 20 high and has no boxes; an open one is as high as its boxes need, or
// `min_height` when that is more.
SectionLayout layout_section(float available, std::span<const BoxToLay> boxes, bool collapsed, float min_height);

}  // namespace haldora::project::scheme
