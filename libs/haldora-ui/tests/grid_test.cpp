#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <array>
#include <numeric>
#include <optional>
#include <memory>
#include <string>
#include <vector>

#include "haldora/editors/winforms.hpp"
#include "haldora/gui/fonts.hpp"
#include "haldora/icons.hpp"
#include "haldora/scope/look/grid.hpp"
#include "testkit/gui/fake_repaint.hpp"
#include "testkit/gui/fake_textures.hpp"
#include "testkit/gui/drawn_text.hpp"
#include "testkit/gui/headless.hpp"
#include "testkit/gui/text_fit.hpp"

namespace {

using haldora::editors::winforms::rgb;
using namespace haldora::scope::look::grid;

// The SD card's log list: the last column fills.
constexpr std::array<GridColumn, 7> kLogColumns{{{"Log name", 220, false},
                                                 {"Start time", 140, false},
                                                 {"Size", 90, false},
                                                 {"Serial", 90, false},
                                                 {"Blocks", 60, false},
                                                 {"Buses", 140, false},
                                                 {"Folder", 200, true}}};

GridLook log_look() {
  GridLook look;
  look.vertical_lines = rgb(0xE3E3E3);
  look.horizontal_lines = rgb(0xE3E3E3);
  return look;
}

struct GridFixture : ::testing::Test {
  testkit::gui::HeadlessContext headless{{1400.0f, 900.0f}};
  haldora::gui::GuiContext context{headless.context(), std::make_shared<testkit::gui::FakeRepainter>()};
  std::vector<std::uint64_t> asked;  // rows the source was asked for

  GridFixture() {
    haldora::gui::load_fonts(*headless.io().Fonts, 13.0f);
    unsigned char* pixels = nullptr;
    int w = 0, h = 0;
    headless.io().Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
  }

  RowSource counting_source() {
    return [this](std::uint64_t i) {
      asked.push_back(i);
      GridRow row;
      row.cells.push_back({CellKind::Text, false, {}, "row " + std::to_string(i)});
      return row;
    };
  }

  // One frame of a borderless window at (0, 0) of the given size holding the grid.
  GridOutput frame(ImVec2 size, std::span<const GridColumn> columns, std::uint64_t rows, bool stick,
                   const RowSource& source, const GridLook& look = log_look()) {
    GridOutput out;
    headless.frame([&] {
      ImGui::SetNextWindowPos({0, 0});
      ImGui::SetNextWindowSize(size);
      ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, {0, 0});
      ImGui::Begin("grid host", nullptr, ImGuiWindowFlags_NoDecoration);
      ImGui::PopStyleVar();
      out = draw_grid(context, 7, look, columns, columns.size(), rows, stick, source);
      ImGui::End();
    });
    return out;
  }

  std::vector<float> stored() {
    return context.memory().read<std::vector<float>>(widths_memory_id(7)).value_or(std::vector<float>{});
  }
};

int vertices_of_colour(const ImDrawData& data, ImU32 colour) {
  int n = 0;
  for (int i = 0; i < data.CmdListsCount; ++i) {
    for (const auto& v : data.CmdLists[i]->VtxBuffer) n += v.col == colour ? 1 : 0;
  }
  return n;
}

TEST(GridWidths, FillColumnTakesTheWidthLeftOver) {
  const std::vector<float> base{220, 140, 90, 90, 60, 140, 200};
  const auto wide = painted_widths(base, kLogColumns, 1200.0f, 0.0f);
  EXPECT_FLOAT_EQ(wide[6], 458.0f);
  EXPECT_FLOAT_EQ(std::accumulate(wide.begin(), wide.end(), 0.0f), 1198.0f);
  EXPECT_FLOAT_EQ(painted_widths(base, kLogColumns, 800.0f, 0.0f)[6], 200.0f);
  // The kept extra width counts when it is the larger.
  EXPECT_FLOAT_EQ(painted_widths(base, kLogColumns, 800.0f, 1200.0f)[6], 458.0f);
  // Only the first fill column stretches; none means the base widths.
  const std::array<GridColumn, 3> two_fills{{{"a", 50, true}, {"b", 50, true}, {"c", 50, false}}};
  EXPECT_THAT(painted_widths(std::vector<float>{50, 50, 50}, two_fills, 300.0f, 0.0f),
              ::testing::ElementsAre(198.0f, 50.0f, 50.0f));
  const std::array<GridColumn, 2> no_fill{{{"a", 50, false}, {"b", 50, false}}};
  EXPECT_THAT(painted_widths(std::vector<float>{50, 50}, no_fill, 300.0f, 0.0f),
              ::testing::ElementsAre(50.0f, 50.0f));
}

// A fill column that shrinks gives way below its width where the grid is
// narrow (the viewer's channel names), never below the least column width;
// wide, it stretches like any fill column.
TEST(GridWidths, AShrinkingFillColumnGivesWayInANarrowGrid) {
  const std::array<GridColumn, 4> columns{{{"", 20, false}, {"", 20, false}, {"Name", 100, true, true}, {"Units", 52, false}}};
  const std::vector<float> base{20, 20, 100, 52};
  const struct {
    float avail, name;
  } cases[] = {{400.0f, 306.0f}, {194.0f, 100.0f}, {150.0f, 56.0f}, {100.0f, 16.0f}};
  for (const auto& c : cases) EXPECT_FLOAT_EQ(painted_widths(base, columns, c.avail, 0.0f)[2], c.name) << c.avail;
}

