#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include "haldora/common/forms.hpp"
#include "haldora/editors/designer/form.hpp"
#include "haldora/editors/designer/readers.hpp"
#include "haldora/editors/winforms/painting.hpp"
#include "ui_fixture.hpp"

namespace {

namespace d = haldora::editors::designer;
namespace wf = haldora::editors::winforms;
using wf::FormFontFamily;

struct RectRow {
  const char* control;
  float x0, y0, x1, y1;
};

void expect_rect(const d::FormView& view, const RectRow& row) {
  const ImRect r = d::control_rect(view, row.control);
  EXPECT_EQ(r.Min.x, row.x0) << row.control;
  EXPECT_EQ(r.Min.y, row.y0) << row.control;
  EXPECT_EQ(r.Max.x, row.x1) << row.control;
  EXPECT_EQ(r.Max.y, row.y1) << row.control;
}

// A stored form finds its controls through its name index: every control
// of every stored form is the tree's own description, and a name the form
// lacks (another form's control among them) is the null value.
TEST(DesignerForm, StoredFormsFindEveryControlOfTheirOwn) {
  const nlohmann::json& tree = d::designer_tree();
  ASSERT_TRUE(tree.is_object());
  std::size_t controls_seen = 0;
  for (auto form_it = tree.begin(); form_it != tree.end(); ++form_it) {
    const auto view = d::form(form_it.key(), {{0, 0}, {100, 100}}, {100, 100});
    ASSERT_NE(view.controls_index, nullptr) << form_it.key();
    const nlohmann::json& controls = d::member(*form_it, "controls");
    for (auto it = controls.begin(); it != controls.end(); ++it, ++controls_seen) {
      EXPECT_EQ(&view.control(it.key()), &*it) << form_it.key() << "/" << it.key();
    }
    EXPECT_TRUE(view.control("no such control").is_null());
    EXPECT_TRUE(view.control("").is_null());
  }
  EXPECT_GT(controls_seen, 100u);
  const auto s3 = d::form("FormS3", {{0, 0}, {100, 100}}, {100, 100});
  const auto trigger = d::form("FormTrigger", {{0, 0}, {100, 100}}, {100, 100});
  const nlohmann::json& trigger_controls = d::member(tree["FormTrigger"], "controls");
  for (auto it = trigger_controls.begin(); it != trigger_controls.end(); ++it) {
    if (!d::member(d::member(tree["FormS3"], "controls"), it.key()).is_null()) continue;
    EXPECT_TRUE(s3.control(it.key()).is_null()) << it.key();
    EXPECT_FALSE(trigger.control(it.key()).is_null()) << it.key();
  }
}

TEST(DesignerForm, KeysCaptionLaidOutInAWiderArea) {
  const auto [w, h] = haldora::common::stored_form_size("FormKeysCaption");
  EXPECT_EQ(w, 264.0f);
  EXPECT_EQ(h, 156.0f);
  const auto view = d::form("FormKeysCaption", {{0, 0}, {364, 156}}, {w, h});
  EXPECT_EQ(view.stored_size[0], 264.0f);
  EXPECT_EQ(view.stored_size[1], 156.0f);
  const RectRow rows[] = {
      {"panel2", 0, 0, 364, 156},    {"panel1", 0, 0, 364, 18},        {"label1", 10, 2, 127, 15},
      {"label2", 12, 50, 66, 63},    {"tbCaption", 13, 66, 253, 86},   {"btnOK", 196, 127, 271, 150},
      {"btnCancel", 277, 127, 352, 150}, {"lblKeyError", 13, 89, 129, 102},
  };
  for (const auto& row : rows) expect_rect(view, row);
  EXPECT_FALSE(d::control_visible(view, "lblKeyError"));
  EXPECT_TRUE(d::control_visible(view, "tbCaption"));
}

TEST(DesignerForm, KeysCaptionInAnAreaFiftyTaller) {
  const auto view = d::form("FormKeysCaption", {{0, 0}, {364, 206}}, {264, 156});
  const RectRow rows[] = {
      {"panel2", 0, 0, 364, 206},
      {"panel1", 0, 0, 364, 18},
      {"btnOK", 196, 177, 271, 200},
      {"btnCancel", 277, 177, 352, 200},
      {"tbCaption", 13, 66, 253, 86},
  };
  for (const auto& row : rows) expect_rect(view, row);
}

TEST(DesignerForm, TwoThreadsShareOneParse) {
  const nlohmann::json* seen[2] = {};
  std::thread a([&] { seen[0] = &d::designer_tree(); });
  std::thread b([&] { seen[1] = &d::designer_tree(); });
  a.join();
  b.join();
  EXPECT_EQ(seen[0], seen[1]);
  EXPECT_EQ(seen[0], &d::designer_tree());
  EXPECT_EQ(d::designer_parse_count(), 1u);
  EXPECT_TRUE(seen[0]->is_object());
}

TEST(DesignerForm, PropertiesOverridesAndMissingForms) {
  auto view = d::form("FormS3", {{0, 0}, {558, 124}}, {558, 124});
  // The stored expression, quotes and all.
  EXPECT_EQ(d::control_prop(view, "label1", "Text"), "\"AES key (hex):\"");
  EXPECT_EQ(d::control_prop(view, "label1", "Nothing"), "");
  EXPECT_EQ(d::control_prop(view, "nope", "Text"), "");

  const auto missing = d::form("FormNowhere", {{0, 0}, {10, 10}}, {0, 0});
  EXPECT_TRUE(missing.form().is_null());
  EXPECT_EQ(d::control_prop(missing, "label1", "Text"), "");
  EXPECT_FALSE(d::control_visible(missing, "label1"));
  EXPECT_EQ(d::control_rect(missing, "$form").Max.x, 10.0f);

  auto messages = d::form("FormMessages", {{0, 0}, {853, 501}}, {853, 501});
  auto other = d::form("FormMessages", {{0, 0}, {853, 501}}, {853, 501});
  const std::string stored(d::control_prop(messages, "colPeriod", "HeaderText"));
  messages = d::with_property_text(std::move(messages), "colPeriod", "HeaderText", "\"Period (ms)\"");
  messages = d::with_property_text(std::move(messages), "colPeriod", "HeaderText", "\"Period\"");
  messages = d::with_property_text(std::move(messages), "ghost", "Width", "66");
  EXPECT_EQ(d::control_prop(messages, "colPeriod", "HeaderText"), "\"Period\"");
  EXPECT_EQ(d::control_prop(messages, "ghost", "Width"), "66");
  // The second view of the same form sees none of it.
  EXPECT_EQ(d::control_prop(other, "colPeriod", "HeaderText"), stored);
  EXPECT_EQ(d::control_prop(other, "ghost", "Width"), "");
}

// A small tree of our own for the rules the stored forms do not show.
const nlohmann::json kTree = nlohmann::json::parse(R"json({
  "F": {
    "class": "FenwyrApps.Forms.FormMessages",
    "size": [300, 200.0],
    "p": {"BackColor": "System.Drawing.Color.FromArgb(41, 73, 95)"},
    "order": {"strip": ["b1", "b2", 7, "t1", "b3"]},
    "controls": {
      "fill":   {"parent": "$form", "type": "Panel", "xy": [0, 0], "size": [300, 200],
                 "p": {"Dock": "System.Windows.Forms.DockStyle.Fill", "ForeColor": "System.Drawing.Color.White"}},
      "inner":  {"parent": "fill", "type": "Panel", "xy": [10, 10], "size": [280, 180],
                 "p": {"Dock": "DockStyle.Fill"}},
      "deep":   {"parent": "inner", "type": "Label", "xy": [5, 5], "size": [50, 13], "p": {}},
      "bottom": {"parent": "$form", "type": "Panel", "xy": [0, 170], "size": [300, 30],
                 "p": {"Dock": "System.Windows.Forms.DockStyle.Bottom"}},
      "br":     {"parent": "$form", "type": "Button", "xy": [200, 160], "size": [75, 23],
                 "p": {"Anchor": "System.Windows.Forms.AnchorStyles.Bottom | System.Windows.Forms.AnchorStyles.Right"}},
      "tlr":    {"parent": "$form", "type": "TextBox", "xy": [10, 40], "size": [100, 20],
                 "p": {"Anchor": "System.Windows.Forms.AnchorStyles.Top | System.Windows.Forms.AnchorStyles.Left | System.Windows.Forms.AnchorStyles.Right"}},
      "x__ContentPanel": {"parent": "$form", "type": "Panel", "xy": [0, 25], "size": [300, 175], "p": {}},
      "TopToolStripPanel": {"parent": "$form", "type": "Panel", "xy": [0, 0], "size": [0, 0], "p": {}},
      "topchild": {"parent": "TopToolStripPanel", "type": "Label", "xy": [3, 0], "size": [40, 25], "p": {}},
      "split__Panel1": {"parent": "$form", "type": "Panel", "xy": [0, 0], "size": [100, 200], "p": {}},
      "inpanel": {"parent": "split__Panel1", "type": "Panel", "xy": [0, 0], "size": [100, 50],
                  "p": {"Dock": "System.Windows.Forms.DockStyle.Top"}},
      "strip":  {"parent": "$form", "type": "ToolStripEx", "xy": [0, 0], "size": [300, 25],
                 "p": {"Name": "\"strip\""}},
      "b1":     {"parent": "strip", "type": "ToolStripButton", "xy": [0, 0], "size": [50, 22],
                 "p": {"Text": "\"One\"", "Image": "(System.Drawing.Image)resources.GetObject(\"b1.Image\")"}},
      "b2":     {"parent": "strip", "type": "ToolStripButton", "xy": [0, 0], "size": [60, 22],
                 "p": {"Visible": "false"}},
      "t1":     {"parent": "strip", "type": "ToolStripTextBox", "xy": [0, 0], "size": [100, 23], "p": {}},
      "b3":     {"parent": "strip", "type": "ToolStripDropDownButton", "xy": [0, 0], "size": [80, 22.0],
                 "p": {"Text": "\"Three\"", "Image": "global::FenwyrApps.Properties.Resources.open"}},
      "hidden": {"parent": "$form", "type": "Panel", "xy": [0, 0], "size": [10, 10], "p": {"Visible": "false"}},
      "child":  {"parent": "hidden", "type": "Label", "xy": [0, 0], "size": [10, 10], "p": {}},
      "lonely": {"parent": "$form", "type": "Label", "xy": [0, 0], "size": [10, 10], "p": {"Visible": "false"}},
      "style":  {"parent": "", "type": "DataGridViewCellStyle", "xy": [0, 0], "size": [0, 0], "p": {}},
      "int31":  {"parent": "$form", "type": "Label", "xy": [0, 0], "size": [31, 31], "p": {}},
      "real31": {"parent": "$form", "type": "Label", "xy": [0.0, 0.0], "size": [31.0, 31.0], "p": {}},
      "crlf":   {"parent": "$form", "type": "Label", "xy": [0, 0], "size": [0, 0],
                 "p": {"Text": "\"a\\r\\nb\""}},
      "raw":    {"parent": "$form", "type": "Label", "xy": [0, 0], "size": [0, 0],
                 "p": {"Text": "a\\r\\nb \"c"}}
    }
  }
})json");

