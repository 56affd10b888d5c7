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

// A bar of `width` points and the larger of 16 points and the row height:
// grey background, the done part green (fraction clamped to 0..1), a border,
// and `text` centred in small black type when not empty.
ProgressBarResponse progress_bar(float width, float fraction, std::string_view text);

}  // namespace haldora::project::main_window
