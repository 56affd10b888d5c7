// The bus configuration panel drawn headless: databases dragged from the
// library tree onto the bus table, the no-drop refusal, the Delete key and
// its conditions, the context menu, double clicks, and the rows of
// databases that left the library.

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <memory>
#include <string>
#include <vector>

#include "haldora/editors/winforms.hpp"
#include "haldora/gui/fonts.hpp"
#include "haldora/icons.hpp"
#include "library/entry.hpp"
#include "library/tree/library_view.hpp"
#include "logs/bus_database_map.hpp"
#include "scope/bus_panel.hpp"
#include "testkit/gui/fake_repaint.hpp"
#include "testkit/gui/fake_textures.hpp"
#include "testkit/gui/headless.hpp"

namespace scope_bus_panel_test {

namespace bc = haldora::scope::bus_config;
namespace grid = haldora::scope::look::grid;
namespace m = dbc::model;
using haldora::library::LibraryDatabase;
using haldora::library::LibraryEntry;
using haldora::logs::AssignedDatabase;
using haldora::logs::BusDatabaseMap;
using haldora::logs::BusTreeNode;

// Bit 31 of an identifier. BusRows ORs it into 0x123 and expects the row text 0x80000123, so the
// panel prints the stored value with the bit still in it.
constexpr std::uint32_t kExt = 0x80000000u;

// A CAN database with Engine (0x100: Rpm, Torque) and Brake (0x200: Pressure). The order matters:
// node indexes in the tests count from it, so message 0 is Engine and its signal 0 is Rpm. Picks
// refer to the entry by its path.
LibraryEntry car_dbc() {
  m::DbcDatabase db;
  for (const auto& [name, id, signals] :
       {std::tuple{"Engine", 0x100u, std::vector<std::string>{"Rpm", "Torque"}},
        std::tuple{"Brake", 0x200u, std::vector<std::string>{"Pressure"}}}) {
    m::DbcMessage message;
    message.Name = name;
    message.CANID = id;
    for (const auto& s : signals) {
      m::DbcSignal signal;
      signal.Name = s;
      message.Items.push_back(signal);
    }
    db.Messages.push_back(message);
  }
  return {LibraryDatabase::dbc(std::move(db)), "/lib/car.dbc", {}};
}

// The LIN counterpart of car_dbc. It fits LIN 0 but no CAN bus, which is what the refusal tests
// depend on.
LibraryEntry body_ldf() {
  m::LdfFile ldf;
  m::LdfMessage frame;
  frame.Name = "Lamps";
  frame.ID = 0x21;
  m::LdfSignal s;
  s.Name = "Left";
  frame.Items.push_back(s);
  ldf.Messages.push_back(frame);
  return {LibraryDatabase::ldf(std::move(ldf)), "/lib/body.ldf", {}};
}

// The panel over a 1,200-point window: the side panel 588 points wide
// (0.49 of it), the splitter, then the table from x = 592. Library tree
// rows (22 points) start under the 31-point header strip and the tree's
// 22-point header; bus table rows (20 points) under its 20-point header.
constexpr float kTableLeft = 592.0f;
// The centre of a library tree row: row 0 lies at y = 31 + 22 + 11 = 64 and row 1 at y = 86. With
// the tree collapsed, the rows follow the fixture's library order, so 0 is car.dbc and 1 is
// body.ldf.
ImVec2 tree_row(int row) { return {120.0f, 31.0f + 22.0f + 22.0f * static_cast<float>(row) + 11.0f}; }
// The centre of a bus table row: row 4 lies at y = 20 + 80 + 10 = 110. The default x is well right
// of the expanders, so a click there selects the row instead of toggling it.
ImVec2 table_row(int row, float x = 760.0f) { return {x, 20.0f + 20.0f * static_cast<float>(row) + 10.0f}; }

// Holds the state the panel works on across frames. The headless context must stay declared before
// the GUI context, which is built from it and is destroyed before it.
struct BusPanel : ::testing::Test {
  testkit::gui::HeadlessContext headless{{1200.0f, 500.0f}};
  haldora::gui::GuiContextHandle context =
      std::make_shared<haldora::gui::GuiContext>(headless.context(), std::make_shared<testkit::gui::FakeRepainter>());
  std::vector<LibraryEntry> library{car_dbc(), body_ldf()};
  // With empty arguments the map has six buses: indexes 0 to 3 are CAN and 4 and 5 are LIN. The
  // tests use these indexes directly.
  BusDatabaseMap map = haldora::logs::new_bus_database_map({}, {});
  bool changed = false;  // the panel's result over the frames of one step

