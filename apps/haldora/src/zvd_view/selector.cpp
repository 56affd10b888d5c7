/*
 * Lays out and senses two immediate-mode tab strips, one for the views of a log and one for the
 * open logs, from entry lists built beforehand. A position in such a list is what the highlight
 * refers to, so the lists keep the order of their sources. The view strip writes a clicked view
 * straight into the caller's variable, and the view held before that call is then needed to tell
 * whether a switch should start decoding. The document strip hands back indexes and leaves
 * selecting and closing to its caller.
 */
#include "zvd_view/selector.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <cfloat>

#include "fenwyr_core/unicode.hpp"
#include "fenwyr_core/utf8.hpp"
#include "haldora/editors/winforms.hpp"
#include "haldora/editors/winforms/fonts.hpp"
#include "haldora/editors/winforms/painting.hpp"
#include "haldora/editors/winforms/turned_text.hpp"
#include "haldora/i18n.hpp"
#include "haldora/icons.hpp"
#include "haldora/icons/greyed.hpp"
#include "zvd_view/decoding.hpp"
#include "haldora/gui/hover.hpp"

namespace haldora::zvd_view {

namespace wf = editors::winforms;

namespace {

constexpr ImU32 kStripFill = wf::rgb(0xEFEFEF);
// Marks the current tab in both strips and also draws the rule under the document strip.
constexpr ImU32 kCurrentFill = wf::rgb(0x1DA099);
constexpr ImU32 kHoveredFill = wf::rgb(0xB4DEDB);
constexpr ImU32 kBlack = wf::rgb(0x000000);
constexpr ImU32 kWhite = wf::rgb(0xFFFFFF);
constexpr ImU32 kCrossHovered = wf::rgb(0xC81E1E);

// Paints at a fixed 16 by 16 from the top left corner `at`; the tab sizes and icon offsets below
// count on that size.
void paint_icon(gui::DrawArea& area, std::string_view key, ImVec2 at) {
  icons::IconImage icon;
  icon.address = std::string(icons::kAddressPrefix) + std::string(key);
  icon.size = 16.0f;
  icons::paint_image(area.context(), icon, ImRect(at, {at.x + 16.0f, at.y + 16.0f}), area.pixels_per_point());
}

// The result is a view into `text`, so it must not outlive it. Blank text gives an empty view.
std::string_view trimmed(std::string_view text) {
  const auto start = text.find_first_not_of(" \t\r\n");
  if (start == std::string_view::npos) return {};
  return text.substr(start, text.find_last_not_of(" \t\r\n") - start + 1);
}

// Without a font the size is zero, and a document tab then keeps just its fixed paddings.
ImVec2 text_size(const gui::ResolvedFont& font, std::string_view text) {
  if (font.font == nullptr) return {};
  return font.font->CalcTextSizeA(font.size, FLT_MAX, 0.0f, text.data(), text.data() + text.size());
}

}  // namespace

std::vector<ViewEntry> view_entries() {
  std::vector<ViewEntry> entries;
  for (const LogViewChoice& choice : LOG_VIEW_CHOICES)
    entries.push_back({std::string(i18n::tr(choice.caption)), choice.icon_key, choice.view});
  return entries;
}

// A view missing from the table falls back to the first position. The index also fits the list
// from view_entries, which has the same order.
std::size_t view_position(LogView view) {
  for (std::size_t i = 0; i < LOG_VIEW_CHOICES.size(); ++i)
    if (LOG_VIEW_CHOICES[i].view == view) return i;
  return 0;
}

ViewSelectorLayout show_view_selector(gui::DrawArea& area, std::span<const ViewEntry> entries, std::size_t current,
                                      LogView& view) {
  ViewSelectorLayout layout;
  const ImRect strip(area.rect().Min, {area.rect().Min.x + kViewSelectorWidth, area.rect().Max.y});
  area.painter().AddRectFilled(strip.Min, strip.Max, kStripFill);
  // The background is painted even with no entries, so the strip still fills its column.
  if (entries.empty()) return layout;
  const gui::ResolvedFont font =
      wf::resolve_font(area.context(), wf::form_font(area.context(), wf::FormFontFamily::MsSansSerif, 8.25f));
  const float left = strip.Min.x;
  const float cx = left + 11.0f;
  float y = strip.Min.y + 4.0f;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const ViewEntry& entry = entries[i];
    const std::string_view caption = trimmed(entry.caption);
    const bool is_current = i == current;
    // A Chinese caption stands upright down the tab, its characters one
    // under another; a Latin one lies turned.
    const float length = wf::column_label_length(font.font, font.size, caption);
    // The caption starts 6 px down and the icon ends 3 px above the lower edge. A caption 40 long
    // gives a tab of 72: text from 6 to 46, icon from 53 to 69.
    const float h = length + 12.0f + 20.0f;
    const ImRect rect({left + 1.0f, y}, {left + 21.0f, y + h});
    layout.entries.push_back(rect);
    // The index keeps entries with equal captions apart.
    const ImGuiID id = area.make_id(std::string("vertical_tab") + std::to_string(i) + std::string(caption));
    const gui::Response response = gui::interact(area, rect, id, gui::Sense::Click);
    const ImU32 fill = is_current ? kCurrentFill : response.hovered ? kHoveredFill : kStripFill;
    area.painter().AddRectFilled(rect.Min, rect.Max, fill);
    // A Latin caption reads from bottom to top, its first letter at the
    // bottom.
    wf::add_column_label(area.painter(), font.font, font.size, cx, y + 6.0f, is_current ? kWhite : kBlack, caption,
                         wf::QuarterTurn::CounterClockwise);
    paint_icon(area, entry.icon_key, {cx - 8.0f, y + h - 19.0f});
    if (response.hovered) gui::hover_box(caption);
    // The highlight follows `current`, which was passed by value, so a click shows there once the
    // caller passes the new position.
    if (response.clicked) view = entry.view;
    y += h + 2.0f;
  }
  return layout;
}

