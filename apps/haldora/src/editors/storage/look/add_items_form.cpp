#include "editors/storage/look/add_items_form.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>

#include "editors/inputs/grids.hpp"
#include "editors/storage/look/internal_sources.hpp"
#include "haldora/common/forms.hpp"
#include "haldora/editors/designer/form.hpp"
#include "haldora/editors/designer/grids.hpp"
#include "haldora/editors/designer/readers.hpp"
#include "haldora/editors/designer/stored_buttons.hpp"
#include "haldora/editors/designer/widgets.hpp"
#include "haldora/editors/winforms/buttons.hpp"
#include "haldora/editors/winforms/choices.hpp"
#include "haldora/editors/winforms/combo_box.hpp"
#include "haldora/editors/winforms/fonts.hpp"
#include "haldora/editors/winforms/painting.hpp"
#include "haldora/i18n.hpp"

namespace haldora::editors::storage::look::snapshots {

namespace wf = winforms;
namespace model = dbc::model;

namespace {

constexpr std::string_view kForm = "FormAddItems";
constexpr float kInternalShift = 27.0f;
constexpr float kHeaderHeight = 23.0f;

std::string_view data_type_text(model::DbcValueType type) {
  static constexpr std::array<std::string_view, 6> kNames = {"Unsigned",   "Signed", "IeeeFloat",
                                                             "IeeeDouble", "Ascii",  "Bytes"};
  const auto i = static_cast<std::size_t>(type);
  return i < kNames.size() ? kNames[i] : std::string_view{};
}

void paint_black(gui::DrawArea& area, ImVec2 at, std::string_view text) {
  const gui::FontId font = wf::form_font(area.context(), wf::FormFontFamily::MsSansSerif, 8.25f);
  wf::paint_text_aligned(area, ImRect(at, {at.x + 2000.0f, at.y + 13.0f}), text, font, IM_COL32(0, 0, 0, 255),
                         wf::alignment(wf::kAlignStart, wf::kAlignStart));
}

void signals_part(AddItemsContext& context, AddSignalsMode& mode, const designer::FormView& view,
                  gui::DrawArea& area) {
  using i18n::tr;
  const auto files = library_files(context);
  std::vector<wf::ComboItem<std::uint64_t>> items;
  for (std::size_t i = 0; i < files.size(); ++i) items.push_back({i, files[i]->FileName});
  std::uint64_t chosen = mode.library_file;
  if (wf::combo_box_string_list(view, area, "tcbFiles", chosen, items) && chosen != mode.library_file) {
    mode.library_file = static_cast<std::size_t>(chosen);
    mode.ticked.clear();
  }
  designer::label(view, area, "toolStripLabel1", tr("Library File"));
  {
    gui::DrawArea scope = area.child(area.rect(), area.make_id("open-dbc"));
    if (context.dbc_job_pending) scope.disable();
    if (designer::button_control(view, scope, "toolStripButton5", tr("Open DBC")).clicked && !context.dbc_job_pending) {
      context.open_dbc_request = true;
    }
  }
  designer::text_box(view, area, "tbFind", mode.find, false);
  designer::image_button(view, area, "btnFind");  // the rows already follow the find text

  std::vector<AddItemsSignalRow> own_rows;
  const std::vector<AddItemsSignalRow>* shown = &own_rows;
  if (mode.library_file < files.size()) {
    const model::DbcDatabase& file = *files[mode.library_file];
    if (context.row_cache != nullptr) {
      // The project's databases are told apart by their addresses; the
      // opened file's place stays when it is replaced, so its revision counts.
      const std::uint64_t revision = mode.library_file < context.databases.size() ? 0 : context.opened_revision;
      shown = &cached_signal_rows(*context.row_cache, file, revision, mode.find);
    } else {
      own_rows = signal_rows(file, mode.find);
    }
  }
  const std::vector<AddItemsSignalRow>& rows = *shown;
  std::optional<std::size_t> no_selection;
  designer::designer_grid(area, view, "gridItems", rows.size(), no_selection,
                          [&](gui::DrawArea& cell_area, const wf::GridCell& cell, std::string_view column) {
                            add_items_cell(rows, mode.ticked, cell_area, cell, column);
                          });
}

void channels_part(AddItemsContext& context, AddChannelsMode& mode, const designer::FormView& view,
                   gui::DrawArea& area) {
  using i18n::tr;
  const ImRect grid = designer::control_rect(view, "gridItems");
  const float left = grid.Min.x, top = area.rect().Min.y;
  paint_black(area, {left + 4.0f, top + 5.0f},
              tr("Grey channels need configuration. Hardware availability depends on the logger variant."));
  const std::array<wf::ComboItem<std::uint8_t>, 5> filters = {{{0, tr("All internal sources")},
                                                               {1, "GPS / GNSS"},
                                                               {2, "IMU"},
                                                               {3, tr("Digital inputs")},
                                                               {4, tr("Analog inputs")}}};
  wf::combo_box_u8(area, ImRect({left + 4.0f, top + 29.0f}, {left + 184.0f, top + 52.0f}), "internal-source-filter",
                   context.internal_filter, filters);

  const auto offered = offered_input_items(context.settings, context.analog_count, context.digital_count);
  const auto provided = context.settings ? present_input_items(*context.settings) : std::vector<InputItemRef>{};
  std::vector<const InputItemRef*> rows;
  for (const InputItemRef& item : offered) {
    if (passes_filter(item, context.internal_filter)) rows.push_back(&item);
  }

  const std::optional<InputItemRef> selected =
      context.selected_channel == kNoChannel ? std::nullopt : std::optional(context.selected_channel);
  const bool enabled = can_enable_source(selected, provided, context.settings);
  {
    gui::DrawArea scope = area.child(area.rect(), area.make_id("enable-source"));
    if (!enabled) scope.disable();
    const std::string caption = enable_caption(selected, enabled);
    const gui::FontId font = wf::form_font(area.context(), wf::FormFontFamily::MsSansSerif, 8.25f);
    const auto style = designer::form_button_style(caption, font, IM_COL32(0, 0, 0, 255), std::nullopt, false);
    const ImRect rect({left + 194.0f, top + 29.0f}, {left + 419.0f, top + 52.0f});
    if (wf::button(scope, style, rect).clicked && enabled) context.enable_request = *selected;
  }
  paint_black(area, {left + 428.0f, top + 33.0f}, tr("Select a grey row to enable its source."));

  // The grid: a check column, Channel, Source, Units, and Status taking the rest.
  const wf::GridStyle style = designer::grid_style(view, "gridItems");
  const std::array<wf::GridColumn, 5> columns = {{{"", 42.0f, 0.0f, 1},
                                                  {"Channel", 200.0f},
                                                  {"Source", 108.0f},
                                                  {"Units", 60.0f},
                                                  {"Status", 5.0f, 100.0f}}};
  const float body_height = grid.GetHeight() - kHeaderHeight;
  const float allowance = wf::grid_scroll_allowance(rows.size(), style.row_height, body_height);
  const std::vector<float> widths =
      wf::grid_column_widths(columns, grid.GetWidth(), style.row_header_width.value_or(0.0f), allowance);
  inputs::grid_header(area, grid.Min, kHeaderHeight, style, columns, widths);
  std::vector<InputGridColumn> shown;
  for (std::size_t c = 0; c < columns.size(); ++c) shown.push_back({widths[c], columns[c].h_align});

  GridRowEvents events;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (selected && *rows[i] == *selected) events.selected = i;
  }
  gui::DrawArea body = area.child(area.rect(), area.make_id("snapshot-internal"));
  body.set_cursor({grid.Min.x, grid.Min.y + kHeaderHeight});
  inputs::grid_rows_body(body, {grid.GetWidth(), body_height}, style, shown, rows.size(),
                         [&](gui::DrawArea& inner, std::size_t first, std::size_t end) {
                           return internal_source_row(inner, first, end, style, shown, rows, provided, mode.ticked,
                                                      events);
                         });
  wf::stroke_rect(area, grid, style.grid_colour, 0.0f);
  context.selected_channel =
      events.selected && *events.selected < rows.size() ? *rows[*events.selected] : kNoChannel;
}

}  // namespace