  BusPanel() {
    haldora::gui::load_fonts(*headless.io().Fonts, 13.0f);
    unsigned char* pixels = nullptr;
    int w = 0, h = 0;
    // Asking for the pixels makes ImGui build the font atlas if that has not happened yet. The
    // pixels themselves are not used.
    headless.io().Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
    context->set_texture_manager(std::make_shared<testkit::gui::FakeTextureManager>());
    haldora::icons::register_icon_loader(*context);
  }

  void draw() {
    ImGui::SetNextWindowPos({0, 0});
    ImGui::SetNextWindowSize({1200, 500});
    // Begin reads the padding, so it is pushed before and popped straight after. The panel then
    // starts at the window's corner, where tree_row and table_row expect it, while popups opened
    // inside still get the normal padding.
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, {0.0f, 0.0f});
    ImGui::Begin("panel", nullptr, ImGuiWindowFlags_NoDecoration);
    ImGui::PopStyleVar();
    auto area = haldora::gui::DrawArea::current(*context);
    // Results are ORed together so that a change reported in one frame survives the frames after
    // it. A test that checks a single step sets the flag back to false first.
    changed |= haldora::scope::side_panel(map, area, library, haldora::scope::library_header);
    ImGui::End();
  }
  ImDrawData& frame() { return headless.frame([&] { draw(); }); }
  void frames(int n) {
    for (int i = 0; i < n; ++i) frame();
  }
  // Hover, press and release each get a frame of their own, because ImGui compares input between
  // frames and the widget must be hovered before the button goes down.
  void click(ImVec2 at, int button = 0) {
    headless.move_mouse(at);
    frame();
    headless.press_mouse(button);
    frame();
    headless.release_mouse(button);
    frame();
  }
  // No idle frames come between the two clicks, so that they fall within ImGui's double-click
  // time.
  void double_click(ImVec2 at) {
    click(at);
    click(at);
  }
  // The key is released again in its own frame, so the next call counts as a new press.
  void press_delete() {
    headless.press_key(ImGuiKey_Delete);
    frame();
    headless.release_key(ImGuiKey_Delete);
    frame();
  }
  // Starts dragging tree row `row` and moves the pointer to `to`.
  void drag_tree_row(int row, ImVec2 to) {
    // The button is still down when this returns. The caller inspects the drag and then releases
    // the mouse to drop.
    headless.move_mouse(tree_row(row));
    frames(2);
    headless.press_mouse();
    frame();
    // Twenty points sideways is beyond ImGui's default drag threshold of 6 and stays on the same
    // row, so the drag starts from that row before the pointer leaves the tree.
    headless.move_mouse({tree_row(row).x + 20.0f, tree_row(row).y});
    frame();
    headless.move_mouse(to);
    frames(3);  // the drop target follows the last frame's rows
  }
};

// Counts vertices whose packed colour matches exactly, over all draw lists. Callers compare the
// result with zero only, since the number depends on how the shape is tessellated.
int vertices_of_colour(const ImDrawData& data, ImU32 colour) {
  int n = 0;
  for (int i = 0; i < data.CmdListsCount; ++i) {
    for (const auto& v : data.CmdLists[i]->VtxBuffer) n += v.col == colour ? 1 : 0;
  }
  return n;
}

