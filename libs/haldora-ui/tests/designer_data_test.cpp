// Checks of the stored form descriptions themselves: the forms, their
// classes, sizes and counts, the tree's consistency, and that every text
// the readers parse does parse.
#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "haldora/editors/designer/form.hpp"
#include "haldora/editors/designer/readers.hpp"
#include "testkit/python.hpp"
#include "testkit/temp_dir.hpp"

namespace {

namespace d = haldora::editors::designer;

// What one stored form must look like. The control count takes in the controls at every depth,
// while the last text lists only the direct children, in their stored order.
struct FormRow {
  const char* name;
  const char* cls;
  const char* caption;  // decoded "Text" of the form
  float width, height;
  std::size_t controls;
  const char* top;  // the "$form" children with their types
};

// Rows are found by name, so their own order is free, but the children within a row must follow
// the order of the data. A form added to the data needs a row here, because the two sizes are
// compared.
const FormRow kForms[] = {
    {"FormAddItems", "FenwyrApps.Forms.FormAddItems", "Select Items", 868, 480, 36,
     "gridItems:DataGridView panel1:Panel toolStripButtons:ToolStripEx"},
    {"FormEncryption", "FenwyrApps.Forms.FormEncryption", "Encryption Manager", 555, 319, 15,
     "label2:Label tbKeys:TextBox lbKeys:ListBox panel1:Panel toolStrip2:ToolStripEx"},
    {"FormEncryptionOptions", "FenwyrApps.PopupForms.FormEncryptionOptions", "FormEncryptionOptions", 324, 170, 7,
     "gradientPanel1:GradientPanel"},
    {"FormEventMessage", "FenwyrApps.Forms.FormEventMessage", "Event messages", 853, 374, 91,
     "toolStripContainer1:ToolStripContainer"},
    {"FormExportOptions", "Voverorodovo.Windows.FormExportOptions", "Export data", 685, 335, 51,
     "pnlClient:Panel pnlButtons:Panel"},
    {"FormFTPPopup", "FenwyrApps.PopupForms.FormFTPPopup", "FormFTPPopup", 304, 314, 28,
     "gradientPanel1:GradientPanel"},
    {"FormKeysCaption", "FenwyrApps.Forms.FormKeysCaption", "FormKeysCaption", 264, 156, 8, "panel2:Panel"},
    {"FormMessages", "FenwyrApps.Forms.FormMessages", "Periodic messages", 853, 501, 79,
     "toolStripContainer1:ToolStripContainer"},
    {"FormMobileFtp", "FenwyrApps.FormMobileFtp", "Cloud Settings", 509, 348, 147, "tabControl1:TabControl"},
    {"FormZVD", "Voverorodovo.Windows.FormZVD", "", 1495, 674, 17,
     "dockClientPnl:DockingClientPanel toolStrip1:ToolStripEx"},
    {"FormS3", "FenwyrApps.Forms.FormS3", "S3 and AES Settings", 558, 124, 9,
     "label2:Label btnAES:Button tbAes:TextBox button2:Button label1:Label tbPath:TextBox button1:Button"},
    {"FormS3Pop", "FenwyrApps.PopupForms.FormS3Pop", "FormS3Pop", 315, 379, 29, "gradientPanel1:GradientPanel"},
    {"FormSDCard", "FenwyrApps.PopupForms.FormSDCard", "FormSDCard", 352, 347, 25, "gradientPanel1:GradientPanel"},
    {"FormScope", "Voverorodovo.Windows.FormScope", "Voverorodovo", 880, 542, 37,
     "toolStripContainer3:ToolStripContainer"},
    {"FormSendCredentialsPassword", "FenwyrApps.Forms.FormSendCredentialsPassword", "Send Credentials Password", 356,
     136, 18,
     "btnShowPass:Button tblabel:TextBox cbLabel:ComboBox label1:Label btnCancel:Button btnSend:Button "
     "tbPassword:TextBox lblPassword:Label toolStrip1:ToolStrip"},
    {"FormSnapshots", "FenwyrApps.PopupForms.FormSnapshots", "Snapshots", 534, 335, 38,
     "gradientPanel1:GradientPanel panel3:Panel toolStripEx1:ToolStripEx"},
    {"FormTrace", "Voverorodovo.Windows.FormTrace", "Trace Viewer", 1037, 582, 77,
     "mainContainer:ToolStripContainer"},
    {"FormTrigger", "FenwyrApps.Forms.FormTrigger", "Triggers", 880, 504, 106,
     "pnlTriggerText:Panel gridTriggers:FenwyrGridView pnlNewTrigger:GradientPanel toolStrip2:ToolStripEx"},
    {"FormWakeUp", "FenwyrApps.Forms.FormWakeUp", "Sleep/Wake Up Options", 338, 200, 20,
     "gradientPanel1:GradientPanel"},
    {"FormXCP", "FenwyrApps.PopupForms.FormXCP", "FormXCP", 800, 450, 18, "gradientPanel1:GradientPanel"},
};

// The tree is const, so operator[] never adds a key, and the key given to it must exist. Where a
// name may be missing, look it up through d::member or ask contains() first.
const nlohmann::json& tree() { return d::designer_tree(); }

// Joins the direct children as name:type with single spaces, so that a changed name, type or order
// shows up as one text difference. The order list holds names only; the type comes from the
// control's own entry.
std::string top_children(const nlohmann::json& form) {
  std::string out;
  for (const auto& child : form["order"]["$form"]) {
    const auto& name = child.get_ref<const std::string&>();
    if (!out.empty()) out += ' ';
    out += name + ":" + form["controls"][name]["type"].get<std::string>();
  }
  return out;
}

TEST(DesignerData, FormsClassesSizesCountsAndTopControls) {
  ASSERT_TRUE(tree().is_object());
  // Together with the lookup of each row below, equal sizes mean that the data holds no form that
  // the table leaves out.
  EXPECT_EQ(tree().size(), std::size(kForms));
  std::size_t total = 0;
  for (const auto& row : kForms) {
    const auto& form = d::member(tree(), row.name);
    ASSERT_TRUE(form.is_object()) << row.name;
    std::set<std::string> members;
    for (const auto& [key, value] : form.items()) members.insert(key);
    // The key set is compared whole, so a form with an extra key fails just as one with a missing
    // key does.
    EXPECT_EQ(members, (std::set<std::string>{"class", "controls", "order", "p", "size"})) << row.name;
    EXPECT_EQ(form["class"], row.cls) << row.name;
    // Sizes are stored as pairs, width at index 0 and height at index 1. Placed controls are read
    // the same way further down.
    EXPECT_EQ(d::json_number_at(form, "size", 0), row.width) << row.name;
    EXPECT_EQ(d::json_number_at(form, "size", 1), row.height) << row.name;
    EXPECT_EQ(form["controls"].size(), row.controls) << row.name;
    // The property holds the caption as a quoted literal within a string, so it is parsed once
    // more to take off the quotes and escapes before the comparison.
    EXPECT_EQ(nlohmann::json::parse(form["p"]["Text"].get<std::string>()), row.caption) << row.name;
    EXPECT_EQ(top_children(form), row.top) << row.name;
    total += form["controls"].size();
  }
  // A second guard on the counts: when a row and the data are changed together, this sum has to be
  // changed on purpose as well.
  EXPECT_EQ(total, 856u);
}

// The tree stores each link twice, as a child's parent and as an entry in the container's order.
// The first loop goes from the lists to the controls and the second one back, so neither side can
// change alone.
TEST(DesignerData, OrderAndParentsNameControlsOfTheForm) {
  for (const auto& [form_name, form] : tree().items()) {
    const auto& controls = form["controls"];
    for (const auto& [container, children] : form["order"].items()) {
      EXPECT_TRUE(container == "$form" || controls.contains(container)) << form_name << " order " << container;
      ASSERT_TRUE(children.is_array()) << form_name << " " << container;
      for (const auto& child : children) {
        // Stops the test here, because reading a value of another kind as a string below would
        // throw.
        ASSERT_TRUE(child.is_string()) << form_name << " " << container;
        EXPECT_TRUE(controls.contains(child.get<std::string>())) << form_name << " " << child;
        EXPECT_EQ(controls[child.get<std::string>()]["parent"], container) << form_name << " " << child;
      }
    }
    for (const auto& [name, control] : controls.items()) {
      const auto& parent = control["parent"];
      ASSERT_TRUE(parent.is_string()) << form_name << " " << name;
      const auto& p = parent.get_ref<const std::string&>();
      // An empty parent is allowed and means that no container lists the control: the loop above
      // would reject a listed child whose parent is not its container.
      EXPECT_TRUE(p.empty() || p == "$form" || controls.contains(p)) << form_name << " " << name << " in " << p;
      // Every control of the tree is listed by its container, once.
      if (!p.empty()) {
        const auto& list = form["order"][p];
        // Zero means that the container forgot the control. Two would pass the loop above, since
        // each entry by itself names a valid child with the right parent.
        EXPECT_EQ(std::count(list.begin(), list.end(), nlohmann::json(name)), 1) << form_name << " " << name;
      }
    }
  }
}

// Placed controls of one container (not docked, not tab pages, strip items,
// grid columns or chart tools, which the kit places itself) lie inside it,
// and the shown ones do not cover one another.
TEST(DesignerData, PlacedControlsStayApartInsideTheirContainer) {
  // Edges relative to the container, with x1 and y1 being position plus size.
  struct Box {
    std::string name;
    float x0, y0, x1, y1;
    bool hidden;
  };
  for (const auto& [form_name, form] : tree().items()) {
    const auto& controls = form["controls"];
    for (const auto& [container, children] : form["order"].items()) {
      // The form is not among its own controls, so its size has to come from the form entry
      // itself.
      const auto& owner = container == "$form" ? form : controls[container];
      const float width = d::json_number_at(owner, "size", 0);
      const float height = d::json_number_at(owner, "size", 1);
      std::vector<Box> boxes;
      for (const auto& child : children) {
        const auto& name = child.get_ref<const std::string&>();
        const auto& control = controls[name];
        const auto type = control["type"].get<std::string>();
        // A ToolStripButton, for example, is an item that its strip lays out. The three excepted
        // types are strips and containers with a position of their own, so they stay in the check
        // unless they are docked.
        const bool strip_item = type.starts_with("ToolStrip") && type != "ToolStrip" && type != "ToolStripEx" &&
                                type != "ToolStripContainer";
        if (control["p"].contains("Dock") || strip_item || type.starts_with("DataGridView") || type == "TabPage" ||
            type == "TabPageAdv" || type.starts_with("ChartToolBar")) {
          continue;
        }
        const float x = d::json_number_at(control, "xy", 0);
        const float y = d::json_number_at(control, "xy", 1);
        // A control without the property counts as shown; only the text "false" hides it. A hidden
        // control must still lie inside its container.
        boxes.push_back({name, x, y, x + d::json_number_at(control, "size", 0),
                         y + d::json_number_at(control, "size", 1), control["p"].value("Visible", "") == "false"});
      }
      for (std::size_t i = 0; i < boxes.size(); ++i) {
        const auto& a = boxes[i];
        // Where the container's width reads as zero there is nothing to measure against, so only
        // the overlap check below applies to its children.
        if (width > 0) {
          EXPECT_TRUE(a.x0 >= 0 && a.y0 >= 0 && a.x1 <= width && a.y1 <= height)
              << form_name << "/" << a.name << " outside " << container;
        }
        for (std::size_t j = i + 1; j < boxes.size(); ++j) {
          const auto& b = boxes[j];
          // Hidden controls may share a place with others, for instance two alternatives of which
          // one is shown at a time.
          if (a.hidden || b.hidden) continue;
          // The comparisons are strict, so controls that merely touch do not overlap: spans 10 to
          // 85 and 85 to 160 fail on 85 < 85. Both axes must overlap for one to cover the other.
          EXPECT_FALSE(a.x0 < b.x1 && b.x0 < a.x1 && a.y0 < b.y1 && b.y0 < a.y1)
              << form_name << ": " << a.name << " covers " << b.name;
        }
      }
    }
  }
}

TEST(DesignerData, EveryFontColourDockAndAnchorTextParses) {
  // The designer's size piece, read here by a pattern of our own: the font
  // reader takes off only a lower-case "f", so an upper-case one would
  // silently give 8.25.
  const std::regex size_piece(R"(^new System\.Drawing\.Font\("[^"]+", ([0-9]+(\.[0-9]+)?)f[,)])");
  const std::set<std::string> docks = {"Top", "Bottom", "Left", "Right", "Fill", "None"};
  // Fill is missing here because it is a way of docking and not a side to anchor to.
  const std::set<std::string> sides = {"Top", "Bottom", "Left", "Right"};
  int fonts = 0;
  int colours = 0;
  for (const auto& [form_name, form] : tree().items()) {
    for (const auto& [name, control] : form["controls"].items()) {
      for (const auto& [prop, value] : control["p"].items()) {
        // Taken for every property, not just the ones tested below, so a value that is not a
        // string throws and fails the test.
        const auto& text = value.get_ref<const std::string&>();
        const std::string where = form_name + "/" + name + " " + prop + ": " + text;
        if (prop == "Font") {
          std::smatch m;
          ASSERT_TRUE(std::regex_search(text, m, size_piece)) << where;
          // Both sides come from the same digits, so an exact comparison holds. The reader is also
          // given the type of the control that carries the font.
          EXPECT_EQ(d::font_choice(text, control["type"].get<std::string>()).points, std::stof(m[1].str())) << where;
          ++fonts;
        } else if (prop.ends_with("Color")) {
          // The suffix test also takes in dotted names such as
          // RowTemplate.DefaultCellStyle.SelectionBackColor, not only BackColor and ForeColor.
          EXPECT_TRUE(d::parse_form_color(text).has_value()) << where;
          ++colours;
        } else if (prop == "Dock") {
          // Takes what follows the last dot, Fill from System.Windows.Forms.DockStyle.Fill.
          // Without a dot, npos + 1 wraps to 0 and the whole text is looked up.
          EXPECT_TRUE(docks.contains(text.substr(text.rfind('.') + 1))) << where;
        } else if (prop == "Anchor") {
          std::size_t start = 0;
          // The bound includes the end of the text, so a trailing bar yields one more, empty
          // piece, which fails the check instead of being passed over.
          while (start <= text.size()) {
            const auto bar = text.find('|', start);
            // For two styles joined by " | " the first piece runs up to the bar and still has a
            // blank at its end; the second starts after the bar with a blank in front. The two
            // erase calls trim both, and they also cope with a piece of blanks only.
            std::string piece = text.substr(start, bar == std::string::npos ? std::string::npos : bar - start);
            piece.erase(0, piece.find_first_not_of(' '));
            piece.erase(piece.find_last_not_of(' ') + 1);
            EXPECT_TRUE(piece.starts_with("System.Windows.Forms.AnchorStyles.") &&
                        sides.contains(piece.substr(piece.rfind('.') + 1)))
                << where;
            if (bar == std::string::npos) break;
            start = bar + 1;
          }
        }
      }
    }
    // The form's own properties are not part of its controls, so the loop above does not reach
    // them. A form without this colour is skipped.
    const auto& back = d::member(form["p"], "BackColor");
    if (back.is_string()) {
      EXPECT_TRUE(d::parse_form_color(back.get<std::string>()).has_value()) << form_name;
    }
  }
  // Lower bounds that keep the test from passing on nothing, as it would if the property names
  // changed and no branch above were taken.
  EXPECT_GT(fonts, 10);
  EXPECT_GT(colours, 100);
}

TEST(DesignerData, ControlsTheKitAndItsCallersNameAreThere) {
  struct Pair {
    const char* form;
    const char* control;
  };
  // Names are matched exactly, including case and odd spellings: colIdent and ColTxIdent begin
  // differently. Renaming one of these controls in the data means changing its callers too.
  const Pair pairs[] = {
      {"FormKeysCaption", "panel2"},          {"FormKeysCaption", "panel1"},
      {"FormKeysCaption", "label1"},          {"FormKeysCaption", "label2"},
      {"FormKeysCaption", "tbCaption"},       {"FormKeysCaption", "btnOK"},
      {"FormKeysCaption", "btnCancel"},       {"FormKeysCaption", "lblKeyError"},
      {"FormS3", "label1"},                   {"FormMessages", "gridMessages"},
      {"FormMessages", "colPeriod"},          {"FormMessages", "btnAdd"},
      {"FormMessages", "ColTxIdent"},         {"FormMessages", "colIdent"},
      {"FormEventMessage", "gridMessages"},   {"FormEventMessage", "gridRepeat"},
      {"FormEventMessage", "gridHeaders"},    {"FormEventMessage", "colIdent"},
      {"FormEventMessage", "colRepTx"},       {"FormEventMessage", "colRepRx"},
      {"FormEventMessage", "colRxIdent"},     {"FormEventMessage", "dataGridViewTextBoxColumn8"},
      {"FormEventMessage", "dataGridViewTextBoxColumn9"},
      {"FormTrigger", "gridTriggers"},        {"FormTrigger", "ColTrigger"},
      {"FormAddItems", "btnFind"},            {"FormAddItems", "Selected"},
      {"FormAddItems", "gridItems"},          {"FormSnapshots", "gridSnapshots"},
      {"FormSendCredentialsPassword", "btnImport"}, {"FormSendCredentialsPassword", "btnExporKey"},
  };
  for (const auto& pair : pairs) {
    const auto view = d::form(pair.form, {{0, 0}, {1000, 700}}, {0, 0});
    // Comes before the rectangle is asked for, so that a missing control is reported by name
    // before the program stops.
    EXPECT_TRUE(view.control(pair.control).is_object()) << pair.form << "/" << pair.control;
    const ImRect r = d::control_rect(view, pair.control);  // stops the program when missing
    EXPECT_GE(r.Min.x, 0.0f) << pair.form << "/" << pair.control;
  }
  // The tree iterates control names in byte order.
  const auto& controls = tree()["FormSnapshots"]["controls"];
  std::vector<std::string> names;
  for (const auto& [name, control] : controls.items()) names.push_back(name);
  EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));
  // In byte order upper-case letters precede lower-case ones, C being 0x43 and b 0x62. An order
  // that ignores case would put bntCancel first.
  EXPECT_LT(std::find(names.begin(), names.end(), "ColIdent"), std::find(names.begin(), names.end(), "bntCancel"));
}

