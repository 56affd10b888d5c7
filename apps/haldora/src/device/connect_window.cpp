#include "device/connect_window.hpp"

#include <fmt/format.h>
#include <imgui.h>

#include <algorithm>
#include <array>

#include "haldora/editors/winforms.hpp"
#include "haldora/editors/winforms/buttons.hpp"
#include "haldora/editors/winforms/choices.hpp"
#include "haldora/editors/winforms/data_grid.hpp"
#include "haldora/editors/winforms/painting.hpp"
#include "haldora/editors/winforms/text_box.hpp"
#include "haldora/i18n.hpp"

namespace haldora::device::windows {

namespace wf = editors::winforms;

namespace {

constexpr ImU32 kTeal = wf::rgb(0x1DA099);
constexpr ImU32 kTrack = wf::rgb(0xB4DEDB);
constexpr ImU32 kBlack = wf::rgb(0x000000);

ImRect at(const gui::DrawArea& area, float x, float y, float w, float h) {
  const ImVec2 o = area.rect().Min;
  return ImRect({o.x + x, o.y + y}, {o.x + x + w, o.y + y + h});
}

bool enter_pressed() {
  return ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Enter), false) ||
         ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_KeyPadEnter), false);
}

// A push button in the form font; a disabled one draws greyed and takes no
// click.
gui::Response push_button(gui::DrawArea& area, const ImRect& rect, std::string_view text, bool enabled,
                          std::string_view salt) {
  gui::DrawArea place = area.child(rect, area.make_id(salt));
  if (!enabled) place.disable();
  wf::ButtonStyle style;
  style.text = text;
  return wf::button(place, style, rect);
}

wf::GridColumn column(std::string_view header, float width, float fill) {
  wf::GridColumn c;
  c.header_text = header;
  c.width = width;
  c.fill_weight = fill;
  return c;
}

}  // namespace

std::string wifi_direct_text() {
  const bool chinese = i18n::current_language() == i18n::UiLanguage::Chinese;
  return fmt::format("{} ({})", chinese ? "Wi-Fi 直连" : "Wi-Fi Direct", kAccessPointAddress);
}

void connect_window(gui::DrawArea& area, const ConnectWindowInput& input, ConnectWindowOutput& output) {
  const float width = area.rect().GetWidth();
  const float height = area.rect().GetHeight();
  const float top_area = std::min(kConnectTopArea, height);

  wf::paint_caption(area, at(area, 8, 17, 427, 16), i18n::tr("Host / IP"), kBlack);
  wf::TextBoxStyle box;
  box.text = &input.host_text;
  // The window opens with its first box taking the keys, so that Ctrl+A
  // selects the address it holds and typing replaces it.
  if (ImGui::IsWindowAppearing() && area.enabled()) ImGui::SetKeyboardFocusHere();
  const gui::Response host = wf::text_box(area, box, at(area, 8, 33, 427, 20));
  // Enter ends the edit (the box loses the focus) and asks for a connect.
  if (host.lost_focus && enter_pressed() && input.connect_enabled) output.connect = true;

  if (push_button(area, at(area, 441, 31, 95, 23), i18n::tr("Connect"), input.connect_enabled, "connect").clicked) {
    output.connect = true;
  }
  wf::paint_text_aligned(
      area.context(), at(area, 8, 56, 427, 23), input.status_text,
      wf::imgui_font(area.context(), wf::form_font(area.context(), wf::FormFontFamily::MsSansSerif, 8.25f)), kBlack,
      wf::alignment(0, 1));
  if (push_button(area, at(area, 441, 56, 95, 23), i18n::tr("Disconnect"), input.disconnect_enabled, "disconnect")
          .clicked) {
    output.disconnect = true;
  }
  const std::string wifi = wifi_direct_text();
  const gui::Response direct = push_button(area, at(area, 8, 81, 190, 23), wifi, input.connect_enabled,
                                           "Haldora-rs/wifi-direct");
  wf::hover_tooltip(direct, i18n::tr("Join the KOLVEN Zoz's Wi-Fi access point in the system's network settings first"));
  if (direct.clicked) output.wifi_direct = true;
  if (push_button(area, at(area, 441, 81, 95, 23), i18n::tr("Scan"), true, "scan").clicked) output.scan = true;

  if (input.progress) {
    const ImRect track = at(area, 8, top_area - 4, width - 16, 3);
    wf::fill_rect(area, track, kTrack, 0.0f);
    const float share = std::clamp(*input.progress, 0.0f, 1.0f);
    if (share > 0.0f) {
      wf::fill_rect(area, {track.Min, {track.Min.x + track.GetWidth() * share, track.Max.y}}, kTeal, 0.0f);
    }
  }

  const std::string name_header(i18n::tr("Name"));
  const std::string device_header(i18n::tr("Device"));
  const std::array<wf::GridColumn, 4> columns = {{
      column(name_header, 5.0f, 1.0f),
      column(device_header, 100.0f, 0.0f),
      column("IP", 120.0f, 0.0f),
      column("MAC", 120.0f, 0.0f),
  }};
  wf::GridStyle style;
  style.header_height = 21.0f;
  style.row_height = 24.0f;
  style.alternating_back = wf::rgb(0xF0F0F0);
  style.selection_back = wf::rgb(0xAFEEEE);
  style.selection_fore = kBlack;
  style.grid_colour = wf::rgb(0xA0A0A0);
  const ImRect grid = at(area, 0, top_area, width, height - top_area);
  if (grid.GetHeight() <= 0.0f) return;
  // The selection is the owner's: the grid gets a copy and reports clicks.
  std::optional<std::size_t> selection = input.selected_row;
  ImFont* font = wf::imgui_font(area.context(), wf::form_font(area.context(), wf::FormFontFamily::MsSansSerif, 8.25f));
  const auto rows = input.rows;
  const wf::GridResponse response = wf::data_grid(
      area, grid, "zov-connect-devices", "haldora-grid", columns, style, rows.size(), selection,
      [&](gui::DrawArea& cell_area, const wf::GridCell& cell) {
        const DiscoveredLogger& row = rows[cell.row];
        const std::array<const std::string*, 4> texts = {&row.name, &row.device, &row.address, &row.mac};
        ImRect inner = cell.rect;
        inner.Expand(-3.0f);
        wf::paint_text_aligned(cell_area.context(), inner, *texts[cell.column], font, cell.text_colour,
                               wf::alignment(0, 1));
      });
  if (response.double_clicked_row) {
    output.row = std::pair{*response.double_clicked_row, true};
  } else if (response.clicked_row) {
    output.row = std::pair{*response.clicked_row, false};
  } else if (response.secondary_clicked_row) {
    output.row = std::pair{*response.secondary_clicked_row, false};
  }
}