TEST(GridWidths, VisibleRangeByArithmetic) {
  struct Case {
    double top, bottom;
    std::uint64_t rows, first, end;
  };
  const Case cases[] = {
      {0, 400, 1000, 0, 18},            // ceil((400 − 22) / 22) = 18
      {0, 400, 5, 0, 5},                // fewer rows than the view holds
      {0, 400, 0, 0, 0},                // empty table
      {440, 840, 1000, 19, 38},         // floor(418 / 22), ceil(818 / 22)
      {219999978, 220000378, 10000000, 9999998, 10000000},
  };
  for (const auto& c : cases) {
    const RowRange r = visible_rows(c.top, c.bottom, 22, 22, c.rows);
    EXPECT_EQ(r.first, c.first) << c.top;
    EXPECT_EQ(r.end, c.end) << c.top;
  }
}

TEST_F(GridFixture, FillExampleInTheWidget) {
  GridOutput out;
  for (int i = 0; i < 2; ++i) out = frame({1200, 400}, kLogColumns, 3, false, counting_source());
  EXPECT_FLOAT_EQ(out.scroll.content_size.x, 1200.0f);
  // The stretch is not stored.
  EXPECT_THAT(stored(), ::testing::ElementsAre(220, 140, 90, 90, 60, 140, 200));
  // The header separators sit at the painted right edges: the last one at 1,198.
  const ImDrawData& data = *ImGui::GetDrawData();
  float low = 1e9f, high = -1e9f;
  for (int i = 0; i < data.CmdListsCount; ++i) {
    for (const auto& v : data.CmdLists[i]->VtxBuffer) {
      if (v.col != rgb(0xABABAB) || v.pos.x < 1150 || v.pos.y > 19) continue;
      low = std::min(low, v.pos.x);
      high = std::max(high, v.pos.x);
    }
  }
  EXPECT_FLOAT_EQ((low + high) / 2, 1197.5f);  // the pixel column just left of 1,198

  for (int i = 0; i < 2; ++i) out = frame({800, 400}, kLogColumns, 3, false, counting_source());
  EXPECT_FLOAT_EQ(out.scroll.content_size.x, 940.0f);  // scrolls sideways
  EXPECT_THAT(stored(), ::testing::ElementsAre(220, 140, 90, 90, 60, 140, 200));
}

TEST_F(GridFixture, TenMillionRowsAskOnlyForTheVisibleOnes) {
  constexpr std::uint64_t kRows = 10'000'000;
  GridOutput out;
  for (int i = 0; i < 3; ++i) {
    asked.clear();
    out = frame({900, 400}, kLogColumns, kRows, true, counting_source());
  }
  EXPECT_FLOAT_EQ(out.scroll.content_size.y, 22.0f + 22.0f * kRows);
  ASSERT_FALSE(asked.empty());
  EXPECT_LE(asked.size(), 20u);  // 400 points of view, 22-point rows
  EXPECT_TRUE(std::is_sorted(asked.begin(), asked.end()));
  EXPECT_EQ(asked.back(), kRows - 1);  // stuck to the bottom
  ASSERT_EQ(out.painted.size(), asked.size());
  EXPECT_EQ(out.painted.back().index, kRows - 1);
}

TEST_F(GridFixture, StoredWidthsOfAnotherCountAreReplaced) {
  context.memory().insert(widths_memory_id(7), std::vector<float>{10, 20, 30});
  frame({1200, 400}, kLogColumns, 1, false, counting_source());
  EXPECT_THAT(stored(), ::testing::ElementsAre(220, 140, 90, 90, 60, 140, 200));
  // A list that matches is used as it is.
  context.memory().insert(widths_memory_id(7), std::vector<float>{100, 100, 100, 100, 100, 100, 100});
  const auto out = frame({1200, 400}, kLogColumns, 1, false, counting_source());
  EXPECT_FLOAT_EQ(out.scroll.content_size.x, 1200.0f);
  EXPECT_THAT(stored(), ::testing::Each(100.0f));
}

TEST_F(GridFixture, DraggingAnEdgeResizesDownToSixteenPoints) {
  const std::array<GridColumn, 2> columns{{{"A", 100, false}, {"B", 100, false}}};
  for (int i = 0; i < 2; ++i) frame({600, 300}, columns, 5, false, counting_source());
  headless.move_mouse({100, 10});
  frame({600, 300}, columns, 5, false, counting_source());
  EXPECT_EQ(ImGui::GetMouseCursor(), ImGuiMouseCursor_ResizeEW);
  headless.press_mouse();
  frame({600, 300}, columns, 5, false, counting_source());
  headless.move_mouse({130, 10});
  frame({600, 300}, columns, 5, false, counting_source());
  EXPECT_THAT(stored(), ::testing::ElementsAre(130.0f, 100.0f));
  headless.move_mouse({-200, 10});
  frame({600, 300}, columns, 5, false, counting_source());
  EXPECT_THAT(stored(), ::testing::ElementsAre(16.0f, 100.0f));
  headless.release_mouse();
  frame({600, 300}, columns, 5, false, counting_source());
  EXPECT_THAT(stored(), ::testing::ElementsAre(16.0f, 100.0f));
}

