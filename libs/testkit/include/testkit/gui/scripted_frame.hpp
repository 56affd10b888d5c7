#pragma once
// Input scripted by a test for frames of a real window: applied after the
// window system's back end has read the real pointer and keys, so the
// script wins, and the frame then runs the program's own code unchanged.

#include <imgui.h>

#include <array>
#include <optional>
#include <vector>

namespace testkit::gui {

struct ScriptedInput {
  std::optional<ImVec2> mouse;             // none: where the back end put it
  std::array<bool, 3> buttons{};           // left, right, middle held down
  std::vector<ImGuiKey> keys;              // held down this frame
};

// Takes the window's events and begins a toolkit frame of the current
// GLFW/OpenGL 3 context with `input` over the real input.
void begin_scripted_frame(const ScriptedInput& input);
// The same frame laid out for a display of `display` points instead of the
// window's size: the draw lists hold the whole layout, though only what
// falls inside the window can be drawn into it.
void begin_scripted_frame(const ScriptedInput& input, ImVec2 display);

}  // namespace testkit::gui