TEST_F(BusPanel, DefaultBusesAreExpandedEmptyAndWithoutExpander) {
  const auto rows = bc::table_rows(map);
  ASSERT_EQ(rows.size(), 6u);
  const char* names[] = {"CAN 0", "CAN 1", "CAN 2", "CAN 3", "LIN 0", "LIN 1"};
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const grid::GridRow row = bc::bus_row(rows, map, library, std::nullopt, i);
    ASSERT_EQ(row.cells.size(), 1u);
    EXPECT_EQ(row.cells[0].text, names[i]);
    EXPECT_EQ(row.expander, grid::Expander::None);
    // Nothing has been toggled yet, so a bus counts as expanded by default even though it has no
    // children and therefore shows no expander.
    EXPECT_TRUE(bc::is_expanded(map, rows[i]));
    EXPECT_EQ(row.picture, i < 4 ? bc::kCanBusIcon : bc::kLinBusIcon);
    EXPECT_EQ(row.indent_level, 0u);
  }
}

TEST_F(BusPanel, DatabaseDroppedOnASignalRowLandsOnItsBus) {
  // CAN 1 holds Engine's Rpm, its message open: rows CAN 0, CAN 1, car,
  // [0x100] Engine, Rpm, CAN 2, …
  ASSERT_TRUE(bc::add_picks(map.entries, 1, std::vector<bc::LibraryPick>{bc::DragSignal{"Rpm", "/lib/car.dbc", 0x100}},
                            library));
  // A node is bus, database, message, signal, with the unused levels left empty. This one is
  // message 0 of database 0 on CAN 1; messages start closed, so the toggle opens it and puts Rpm
  // on row 4.
  bc::toggle_expanded(map, {1, 0, 0, {}});
  // The selection starts on CAN 3, so finding it on CAN 1 later proves that the drop moved it.
  map.selected_node = BusTreeNode{3, {}, {}, {}};
  frames(2);
  drag_tree_row(0, table_row(4));
  // CAN 1's row is the drop target, drawn highlighted.
  EXPECT_EQ(bc::drop_target(map, library, table_row(4), *haldora::library::tree::current_drag()), 1u);
  EXPECT_GT(vertices_of_colour(*ImGui::GetDrawData(), haldora::editors::winforms::rgb(0xB4DEDB)), 0);
  EXPECT_EQ(ImGui::GetMouseCursor(), ImGuiMouseCursor_Hand);
  changed = false;
  headless.release_mouse();
  frame();
  EXPECT_TRUE(changed);
  EXPECT_EQ(map.selected_node, (BusTreeNode{1, {}, {}, {}}));
  // Dropping the whole database merges into the assignment already there: still one database, now
  // with both messages, and Rpm is not listed twice beside the added Torque.
  ASSERT_EQ(map.entries[1].databases.size(), 1u);
  EXPECT_EQ(map.entries[1].databases[0].messages.size(), 2u);
  EXPECT_EQ(map.entries[1].databases[0].messages[0].signal_names, (std::vector<std::string>{"Rpm", "Torque"}));
  EXPECT_FALSE(haldora::library::tree::current_drag()) << "the drop ends the drag";
  // One more frame with the button up checks that the drag does not start again.
  frame();
  EXPECT_FALSE(haldora::library::tree::current_drag());
}

TEST_F(BusPanel, AnLdfOverACanBusIsRefused) {
  frames(2);
  // A selection away from the drop row, so that a refused drop that still moved it would be
  // noticed.
  map.selected_node = BusTreeNode{2, {}, {}, {}};
  const BusDatabaseMap before = map;
  drag_tree_row(1, table_row(0));
  EXPECT_EQ(ImGui::GetMouseCursor(), ImGuiMouseCursor_NotAllowed);
  EXPECT_EQ(vertices_of_colour(*ImGui::GetDrawData(), haldora::editors::winforms::rgb(0xB4DEDB)), 0);
  changed = false;
  headless.release_mouse();
  frames(2);
  EXPECT_FALSE(changed);
  EXPECT_EQ(map.entries, before.entries);
  EXPECT_EQ(map.selected_node, before.selected_node);
  // Over LIN 0 the same database is taken.
  drag_tree_row(1, table_row(4));
  EXPECT_EQ(ImGui::GetMouseCursor(), ImGuiMouseCursor_Hand);
  headless.release_mouse();
  frame();
  EXPECT_TRUE(changed);
  ASSERT_EQ(map.entries[4].databases.size(), 1u);
  EXPECT_EQ(map.entries[4].databases[0].path, "/lib/body.ldf");
}

