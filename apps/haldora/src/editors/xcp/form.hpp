#pragma once
// The XCP editor's interactive body: the source and connection combos, the
// load of a connection into the editor's state (with the snapshot its OK
// compares against), the connection fields, the hint panel, the grid area
// with the items grid or the ODT preview, the view toggle and OK. None of
// the body's texts is looked up: its combo items, buttons, hints, grid
// headers and errors read the same in both languages (the window around it
// looks up its form labels and Cancel).

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "editors/xcp/editor.hpp"
#include "haldora/editors/designer/form.hpp"
#include "haldora/editors/winforms/data_grid.hpp"

namespace haldora::editors::xcp {

inline constexpr std::string_view kA2lGone = "The A2L is no longer in this project.";
inline constexpr std::string_view kSavedGone = "The saved XCP setup no longer exists.";
inline constexpr std::string_view kHintItems = "Select items with Show Items, then check their layout with Show ODTs.";
inline constexpr std::string_view kHintOk =
    "OK saves this setup in the project. Upload the configuration separately to use it on the logger.";
inline constexpr std::string_view kPreparing = "Preparing XCP setup\u2026";
inline constexpr ImU32 kErrorRed = IM_COL32(139, 0, 0, 255);

// The body; `ok` tells whether btnOk was clicked in this frame.
void draw_xcp_form(gui::DrawArea& ui, const designer::FormView& view, bool idle,
                   const std::vector<XcpSourceOption>& sources, XcpEditorState& state, const Project& project,
                   std::uint8_t bus, bool& ok);

// "zezaridad_can{bus}_module{n}.xml" with the least n the project has no
// entry of (names compared without letter case).
std::string next_module_file_name(const Project& project, std::uint8_t bus);

// The connection panel with its hints, the spinner while the job runs and
// the editor's message, in the region `rect`.
void xcp_hint_panel(gui::DrawArea& ui, const ImRect& rect, XcpEditorState& state, bool running);

// The look both grids share.
winforms::GridStyle xcp_grid_style();
std::span<const winforms::GridColumn> items_grid_columns();
std::span<const winforms::GridColumn> odt_grid_columns();

void items_grid_body(gui::DrawArea& ui, const ImRect& rect, XcpConnection& connection,
                     std::optional<std::size_t>& selection);
void odt_grid_body(gui::DrawArea& ui, const ImRect& rect, std::span<const ModulePollingItem> items,
                   std::optional<std::size_t>& selection);

}  // namespace haldora::editors::xcp
