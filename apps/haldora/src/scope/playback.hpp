#pragma once
// Playback of a log in the scope: a playhead that moves along the time axis
// at a chosen speed while the view window follows it in steps, the
// transport and position rows that drive it, and stepping between the
// samples of the selected channel. The clock is passed in, so that a frame's
// advance is exact under test.

#include <chrono>
#include <string>

#include "haldora/gui/context.hpp"
#include "haldora/gui/draw_area.hpp"
#include "scope/state.hpp"

namespace haldora::scope {

// The form-look push button of the transport row, at least 40 x 23 pixels,
// with the translated text; a disabled one shows its own disabled colours.
gui::Response strip_text_button(gui::DrawArea& area, std::string_view english, bool enabled);

}  // namespace haldora::scope

namespace haldora::scope::playback {

using Clock = std::chrono::steady_clock;

enum class Direction : bool { Backward, Forward };

// "0.25×", "1×", "10×".
std::string speed_text(double speed);

// Stops playback and moves the playhead to the selected channel's previous
// (next) sample time, when there is one; then keeps the playhead in view.
void step_to_sample(ScopeState& scope, Direction direction);
// Scrolls the window, keeping its width, so that the playhead sits 20 % of
// the width from its left edge, when the playhead has left it.
void ensure_playhead_visible(ScopeState& scope);
// Advances a running playback by the time since the last tick.
void tick(ScopeState& scope, gui::GuiContext& context, Clock::time_point now);
inline void tick(ScopeState& scope, gui::GuiContext& context) { tick(scope, context, Clock::now()); }

// The section; nothing without a data time range. `now` becomes the last
// tick when Play or Pause is pressed.
void show_playback(ScopeState& scope, gui::DrawArea& area, Clock::time_point now);
inline void show_playback(ScopeState& scope, gui::DrawArea& area) { show_playback(scope, area, Clock::now()); }
void show_transport_row(ScopeState& scope, gui::DrawArea& area, bool back_possible, bool next_possible,
                        Clock::time_point now);
void show_position_row(ScopeState& scope, gui::DrawArea& area);
// The items of the speed combo box.
void show_speed_choices(double& speed);

}  // namespace haldora::scope::playback
