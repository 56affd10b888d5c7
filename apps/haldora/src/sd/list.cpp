/*
 * Draws the list of logs on the SD card with its tool strip, partition tabs and status band, and
 * turns clicks into a requested action. A frame runs from top to bottom: strip, tabs, column
 * widths, scrolling body, selection and last the band, which therefore shows what the clicks just
 * changed. The selection, anchor and cursor hold row numbers within the partition, while the row
 * order maps positions on screen to those numbers. The body updates entries and order through a
 * callback after the header is drawn, so a click on a column title sorts the same frame. The list
 * namespace holds the arithmetic, texts and selection rules, which need no drawing area.
 */
#include "sd/list.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <mutex>
#include <numbers>
#include <span>
#include <vector>

#include "fenwyr_core/common.hpp"
#include "haldora/common/forms.hpp"
#include "haldora/editors/winforms.hpp"
#include "haldora/editors/winforms/buttons.hpp"
#include "haldora/editors/winforms/fonts.hpp"
#include "haldora/editors/winforms/painting.hpp"
#include "haldora/editors/winforms/tab_control.hpp"
#include "haldora/editors/winforms/tool_strip.hpp"
#include "device/shown_texts.hpp"
#include "haldora/i18n.hpp"
#include "haldora/i18n_text.hpp"
#include "haldora/icons.hpp"
#include "sd/find.hpp"
#include "sd/sort.hpp"
#include "haldora/gui/hover.hpp"

