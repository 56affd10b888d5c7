/*
 * Draws the modal export window frame by frame and turns its clicks into finished export options.
 * A frame first takes up the answer of a save dialog that ran as a background job, then polls the
 * connection test, and then draws the tab strip, the shown page, the button panel and the resize
 * grip. These steps share ExportWindowState, so a tab click or page edit is already visible to the
 * steps after it in the same frame. The dialog job touches none of that state: it sends its
 * answer, which is matched against the ticket kept there.
 */
#include "export_options/window.hpp"

#include <algorithm>
#include <array>
#include <system_error>
#include <utility>

#include "export_options/colours.hpp"
#include "export_options/influxdb.hpp"
#include "export_options/pages.hpp"
#include "haldora/editors/winforms.hpp"
#include "haldora/editors/winforms/buttons.hpp"
#include "haldora/editors/winforms/fonts.hpp"
#include "haldora/editors/winforms/modal_window.hpp"
#include "haldora/editors/winforms/painting.hpp"
#include "haldora/i18n.hpp"

namespace haldora::export_options {

namespace fs = std::filesystem;
namespace wf = editors::winforms;

namespace {

constexpr std::string_view kInfluxDbIcon = "Haldora-rs/influxdb-server";

// Indexed by tab number, so the order has to agree with the kTab constants.
constexpr std::array<std::string_view, 5> kTabCaptions{"General", "InfluxDB server", "Input files", "File channels",
                                                        "Resampling"};

constexpr ImU32 kShownHeader = wf::rgb(0xD3D3D3);
constexpr ImU32 kPointedHeader = wf::rgb(0xEFEFF2);
constexpr ImU32 kWhite = wf::rgb(0xFFFFFF);

// Takes up a finished save dialog: only the answer to the dialog of this
// opening and this format changes the window.
void take_browse_answer(ExportWindowState& state, gui::GuiContext& context) {
  // The result unwraps in layers: no value means there is nothing to take up yet, then comes an
  // error or an answer, and the answer itself may hold no path.
  auto polled = file_picker::poll_job_text(state.browse_job, context);
  if (!polled) return;
  // The ticket is used up before any check, so an answer that is dropped below leaves no ticket
  // behind that could match a later one.
  const std::optional<BrowseTicket> ticket = std::exchange(state.browse_ticket, std::nullopt);
  // For example, a dialog started for one format is ignored if another format is selected by the
  // time its answer arrives; its path would carry the wrong extension.
  if (!state.open || !ticket || ticket->request_serial != state.request_serial || ticket->format != state.format) {
    return;
  }
  if (!*polled) {
    state.error = std::move(polled->error());
    return;
  }
  const BrowseAnswer& chosen = **polled;
  if (!chosen) return;  // cancelled
  fs::path path = *chosen;
  // Whatever extension was typed is replaced: with "csv" as the format's extension, "run.txt"
  // becomes "run.csv". A format without an extension keeps the path as chosen.
  if (const auto extension = export_format(state.format).extension) path.replace_extension(std::string(*extension));
  state.location = path.string();
}

void tab_strip(ExportWindowState& state, gui::DrawArea& area, const ImRect& strip,
               const std::vector<std::uint8_t>& tabs) {
  gui::GuiContext& context = area.context();
  const gui::FontId font = wf::form_font(context, wf::FormFontFamily::SegoeUi, 9.0f);
  wf::fill_rect(area, strip, kWhite, 0.0f);
  for (std::size_t i = 0; i < tabs.size(); ++i) {
    const std::uint8_t tab = tabs[i];
    // The position comes from the place in the list, so hidden tabs leave no gap, while the id
    // below comes from the tab number and stays the same when other tabs appear or vanish.
    const float top = strip.Min.y + kTabHeaderHeight * static_cast<float>(i);
    const ImRect header({strip.Min.x, top}, {strip.Min.x + kTabStripWidth, top + kTabHeaderHeight});
    const gui::Response response =
        gui::interact(area, header, area.make_id("export-tab", tab), gui::Sense::Click);
    // Set before the fill is chosen, so the clicked header gets the shown colour in this same
    // frame.
    if (response.clicked) state.tab = tab;
    const ImU32 fill = state.tab == tab ? kShownHeader : response.hovered ? kPointedHeader : kWhite;
    wf::fill_rect(area, header, fill, 0.0f);
    float text_left = header.Min.x + 10.0f;
    if (tab == kTabInfluxDb) {
      // While the picture's size is not available, 16 by 16 is assumed, which puts the caption 10
      // + 16 + 4 = 30 points from the header's left edge.
      const ImVec2 size = wf::picture_size(context, kInfluxDbIcon).value_or(ImVec2{16.0f, 16.0f});
      const float icon_top = header.GetCenter().y - size.y / 2.0f;
      const ImVec2 icon_at{header.Min.x + 10.0f, icon_top};
      wf::paint_icon(area, ImRect(icon_at, {icon_at.x + size.x, icon_at.y + size.y}), kInfluxDbIcon);
      text_left = icon_at.x + size.x + 4.0f;
    }
    wf::paint_text_aligned(area, ImRect({text_left, header.Min.y}, {header.Max.x - 4.0f, header.Max.y}),
                           i18n::tr(tab_caption(tab)), font, wf::rgb(0x000000),
                           wf::alignment(wf::kAlignStart, wf::kAlignCentre));
  }
  // The strip and the pages meet at a light line.
  area.painter().AddLine({strip.Max.x - 0.5f, strip.Min.y}, {strip.Max.x - 0.5f, strip.Max.y}, wf::rgb(0xD3D3D3));
}

// The clicks of one frame; export_form decides what they lead to.
struct PanelResult {
  bool process = false;
  bool cancel = false;
};

PanelResult button_panel(ExportWindowState& state, gui::DrawArea& area, const ImRect& panel) {
  wf::fill_rect(area, panel, wf::rgb(0xF0F0F0), 0.0f);
  area.painter().AddLine({panel.Min.x, panel.Min.y + 0.5f}, {panel.Max.x, panel.Min.y + 0.5f}, wf::rgb(0xDADADA));
  PanelResult result;
  const std::string process(i18n::tr("Process"));
  const std::string cancel(i18n::tr("Cancel"));
  result.process = wf::dialog_button(area, process, {panel.Max.x - 168.0f, panel.Min.y + 12.0f});
  result.cancel = wf::dialog_button(area, cancel, {panel.Max.x - 87.0f, panel.Min.y + 12.0f});
  if (state.error) {
    const ImVec2 from{panel.Min.x + 8.0f, panel.Min.y + 4.0f};
    // On a panel of width W the error text ends at 8 + W - 180 = W - 172, four points short of the
    // Process button at W - 168. The floor of 40 keeps the width positive on a very narrow panel.
    const ImRect line(from, {from.x + std::max(panel.GetWidth() - 180.0f, 40.0f), from.y + 39.0f});
    wf::paint_caption(area, line, state.error->str(), kErrorColour);
  }
  return result;
}

// The grip in the client area's bottom-right corner: a drag adds to the
// window's size.
void resize_grip(ExportWindowState& state, gui::DrawArea& area, const ImRect& client) {
  const ImRect grip({client.Max.x - kResizeGripSize, client.Max.y - kResizeGripSize}, client.Max);
  const gui::Response response =
      gui::interact(area, grip, area.make_id("export-resize-grip"), gui::Sense::ClickAndDrag);
  if (response.hovered || response.pressed) ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeNWSE);
  // Painted over the button panel, which covers the frame's own corner.
  constexpr int kDots[6][2] = {{0, 2}, {1, 1}, {1, 2}, {2, 0}, {2, 1}, {2, 2}};
  for (const auto& [i, j] : kDots) {
    const ImVec2 dot{client.Max.x - 10.0f + 3.0f * static_cast<float>(i), client.Max.y - 10.0f + 3.0f * static_cast<float>(j)};
    area.painter().AddRectFilled(dot, {dot.x + 2.0f, dot.y + 2.0f}, wf::rgb(0xBFBFBF));
  }
  if (!response.pressed && !response.dragged) return;
  const ImVec2 delta = ImGui::GetIO().MouseDelta;
  // Only the least size is enforced here; the limit set by the display is applied at the start of
  // the next frame by clamped_window_size.
  state.window_size = {std::max(state.window_size.x + delta.x, kLeastWindowWidth),
                       std::max(state.window_size.y + delta.y, kLeastWindowHeight)};
}

}  // namespace

