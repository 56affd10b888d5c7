/*
 * Draws the designer's widgets into headless ImGui frames and reads the result back from the
 * vertices of the draw data, finding a painted part by its exact colour. Forms come either from
 * stored layouts, asked for by name, or from small JSON trees written here to isolate one rule. A
 * form view supplies the rectangles, a frame runs the widget call in a draw area, and the extents
 * of the vertices are compared with those rectangles. Interactive widgets get pointer and key
 * input between frames, so their tests depend on the order of moves, presses and frames.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "haldora/editors/designer/widgets.hpp"
#include "ui_fixture.hpp"

namespace {

namespace d = haldora::editors::designer;
using haldora::gui::DrawArea;
using testkit::gui::vertices_of;

// Splits 0xRRGGBB and packs it as an opaque ImGui colour, so that a vertex colour can be compared
// whole: 0x253645 becomes red 0x25, green 0x36, blue 0x45, alpha 0xFF. A translucent vertex of the
// same hue does not match.
constexpr ImU32 rgb(std::uint32_t v) { return IM_COL32((v >> 16) & 0xFF, (v >> 8) & 0xFF, v & 0xFF, 0xFF); }

// The index of the first vertex of `colour` in the pass (-1 when none).
long first_vertex(const ImDrawData& data, ImU32 colour) {
  // The count runs on across the command lists, so a smaller index means the colour was put down
  // earlier. As -1 sorts before every real index, a caller comparing two colours must also check
  // that both are present.
  long index = 0;
  for (int i = 0; i < data.CmdListsCount; ++i) {
    for (const auto& vertex : data.CmdLists[i]->VtxBuffer) {
      if (vertex.col == colour) return index;
      ++index;
    }
  }
  return -1;
}

// Exact equality suits filled rectangles, whose vertices lie on the corners themselves; outlines
// go through expect_outline and its tolerance.
void expect_bounds(const testkit::gui::ColourVertices& v, const ImRect& r, const char* what) {
  EXPECT_EQ(v.min.x, r.Min.x) << what;
  EXPECT_EQ(v.min.y, r.Min.y) << what;
  EXPECT_EQ(v.max.x, r.Max.x) << what;
  EXPECT_EQ(v.max.y, r.Max.y) << what;
}

// A 1-pixel outline covers the rectangle's outermost pixels: the line's
// quad runs from the rectangle's edge one pixel inwards, centred on those
// pixels' centres.
void expect_outline(const testkit::gui::ColourVertices& v, const ImRect& r, const char* what) {
  // The count tells an outline that is absent from one that is misplaced.
  EXPECT_GT(v.count, 0) << what;
  EXPECT_NEAR(v.min.x, r.Min.x, 0.03f) << what;
  EXPECT_NEAR(v.min.y, r.Min.y, 0.03f) << what;
  EXPECT_NEAR(v.max.x, r.Max.x, 0.03f) << what;
  EXPECT_NEAR(v.max.y, r.Max.y, 0.03f) << what;
}

using DesignerWidgets = ui_test::FormTest;

TEST_F(DesignerWidgets, KeysCaptionPaintsPanelsThenLabels) {
  // The rectangle is 100 wider than the size passed after it, so the panels found at the full 364
  // below also show that they stretch with the form.
  const auto view = d::form("FormKeysCaption", {{0, 0}, {364, 156}}, {264, 156});
  const std::vector<std::string_view> order = {"panel2", "btnCancel", "btnOK", "label2",
                                               "panel1", "tbCaption", "label1"};
  // With nullopt the order covers the whole form; a name limits the work to that container. The
  // buttons and the text box have their place in the order even though static_controls paints
  // nothing for them.
  EXPECT_EQ(d::static_control_order(view, std::nullopt), order);

  // ImGui's draw data holds only until the next frame begins, so everything is read from this
  // reference before another frame is drawn.
  const ImDrawData& data = frame([&](DrawArea& area) { d::static_controls(view, area, std::nullopt); });
  const auto white = vertices_of(data, rgb(0xFFFFFF));
  expect_bounds(white, {{0, 0}, {364, 156}}, "panel2");
  const auto dark = vertices_of(data, rgb(0x253645));
  // Four vertices are one filled quad: nothing else on the form uses this colour.
  EXPECT_EQ(dark.count, 4);
  expect_bounds(dark, {{0, 0}, {364, 18}}, "panel1");
  // Parents first: the white panel, then the dark strip on it.
  EXPECT_LT(first_vertex(data, rgb(0xFFFFFF)), first_vertex(data, rgb(0x253645)));
  // label2 in black below the strip; label1 in white on it (after the strip).
  const auto black = vertices_of(data, rgb(0x000000));
  // Black glyphs must lie within y 50 to 66, which places label2 below the strip that ends at 18.
  EXPECT_GT(black.count, 0);
  EXPECT_GE(black.min.y, 50.0f);
  EXPECT_LE(black.max.y, 66.0f);
  // The white panel alone accounts for 4 vertices; more than that means label1's glyphs were drawn
  // as well. They lie inside the panel and so do not disturb its bounds above.
  EXPECT_GT(white.count, 4);
  // The hidden error label, the buttons and the text box are not drawn.
  EXPECT_EQ(vertices_of(data, rgb(0xFF0000)).count, 0);
  // Counts vertices of whatever colour below the text. The upper bound is strict because the white
  // panel's own bottom corners lie at exactly 156.
  int below_text = 0;
  for (int i = 0; i < data.CmdListsCount; ++i) {
    for (const auto& vertex : data.CmdLists[i]->VtxBuffer) {
      if (vertex.pos.y > 66.0f && vertex.pos.y < 156.0f) ++below_text;
    }
  }
  EXPECT_EQ(below_text, 0);
}

TEST_F(DesignerWidgets, BackColoursFallBackToTheForm) {
  struct Case {
    const char* form;
    const char* panel;
    ImU32 expected;
  };
  const Case cases[] = {
      {"FormSDCard", "pnlPartitions", rgb(0xF0F0F0)},
      {"FormSDCard", "gradientPanel1", rgb(0xF0F0F0)},
      {"FormTrigger", "pnlTriggerText", rgb(0xFFFFFF)},
      {"FormTrigger", "toolStrip2", rgb(0xFFFFFF)},
      {"FormMessages", "pnlCaption", rgb(0x29495F)},
  };
  // Only the colour lookup is under test here, so the rectangle is arbitrary and nothing is drawn.
  for (const auto& c : cases) {
    const auto view = d::form(c.form, {{0, 0}, {900, 700}}, {0, 0});
    EXPECT_EQ(d::container_back_colour(view, c.panel), c.expected) << c.form << "/" << c.panel;
  }
  const auto sd = d::form("FormSDCard", {{0, 0}, {352, 347}}, {352, 347});
  // Naming a container draws that part of the form: its own fill, and the panels inside it.
  const ImDrawData& data = frame([&](DrawArea& area) { d::static_controls(sd, area, "pnlPartitions"); });
  expect_bounds(vertices_of(data, rgb(0xF0F0F0)), d::control_rect(sd, "pnlPartitions"), "pnlPartitions");
  // Its inner panel is outlined in its border colour.
  expect_outline(vertices_of(data, rgb(0xC0C0C0)), d::control_rect(sd, "panel2"), "panel2");

  // A hand-written tree in which each source of a colour is distinct: Crimson on the outer panel,
  // 41, 73, 95 on the form, Transparent on one panel and no colour at all on another.
  const nlohmann::json tree = nlohmann::json::parse(R"json({"F": {"class": "A.F", "size": [100, 100], "order": {},
    "p": {"BackColor": "System.Drawing.Color.FromArgb(41, 73, 95)"},
    "controls": {
      "outer": {"parent": "$form", "type": "Panel", "xy": [0, 0], "size": [100, 100],
                "p": {"BackColor": "System.Drawing.Color.Crimson"}},
      "clear": {"parent": "outer", "type": "Panel", "xy": [0, 0], "size": [50, 50],
                "p": {"BackColor": "System.Drawing.Color.Transparent"}},
      "plain": {"parent": "$form", "type": "GradientPanel", "xy": [0, 0], "size": [50, 50], "p": {}}}}})json");
  const auto view = d::form_in(tree, "F", {{0, 0}, {100, 100}}, {100, 100});
  // Transparent is not a colour to paint with, so the lookup goes on to the parent and finds
  // Crimson, 0xDC143C.
  EXPECT_EQ(d::container_back_colour(view, "clear"), rgb(0xDC143C));
  // Without a BackColor the form's own is used: 41, 73, 95 is 0x29, 0x49, 0x5F.
  EXPECT_EQ(d::container_back_colour(view, "plain"), rgb(0x29495F));
}

TEST_F(DesignerWidgets, StripGripAndSeparators) {
  struct Case {
    const char* form;
    const char* strip;
    float height;  // 0: the stored one
    int squares;
  };
  // Heights 14 and 15 sit on either side of the point where the first square fits.
  const Case cases[] = {
      {"FormTrigger", "toolStrip2", 0, 5},                   // 31 high
      {"FormTrigger", "toolStrip2", 14, 0},
      {"FormTrigger", "toolStrip2", 15, 1},
      {"FormSendCredentialsPassword", "toolStrip1", 0, 0},  // grip hidden
  };
  for (const auto& c : cases) {
    auto view = d::form(c.form, {{0, 0}, {900, 600}}, {0, 0});
    if (c.height > 0) {
      const ImRect r = d::control_rect(view, c.strip);
      // The override keeps the strip's corner and width and replaces only its height, so the
      // square count depends on the height alone.
      view.rect_overrides[c.strip] = ImRect{r.Min, {r.Max.x, r.Min.y + c.height}};
    }
    const ImDrawData& data = frame([&](DrawArea& area) { d::static_controls(view, area, c.strip); });
    const auto grip = vertices_of(data, rgb(0xB8B8B8));
    // Each grip square is one quad of 4 vertices, so 5 squares give 20 and a hidden grip gives 0.
    EXPECT_EQ(grip.count, 4 * c.squares) << c.form << " " << c.height;
    if (c.squares == 5) {
      EXPECT_EQ(grip.min.x, 3.0f);
      EXPECT_EQ(grip.min.y, 4.0f);
      // The last of the five squares starts 16 below the first one's top at 4 and is 2 high, which
      // ends the grip at 22.
      EXPECT_EQ(grip.max.y, 4.0f + 16.0f + 2.0f);
    }
  }
  const auto keys = d::form("FormEncryption", {{0, 0}, {555, 319}}, {555, 319});
  const ImDrawData& data = frame([&](DrawArea& area) { d::static_controls(keys, area, "toolStrip2"); });
  // The line is 1 pixel wide and 22 high, placed 3 right of and 4 below the separator's corner.
  const ImRect sep = d::control_rect(keys, "toolStripSeparator1");
  expect_bounds(vertices_of(data, rgb(0xA0A0A0)), {{sep.Min.x + 3, sep.Min.y + 4}, {sep.Min.x + 4, sep.Min.y + 26}},
                "separator");
}

// The stored distance of 230 is larger than the container's own width of 200, so the form needs
// the clamp even at its natural size. The text is parsed during static initialisation, where
// malformed JSON would throw before a single test runs.
const nlohmann::json kSplitTree = nlohmann::json::parse(R"json({"F": {"class": "A.F", "size": [200, 100], "order": {},
  "p": {}, "controls": {
    "split": {"parent": "$form", "type": "SplitContainer", "xy": [0, 0], "size": [200, 100],
              "p": {"Dock": "System.Windows.Forms.DockStyle.Fill", "SplitterDistance": "230"}}}}})json");

// The first panel may reach at most the width less 29, that is 4 for the bar and 25 for the second
// panel: 200 gives 171 and 500 leaves 230 as stored. At 40 the result is 11, less than the 25 at
// which a drag stops, so the upper limit wins when both cannot hold.
TEST_F(DesignerWidgets, SplitContainerClampsItsDistance) {
  struct Case {
    float width;
    float panel1_right;
  };
  for (const Case c : {Case{200, 171}, Case{40, 11}, Case{500, 230}}) {
    d::FormView out;
    frame([&](DrawArea& area) {
      // The returned view carries the two panels' rectangles under the container's name with a
      // suffix; later drawing inside the panels would use that view, not the one passed in.
      out = d::split_container(d::form_in(kSplitTree, "F", {{0, 0}, {c.width, 100}}, {200, 100}), area, "split");
    });
    EXPECT_EQ(out.rect_overrides.at("split__Panel1").Max.x, c.panel1_right) << c.width;
    EXPECT_EQ(out.rect_overrides.at("split__Panel2").Min.x, c.panel1_right + 4) << c.width;
    EXPECT_EQ(out.rect_overrides.at("split__Panel2").Max.x, c.width) << c.width;
  }
}

// A fit narrows the first panel, or leaves it out (no bar, the second panel
// over the whole container); the distance itself stays, so a container wide
// again has the first panel back at it.
TEST_F(DesignerWidgets, SplitContainerFollowsItsFit) {
  // The room is the width without the 4-pixel bar. Width 254 leaves 250, so the panel gets 150;
  // width 153 leaves 149, just under the threshold, and the panel is dropped.
  const auto fit = [](float distance, float room) { return room >= 150.0f ? std::min(distance, room - 100.0f) : 0.0f; };
  struct Case {
    float width;
    float panel1_right;
    float panel2_left;
  };
  // The cases share one context and their order matters: 500 follows 153, so a fit that overwrote
  // the distance would show up there.
  for (const Case c : {Case{400, 230, 234}, Case{254, 150, 154}, Case{153, 0, 0}, Case{500, 230, 234}}) {
    d::FormView out;
    frame([&](DrawArea& area) {
      out = d::split_container(d::form_in(kSplitTree, "F", {{0, 0}, {c.width, 100}}, {200, 100}), area, "split", fit);
    });
    EXPECT_EQ(out.rect_overrides.at("split__Panel1").Max.x, c.panel1_right) << c.width;
    EXPECT_EQ(out.rect_overrides.at("split__Panel2").Min.x, c.panel2_left) << c.width;
    EXPECT_EQ(out.rect_overrides.at("split__Panel2").Max.x, c.width) << c.width;
  }
}

TEST_F(DesignerWidgets, SplitBarDragStopsAtTheLowerLimit) {
  d::FormView out;
  // The key under which the distance is kept depends on the view and the area, so it is computed
  // inside the frame and used after it.
  std::uint64_t key = 0;
  const auto draw = [&](DrawArea& area) {
    out = d::split_container(d::form_in(kSplitTree, "F", {{0, 0}, {200, 100}}, {200, 100}), area, "split");
    key = d::split_distance_key(out, area, "split");
  };
  auto& headless = ui.headless();
  // At width 200 the bar spans 171 to 175, so 173 grabs it. Each input step gets its own frame, so
  // the hover, the press and the moves are seen one after another.
  headless.move_mouse({173, 50});
  frame(draw);
  headless.press_mouse();
  frame(draw);
  headless.move_mouse({120, 50});
  frame(draw);
  // The pointer went from 173 to 120, 53 to the left, and the panel from 171 to 118. The drag thus
  // starts from the clamped distance, not from the stored 230.
  EXPECT_EQ(out.rect_overrides.at("split__Panel1").Max.x, 118.0f);
  headless.move_mouse({2, 50});
  frame(draw);
  // The same sum would give 171 - 171 = 0 here, so this is the lower limit of 25.
  EXPECT_EQ(out.rect_overrides.at("split__Panel1").Max.x, 25.0f);
  headless.release_mouse();
  frame(draw);
  EXPECT_EQ(ui.context().memory().read<float>(key), 25.0f);
  // The next frame draws from the kept distance.
  headless.move_mouse({600, 500});
  frame(draw);
  EXPECT_EQ(out.rect_overrides.at("split__Panel1").Max.x, 25.0f);
}

TEST_F(DesignerWidgets, ListBoxClickSelectsDoubleClickReports) {
  const auto view = d::form("FormEncryption", {{0, 0}, {555, 319}}, {555, 319});
  const std::vector<std::string> items = {"alpha", "beta", "gamma", "delta", "epsilon"};
  // One flag fewer than there are items: the last row has none and must still be drawn.
  const std::vector<bool> flags = {false, false, false, true};
  std::optional<std::size_t> selection;
  bool reported = false;
  const auto draw = [&](DrawArea& area) {
    // A click takes several frames, so the result is gathered over them. The call stands on the
    // left of the || because the list must be drawn even after it has reported.
    reported = d::list_box_style(view, area, "lbKeys", items, selection, flags) || reported;
  };
  const ImRect r = d::control_rect(view, "lbKeys");
  const float step = 15.0f + ImGui::GetStyle().ItemSpacing.y;
  // Row 3 starts 1 below the top, for the outline, plus three steps; 7 more is about the middle of
  // a 15-pixel row. With a spacing of 4 that is 1 + 57 + 7 = 65.
  const ImVec2 row3{r.Min.x + 20.0f, r.Min.y + 1.0f + 3.0f * step + 7.0f};
  ui.click(row3, draw);
  EXPECT_EQ(selection, 3u);
  EXPECT_FALSE(reported);
  // The same point again, directly after the first click, makes the pair a double click.
  ui.click(row3, draw);
  EXPECT_TRUE(reported);
  EXPECT_EQ(selection, 3u);

  // The flagged, selected row: red text on the blue fill; the frame outline.
  ui.headless().move_mouse({700, 500});
  const ImDrawData& data = frame(draw);
  const auto fill = vertices_of(data, rgb(0x0078D7));
  EXPECT_EQ(fill.min.y, r.Min.y + 1.0f + 3.0f * step);
  // The fill covers the row's 15 pixels and leaves out the spacing below it.
  EXPECT_EQ(fill.max.y, r.Min.y + 1.0f + 3.0f * step + 15.0f);
  const auto red = vertices_of(data, rgb(0xFF0000));
  EXPECT_GT(red.count, 0);
  EXPECT_GE(red.min.y, fill.min.y);
  EXPECT_LE(red.max.y, fill.max.y);
  expect_outline(vertices_of(data, rgb(0x7A7A7A)), r, "outline");

  const auto borderless =
      d::with_property_text(d::form("FormEncryption", {{0, 0}, {555, 319}}, {555, 319}), "lbKeys", "BorderStyle",
                            "System.Windows.Forms.BorderStyle.None");
  const ImDrawData& plain = frame([&](DrawArea& area) {
    std::optional<std::size_t> none;
    (void)d::list_box_style(borderless, area, "lbKeys", items, none, {});
  });
  EXPECT_EQ(vertices_of(plain, rgb(0x7A7A7A)).count, 0);
}

TEST_F(DesignerWidgets, ComboFaceOnlyInAnEnabledArea) {
  const auto view = d::form("FormSDCard", {{0, 0}, {352, 347}}, {352, 347});
  const ImDrawData& shown = frame([&](DrawArea& area) { d::combo_box_face(view, area, "cbMaxLogSize", "1 GB"); });
  const ImRect r = d::control_rect(view, "cbMaxLogSize");
  // The white face stays 1 pixel inside the control on all sides.
  expect_bounds(vertices_of(shown, rgb(0xFFFFFF)), {{r.Min.x + 1, r.Min.y + 1}, {r.Max.x - 1, r.Max.y - 1}}, "face");
  const ImDrawData& hidden = frame(
      [&](DrawArea& area) {
        // The area has to be disabled before the widget is drawn, since the widget looks at its
        // state while drawing.
        area.disable();
        d::combo_box_face(view, area, "cbMaxLogSize", "1 GB");
      },
      true);
  EXPECT_EQ(vertices_of(hidden, rgb(0xFFFFFF)).count, 0);
}

// Property values are kept as source text, which is why strings carry their own quotes and numbers
// are strings. Both labels are far taller than one line of text, so centred and corner placement
// can be told apart.
const nlohmann::json kBoxTree = nlohmann::json::parse(R"json({"F": {"class": "A.F", "size": [400, 300], "order": {},
  "p": {}, "controls": {
    "middle": {"parent": "$form", "type": "Label", "xy": [10, 10], "size": [200, 40],
               "p": {"Text": "\"Middle\"", "AutoSize": "true",
                     "TextAlign": "System.Drawing.ContentAlignment.MiddleLeft"}},
    "auto":   {"parent": "$form", "type": "Label", "xy": [10, 60], "size": [200, 40],
               "p": {"Text": "\"Auto\"", "AutoSize": "true", "TextAlign": "System.Drawing.ContentAlignment.TopCenter"}},
    "box255": {"parent": "$form", "type": "TextBox", "xy": [10, 110], "size": [200, 20], "p": {"MaxLength": "255"}},
    "boxneg": {"parent": "$form", "type": "TextBox", "xy": [10, 140], "size": [200, 20], "p": {"MaxLength": "-1"}},
    "check":  {"parent": "$form", "type": "CheckBox", "xy": [10, 170], "size": [150, 17], "p": {"Text": "\"Check\""}},
    "radioA": {"parent": "$form", "type": "RadioButton", "xy": [10, 200], "size": [150, 17], "p": {"Text": "\"A\""}},
    "radioB": {"parent": "$form", "type": "RadioButton", "xy": [10, 225], "size": [150, 17], "p": {"Text": "\"B\""}}
  }}})json");

// The rectangle equals the stored size, so the controls lie at the coordinates written in the
// tree.
d::FormView box_view() { return d::form_in(kBoxTree, "F", {{0, 0}, {400, 300}}, {400, 300}); }

TEST_F(DesignerWidgets, LabelsCentreOnlyForMiddleAlignments) {
  const auto view = box_view();
  struct Case {
    const char* control;
    float lowest_top;   // the glyphs' top lies at or below this
    float highest_top;  // and above this
  };
  // "middle": 40 high from y 10, centred: the glyphs sit around y 30.
  // "auto": drawn at its corner: the glyphs start near y 61.
  for (const Case c : {Case{"middle", 20.0f, 30.0f}, Case{"auto", 60.0f, 66.0f}}) {
    const ImDrawData& data = frame([&](DrawArea& area) { d::label(view, area, c.control, d::control_text_label(view, c.control)); });
    const auto black = vertices_of(data, rgb(0x000000));
    // Without glyphs the extents below would mean nothing, so the test stops here.
    ASSERT_GT(black.count, 0) << c.control;
    EXPECT_GE(black.min.y, c.lowest_top) << c.control;
    EXPECT_LT(black.min.y, c.highest_top) << c.control;
  }
}

TEST_F(DesignerWidgets, TextBoxTakesItsLimitFromTheForm) {
  const auto view = box_view();
  const std::string full(255, 'x');
  struct Case {
    const char* control;
    std::size_t kept;
  };
  // The box takes 255 characters; the 256th is refused only where the form
  // sets that limit.
  for (const Case c : {Case{"box255", 255}, Case{"boxneg", 256}}) {
    // A fresh text for each case; the box edits it through the reference, so it must outlive the
    // frames.
    std::string text;
    const ImRect r = d::control_rect(view, c.control);
    const auto draw = [&](DrawArea& area) { (void)d::text_box(view, area, c.control, text, false); };
    ui.click({r.Min.x + 20.0f, r.Min.y + 10.0f}, draw);
    ui.headless().type(full.c_str());
    frame(draw);
    EXPECT_EQ(text.size(), 255u) << c.control;
    ui.headless().type("y");
    frame(draw);
    // With MaxLength 255 the text stays at 255; with -1 there is no such limit and it grows to
    // 256.
    EXPECT_EQ(text.size(), c.kept) << c.control;
    ui.click({390.0f, 290.0f}, draw);  // away: the box lets go of the focus
  }
}

TEST_F(DesignerWidgets, CheckBoxAndRadioButtonsFollowClicks) {
  const auto view = box_view();
  bool flag = false;
  bool changed = false;
  const ImRect check = d::control_rect(view, "check");
  ui.click({check.Min.x + 6.0f, check.Min.y + 8.0f},
           [&](DrawArea& area) { changed = d::check_box(view, area, "check", flag) || changed; });
  EXPECT_TRUE(flag);
  EXPECT_TRUE(changed);

  // Both buttons share this one value and are checked when it equals their own, so radioA starts
  // out checked. One takes the variable itself, the other a std::ref to it.
  std::uint8_t choice = 1;
  const auto draw = [&](DrawArea& area) {
    d::radio_button_choice(view, area, "radioA", choice, std::uint8_t{1});
    d::radio_button_choice_ref(view, area, "radioB", std::ref(choice), std::uint8_t{2});
  };
  const ImRect b = d::control_rect(view, "radioB");
  const ImVec2 on_b{b.Min.x + 6.0f, b.Min.y + 8.0f};
  // A right click changes nothing; a primary click on the unchecked one does.
  auto& headless = ui.headless();
  headless.move_mouse(on_b);
  frame(draw);
  // Button 1 is the right one in ImGui.
  headless.press_mouse(1);
  frame(draw);
  headless.release_mouse(1);
  frame(draw);
  EXPECT_EQ(choice, 1);
  ui.click(on_b, draw);
  EXPECT_EQ(choice, 2);
  // Clicking the checked one again keeps the choice.
  ui.click(on_b, draw);
  EXPECT_EQ(choice, 2);
}

}  // namespace