namespace haldora::sd {

namespace winforms = editors::winforms;

namespace list {

namespace {

// mark_name appends this to ask for the white variant, and picture_text cuts it off again to find
// the embedded picture, so the two must agree on it.
constexpr std::string_view kWhiteSuffix = "/white";

}  // namespace

// The index is what a Download request carries, so it stands for a format only as long as the
// order of kDownloadFormats is the same for the one who reads the request.
std::optional<std::uint64_t> format_index(std::string_view extension) {
  for (std::size_t i = 0; i < kDownloadFormats.size(); ++i)
    if (kDownloadFormats[i].extension == extension) return i;
  return std::nullopt;
}

// The English text is also what the menu hands to tr, so new wording here needs the same wording
// in the catalog.
std::string_view fast_download_text(bool on) {
  return on ? "Fast download: on (stops logging)" : "Fast download: off";
}

// The size column takes what the others leave. kFixedColumns counts the name column at its least
// width, so that share is swapped for the real one: a name column 30 points above its least takes
// 30 points from the size column.
float size_column_width(float list_width, float list_height, std::size_t rows, float scroll_bar, float name_width) {
  float width = list_width - (kFixedColumns - kLeastNameColumn + name_width);
  // Rows that do not fit below the header bring a vertical scroll bar. Its width is taken off
  // here, or the columns would be wider than the visible part and call up the horizontal bar as
  // well. Rows that fit exactly take nothing off.
  if (static_cast<double>(rows) * kRowHeight > list_height - kHeaderHeight) width -= scroll_bar;
  return std::max(width, kLeastSizeColumn);
}

float name_column_width(float widest_name, float list_width) {
  // The text's margins in its cell, and a little room so no name touches
  // the column's line.
  constexpr float kMargins = 3.0f + 3.0f + 4.0f;
  // The widest the name column may get while the size column keeps its least width.
  const float most = list_width - (kFixedColumns - kLeastNameColumn) - kLeastSizeColumn;
  // The lower bound is applied last and wins: in a very narrow list the name column keeps its
  // least width and the list scrolls sideways. A widest name of 120.3 points gives 130.3 with the
  // margins, rounded up to 131, if the list has room for it.
  return std::max(kLeastNameColumn, std::min(std::ceil(widest_name + kMargins), most));
}

// Puts the row in the middle of the visible height. If rows were 20 high and the body 200,
// position 30 would give 600 - 90 = 510; position 2 would give 40 - 90, which is held at 0. The
// far end is not limited here.
float scroll_offset_for(std::size_t position, float body_height) {
  return std::max(0.0f, static_cast<float>(position) * kRowHeight - (body_height - kRowHeight) / 2.0f);
}

std::string row_tooltip(const LogRow& row) {
  // 64 bits: a whole card's sector range times 512 does not fit in 32.
  const std::uint64_t sectors =
      row.info.last_sector < row.info.first_sector ? 0 : std::uint64_t{row.info.last_sector} - row.info.first_sector;
  // The last sector belongs to the log, hence the + 1: sectors 100 to 103 give 3 + 1 = 4 sectors,
  // or 2048 bytes. A last sector below the first counts as a difference of 0 and so as one sector,
  // where the unsigned subtraction would have wrapped.
  const std::string size = fenwyr_core::common::format_size((sectors + 1) * 512);
  // The translated pattern is looked up at run time and needs fmt::runtime, while the English
  // literal is checked at compile time. Both must keep the same two places in the same order.
  if (i18n::current_language() == i18n::UiLanguage::Chinese)
    return fmt::format(fmt::runtime(i18n::tr("Log {} on the card. Download size {}")), row.index, size);
  return fmt::format("Log {} on the card. Download size {}", row.index, size);
}

// The order of the checks is the priority: a running read hides an error, an error hides a notice,
// and a notice hides the summary of the card.
BandLine band_line(const SdView& view) {
  if (!view.read_job.empty()) {
    // A total of 0, also used when there is no progress object, means that the amount is not known
    // yet, so the text goes without numbers.
    const std::uint64_t total = view.read_progress ? view.read_progress->total.load() : 0;
    if (total == 0) return {std::string(i18n::tr("Reading the SD card…"))};
    const std::uint64_t done = view.read_progress->done.load();
    if (i18n::current_language() == i18n::UiLanguage::Chinese)
      return {fmt::format("正在读取 SD 卡… {} / {}", done, total)};
    return {fmt::format("Reading the SD card… {} / {}", done, total)};
  }
  if (view.status_is_error) return {view.status.str(), true};
  if (view.notice) return {*view.notice};
  if (!view.listing) return {std::string(i18n::tr("SD Card Information: "))};
  const Listing& listing = *view.listing;
  // The partition may lie past either list: without a card text of its own it takes that of the
  // whole card, and without rows it counts 0 files.
  const std::string& label = view.partition < listing.partition_card_texts.size()
                                 ? listing.partition_card_texts[view.partition]
                                 : listing.card_text;
  const std::size_t count = view.partition < listing.partitions.size() ? listing.partitions[view.partition].size() : 0;
  std::string text = i18n::Text::trf("{}    {} Files", device::shown_card_text(label), count).str();
  if (view.follow.notice) text += "    " + view.follow.notice->str();
  return {text};
}

void click_row(SdView& view, std::size_t row, bool shift, bool ctrl) {
  // Shift extends from the anchor in the order shown on screen, not by row number: with the order
  // 4, 2, 0, 1, 3 and the anchor at 2, a click on 1 selects 2, 0 and 1. The anchor stays, so the
  // next Shift click measures from the same row. Without an anchor, Shift is ignored and the click
  // counts as a Ctrl or plain one.
  if (shift && view.anchor_row) {
    const auto& order = view.row_order;
    const auto anchor = std::find(order.begin(), order.end(), *view.anchor_row);
    const auto clicked = std::find(order.begin(), order.end(), row);
    if (anchor != order.end() && clicked != order.end()) {
      // Sorting the two iterators lets the range run upwards as well as downwards, and to + 1
      // takes in the row at its far end. When either row is not in the order, the selection is
      // left alone.
      const auto [from, to] = std::minmax(anchor, clicked);
      view.selected_rows = std::set<std::size_t>(from, to + 1);
    }
  } else if (ctrl) {
    // erase returns how many rows it removed, so 0 means the row was not selected yet and has to
    // be added.
    if (!view.selected_rows.erase(row)) view.selected_rows.insert(row);
    view.anchor_row = row;
  } else {
    view.selected_rows = {row};
    view.anchor_row = row;
  }
  // The cursor follows the click in every case, also after a Shift click that left the anchor
  // where it was.
  view.cursor_row = row;
  // A choice was made: the request to make one no longer stands.
  if (view.notice == std::string(i18n::tr("Select the logs to download in the list first."))) view.notice.reset();
}

// Leaves just this row selected, whatever Shift or Ctrl made of the click, so the request to show
// the datalog that follows applies to the row under the mouse.
void double_click_row(SdView& view, std::size_t row) { view.selected_rows = {row}; }

// The hint is an index, 0 to 2; for a greater one there is no name and draw_mark falls back to a
// generic picture, also for an encrypted log. The padlock replaces the model's mark: hint 1,
// encrypted and selected gives "model-mark/padlock/white".
std::optional<std::string> mark_name(std::uint8_t device_hint, bool encrypted, bool selected) {
  constexpr std::array<std::string_view, 3> kModels = {"model-mark/kolven-air", "model-mark/kolven-2",
                                                       "model-mark/kolven-pro"};
  if (device_hint >= kModels.size()) return std::nullopt;
  std::string name(encrypted ? std::string_view("model-mark/padlock") : kModels[device_hint]);
  if (selected) name += kWhiteSuffix;
  return name;
}

// Centres the picture at its own size, one pixel to a point, so it is not stretched: 16 by 16 in a
// cell 24 wide leaves 4 on each side. When the size cannot be read from the bytes, the picture
// gets the whole cell.
ImRect generic_mark_rect(const ImRect& cell, std::span<const std::uint8_t> bytes) {
  const auto size = winforms::png_size(bytes);
  if (!size) return cell;
  const ImVec2 c = cell.GetCenter();
  return {{c.x - size->x / 2.0f, c.y - size->y / 2.0f}, {c.x + size->x / 2.0f, c.y + size->y / 2.0f}};
}

const std::string* picture_text(std::string_view name) {
  // Made once per picture and kept for the run: the list asks every frame.
  static std::mutex mutex;
  // Entries are never removed and each text sits in its own allocation, so a returned pointer
  // stays valid while the map grows. std::less<> allows the lookup by string_view without building
  // a string every frame.
  static std::map<std::string, std::unique_ptr<const std::string>, std::less<>> texts;
  std::lock_guard lock(mutex);
  if (const auto found = texts.find(name); found != texts.end()) return found->second.get();
  const bool white = name.ends_with(kWhiteSuffix);
  const std::string_view base = white ? name.substr(0, name.size() - kWhiteSuffix.size()) : name;
  std::optional<std::string> text;
  for (const icons::PictureRow& row : icons::embedded_svg_rows()) {
    if (row.name == base) {
      text = icons::inflate_raw(row.data);
      break;
    }
  }
  std::unique_ptr<const std::string> kept;
  if (text) {
    if (white) {
      // Both colour codes are 7 characters long, so the replacement leaves the length unchanged
      // and the search goes on right behind it.
      for (std::size_t at = text->find("#09090B"); at != std::string::npos; at = text->find("#09090B", at + 7))
        text->replace(at, 7, "#FFFFFF");
    }
    kept = std::make_unique<const std::string>(std::move(*text));
  }
  const std::string* result = kept.get();
  // A null is stored as well, so a name without a picture is searched for once and not again every
  // frame.
  texts.emplace(std::string(name), std::move(kept));
  return result;
}

}  // namespace list

namespace {

using list::kLine;

ImU32 rgb(std::uint32_t hex) { return winforms::rgb(hex); }

// The texture of a picture of the list at `points`, rasterised for the
// screen's pixel density.
gui::TextureHandle list_picture(gui::DrawArea& area, std::string_view name, float points) {
  const std::string* text = list::picture_text(name);
  if (!text) return nullptr;
  // At a density of 1.5 a mark of 18 points is rasterised at 27 pixels. The lower bound of 1 keeps
  // a tiny density from asking for an empty texture.
  const auto px = static_cast<std::uint32_t>(std::max(1.0f, std::round(area.pixels_per_point() * points)));
  return icons::svg_texture(area.context(), name, *text, px);
}

// `origin` is the pivot as a fraction of the rectangle, so {0.75, 0.75} in a picture of 24 points
// lies 18 points from its left and top. The y axis points down, so a growing angle turns
// clockwise. Without a texture nothing is painted, which covers the null that list_picture may
// return.
void paint_texture(gui::DrawArea& area, const gui::TextureHandle& texture, const ImRect& rect, float angle = 0.0f,
                   ImVec2 origin = {0.0f, 0.0f}) {
  if (!texture || !texture->manager()) return;
  ImTextureID id = texture->manager()->draw_id(texture->id());
  if (angle == 0.0f) {
    area.painter().AddImage(id, rect.Min, rect.Max);
    return;
  }
  const ImVec2 pivot{rect.Min.x + origin.x * rect.GetWidth(), rect.Min.y + origin.y * rect.GetHeight()};
  const float c = std::cos(angle), s = std::sin(angle);
  const auto turned = [&](ImVec2 p) {
    const float dx = p.x - pivot.x, dy = p.y - pivot.y;
    return ImVec2{pivot.x + dx * c - dy * s, pivot.y + dx * s + dy * c};
  };
  area.painter().AddImageQuad(id, turned(rect.Min), turned({rect.Max.x, rect.Min.y}), turned(rect.Max),
                              turned({rect.Min.x, rect.Max.y}));
}

// A gap between strip items with a thin line in its middle.
void separator(gui::DrawArea& area, float& x, const ImRect& strip) {
  const bool icons_only = winforms::strip_fit::icons_only(area, strip);
  const float gap = icons_only ? 3.0f : 6.0f;
  const float mid = std::floor(x + gap / 2.0f);
  area.painter().AddRectFilled({mid, strip.Min.y + 2.0f}, {mid + 1.0f, strip.Max.y - 2.0f}, kLine);
  // The last argument is how much narrower the item is than in its full form: 6 - 3 = 3 when the
  // strip shows icons only, otherwise 0. It has to follow any change of the two gaps above.
  winforms::strip_fit::measure(area.context(), strip.Min.x, strip.Min.y, x + gap, icons_only ? 3.0f : 0.0f);
  x += gap;
}

// Refresh while the card is read: the card with its arrows turning.
bool spinning_refresh(gui::DrawArea& area, float& x, const ImRect& strip) {
  const bool icons_only = winforms::strip_fit::icons_only(area, strip);
  const std::string caption = i18n::tr("Refresh");
  const gui::FontId font = winforms::form_font(area.context(), winforms::FormFontFamily::MsSansSerif, 8.25f);
  const float caption_width = winforms::one_line_width(area.context(), caption, font);
  // Margin, picture, gap, caption, margin: a caption of 40 points gives 4 + 24 + 3 + 40 + 4 = 75,
  // against 32 with the icon alone. The full width is worked out in both forms because measure is
  // told the difference.
  const float full = 4.0f + 24.0f + (caption_width > 0.0f ? 3.0f + caption_width : 0.0f) + 4.0f;
  const float width = icons_only ? 4.0f + 24.0f + 4.0f : full;
  const float top = strip.Min.y + 2.0f;
  const ImRect button({x, top}, {x + width, top + std::max(strip.GetHeight() - 4.0f, 0.0f)});
  const ImRect cell({x - 3.0f, strip.Min.y}, {button.Max.x, strip.Max.y});
  gui::DrawArea child = area.child(cell, area.make_id("sd-refresh-spinning"));
  winforms::strip_fit::measure(area.context(), strip.Min.x, strip.Min.y, button.Max.x, full - width);
  const gui::Response response = gui::interact(child, button, child.make_id("button"), gui::Sense::Click);
  if (icons_only) winforms::hover_tooltip(response, caption);
  if (response.hovered) {
    area.painter().AddRectFilled(button.Min, button.Max, rgb(0xB4DEDB), 3.0f);
    area.painter().AddRect(button.Min, button.Max, rgb(0x1DA099), 3.0f);
  }
  const float picture_top = button.GetCenter().y - 12.0f;
  const ImRect picture({button.Min.x + 4.0f, picture_top}, {button.Min.x + 28.0f, picture_top + 24.0f});
  paint_texture(child, list_picture(child, "sd-refresh-card", 24.0f), picture);
  // One turn per second. fmod cuts the running time to its fraction while it is still a double; as
  // a float, a long run time would lose the fine steps and the arrows would jerk.
  const float turn = static_cast<float>(std::fmod(ImGui::GetTime(), 1.0) * 2.0 * std::numbers::pi);
  // Painted after the card so that the arrows lie on top of it. The pivot has to be the arrows'
  // centre within the picture, or they would wander round it instead of turning in place.
  paint_texture(child, list_picture(child, "sd-refresh-arrows", 24.0f), picture, turn, {0.75f, 0.75f});
  if (!icons_only && caption_width > 0.0f)
    winforms::paint_text_aligned(child, {{picture.Max.x + 3.0f, button.Min.y}, button.Max}, caption, font,
                                 rgb(0x000000), winforms::alignment(winforms::kAlignStart, winforms::kAlignCentre));
  x = button.Max.x;
  return response.clicked;
}

// The Download drop-down's menu; its request, if a row was chosen.
std::optional<SdAction> download_menu(gui::DrawArea& area, const gui::Response& face, SdView& view,
                                      bool list_enabled) {
  const std::string popup = "sd-download-menu##" + std::to_string(face.id);
  // Opened once, on the click; after that ImGui remembers the popup by this name, which carries
  // the button's id and must stay the same from frame to frame.
  if (face.clicked) ImGui::OpenPopup(popup.c_str());
  ImGui::SetNextWindowPos({face.rect.Min.x, face.rect.Max.y});
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, {0.0f, 0.0f});
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, {0.0f, 0.0f});
  const bool open = ImGui::BeginPopup(popup.c_str());
  // Popped before the early return, so that a closed menu leaves the style stack balanced too.
  // EndPopup, by contrast, may be called only when BeginPopup returned true.
  ImGui::PopStyleVar(2);
  if (!open) return std::nullopt;
  std::optional<SdAction> chosen;
  gui::DrawArea menu = gui::DrawArea::current(area.context());
  menu.style().item_spacing = {0.0f, 0.0f};
  const ImVec2 top = ImGui::GetCursorScreenPos();
  menu.set_cursor(top);
  for (const list::FormatRow& row : list::kFormatRows) {
    // The request names the format by its index, so an extension in kFormatRows should also be in
    // kDownloadFormats; one that is not there falls back to index 0.
    if (winforms::flat_button(menu, i18n::tr(row.text), std::nullopt, list_enabled))
      chosen = SdAction{SdAction::Download, list::format_index(row.extension).value_or(0)};
  }
  const ImVec2 at = menu.cursor();
  const float line_y = std::floor(at.y + 2.0f);
  menu.painter().AddRectFilled({at.x + 30.0f, line_y}, {at.x + 208.0f - 2.0f, line_y + 1.0f}, kLine);
  menu.set_cursor({at.x, at.y + 6.0f});
  // Depends on the selection and not on list_enabled, unlike the format rows above.
  if (winforms::flat_button(menu, i18n::tr("Advanced"), std::nullopt, !view.selected_rows.empty()))
    chosen = SdAction{SdAction::DownloadOptions, 0};
  if (winforms::flat_button(menu, i18n::tr(list::fast_download_text(view.fast_download)), "Haldora-rs/fast-download",
                            true))
    chosen = SdAction{SdAction::FastDownload, 0};
  if (winforms::flat_button(menu, i18n::tr("Restore configuration"), "Haldora-rs/restore-config", list_enabled))
    chosen = SdAction{SdAction::RestoreConfiguration, 0};
  ImGui::SetCursorScreenPos(top);
  // The popup takes its size from ImGui's items, so a dummy from the remembered top down to the
  // menu's cursor reserves the full 208 points of width and the height of all the rows.
  ImGui::Dummy({208.0f, menu.cursor().y - top.y});
  if (chosen) ImGui::CloseCurrentPopup();
  ImGui::EndPopup();
  return chosen;
}

