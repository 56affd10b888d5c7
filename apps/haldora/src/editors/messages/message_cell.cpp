// The cell editor of the message grids.

#include "editors/messages/message_cell.hpp"

#include <array>
#include <cmath>
#include <string>

#include "editors/messages/grid_rows.hpp"
#include "editors/messages/identifier_box.hpp"
#include "fenwyr_files/output_messages.hpp"
#include "haldora/editors/winforms.hpp"
#include "haldora/editors/winforms/buttons.hpp"
#include "haldora/editors/winforms/choices.hpp"
#include "haldora/editors/winforms/combo_box.hpp"
#include "haldora/editors/winforms/fonts.hpp"
#include "haldora/editors/winforms/number_boxes.hpp"
#include "haldora/editors/winforms/painting.hpp"
#include "haldora/editors/winforms/text_box.hpp"
#include "haldora/i18n.hpp"

namespace haldora::editors::messages {
namespace {

namespace wf = winforms;
using haldora::i18n::tr;

struct ColumnName {
  std::string_view lower;
  CellRule rule;
};

constexpr std::array<ColumnName, 30> kColumns = {{
    {"colident", CellRule::TxIdentifier},   {"colreptx", CellRule::TxIdentifier},
    {"colrxident", CellRule::RxIdentifier}, {"colreprx", CellRule::RxIdentifier},
    {"coltype", CellRule::Type},            {"colrepmsgtype", CellRule::Type},
    {"colbrs", CellRule::Brs},              {"colrepbrs", CellRule::Brs},
    {"coldlc", CellRule::Length},           {"colrepdlc", CellRule::Length},
    {"coldata", CellRule::Data},            {"colrepdata", CellRule::Data},
    {"colperiod", CellRule::Period},        {"coldelay", CellRule::Delay},
    {"colrepdelay", CellRule::Delay},       {"coltimeout", CellRule::Timeout},
    {"colreptimeout", CellRule::Timeout},   {"colattempt", CellRule::Attempts},
    {"colrepattempt", CellRule::Attempts},  {"colcan0", CellRule::Can0},
    {"colcan1", CellRule::Can1},            {"colcan2", CellRule::Can2},
    {"colcan3", CellRule::Can3},            {"collogtx", CellRule::LogTx},
    {"collinked", CellRule::Linked},        {"colname", CellRule::Name},
    {"colrepname", CellRule::Name},         {"colrespmask", CellRule::ResponseText},
    {"colreprespmask", CellRule::ResponseText},
}};

bool ascii_lower_equal(std::string_view lower, std::string_view name) {
  if (lower.size() != name.size()) return false;
  for (std::size_t i = 0; i < name.size(); ++i) {
    const char c = name[i] >= 'A' && name[i] <= 'Z' ? static_cast<char>(name[i] - 'A' + 'a') : name[i];
    if (c != lower[i]) return false;
  }
  return true;
}

template <std::size_t N>
constexpr std::array<wf::ComboItem<std::uint8_t>, N> length_items(const std::array<std::string_view, N>& texts,
                                                                   const std::array<std::uint8_t, N>& values) {
  std::array<wf::ComboItem<std::uint8_t>, N> items{};
  for (std::size_t i = 0; i < N; ++i) items[i] = {values[i], texts[i]};
  return items;
}

constexpr auto kClassicLengthItems =
    length_items<9>({"0", "1", "2", "3", "4", "5", "6", "7", "8"}, {0, 1, 2, 3, 4, 5, 6, 7, 8});
constexpr auto kFdLengthItems = length_items<16>(
    {"0", "1", "2", "3", "4", "5", "6", "7", "8", "12", "16", "20", "24", "32", "48", "64"},
    {0, 1, 2, 3, 4, 5, 6, 7, 8, 12, 16, 20, 24, 32, 48, 64});

constexpr std::string_view kLinkPicture = "FenwyrApps.Forms.FormMessages/imageList1.ImageStream/00";

bool type_list(gui::DrawArea& area, const ImRect& rect, OutputMessage& row) {
  std::array<wf::ComboItem<std::uint8_t>, 4> items{};
  const auto types = offered_types();
  for (std::size_t i = 0; i < items.size(); ++i) items[i] = {types[i].value, tr(types[i].text)};
  std::uint8_t picked = row.can_msg_type;
  if (!wf::combo_box_u8(area, rect, "type", picked, items)) return false;
  return apply_message_type(row, picked);
}

}  // namespace

float type_cell_width(gui::DrawArea& area) {
  const auto types = offered_types();
  return wf::combo_natural_width(area, types.size(), [&](std::size_t i) { return tr(types[i].text); });
}

namespace {

bool length_list(gui::DrawArea& area, const ImRect& rect, OutputMessage& row) {
  const wf::U8Items items = is_fd_type(row.can_msg_type) ? wf::U8Items(kFdLengthItems) : wf::U8Items(kClassicLengthItems);
  std::uint8_t picked = row.dlc;
  if (!wf::combo_box_u8(area, rect, "dlc", picked, items)) return false;
  set_data_length(row, picked);
  return true;
}

bool brs_box(gui::DrawArea& area, const ImRect& rect, OutputMessage& row) {
  gui::DrawArea box = area;
  const bool fd = is_fd_type(row.can_msg_type);
  if (!fd) box.disable();
  const gui::Response response = wf::form_check_box(box, rect, row.brs, "");
  if (!fd) wf::hover_tooltip(response, tr("BRS (bit rate switch) is for CAN FD only: choose a CAN FD type first"));
  return response.changed;
}

bool check_box(gui::DrawArea& area, const ImRect& rect, bool& field) {
  return wf::form_check_box(area, rect, field, "").changed;
}

bool name_cell(gui::DrawArea& area, const GridCell& cell, OutputMessage& row, bool event_grid) {
  if (event_grid) {
    draw_cell_text(area, cell, row.name);
    return false;
  }
  wf::TextBoxStyle style;
  style.text = &row.name;
  style.border = false;
  const ImRect& r = cell.rect;
  return wf::text_box(area, style, ImRect(r.Min.x + 1.0f, r.Min.y + 1.0f, r.Max.x - 1.0f, r.Max.y - 1.0f)).changed;
}

bool data_cell(gui::DrawArea& area, const GridCell& cell, OutputMessage& row, bool data_editable) {
  if (data_editable) return wf::hex_bytes_box(area, cell.rect, row.data, row.dlc);
  wf::fill_rect(area, cell.rect, wf::rgb(0xD3D3D3), 0.0f);
  draw_cell_text(area, cell, format_items(row.data));
  return false;
}

bool draw_rule(gui::DrawArea& area, const GridCell& cell, CellRule rule, OutputMessage& row, bool data_editable,
               bool event_grid) {
  const ImRect& rect = cell.rect;
  switch (rule) {
    case CellRule::None: return false;
    case CellRule::TxIdentifier: return identifier_box(area, rect, row.uid, row.can_id, row.can_msg_type);
    case CellRule::RxIdentifier: return identifier_box(area, rect, row.uid, row.rx_ident, row.can_msg_type);
    case CellRule::Type: return type_list(area, rect, row);
    case CellRule::Brs: return brs_box(area, rect, row);
    case CellRule::Length: return length_list(area, rect, row);
    case CellRule::Data: return data_cell(area, cell, row, data_editable);
    case CellRule::Period: return wf::numeric_box_u32_min(area, rect, row.period, 1);
    case CellRule::Delay: return wf::numeric_box_u32_min(area, rect, row.delay, 0);
    case CellRule::Timeout: return wf::numeric_box_u32_min(area, rect, row.timeout, 0);
    case CellRule::Attempts: return wf::numeric_box_u16_min(area, rect, row.attempts, 0);
    case CellRule::Can0: return check_box(area, rect, row.can0);
    case CellRule::Can1: return check_box(area, rect, row.can1);
    case CellRule::Can2: return check_box(area, rect, row.can2);
    case CellRule::Can3: return check_box(area, rect, row.can3);
    case CellRule::LogTx: return check_box(area, rect, row.log_tx);
    case CellRule::Linked: draw_cell_icon(area, rect, kLinkPicture); return false;
    case CellRule::Name: return name_cell(area, cell, row, event_grid);
    case CellRule::ResponseText:
      draw_cell_text(area, cell, format_items(fenwyr_files::output_messages::expected_response_prefix(row.data, row.rx_ident)));
      return false;
  }
  return false;
}

}  // namespace

CellRule column_rule(std::string_view column_name) {
  for (const auto& c : kColumns) {
    if (ascii_lower_equal(c.lower, column_name)) return c.rule;
  }
  return CellRule::None;
}

CellRule cell_rule(std::string_view column_name, const OutputMessage& row, bool event_grid) {
  const CellRule rule = column_rule(column_name);
  switch (rule) {
    case CellRule::Period:
    case CellRule::Can0:
    case CellRule::Can1:
    case CellRule::Can2:
    case CellRule::Can3:
      return row.is_child ? CellRule::None : rule;
    case CellRule::Linked:
      return row.is_child ? rule : CellRule::None;
    case CellRule::Delay:
      // The periodic grid gives a delay only to a message linked to the one
      // above; the letter case tells its column from the event grids'.
      return column_name == "colDelay" && !row.is_child && !event_grid ? CellRule::None : rule;
    default:
      return rule;
  }
}

void draw_cell_text(gui::DrawArea& area, const GridCell& cell, std::string_view text) {
  const ImRect narrowed(cell.rect.Min.x + 3.0f, cell.rect.Min.y, cell.rect.Max.x - 3.0f, cell.rect.Max.y);
  const gui::FontId font = wf::form_font(area.context(), wf::FormFontFamily::MsSansSerif, 8.25f);
  wf::paint_text_aligned(area, narrowed, text, font, cell.text_colour, wf::alignment(cell.h_align, cell.v_align));
}

void draw_cell_icon(gui::DrawArea& area, const ImRect& rect, std::string_view picture_name) {
  ImRect place = rect;
  if (const auto bytes = wf::picture_bytes(area.context(), picture_name)) {
    if (const auto size = wf::png_size(*bytes)) {
      // Whole pixels, so that the picture is not resampled.
      const ImVec2 c = rect.GetCenter();
      const ImVec2 at(std::floor(c.x - size->x * 0.5f), std::floor(c.y - size->y * 0.5f));
      place = ImRect(at, ImVec2(at.x + size->x, at.y + size->y));
    }
  }
  wf::paint_icon(area, place, picture_name);
}

bool message_cell(gui::DrawArea& area, const GridCell& cell, std::string_view column_name, OutputMessage& row,
                  bool data_editable, bool event_grid) {
  const std::uint64_t key = (std::uint64_t{cell.row} << 32) | (cell.column & 0xFFFFFFFFu);
  gui::DrawArea child = area.child(cell.rect, area.make_id("message-cell", key));
  const bool changed = draw_rule(child, cell, cell_rule(column_name, row, event_grid), row, data_editable, event_grid);
  // The number and data boxes keep their typed text under the cell's id.
  designer::lists::note_cell_memory(child.context(), child.id_seed(), wf::forget_cell_box);
  // A stored row whose data is not `dlc` long is put right by its first
  // edit, whatever the cell.
  if (changed && row.data.size() != row.dlc) set_data_length(row, row.dlc);
  return changed;
}

}  // namespace haldora::editors::messages
