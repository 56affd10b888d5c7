#pragma once
// The project window's form-look progress bar, shared by the progress lines
// of long jobs.

#include <string_view>

#include <imgui.h>

namespace haldora::project::main_window {

struct ProgressBarResponse {
  ImVec2 min;
  ImVec2 max;
  bool hovered = false;
};

// A bar of `width` points, 16 high, at the cursor: rgb(230,230,230) with
// corner radius 2, the done part green rgb(6,176,37) inset 1 point and
// (width - 2) × the fraction clamped to 0..1 wide, an rgb(188,188,188)
// outline, and `text` centred in 8.25-point black type between insets of 6
// when not empty.
ProgressBarResponse progress_bar(float width, float fraction, std::string_view text);

}  // namespace haldora::project::main_window
