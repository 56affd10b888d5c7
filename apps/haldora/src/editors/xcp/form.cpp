/*
 * Fills the XCP form's fields from the chosen source and draws the interactive body over them. A
 * draw runs from the source combo to its connection, loads the pair if it is new, then shows the
 * fields, the hint panel, one of two grids and the buttons. Everything is kept in XcpEditorState:
 * the loaders fill state.form, the controls edit it, and the ODT preview is planned from it. The
 * order matters, because each step uses what the one before it settled in the same draw.
 */
#include "editors/xcp/form.hpp"

#include <fmt/format.h>
#include <imgui.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <variant>

#include "editors/xcp/controls.hpp"
#include "editors/xcp/widgets.hpp"
#include "fenwyr_files/common.hpp"
#include "fenwyr_files/xml_net.hpp"
#include "haldora/editors/designer/readers.hpp"
#include "haldora/editors/designer/stored_buttons.hpp"
#include "haldora/editors/designer/widgets.hpp"
#include "haldora/editors/winforms.hpp"
#include "haldora/editors/winforms/combo_box.hpp"
#include "haldora/editors/winforms/painting.hpp"
#include "haldora_model/buses.hpp"
#include "haldora_model/project/archive.hpp"
#include "haldora_services/xcp/a2l_connection.hpp"
#include "haldora_services/xcp/preparation.hpp"