TEST_F(GridFixture, NoRowsShowTheHeaderOnly) {
  GridOutput out;
  for (int i = 0; i < 2; ++i) out = frame({800, 300}, kLogColumns, 0, false, counting_source());
  EXPECT_TRUE(asked.empty());
  EXPECT_TRUE(out.painted.empty());
  EXPECT_FLOAT_EQ(out.scroll.content_size.y, 22.0f);
  EXPECT_GT(vertices_of_colour(*ImGui::GetDrawData(), rgb(0xABABAB)), 0);
}

TEST_F(GridFixture, StickToBottomFollowsAppendedRows) {
  GridOutput out;
  for (int i = 0; i < 3; ++i) out = frame({800, 300}, kLogColumns, 100, true, counting_source());
  ASSERT_FALSE(out.painted.empty());
  EXPECT_EQ(out.painted.back().index, 99u);
  for (std::uint64_t rows = 101; rows <= 110; ++rows) {
    out = frame({800, 300}, kLogColumns, rows, true, counting_source());
    ASSERT_FALSE(out.painted.empty());
    EXPECT_EQ(out.painted.back().index, rows - 1);
    EXPECT_LE(out.painted.back().rect.Max.y, out.scroll.view_size.y + 0.5f);
  }
  // Without the flag appended rows leave the view where it is.
  out = frame({800, 300}, kLogColumns, 120, false, counting_source());
  EXPECT_EQ(out.painted.back().index, 109u);
}

TEST_F(GridFixture, PointedRowExcludesTheHeader) {
  GridOutput out;
  headless.move_mouse({50, 22 + 2 * 22 + 5});
  for (int i = 0; i < 2; ++i) out = frame({800, 300}, kLogColumns, 10, false, counting_source());
  EXPECT_TRUE(out.contains_pointer);
  EXPECT_EQ(out.pointed_row, 2u);
  headless.move_mouse({50, 10});
  out = frame({800, 300}, kLogColumns, 10, false, counting_source());
  EXPECT_TRUE(out.contains_pointer);
  EXPECT_FALSE(out.pointed_row.has_value());
  headless.move_mouse({50, 22 + 12 * 22});  // below the last row
  out = frame({800, 300}, kLogColumns, 10, false, counting_source());
  EXPECT_FALSE(out.pointed_row.has_value());
}

TEST_F(GridFixture, RowAndCellColours) {
  const auto source = [](std::uint64_t i) {
    GridRow row;
    row.selected = i == 0;
    row.highlighted = i == 1;
    row.cells.push_back({i == 2 ? CellKind::CheckBox : CellKind::Text, true, {}, "x"});
    row.cells.push_back({i == 3 ? CellKind::ColourBar : CellKind::Text, false, {0x12, 0x34, 0x56, 255}, ""});
    return row;
  };
  for (int i = 0; i < 2; ++i) frame({800, 300}, kLogColumns, 4, false, source);
  const ImDrawData& data = *ImGui::GetDrawData();
  EXPECT_GT(vertices_of_colour(data, rgb(0x1DA099)), 0);  // selected fill and highlight frame
  EXPECT_GT(vertices_of_colour(data, rgb(0xB4DEDB)), 0);
  EXPECT_GT(vertices_of_colour(data, rgb(0x333333)), 0);
  EXPECT_GT(vertices_of_colour(data, IM_COL32(0x12, 0x34, 0x56, 255)), 0);
  EXPECT_GT(vertices_of_colour(data, rgb(0xE3E3E3)), 0);  // grid lines
  // The selected row's text is white.
  EXPECT_GT(vertices_of_colour(data, IM_COL32_WHITE), 0);
}

// Bounds of the vertices of one colour, or of one texture's draw commands.
struct Bounds {
  ImVec2 min{1e9f, 1e9f}, max{-1e9f, -1e9f};
  bool found = false;
  void add(ImVec2 p) {
    found = true;
    min = {std::min(min.x, p.x), std::min(min.y, p.y)};
    max = {std::max(max.x, p.x), std::max(max.y, p.y)};
  }
};

Bounds bounds_of_colour(const ImDrawData& data, ImU32 colour) {
  Bounds b;
  for (int i = 0; i < data.CmdListsCount; ++i) {
    for (const auto& v : data.CmdLists[i]->VtxBuffer) {
      if (v.col == colour) b.add(v.pos);
    }
  }
  return b;
}

