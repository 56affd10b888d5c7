// The database library tree drawn headless through the grid: clicks on rows,
// expanders and the empty table, drags and their preview, and the row
// drawing's columns and flagged icons.

#include <gtest/gtest.h>
#include <imgui.h>

#include "bus_editor/widgets/signal_table.hpp"
#include "haldora/gui/fonts.hpp"
#include "haldora/icons.hpp"
#include "library/tree/library_view.hpp"
#include "testkit/gui/fake_repaint.hpp"
#include "testkit/gui/fake_textures.hpp"
#include "testkit/gui/headless.hpp"

namespace library_view_test {

using namespace haldora::library::tree;
using haldora::library::LibraryDatabase;
using haldora::library::LibraryEntry;
namespace m = dbc::model;

LibraryEntry can_entry(std::string path) {
  m::DbcDatabase db;
  for (const auto& [name, id, signals] :
       {std::tuple{"Engine", 0x100u, std::vector<std::string>{"EngineRPM", "Torque"}},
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
  return {LibraryDatabase::dbc(std::move(db)), std::move(path), {}};
}

LibraryEntry a2l_entry(std::string path) {
  grobuf::records::A2lEntry entry;
  entry.Module.emplace();
  grobuf::records::A2lItem item;
  item.Name = "nEng";
  entry.Module->Measurements.push_back(item);
  return {LibraryDatabase::a2l(std::move(entry)), std::move(path), {}};
}

NodeKey k(std::uint64_t d, std::optional<std::uint64_t> msg = {}, std::optional<std::uint64_t> sig = {}) {
  return {d, msg, sig};
}

constexpr float kHeader = 22.0f;
constexpr float kRow = 22.0f;

struct LibraryView : ::testing::Test {
  testkit::gui::HeadlessContext headless{{900.0f, 400.0f}};
  haldora::gui::GuiContextHandle context =
      std::make_shared<haldora::gui::GuiContext>(headless.context(), std::make_shared<testkit::gui::FakeRepainter>());
  std::vector<LibraryEntry> entries{can_entry("/d/engine.dbc"), a2l_entry("/d/ecu.a2l")};
  LibraryTreeState state;
  bool reported = false;  // show_tree's result over the frames of one step
  // Drawn as a side panel's body instead: whether the panel is open, and
  // how often its header ran.
  bool as_side_panel = false;
  bool panel_open = true;
  int header_calls = 0;

  LibraryView() {
    haldora::gui::load_fonts(*headless.io().Fonts, 13.0f);
    unsigned char* pixels = nullptr;
    int w = 0, h = 0;
    headless.io().Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
    context->set_texture_manager(std::make_shared<testkit::gui::FakeTextureManager>());
    haldora::icons::register_icon_loader(*context);
    frame();
    frame();
  }

  void draw() {
    ImGui::SetNextWindowPos({0, 0});
    ImGui::SetNextWindowSize({900, 400});
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, {0.0f, 0.0f});
    ImGui::Begin("tree", nullptr, ImGuiWindowFlags_NoDecoration);
    ImGui::PopStyleVar();
    if (as_side_panel) {
      side_panel_body(panel_open, [&] { ++header_calls; }, state, *context, 42, entries);
    } else {
      reported |= show_tree(state, *context, 42, entries, TreeColumnsMode::Auto);
    }
    draw_drag_preview(*context, entries);
    ImGui::End();
  }
  ImDrawData& frame() {
    return headless.frame([&] { draw(); });
  }
  // Centre of the label (`x` 80) or the expander (`x` given) of visible row `row`.
  static ImVec2 at_row(std::size_t row, float x = 80.0f) {
    return {x, kHeader + kRow * static_cast<float>(row) + kRow / 2};
  }
  static float expander_x(int level) { return 4.0f + 16.0f * static_cast<float>(level) + 8.0f; }
  bool click(ImVec2 at, bool ctrl = false) {
    reported = false;
    headless.io().KeyCtrl = ctrl;
    headless.click(at, [&] { draw(); });
    headless.io().KeyCtrl = false;
    return reported;
  }
};

TEST_F(LibraryView, ClicksSelectExpandAndClear) {
  // Rows: engine.dbc, ecu.a2l.
  EXPECT_TRUE(click(at_row(1)));
  EXPECT_EQ(state.selected, (std::set<NodeKey>{k(1)}));
  // The expander opens the database without touching the selection and
  // without reporting a click.
  EXPECT_FALSE(click(at_row(0, expander_x(0))));
  EXPECT_TRUE(state.expanded.contains(k(0)));
  EXPECT_EQ(state.selected, (std::set<NodeKey>{k(1)}));
  // Rows: engine.dbc, Engine, Brake, ecu.a2l; Ctrl adds Brake.
  EXPECT_TRUE(click(at_row(2), true));
  EXPECT_EQ(state.selected, (std::set<NodeKey>{k(0, 1), k(1)}));
  EXPECT_EQ(state.anchor, k(0, 1));
  // A message's expander shows its signals.
  EXPECT_FALSE(click(at_row(1, expander_x(1))));
  EXPECT_EQ(visible_rows(state, entries).size(), 6u);
  // Below the last row: the selection empties, the anchor stays.
  EXPECT_TRUE(click({300.0f, 350.0f}));
  EXPECT_TRUE(state.selected.empty());
  EXPECT_EQ(state.anchor, k(0, 1));
}

TEST_F(LibraryView, SidePanelClosesOnAPickOnly) {
  as_side_panel = true;
  frame();
  EXPECT_GT(header_calls, 0);
  // Opening a database is no pick: the panel stays.
  click(at_row(0, expander_x(0)));
  EXPECT_TRUE(state.expanded.contains(k(0)));
  EXPECT_TRUE(panel_open);
  EXPECT_TRUE(state.selected.empty());
  // Rows: engine.dbc, Engine, Brake, ecu.a2l; a click on Brake picks it.
  click(at_row(2));
  EXPECT_FALSE(panel_open);
  EXPECT_EQ(state.selected, (std::set<NodeKey>{k(0, 1)}));
}

TEST_F(LibraryView, DragCarriesTheRowAndShowsItsPreview) {
  state.expanded = {k(0)};
  state.known_paths = {"/d/engine.dbc", "/d/ecu.a2l"};
  frame();
  // Press on Engine, then move: the drag selects the row alone.
  headless.move_mouse(at_row(1));
  headless.press_mouse();
  frame();
  for (float dx : {10.0f, 30.0f, 50.0f}) {
    headless.move_mouse({at_row(1).x + dx, at_row(1).y + 40.0f});
    frame();
  }
  const auto items = current_drag();
  ASSERT_TRUE(items);
  ASSERT_EQ(items->size(), 1u);
  EXPECT_EQ((*items)[0], LibraryDragItem(DragMessage{"/d/engine.dbc", 0x100}));
  EXPECT_EQ(state.selected, (std::set<NodeKey>{k(0, 0)}));
  // The preview's frame is drawn beside the pointer.
  ImDrawData& data = frame();
  int border = 0;
  for (int l = 0; l < data.CmdListsCount; ++l) {
    for (const auto& v : data.CmdLists[l]->VtxBuffer) border += v.col == IM_COL32(0x1D, 0xA0, 0x99, 255) ? 1 : 0;
  }
  EXPECT_GT(border, 0);
  headless.release_mouse();
  frame();
  frame();
  EXPECT_FALSE(current_drag());

  // An A2L database gives no payload and leaves the selection alone.
  headless.move_mouse(at_row(3));
  headless.press_mouse();
  frame();
  headless.move_mouse({at_row(3).x + 40.0f, at_row(3).y + 40.0f});
  frame();
  frame();
  EXPECT_FALSE(current_drag());
  EXPECT_EQ(state.selected, (std::set<NodeKey>{k(1)})) << "the press itself selected the row";
  headless.release_mouse();
  frame();
}

TEST(LibraryViewRows, ColumnsIconsAndExpanders) {
  const std::vector<LibraryEntry> entries{can_entry("/d/engine.dbc"), a2l_entry("/d/ecu.a2l")};
  LibraryTreeState state;
  state.flagged_paths = {"/d/engine.dbc"};
  state.expanded = {k(0)};
  const std::vector<NodeKey> rows{k(0), k(0, 0), k(0, 0, 1), k(1), k(1, 0)};
  const std::string prefix = haldora::bus_editor::widgets::kRowIconPrefix;
  struct Case {
    std::size_t row;
    std::size_t columns;
    std::uint32_t level;
    grid::Expander expander;
    std::string icon;
    std::string first;
  };
  const Case cases[] = {
      {0, 10, 0, grid::Expander::Expanded, prefix + "04", "engine"},  // flagged
      {1, 10, 1, grid::Expander::Collapsed, prefix + "01", "[0x100] Engine"},
      {2, 1, 2, grid::Expander::None, prefix + "02", "Torque"},
      {3, 1, 0, grid::Expander::Collapsed, prefix + "09", "ecu"},
      {4, 10, 1, grid::Expander::None, prefix + "11", "nEng"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.row);
    const grid::GridRow row = draw_row(rows, c.row, entries, c.columns, state, false);
    ASSERT_EQ(row.cells.size(), c.columns);
    EXPECT_EQ(row.cells[0].text, c.first);
    EXPECT_EQ(row.indent_level, c.level);
    EXPECT_EQ(row.expander, c.expander);
    EXPECT_EQ(row.picture, c.icon);
  }
  // Under a filter everything shown is expanded.
  EXPECT_EQ(draw_row(rows, 1, entries, 1, state, true).expander, grid::Expander::Expanded);
  // Auto's two layouts: the detailed captions in their order.
  const auto detailed = tree_columns(columns_for(TreeColumnsMode::Auto, 640.0f));
  ASSERT_EQ(detailed.size(), 10u);
  EXPECT_EQ(detailed[3].title, "Units/Transmitter");
  EXPECT_EQ(detailed[9].width, 200.0f);
  EXPECT_EQ(tree_columns(columns_for(TreeColumnsMode::Auto, 639.0f)).size(), 1u);
}

TEST(LibraryViewRows, PickersListEveryEntryByKindAndPath) {
  const std::vector<LibraryEntry> entries{can_entry("/d/engine.dbc"), a2l_entry("/d/ecu.a2l")};
  const auto listed = haldora::library::picker_databases(entries);
  ASSERT_EQ(listed.size(), 2u);
  EXPECT_EQ(listed[0].kind, haldora::library::DatabaseKind::Dbc);
  EXPECT_EQ(listed[0].path, "/d/engine.dbc");
  EXPECT_EQ(listed[1].kind, haldora::library::DatabaseKind::A2l);
  // Only CAN databases fit a CAN bus's picker.
  std::optional<std::string> choice = "/d/ecu.a2l";
  EXPECT_EQ(haldora::editors::winforms::database_choice_text(listed, choice, false), "No database");
  EXPECT_FALSE(choice);
}

}  // namespace library_view_test