bool decode_after_view_switch(ZvdLogTab& tab, LogView before, bool job_was_running,
                              std::span<const library::LibraryEntry> library) {
  // Both `before` and `job_was_running` must be sampled before the strip is shown, or the switch
  // goes unnoticed.
  if (tab.view == before || job_was_running) return false;
  if (tab.view != LogView::Chart && tab.view != LogView::Map) return false;
  // Stale channels are decoded again; otherwise decoding starts just when a log is loaded and has
  // no decoding set. A tab with neither is left alone.
  if (!tab.channels_stale && !(!tab.decoding_set && tab.log)) return false;
  start_decoding(tab, library);
  // No job was running on entry, so a job present now shows that the decoding really started.
  return tab.job.has_value();
}

// --- document tabs -------------------------------------------------------------------

std::string doc_tab_title(const std::filesystem::path& path) {
  const std::filesystem::path name = path.filename();
  // A path ending in a separator has an empty last component, so the whole path serves as the
  // title.
  if (name.empty()) return fenwyr_core::utf8::repair(path.native());
  const std::string text = fenwyr_core::utf8::repair(name.native());
  // The last dot of ".." is at position 1, so the cut below would shorten it to ".".
  if (text == "..") return text;
  const auto dot = text.rfind('.');
  // Only the last extension goes: "run.1.zvd" becomes "run.1", while ".zvd" has its dot at 0 and
  // stays whole.
  if (dot == std::string::npos || dot == 0) return text;
  return text.substr(0, dot);
}

// One entry per log in the same order, so a clicked or closed index can be used on `tabs`
// directly.
std::vector<DocTab> doc_tabs(std::span<const ZvdLogTab> tabs) {
  std::vector<DocTab> out;
  out.reserve(tabs.size());
  for (const ZvdLogTab& tab : tabs) out.push_back({doc_tab_title(tab.path), kDocTabIcon, true});
  return out;
}

