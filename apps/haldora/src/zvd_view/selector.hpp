#pragma once
// The chrome around a log's body: the strip of view tabs down the left of
// a log, whose captions read from bottom to top, with the decoding a
// switch to Chart or Map asks for; and the row of document tabs, one per
// open log, above the viewer's tool strip.

#include <array>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "haldora/gui/draw_area.hpp"
#include "library/entry.hpp"
#include "zvd_view/viewer.hpp"

namespace haldora::zvd_view {

struct LogViewChoice {
  LogView view;
  std::string_view caption;  // English
  std::string_view icon_key;
};

inline constexpr std::array<LogViewChoice, 4> LOG_VIEW_CHOICES{{
    {LogView::Config, "Config", "Voverorodovo.Windows.FormZVD/dockImages.ImageStream/00"},
    {LogView::Trace, "Trace", "Voverorodovo.Windows.FormZVD/dockImages.ImageStream/01"},
    {LogView::Chart, "Chart", "Voverorodovo.Windows.FormZVD/dockImages.ImageStream/02"},
    {LogView::Map, "Map", "Voverorodovo.Windows.FormZVD/btnMap.Image"},
}};

inline constexpr float kViewSelectorWidth = 22.0f;

struct ViewEntry {
  std::string caption;  // translated
  std::string_view icon_key;
  LogView view = LogView::Trace;
};

// The strip's entries, captions translated.
std::vector<ViewEntry> view_entries();
// The position of `view` among LOG_VIEW_CHOICES.
std::size_t view_position(LogView view);

// Where the selector put its entries, for the tests and the scenes.
struct ViewSelectorLayout {
  std::vector<ImRect> entries;
};

// The strip over the left 22 px of the area; a clicked entry's view is
// written to `view`.
ViewSelectorLayout show_view_selector(gui::DrawArea& area, std::span<const ViewEntry> entries,
                                      std::size_t current, LogView& view);

// After the selector: a switch to Chart or Map while no job ran decodes
// the channels when they are stale, or not decoded (never, or the last
// decoding failed) for a loaded log. True when a decoding started.
bool decode_after_view_switch(ZvdLogTab& tab, LogView before, bool job_was_running,
                              std::span<const library::LibraryEntry> library);

// --- document tabs -------------------------------------------------------------------

inline constexpr std::string_view kDocTabIcon = "Voverorodovo.Windows.FormZVD/$this.Icon";
inline constexpr float kDocStripHeight = 24.0f;

// The final component of the path without its last extension ("..", and a
// name whose only dot leads, stay whole); the whole path without one.
std::string doc_tab_title(const std::filesystem::path& path);

struct DocTab {
  std::string title;
  std::optional<std::string_view> icon_key;
  bool closable = true;
};

std::vector<DocTab> doc_tabs(std::span<const ZvdLogTab> tabs);

struct DocTabClicks {
  std::optional<std::size_t> clicked;
  std::optional<std::size_t> closed;
  std::vector<ImRect> tabs;  // where each tab was drawn
};

// The strip at the area's cursor across the area's width; the cursor moves
// below it. Reports the clicked tab, or the tab whose cross was clicked.
DocTabClicks show_document_tabs(gui::DrawArea& area, std::span<const DocTab> tabs, std::size_t selected);

}  // namespace haldora::zvd_view