d::FormView tree_view(const ImRect& area) { return d::form_in(kTree, "F", area, {300, 200}); }

TEST(DesignerRect, DockAnchorAndGrowthLevelByLevel) {
  // 100 wider and 50 taller than the stored 300 x 200.
  const auto view = tree_view({{0, 0}, {400, 250}});
  const RectRow rows[] = {
      {"fill", 0, 0, 400, 250},
      {"inner", 10, 10, 390, 240},  // grows with its own parent's growth
      {"deep", 15, 15, 65, 28},
      {"bottom", 0, 220, 400, 250},
      {"br", 300, 210, 375, 233},
      {"tlr", 10, 40, 210, 60},
      {"x__ContentPanel", 0, 25, 400, 250},  // no Dock: a content panel fills
      {"topchild", 3, 0, 43, 25},             // a 0 x 0 parent keeps its children's sizes
      {"$form", 0, 0, 400, 250},
      {"", 0, 0, 400, 250},
  };
  for (const auto& row : rows) expect_rect(view, row);

  auto split = tree_view({{0, 0}, {400, 250}});
  split.rect_overrides["split__Panel1"] = ImRect{{0, 0}, {160, 250}};
  split.rect_overrides["$form"] = ImRect{{1, 1}, {2, 2}};  // never consulted for the form itself
  expect_rect(split, {"inpanel", 0, 0, 160, 50});
  expect_rect(split, {"$form", 0, 0, 400, 250});
}