Bounds bounds_of_texture(const ImDrawData& data, ImTextureID texture) {
  Bounds b;
  for (int i = 0; i < data.CmdListsCount; ++i) {
    const ImDrawList& list = *data.CmdLists[i];
    for (const auto& cmd : list.CmdBuffer) {
      if (cmd.TextureId != texture) continue;
      for (unsigned k = 0; k < cmd.ElemCount; ++k) b.add(list.VtxBuffer[list.IdxBuffer[cmd.IdxOffset + k] + cmd.VtxOffset].pos);
    }
  }
  return b;
}

TEST_F(GridFixture, TreeColumnIndentsExpanderAndPicture) {
  auto textures = std::make_shared<testkit::gui::FakeTextureManager>();
  context.set_texture_manager(textures);
  haldora::icons::register_icon_loader(context);
  GridLook look;  // the database library's look
  look.tree = true;
  look.header_fill = rgb(0xF0F0F0);
  look.header_height = 20;
  look.row_height = 20;
  look.cell_text_size = 11;
  look.header_text_size = 11;
  look.selected_fill = rgb(0xAFEEEE);
  look.selected_text = rgb(0x000000);
  const std::array<GridColumn, 2> columns{{{"Name", 300, false}, {"Size", 100, true}}};
  const RowSource source = [](std::uint64_t) {
    GridRow row;
    row.indent_level = 2;
    row.expander = Expander::Collapsed;
    row.picture = "Haldora-rs/bookmark";
    row.cells = {{CellKind::Text, false, {}, "CAN1"}, {CellKind::Text, false, {}, "1 kB"}};
    return row;
  };
  for (int i = 0; i < 2; ++i) frame({600, 300}, columns, 1, false, source, look);
  const ImDrawData& data = *ImGui::GetDrawData();
  // Row 0 spans 20..40: the 12-point expander box at 2 + 2 × 16, its
  // collapsed triangle from the box centre −2 to +2.5 across.
  const Bounds expander = bounds_of_colour(data, rgb(0x6D6D6D));
  ASSERT_TRUE(expander.found);
  // The stroke's ink lies inside the box 34..46 and across its centre.
  EXPECT_GE(expander.min.x, 34.0f);
  EXPECT_LE(expander.max.x, 46.0f);
  EXPECT_LT(expander.min.x, 40.0f);
  EXPECT_GT(expander.max.x, 40.0f);
  EXPECT_GE(expander.min.y, 20.0f);
  EXPECT_LE(expander.max.y, 40.0f);
  // Then the 16-point picture, 14 points after the expander.
  const auto uploads = textures->uploads();
  ASSERT_EQ(uploads.size(), 1u);
  const Bounds picture = bounds_of_texture(data, textures->draw_id(uploads[0].id));
  ASSERT_TRUE(picture.found);
  EXPECT_FLOAT_EQ(picture.min.x, 48.0f);
  EXPECT_FLOAT_EQ(picture.max.x - picture.min.x, 16.0f);
  EXPECT_FLOAT_EQ(picture.min.y, 22.0f);
}

// Monospace cells take the monospace face: narrow and wide letters cover
// the same width, where the form font's do not.
// A fitted text too wide for its cell ends in "…" inside it; a plain text
// is cut by the cell's clip, and a fitted text that fits is drawn whole.
TEST_F(GridFixture, FittedTextEndsInAnEllipsisInsideItsCell) {
  const std::array<GridColumn, 3> columns{{{"", 90, false}, {"", 90, false}, {"", 200, true}}};
  const std::string name = "WheelBasedVehicleSpeed";
  const RowSource source = [&](std::uint64_t) {
    GridRow row;
    row.cells = {{CellKind::FittedText, false, {}, name},
                 {CellKind::Text, false, {}, name},
                 {CellKind::FittedText, false, {}, name}};
    return row;
  };
  for (int i = 0; i < 2; ++i) frame({600, 300}, columns, 1, false, source);
  const ImDrawData& data = *ImGui::GetDrawData();
  const std::vector<std::string> faults = testkit::gui::text_fit_faults(data, *ImGui::GetCurrentContext());
  ASSERT_EQ(faults.size(), 1u) << ::testing::PrintToString(faults);
  EXPECT_THAT(faults[0], ::testing::HasSubstr("at (9")) << "only the plain text, in the second cell";
  std::vector<std::string> texts;
  for (const auto& run : testkit::gui::drawn_runs(data, testkit::gui::Glyphs::all))
    if (run.text.starts_with("Wheel")) texts.push_back(run.text);
  ASSERT_EQ(texts.size(), 3u) << ::testing::PrintToString(texts);
  EXPECT_TRUE(texts[0].ends_with("\u2026") && texts[0].size() < name.size() + 3) << texts[0];
  EXPECT_EQ(texts[2], name);
}