std::vector<const model::DbcDatabase*> library_files(const AddItemsContext& context) {
  std::vector<const model::DbcDatabase*> files;
  for (const auto& library : context.databases) files.push_back(&library.record);
  if (context.opened_dbc) files.push_back(&*context.opened_dbc);
  return files;
}

void add_items_cell(std::span<const AddItemsSignalRow> rows, std::vector<TickedSignal>& ticked, gui::DrawArea& area,
                    const wf::GridCell& cell, std::string_view column) {
  if (cell.row >= rows.size()) return;
  const AddItemsSignalRow& row = rows[cell.row];
  const model::DbcSignal& signal = *row.signal;
  if (column == "Selected") {
    const TickedSignal pair{row.message, row.index};
    bool on = std::find(ticked.begin(), ticked.end(), pair) != ticked.end();
    const float x = std::round(cell.rect.GetCenter().x - 6.5f);
    if (wf::form_check_box(area, {{x, cell.rect.Min.y}, {x + 13.0f, cell.rect.Max.y}}, on, "").changed) {
      set_ticked(ticked, pair, on);
    }
    return;
  }
  std::string text;
  if (column == "Label") text = signal.Name;
  else if (column == "Ident") text = row.ident;
  else if (column == "Units") text = signal.Units;
  else if (column == "StartBit") text = std::to_string(signal.StartBit);
  else if (column == "BitCount") text = std::to_string(signal.BitCount);
  else if (column == "DataType") text = data_type_text(signal.ValueType);
  else return;
  inputs::paint_cell_text(area, cell.rect, text, cell.text_colour, cell.h_align);
}