TEST(DesignerRect, StripItemsLeftToRight) {
  // Items: b1 50, b2 hidden, t1 100, b3 80 = 230, plus the grip's 8.
  const auto wide = tree_view({{0, 0}, {300, 200}});
  expect_rect(wide, {"b1", 8, 1, 58, 23});
  expect_rect(wide, {"t1", 58, 5, 158, 26});
  expect_rect(wide, {"b3", 158, 1, 238, 23});

  // Needed 238: an available width of 237.5 + 0.5 is just enough, 236.5 + 0.5 collapses.
  const auto fits = tree_view({{0, 0}, {237.5f, 200}});
  expect_rect(fits, {"b3", 158, 1, 238, 23});
  const auto collapsed = tree_view({{0, 0}, {236.5f, 200}});
  // b1 shows its image alone: 23 wide; b3 has an image and a caption: 23 + 9.
  expect_rect(collapsed, {"b1", 8, 1, 31, 23});
  expect_rect(collapsed, {"t1", 31, 5, 131, 26});
  expect_rect(collapsed, {"b3", 131, 1, 163, 23});
  EXPECT_EQ(d::strip_icon_width(wide, "t1"), std::nullopt);
  EXPECT_EQ(d::strip_items_width(wide, kTree["F"]["order"]["strip"]), 230.0f);
}

