#include <gtest/gtest.h>

#include <cfloat>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "haldora/editors/designer/grids.hpp"
#include "haldora/editors/winforms/fonts.hpp"
#include "haldora/editors/winforms/painting.hpp"
#include "ui_fixture.hpp"

namespace {

namespace wf = haldora::editors::winforms;
namespace ds = haldora::editors::designer;
using haldora::gui::DrawArea;
using wf::rgb;

// A stored form written out as property texts, with a stand-in for the
// colour names of the stored forms.
struct FakeForm {
  std::string name;
  std::map<std::pair<std::string, std::string>, std::string, std::less<>> props;
  std::map<std::string, std::vector<std::string>, std::less<>> order;
  std::map<std::string, ImRect, std::less<>> rects;

  void set(const std::string& control, const std::string& property, const std::string& text) {
    props[{control, property}] = text;
  }

  ds::GridSource source() const {
    ds::GridSource s;
    s.form_name = name;
    s.property = [this](std::string_view control, std::string_view property) -> std::string_view {
      const auto it = props.find(std::pair<std::string, std::string>(control, property));
      return it == props.end() ? std::string_view() : std::string_view(it->second);
    };
    s.order = [this](std::string_view control) -> std::optional<std::vector<std::string_view>> {
      const auto it = order.find(control);
      if (it == order.end()) return std::nullopt;
      return std::vector<std::string_view>(it->second.begin(), it->second.end());
    };
    s.rect = [this](std::string_view control) { return rects.find(control)->second; };
    s.colour = [](std::string_view text) -> std::optional<ImU32> {
      static const std::map<std::string, ImU32, std::less<>> kNames = {
          {"Window", rgb(0xFFFFFF)},        {"ControlText", rgb(0x000000)},  {"HighlightText", rgb(0xFFFFFF)},
          {"LightSeaGreen", rgb(0x1DA099)}, {"ControlLight", rgb(0xE3E3E3)}, {"LightGray", rgb(0xD3D3D3)},
          {"Control", rgb(0xF0F0F0)}};
      const auto it = kNames.find(text);
      if (it == kNames.end()) return std::nullopt;
      return it->second;
    };
    return s;
  }
};

FakeForm trigger_form() {
  FakeForm f{"FormTrigger", {}, {}, {}};
  f.set("gridTriggers", "DefaultCellStyle", "dgvStyleTriggers");
  f.set("dgvStyleTriggers", "SelectionBackColor", "LightSeaGreen");
  f.set("dgvStyleTriggers", "SelectionForeColor", "HighlightText");
  f.set("gridTriggers", "RowTemplate.DefaultCellStyle.SelectionBackColor", "System.Drawing.Color.PaleTurquoise");
  f.set("gridTriggers", "CellBorderStyle", "System.Windows.Forms.DataGridViewCellBorderStyle.None");
  f.set("gridTriggers", "BorderStyle", "System.Windows.Forms.BorderStyle.None");
  return f;
}

FakeForm messages_form() {
  FakeForm f{"FormMessages", {}, {}, {}};
  f.set("gridMessages", "DefaultCellStyle", "dgvStyleA");
  f.set("dgvStyleA", "BackColor", "Window");
  f.set("dgvStyleA", "ForeColor", "ControlText");
  f.set("dgvStyleA", "SelectionForeColor", "HighlightText");
  f.set("gridMessages", "RowsDefaultCellStyle", "dgvStyleB");
  f.set("dgvStyleB", "SelectionBackColor", "LightSeaGreen");
  f.set("gridMessages", "GridColor", "ControlLight");
  f.set("gridMessages", "ColumnHeadersHeight", "29");
  f.order["gridMessages"] = {"colIdent", "ColTxIdent", "colName"};
  f.set("colIdent", "Width", "50");
  f.set("ColTxIdent", "Visible", "false");
  f.set("colName", "AutoSizeMode", "System.Windows.Forms.DataGridViewAutoSizeColumnMode.Fill");
  f.rects["gridMessages"] = {{20.0f, 20.0f}, {420.0f, 220.0f}};
  return f;
}

// Two headerless row grids under a header strip, columns wider than the
// controls.
FakeForm event_form() {
  FakeForm f{"FormEventMessage", {}, {}, {}};
  for (const char* grid : {"gridHeaders", "gridMessages", "gridRepeat"}) {
    f.order[grid] = {"colIdent", "colName", "colData"};
    f.set(grid, "GridColor", "ControlLight");
    f.set(grid, "DefaultCellStyle", "dgvEvent");
  }
  f.set("dgvEvent", "SelectionBackColor", "LightGray");
  f.set("dgvEvent", "SelectionForeColor", "ControlText");
  f.set("dgvEvent", "BackColor", "Control");
  f.set("gridMessages", "ColumnHeadersVisible", "false");
  f.set("gridRepeat", "ColumnHeadersVisible", "false");
  f.set("colIdent", "Width", "67");
  f.set("colName", "Width", "300");
  f.set("colData", "Width", "300");
  f.rects["gridHeaders"] = {{20.0f, 20.0f}, {320.0f, 42.0f}};
  f.rects["gridMessages"] = {{20.0f, 60.0f}, {320.0f, 200.0f}};
  f.rects["gridRepeat"] = {{20.0f, 220.0f}, {320.0f, 360.0f}};
  return f;
}

TEST(GridStyle, StoredLooksOfTheThreeForms) {
  struct Case {
    FakeForm form;
    const char* grid;
    ImU32 cell_back, cell_fore, selection_back, selection_fore, grid_colour;
    float header_height;
    bool cell_borders, outer_border, full_separators;
  };
  const Case cases[] = {
      {trigger_form(), "gridTriggers", rgb(0xFFFFFF), rgb(0x000000), rgb(0xAFEEEE), rgb(0x000000), rgb(0xA0A0A0), 23.0f,
       false, false, false},
      {messages_form(), "gridMessages", rgb(0xFFFFFF), rgb(0x000000), rgb(0x1DA099), rgb(0xFFFFFF), rgb(0xE3E3E3),
       24.0f, false, true, false},
      {event_form(), "gridMessages", rgb(0xFFFFFF), rgb(0x000000), rgb(0xD3D3D3), rgb(0x000000), rgb(0xE3E3E3), 0.0f,
       true, true, true},
      {event_form(), "gridHeaders", rgb(0xFFFFFF), rgb(0x000000), rgb(0xD3D3D3), rgb(0x000000), rgb(0xE3E3E3), 24.0f,
       true, true, true},
  };
  for (const auto& c : cases) {
    const wf::GridStyle s = ds::grid_style(c.form.source(), c.grid);
    const std::string what = c.form.name + "/" + c.grid;
    EXPECT_EQ(s.cell_back, c.cell_back) << what;
    EXPECT_EQ(s.cell_fore, c.cell_fore) << what;
    EXPECT_EQ(s.selection_back, c.selection_back) << what;
    EXPECT_EQ(s.selection_fore, c.selection_fore) << what;
    EXPECT_EQ(s.grid_colour, c.grid_colour) << what;
    EXPECT_FLOAT_EQ(s.header_height, c.header_height) << what;
    EXPECT_EQ(s.cell_borders, c.cell_borders) << what;
    EXPECT_EQ(s.outer_border, c.outer_border) << what;
    EXPECT_EQ(s.full_header_separators, c.full_separators) << what;
    EXPECT_FLOAT_EQ(s.row_height, 22.0f) << what;
    EXPECT_FALSE(s.row_header_width) << what;
  }
}

TEST(GridStyle, RowHeadersOnlyForTheExactTextTrue) {
  struct Case {
    const char* visible;
    const char* width;
    std::optional<float> expected;
  };
  const Case cases[] = {{"true", "30", 30.0f},        {"true", "", 41.0f},           {"true", "wide", 41.0f},
                        {"True", "30", std::nullopt}, {"false", "30", std::nullopt}, {"", "", std::nullopt}};
  for (const auto& c : cases) {
    FakeForm f{"FormSnapshots", {}, {}, {}};
    f.set("gridSnapshots", "RowHeadersVisible", c.visible);
    f.set("gridSnapshots", "RowHeadersWidth", c.width);
    EXPECT_EQ(ds::grid_style(f.source(), "gridSnapshots").row_header_width, c.expected) << c.visible << c.width;
  }
}

TEST(GridColumns, TitlesWidthsFillsAndVisibility) {
  FakeForm f = event_form();
  f.order["gridMessages"] = {"colIdent", "colBits", "colEmpty", "colFill", "colHidden"};
  f.set("colBits", "HeaderText", "\"Bit Count\"");
  f.set("colEmpty", "HeaderText", "\"\"");
  f.set("colFill", "AutoSizeMode", "System.Windows.Forms.DataGridViewAutoSizeColumnMode.Fill");
  f.set("colFill", "Width", "250");
  f.set("colHidden", "Visible", "false");
  f.set("colHidden", "Width", "abc");
  const auto columns = ds::grid_columns(f.source(), "gridMessages");
  ASSERT_EQ(columns.size(), 5u);
  EXPECT_EQ(columns[0].name, "colIdent");
  EXPECT_FLOAT_EQ(columns[0].column.width, 84.0f);  // an identifier column: at least 84
  EXPECT_EQ(columns[1].column.header_text, "Bit Count");
  EXPECT_FLOAT_EQ(columns[1].column.width, 100.0f);  // no width
  EXPECT_EQ(columns[2].column.header_text, "");
  EXPECT_FLOAT_EQ(columns[3].column.width, 5.0f);
  EXPECT_FLOAT_EQ(columns[3].column.fill_weight, 100.0f);
  EXPECT_FALSE(columns[4].column.visible);
  EXPECT_FLOAT_EQ(columns[4].column.width, 100.0f);
  EXPECT_TRUE(ds::grid_columns(f.source(), "gridNone").empty());
}

using DesignerGrid = ui_test::FormTest;

TEST_F(DesignerGrid, MessageRowsGetBottomLinesAndNamedCells) {
  const FakeForm f = messages_form();
  const ds::GridSource source = f.source();
  std::optional<std::size_t> selection;
  std::vector<std::pair<std::size_t, std::string>> seen;
  bool in_cell = true;
  auto draw = [&](DrawArea& area) {
    wf::apply_form_style(area);
    seen.clear();
    ds::designer_grid(area, source, "gridMessages", 2, selection,
                      [&](DrawArea&, const wf::GridCell& cell, std::string_view column) {
                        seen.emplace_back(cell.column, std::string(column));
                        in_cell = in_cell && !wf::in_grid_cell();
                      });
  };
  frame(draw);
  auto& data = frame(draw);
  const std::vector<std::pair<std::size_t, std::string>> expected = {
      {0, "colIdent"}, {2, "colName"}, {0, "colIdent"}, {2, "colName"}};
  EXPECT_EQ(seen, expected);
  EXPECT_TRUE(in_cell) << "only event-message cells are square";
  const auto lines = testkit::gui::vertices_of(data, rgb(0xE3E3E3));
  ASSERT_GT(lines.count, 0);
  // Row lines, no vertical lines: the lines span the rows' width.
  EXPECT_FLOAT_EQ(lines.min.x, 21.0f);
  EXPECT_FLOAT_EQ(lines.min.y, 20.0f + 1.0f + 24.0f + 21.0f);
}

TEST_F(DesignerGrid, EventGridsScrollTogether) {
  const FakeForm f = event_form();
  const ds::GridSource source = f.source();
  std::optional<std::size_t> selection;
  std::map<std::string, float, std::less<>> first_cell_x;
  bool square = true;
  ImU32 grab = 0;
  auto draw = [&](DrawArea& area) {
    wf::apply_form_style(area);
    grab = ImGui::GetColorU32(ImGuiCol_ScrollbarGrab);
    for (const char* grid : {"gridHeaders", "gridMessages", "gridRepeat"}) {
      first_cell_x[grid] = FLT_MAX;
      ds::designer_grid(area, source, grid, 3, selection, [&](DrawArea&, const wf::GridCell& cell, std::string_view) {
        square = square && wf::in_grid_cell();
        first_cell_x[grid] = std::min(first_cell_x[grid], cell.rect.Min.x);
      });
    }
    EXPECT_FALSE(wf::in_grid_cell());  // put back after every cell
  };
  // The header separators of the strip, which lie in its band only.
  auto strip_left = [&](ImDrawData& data) {
    float x = FLT_MAX;
    for (int i = 0; i < data.CmdListsCount; ++i) {
      for (const auto& v : data.CmdLists[i]->VtxBuffer) {
        if (v.col == rgb(0xE3E3E3) && v.pos.y < 45.0f) x = std::min(x, v.pos.x);
      }
    }
    return x;
  };
  frame(draw);
  const float strip_before = strip_left(frame(draw));
  EXPECT_TRUE(square);
  EXPECT_FLOAT_EQ(first_cell_x["gridMessages"], 21.0f);
  EXPECT_FLOAT_EQ(first_cell_x["gridRepeat"], 21.0f);
  // Rows grids are 17 less high than their controls; the strip keeps its
  // height and draws no rows.
  EXPECT_EQ(first_cell_x["gridHeaders"], FLT_MAX);

  const int repaints = ui.repainter().immediate();
  ui.headless().move_mouse({100.0f, 100.0f});
  ui.headless().io().MouseWheelH = -5.0f;  // scroll the messages grid sideways
  frame(draw);
  ui.headless().io().MouseWheelH = 0.0f;
  frame(draw);
  const float moved = 21.0f - first_cell_x["gridMessages"];
  ASSERT_GT(moved, 0.0f);
  EXPECT_GT(ui.repainter().immediate(), repaints);
  frame(draw);
  auto& data = frame(draw);
  EXPECT_FLOAT_EQ(first_cell_x["gridRepeat"], first_cell_x["gridMessages"]);
  EXPECT_FLOAT_EQ(strip_before - strip_left(data), moved);
  // One scroll bar per row grid, none over the strip's column titles.
  const auto grab_vertices = [&](float top, float bottom) {
    int count = 0;
    for (int i = 0; i < data.CmdListsCount; ++i)
      for (const auto& v : data.CmdLists[i]->VtxBuffer)
        if (v.col == grab && v.pos.y >= top && v.pos.y <= bottom) ++count;
    return count;
  };
  EXPECT_EQ(grab_vertices(20.0f, 44.0f), 0) << "a scroll bar in the header strip";
  EXPECT_GT(grab_vertices(180.0f, 200.0f), 0) << "the messages grid's own bar";
  frame([&](DrawArea& area) {
    EXPECT_EQ(ds::shared_scroll_x(area, "FormEventMessage"), std::optional<float>(moved));
    EXPECT_EQ(ds::own_scroll_x(area, "FormEventMessage", "gridRepeat"), std::optional<float>(moved));
  });
}

}  // namespace