TEST(BusDropTarget, FirstZoneUnderThePointerFromTheLastFrame) {
  std::vector<LibraryEntry> library{car_dbc(), body_ldf()};
  BusDatabaseMap map = haldora::logs::new_bus_database_map({}, {});
  // Each zone is a node with the rectangle's top-left and bottom-right corners. The first two
  // share the edge y = 20, so the point (100, 20) lies in both.
  map.drop_zones = {{{0, {}, {}, {}}, {0, 0, 100, 20}},
                    {{4, {}, {}, {}}, {0, 20, 100, 40}},
                    {{4, 0, {}, {}}, {0, 20, 100, 40}}};  // overlapping: never tried
  const std::vector<bc::LibraryPick> dbc{bc::DragDatabase{"/lib/car.dbc"}};
  const std::vector<bc::LibraryPick> ldf{bc::DragDatabase{"/lib/body.ldf"}};
  const std::vector<bc::LibraryPick> mixed{bc::DragDatabase{"/lib/car.dbc"}, bc::DragDatabase{"/lib/body.ldf"}};
  EXPECT_EQ(bc::drop_target(map, library, ImVec2{50, 10}, dbc), 0u);
  EXPECT_EQ(bc::drop_target(map, library, ImVec2{100, 20}, dbc), 0u) << "edges included, the first zone wins";
  // The point is in the LIN 0 zone, which a DBC does not fit, so there is no target at all.
  EXPECT_FALSE(bc::drop_target(map, library, ImVec2{50, 30}, dbc));
  EXPECT_EQ(bc::drop_target(map, library, ImVec2{50, 30}, ldf), 4u);
  // One pick that does not fit refuses the whole drag, although the LDF alone was accepted at this
  // point.
  EXPECT_FALSE(bc::drop_target(map, library, ImVec2{50, 30}, mixed));
  EXPECT_FALSE(bc::drop_target(map, library, ImVec2{150, 10}, dbc));
  // Without a pointer position, or without picks, there is no target, even over a bus zone.
  EXPECT_FALSE(bc::drop_target(map, library, std::nullopt, dbc));
  EXPECT_FALSE(bc::drop_target(map, library, ImVec2{50, 10}, {}));
}

// Blocks Delete by one condition at a time and expects the database to survive, then meets all of
// them and expects it gone.
TEST_F(BusPanel, DeleteKeyNeedsTheTableAndADatabaseRowAndNoFocus) {
  ASSERT_TRUE(bc::add_picks(map.entries, 0, std::vector<bc::LibraryPick>{bc::DragDatabase{"/lib/car.dbc"}}, library));
  frames(2);
  // A bus row selected: nothing to delete.
  click(table_row(0));
  EXPECT_EQ(map.selected_node, (BusTreeNode{0, {}, {}, {}}));
  EXPECT_TRUE(map.bus_table_active);
  press_delete();
  EXPECT_EQ(map.entries[0].databases.size(), 1u);
  // The database row, then the find box takes the keyboard.
  click(table_row(1));
  EXPECT_EQ(map.selected_node, (BusTreeNode{0, 0, {}, {}}));
  // This point is inside the 31-point header strip, on the find box.
  click({60.0f, 15.0f});
  ASSERT_TRUE(ImGui::IsAnyItemActive() || headless.io().WantTextInput);
  press_delete();
  EXPECT_EQ(map.entries[0].databases.size(), 1u);
  // A click on the tree's own rows makes the table inactive.
  click(tree_row(1));
  EXPECT_FALSE(map.bus_table_active);
  press_delete();
  EXPECT_EQ(map.entries[0].databases.size(), 1u);
  // Back in the table (late enough not to make a double click): Delete
  // removes the database.
  frames(30);
  click(table_row(1));
  ASSERT_TRUE(map.bus_table_active);
  ASSERT_EQ(map.selected_node, (BusTreeNode{0, 0, {}, {}}));
  // These two checks confirm that the find box no longer holds the keyboard, so a failing Delete
  // below cannot be blamed on focus.
  ASSERT_FALSE(ImGui::IsAnyItemActive());
  ASSERT_FALSE(headless.io().WantTextInput);
  changed = false;
  press_delete();
  EXPECT_TRUE(changed);
  EXPECT_TRUE(map.entries[0].databases.empty());
  // The selected node was the removed database, so the selection is cleared instead of pointing at
  // an index that no longer exists.
  EXPECT_FALSE(map.selected_node);
}