// A channel's swatch stays inside its cell after the text, whatever the
// text's length: a long name gives way with "…", a short one keeps it
// beside; a long monospace text ends in "…" too.
TEST_F(GridFixture, SwatchAndMonospaceCellsShortenTheirTexts) {
  const std::array<GridColumn, 3> columns{{{"", 25, false}, {"Channel", 130, false}, {"Value", 130, false}}};
  constexpr CellColour kSwatch{0x12, 0x34, 0xF6, 255};
  struct Case {
    std::string name, value;
    bool name_cut, value_cut;
  };
  const std::vector<Case> cases = {
      {"EngineData.ThrottlePosition", "4095.5 rpm 0x1FF 0x1FF 0x1FF", true, true},
      {"Gear", "3", false, false},
  };
  for (const Case& c : cases) {
    const RowSource source = [&](std::uint64_t) {
      GridRow row;
      row.cells = {{CellKind::CheckBox, true, {}, {}},
                   {CellKind::TextSwatch, false, kSwatch, c.name},
                   {CellKind::FittedMonospace, false, {}, c.value}};
      return row;
    };
    for (int i = 0; i < 2; ++i) frame({600, 300}, columns, 1, false, source);
    const ImDrawData& data = *ImGui::GetDrawData();
    Bounds swatch;
    for (int i = 0; i < data.CmdListsCount; ++i)
      for (const auto& v : data.CmdLists[i]->VtxBuffer)
        if (v.col == IM_COL32(kSwatch.r, kSwatch.g, kSwatch.b, kSwatch.a)) swatch.add(v.pos);
    ASSERT_TRUE(swatch.found) << c.name;
    EXPECT_GE(swatch.min.x, 25.0f) << c.name;
    EXPECT_LE(swatch.max.x, 25.0f + 130.0f - 1.0f) << c.name << ": the swatch runs out of its cell";
    std::optional<testkit::gui::DrawnRun> name, value;
    for (auto& run : testkit::gui::drawn_runs(data, testkit::gui::Glyphs::all)) {
      if (run.min.x >= 25.0f && run.max.x <= 155.0f && run.min.y > 20.0f) name = run;
      if (run.min.x >= 155.0f && run.min.y > 20.0f) value = run;
    }
    ASSERT_TRUE(name && value) << c.name;
    EXPECT_EQ(name->text.ends_with("\u2026"), c.name_cut) << name->text;
    EXPECT_EQ(value->text.ends_with("\u2026"), c.value_cut) << value->text;
    if (!c.name_cut) {
      EXPECT_EQ(name->text, c.name);
    }
    // The swatch follows the text, never under it.
    EXPECT_GE(swatch.min.x, name->max.x) << c.name;
    EXPECT_TRUE(testkit::gui::text_fit_faults(data, *ImGui::GetCurrentContext()).empty()) << c.name;
  }
}

TEST(GridHover, AShortenedCellLeadsTheRowsHover) {
  const struct {
    std::string_view whole, row, shown;
  } cases[] = {
      {"", "", ""},
      {"", "CAN 0", "CAN 0"},
      {"EngineData.EngineSpeed", "", "EngineData.EngineSpeed"},
      {"EngineData.EngineSpeed", "CAN 0", "EngineData.EngineSpeed\nCAN 0"},
      // A row hover that already names the text whole is enough.
      {"WheelBasedVehicleSpeed", "Vehicle\\WheelBasedVehicleSpeed\n1200 samples",
       "Vehicle\\WheelBasedVehicleSpeed\n1200 samples"},
  };
  for (const auto& c : cases) EXPECT_EQ(cell_hover_text(c.whole, c.row), c.shown) << c.whole << " | " << c.row;
}

TEST_F(GridFixture, MonospaceCellsUseTheMonospaceFace) {
  ASSERT_NE(haldora::gui::registered_monospace_font(*headless.io().Fonts), nullptr);
  const std::array<GridColumn, 4> columns{{{"", 100, false}, {"", 100, false}, {"", 100, false}, {"", 100, false}}};
  const RowSource source = [](std::uint64_t) {
    GridRow row;
    row.cells = {{CellKind::Monospace, false, {}, "iiii"},
                 {CellKind::Monospace, false, {}, "MMMM"},
                 {CellKind::Text, false, {}, "iiii"},
                 {CellKind::Text, false, {}, "MMMM"}};
    return row;
  };
  for (int i = 0; i < 2; ++i) frame({600, 300}, columns, 1, false, source);
  const ImDrawData& data = *ImGui::GetDrawData();
  const auto text_width = [&](float left) {
    Bounds b;
    for (int i = 0; i < data.CmdListsCount; ++i) {
      for (const auto& v : data.CmdLists[i]->VtxBuffer) {
        if (v.col == rgb(0x000000) && v.pos.y > 22 && v.pos.y < 44 && v.pos.x >= left && v.pos.x < left + 99) {
          b.add(v.pos);
        }
      }
    }
    return b.found ? b.max.x - b.min.x : 0.0f;
  };
  const float mono_narrow = text_width(0), mono_wide = text_width(100);
  const float form_narrow = text_width(200), form_wide = text_width(300);
  ASSERT_GT(mono_narrow, 0.0f);
  // Ink widths differ by the side bearings only, under one advance.
  EXPECT_NEAR(mono_narrow, mono_wide, 7.0f);
  EXPECT_GT(form_wide - form_narrow, 20.0f);
}

