#pragma once
// The bus configuration panel: the database library tree in a resizable
// side panel on the left, and the bus table beside it with every bus of a
// BusDatabaseMap and the databases, messages and signals assigned to it.
// Databases, messages and signals are dropped onto a bus from the tree or
// added through the table's context menu; the menu and the Delete key
// remove them. Everything it keeps between frames lives in the map.

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "haldora/gui/draw_area.hpp"
#include "haldora/scope/look/grid.hpp"
#include "scope/bus_config.hpp"

namespace haldora::scope {

// Draws the header strip of the library side panel into its area.
using LibraryHeader = std::function<void(gui::DrawArea&, logs::BusDatabaseMap&)>;

// The whole panel in the space left in the current window; true when the
// bus configuration changed this frame.
bool side_panel(logs::BusDatabaseMap& map, gui::DrawArea& area, std::span<const library::LibraryEntry> library,
                const LibraryHeader& header);

// The library side panel's header: a white strip 31 points high with the
// library's find box.
void library_header(gui::DrawArea& area, logs::BusDatabaseMap& map);

}  // namespace haldora::scope

namespace haldora::scope::bus_config {

namespace grid = look::grid;

std::span<const grid::GridColumn> bus_table_columns();
grid::GridLook bus_table_look();

inline constexpr const char* kCanBusIcon = "Voverorodovo.Windows.FormDbcToBus/imageList1.ImageStream/04";
inline constexpr const char* kLinBusIcon = "Voverorodovo.Windows.FormDbcToBus/imageList1.ImageStream/05";
inline constexpr std::string_view kNotInLibrary = " (not in Library)";

// The rows of the table, in drawing order: each bus, and under every
// expanded row its children.
std::vector<BusTreeNode> table_rows(const BusDatabaseMap& map);

// The bus the pointer is over when the running drag's picks all fit it,
// worked out from the drop zones of the last frame.
std::optional<std::size_t> drop_target(const BusDatabaseMap& map, std::span<const LibraryEntry> library,
                                       std::optional<ImVec2> pointer, std::span<const LibraryPick> payload);

// The bus table alone, in the space left in the current window; true when
// the configuration changed.
bool show_bus_table(gui::GuiContext& ui, BusDatabaseMap& map, std::span<const LibraryEntry> library,
                    std::uint64_t panel_id);

// The grid row of table row `index`.
grid::GridRow bus_row(std::span<const BusTreeNode> rows, const BusDatabaseMap& map,
                      std::span<const LibraryEntry> library, std::optional<std::size_t> drop_target,
                      std::uint64_t index);

// The table's context menu for `menu_node` (the selected database,
// message or signal row); true when it changed the configuration.
bool bus_table_menu(BusDatabaseMap& map, std::span<const LibraryEntry> library,
                    const std::optional<BusTreeNode>& menu_node);

// The library databases that fit a bus, by position in library order.
std::vector<std::size_t> fitting_databases(const BusEntry& bus, std::span<const LibraryEntry> library);

// The "Add database" submenu of bus `bus_index`: one entry per library
// database that fits it.
bool add_database_menu(BusDatabaseMap& map, std::span<const LibraryEntry> library, std::size_t bus_index);

// The file name shown for a database path: its last component, or the
// whole path when it has none.
std::string database_file_name(std::string_view path);

}  // namespace haldora::scope::bus_config