void add_items_form(AddItemsContext& context, gui::DrawArea& area) {
  using i18n::tr;
  if (std::holds_alternative<std::monostate>(context.mode)) return;
  const bool internal = std::holds_alternative<AddChannelsMode>(context.mode);
  const auto [w, h] = common::stored_form_size(kForm);
  designer::FormView view = designer::form(kForm, area.rect(), {w, h});
  view.visible_overrides["toolStripButton9"] = false;
  // The stored headers in the texts this dialog shows (translated with the grid).
  view = designer::with_property_text(std::move(view), "StartBit", "HeaderText", "\"Start Bit\"");
  view = designer::with_property_text(std::move(view), "BitCount", "HeaderText", "\"Bit Count\"");
  view = designer::with_property_text(std::move(view), "DataType", "HeaderText", "\"Data Type\"");
  if (internal) {
    view.visible_overrides["toolStripButtons"] = false;
    ImRect grid = designer::control_rect(view, "gridItems");
    grid.Min.y += kInternalShift;
    view.rect_overrides["gridItems"] = grid;
  }
  designer::static_controls(view, area, std::nullopt);

  if (auto* signals = std::get_if<AddSignalsMode>(&context.mode)) signals_part(context, *signals, view, area);
  if (auto* channels = std::get_if<AddChannelsMode>(&context.mode)) channels_part(context, *channels, view, area);

  const bool ok = designer::button_control(view, area, "btnOk", tr("OK")).clicked;
  const bool cancel = designer::button_control(view, area, "btnCancel", tr("Cancel")).clicked;
  if (ok && context.selected_file < context.files.size()) {
    SnapshotFile& file = context.files[context.selected_file];
    AddOutcome outcome;
    if (const auto* signals = std::get_if<AddSignalsMode>(&context.mode)) {
      const auto files = library_files(context);
      if (signals->library_file < files.size()) {
        outcome = add_ticked_signals(file, *files[signals->library_file], signals->ticked);
      }
    } else if (const auto* channels = std::get_if<AddChannelsMode>(&context.mode)) {
      const auto provided =
          context.settings ? present_input_items(*context.settings) : std::vector<InputItemRef>{};
      outcome = add_ticked_channels(file, channels->ticked, provided);
    }
    context.full = context.full || outcome.full;
    context.changed = context.changed || outcome.changed;
  }
  if (ok || cancel) context.close = true;
}

}  // namespace haldora::editors::storage::look::snapshots
