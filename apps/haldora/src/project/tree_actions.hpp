#pragma once
// Applying the scheme's and the tree's actions to the App, the settings
// editor of a selected item (in the bus editor's panel or in a dock pane),
// and the "Delete" entry of an item's menu.

#include <cstdint>
#include <optional>

#include "haldora/gui/draw_area.hpp"
#include "project/action.hpp"
#include "project/item_editor.hpp"
#include "project/scheme_items.hpp"

namespace haldora::app {
struct App;
}

namespace haldora::project {

// Whether two selections name the same thing (the editor then keeps its
// state).
bool same_selection(const TreeSelection& a, const TreeSelection& b);

// Stores the selection and makes the item editor anew, unless it is the
// current one.
void select_tree_item(app::App& app, const TreeSelection& selection);

// Applies one action. Everything but a selection needs an editable project
// and is ignored without one.
void apply_action(app::App& app, const ProjectAction& action);

// Draws settings editor `editor` of interface `index` in the area (the
// dock's editor panes and the databases pane); marks the project modified
// when the editor changed it.
void show_pane_body(app::App& app, gui::DrawArea& area, SettingsEditor editor, std::uint8_t index);

// The editor of a reference, drawn in the area; the editor's result (0 when
// there is none: the area then says so).
std::uint8_t item_settings_panel(gui::DrawArea& area, app::App& app, const EditorRef& ref);

// The identity of an editor's child region: the panel's identity with the
// editor number and, for editors 0 to 8 and 10, the interface index.
ImGuiID editor_region_id(const gui::DrawArea& area, SettingsEditor editor, std::uint8_t index);

// Opens the editor's child region and draws the editor through its body.
std::uint8_t item_editor_id(gui::DrawArea& area, app::App& app, SettingsEditor editor, std::uint8_t index,
                            ItemEditorInput input);

// The stored upload options, as every editor gets them.
common::ModelInputCounts upload_options();

inline constexpr const char* kNoSettingsText = "This item has no settings to edit.";

namespace scheme {

inline constexpr const char* kDeleteIcon = "FenwyrApps.Forms.FormConfigScheme/deleteToolStripMenuItem.Image";

// The "Delete" entry inside an open item menu: a click writes the delete
// request into the owner's action slot and closes the menu. True on click.
bool delete_menu_entry(gui::GuiContext& context, std::optional<ProjectAction>& slot,
                       const action::DeleteItem& request);

}  // namespace scheme

}  // namespace haldora::project