// The header and the cells below it are laid out from the same widths, left to right, so one array
// keeps both in line.
struct Column {
  std::string_view title;
  float width;
  int key;  // -1: not sortable
};

void draw_header(gui::DrawArea& area, const ImRect& header, std::span<const Column> columns, SdView& view) {
  const gui::FontId bold = winforms::list_font_text(area.context(), true);
  float x = header.Min.x;
  for (const Column& column : columns) {
    const ImRect cell({x, header.Min.y}, {x + column.width, header.Max.y});
    x = cell.Max.x;
    if (column.key >= 0) {
      // The title is part of the id, so sortable columns need different titles. The click changes
      // the sort state at once, and the triangle tested for below already shows the new state.
      const gui::Response response =
          gui::interact(area, cell, area.make_id(std::string("sd-sort") + std::string(column.title)), gui::Sense::Click);
      if (response.hovered) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
      if (response.clicked) sort::header_clicked(view, static_cast<std::uint8_t>(column.key));
      if (column.key == view.sort_key) {
        const float cx = cell.Max.x - 12.0f;
        const float cy = cell.GetCenter().y;
        // The y axis points down: the tip at cy - 3.5 points up for ascending, the tip at cy + 3.5
        // points down for descending.
        if (view.sort_ascending)
          area.painter().AddTriangleFilled({cx, cy - 3.5f}, {cx + 4.5f, cy + 3.5f}, {cx - 4.5f, cy + 3.5f},
                                           list::kTriangle);
        else
          area.painter().AddTriangleFilled({cx - 4.5f, cy - 3.5f}, {cx + 4.5f, cy - 3.5f}, {cx, cy + 3.5f},
                                           list::kTriangle);
      }
    }
    if (!column.title.empty())
      winforms::paint_text_aligned(area, {{cell.Min.x + 4.0f, cell.Min.y}, {cell.Max.x - 4.0f, cell.Max.y}},
                                   i18n::tr(column.title), bold, rgb(0x000000),
                                   winforms::alignment(winforms::kAlignStart, winforms::kAlignCentre));
    area.painter().AddRectFilled({cell.Max.x - 1.0f, header.Min.y + 3.0f}, {cell.Max.x, header.Max.y - 3.0f}, kLine);
  }
  area.painter().AddRectFilled({header.Min.x, header.Max.y - 1.0f}, header.Max, kLine);
}