TEST(DesignerData, GridLooksTheTablesRelyOn) {
  struct Prop {
    const char* form;
    const char* control;
    const char* property;
    const char* text;
  };
  // Values are compared as the stored designer text, not as parsed values, so even a different
  // spelling of the same setting fails.
  const Prop props[] = {
      {"FormTrigger", "gridTriggers", "CellBorderStyle", "System.Windows.Forms.DataGridViewCellBorderStyle.None"},
      {"FormTrigger", "gridTriggers", "BorderStyle", "System.Windows.Forms.BorderStyle.None"},
      {"FormTrigger", "gridTriggers", "RowTemplate.DefaultCellStyle.SelectionBackColor",
       "System.Drawing.Color.PaleTurquoise"},
      {"FormTrigger", "gridTriggers", "RowTemplate.DefaultCellStyle", ""},
      {"FormMessages", "gridMessages", "GridColor", "System.Drawing.SystemColors.ControlLight"},
      {"FormMessages", "ColTxIdent", "Visible", "false"},
      {"FormEventMessage", "gridMessages", "ColumnHeadersVisible", "false"},
      {"FormEventMessage", "gridRepeat", "ColumnHeadersVisible", "false"},
      {"FormEventMessage", "gridHeaders", "ColumnHeadersVisible", ""},
      {"FormEventMessage", "colIdent", "Width", "67"},
  };
  for (const auto& p : props) {
    // A rectangle of one by one is enough, since only properties are read here and no control is
    // placed.
    const auto view = d::form(p.form, {{0, 0}, {1, 1}}, {0, 0});
    EXPECT_EQ(d::control_prop(view, p.control, p.property), p.text) << p.form << "/" << p.control;
  }
  // The cell styles the grids name give the looks of their tables.
  struct Style {
    const char* form;
    const char* grid;
    const char* property;
    const char* colour;
    ImU32 expected;
  };
  // Each row is followed in two steps: the grid's property gives the name of a cell style, and the
  // colour is then read from that style. FormMessages uses two such properties on one grid, so the
  // property is part of the row.
  const Style styles[] = {
      {"FormTrigger", "gridTriggers", "DefaultCellStyle", "SelectionBackColor", IM_COL32(0x1D, 0xA0, 0x99, 255)},
      {"FormTrigger", "gridTriggers", "DefaultCellStyle", "SelectionForeColor", IM_COL32(255, 255, 255, 255)},
      {"FormMessages", "gridMessages", "DefaultCellStyle", "BackColor", IM_COL32(255, 255, 255, 255)},
      {"FormMessages", "gridMessages", "DefaultCellStyle", "ForeColor", IM_COL32(0, 0, 0, 255)},
      {"FormMessages", "gridMessages", "DefaultCellStyle", "SelectionForeColor", IM_COL32(255, 255, 255, 255)},
      {"FormMessages", "gridMessages", "RowsDefaultCellStyle", "SelectionBackColor", IM_COL32(0x1D, 0xA0, 0x99, 255)},
      {"FormEventMessage", "gridMessages", "DefaultCellStyle", "SelectionBackColor", IM_COL32(0xD3, 0xD3, 0xD3, 255)},
      {"FormEventMessage", "gridMessages", "DefaultCellStyle", "SelectionForeColor", IM_COL32(0, 0, 0, 255)},
  };
  for (const auto& s : styles) {
    const auto view = d::form(s.form, {{0, 0}, {1, 1}}, {0, 0});
    const std::string style(d::control_prop(view, s.grid, s.property));
    // The style is looked up by name like a control of the form, and its type shows that the name
    // leads to a cell style and not to something else.
    EXPECT_EQ(d::control_type(view, style), "DataGridViewCellStyle") << s.form << "/" << s.grid;
    // The reader returns an optional, so a colour that does not parse is unequal to the expected
    // one and fails here too.
    EXPECT_EQ(d::parse_form_color(d::control_prop(view, style, s.colour)), s.expected) << s.form << "/" << style;
  }
  const auto headers = d::form("FormEventMessage", {{0, 0}, {1, 1}}, {0, 0});
  EXPECT_EQ(d::json_number_at(headers.control("gridHeaders"), "size", 1), 22.0f);
}