TEST_F(BusPanel, DoubleClickOpensAMessageButNotASignal) {
  ASSERT_TRUE(bc::add_picks(map.entries, 0, std::vector<bc::LibraryPick>{bc::DragDatabase{"/lib/car.dbc"}}, library));
  frames(2);
  // Rows: CAN 0, car, [0x100] Engine, [0x200] Brake, CAN 1, …
  double_click(table_row(2));
  EXPECT_TRUE(bc::is_expanded(map, {0, 0, 0, {}}));
  // Now: CAN 0, car, Engine, Rpm, Torque, Brake, …
  const auto toggled = map.toggled_nodes;
  const auto entries = map.entries;
  double_click(table_row(3));
  EXPECT_EQ(map.toggled_nodes, toggled);
  EXPECT_EQ(map.entries, entries);
  EXPECT_EQ(map.selected_node, (BusTreeNode{0, 0, 0, 0}));
  // The expander of Engine closes it without selecting it.
  click(table_row(2, kTableLeft + 2.0f + 32.0f + 6.0f));
  EXPECT_FALSE(bc::is_expanded(map, {0, 0, 0, {}}));
  EXPECT_EQ(map.selected_node, (BusTreeNode{0, 0, 0, 0}));
}

// The context menu opens on a secondary click, which selects its row first;
// its first entry is "Delete".
TEST_F(BusPanel, SecondaryClickSelectsAndOpensTheMenu) {
  ASSERT_TRUE(bc::add_picks(map.entries, 0, std::vector<bc::LibraryPick>{bc::DragDatabase{"/lib/car.dbc"}}, library));
  frames(2);
  EXPECT_TRUE(GImGui->OpenPopupStack.empty());
  // Button 1 is the secondary button.
  click(table_row(2), 1);
  EXPECT_EQ(map.selected_node, (BusTreeNode{0, 0, 0, {}}));
  EXPECT_TRUE(map.bus_table_active);
  ASSERT_EQ(GImGui->OpenPopupStack.size(), 1);
  // Its first entry, "Delete", removes the message.
  ImGuiWindow* menu = GImGui->OpenPopupStack.back().Window;
  frame();
  changed = false;
  // The popup keeps the style's padding, so the first entry begins that far below its top edge; 6
  // points more lands inside it.
  click({menu->Pos.x + 30.0f, menu->Pos.y + ImGui::GetStyle().WindowPadding.y + 6.0f});
  EXPECT_TRUE(changed);
  // Engine was message 0 and is gone, so Brake moves up to index 0.
  ASSERT_EQ(map.entries[0].databases[0].messages.size(), 1u);
  EXPECT_EQ(map.entries[0].databases[0].messages[0].identifier, 0x200u);
  EXPECT_TRUE(GImGui->OpenPopupStack.empty()) << "the click closes the menu";
}