DocTabClicks show_document_tabs(gui::DrawArea& area, std::span<const DocTab> tabs, std::size_t selected) {
  DocTabClicks clicks;
  const ImVec2 at = area.cursor();
  const ImRect strip(at, {area.rect().Max.x, at.y + kDocStripHeight});
  area.painter().AddRectFilled(strip.Min, strip.Max, kStripFill);
  const gui::ResolvedFont font =
      wf::resolve_font(area.context(), wf::form_font(area.context(), wf::FormFontFamily::SegoeUi, 9.75f));
  const float y0 = strip.Min.y + 2.0f;
  const float y1 = y0 + 22.0f;
  const float cy = (y0 + y1) * 0.5f;
  float x = strip.Min.x + 2.0f;
  for (std::size_t i = 0; i < tabs.size(); ++i) {
    const DocTab& tab = tabs[i];
    const ImVec2 size = text_size(font, tab.title);
    // The icon case reserves 6 px before the icon, 16 for it, 4 before the title and 2 after; the
    // cross takes 18 more. A title 50 wide makes a tab of 96, its text from 26 to 76 and the cross
    // box from 81 to 93.
    const float w = size.x + (tab.icon_key ? 28.0f : 8.0f) + (tab.closable ? 18.0f : 6.0f);
    const ImRect rect({x, y0}, {x + w, y1});
    clicks.tabs.push_back(rect);
    const std::string salt = std::to_string(i) + tab.title;
    // The cross is sensed before the tab it lies on, so that it takes the
    // pointer from the tab.
    const ImRect box({x + w - 15.0f, cy - 6.0f}, {x + w - 3.0f, cy + 6.0f});
    gui::Response cross;
    if (tab.closable) cross = gui::interact(area, box, area.make_id("doc_tab_close" + salt), gui::Sense::Click);
    const gui::Response response = gui::interact(area, rect, area.make_id("doc_tab" + salt), gui::Sense::Click);
    const bool is_selected = i == selected;
    // The cross takes the pointer from its tab, so its hover is counted too; otherwise the tab
    // would lose its tint under the cross.
    const ImU32 fill = is_selected ? kCurrentFill : (response.hovered || cross.hovered) ? kHoveredFill : kWhite;
    area.painter().AddRectFilled(rect.Min, rect.Max, fill);
    const ImU32 ink = is_selected ? kWhite : kBlack;
    float content = x + 6.0f;
    if (tab.icon_key) {
      paint_icon(area, *tab.icon_key, {x + 6.0f, cy - 8.0f});
      content = x + 26.0f;
    }
    if (font.font != nullptr)
      area.painter().AddText(font.font, font.size, {content, cy - size.y * 0.5f}, ink, tab.title.data(),
                             tab.title.data() + tab.title.size());
    if (tab.closable) {
      const ImU32 colour = cross.hovered ? kCrossHovered : ink;
      area.painter().AddLine({x + w - 12.0f, cy - 3.0f}, {x + w - 6.0f, cy + 3.0f}, colour, 1.2f);
      area.painter().AddLine({x + w - 6.0f, cy - 3.0f}, {x + w - 12.0f, cy + 3.0f}, colour, 1.2f);
      if (cross.hovered) gui::hover_box(i18n::tr("Close"));
      if (cross.clicked) clicks.closed = i;
    }
    // A click on the cross must not select the tab being closed as well.
    if (response.clicked && !clicks.closed) clicks.clicked = i;
    x += w + 1.0f;
  }
  area.painter().AddLine({strip.Min.x, strip.Max.y - 0.5f}, {strip.Max.x, strip.Max.y - 0.5f}, kCurrentFill, 2.0f);
  // Back to the left edge, so what follows starts under the strip and not after the last tab.
  area.set_cursor({at.x, strip.Max.y});
  return clicks;
}

}  // namespace haldora::zvd_view
