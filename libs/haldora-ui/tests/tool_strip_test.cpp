#include "haldora/editors/winforms/tool_strip.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "haldora/editors/winforms/buttons.hpp"
#include "haldora/editors/winforms/picture_buttons.hpp"
#include "testkit/python.hpp"
#include "ui_fixture.hpp"

namespace {

namespace wf = haldora::editors::winforms;
namespace fit = wf::strip_fit;
using haldora::gui::DrawArea;
using testkit::gui::vertices_of;

std::vector<std::uint8_t> png_header(std::uint32_t w, std::uint32_t h) {
  std::vector<std::uint8_t> b = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 13, 'I', 'H', 'D', 'R'};
  for (std::uint32_t v : {w, h}) {
    for (int shift = 24; shift >= 0; shift -= 8) b.push_back(static_cast<std::uint8_t>(v >> shift));
  }
  return b;
}

struct Item {
  const char* name;
  std::optional<std::string_view> icon;
};

struct ToolStrip : ui_test::FormTest {
  std::vector<Item> items = {{"Open", "icon/square"}, {"Save all", "icon/wide"}, {"Filter", std::nullopt},
                             {"Delete", "icon/square"}};
  float right = 700.0f;
  // Per pass the strip ran: the widths of its buttons.
  std::vector<std::vector<float>> passes;

  ToolStrip() {
    auto table = std::make_shared<wf::PictureTable>();
    (*table)["icon/square"] = png_header(16, 16);
    (*table)["icon/wide"] = png_header(32, 16);
    (*table)["icon/broken"] = {0x89, 'P', 'N', 'G'};
    wf::use_pictures(ui.context(), table);
  }

  std::function<void(DrawArea&)> draw = [this](DrawArea& area) {
    const ImRect strip{{10.0f, 10.0f}, {right, 40.0f}};
    wf::ToolStripCursor cursor{&area, strip, strip, strip.Min.x + 3.0f};
    auto& widths = passes.emplace_back();
    for (const auto& item : items) widths.push_back(wf::tool_strip_button(cursor, item.name, item.icon).rect.GetWidth());
  };

  float text_width(std::string_view text) {
    float w = 0.0f;
    frame([&](DrawArea&) {
      w = wf::one_line_width(ui.context(), text, wf::form_font(ui.context(), wf::FormFontFamily::MsSansSerif, 8.25f));
    });
    return w;
  }
  // The right edge of the row with every name shown.
  float full_right() {
    float r = 13.0f;
    for (const auto& item : items) {
      const float icon = item.icon ? (std::string_view(*item.icon) == "icon/square" ? 16.0f : 24.0f) : 0.0f;
      r += 4.0f + icon + (icon > 0.0f ? 3.0f : 0.0f) + text_width(item.name) + 4.0f;
    }
    return r;
  }
  bool shows_icons(const std::vector<float>& widths) { return widths[0] == 24.0f; }
};

TEST_F(ToolStrip, ButtonWidthsFollowIconsAndNames) {
  right = 5000.0f;
  frame(draw);
  const auto& w = passes.back();
  EXPECT_EQ(w[0], 4.0f + 16.0f + 3.0f + text_width("Open") + 4.0f);
  EXPECT_EQ(w[1], 4.0f + 24.0f + 3.0f + text_width("Save all") + 4.0f) << "a 32 × 16 icon takes 24";
  EXPECT_EQ(w[2], 4.0f + text_width("Filter") + 4.0f) << "a name alone";

  // Narrow: icons alone, but the name-only button and one whose icon bytes
  // are not a PNG keep their names.
  items[3].icon = "icon/broken";
  right = 40.0f;
  for (int i = 0; i < 3; ++i) frame(draw);
  const auto& narrow = passes.back();
  EXPECT_EQ(narrow[0], 24.0f);
  EXPECT_EQ(narrow[1], 32.0f);
  EXPECT_EQ(narrow[2], 4.0f + text_width("Filter") + 4.0f);
  EXPECT_EQ(narrow[3], 4.0f + text_width("Delete") + 4.0f);
}