// The menu's entries drawn in a plain window: "Delete" first, then the
// "Add database" submenu only while a row is selected.
struct BusMenu : BusPanel {
  // The row the menu was opened on, kept apart from map.selected_node: Delete depends on this one,
  // the submenu on the selection. The test sets them separately to tell the two conditions apart.
  std::optional<BusTreeNode> menu_node;
  float content_height = 0.0f;
  void draw_menu() {
    ImGui::SetNextWindowPos({0, 0});
    ImGui::SetNextWindowSize({300, 200});
    ImGui::Begin("menu host", nullptr, ImGuiWindowFlags_NoDecoration);
    const float top = ImGui::GetCursorPosY();
    changed |= bc::bus_table_menu(map, library, menu_node);
    // The distance the cursor moved while the menu was drawn. It grows when another entry appears,
    // which shows the submenu's presence without looking for its label.
    content_height = ImGui::GetCursorPosY() - top;
    ImGui::End();
  }
  // Like click, but with draw_menu in place of the panel: the values 0, 1, 0 give one frame each
  // for hover, press and release.
  void menu_click(ImVec2 at) {
    for (int down : {0, 1, 0}) {
      headless.move_mouse(at);
      if (down) headless.press_mouse(); else headless.release_mouse();
      headless.frame([&] { draw_menu(); });
    }
  }
  ImVec2 delete_entry() const { return {60.0f, ImGui::GetStyle().WindowPadding.y + 5.0f}; }
};

TEST_F(BusMenu, DeleteOnlyWithAMenuNodeAndAddOnlyWithASelection) {
  ASSERT_TRUE(bc::add_picks(map.entries, 0, std::vector<bc::LibraryPick>{bc::DragDatabase{"/lib/car.dbc"}}, library));
  headless.frame([&] { draw_menu(); });
  headless.frame([&] { draw_menu(); });
  const float only_delete = content_height;
  menu_click(delete_entry());
  EXPECT_FALSE(changed) << "Delete is disabled without a menu node";
  EXPECT_EQ(map.entries[0].databases.size(), 1u);

  // A bus row selected: the submenu, and still no menu node.
  map.selected_node = BusTreeNode{0, {}, {}, {}};
  headless.frame([&] { draw_menu(); });
  EXPECT_GT(content_height, only_delete);
  menu_click(delete_entry());
  EXPECT_FALSE(changed);

  // Selection and menu node are now the same message, Engine, so Delete is enabled and removing it
  // also clears the selection.
  map.selected_node = BusTreeNode{0, 0, 0, {}};
  menu_node = map.selected_node;
  menu_click(delete_entry());
  EXPECT_TRUE(changed);
  ASSERT_EQ(map.entries[0].databases[0].messages.size(), 1u);
  EXPECT_EQ(map.entries[0].databases[0].messages[0].identifier, 0x200u);
  EXPECT_FALSE(map.selected_node);
}

TEST(BusAddDatabase, OnlyTheDatabasesThatFitTheBus) {
  std::vector<LibraryEntry> library{car_dbc(), body_ldf(), {LibraryDatabase::a2l({}), "/lib/ecu.a2l", {}},
                                    {LibraryDatabase::arxml({}), "/lib/gw.arxml", {}}};
  const BusDatabaseMap map = haldora::logs::new_bus_database_map({}, {});
  // The result holds indexes into the library, not entries: the DBC (0) and the ARXML (3) fit a
  // CAN bus, the LDF (1) fits a LIN bus, and the A2L (2) appears in neither list.
  EXPECT_EQ(bc::fitting_databases(map.entries[0], library), (std::vector<std::size_t>{0, 3}));
  EXPECT_EQ(bc::fitting_databases(map.entries[4], library), (std::vector<std::size_t>{1}));
  const std::vector<LibraryEntry> only_dbc{car_dbc()};
  EXPECT_TRUE(bc::fitting_databases(map.entries[4], only_dbc).empty()) << "\"No databases in Library\"";
}