TEST(DesignerRectDeathTest, UnknownControlStops) {
  const auto view = d::form("FormKeysCaption", {{0, 0}, {264, 156}}, {264, 156});
  EXPECT_DEATH((void)d::control_rect(view, "nope"), "unknown FormKeysCaption control nope");
}

TEST(DesignerReaders, IntegerAndRealNumbersReadAlike) {
  const auto view = tree_view({{0, 0}, {300, 200}});
  const ImRect a = d::control_rect(view, "int31");
  const ImRect b = d::control_rect(view, "real31");
  EXPECT_EQ(a.Max.x, 31.0f);
  EXPECT_EQ(a.Max.x, b.Max.x);
  EXPECT_EQ(a.Max.y, b.Max.y);
  EXPECT_EQ(d::json_number(nlohmann::json::parse("31")), d::json_number(nlohmann::json::parse("31.0")));
  EXPECT_EQ(d::json_number(nlohmann::json::parse("-4")), -4.0f);
  EXPECT_EQ(d::json_number(nlohmann::json::parse("\"31\"")), 0.0f);
}

TEST(DesignerReaders, VisibilityWalksUpThroughParents) {
  auto view = tree_view({{0, 0}, {300, 200}});
  struct Case {
    const char* control;
    bool visible;
  };
  const Case plain[] = {{"deep", true}, {"child", false}, {"lonely", false}, {"style", false},
                        {"nowhere", false}, {"$form", true}, {"", true}};
  for (const auto& c : plain) EXPECT_EQ(d::control_visible(view, c.control), c.visible) << c.control;
  view.visible_overrides["lonely"] = true;
  view.visible_overrides["child"] = true;  // cannot unhide under a hidden parent
  view.visible_overrides["deep"] = false;
  const Case forced[] = {{"lonely", true}, {"child", false}, {"deep", false}, {"inner", true}};
  for (const auto& c : forced) EXPECT_EQ(d::control_visible(view, c.control), c.visible) << c.control;
}

