#pragma once
// The web portal's GUI side: the pane body, the once-per-frame lifetime
// step that opens, watches and closes the portal, and its closing.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "panes/context.hpp"

namespace haldora::app {
struct App;
}
namespace haldora::gui {
class GuiContext;
}

namespace haldora::web_portal {

using PortalState = app::WebPortalState;

// The connected logger's network address, none while it is locked or
// reached over USB.
std::optional<std::string> connected_address(const app::App& app);

// Four decimal numbers 0 to 255 joined by points, at most 15 characters,
// nothing else (no port, no blanks, no sign).
std::optional<std::array<std::uint8_t, 4>> parse_ipv4(std::string_view text);
// "http://a.b.c.d/wifi-settings".
std::string portal_url(const std::array<std::uint8_t, 4>& address);
std::string portal_title(std::string_view address);

// The pane's body, drawn at the current cursor of the pane's window.
void show_portal_pane(PortalState& portal, gui::GuiContext& gui);
// Once per frame on the GUI thread.
void update_portal(app::App& app);
// Ends the frame's hold on the portal: Close is sent, the job's result is
// no longer read.
void close_portal(PortalState& portal);
// At the program's end.
void exit_portal(app::App& app);

}  // namespace haldora::web_portal