TEST_F(ToolStrip, ARowLowerThanFourGivesButtonsOfNoHeight) {
  wf::ToolStripCursor cursor;
  float height = -1.0f;
  frame([&](DrawArea& area) {
    const ImRect row{{10.0f, 10.0f}, {300.0f, 13.0f}};
    cursor = {&area, row, row, 13.0f};
    height = wf::tool_strip_button(cursor, "Open", std::nullopt).rect.GetHeight();
  });
  EXPECT_EQ(height, 0.0f);
}

TEST_F(ToolStrip, NarrowingSwitchesAfterOneDiscardedPassNeverHalfDrawn) {
  const float full = full_right();
  right = full + 10.0f;
  passes.clear();
  frame(draw);
  ASSERT_FALSE(passes.empty());
  EXPECT_FALSE(shows_icons(passes.front())) << "the first pass shows names";
  frame(draw);
  EXPECT_FALSE(ui.reran());

  right = full;  // now full > room − 2.5
  passes.clear();
  const ImDrawData& data = frame(draw);
  EXPECT_TRUE(ui.reran());
  ASSERT_EQ(passes.size(), 2u) << "one discarded pass and its rerun";
  // The decision is taken before the pass's first button: both passes
  // show icons throughout.
  EXPECT_TRUE(shows_icons(passes[0]));
  EXPECT_TRUE(shows_icons(passes[1]));
  EXPECT_EQ(passes[0], passes[1]);
  // Each pass is all names or all icons.
  EXPECT_EQ(passes[1][1], 32.0f);
  // What is drawn is the rerun: only the name-only button has text left.
  const auto text = vertices_of(data, wf::rgb(0x000000));
  ASSERT_GT(text.count, 0);
  const float filter_left = 13.0f + 24.0f + 32.0f;
  EXPECT_GE(text.min.x, filter_left);
  EXPECT_LE(text.max.x, filter_left + passes[1][2]);

  passes.clear();
  frame(draw);
  EXPECT_FALSE(ui.reran());
  EXPECT_TRUE(shows_icons(passes.back()));
}

TEST_F(ToolStrip, TheBoundaryNeverOscillates) {
  const float full = full_right();
  // Names while full ≤ room − 2.5.
  struct Case {
    float room;
    bool icons;
  };
  const std::vector<Case> cases = {{full + 40.0f, false}, {full + 2.5f, false}, {full + 2.4f, true},
                                   {full + 1.0f, true},   {full - 30.0f, true},  {full + 2.6f, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.room - full);
    right = c.room;
    const int before = ui.reruns();
    bool last_reran = false;
    for (int i = 0; i < 100; ++i) {
      passes.clear();
      frame(draw);
      EXPECT_FALSE(last_reran && ui.reran()) << "two frames in a row reran";
      last_reran = ui.reran();
      for (const auto& pass : passes) EXPECT_EQ(pass[1] == 32.0f, pass[0] == 24.0f) << "half switched";
    }
    EXPECT_LE(ui.reruns() - before, 1);
    EXPECT_EQ(shows_icons(passes.back()), c.icons);
  }
}

TEST_F(ToolStrip, AClickInAFrameThatRerunsActsOnce) {
  const float full = full_right();
  right = full + 10.0f;
  wf::ButtonStyle style;
  style.text = "Apply";
  int clicks = 0;
  auto pane = [&](DrawArea& area) {
    draw(area);
    clicks += wf::button(area, style, {{20.0f, 100.0f}, {110.0f, 126.0f}}).clicked;
  };
  frame(pane);
  frame(pane);
  ui.headless().move_mouse({40.0f, 110.0f});
  frame(pane);
  ui.headless().press_mouse();
  frame(pane);
  // The button comes up in the frame in which the strip switches to icons.
  right = full;
  ui.headless().release_mouse();
  passes.clear();
  frame(pane);
  ASSERT_TRUE(ui.reran());
  EXPECT_EQ(passes.size(), 2u);
  EXPECT_EQ(clicks, 1);
  frame(pane);
  EXPECT_EQ(clicks, 1);
}