void draw_mark(gui::DrawArea& area, const ImRect& cell, const LogRow& row, std::uint8_t device_hint, bool selected) {
  if (const auto name = list::mark_name(device_hint, row.info.encrypted, selected)) {
    const ImVec2 c = cell.GetCenter();
    paint_texture(area, list_picture(area, *name, 18.0f), {{c.x - 9.0f, c.y - 9.0f}, {c.x + 9.0f, c.y + 9.0f}});
    return;
  }
  const std::string_view generic = row.info.encrypted ? "FenwyrApps.Properties.Resources/DatalogEncrypted"
                                                      : "FenwyrApps.Properties.Resources/DatalogNormal";
  // Missing bytes become an empty span, for which generic_mark_rect is left without a size to
  // centre by.
  const auto bytes = winforms::picture_bytes(area.context(), generic);
  const ImRect at = list::generic_mark_rect(cell, bytes ? *bytes : std::span<const std::uint8_t>{});
  winforms::paint_icon(area, at, generic);
}

// Row numbers, not positions on screen. They are collected while the rows are painted and applied
// afterwards, so the selection does not change halfway through a frame.
struct BodyClicks {
  std::optional<std::size_t> clicked;
  std::optional<std::size_t> double_clicked;
};

// The header and the rows in one scroll area: a list narrower than its
// columns scrolls sideways, the header with it, and the header stays at the
// top while the rows scroll under it.
template <typename AfterHeader>
BodyClicks draw_body(gui::DrawArea& area, const ImRect& body, std::span<const Column> columns, SdView& view,
                     std::span<const LogRow> rows, std::optional<float> scroll_to, AfterHeader&& after_header) {
  BodyClicks clicks;
  gui::GuiContext& context = area.context();
  ImGui::SetCursorScreenPos(body.Min);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, {0.0f, 0.0f});
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, {0.0f, 0.0f});
  ImGui::PushStyleColor(ImGuiCol_ChildBg, rgb(0xFFFFFF));
  // The partition is part of the id, so ImGui keeps a scroll position for each partition.
  const std::string id = fmt::format("sd-logs{}", view.partition);
  const bool shown = ImGui::BeginChild(id.c_str(), body.GetSize(), false, ImGuiWindowFlags_HorizontalScrollbar);
  // BeginChild has taken the padding and the background by now; popping them here keeps them from
  // applying to what is drawn inside.
  ImGui::PopStyleColor();
  ImGui::PopStyleVar(2);
  if (shown) {
    if (scroll_to) ImGui::SetScrollY(*scroll_to);
    const std::string inner_id = fmt::format("sd-grid-body{}", view.partition);
    ImGui::PushID(inner_id.c_str());
    gui::DrawArea inner = gui::DrawArea::current(context);
    if (!area.enabled()) inner.disable();
    // This point moves with the scrolling: scrolled down by 50, it lies 50 above the visible top.
    // Row positions are counted from it, whereas the header takes its height from the visible
    // rectangle and so stays put.
    const ImVec2 content = ImGui::GetCursorScreenPos();
    const ImVec2 origin{content.x, content.y + list::kHeaderHeight};
    float columns_width = 0.0f;
    for (const Column& column : columns) columns_width += column.width;
    const float width = std::max(ImGui::GetWindowContentRegionMax().x, columns_width);
    const ImRect shown_rect = ImGui::GetCurrentWindow()->InnerRect;
    // The header at the top of what is shown, moving sideways with the rows.
    const ImRect header({content.x, shown_rect.Min.y},
                        {std::max(shown_rect.Max.x, content.x + columns_width), shown_rect.Min.y + list::kHeaderHeight});
    draw_header(inner, header, columns, view);
    // The entries and their order, after the header had its click.
    after_header();
    const float visible_top = shown_rect.Min.y + list::kHeaderHeight;
    const float visible_bottom = shown_rect.Max.y;
    // Keeps a row that is partly scrolled under the header from being painted over it.
    const gui::ClipScope rows_clip(inner, ImRect({shown_rect.Min.x, visible_top}, shown_rect.Max));
    // Taken after the callback, which may have changed the order. The lower of the two counts is
    // used in case they differ.
    const std::size_t n = std::min(rows.size(), view.row_order.size());
    // Only the rows in sight are drawn. With rows 20 high, scrolled by 50 and 100 of height
    // visible, floor(2.5) = 2 and ceil(7.5) = 8, so positions 2 to 7 are drawn. The bound of 0
    // comes before the cast, as a negative float has no defined value as an unsigned number.
    const auto first = static_cast<std::size_t>(std::max(0.0f, std::floor((visible_top - origin.y) / list::kRowHeight)));
    const auto end = std::min<std::size_t>(
        n, static_cast<std::size_t>(std::max(0.0f, std::ceil((visible_bottom - origin.y) / list::kRowHeight))));
    const gui::FontId font = winforms::list_font_text(context, false);
    for (std::size_t p = first; p < end; ++p) {
      // From here p is the position on screen and r the row number. The stripes follow p, so they
      // alternate in any order; selection, entry, id and clicks follow r, so they stay with the
      // log when the order changes.
      const std::size_t r = view.row_order[p];
      const LogRow& row = rows[r];
      const ImRect line({origin.x, origin.y + p * list::kRowHeight},
                        {origin.x + width, origin.y + (p + 1) * list::kRowHeight});
      const bool selected = view.selected_rows.contains(r);
      if (selected) {
        inner.painter().AddRectFilled(line.Min, line.Max, list::kSelectedBack);
      } else {
        if (p % 2 == 1) inner.painter().AddRectFilled(line.Min, line.Max, list::kOddBack);
        // The newest log is marked in its picture's cell only: a row tinted
        // across in turquoise reads as the selection (the program's grids
        // select in that colour), and Download would then seem to take it.
        if (row.newest)
          inner.painter().AddRectFilled(line.Min, {line.Min.x + list::kMarkWidth, line.Max.y}, list::kNewestBack);
      }
      draw_mark(inner, {line.Min, {line.Min.x + list::kMarkWidth, line.Max.y}}, row, view.device_hint, selected);
      const ListEntry& entry = view.list_entries[r];
      const std::array<std::string, 4> texts = {sort::row_name(view, r), logger_time_text(entry.start_time),
                                                logger_time_text(entry.end_time),
                                                fenwyr_core::common::format_size(entry.size)};
      const ImU32 colour = selected ? rgb(0xFFFFFF) : rgb(0x000000);
      float x = line.Min.x;
      for (std::size_t c = 0; c < columns.size(); ++c) {
        const ImRect cell({x, line.Min.y}, {x + columns[c].width, line.Max.y});
        x = cell.Max.x;
        // The first column holds the mark drawn above, so the texts are one behind the columns:
        // column 1 shows texts[0].
        if (c == 0) continue;
        winforms::paint_text_aligned(inner, {{cell.Min.x + 3.0f, cell.Min.y}, {cell.Max.x - 3.0f, cell.Max.y}},
                                     texts[c - 1], font, colour,
                                     winforms::alignment(winforms::kAlignStart, winforms::kAlignCentre));
      }
      inner.painter().AddRectFilled({line.Min.x, line.Max.y - 1.0f}, line.Max, rgb(0xFFFFFF));
      const gui::Response response = gui::interact(inner, line, inner.make_id("sd-row", r), gui::Sense::Click);
      // The tooltip leaves out the cell of the mark, though a click there still counts for the
      // row.
      if (response.hovered && ImGui::GetIO().MousePos.x >= line.Min.x + list::kMarkWidth)
        gui::hover_box(list::row_tooltip(row));
      if (response.clicked) clicks.clicked = r;
      if (response.double_clicked) clicks.double_clicked = r;
    }
    ImGui::SetCursorScreenPos(content);
    // The rows are painted at computed places, which ImGui does not count as content. This dummy
    // covers all n rows, drawn or not, and so gives the scroll bars their range.
    ImGui::Dummy({columns_width, list::kHeaderHeight + static_cast<float>(n) * list::kRowHeight});
    ImGui::PopID();
  } else {
    // A hidden child has no header click to wait for, but the entries and their order still have
    // to be brought up to date.
    after_header();
  }
  // Called whatever BeginChild returned, as ImGui requires for child windows.
  ImGui::EndChild();
  return clicks;
}