// The reports of the grid's rows, in a tree grid of the database
// library's look: rows of 20 points under a 20-point header.
struct GridReports : GridFixture {
  GridLook look = tree_look();
  std::array<GridColumn, 2> columns{{{"Name", 300, false}, {"Size", 100, false}}};
  int menu_draws = 0;
  GridOutput out;

  static GridLook tree_look() {
    GridLook look;
    look.tree = true;
    look.header_height = 20;
    look.row_height = 20;
    look.selected_fill = rgb(0xAFEEEE);
    look.selected_text = rgb(0x000000);
    return look;
  }
  // Row 0 has children; the others do not. Row 1 has a context menu.
  RowSource source() {
    return [this](std::uint64_t i) {
      GridRow row;
      row.cells = {{CellKind::Text, false, {}, "r" + std::to_string(i)}, {CellKind::Text, false, {}, "x"}};
      if (i == 0) row.expander = Expander::Collapsed;
      if (i == 1) row.context_menu.draw = [this] { ++menu_draws; };
      return row;
    };
  }
  std::uint64_t row_count = 10;
  GridOutput step() { return out = frame({600, 300}, columns, row_count, false, source(), look); }
  // The reports of a press in one frame and the release in the next, merged.
  GridOutput click_at(ImVec2 at, int button = 0) {
    headless.move_mouse(at);
    step();
    headless.press_mouse(button);
    GridOutput pressed = step();
    headless.release_mouse(button);
    GridOutput released = step();
    released.clicked = released.clicked || pressed.clicked;
    return released;
  }
  static ImVec2 row_at(int row, float x = 150.0f) { return {x, 20.0f + 20.0f * static_cast<float>(row) + 10.0f}; }
};

TEST_F(GridReports, ClicksReportRowCellModifiersAndSecondary) {
  step();
  step();
  headless.io().KeyCtrl = true;
  GridOutput o = click_at(row_at(2, 350.0f));
  headless.io().KeyCtrl = false;
  ASSERT_TRUE(o.clicked_row);
  EXPECT_EQ(o.clicked_row->row, 2u);
  EXPECT_TRUE(o.clicked_row->modifiers.ctrl);
  EXPECT_FALSE(o.clicked_row->modifiers.shift);
  EXPECT_EQ(o.clicked_cell, (CellClick{2, 1}));
  EXPECT_TRUE(o.released_over_grid);
  EXPECT_EQ(o.pointed_row, 2u);
  EXPECT_FALSE(o.secondary_clicked_row);

  o = click_at(row_at(3), 1);
  EXPECT_EQ(o.secondary_clicked_row, 3u);
  EXPECT_FALSE(o.clicked_row);
  // Over the header band nothing is hovered.
  headless.move_mouse({150, 10});
  EXPECT_FALSE(step().pointed_row);
  EXPECT_TRUE(out.contains_pointer);
}

TEST_F(GridReports, ExpanderTogglesWithoutSelectingAndDoubleClickTogglesToo) {
  step();
  step();
  // Depth 0: the box at 2..14 (sensed 0..16) on row 0.
  GridOutput o = click_at(row_at(0, 8.0f));
  EXPECT_EQ(o.expander_toggled, 0u);
  EXPECT_FALSE(o.clicked_row) << "the expander's click is not the row's";
  // A double click on the row with children: a click, the double click and a toggle.
  click_at(row_at(0));
  o = click_at(row_at(0));
  EXPECT_EQ(o.double_clicked_row, 0u);
  EXPECT_EQ(o.expander_toggled, 0u);
  // On a row without children: the double click alone.
  click_at(row_at(2));
  o = click_at(row_at(2));
  EXPECT_EQ(o.double_clicked_row, 2u);
  EXPECT_FALSE(o.expander_toggled);
}

TEST_F(GridReports, DragStartIsReportedOnceAndContextMenuOpens) {
  step();
  step();
  headless.move_mouse(row_at(4));
  step();
  headless.press_mouse();
  step();
  int starts = 0;
  for (float dx : {10.0f, 20.0f, 30.0f}) {
    headless.move_mouse({row_at(4).x + dx, row_at(4).y + 25.0f});
    if (step().drag_started_row) {
      ++starts;
      EXPECT_EQ(*out.drag_started_row, 4u);
    }
  }
  EXPECT_EQ(starts, 1);
  headless.release_mouse();
  step();

  EXPECT_EQ(menu_draws, 0);
  click_at(row_at(1), 1);
  step();
  EXPECT_GT(menu_draws, 0) << "row 1's menu opens on a secondary click";
}

