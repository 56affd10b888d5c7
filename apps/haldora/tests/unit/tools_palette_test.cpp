// The Tools pane's palette: its table, which tiles are enabled, how they
// wrap, the drag of a tile onto the scheme, and the scheme's outer layout.

#include <gtest/gtest.h>
#include <imgui.h>

#include <algorithm>
#include <set>

#include "haldora/gui/fonts.hpp"
#include "haldora/icons.hpp"
#include "project/scheme_items.hpp"
#include "project/tools.hpp"
#include "testkit/gui/fake_textures.hpp"
#include "testkit/gui/form_harness.hpp"

namespace tools_palette_test {

namespace hp = haldora::project;
namespace hs = haldora::project::scheme;
using haldora_model::buses::InterfaceKind;
using haldora_model::project::Project;

// Draws the palette without a real window or graphics device and keeps the result of the last draw
// in `drawn`, which the tests read positions and states from.
struct Palette : ::testing::Test {
  testkit::gui::FormHarness harness{{600, 700}};
  hs::PaletteDrawn drawn;

  Palette() {
    haldora::gui::load_fonts(*harness.headless().io().Fonts, 13.0f);
    unsigned char* pixels = nullptr;
    int w = 0, h = 0;
    // Asking for the pixels makes ImGui build the font atlas, which text needs before the first
    // frame. The pixels themselves aren't used.
    harness.headless().io().Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
    harness.context().set_texture_manager(std::make_shared<testkit::gui::FakeTextureManager>());
    haldora::icons::register_icon_loader(harness.context());
  }