// The widest of the names the list made for its rows, in the list's font.
// The names of one card differ only in their digits, so the longest text
// stands for them all and one measure serves the whole list.
float widest_name(gui::GuiContext& context, const SdView& view) {
  // These are the names of the last update, since the widths are needed before this frame's update
  // runs. With no names yet the result is 0, and name_column_width still gives no less than its
  // least width.
  const std::string* longest = nullptr;
  for (const ListNames::Row& row : view.list_names.rows)
    if (!longest || row.name.size() > longest->size()) longest = &row.name;
  if (!longest) return 0.0f;
  return winforms::one_line_width(context, *longest, winforms::list_font_text(context, false));
}

void draw_band(gui::DrawArea& area, const ImRect& band, const SdView& view) {
  area.painter().AddRectFilled(band.Min, band.Max, rgb(0xFFFFFF));
  common::form_picture_box(area.context(), {{band.Min.x, band.Min.y + 4.0f}, {band.Min.x + 24.0f, band.Min.y + 32.0f}},
                           "FenwyrApps.Forms.FormLoggerSD/pictureBox1.Image");
  const list::BandLine line = list::band_line(view);
  winforms::paint_text_aligned(area, {{band.Min.x + 24.0f, band.Min.y}, band.Max}, line.text,
                               winforms::form_font(area.context(), winforms::FormFontFamily::MsSansSerif, 8.25f),
                               line.error ? list::kErrorText : rgb(0x000000),
                               winforms::alignment(winforms::kAlignStart, winforms::kAlignCentre));
}

}  // namespace