// A row's hover text shows only while the pointer is over the cell it
// belongs to; a row naming no cell shows it anywhere over the row.
TEST_F(GridReports, HoverTextShowsOverItsOwnCellOnly) {
  // Row 0 carries its text on the Size cell, row 1 on the whole row, row 2 none.
  const RowSource rows = [](std::uint64_t i) {
    GridRow row;
    row.cells = {{CellKind::Text, false, {}, "r" + std::to_string(i)}, {CellKind::Text, false, {}, "7.250000 s"}};
    if (i == 0) {
      row.hover_text = "Elapsed time: 7.25 seconds";
      row.hover_cell = 1;
    } else if (i == 1) {
      row.hover_text = "whole row";
    }
    return row;
  };
  struct Case {
    ImVec2 pointer;
    bool shown;
  };
  const std::vector<Case> cases = {
      {row_at(0, 350.0f), true},   // over the row's own cell
      {row_at(0, 150.0f), false},  // the same row, another cell
      {row_at(0, 500.0f), false},  // right of the last column
      {row_at(1, 150.0f), true},   {row_at(1, 350.0f), true},
      {row_at(2, 350.0f), false},  {{350.0f, 10.0f}, false},  // the header over row 0's cell
  };
  for (const Case& c : cases) {
    headless.move_mouse(c.pointer);
    for (int i = 0; i < 2; ++i) out = frame({600, 300}, columns, row_count, false, rows, look);
    const ImGuiWindow* tooltip = ImGui::FindWindowByName("##Tooltip_00");
    EXPECT_EQ(tooltip != nullptr && tooltip->Active, c.shown) << c.pointer.x << "," << c.pointer.y;
  }
}

// Over a cell that shortened its text the hover shows the whole text (and
// the row's own hover under it where that applies there); over a cell
// whose text fits, only the row's own hover shows.
TEST_F(GridReports, AShortenedCellShowsItsWholeTextOnHover) {
  const std::string whole = "EngineData.EngineSpeed.Filtered";
  const RowSource rows = [&](std::uint64_t i) {
    GridRow row;
    row.cells = {{CellKind::FittedText, false, {}, "r" + std::to_string(i)}, {CellKind::FittedText, false, {}, whole}};
    if (i == 1) row.hover_text = "CAN 0";
    if (i == 2) {
      row.hover_text = "Elapsed time: 7.25 seconds";
      row.hover_cell = 0;
    }
    return row;
  };
  struct Case {
    ImVec2 pointer;
    std::vector<std::string> lines;  // of the hover, none when it is not shown
  };
  const std::vector<Case> cases = {
      {row_at(0, 350.0f), {whole}},
      {row_at(0, 150.0f), {}},  // "r0" fits
      {row_at(1, 350.0f), {whole, "CAN 0"}},
      {row_at(1, 150.0f), {"CAN 0"}},
      {row_at(2, 350.0f), {whole}},  // the row's hover belongs to the other cell
      {row_at(2, 150.0f), {"Elapsed time: 7.25 seconds"}},
  };
  for (const Case& c : cases) {
    headless.move_mouse(c.pointer);
    // A hover box sizes itself in the frame it first shows in and is drawn after.
    for (int i = 0; i < 3; ++i) out = frame({600, 300}, columns, row_count, false, rows, look);
    const ImGuiWindow* tooltip = ImGui::FindWindowByName("##Tooltip_00");
    const bool shown = tooltip != nullptr && tooltip->Active;
    ASSERT_EQ(shown, !c.lines.empty()) << c.pointer.x << "," << c.pointer.y;
    if (!shown) continue;
    std::vector<std::string> lines;
    for (const auto& run : testkit::gui::drawn_runs(*ImGui::GetDrawData()))
      if (run.window.find("Tooltip") != std::string::npos) lines.push_back(run.text);
    EXPECT_EQ(lines, c.lines) << c.pointer.x << "," << c.pointer.y;
  }
}

TEST_F(GridReports, ViewportInsideTheHeaderBandStartsAtRowZero) {
  row_count = 50;  // taller than the view, so it scrolls
  step();
  step();
  ImGuiWindow* area = ImGui::FindWindowByID(out.scroll.id);
  ASSERT_NE(area, nullptr);
  ImGui::SetScrollY(area, 10.0f);
  step();
  step();
  EXPECT_FLOAT_EQ(out.scroll.offset.y, 10.0f);
  ASSERT_FALSE(out.painted.empty());
  EXPECT_EQ(out.painted.front().index, 0u);
  // Row 0 spans 10..30 on screen; its upper half lies under the header.
  headless.move_mouse({150, 15});
  EXPECT_FALSE(step().pointed_row);
  headless.move_mouse({150, 25});
  EXPECT_EQ(step().pointed_row, 0u);
  GridOutput o = click_at({150, 15});
  EXPECT_FALSE(o.clicked_row) << "no click through the header";
}

TEST(GridTreeLayout, DepthExpanderAndPictureOffsets) {
  struct Case {
    bool tree;
    std::uint32_t depth;
    bool expander, picture;
    std::optional<float> at_expander, at_picture;
    float text;
  };
  const Case cases[] = {
      {false, 3, true, true, std::nullopt, std::nullopt, 3.0f},  // no tree: texts 3 points in
      {true, 0, false, false, std::nullopt, std::nullopt, 2.0f},
      {true, 3, false, false, std::nullopt, std::nullopt, 50.0f},
      {true, 3, true, false, 50.0f, std::nullopt, 64.0f},
      {true, 3, false, true, std::nullopt, 50.0f, 70.0f},
      {true, 3, true, true, 50.0f, 64.0f, 84.0f},
  };
  for (const Case& c : cases) {
    const TreeCellLayout layout = tree_cell_layout(c.tree, c.depth, c.expander, c.picture);
    EXPECT_EQ(layout.expander, c.at_expander);
    EXPECT_EQ(layout.picture, c.at_picture);
    EXPECT_FLOAT_EQ(layout.text, c.text);
  }
}

