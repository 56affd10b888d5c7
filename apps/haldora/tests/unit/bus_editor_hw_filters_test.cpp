// The "HW Filters" tab of the CAN bus form: the block by common filters,
// adding, editing and deleting hardware filters, the Extended glyph under
// the bus's limits, the full list and the library pick, and the bus's items
// after each change matching what the saved configuration opens with.

#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "../../../../libs/haldora-ui/tests/ui_fixture.hpp"
#include "bus_editor/can_bus/form.hpp"
#include "bus_editor/can_bus/hw_filters.hpp"
#include "bus_editor/state.hpp"
#include "config_service.hpp"
#include "haldora/editors/winforms.hpp"
#include "haldora_model/project.hpp"

namespace bus_editor_hw_filters_test {

namespace cb = haldora::bus_editor::can_bus;
using haldora::bus_editor::HardwareFilter;
using haldora::bus_editor::LibraryMessage;
using haldora::editors::winforms::rgb;
using haldora::gui::DrawArea;
using haldora_model::buses::BusSettings;

// Equal bounds make the row a single identifier, the shape of a hardware filter here; a common
// filter may span a range.
HardwareFilter single(std::uint32_t id, bool extended = false, bool accept = true) {
  HardwareFilter f;
  f.from_id = id;
  f.to_id = id;
  f.enabled = 1;
  f.accept = accept ? 1 : 0;
  f.extended = extended ? 1 : 0;
  return f;
}

// Sets hardware_filtering along with the rows. Without the flag the same rows would count as
// common filters, and the tab would show its blocking message instead of the grid.
BusSettings hardware(std::vector<HardwareFilter> filters) {
  BusSettings settings;
  settings.hardware_filtering = 1;
  settings.hardware_filters = std::move(filters);
  return settings;
}

TEST(HwFilterAccept, StoresWhatTheCheckGives) {
  struct Case {
    const char* text;
    bool extended_ticked;
    std::optional<std::uint8_t> stored_extended;  // none: refused
    const char* message;
  };
  // 0x7FF is the last standard identifier and follows the box, while 0x800 is stored as extended
  // though the box is not ticked. Beyond 29 bits ticking the box does not help.
  const Case cases[] = {
      {"0x800", false, 1, nullptr},
      {"0x7FF", false, 0, nullptr},
      {"0x7FF", true, 1, nullptr},
      {"0x", false, std::nullopt, "Add Filter CAN Id"},
      {"0x20000000", true, std::nullopt, "A CAN ID has at most 29 bits (0x1FFFFFFF)"},
  };
  for (const Case& c : cases) {
    BusSettings settings;
    cb::HwFilterEditor editor = cb::new_hw_editor();
    editor.text = c.text;
    editor.extended = c.extended_ticked;
    const cb::HwAcceptOutcome outcome = cb::press_accept(settings, editor, 0);
    // A refused press leaves the editor open with the reason and the settings as they were: no
    // row, and hardware_filtering still 0. The flag goes to 1 along with the first stored row.
    if (!c.stored_extended) {
      EXPECT_FALSE(outcome.changed) << c.text;
      EXPECT_FALSE(outcome.close_editor) << c.text;
      EXPECT_EQ(editor.message, c.message);
      EXPECT_TRUE(settings.hardware_filters.empty());
      EXPECT_EQ(settings.hardware_filtering, 0) << c.text;
      continue;
    }
    EXPECT_TRUE(outcome.changed) << c.text;
    EXPECT_TRUE(outcome.close_editor) << c.text;
    EXPECT_FALSE(editor.message);
    ASSERT_EQ(settings.hardware_filters.size(), 1u) << c.text;
    EXPECT_EQ(settings.hardware_filters[0].extended, *c.stored_extended) << c.text;
    EXPECT_EQ(settings.hardware_filters[0].accept, 1) << c.text;
    EXPECT_EQ(settings.hardware_filtering, 1) << c.text;
  }
}

TEST(HwFilterAccept, EditKeepsAcceptAndRenumbers) {
  BusSettings settings = hardware({single(0x100, false, false), single(0x200)});
  // The out-of-place number makes the renumbering visible: after the accept both rows carry their
  // positions 0 and 1. Row 0 also starts with accept 0, so falling back to a new row's accept of 1
  // would be noticed.
  settings.hardware_filters[0].number = 7;
  cb::HwFilterEditor editor = cb::edit_hw_editor(settings.hardware_filters[0], 0);
  EXPECT_EQ(editor.text, "0x100");
  EXPECT_FALSE(editor.extended);
  editor.text = "0x300";
  EXPECT_TRUE(cb::press_accept(settings, editor, 0).changed);
  EXPECT_EQ(settings.hardware_filters[0].from_id, 0x300u);
  EXPECT_EQ(settings.hardware_filters[0].to_id, 0x300u);
  EXPECT_EQ(settings.hardware_filters[0].accept, 0);
  EXPECT_EQ(settings.hardware_filters[0].number, 0u);
  EXPECT_EQ(settings.hardware_filters[1].number, 1u);
  // A duplicate of the other row is refused with the check's message.
  editor = cb::edit_hw_editor(settings.hardware_filters[0], 0);
  editor.text = "0x200";
  EXPECT_FALSE(cb::press_accept(settings, editor, 0).changed);
  EXPECT_EQ(editor.message, "A filter with this ID was already added");
  // An edited row that went stores nothing.
  editor = cb::edit_hw_editor(settings.hardware_filters[1], 1);
  editor.text = "0x400";
  // The editor still names row 1, which is now past the end. The outcome asks to close without a
  // change, so 0x400 does not land in the remaining row.
  settings.hardware_filters.pop_back();
  const cb::HwAcceptOutcome outcome = cb::press_accept(settings, editor, 0);
  EXPECT_FALSE(outcome.changed);
  EXPECT_TRUE(outcome.close_editor);
  ASSERT_EQ(settings.hardware_filters.size(), 1u);
}

TEST(HwFilterExtended, ToggleFollowsTheCheck) {
  // The toggle obeys the same rules as an accepted entry: 0x18FEF100 does not fit 11 bits and
  // stays extended, 0x100 goes both ways, and row 2, past the end, is answered with false.
  std::vector<HardwareFilter> list{single(0x18FEF100, true), single(0x100)};
  EXPECT_FALSE(cb::toggle_extended(list, 0, 0));  // it cannot be standard
  EXPECT_EQ(list[0].extended, 1);
  EXPECT_TRUE(cb::toggle_extended(list, 1, 0));
  EXPECT_EQ(list[1].extended, 1);
  EXPECT_TRUE(cb::toggle_extended(list, 1, 0));
  EXPECT_EQ(list[1].extended, 0);
  EXPECT_FALSE(cb::toggle_extended(list, 2, 0));
  // Bus 2 takes 16 extended filters: with 16 the standard row stays standard.
  std::vector<HardwareFilter> full;
  for (std::uint32_t i = 0; i < 16; ++i) full.push_back(single(0x1000 + i, true));
  full.push_back(single(0x100));
  EXPECT_FALSE(cb::toggle_extended(full, 16, 2));
  EXPECT_EQ(full[16].extended, 0);
}

// The tab drawn in 664 × 250 points at (10, 10).
struct HwTab : ui_test::FormTest {
  HwTab() : ui_test::FormTest({900.0f, 500.0f}) {}
  BusSettings settings;
  cb::HwFilterTabState state;
  std::vector<LibraryMessage> messages;
  std::uint8_t bus = 0;
  bool changed = false;
  const ImRect kTab{{10.0f, 10.0f}, {674.0f, 260.0f}};
  std::function<void(DrawArea&)> draw = [this](DrawArea& area) {
    // The messages are passed in just while the library panel is open; otherwise the tab gets an
    // empty list. The tab call below stands left of the ||, so the tab is drawn even when changed
    // is already true.
    const bool library = state.editor && state.editor->library_search;
    const std::vector<LibraryMessage> shown = library ? messages : std::vector<LibraryMessage>{};
    changed = cb::hw_filters_tab(area, state, settings, shown, kTab, bus) || changed;
  };
  // `top` is the button's offset from the tab's top: 8 for New, 47 for Edit, 84 for Delete. x is
  // 674 - 36 + 3 + 15 = 656, a place the open editor panel covers, so tests use it while the
  // editor is closed.
  ImVec2 strip_button(float top) const { return {674 - 36 + 3 + 15, 10 + top + 15}; }
  // A point of the editor panel, from the foot of its title band.
  ImVec2 below_band(float x, float y) const {
    // An open library panel takes 222 points at the tab's right edge and pushes the editor left:
    // its left edge is 472 without the panel and 250 with it. The state is read at the call, so a
    // point computed before the panel opens no longer fits afterwards.
    const bool library = state.editor && state.editor->library_search;
    const float left = 674 - 202 - (library ? 222 : 0);
    return {left + 1 + x, 10 + 1 + 28 + y};
  }
  // x follows the library panel through below_band, while y is measured up from the tab's foot:
  // 260 - 1 - 37 + 8 + 11 = 241.
  ImVec2 add_button() const { return {below_band(68 + 29, 0).x, 260 - 1 - 37 + 8 + 11}; }
  // Below 23 points of header the rows are 22 high, and 11 reaches the middle: row 0 is at 44, row
  // 1 at 66.
  float row_y(int row) const { return 10 + 23 + 22.0f * static_cast<float>(row) + 11; }
};

TEST_F(HwTab, CommonFiltersBlockTheTab) {
  HardwareFilter range = single(0x100);
  range.to_id = 0x1FF;
  settings.hardware_filters = {range, single(0x300)};
  const BusSettings before = settings;
  // ImGui's draw data holds until the next frame begins, so the colours are read before the click
  // below draws again.
  const ImDrawData& data = frame(draw);
  // Only the message: no grid, no band, no buttons; its ink from (33, 69).
  EXPECT_EQ(testkit::gui::vertices_of(data, rgb(0xA0A0A0)).count, 0);
  EXPECT_EQ(testkit::gui::vertices_of(data, rgb(0xAFEEEE)).count, 0);
  const auto ink = testkit::gui::vertices_of(data, rgb(0x000000));
  ASSERT_GT(ink.count, 0);
  EXPECT_NEAR(ink.min.x, 33.0f, 2.0f);
  EXPECT_NEAR(ink.min.y, 69.0f, 4.0f);
  EXPECT_GT(ink.max.y - ink.min.y, 24.0f);  // three lines
  ui.click(strip_button(8), draw);
  EXPECT_FALSE(state.editor);
  EXPECT_FALSE(changed);
  EXPECT_EQ(settings, before);
}

TEST_F(HwTab, FirstAddMakesAHardwareListAndTheLastDeleteUndoesIt) {
  frame(draw);
  // Unlike the filters page, the tab opens no editor by itself for an empty list; New has to be
  // pressed.
  EXPECT_FALSE(state.editor);
  ui.click(strip_button(8), draw);  // New
  ASSERT_TRUE(state.editor);
  EXPECT_EQ(state.editor->text, "0x");
  EXPECT_FALSE(state.editor->extended);
  state.editor->text = "0x100";
  ui.click(add_button(), draw);
  EXPECT_TRUE(changed);
  EXPECT_FALSE(state.editor);
  EXPECT_EQ(settings.hardware_filtering, 1);
  ASSERT_EQ(settings.hardware_filters.size(), 1u);
  EXPECT_EQ(settings.hardware_filters[0].accept, 1);
  EXPECT_EQ(haldora::bus_editor::hex_id_text(settings.hardware_filters[0].from_id, 3), "0x100");
  frame(draw);
  EXPECT_EQ(state.selected_row, 0u);

  // The Accept glyph flips the flag.
  changed = false;
  ui.click({10 + 20 + 25, row_y(0)}, draw);
  EXPECT_TRUE(changed);
  EXPECT_EQ(settings.hardware_filters[0].accept, 0);

  ui.click(strip_button(84), draw);  // Delete
  EXPECT_TRUE(settings.hardware_filters.empty());
  // Deleting the last row also clears the flag, so an empty list does not count as hardware
  // filtering here.
  EXPECT_EQ(settings.hardware_filtering, 0);
  frame(draw);
  EXPECT_FALSE(state.selected_row);
}

TEST_F(HwTab, ExtendedGlyphOnlyWhereTheRulesAllow) {
  settings = hardware({single(0x18FEF100, true), single(0x100)});
  frame(draw);
  ui.click({10 + 70 + 30, row_y(0)}, draw);
  EXPECT_FALSE(changed);
  EXPECT_EQ(settings.hardware_filters[0].extended, 1);
  EXPECT_EQ(state.selected_row, 0u);
  ui.click({10 + 70 + 30, row_y(1)}, draw);
  EXPECT_TRUE(changed);
  EXPECT_EQ(settings.hardware_filters[1].extended, 1);
  EXPECT_EQ(state.selected_row, 1u);
}

TEST_F(HwTab, TheSixtyFifthFilterClosesTheEditorAndGreysNew) {
  std::vector<HardwareFilter> list;
  // Sixty-four rows leave room for exactly one more. Their identifiers run from 0 to 63, so 0x7F0
  // is no duplicate, and row 0 reads 0x000 when it is edited.
  for (std::uint32_t i = 0; i < 64; ++i) list.push_back(single(i));
  settings = hardware(list);
  frame(draw);
  ui.click(strip_button(8), draw);
  ASSERT_TRUE(state.editor);
  state.editor->text = "0x7F0";
  ui.click(add_button(), draw);
  ASSERT_EQ(settings.hardware_filters.size(), 65u);
  EXPECT_FALSE(state.editor);
  ui.click(strip_button(8), draw);  // greyed: nothing opens
  EXPECT_FALSE(state.editor);
  // An Add editor facing a full list closes by itself; Edit stays.
  state.editor = cb::new_hw_editor();
  frame(draw);
  EXPECT_FALSE(state.editor);
  ui.click(strip_button(47), draw);
  ASSERT_TRUE(state.editor);
  EXPECT_EQ(state.editor->text, "0x000");
  frame(draw);
  EXPECT_TRUE(state.editor);
}

TEST_F(HwTab, LibraryPickFillsEntryAndExtended) {
  messages = {{"Truck", "[0x18FEF100] EEC1", 0x18FEF100, true}};
  frame(draw);
  ui.click(strip_button(8), draw);
  ASSERT_TRUE(state.editor);
  ui.click(below_band(123 + 15, 36 + 11), draw);
  ASSERT_TRUE(state.editor->library_search);
  frame(draw);
  // The panel at the tab's right edge; its message row is the tree's second.
  ui.click({674 - 222 + 120, 10 + 32 + 20 + 10}, draw);
  EXPECT_EQ(state.editor->text, "0x18FEF100");
  EXPECT_TRUE(state.editor->extended);
  // A pick leaves the library panel open, so the editor is still in its shifted place; add_button
  // allows for that by reading the state.
  EXPECT_TRUE(state.editor->library_search);
  // Add closes the editor, and the panel with it.
  ui.click(add_button(), draw);
  EXPECT_FALSE(state.editor);
  ASSERT_EQ(settings.hardware_filters.size(), 1u);
  EXPECT_EQ(settings.hardware_filters[0].extended, 1);
}

// The CAN bus form on its "HW Filters" tab for CAN 0 of a standard project,
// drawn at the area's cursor.
struct HwFiltersOnTheForm : ui_test::FormTest {
  // The project is made by its member initialiser before this body runs. It needs the standard
  // interfaces for can0 to find a bus, and can_tab 1 selects the HW Filters tab.
  HwFiltersOnTheForm() : ui_test::FormTest({900.0f, 500.0f}) {
    haldora_model::project::add_standard_interfaces(project);
    project.name = "Filters";
    state.can_tab = 1;
  }
  haldora_model::project::Project project = haldora_model::project::new_project();
  haldora::bus_editor::BusEditorState state;
  int frame_number = 0;
  ImVec2 origin{};
  std::function<void(DrawArea&)> draw = [this](DrawArea& area) {
    origin = area.cursor();
    (void)cb::can_bus_form(area, state, project, 0, ++frame_number);
  };
  haldora_model::project::ProjectInterface& can0(haldora_model::project::Project& p) {
    for (auto& i : p.interfaces) {
      if (i.kind == haldora_model::buses::InterfaceKind::Can && i.index == 0) return i;
    }
    throw std::runtime_error("no CAN 0");
  }
  // The tab's page inside the form of `width` points.
  ImVec2 page_max(float width) const { return {origin.x + width - 1.0f, origin.y + cb::kCanFormHeight - 1.0f}; }
  // Measured from the right edge of the form without the editor, so it fits just while the editor
  // is closed. The tab's page begins 21 points below the form's top.
  ImVec2 strip_button(float top) const { return {page_max(cb::kCanFormWidth).x - 36 + 3 + 15, origin.y + 21 + top + 15}; }
  void add(const char* text) {
    frame(draw);
    ui.click(strip_button(8), draw);  // New
    ASSERT_TRUE(state.hw_filters.editor);
    state.hw_filters.editor->text = text;
    // With the editor open the form takes kCanFormEditorWidth; this frame draws it at that width
    // before the Add button's place is computed from it.
    frame(draw);
    const ImVec2 page = page_max(cb::kCanFormEditorWidth);
    ui.click({page.x - 202 + 1 + 68 + 29, page.y - 1 - 37 + 8 + 11}, draw);  // Add
    // The message is read only when the assertion fails, which is when the editor still exists. A
    // failed ASSERT leaves this helper but not the calling test, which therefore asserts the row
    // count itself.
    ASSERT_FALSE(state.hw_filters.editor) << state.hw_filters.editor->message.value_or("");
  }
  void delete_first() {
    frame(draw);
    ui.click(strip_button(84), draw);  // Delete (row 0 is selected)
  }
  // CAN 0's items after the project is saved as a configuration and opened
  // again.
  std::vector<haldora_model::buses::BusDatabase> reopened() {
    const auto service = config_test::service();
    if (!service) return {};
    const auto xml = service->build_xml(project);
    EXPECT_TRUE(xml.has_value()) << (xml ? "" : (*xml.error()).text());
    if (!xml) return {};
    // Loading goes into a new project, so the items come from the standard interfaces and the
    // saved configuration, with none left over from the edited project.
    haldora_model::project::Project read = haldora_model::project::new_project();
    haldora_model::project::add_standard_interfaces(read);
    const auto loaded =
        service->load_into(read, std::span(reinterpret_cast<const std::uint8_t*>(xml->data()), xml->size()), false);
    EXPECT_TRUE(loaded.has_value()) << (loaded ? "" : (*loaded.error()).text());
    return can0(read).databases;
  }
  // Counts the items with flag 18, which hold the hardware filters as a group: one item however
  // many rows there are, and none without rows.
  std::size_t filter_items() {
    const auto& items = can0(project).databases;
    return static_cast<std::size_t>(
        std::count_if(items.begin(), items.end(), [](const auto& item) { return item.flag == 18; }));
  }
};

TEST_F(HwFiltersOnTheForm, TheBusShowsItsHardwareFiltersAsTheOpenedProjectWill) {
  // Without a service reopened returns an empty list before anything is saved, so the service is
  // required before the comparisons.
  ASSERT_TRUE(config_test::service());
  add("0x100");
  ASSERT_EQ(std::get<BusSettings>(can0(project).settings).hardware_filters.size(), 1u);
  EXPECT_EQ(filter_items(), 1u);  // the Filter item that holds them
  EXPECT_EQ(can0(project).databases, reopened());
  add("0x200");
  ASSERT_EQ(std::get<BusSettings>(can0(project).settings).hardware_filters.size(), 2u);
  EXPECT_EQ(filter_items(), 1u);
  EXPECT_EQ(can0(project).databases, reopened());

  delete_first();
  ASSERT_EQ(std::get<BusSettings>(can0(project).settings).hardware_filters.size(), 1u);
  EXPECT_EQ(filter_items(), 1u);
  EXPECT_EQ(can0(project).databases, reopened());
  // Without hardware filters the bus is saved without them and opens with
  // no Filter item.
  delete_first();
  ASSERT_TRUE(std::get<BusSettings>(can0(project).settings).hardware_filters.empty());
  EXPECT_EQ(filter_items(), 0u);
  EXPECT_EQ(can0(project).databases, reopened());
}

}  // namespace bus_editor_hw_filters_test