wf::ModalWindow teal_dialog_style(std::string title, ImVec2 content_size) {
  wf::ModalWindow window;
  window.title = std::move(title);
  window.content_size = content_size;
  window.title_bar_colour = kTeal;
  window.title_text_colour = wf::rgb(0xFFFFFF);
  window.close_glyph_colour = wf::rgb(0xFFFFFF);
  window.border_colour = wf::rgb(0x737373);
  window.title_bar_height = 29.0f;
  window.back_colour = wf::rgb(0xFFFFFF);
  window.border_width = 1.0f;
  window.content_inset = 5.0f;
  return window;
}

wf::ModalWindow connect_window_style() {
  return teal_dialog_style(std::string(i18n::tr("KOLVEN Connect")), {kConnectWidth, kConnectHeight});
}

void show_connect_window(gui::GuiContext& context, std::uint64_t id, const ConnectWindowInput& input,
                         ConnectWindowOutput& output, bool in_front) {
  wf::ModalWindow style = connect_window_style();
  style.modal = in_front;
  if (wf::run_modal_window(context, id, style,
                           [&](gui::DrawArea& area) { connect_window(area, input, output); })) {
    output.closed = true;
  }
}

void logger_notice_window(gui::DrawArea& area, std::string_view message, bool& dont_show_again, bool& confirmed) {
  const float width = area.rect().GetWidth();
  const float height = area.rect().GetHeight();
  wf::paint_glyph(area.painter(), at(area, 16, 16, 32, 32), 2);
  wf::paint_caption(area, at(area, 60, 16, width - 76, 84), message, kBlack);
  wf::form_check_box(area, at(area, 16, height - 66, 300, 17), dont_show_again,
                     i18n::tr("Don't show this again for this logger"));
  if (push_button(area, at(area, width - 96, height - 40, 80, 26), "OK", true, "ok").clicked) confirmed = true;
  if (area.enabled() && enter_pressed()) confirmed = true;
}

wf::ModalWindow logger_notice_style() { return teal_dialog_style("KOLVEN ZOD", {kNoticeWidth, kNoticeHeight}); }

void show_logger_notice(gui::GuiContext& context, std::uint64_t id, std::string_view message, bool& dont_show_again,
                        bool& confirmed, bool in_front) {
  wf::ModalWindow style = logger_notice_style();
  style.modal = in_front;
  if (wf::run_modal_window(context, id, style, [&](gui::DrawArea& area) {
        logger_notice_window(area, message, dont_show_again, confirmed);
      })) {
    confirmed = true;
  }
}

}  // namespace haldora::device::windows