TEST(DesignerReaders, FontTexts) {
  struct Case {
    const char* text;
    const char* type;
    d::FontChoice expected;
  };
  const Case cases[] = {
      {"", "ToolStripButton", {FormFontFamily::SegoeUi, 9.0f}},
      {"", "Label", {FormFontFamily::MsSansSerif, 8.25f}},
      {"", "ToolStrip", {FormFontFamily::SegoeUi, 9.0f}},
      {"", "ToolStri", {FormFontFamily::MsSansSerif, 8.25f}},
      {"new System.Drawing.Font(\"Arial\", 8.25f, System.Drawing.FontStyle.Bold, "
       "System.Drawing.GraphicsUnit.Point, ((byte)(0)))",
       "Label",
       {FormFontFamily::MsSansSerifBold, 8.25f}},
      {"new System.Drawing.Font(\"Microsoft Sans Serif\", 20.25f, System.Drawing.GraphicsUnit.Point, ((byte)(0)))",
       "Label",
       {FormFontFamily::MsSansSerif, 20.25f}},
      {"new System.Drawing.Font(\"Segoe UI\", 9f)", "Label", {FormFontFamily::SegoeUi, 9.0f}},
      {"new System.Drawing.Font(\"Segoe UI\", 12f, System.Drawing.FontStyle.Bold)", "Label",
       {FormFontFamily::SegoeUiBold, 12.0f}},
      {"new System.Drawing.Font(\"Segoe UI\",  10.5 )", "Label", {FormFontFamily::SegoeUi, 10.5f}},
      // Only a lower-case suffix is taken off: 9F does not read.
      {"new System.Drawing.Font(\"Segoe UI\", 9F)", "Label", {FormFontFamily::SegoeUi, 8.25f}},
      {"new System.Drawing.Font(\"Tahoma\")", "Label", {FormFontFamily::MsSansSerif, 8.25f}},
      {"new System.Drawing.Font(\"Tahoma\", big)", "Label", {FormFontFamily::MsSansSerif, 8.25f}},
  };
  for (const auto& c : cases) EXPECT_EQ(d::font_choice(c.text, c.type), c.expected) << c.text;
}