namespace view {

void show_log_list(gui::DrawArea& area, const ImRect& rect, SdView& view, bool list_enabled,
                   const SdViewContext& context, SdAction& action) {
  // There is one slot for the action, so a later request in the same frame replaces an earlier
  // one.
  const auto request = [&](SdAction a) { action = a; };
  const ImRect strip(rect.Min, {rect.Max.x, std::min(rect.Min.y + list::kStripHeight, rect.Max.y)});
  // In a rectangle too low for both, the strip comes first and the band starts no higher than the
  // strip's end, so the two do not overlap.
  const ImRect band({rect.Min.x, std::max(strip.Max.y, rect.Max.y - list::kBandHeight)}, rect.Max);
  ImRect middle({rect.Min.x, strip.Max.y}, {rect.Max.x, band.Min.y});

  // The tool strip.
  float x = strip.Min.x + 3.0f;
  // While the card is being read the turning button stands in for the plain one. It does not look
  // at list_enabled, and a click on it sends the same request.
  if (is_only_reading(view)) {
    if (spinning_refresh(area, x, strip)) request({SdAction::Refresh, 0});
  } else if (strip_button(area, x, strip, i18n::tr("Refresh"), "FenwyrApps.Forms.FormLoggerSD/btnRefresh.Image",
                          list_enabled)
                 .clicked) {
    request({SdAction::Refresh, 0});
  }
  const gui::Response download = drop_down_button(area, x, strip, i18n::tr("Download"), list_enabled);
  if (const auto chosen = download_menu(area, download, view, list_enabled)) request(*chosen);
  if (strip_button(area, x, strip, i18n::tr("Show datalog"), "FenwyrApps.Forms.FormLoggerSD/btnShowDatalog.Image",
                   list_enabled && !view.selected_rows.empty())
          .clicked)
    request({SdAction::ShowDatalog, 0});
  separator(area, x, strip);
  if (strip_button(area, x, strip, i18n::tr("Format SD"), "FenwyrApps.Forms.FormLoggerSD/btnFormatSD.Image",
                   list_enabled)
          .clicked)
    request({SdAction::FormatSd, 0});
  separator(area, x, strip);
  if (strip_button(area, x, strip, i18n::tr("Logger Info"), "Haldora-rs/diagnostics", context.logger_info_enabled)
          .clicked)
    request({SdAction::Device, 0});
  separator(area, x, strip);
  if (strip_button(area, x, strip, i18n::tr("Disconnect"), "Haldora-rs/disconnect", context.disconnect_enabled)
          .clicked)
    request({SdAction::Device, 1});
  separator(area, x, strip);
  const FindBarResult found = find_bar(area, x, strip, view.find.text);
  if (found.changed) view.notice.reset();
  if (found.find_next) request({SdAction::FindNext, 0});

  // Tabs and rows are drawn through an area of their own, so they can be disabled together while
  // the strip's buttons each follow their own condition.
  gui::DrawArea body_area = area.child(middle, area.make_id("sd-list"));
  if (!list_enabled) body_area.disable();

  // The partition tabs.
  if (view.listing && view.listing->partitions.size() >= 2) {
    std::vector<std::string> tabs;
    for (std::size_t i = 0; i < view.listing->partitions.size(); ++i)
      tabs.emplace_back(kolven_link::sd::partition_name(static_cast<std::uint8_t>(std::min<std::size_t>(i, 255))));
    const std::size_t before = view.partition;
    middle = winforms::tab_control(body_area, middle, "sd-partitions", view.partition, tabs);
    // Row numbers count within one partition; kept across a change of tab, they would select other
    // logs that happen to have the same numbers.
    if (view.partition != before) {
      view.selected_rows.clear();
      view.anchor_row.reset();
      view.cursor_row.reset();
      view.notice.reset();
    }
  }

  // Taken after the tabs, which may have changed the partition. It is a view and not a copy, so
  // the rows behind it must stay in place until the body is drawn.
  const std::span<const LogRow> rows = sort::partition_rows(view);

  // The list.
  const float right = std::max(std::min(middle.Max.x, area.clip().Max.x), middle.Min.x + 200.0f);
  const ImRect whole({middle.Min.x, middle.Min.y}, {right, middle.Max.y});
  body_area.painter().AddRectFilled(whole.Min, whole.Max, rgb(0xFFFFFF));
  // The name column comes first, because the size column is worked out from what it leaves.
  const float name_width = list::name_column_width(widest_name(body_area.context(), view), whole.GetWidth());
  const float size_width = list::size_column_width(whole.GetWidth(), whole.GetHeight(), rows.size(),
                                                   ImGui::GetStyle().ScrollbarSize, name_width);
  // draw_body fills the cells by position, so this order must match its texts: mark, name, start,
  // end, size.
  const std::array<Column, 5> columns = {
      Column{"", list::kMarkWidth, -1}, Column{"Log name", name_width, sort::Name},
      Column{"Start time", list::kTimeColumn, sort::Start}, Column{"End time", list::kTimeColumn, sort::End},
      Column{"Size", size_width, sort::Size}};
  const auto update_rows = [&] {
    if (view.card_label != context.log_name_text) view.card_label = context.log_name_text;
    sort::update_rows(view, list_names_label(view, context.log_name_text), view.clock());
  };

  const ImRect body = whole;
  std::optional<float> scroll_to;
  if (view.scroll_to_row) {
    const std::size_t row = *view.scroll_to_row;
    // The request holds for one frame; left standing, it would pull the list back each time the
    // user scrolls away.
    view.scroll_to_row.reset();
    const auto at = std::find(view.row_order.begin(), view.row_order.end(), row);
    // The order is that of the last update. A row not found in it, for instance before the first
    // update, uses its own number as the position.
    const std::size_t position = at != view.row_order.end() ? static_cast<std::size_t>(at - view.row_order.begin()) : row;
    scroll_to = list::scroll_offset_for(position, body.GetHeight() - list::kHeaderHeight);
  }
  BodyClicks clicks;
  // A body no higher than its header has no room for rows, so just the update runs and the order
  // stays current.
  if (body.GetHeight() > list::kHeaderHeight) {
    gui::AreaInputScope input(body_area);
    clicks = draw_body(body_area, body, columns, view, rows, scroll_to, update_rows);
  } else {
    update_rows();
  }

  // The selection.
  const ImGuiIO& io = ImGui::GetIO();
  if (clicks.clicked) list::click_row(view, *clicks.clicked, io.KeyShift, io.KeyCtrl);
  // Handled after the single click, so when both arrive in one frame the selection of the double
  // click is the one that stays.
  if (clicks.double_clicked) {
    list::double_click_row(view, *clicks.double_clicked);
    request({SdAction::ShowDatalog, 0});
  }

  draw_band(area, band, view);
}

}  // namespace view

}  // namespace haldora::sd