// Depth 3 in the drawing: the text's first ink after 2 + 48 + 14 + 20.
TEST_F(GridFixture, DepthThreeTextStartsAfterExpanderAndPicture) {
  auto textures = std::make_shared<testkit::gui::FakeTextureManager>();
  context.set_texture_manager(textures);
  haldora::icons::register_icon_loader(context);
  GridLook look;
  look.tree = true;
  const std::array<GridColumn, 1> columns{{{"", 300, false}}};
  const RowSource source = [](std::uint64_t) {
    GridRow row;
    row.indent_level = 3;
    row.expander = Expander::Expanded;
    row.picture = "Haldora-rs/bookmark";
    row.cells = {{CellKind::Text, false, {}, "Signal"}};
    return row;
  };
  for (int i = 0; i < 2; ++i) frame({600, 300}, columns, 1, false, source, look);
  const ImDrawData& data = *ImGui::GetDrawData();
  Bounds text;
  for (int i = 0; i < data.CmdListsCount; ++i) {
    for (const auto& v : data.CmdLists[i]->VtxBuffer) {
      if (v.col == rgb(0x000000) && v.pos.y > 22 && v.pos.y < 44) text.add(v.pos);
    }
  }
  ASSERT_TRUE(text.found);
  EXPECT_GE(text.min.x, 84.0f);
  EXPECT_LT(text.min.x, 84.0f + 3.0f);
  // The expanded triangle: box 50..62, corners at the centre 56 ± 3 (the
  // opaque vertices sit a little inside them, by the edge smoothing).
  const Bounds expander = bounds_of_colour(data, rgb(0x6D6D6D));
  ASSERT_TRUE(expander.found);
  EXPECT_NEAR(expander.min.x, 53.0f, 1.5f);
  EXPECT_NEAR(expander.max.x, 59.0f, 1.5f);
  EXPECT_NEAR(expander.min.y, 33.0f - 3.0f, 1.5f);
  EXPECT_NEAR(expander.max.y, 33.0f + 3.0f, 1.5f);
}

TEST_F(GridFixture, CheckBoxTickColourBarAndSelectedOverHighlighted) {
  const std::array<GridColumn, 3> columns{{{"", 100, false}, {"", 100, false}, {"", 100, false}}};
  GridLook look;
  look.selected_fill = rgb(0xAFEEEE);
  const auto draw = [&](bool ticked) {
    const RowSource source = [ticked](std::uint64_t i) {
      GridRow row;
      row.selected = true;
      row.highlighted = true;
      if (i == 0) {
        row.cells = {{CellKind::CheckBox, ticked, {}, ""},
                     {CellKind::ColourBar, false, {0x12, 0x34, 0x56, 255}, ""},
                     {CellKind::UnderlinedText, false, {0x65, 0x43, 0x21, 255}, "u"}};
      }
      return row;
    };
    for (int i = 0; i < 2; ++i) frame({600, 300}, columns, 1, false, source, look);
    return ImGui::GetDrawData();
  };
  const int unticked = vertices_of_colour(*draw(false), rgb(0x333333));
  ImDrawData& data = *draw(true);
  EXPECT_GT(vertices_of_colour(data, rgb(0x333333)), unticked) << "the tick only when ticked";
  EXPECT_GT(unticked, 0) << "the box's border either way";
  // The bar fills the cell 100..200 from 2 above to 1 below the centre (33).
  const Bounds bar = bounds_of_colour(data, IM_COL32(0x12, 0x34, 0x56, 255));
  ASSERT_TRUE(bar.found);
  EXPECT_FLOAT_EQ(bar.min.x, 100.0f);
  EXPECT_FLOAT_EQ(bar.max.x, 200.0f);
  EXPECT_FLOAT_EQ(bar.min.y, 31.0f);
  EXPECT_FLOAT_EQ(bar.max.y, 34.0f);
  // The underline: from 3 to 1 above the bottom edge (44), across the cell.
  const Bounds under = bounds_of_colour(data, IM_COL32(0x65, 0x43, 0x21, 255));
  ASSERT_TRUE(under.found);
  EXPECT_FLOAT_EQ(under.min.y, 41.0f);
  EXPECT_FLOAT_EQ(under.max.y, 43.0f);
  EXPECT_FLOAT_EQ(under.min.x, 200.0f);
  // Selected and highlighted: only the selection's look.
  EXPECT_GT(vertices_of_colour(data, rgb(0xAFEEEE)), 0);
  EXPECT_EQ(vertices_of_colour(data, rgb(0xB4DEDB)), 0);
  EXPECT_EQ(vertices_of_colour(data, rgb(0x1DA099)), 0);
}

}  // namespace