TEST(BusRows, DatabasesThatLeftTheLibraryAndMissingMessages) {
  const std::vector<LibraryEntry> library{car_dbc()};
  BusDatabaseMap map = haldora::logs::new_bus_database_map({}, {});
  // The first path has no entry in the library. The second has one, but its "Renamed" signal and
  // its message 0x555 do not occur in car_dbc.
  map.entries[0].databases = {
      AssignedDatabase{"C:\\old\\gone.dbc", 0, {{{"Sig"}, 0x123 | kExt}, {{"Other"}, 0x1AB}}},
      AssignedDatabase{"/lib/car.dbc", 0, {{{"Rpm", "Renamed"}, 0x100}, {{"Lost"}, 0x555}}}};
  // Opens all four messages so that their signals get rows too.
  for (std::size_t d = 0; d < 2; ++d) {
    for (std::size_t mm = 0; mm < 2; ++mm) bc::toggle_expanded(map, {0, d, mm, {}});
  }
  const auto rows = bc::table_rows(map);
  // CAN 0, gone, 0x80000123, Sig, 0x1AB, Other, car, Engine, Rpm, Renamed, 0x555, Lost, CAN 1, …
  ASSERT_EQ(rows.size(), 12u + 5u);
  struct Expect {
    std::size_t row;
    grid::CellKind kind;
    std::string text;
    std::string icon_tail;
    std::uint32_t depth;
  };
  const std::string prefix = "FenwyrApps.Forms.FormDbcLibrary/imageList1.ImageStream/";
  // Two cases are told apart. Everything under a database that left the library is coloured and
  // has icon 00 at each depth. Items missing from a database that is still there are plain text
  // with the icon of their level, 01 for a message and 02 for a signal.
  const Expect expected[] = {
      {1, grid::CellKind::ColouredText, "gone.dbc (not in Library)", "00", 1},
      {2, grid::CellKind::ColouredText, "0x80000123", "00", 2},
      {3, grid::CellKind::ColouredText, "Sig", "00", 3},
      {4, grid::CellKind::ColouredText, "0x1AB", "00", 2},
      {9, grid::CellKind::Text, "Renamed", "02", 3},
      {10, grid::CellKind::Text, "0x555", "01", 2},
      {11, grid::CellKind::Text, "Lost", "02", 3},
  };
  for (const Expect& e : expected) {
    SCOPED_TRACE(e.row);
    const grid::GridRow row = bc::bus_row(rows, map, library, std::nullopt, e.row);
    ASSERT_EQ(row.cells.size(), 1u);
    EXPECT_EQ(row.cells[0].kind, e.kind);
    EXPECT_EQ(row.cells[0].text, e.text);
    if (e.kind == grid::CellKind::ColouredText) {
      EXPECT_EQ(row.cells[0].colour, (grid::CellColour{0xC8, 0x1E, 0x1E, 0xFF}));
    }
    EXPECT_EQ(row.picture, prefix + e.icon_tail);
    EXPECT_EQ(row.indent_level, e.depth);
  }
  // Rows found in the library take the library tree's ten cells.
  const grid::GridRow engine = bc::bus_row(rows, map, library, std::nullopt, 7);
  EXPECT_EQ(engine.cells.size(), 10u);
  EXPECT_EQ(engine.cells[0].text, "[0x100] Engine");
  EXPECT_EQ(engine.expander, grid::Expander::Expanded);
  EXPECT_EQ(bc::bus_row(rows, map, library, std::nullopt, 8).cells[0].text, "Rpm");
  // Only a bus row is marked as the drop target.
  EXPECT_TRUE(bc::bus_row(rows, map, library, 0u, 0).highlighted);
  EXPECT_FALSE(bc::bus_row(rows, map, library, 0u, 1).highlighted);
  EXPECT_FALSE(bc::bus_row(rows, map, library, 1u, 0).highlighted);
  // Backslashes separate folders whatever the host platform. A name without a separator comes back
  // unchanged, and so does a path that is nothing but a separator, instead of giving an empty
  // name.
  EXPECT_EQ(bc::database_file_name("C:\\old\\gone.dbc"), "gone.dbc");
  EXPECT_EQ(bc::database_file_name("gone.dbc"), "gone.dbc");
  EXPECT_EQ(bc::database_file_name("/"), "/");
}

}  // namespace scope_bus_panel_test
