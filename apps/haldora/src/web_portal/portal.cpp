/*
 * Draws the portal pane's body and, once per frame, opens, watches and closes the portal that runs
 * on a background job. The steps meet in PortalState: the pane's button only sets open_requested,
 * and update_portal acts on it, either starting the job or asking the open portal to take the
 * focus. Commands travel to the job through a channel; back come one outcome, polled while the
 * portal is open, and an atomic flag raised when the portal gains the focus. The portal is let go
 * through close_portal, whether the job ended, the logger changed or the program exits.
 */
#include "web_portal/portal.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <string>
#include <utility>

#include "app/app.hpp"
#include "device/state.hpp"
#include "dock/show.hpp"
#include "haldora/editors/winforms.hpp"
#include "haldora/editors/winforms/buttons.hpp"
#include "haldora/editors/winforms/fonts.hpp"
#include "haldora/editors/winforms/painting.hpp"
#include "haldora/i18n.hpp"

namespace haldora::web_portal {

using i18n::tr;

namespace {

constexpr float kMargin = 9.0f;
constexpr float kButtonHeight = 23.0f;

constexpr std::string_view kJobLabel = "Web Portal";

void show_message(app::App& app, std::string text) {
  app.message = common::PendingMessage{tr("Web Portal"), std::move(text), 3};
}

// Precondition: current_address holds a value, which update_portal checks before the call. An
// address that is not plain IPv4 ends here with a message, before any portal state is changed.
void start_portal(app::App& app) {
  PortalState& portal = app.parts.web_portal;
  const auto ip = parse_ipv4(*portal.current_address);
  if (!ip) {
    show_message(app, "The connected logger has no valid IPv4 address. Reconnect it using TCP/IP and try again.");
    return;
  }
  auto [commands, receiver] = fenwyr_core::channel::make_unbounded<PortalCommand>();
  PortalWindow window{portal_url(*ip), portal_title(*portal.current_address), std::move(receiver),
                      std::make_shared<std::atomic<bool>>(false), portal.main_window};
  // The flag and the URL are copied before the spawn below moves the window away. The flag stays
  // shared: the portal thread raises it, update_portal clears it.
  portal.focus_flag = window.focus_flag;
  portal.target = window.url;
  portal.job = {};
  file_picker::spawn_background_job(portal.job, app.context, std::string(kJobLabel), false, std::move(window),
                                    [](file_picker::JobArgs<PortalWindow, PortalOutcome> args) {
                                      portal_job(std::move(args.sender), std::move(args.inputs));
                                    });
  portal.commands = std::move(commands);
  portal.address = *portal.current_address;
  // With no placement remembered, the first one computed for the new window counts as a change and
  // is sent.
  portal.last_placement.reset();
}

}  // namespace

std::optional<std::string> connected_address(const app::App& app) {
  // A locked logger counts as not connected, so update_portal also closes an open portal once the
  // logger is found locked.
  if (app.device.connected_logger && app.device.connected_logger->locked) return std::nullopt;
  return device::network_address(app.device);
}

std::optional<std::array<std::uint8_t, 4>> parse_ipv4(std::string_view text) {
  // Fifteen characters is the longest form: four numbers of three digits and three points.
  if (text.empty() || text.size() > 15) return std::nullopt;
  std::array<std::uint8_t, 4> address{};
  std::size_t at = 0;
  for (std::size_t part = 0; part < 4; ++part) {
    if (part > 0) {
      if (at >= text.size() || text[at] != '.') return std::nullopt;
      ++at;
    }
    unsigned value = 0;
    std::size_t digits = 0;
    // Stops after three digits, so in "1234.1.1.1" the 4 stands where a point is expected and the
    // text is refused. Leading zeros are read as decimal: "010" gives 10.
    while (at < text.size() && text[at] >= '0' && text[at] <= '9' && digits < 3) {
      value = value * 10 + static_cast<unsigned>(text[at] - '0');
      ++at;
      ++digits;
    }
    if (digits == 0 || value > 255) return std::nullopt;
    address[part] = static_cast<std::uint8_t>(value);
  }
  if (at != text.size()) return std::nullopt;
  return address;
}

std::string portal_url(const std::array<std::uint8_t, 4>& address) {
  std::string url = "http://";
  for (std::size_t i = 0; i < address.size(); ++i) {
    if (i > 0) url += '.';
    url += std::to_string(address[i]);
  }
  return url + "/wifi-settings";
}

std::string portal_title(std::string_view address) {
  return "KOLVEN Zoz Web Portal \u2014 " + std::string(address) + " \u2014 HALDORA";
}

// While the portal is open, the body is a blank area whose place and layer are recorded for the
// placement step; otherwise it is a status line with a button.
void show_portal_pane(PortalState& portal, gui::GuiContext& gui) {
  if (portal.open()) {
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const ImVec2 size = ImGui::GetContentRegionAvail();
    ImRect area(at, ImVec2(at.x + size.x, at.y + size.y));
    // Only the part inside the window's clip rectangle is recorded, so a pane that is partly
    // scrolled or cut off does not claim room it does not show.
    area.ClipWithFull(window->ClipRect);
    ImGui::Dummy(size);
    window->DrawList->AddRectFilled(area.Min, area.Max, IM_COL32_WHITE);
    portal.pane_rect = area;
    // The root window's id and order are taken, not a child's, because the placement compares
    // whole layers to find what is painted above the pane.
    portal.pane_layer_id = window->RootWindow->ID;
    portal.pane_order = (window->RootWindow->Flags & ImGuiWindowFlags_Tooltip) != 0 ? 1 : 0;
    return;
  }
  // The form look of the other panes: the 8.25-point form font inside the
  // form margin, and a form button under the line.
  namespace wf = editors::winforms;
  gui::DrawArea area = gui::DrawArea::current(gui);
  const gui::FontId font = wf::form_font(gui, wf::FormFontFamily::MsSansSerif, 8.25f);
  const ImVec2 at{std::floor(ImGui::GetCursorScreenPos().x) + kMargin, std::floor(ImGui::GetCursorScreenPos().y) + kMargin};
  std::string label;
  if (!portal.current_address) {
    label = tr("Connect a KOLVEN Zoz using TCP/IP to view its web portal.");
  } else {
    // Chosen by the language itself: the catalog has no entry for a text
    // that ends in an address.
    label = i18n::current_language() == i18n::UiLanguage::Chinese ? "已连接 KOLVEN Zoz：" + *portal.current_address
                                                                   : "Connected KOLVEN Zoz: " + *portal.current_address;
  }
  // Keeps at least 40 units for the text in a very narrow pane: with at.x 109 and the area ending
  // at 120, right is 149 rather than 111.
  const float right = std::max(at.x + 40.0f, area.rect().Max.x - kMargin);
  const wf::LaidText laid = wf::layout_text(gui, label, font, wf::rgb(0x000000), true, right - at.x);
  wf::paint_caption(area, ImRect(at, {right, at.y + laid.size.y}), label, wf::rgb(0x000000));
  const std::string caption = tr("Open connected logger's portal");
  const float width = std::ceil(wf::one_line_width(gui, caption, font)) + 24.0f;
  const ImVec2 button_at{at.x, std::floor(at.y + laid.size.y + 8.0f)};
  const ImRect button(button_at, {button_at.x + width, button_at.y + kButtonHeight});
  gui::DrawArea button_area = area;
  if (!portal.current_address) button_area.disable();
  wf::ButtonStyle style;
  style.text = caption;
  if (wf::button(button_area, style, button).clicked && portal.current_address) {
    // Nothing is opened while drawing; the repaint makes sure a frame follows in which
    // update_portal finds the request.
    portal.open_requested = true;
    gui.request_repaint();
  }
  // Placing an item below the button makes the window count the label, the button and the lower
  // margin as content, which it needs for scrolling.
  ImGui::SetCursorScreenPos({at.x - kMargin, button.Max.y + kMargin});
  ImGui::Dummy({1.0f, 1.0f});
}

// Can be called with nothing open: no command is sent and the resets find empty state. It does not
// wait for the portal thread, which finds Close or the dropped channel end on its next pass and
// cleans up by itself.
void close_portal(PortalState& portal) {
  if (portal.commands) (void)portal.commands->send(PortalCommand::Close);
  portal.commands.reset();
  portal.job = {};
  portal.address.clear();
  portal.target.clear();
  portal.focus_flag.reset();
  portal.last_placement.reset();
}

void update_portal(app::App& app) {
  PortalState& portal = app.parts.web_portal;
  portal.current_address = connected_address(app);
  if (portal.open()) {
    if (portal.current_address && *portal.current_address == portal.address) {
      // The outcome is held here, so it outlives the job slot that close_portal clears. An error
      // means the job itself failed; a value is the portal's own result, with a sentence only if
      // something went wrong.
      if (auto outcome = file_picker::poll_job_text(portal.job, nullptr)) {
        close_portal(portal);
        if (!outcome->has_value()) {
          // Like every text of this window, in English whatever the language.
          show_message(app, outcome->error().english());
        } else if (**outcome) {
          show_message(app, ***outcome);
        }
      }
    } else {
      close_portal(portal);
    }
  }
  // Looked at after the closing above, so a request made as the logger changes starts a portal for
  // the new address in the same frame. The exchange clears the request, so it acts once.
  if (std::exchange(portal.open_requested, false)) {
    if (!portal.current_address) {
      show_message(app, "Connect an unlocked KOLVEN Zoz using TCP/IP first.");
    } else if (portal.open()) {
      // One portal at a time: a second request brings the open one forward.
      (void)portal.commands->send(PortalCommand::Focus);
    } else {
      start_portal(app);
    }
  }
  if (!portal.open()) return;
  // The frame keeps running while the portal is open, so that its end is
  // seen and its window follows the pane.
  if (app.context) app.context->request_repaint_after(std::chrono::milliseconds(100));
  // Reading and clearing in one step brings the tab forward once per raised flag and loses no
  // raise from the portal thread in between.
  if (portal.focus_flag && portal.focus_flag->exchange(false))
    dock::show_tab(app.dock, dock::PaneKind{dock::PaneTag::WebPortal, 0});
}

void exit_portal(app::App& app) {
  PortalState& portal = app.parts.web_portal;
  // Dropped so that a request still waiting cannot start a portal again after the exit.
  portal.open_requested = false;
  close_portal(portal);
  portal.pane_order = 255;
}

}  // namespace haldora::web_portal