  // Draws from the origin, so tile positions can be compared with plain numbers. Each call
  // replaces `drawn`, and the returned data should be read before the next call.
  ImDrawData& draw(float width, const Project* project) {
    return harness.frame([&](haldora::gui::DrawArea&) {
      ImGui::SetCursorScreenPos({0, 0});
      drawn = hs::tools_pane(harness.context(), width, project);
    });
  }
  // Gives null for a tool without a tile. The pointer leads into `drawn`, so it mustn't be kept
  // across another draw.
  const hs::PaletteTile* tile(hp::ToolKind tool) const {
    for (const auto& t : drawn.tiles)
      if (t.tool == tool) return &t;
    return nullptr;
  }
};

TEST(ToolTable, MatchesTheSchemeElementCodes) {
  for (hp::ToolKind tool = 0; tool < haldora::scheme::kToolCount; ++tool) {
    EXPECT_EQ(hp::tool_info(tool).adds, haldora::scheme::tool_element_code(tool)) << int(tool);
  }
  // The number in the icon's name has two digits, with a leading zero where needed, and doesn't
  // follow from the tool's own number: tool 13 has 26, tool 0 has 01.
  EXPECT_EQ(hp::tool_icon_name(13), "FenwyrApps.Forms.FormTools/imageList24.ImageStream/26");
  EXPECT_EQ(hp::tool_icon_name(0), "FenwyrApps.Forms.FormTools/imageList24.ImageStream/01");
  // Every tool but XCP is in exactly one group.
  std::multiset<hp::ToolKind> placed;
  // Collected in a multiset so that a tool listed in two groups counts twice and fails the check.
  // A plain set would hide it.
  for (const auto& group : hp::tool_groups())
    for (const auto& row : group.rows) placed.insert(row.begin(), row.end());
  for (hp::ToolKind tool = 0; tool < haldora::scheme::kToolCount; ++tool)
    EXPECT_EQ(placed.count(tool), tool == 5 ? 0u : 1u) << int(tool);
}

TEST_F(Palette, WithoutAProjectEveryTileIsEnabledAndXcpIsNeverShown) {
  const ImDrawData& data = draw(400, nullptr);
  // The tools run from 0 to 18, which is 19, and tool 5 has no tile.
  EXPECT_EQ(drawn.tiles.size(), 18u);
  for (const auto& t : drawn.tiles) EXPECT_TRUE(t.enabled) << int(t.tool);
  EXPECT_EQ(tile(5), nullptr);
  // The enabled tiles' frames and fills.
  EXPECT_GT(testkit::gui::vertices_of(data, hp::tree::kTileFrame).count, 0);
  EXPECT_GT(testkit::gui::vertices_of(data, hp::tree::kTileFill).count, 0);
  EXPECT_EQ(testkit::gui::vertices_of(data, hp::tree::kCaptionDisabled).count, 0);
  // Tiles 50 high at 3 in, 6 apart.
  ASSERT_NE(tile(0), nullptr);
  EXPECT_FLOAT_EQ(tile(0)->rect.Min.x, 3.0f);
  EXPECT_FLOAT_EQ(tile(0)->rect.GetHeight(), 50.0f);
  // The second tile starts after the margin, the first tile's width and the gap: 3 + 55 + 6 = 64.
  EXPECT_FLOAT_EQ(tile(1)->rect.Min.x, 3.0f + 55.0f + 6.0f);
}

TEST_F(Palette, PresentChannelsKindsDisableTheirTiles) {
  Project project = haldora_model::project::new_project();
  haldora_model::project::add_standard_interfaces(project);
  auto* channels = hp::find_interface(std::span(project.interfaces), 5, 0);
  // Seven kinds are added to the Channels interface, and the seven tiles 8 to 14 are the ones that
  // must turn off.
  for (std::uint8_t kind : {10, 20, 21, 22, 23, 33, 34}) hp::add_scheme_item(*channels, kind);
  const ImDrawData& data = draw(400, &project);
  for (hp::ToolKind tool : {8, 9, 10, 11, 12, 13, 14}) {
    ASSERT_NE(tile(tool), nullptr);
    EXPECT_FALSE(tile(tool)->enabled) << int(tool);
  }
  for (hp::ToolKind tool : {0, 1, 2, 3, 4, 6, 7, 15, 16, 17, 18}) EXPECT_TRUE(tile(tool)->enabled) << int(tool);
  EXPECT_GT(testkit::gui::vertices_of(data, hp::tree::kCaptionDisabled).count, 0);
  // A disabled tile's card, and the status bar's slot.
  harness.headless().move_mouse(tile(8)->rect.GetCenter());
  // Two frames follow the mouse move before the card is read, so the hover has been noticed and
  // the card's text stored.
  draw(400, &project);
  draw(400, &project);
  const auto card = harness.context().memory().read<hs::HoverCardSlot>(hs::hover_card_key());
  ASSERT_TRUE(card);
  EXPECT_NE(card->text.find("Already in the configuration"), std::string::npos);
  EXPECT_EQ(drawn.tool, haldora::scheme::kNoTool);  // a disabled tile is not the current tool
}

TEST_F(Palette, NarrowPanesWrapOnto56PointLines) {
  draw(400, nullptr);
  const float wide_analog = tile(8)->rect.Min.y;
  EXPECT_FLOAT_EQ(tile(12)->rect.Min.y, wide_analog);  // five Channels tiles on one line
  // Two tiles end at 3 + 55 + 6 + 55 = 119, inside 140. A third would end at 180 and has to wrap.
  draw(140, nullptr);  // room for two 55-point tiles
  EXPECT_FLOAT_EQ(tile(9)->rect.Min.y, tile(8)->rect.Min.y);
  // One line is a tile's height plus the gap, 50 + 6 = 56. With two tiles to a line, tile 12 is
  // the fifth of its group and sits two lines down, at 112.
  EXPECT_FLOAT_EQ(tile(10)->rect.Min.y, tile(8)->rect.Min.y + 56.0f);
  EXPECT_FLOAT_EQ(tile(12)->rect.Min.y, tile(8)->rect.Min.y + 112.0f);
  EXPECT_FLOAT_EQ(tile(10)->rect.Min.x, 3.0f);
  // The Transmitting group stays last, in its order.
  EXPECT_GT(tile(16)->rect.Min.y, tile(15)->rect.Min.y);
  EXPECT_LT(tile(16)->rect.Min.x, tile(17)->rect.Min.x);
  // A tile too wide for the line still starts it.
  draw(60, nullptr);
  // The line break is skipped for the first tile of a line. Without that, a tile wider than the
  // pane would never find a place.
  EXPECT_FLOAT_EQ(tile(14)->rect.Min.x, 3.0f);
}

TEST_F(Palette, DraggedTileDropsAsAddItem) {
  Project project = haldora_model::project::new_project();
  haldora_model::project::add_standard_interfaces(project);
  haldora::scheme::SchemeFrameInput input;
  input.editable = true;
  bool added = false;
  // One frame with the palette on the left and a button standing in for the CAN interface on the
  // scheme. Both have to be drawn in every frame for the drag to carry over.
  const auto frame = [&] {
    harness.frame([&](haldora::gui::DrawArea&) {
      ImGui::SetCursorScreenPos({0, 0});
      drawn = hs::tools_pane(harness.context(), 400, &project);
      ImGui::SetCursorScreenPos({450, 300});
      ImGui::Button("CAN1", {100, 30});
      // Comes straight after the button because ImGui ties a drop target to the item submitted
      // last. `|=` still makes the call in every frame and remembers a drop from any of them.
      added |= hs::take_tool_drop(project, {InterfaceKind::Can, 1}, input);
    });
  };
  frame();
  const ImVec2 from = tile(1)->rect.GetCenter();  // Errors
  // From here on each mouse step gets a frame of its own, since ImGui follows hover, press,
  // movement and release from frame to frame.
  harness.headless().move_mouse(from);
  frame();
  harness.headless().press_mouse();
  frame();
  // ImGui starts a drag only once the held mouse has moved past a small threshold, and 20 units
  // each way is well beyond it.
  harness.headless().move_mouse({from.x + 20, from.y + 20});
  frame();
  // The middle of the button: 450 + 50 and 300 + 15.
  harness.headless().move_mouse({500, 315});
  frame();
  EXPECT_EQ(drawn.tool, 1);  // dragged: the current tool
  // Hovering over the target with the tile must not add anything. Only the release does.
  EXPECT_FALSE(added);
  harness.headless().release_mouse();
  frame();
  EXPECT_TRUE(added);
  ASSERT_TRUE(input.action);
  EXPECT_EQ(std::get<haldora::project::action::AddItem>(*input.action),
            (haldora::project::action::AddItem{1, 17, 0}));
}

TEST(SchemeLayoutTest, SectionHeightsAndPadding) {
  testkit::gui::FormHarness harness;
  const Project project = haldora_model::project::new_project();
  struct Row {
    float logging, transmitting_parameter;
  };
  // The second section gets what is left of 485 after the first, but no more than 180 and never
  // less than 0. With 100 used, 385 is left and 180 is asked for; with 365, 120; with 485 or 600,
  // nothing.
  const Row rows[] = {{100, 180}, {365, 120}, {485, 0}, {600, 0}};
  for (const Row& row : rows) {
    std::vector<float> asked;
    hs::SchemeColumns columns;
    columns.section = [&](std::string_view, float height, std::span<const hs::SchemeBox>,
                          haldora::scheme::SchemeFrameInput&) {
      asked.push_back(height);
      // The first call answers with the height the row pretends was drawn, which may differ from
      // the one asked for. The second takes what it is given.
      return asked.size() == 1 ? row.logging : height;
    };
    bool device_row = false;
    columns.device_row = [&](haldora::scheme::SchemeFrameInput&) { device_row = true; };
    haldora::scheme::SchemeFrameInput input;
    hs::SchemeLayout layout;
    harness.frame([&](haldora::gui::DrawArea&) { layout = hs::scheme_pane(project, input, columns); });
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_FLOAT_EQ(asked[0], 365.0f);
    EXPECT_FLOAT_EQ(asked[1], row.transmitting_parameter) << row.logging;
    // Padding fills the rest up to 485: for the first row 100 + 180 + 205. A first section taller
    // than that, such as 600, sets the total itself.
    EXPECT_FLOAT_EQ(layout.logging + layout.transmitting + layout.padding, std::max(485.0f, row.logging));
    EXPECT_TRUE(device_row);
  }
}

}  // namespace tools_palette_test