TEST(DesignerReaders, ColourTexts) {
  struct Case {
    const char* text;
    std::optional<ImU32> expected;
  };
  const Case cases[] = {
      {"System.Drawing.Color.FromArgb(41, 73, 95)", IM_COL32(0x29, 0x49, 0x5F, 255)},
      {"System.Drawing.Color.FromArgb(128, 255, 0, 0)", IM_COL32(128, 0, 0, 128)},
      {"System.Drawing.Color.FromArgb(0, 255, 10, 10)", IM_COL32(0, 0, 0, 0)},
      {"System.Drawing.Color.FromArgb(255, 1, 2, 3)", IM_COL32(1, 2, 3, 255)},
      {"System.Drawing.Color.FromArgb(10, 300, 20, 30)", IM_COL32(10, 20, 30, 255)},
      {"System.Drawing.Color.FromArgb(((int)(((byte)(10)))), 300, 20, 30)", std::nullopt},
      {"System.Drawing.Color.FromArgb(+10, 20, 30)", IM_COL32(10, 20, 30, 255)},
      {"System.Drawing.Color.FromArgb(10, 20)", std::nullopt},
      {"System.Drawing.Color.FromArgb(1, 2, 3, 4, 5)", std::nullopt},
      {"System.Drawing.SystemColors.HighlightText", IM_COL32(255, 255, 255, 255)},
      {"System.Drawing.SystemColors.Control", IM_COL32(0xF0, 0xF0, 0xF0, 255)},
      {"System.Drawing.Color.LightSeaGreen", IM_COL32(0x1D, 0xA0, 0x99, 255)},
      {"System.Drawing.Color.MediumTurquoise", IM_COL32(0x41, 0xBC, 0xB8, 255)},
      {"System.Drawing.Color.Transparent", IM_COL32(0, 0, 0, 0)},
      {"Crimson", IM_COL32(0xDC, 0x14, 0x3C, 255)},
      {"System.Drawing.Color.Magenta", std::nullopt},
      {"System.Drawing.Color.Empty", std::nullopt},
      {"System.Drawing.Color.red", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(d::parse_form_color(c.text), c.expected) << c.text;
}

TEST(DesignerReaders, PremultipliedAlphaRoundsForEveryPair) {
  for (int a = 1; a < 255; ++a) {
    for (int c = 0; c < 256; ++c) {
      const std::string text = "FromArgb(" + std::to_string(a) + ", " + std::to_string(c) + ", 0, 0)";
      const auto colour = d::parse_form_color(text);
      ASSERT_TRUE(colour.has_value()) << text;
      const auto want = static_cast<ImU32>(std::lround(static_cast<double>(c) * a / 255.0));
      ASSERT_EQ((*colour >> IM_COL32_R_SHIFT) & 0xFF, want) << text;
      ASSERT_EQ((*colour >> IM_COL32_A_SHIFT) & 0xFF, static_cast<ImU32>(a)) << text;
    }
  }
  // Alpha 0 and 255 are the two exact ends.
  for (int c = 0; c < 256; ++c) {
    const auto s = std::to_string(c);
    EXPECT_EQ(d::parse_form_color("(0, " + s + ", 0, 0)"), IM_COL32(0, 0, 0, 0));
    EXPECT_EQ(d::parse_form_color("(255, " + s + ", 0, 0)"), IM_COL32(c, 0, 0, 255));
  }
}

TEST(DesignerReaders, ForeColourImageAndCaption) {
  const auto view = tree_view({{0, 0}, {300, 200}});
  EXPECT_EQ(d::control_fore_color(view, "deep"), IM_COL32(255, 255, 255, 255));  // from "fill"
  EXPECT_EQ(d::control_fore_color(view, "br"), IM_COL32(0, 0, 0, 255));
  EXPECT_EQ(d::control_image(view, "b1"), "FenwyrApps.Forms.FormMessages/b1.Image");
  EXPECT_EQ(d::control_image(view, "b3"), "FenwyrApps.Properties.Resources/open");
  EXPECT_EQ(d::control_image(view, "b2"), std::nullopt);
  EXPECT_EQ(d::control_text_label(view, "crlf"), "a\r\nb");
  EXPECT_EQ(d::control_text_label(view, "raw"), "a\nb \"c");
  const auto keys = d::form("FormSendCredentialsPassword", {{0, 0}, {356, 136}}, {356, 136});
  EXPECT_EQ(d::control_image(keys, "btnImport"), "FenwyrApps.Forms.FormSendCredentialsPassword/btnImport.Image");
  EXPECT_EQ(d::control_image(keys, "btnExporKey"),
            "FenwyrApps.Forms.FormSendCredentialsPassword/btnExporKey.Image");
}

using DesignerFont = ui_test::FormTest;

TEST_F(DesignerFont, ControlFontNamesTheFormFamily) {
  const auto view = d::form("FormKeysCaption", {{0, 0}, {264, 156}}, {264, 156});
  frame([&](haldora::gui::DrawArea& area) {
    EXPECT_EQ(d::control_font(view, area, "label2"),
              wf::form_font(area.context(), FormFontFamily::MsSansSerif, 8.25f));
    EXPECT_EQ(d::control_font(view, area, "label1"),
              wf::form_font(area.context(), FormFontFamily::MsSansSerif, 8.25f));
  });
  const auto trace = d::form("FormTrace", {{0, 0}, {1037, 582}}, {1037, 582});
  frame([&](haldora::gui::DrawArea& area) {
    EXPECT_EQ(d::control_font(trace, area, "btnSave"), wf::form_font(area.context(), FormFontFamily::SegoeUi, 9.0f));
  });
}

}  // namespace
