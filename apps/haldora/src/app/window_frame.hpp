#pragma once
// The form-look frame the frame's own windows share: centred on the screen
// the first time, then where the user drags it.

#include <imgui.h>

#include <cstdint>
#include <functional>
#include <string>

#include "haldora/gui/context.hpp"

namespace haldora::app {

// Draws `content` in a form-look window of that content size; true when
// its close cross was clicked.
bool frame_window(gui::GuiContext& context, std::uint64_t id, ImVec2& position, const std::string& title,
                  ImVec2 content_size, const std::function<void()>& content);

// A 75 × 23 form-look button with its top-left at `at` (screen points);
// true when clicked.
bool form_button(gui::GuiContext& context, const char* caption, ImVec2 at);

// The text and control colours of the frame's form-look windows, pushed
// and popped around their contents.
void push_form_colours();
void pop_form_colours();

}  // namespace haldora::app