TEST_F(ToolStrip, ANewCornerStartsWithNames) {
  right = 30.0f;
  for (int i = 0; i < 3; ++i) frame(draw);
  ASSERT_TRUE(shows_icons(passes.back()));
  const auto moved = fit::state(ui.context(), 10.4f, 60.0f);
  EXPECT_FALSE(moved.valid);
  EXPECT_FALSE(moved.icons_only);
  EXPECT_EQ(fit::state_key(10.4f, 9.6f), fit::state_key(10.0f, 10.0f)) << "the corner is rounded";
  EXPECT_EQ(fit::state_key(NAN, 10.0f), fit::state_key(0.0f, 10.0f));
  EXPECT_EQ(fit::state_key(1e20f, 10.0f), fit::state_key(3e9f, 10.0f)) << "saturating";
}

TEST(FindFilter, TrimsAndLowerCases) {
  EXPECT_EQ(wf::find_filter(" ÄBC ").value(), "äbc");
  EXPECT_FALSE(wf::find_filter("   "));
  EXPECT_FALSE(wf::find_filter(""));
  EXPECT_EQ(wf::find_filter("\u00A0Σ\u3000").value(), "σ");
}

TEST(FindFilter, AgreesWithPythonsLowerCasing) {
  const std::vector<std::string> words = {"ÄÖÜ ÀÉÎÕ Ñ ÇÅ",   "ΟΔΥΣΣΕΥΣ", "ΣΑΣ ΣΟΦΊΑ", "ΆΈΉΊΌΎΏ",
                                          "ПРИВЕТ МИР",       "ЁЖИК Ў І", "Straße MIXED", "ÞORN ÆSIR ØRE"};
  std::vector<std::string> args;
  for (const auto& word : words) {
    args.push_back(word);
    args.push_back(wf::find_filter(word).value());
  }
  const std::filesystem::path script = std::filesystem::path(HALDORA_UI_TEST_DIR) / "lower_check.py";
  const auto run = testkit::run_python(script, args);
  EXPECT_EQ(run.status, 0) << run.output;
  // The check does fail on a wrong lower case.
  const auto wrong = testkit::run_python(script, {"ΣΑΣ", "σασ"});
  EXPECT_EQ(wrong.status, 1) << wrong.output;
}

TEST_F(ToolStrip, FindBoxSetsAndClearsTheFilter) {
  wf::FindBoxState state;
  auto draw_box = [&](DrawArea& area) {
    area.set_cursor({10.0f, 10.0f});
    wf::find_box(state, area);
  };
  frame(draw_box);
  frame(draw_box);
  auto enter = [&](const char* text) {
    state.find_text.clear();
    ui.click({40.0f, 18.0f}, draw_box);
    ui.headless().type(text);
    frame(draw_box);
    ui.headless().press_key(ImGuiKey_Enter);
    frame(draw_box);
    ui.headless().release_key(ImGuiKey_Enter);
    frame(draw_box);
  };
  enter(" ÄBC ");
  EXPECT_EQ(state.find_text, " ÄBC ");
  ASSERT_TRUE(state.active_filter);
  EXPECT_EQ(*state.active_filter, "äbc");

  // Editing alone keeps the filter; the button clears it even so.
  state.find_text = "other";
  frame(draw_box);
  EXPECT_EQ(*state.active_filter, "äbc");
  const float button_x = 10.0f + 120.0f + ImGui::GetStyle().ItemSpacing.x + 10.0f;
  ui.click({button_x, 20.0f}, draw_box);
  EXPECT_FALSE(state.active_filter);
  ui.click({button_x, 20.0f}, draw_box);
  ASSERT_TRUE(state.active_filter);
  EXPECT_EQ(*state.active_filter, "other");

  enter("   ");
  EXPECT_FALSE(state.active_filter) << "spaces alone clear the filter";
}

}  // namespace