// A number past the last tab is clamped to it, so tab 9 reads "Resampling" instead of indexing out
// of range.
std::string_view tab_caption(std::uint8_t tab) { return kTabCaptions[std::min<std::size_t>(tab, 4)]; }

std::vector<std::uint8_t> shown_tabs(const ExportWindowState& state) {
  const ExportFormat& row = export_format(state.format);
  std::vector<std::uint8_t> tabs{kTabGeneral};
  if (is_server_target(state.format)) tabs.push_back(kTabInfluxDb);
  if (!state.input_files.empty()) tabs.push_back(kTabInputFiles);
  if (!state.channels.empty() && row.carries_channels) tabs.push_back(kTabChannels);
  if (state.offer_resampling && row.carries_channels) tabs.push_back(kTabResampling);
  return tabs;
}

ImVec2 clamped_window_size(ImVec2 wanted, ImVec2 display) {
  // The lower bound is applied last, so it wins when the display is too small. std::clamp would be
  // undefined there, because its bounds would be crossed.
  const auto axis = [](float value, float least, float most) { return std::max(std::min(value, most), least); };
  return {axis(wanted.x, kLeastWindowWidth, display.x - 20.0f), axis(wanted.y, kLeastWindowHeight, display.y - 50.0f)};
}

FormResult export_form(ExportWindowState& state, gui::DrawArea& area, const gui::GuiContextHandle& context) {
  FormResult result;
  const ImRect client = area.rect();
  const float panel_top = client.Max.y - kButtonPanelHeight;
  const std::vector<std::uint8_t> tabs = shown_tabs(state);
  // The shown tab can drop out of the list, for instance when another format carries no channels.
  // Falling back before the strip is drawn keeps header and page in agreement.
  if (std::ranges::find(tabs, state.tab) == tabs.end()) state.tab = kTabGeneral;

  tab_strip(state, area, ImRect(client.Min, {client.Min.x + kTabStripWidth, panel_top}), tabs);
  // A click on a header in this frame shows its page at once.
  const ImRect page({client.Min.x + kTabStripWidth, client.Min.y}, {client.Max.x, panel_top});
  wf::fill_rect(area, page, kWhite, 0.0f);
  {
    // The id includes the tab number, so widgets on different pages do not share identities.
    gui::DrawArea page_area = area.child(page, area.make_id("export-page", state.tab));
    switch (state.tab) {
      case kTabInfluxDb: influxdb_tab(state, page_area, page); break;
      case kTabInputFiles: input_files_page(state, page_area, page); break;
      case kTabChannels: channels_page(state, page_area, page); break;
      case kTabResampling: resampling_page(state, page_area, page); break;
      default: general_page(state, page_area, page, context); break;
    }
  }

  const PanelResult panel = button_panel(state, area, ImRect({client.Min.x, panel_top}, client.Max));
  if (panel.process) {
    // Runs after the page was drawn, so edits made in this frame count. Without options the window
    // stays open.
    result.options = process_export(state);
    result.close = result.options.has_value();
  }
  if (panel.cancel) result.close = true;
  resize_grip(state, area, client);
  return result;
}