TEST(DesignerData, IndependentReaderAndSchemaAgree) {
  // Must be given without a trailing slash: parent_path() of a path that ends in one only drops
  // the slash, and the data and source folders beside the tests would not be found.
  const std::filesystem::path dir = HALDORA_UI_TEST_DIR;
  const auto script = dir / "forms_check.py";
  const auto data = dir.parent_path() / "data" / "forms.json";
  const auto reader = dir.parent_path() / "src" / "designer" / "readers.cpp";
  const auto run = testkit::run_python(script, {data.string(), reader.string()});
  EXPECT_EQ(run.status, 0) << run.output;

  // The check does refuse a duplicated key and a form without its order.
  testkit::TempDir temp;
  const auto text = d::designer_resource_text();
  std::string duplicated(text);
  // The edit is made on the raw text because a parsed object cannot hold the same key twice. It
  // goes right after the first brace, so the text has FormS3 once here and once in its usual
  // place.
  duplicated.insert(duplicated.find('{') + 1, "\"FormS3\": {}, ");
  const auto twice = testkit::run_python(script, {temp.write("twice.json", duplicated).string(), reader.string()});
  EXPECT_EQ(twice.status, 1) << twice.output;
  // Python also exits with 1 on an uncaught exception, so the message is checked to show that the
  // script refused the file for the duplicate.
  EXPECT_NE(twice.output.find("duplicate key 'FormS3'"), std::string::npos) << twice.output;
  // A copy, since auto drops the reference and the const; erasing from it leaves the shared tree
  // whole for the other tests.
  auto broken = tree();
  broken["FormS3"].erase("order");
  const auto lacking = testkit::run_python(script, {temp.write("lacking.json", broken.dump()).string(), reader.string()});
  EXPECT_EQ(lacking.status, 1) << lacking.output;
}

}  // namespace