namespace haldora::editors::xcp {

namespace {

namespace wf = editors::winforms;
namespace xn = fenwyr_files::xml_net;
using OptionalItem = wf::ComboItem<std::optional<std::uint64_t>>;

// Upper-case digits without padding: 2047 becomes "0x7FF" and 0 becomes "0x0".
std::string hex_text(std::uint32_t value) { return fmt::format("0x{:X}", value); }

// A rate missing from kXcpRates gives nothing, which leaves the rate combo without a choice.
std::optional<std::size_t> rate_index(std::uint32_t bit_rate) {
  for (std::size_t i = 0; i < kXcpRates.size(); ++i) {
    if (kXcpRates[i].bit_rate == bit_rate) return i;
  }
  return std::nullopt;
}

// The rate choice of a loaded setup: its own rate, else the one of the
// editor's CAN bus, else 500 kbit/s when there is no such CAN bus.
std::optional<std::size_t> loaded_rate(std::uint32_t bit_rate, const Project& project, std::uint8_t bus) {
  // A rate of 0 means that the setup has none of its own. Any other value is final: if it is not
  // in the list the result is empty, and the bus rate is not tried.
  if (bit_rate != 0) return rate_index(bit_rate);
  for (const auto& iface : project.interfaces) {
    if (iface.kind != haldora_model::buses::InterfaceKind::Can || iface.index != bus) continue;
    const auto* settings = std::get_if<haldora_model::buses::BusSettings>(&iface.settings);
    if (settings == nullptr) break;
    return rate_index(settings->bit_rate);
  }
  return 2;
}

// The fields from a loaded connection; the loaded copy and the Use flags
// as loaded go with it for the build's keep-layout check.
void fill_fields(XcpEditorState& state, XcpConnection connection, bool keep_layout, const Project& project,
                 std::uint8_t bus) {
  // A reference into `connection`, so the fields must be read before the move at the end of this
  // function.
  const ModuleXcpSettings& c = connection.settings;
  XcpSetupInputs& form = state.form;
  form.cro_text = hex_text(c.cro);
  form.dto_text = hex_text(c.dto);
  form.station_text = hex_text(c.station_address);
  form.byte_order = c.byte_order == xn::ModuleByteOrder::Motorola ? 0 : 1;
  form.rate = loaded_rate(c.baudrate, project, bus);
  form.keep_layout = keep_layout;
  form.use_as_loaded.clear();
  for (const XcpItem& item : connection.items) form.use_as_loaded.push_back(item.use);
  // Copied first and moved after: the form needs both the untouched loaded state and the one the
  // user edits.
  form.loaded = connection;
  form.connection = std::move(connection);
}

// Loads the A2L at `position`; false leaves the setup as it was, with the
// refusal in the message.
bool load_a2l(XcpEditorState& state, const Project& project, std::size_t position, std::size_t connection,
              std::uint8_t bus) {
  if (position >= project.a2l_files.size()) {
    state.message = std::string(kA2lGone);
    return false;
  }
  const auto& entry = project.a2l_files[position];
  // Keeps the entry's bytes as they are now; OK later compares them with the project to see
  // whether the file was changed.
  state.source = XcpSourceA2l{position, haldora_services::xcp::stored_bytes(entry)};
  // A name is picked only when there is none yet, so loading another A2L keeps the name the first
  // load took.
  if (state.module_file_name.empty()) state.module_file_name = next_module_file_name(project, bus);
  if (!entry.record.Module) {
    state.message = std::string(kA2lGone);
    return false;
  }
  auto resolved = haldora_services::xcp::resolve_a2l_connection(*entry.record.Module, connection, bus);
  if (!resolved) {
    state.message = resolved.error();
    return false;
  }
  XcpConnection loaded;
  loaded.settings = std::move(resolved->module.config_ccpxcp);
  // The flag may be set on the module or in its XCP settings; either one is enough. CAN FD is
  // treated the same way below.
  loaded.settings.is_extended = resolved->module.is_extended || loaded.settings.is_extended;
  loaded.settings.is_canfd = resolved->module.is_canfd || loaded.settings.is_canfd;
  for (std::size_t i = 0; i < resolved->items.size(); ++i) {
    auto& candidate = resolved->items[i];
    XcpItem item;
    item.poll = candidate.polling_item.short_upload;
    // The polling item carries the DAQ number in its uds_service_id field. It is read here, before
    // the polling item is moved into the row.
    item.daq = candidate.polling_item.signal.uds_service_id;
    // An item beyond the end of item_use starts out unticked.
    item.use = i < resolved->item_use.size() && resolved->item_use[i];
    item.error = std::move(candidate.problem);
    item.polling = std::move(candidate.polling_item);
    loaded.items.push_back(std::move(item));
  }
  fill_fields(state, std::move(loaded), false, project, bus);
  return true;
}

// Loads the saved module `name`: every item used, its stored placement kept
// while the layout stays as loaded.
bool load_saved(XcpEditorState& state, const Project& project, const std::string& name, std::uint8_t bus) {
  // The saved module's own name is kept as the name handed to the preparation, so no new one is
  // picked.
  state.module_file_name = name;
  const auto* entry = haldora_model::project::find_entry(project.entries, name);
  if (entry == nullptr) {
    state.message = std::string(kSavedGone);
    return false;
  }
  state.source = XcpSourceSaved{name, entry->content};
  auto module = xn::read_module_xml(std::span<const std::uint8_t>(entry->content));
  if (!module) {
    state.message = fenwyr_files::common::fmt_xml_error(module.error());
    return false;
  }
  XcpConnection loaded;
  loaded.settings = std::move(module->config_ccpxcp);
  loaded.settings.is_extended = module->is_extended || loaded.settings.is_extended;
  loaded.settings.is_canfd = module->is_canfd || loaded.settings.is_canfd;
  for (auto& polling : module->polling_item_list) {
    XcpItem item;
    item.use = true;
    item.poll = polling.short_upload;
    item.daq = polling.signal.uds_service_id;
    // A saved item holds its PID in signal.mode and its bit position in signal.start_bit. Both are
    // taken over because this load asks for the layout to be kept, unlike an A2L load.
    item.pid = static_cast<std::uint16_t>(polling.signal.mode);
    item.bit_position = polling.signal.start_bit;
    item.polling = std::move(polling);
    loaded.items.push_back(std::move(item));
  }
  fill_fields(state, std::move(loaded), true, project, bus);
  return true;
}

// Runs on every draw and does nothing until both a source and a connection are chosen. The key
// holds an A2L position or an entry name, so position 0 cannot be confused with a saved module.
void load_if_new(XcpEditorState& state, const std::vector<XcpSourceOption>& sources, const Project& project,
                 std::uint8_t bus) {
  if (!state.source_choice || *state.source_choice >= sources.size() || !state.connection_choice) return;
  const XcpSourceOption& option = sources[*state.source_choice];
  XcpLoadedKey key;
  if (option.a2l) {
    key.source = *option.a2l;
  } else if (option.key) {
    key.source = *option.key;
  } else {
    return;
  }
  key.connection = *state.connection_choice;
  // Without this test each draw would load again and overwrite what the user has typed.
  if (state.loaded_key == key) return;
  const bool loaded = option.a2l ? load_a2l(state, project, *option.a2l, key.connection, bus)
                                 : load_saved(state, project, *option.key, bus);
  // A refused load does not store its key, so its message stays and the next draw tries again.
  if (!loaded) return;
  state.loaded_key = std::move(key);
  state.message.reset();
}

// A turning arc beside the running job's text.
void spinner(float radius) {
  ImDrawList* draw = ImGui::GetWindowDrawList();
  const ImVec2 at = ImGui::GetCursorScreenPos();
  const ImVec2 centre{at.x + radius, at.y + ImGui::GetTextLineHeight() * 0.5f};
  // Six radians a second is just under one turn, and the arc spans 4.2 of the 6.28 radians of a
  // circle, about two thirds.
  const float start = static_cast<float>(ImGui::GetTime()) * 6.0f;
  draw->PathArcTo(centre, radius, start, start + 4.2f, 16);
  draw->PathStroke(IM_COL32(0x1D, 0xA0, 0x99, 255), 0, 2.0f);
  // Draw list calls do not move the cursor, so the space is claimed here for the text that
  // follows.
  ImGui::Dummy({radius * 2.0f, ImGui::GetTextLineHeight()});
}

void wrapped(std::string_view text, std::optional<ImU32> colour = std::nullopt) {
  if (colour) ImGui::PushStyleColor(ImGuiCol_Text, *colour);
  ImGui::PushTextWrapPos(0.0f);
  // A string_view need not end in a zero byte, so the end is passed along.
  ImGui::TextUnformatted(text.data(), text.data() + text.size());
  ImGui::PopTextWrapPos();
  if (colour) ImGui::PopStyleColor();
}

}  // namespace

// Takes the lowest free number for the bus. With module0 and module2 present on bus 1, the result
// is "zezaridad_can1_module1.xml". The name is not reserved: until an entry is stored under it, a
// second call gives the same one.
std::string next_module_file_name(const Project& project, std::uint8_t bus) {
  for (unsigned n = 0;; ++n) {
    std::string name = fmt::format("zezaridad_can{}_module{}.xml", bus, n);
    if (haldora_model::project::find_entry(project.entries, name) == nullptr) return name;
  }
}

winforms::GridStyle xcp_grid_style() {
  wf::GridStyle style;
  style.header_height = 23.0f;
  style.row_height = 22.0f;
  style.background = IM_COL32(255, 255, 255, 255);
  style.cell_back = IM_COL32(255, 255, 255, 255);
  style.cell_fore = IM_COL32(0, 0, 0, 255);
  style.selection_back = IM_COL32(0, 120, 215, 255);
  style.selection_fore = IM_COL32(255, 255, 255, 255);
  style.grid_colour = IM_COL32(160, 160, 160, 255);
  return style;
}

// The array is static so that the returned span stays valid. item_row receives only a column
// number, so a change to the order here has to be matched there.
std::span<const winforms::GridColumn> items_grid_columns() {
  static const std::array<wf::GridColumn, 5> columns{{{"Use", 30.0f},
                                                      {"Item", 5.0f, 100.0f},
                                                      {"DAQ", 55.0f},
                                                      {"Poll", 35.0f},
                                                      {"ms", 65.0f}}};
  return columns;
}

std::span<const winforms::GridColumn> odt_grid_columns() {
  static const std::array<wf::GridColumn, 6> columns{{{"Item", 5.0f, 100.0f},
                                                      {"DAQ", 35.0f},
                                                      {"PID", 35.0f},
                                                      {"Bit", 35.0f},
                                                      {"Bytes", 40.0f},
                                                      {"Address", 85.0f}}};
  return columns;
}

// The rows are the connection's own items, so an edit in a cell goes straight into the form that
// the preview and OK build from.
void items_grid_body(gui::DrawArea& ui, const ImRect& rect, XcpConnection& connection,
                     std::optional<std::size_t>& selection) {
  std::vector<XcpItem>& rows = connection.items;
  const ModuleXcpSettings& settings = connection.settings;
  wf::data_grid(ui, rect, "xcp-items", "haldora-grid", items_grid_columns(), xcp_grid_style(), rows.size(), selection,
                [&](gui::DrawArea& cell, const wf::GridCell& info) {
                  widgets::item_row(cell, info.row, info.column, info.rect, rows, settings, info.text_colour);
                });
}

// Shows the module's items through a read-only span; `selection` is the only thing passed in that
// can change.
void odt_grid_body(gui::DrawArea& ui, const ImRect& rect, std::span<const ModulePollingItem> items,
                   std::optional<std::size_t>& selection) {
  wf::data_grid(ui, rect, "xcp-preview", "haldora-grid", odt_grid_columns(), xcp_grid_style(), items.size(), selection,
                [&](gui::DrawArea& cell, const wf::GridCell& info) {
                  widgets::odt_row(cell, info.row, info.column, info.rect, items, info.text_colour);
                });
}

void xcp_hint_panel(gui::DrawArea& ui, const ImRect& rect, XcpEditorState& state, bool running) {
  (void)ui;
  ImGui::SetCursorScreenPos(rect.Min);
  ImGui::PushStyleColor(ImGuiCol_Text, IM_COL32(0, 0, 0, 255));
  if (ImGui::BeginChild("xcp-hint", rect.GetSize(), false, ImGuiWindowFlags_NoBackground)) {
    if (!state.form.connection) {
      wrapped(kNoConnection);
    } else {
      // The connection rows take what the texts below leave, at least a few lines.
      connection_controls(*state.form.connection, std::max(60.0f, rect.GetHeight() - 95.0f));
      wrapped(kHintItems);
      wrapped(kHintOk);
    }
    if (running) {
      spinner(6.0f);
      ImGui::SameLine();
      ImGui::TextUnformatted(kPreparing.data(), kPreparing.data() + kPreparing.size());
    }
    if (state.message && !state.message->empty()) wrapped(*state.message, kErrorRed);
  }
  ImGui::EndChild();
  ImGui::PopStyleColor();
}

void draw_xcp_form(gui::DrawArea& ui, const designer::FormView& view, bool idle,
                   const std::vector<XcpSourceOption>& sources, XcpEditorState& state, const Project& project,
                   std::uint8_t bus, bool& ok) {
  ok = false;
  gui::DrawArea area = ui;
  // Only this copy of the area is disabled while a preparation runs; the caller's area stays as it
  // was.
  if (!idle) area.disable();
  // Named so that it lives to the end of the function and covers every control below.
  const gui::AreaInputScope input(area);

  // 1. The source.
  if (!sources.empty() && !state.source_choice) state.source_choice = 0;
  {
    std::vector<OptionalItem> items;
    items.reserve(sources.size());
    for (std::size_t i = 0; i < sources.size(); ++i) items.push_back({i, sources[i].label});
    std::optional<std::uint64_t> chosen;
    if (state.source_choice) chosen = *state.source_choice;
    if (wf::combo_box_value_text(area, designer::control_rect(view, "cbA2l"), view.name, "cbA2l", chosen, items,
                                 false)) {
      state.source_choice = chosen ? std::optional<std::size_t>(static_cast<std::size_t>(*chosen)) : std::nullopt;
      // The old connection value belongs to the old source. Clearing it lets the next block pick
      // the new source's first connection, and clearing the loaded key makes the load run even for
      // the same source picked again.
      state.connection_choice.reset();
      state.loaded_key.reset();
    }
  }
  // 2. Its connection.
  {
    // A choice past the end of the list counts as no source, and the connection combo is then
    // empty.
    const XcpSourceOption* source =
        state.source_choice && *state.source_choice < sources.size() ? &sources[*state.source_choice] : nullptr;
    std::vector<OptionalItem> items;
    if (source) {
      // The combo's value is the connection's index in its source, which can have gaps, and not
      // its place in this list.
      for (const auto& c : source->connections) items.push_back({c.index, c.label});
      if (!source->connections.empty() && !state.connection_choice) {
        state.connection_choice = source->connections.front().index;
      }
    }
    std::optional<std::uint64_t> chosen;
    if (state.connection_choice) chosen = *state.connection_choice;
    if (wf::combo_box_value_text(area, designer::control_rect(view, "cbA2lConfig"), view.name, "cbA2lConfig", chosen,
                                 items, false)) {
      state.connection_choice =
          chosen ? std::optional<std::size_t>(static_cast<std::size_t>(*chosen)) : std::nullopt;
    }
  }
  // 3. The load of a new choice.
  load_if_new(state, sources, project, bus);

  // 4, 5. The connection fields.
  designer::text_box(view, area, "tbCro", state.form.cro_text, false);
  designer::text_box(view, area, "tbDto", state.form.dto_text, false);
  designer::text_box(view, area, "tbStationAddr", state.form.station_text, false);
  {
    // The values must agree with fill_fields, where 0 stands for Motorola and 1 for any other
    // order.
    static constexpr std::array<OptionalItem, 2> kOrders{{{0, kXcpByteOrders[0]}, {1, kXcpByteOrders[1]}}};
    std::optional<std::uint64_t> chosen;
    if (state.form.byte_order) chosen = *state.form.byte_order;
    if (wf::combo_box_value_text(area, designer::control_rect(view, "cbByteOrder"), view.name, "cbByteOrder", chosen,
                                 kOrders, false)) {
      state.form.byte_order = chosen ? std::optional<std::size_t>(static_cast<std::size_t>(*chosen)) : std::nullopt;
    }
  }
  {
    std::array<OptionalItem, kXcpRates.size()> rates;
    for (std::size_t i = 0; i < kXcpRates.size(); ++i) rates[i] = {i, kXcpRates[i].caption};
    std::optional<std::uint64_t> chosen;
    if (state.form.rate) chosen = *state.form.rate;
    if (wf::combo_box_value_text(area, designer::control_rect(view, "cbRate"), view.name, "cbRate", chosen, rates,
                                 false)) {
      state.form.rate = chosen ? std::optional<std::size_t>(static_cast<std::size_t>(*chosen)) : std::nullopt;
    }
  }

  // 6. The hint panel below the rate, left of the grid.
  const ImVec2 origin = designer::control_rect(view, "$form").Min;
  // The panel is 325 by 180 points and is placed from the form's corner, so it moves with the
  // form.
  xcp_hint_panel(area, {{origin.x + 14.0f, origin.y + 220.0f}, {origin.x + 339.0f, origin.y + 400.0f}}, state, !idle);

  // 7. The grid area.
  const ImRect grid = designer::control_rect(view, "gridOdt");
  if (!state.show_items) {
    // Called on every draw with the whole form, so edits made above or in the hint panel are taken
    // into account. On failure its text is painted in place of the grid.
    const auto& planned = preview_xcp_setup(state.form, state.preview);
    if (!planned) {
      const ImRect inner{{grid.Min.x + 10.0f, grid.Min.y + 10.0f}, {grid.Max.x - 10.0f, grid.Max.y - 10.0f}};
      const gui::FontId font = wf::form_font(area.context(), wf::FormFontFamily::MsSansSerif, 8.25f);
      const wf::LaidText laid = wf::layout_text(area.context(), planned.error(), font, IM_COL32(0, 0, 0, 255), true,
                                                inner.GetWidth());
      wf::paint_text(area.painter(), inner.Min, laid);
    } else {
      // The module is made again only when the memo has a newer build or the bus is different;
      // otherwise the stored one is drawn again.
      if (!state.preview_module || state.preview_build != state.preview.builds || state.preview_bus != bus) {
        state.preview_module = setup_module(*planned, bus);
        state.preview_build = state.preview.builds;
        state.preview_bus = bus;
      }
      odt_grid_body(area, grid, state.preview_module->polling_item_list, state.grid_selection);
    }
  } else if (state.form.connection) {
    items_grid_body(area, grid, *state.form.connection, state.grid_selection);
  }

  // 8. The view toggle.
  if (designer::button_control(view, area, "button1", state.show_items ? "Show ODTs" : "Show Items").clicked &&
      area.enabled()) {
    // The two grids list different rows, so a row number selected in one means nothing in the
    // other.
    state.show_items = !state.show_items;
    state.grid_selection.reset();
  }
  // 9. OK, shown as written like the form's other texts (the hint above
  // names it so in every language).
  ok = designer::button_control(view, area, "btnOk", "OK").clicked && area.enabled();
}

}  // namespace haldora::editors::xcp