std::optional<ExportOptions> show_export_window(ExportWindowState& state, const gui::GuiContextHandle& context) {
  if (!context) return std::nullopt;
  // Done before the check for a closed window, so an answer that arrives after closing is still
  // collected and discarded.
  take_browse_answer(state, *context);
  if (!state.open) return std::nullopt;
  poll_connection_test(state, *context);

  // Clamped again each frame, because both the resize grip and a change of display size can push
  // it out of range.
  state.window_size = clamped_window_size(state.window_size, ImGui::GetIO().DisplaySize);
  wf::ModalWindow window;
  window.title = i18n::tr("Export data");
  window.content_size = state.window_size;
  FormResult form;
  const bool closed = wf::run_modal_window(*context, kExportWindowId, window, [&](gui::DrawArea& content) {
    form = export_form(state, content, context);
  });
  if (form.close || closed) {
    state.open = false;
    // The next opening is centred again.
    wf::forget_window_position(*context, kExportWindowId);
  }
  return std::move(form.options);
}

std::optional<fs::path> browse_start_folder(std::string_view location) {
  const fs::path folder = fs::path(std::string(location)).parent_path();
  if (folder.empty()) return std::nullopt;
  std::error_code error;
  // A link to a folder (the reparse point of other systems) is not followed.
  const fs::file_status status = fs::symlink_status(folder, error);
  if (error || status.type() != fs::file_type::directory) return std::nullopt;
  return folder;
}

void browse_destination_job(file_picker::JobArgs<BrowseInputs, BrowseAnswer> args) {
  file_picker::FileDialog dialog = std::move(args.inputs.dialog);
  if (auto folder = browse_start_folder(args.inputs.location)) dialog.set_directory(std::move(*folder));
  BrowseAnswer chosen = file_picker::save_file(std::move(dialog));
  // The busy slot is given back before the answer goes out, so it is already free when the window
  // receives the path. A cancelled dialog sends its empty answer the same way.
  args.busy.reset();
  args.sender.send(std::move(chosen));
  args.ticket.release();
}

}  // namespace haldora::export_options