namespace {

// Two project-look buttons in a strip whose right edge the test moves.
struct IconButtonStrip : ui_test::FormTest {
  float right = 700.0f;
  std::vector<haldora::gui::Response> responses;
  bool enabled = true;
  std::function<void(DrawArea&)> draw = [this](DrawArea& area) {
    const ImRect strip{{10.0f, 10.0f}, {right, 40.0f}};
    responses.clear();
    DrawArea child = area.child(strip, area.make_id("icon-strip"));
    if (!enabled) child.disable();
    child.set_cursor({strip.Min.x + 3.0f, strip.Min.y + 1.0f});
    for (const char* caption : {"Import Project", "Delete Project"}) {
      haldora::project::StripIconButton look;
      look.icon = "icon/square";
      look.caption = caption;
      look.strip = strip;
      responses.push_back(haldora::project::strip_icon_button(child, look));
    }
  };
  IconButtonStrip() {
    auto table = std::make_shared<wf::PictureTable>();
    (*table)["icon/square"] = png_header(24, 24);
    wf::use_pictures(ui.context(), table);
  }
};

TEST_F(IconButtonStrip, TooNarrowGivesIconsOnlyAndWideningBringsCaptionsBack) {
  // The 9-point font is in the atlas from the second pass on.
  for (int i = 0; i < 3; ++i) frame(draw);
  ASSERT_EQ(responses.size(), 2u);
  const float with_captions = responses[0].rect.GetWidth();
  EXPECT_GT(with_captions, 32.0f);
  right = 60.0f;
  frame(draw);
  frame(draw);
  EXPECT_EQ(responses[0].rect.GetWidth(), 32.0f) << "4 + 24 + 4";
  EXPECT_EQ(responses[1].rect.GetWidth(), 32.0f);
  right = 700.0f;
  frame(draw);
  frame(draw);
  EXPECT_EQ(responses[0].rect.GetWidth(), with_captions);
}

TEST_F(IconButtonStrip, HoverFillsInsetWithTheFrameAroundAndDisabledStaysInert) {
  for (int i = 0; i < 3; ++i) frame(draw);
  const ImRect first = responses[0].rect;
  ui.headless().move_mouse(first.GetCenter());
  frame(draw);
  const ImDrawData& data = frame(draw);
  const auto fill = vertices_of(data, wf::rgb(0xB4DEDB));
  ASSERT_GT(fill.count, 0);
  EXPECT_EQ(fill.min.x, first.Min.x + 0.5f);
  EXPECT_EQ(fill.max.x, first.Max.x - 0.5f);
  EXPECT_GT(vertices_of(data, wf::rgb(0x1DA099)).count, 0);

  enabled = false;
  ui.click(first.GetCenter(), draw);
  EXPECT_FALSE(responses[0].clicked);
  EXPECT_EQ(vertices_of(frame(draw), wf::rgb(0xB4DEDB)).count, 0) << "no hover look while greyed";
}

TEST_F(IconButtonStrip, PictureButtonsAreGreyedAndInertWhileTheirOwnerIsOff) {
  const ImRect rect{{20.0f, 60.0f}, {140.0f, 83.0f}};
  for (const bool on : {true, false}) {
    bool clicked = false;
    const auto buttons = [&](DrawArea& area) {
      clicked |= wf::export_log_button(area, rect, on).clicked;
      clicked |= wf::captioned_save_button(area, {{rect.Min.x, 90.0f}, {rect.Max.x, 113.0f}}, "Save", on).clicked;
      clicked |=
          wf::live_toggle_button(area, {{rect.Min.x, 120.0f}, {rect.Max.x, 143.0f}}, "Live", true, on).clicked;
    };
    for (const float y : {71.0f, 101.0f, 131.0f}) ui.click({60.0f, y}, buttons);
    EXPECT_EQ(clicked, on);
  }
}

}  // namespace
