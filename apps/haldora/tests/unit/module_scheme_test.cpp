// The module scheme: which modules an interface takes, where boxes and chips
// go, what a section does with drops, clicks, drags and its menu, the
// Device Configuration tiles, and the small drawing routines.

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <set>
#include <string>
#include <thread>

#include "haldora/gui/fonts.hpp"
#include "haldora/icons.hpp"
#include "project/scheme/device_box.hpp"
#include "project/scheme/layout.hpp"
#include "project/scheme/section.hpp"
#include "project/tools.hpp"
#include "scheme/panes.hpp"
#include "testkit/gui/fake_textures.hpp"
#include "testkit/gui/form_harness.hpp"

namespace module_scheme_test {

namespace hp = haldora::project;
namespace hs = haldora::project::scheme;
using haldora_model::buses::BusSettings;
using haldora_model::buses::InterfaceKind;
using haldora_model::project::Project;
using haldora_model::project::ProjectInterface;

// Builds the project that most tests start from. The tests rely on what it holds: CAN 0 to 3,
// Channels 0, LIN 0 and 1, and Custom 0. A change to the standard set moves box indices such as
// boxes[4] for Channels and breaks the expected titles and rectangles below.
Project standard_project() {
  Project project = haldora_model::project::new_project();
  haldora_model::project::add_standard_interfaces(project);
  return project;
}

// Returns a reference into project.interfaces, so edits reach the project itself. Take it again
// after pushing an interface, since that may move the elements. A missing interface throws because
// the ASSERT macros only work in functions returning void.
ProjectInterface& interface_of(Project& project, InterfaceKind kind, std::uint8_t index) {
  auto* found = hp::find_interface(std::span<ProjectInterface>(project.interfaces), static_cast<std::uint8_t>(kind), index);
  if (found == nullptr) throw std::runtime_error("no interface");
  return *found;
}

// ---- Which kinds an interface takes ----

TEST(ModuleAdmission, EveryKindOnAnEmptyInterfaceOfEachSettingsKind) {
  struct Row {
    InterfaceKind kind;
    std::set<int> accepted;
  };
  // The five interface kinds that share the bus settings accept the same modules, so one set
  // serves their five rows.
  const std::set<int> bus = {0, 5, 15, 17, 18, 19};
  const Row rows[] = {
      {InterfaceKind::Can, bus},
      {InterfaceKind::CANFD, bus},
      {InterfaceKind::FlexRay, bus},
      {InterfaceKind::SDCARD, bus},
      {InterfaceKind::USB, bus},
      {InterfaceKind::Lin, {29, 30}},
      {InterfaceKind::Channels, {10, 20, 21, 22, 23, 33, 34}},
      {InterfaceKind::Custom, {11, 24, 25, 26, 27, 28, 32}},
      {InterfaceKind::Partitions, {0}},
  };
  // Each row gets a new project with one interface pushed, so front() is that interface only as
  // long as new_project() starts without any.
  for (const Row& row : rows) {
    Project project = haldora_model::project::new_project();
    haldora_model::project::push_interface(project, row.kind, 0);
    const ProjectInterface& empty = project.interfaces.front();
    // Walks the whole range of kinds, not just the accepted ones, so a kind that is wrongly let in
    // fails as well as one that is wrongly refused.
    for (int kind = 0; kind < hp::kSchemeItemKindCount; ++kind) {
      EXPECT_EQ(hs::interface_allowed(empty, static_cast<std::uint8_t>(kind)), row.accepted.contains(kind))
          << haldora_model::buses::kind_text(row.kind) << " kind " << kind;
    }
    // No kind twice; a partition takes nothing once it holds a module.
    for (int kind : row.accepted) {
      // Works on a copy that holds just this one kind. Adding to a shared interface would let
      // modules that exclude each other, such as 0 and 18, blur which one caused the refusal.
      ProjectInterface holding = empty;
      hp::add_scheme_item(holding, static_cast<std::uint8_t>(kind));
      EXPECT_FALSE(hs::interface_allowed(holding, static_cast<std::uint8_t>(kind))) << kind;
      if (row.kind == InterfaceKind::Partitions) {
        EXPECT_FALSE(hs::interface_allowed(holding, 0));
      }
    }
  }
}

// The pairs include each kind with itself, so the nine refusals cover both mutual exclusion and
// duplicates. Kinds 5, 15 and 17 show that holding an exclusive module does not close the
// interface to the others.
TEST(ModuleAdmission, LogAllJ1939AndFilterExcludeEachOtherAndHardwareModeRefusesFilter) {
  const std::uint8_t exclusive[] = {0, 18, 19};
  for (std::uint8_t held : exclusive) {
    Project project = standard_project();
    ProjectInterface& can = interface_of(project, InterfaceKind::Can, 0);
    hp::add_scheme_item(can, held);
    for (std::uint8_t other : exclusive) EXPECT_FALSE(hs::interface_allowed(can, other)) << int(held) << int(other);
    for (std::uint8_t free : {5, 15, 17}) EXPECT_TRUE(hs::interface_allowed(can, free)) << int(held) << int(free);
  }
  Project project = standard_project();
  ProjectInterface& can = interface_of(project, InterfaceKind::Can, 1);
  // Hardware filtering is a setting of the interface, not a module, so this interface is still
  // empty when kind 18 is refused. std::get throws if the interface holds another settings type.
  std::get<BusSettings>(can.settings).hardware_filtering = 1;
  EXPECT_FALSE(hs::interface_allowed(can, 18));
  EXPECT_TRUE(hs::interface_allowed(can, 0));
  EXPECT_TRUE(hs::interface_allowed(can, 19));
}

// The picture number does not follow from the kind: 17 gives 08, 9 gives 18, and kinds 0 and 29
// share 01. The rows sample the table, so a new kind needs its own row here to be checked.
TEST(ModuleTable, NamesPicturesAndWhichKindsOpenSettings) {
  struct Row {
    std::uint8_t kind;
    const char* image;
    bool opens;
  };
  const Row rows[] = {{0, "01", false},  {1, "02", true},  {4, "07", true},  {9, "18", true},  {17, "08", false},
                      {18, "09", true},  {26, "19", true}, {29, "01", false}, {31, "14", true}, {34, "27", true}};
  for (const Row& row : rows) {
    hs::SchemeEntry entry;
    entry.kind = row.kind;
    EXPECT_EQ(hs::chip_image(entry), std::string("FenwyrApps.Forms.FormConfigScheme/imageList24.ImageStream/") + row.image)
        << int(row.kind);
    EXPECT_EQ(hs::opens_settings(row.kind), row.opens) << int(row.kind);
  }
  // A Bus chip takes its picture from its tag and the hardware_filter flag, unlike a module chip,
  // which goes by kind. The kind is 0 here, and yet the picture is 06 and not the 01 of module
  // kind 0.
  hs::SchemeEntry bus{hs::kBusChip, false, 0, {}, 0};
  EXPECT_EQ(hs::chip_image(bus), "FenwyrApps.Forms.FormConfigScheme/imageList24.ImageStream/06");
  bus.hardware_filter = true;
  EXPECT_EQ(hs::chip_image(bus), "FenwyrApps.Forms.FormConfigScheme/imageList24.ImageStream/29");
  EXPECT_EQ(hs::chip_caption(bus), "Bus");
}

// ---- Layout ----

std::vector<hs::BoxToLay> standard_boxes() {
  std::vector<hs::BoxToLay> boxes;
  // Same order and widths as the boxes of standard_project(): four CAN, Channels, two LIN.
  // Channels is 474 wide because that is two 234 boxes and the 6 between them, so its right edge
  // lines up with a pair above it. No box has chips, so each is 75 high.
  for (float width : {234.0f, 234.0f, 234.0f, 234.0f, 474.0f, 234.0f, 234.0f}) boxes.push_back({width, {}, false});
  return boxes;
}

// The rectangles are worked out by hand. At 600 the first box runs from 11 to 11 + 234 = 245, the
// second from 251 to 485, and a third would end at 725, so it wraps. Rows are 81 apart: 27, 108,
// 189, 270. At 480 a pair would need 474 but only 471 is there, so each box is stretched over a
// row of its own.
TEST(SchemeLayout, BoxesAtThreePaneWidths) {
  struct Row {
    float pane;
    std::size_t box;
    ImRect rect;
  };
  const Row rows[] = {
      // 220: as if 220, each box A - 6 = 205 wide on its own row, 75 + 6 apart.
      {220, 0, {{11, 27}, {216, 102}}},
      {220, 1, {{11, 108}, {216, 183}}},
      {100, 1, {{11, 108}, {216, 183}}},
      // 480: A = 471, as wide as possible: 465.
      {480, 0, {{11, 27}, {476, 102}}},
      {480, 4, {{11, 351}, {476, 426}}},
      // 600: A = 591, two 234 boxes a row, Channels 474 on its own.
      {600, 0, {{11, 27}, {245, 102}}},
      {600, 1, {{251, 27}, {485, 102}}},
      {600, 2, {{11, 108}, {245, 183}}},
      {600, 3, {{251, 108}, {485, 183}}},
      {600, 4, {{11, 189}, {485, 264}}},
      {600, 5, {{11, 270}, {245, 345}}},
      {600, 6, {{251, 270}, {485, 345}}},
  };
  const std::vector<hs::BoxToLay> boxes = standard_boxes();
  for (const Row& row : rows) {
    const hs::SectionLayout laid = hs::layout_section(row.pane, boxes, false, 0.0f);
    // Stops the test before the indexing below if the layout returns a different number of boxes.
    ASSERT_EQ(laid.boxes.size(), boxes.size());
    const ImRect& got = laid.boxes[row.box].rect;
    EXPECT_EQ(got.Min.x, row.rect.Min.x) << row.pane << " box " << row.box;
    EXPECT_EQ(got.Min.y, row.rect.Min.y) << row.pane << " box " << row.box;
    EXPECT_EQ(got.Max.x, row.rect.Max.x) << row.pane << " box " << row.box;
    EXPECT_EQ(got.Max.y, row.rect.Max.y) << row.pane << " box " << row.box;
  }
  // Four rows of 81 at 600 plus 25; seven at 480.
  EXPECT_EQ(hs::layout_section(600, boxes, false, 0.0f).height, 4 * 81.0f + 25.0f);
  // The last argument is a minimum height. Seven rows need 7 * 81 + 25 = 592, which is above 365
  // and stands; four rows need 349, which the next line expects to be raised to 365.
  EXPECT_EQ(hs::layout_section(480, boxes, false, 365.0f).height, 7 * 81.0f + 25.0f);
  EXPECT_EQ(hs::layout_section(600, boxes, false, 365.0f).height, 365.0f);
}

// Box height grows with the number of chip rows, from 75 for none or one to 120 for two and 172
// for three. The steps of 45 and 52 are not equal, so the height cannot be had by multiplying the
// rows.
TEST(SchemeLayout, BoxHeightsByChipRowsAndTheBusChip) {
  // A 100-point caption makes a 114 slot: two do not share a 234 box's row.
  struct Row {
    std::size_t chips;
    float height;
  };
  for (const Row& row : {Row{0, 75}, Row{1, 75}, Row{2, 120}, Row{3, 172}}) {
    // The second field lists caption widths, one per chip, and the last one says whether the first
    // chip is the Bus chip. The span points at this local, which has to outlive the call.
    const hs::BoxToLay box{234.0f, std::vector<float>(row.chips, 100.0f), false};
    const hs::SectionLayout laid = hs::layout_section(600, std::span(&box, 1), false, 0.0f);
    EXPECT_EQ(laid.boxes[0].rect.GetHeight(), row.height) << row.chips;
  }
  // Short captions take 24 + 14; the Bus chip's slot is 8 wider and the chip
  // 8 narrower than its slot. Chips start 3 in and 16 down, 46 high.
  const hs::BoxToLay box{234.0f, {10.0f, 10.0f, 60.0f}, true};
  const hs::SectionLayout laid = hs::layout_section(600, std::span(&box, 1), false, 0.0f);
  const auto& chips = laid.boxes[0].chips;
  ASSERT_EQ(chips.size(), 3u);
  const ImVec2 corner = laid.boxes[0].rect.Min;
  EXPECT_EQ(chips[0].Min.x - corner.x, 3.0f);
  EXPECT_EQ(chips[0].Min.y - corner.y, 19.0f);
  EXPECT_EQ(chips[0].GetWidth(), 38.0f);
  EXPECT_EQ(chips[0].GetHeight(), 46.0f);
  // The second chip starts after the Bus slot and not after the Bus chip: a caption of 10 is
  // raised to 24, plus 14 is a chip of 38, plus 8 is a slot of 46, then a gap of 6. The last
  // caption, 60, is above the minimum and gives 60 + 14 = 74.
  EXPECT_EQ(chips[1].Min.x - corner.x, 3.0f + 46.0f + 6.0f);
  EXPECT_EQ(chips[1].GetWidth(), 38.0f);
  EXPECT_EQ(chips[2].GetWidth(), 74.0f);
}

// An open section without boxes is 25 high, the same 25 that is added to the rows of a full one. A
// collapsed section is 20 high and ignores the minimum height, here 365. It also returns no boxes,
// so callers must not index into them.
TEST(SchemeLayout, EmptyAndCollapsedSections) {
  EXPECT_EQ(hs::layout_section(400, {}, false, 0.0f).height, 25.0f);
  EXPECT_EQ(hs::layout_section(400, {}, true, 0.0f).height, 20.0f);
  const std::vector<hs::BoxToLay> boxes = standard_boxes();
  const hs::SectionLayout collapsed = hs::layout_section(600, boxes, true, 365.0f);
  EXPECT_EQ(collapsed.height, 20.0f);
  EXPECT_TRUE(collapsed.boxes.empty());
}

TEST(SchemeBoxes, TitlesWidthsAndPartitionsInOrder) {
  Project project = standard_project();
  // Pushed as 2 and then 0, so the expected titles prove that partitions are put in order of their
  // index and not of insertion.
  haldora_model::project::push_interface(project, InterfaceKind::Partitions, 2);
  haldora_model::project::push_interface(project, InterfaceKind::Partitions, 0);
  std::vector<std::string> titles;
  for (const hs::SchemeBox& box : hs::scheme_boxes_of(hs::scheme_boxes(project.interfaces))) titles.push_back(box.title);
  EXPECT_EQ(titles, (std::vector<std::string>{"CAN0", "CAN1", "CAN2", "CAN3", "Channels", "LIN0", "LIN1",
                                              "Partition 0", "Partition 2"}));
  const auto boxes = hs::scheme_boxes_of(hs::scheme_boxes(project.interfaces));
  EXPECT_TRUE(boxes[0].bus);
  EXPECT_FALSE(boxes[4].bus);
  EXPECT_EQ(boxes[4].width, 474.0f);
  EXPECT_TRUE(boxes[5].bus);
  // Custom 0 does not appear among the titles above. It has a separate box called Output, which
  // exists only if the project holds that interface; a new project gives an empty list.
  EXPECT_EQ(hs::scheme_boxes_of(hs::scheme_output_box(project.interfaces)),
            (std::vector<hs::SchemeBox>{{"Output", 234.0f, {InterfaceKind::Custom, 0}, false}}));
  EXPECT_TRUE(hs::scheme_output_box(haldora_model::project::new_project().interfaces).empty());
}

TEST(SchemeBoxes, ChipsOfABox) {
  Project project = standard_project();
  // The boxes are built before any module is added and stay usable, because a box only names its
  // interface. box_entries looks up the modules in the project on each call.
  const auto boxes = hs::scheme_boxes_of(hs::scheme_boxes(project.interfaces));
  const hs::SchemeBox& can0 = boxes[0];
  EXPECT_TRUE(hs::box_entries(project, can0).empty()) << "no Bus chip without modules";
  ProjectInterface& can = interface_of(project, InterfaceKind::Can, 0);
  hp::add_scheme_item(can, 17);
  hp::add_scheme_item(can, 18);
  auto entries = hs::box_entries(project, can0);
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].tag, hs::kBusChip);
  EXPECT_FALSE(entries[0].hardware_filter);
  // The last field is the position among the modules of the interface, not among the chips. Filter
  // is the second module, so it has 1, although the Bus chip in front puts it at entries[2].
  EXPECT_EQ(entries[2], (hs::SchemeEntry{hs::kModuleChip, false, 18, {InterfaceKind::Can, 0}, 1}));
  // Hardware mode alone does not mark the Bus chip: it needs filters too.
  auto& settings = std::get<BusSettings>(can.settings);
  // Two conditions are switched on one at a time: the mode by itself leaves the flag off, and the
  // first entry in hardware_filters turns it on. Filter module 18, already present, has no part in
  // it.
  settings.hardware_filtering = 1;
  EXPECT_FALSE(hs::box_entries(project, can0)[0].hardware_filter);
  settings.hardware_filters.emplace_back();
  EXPECT_TRUE(hs::box_entries(project, can0)[0].hardware_filter);
  // No Bus chip in a box without the bus flag.
  hp::add_scheme_item(interface_of(project, InterfaceKind::Channels, 0), 20);
  entries = hs::box_entries(project, boxes[4]);
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].tag, hs::kModuleChip);
}

// Kind 26 is the case where the box and the interface differ. It is dropped on the Channels box
// but stored in Custom 0, and its chip is then drawn in Channels and left out of Output.
TEST(SchemeBoxes, DeviceGoesToCustom0FromTheChannelsBoxAndShowsThere) {
  Project project = standard_project();
  const auto boxes = hs::scheme_boxes_of(hs::scheme_boxes(project.interfaces));
  const hs::SchemeBox output = hs::scheme_boxes_of(hs::scheme_output_box(project.interfaces)).front();
  // Collects each box that would accept the kind, Output included, so the comparison fails on an
  // extra box as well as on a missing one.
  std::vector<std::string> lit;
  for (const auto& box : boxes)
    if (hs::box_accepts(project, box, 26)) lit.push_back(box.title);
  if (hs::box_accepts(project, output, 26)) lit.push_back(output.title);
  EXPECT_EQ(lit, std::vector<std::string>{"Channels"});
  EXPECT_EQ(hs::drop_target(project, boxes[4], 26), (hs::InterfaceRef{InterfaceKind::Custom, 0}));

  hp::add_scheme_item(interface_of(project, InterfaceKind::Custom, 0), 24);
  hp::add_scheme_item(interface_of(project, InterfaceKind::Custom, 0), 26);
  const auto channels = hs::box_entries(project, boxes[4]);
  ASSERT_EQ(channels.size(), 1u);
  // The chip keeps the reference to Custom 0 and its index there, 1, since kind 24 was added
  // first. Selecting or deleting it from the Channels box therefore still reaches the right
  // module.
  EXPECT_EQ(channels[0], (hs::SchemeEntry{hs::kModuleChip, false, 26, {InterfaceKind::Custom, 0}, 1}));
  const auto out = hs::box_entries(project, output);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].kind, 24);

  // Without Custom 0 nothing takes Device; without Channels, Output shows it.
  Project bare = haldora_model::project::new_project();
  // This project has the box that takes the drop but not the interface that would store the
  // module, so the box has to refuse.
  haldora_model::project::push_interface(bare, InterfaceKind::Channels, 0);
  EXPECT_FALSE(hs::box_accepts(bare, hs::scheme_boxes_of(hs::scheme_boxes(bare.interfaces)).front(), 26));
  // The opposite case: the module is stored but there is no Channels box to draw it in. Output
  // takes over, otherwise the module would be in the project without a chip.
  Project no_channels = haldora_model::project::new_project();
  haldora_model::project::push_interface(no_channels, InterfaceKind::Custom, 0);
  hp::add_scheme_item(no_channels.interfaces.front(), 26);
  EXPECT_EQ(hs::box_entries(no_channels, hs::scheme_boxes_of(hs::scheme_output_box(no_channels.interfaces)).front()).size(), 1u);
}

// ---- Sections, headless ----

void expect_at(std::optional<ImVec2> got, ImVec2 want) {
  // ASSERT_TRUE leaves only this helper, which is enough to keep the lines below from reading an
  // empty optional. The calling test goes on.
  ASSERT_TRUE(got);
  EXPECT_EQ(got->x, want.x);
  EXPECT_EQ(got->y, want.y);
}

// Runs a section without a window, one frame at a time. Tests change project, state or the mouse,
// call frame(), and then read state, height and the draw data. The state points at the fixture's
// own project, so an edit made between frames shows in the next one.
struct SectionFixture : ::testing::Test {
  testkit::gui::FormHarness harness{{800, 900}};
  std::shared_ptr<testkit::gui::FakeTextureManager> textures = std::make_shared<testkit::gui::FakeTextureManager>();
  Project project = standard_project();
  hs::SchemePaneState state;
  float width = 600.0f;
  float height = 0.0f;
  bool source = false;                 // a palette tile at (760, 880) to drag a tool from
  haldora::scheme::ToolKind tool = 0;  // the tool it carries
  // When false, frame() leaves dragged_kind, drop_kind and released as the test set them, which
  // allows combinations that a real drag would not produce.
  bool host_kinds = true;              // the kinds from the payload, as the host does

  SectionFixture() {
    haldora::gui::load_fonts(*harness.headless().io().Fonts, 13.0f);
    unsigned char* pixels = nullptr;
    int w = 0, h = 0;
    // Called for its side effect: it builds the font atlas, which ImGui needs before text can be
    // laid out or drawn. It has to follow load_fonts, so that the loaded faces are part of the
    // atlas.
    harness.headless().io().Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
    harness.context().set_texture_manager(textures);
    haldora::icons::register_icon_loader(harness.context());
    state.project = &project;
    state.editable = true;
  }

  std::vector<hs::SchemeBox> boxes() const { return hs::scheme_boxes_of(hs::scheme_boxes(project.interfaces)); }

  // Computes the rectangles in a frame of its own that does not draw the section or the palette
  // tile, so call it before starting a drag. The results serve directly as mouse positions because
  // frame() puts the pane at {0, 0}.
  hs::SectionLayout layout() {
    hs::SectionLayout laid;
    const auto list = boxes();
    harness.frame([&](haldora::gui::DrawArea&) {
      laid = hs::section_layout(harness.context(), state, "Logging", width, 0.0f, list);
    });
    return laid;
  }

  // The order inside the frame matters. The palette tile comes first so that a drag starting now
  // already has a payload, the payload is then turned into kinds, and the section reads those
  // kinds last. Read the returned draw data before running another frame.
  ImDrawData& frame() {
    const auto list = boxes();
    return harness.frame([&](haldora::gui::DrawArea&) {
      if (source) {
        // The tile covers 760 to 790 across and 860 to 890 down, so (775, 875) is its centre. It
        // lies outside the pane, which ends at width and at 850, so pressing it does not touch the
        // section.
        ImGui::SetCursorScreenPos({760, 860});
        ImGui::InvisibleButton("palette-tile", {30, 30});
        if (ImGui::BeginDragDropSource(ImGuiDragDropFlags_SourceNoPreviewTooltip)) {
          // ImGui copies the bytes into its own payload buffer. The size of 1 must match ToolKind,
          // since the payload is read back as that type a few lines below.
          ImGui::SetDragDropPayload(haldora::scheme::kToolPayload, &tool, 1);
          ImGui::EndDragDropSource();
        }
      }
      if (host_kinds) {
        // Null when no drag is in progress. The type check matters too: a dragged module chip has
        // a payload of another type and must not be read as a tool.
        const ImGuiPayload* payload = ImGui::GetDragDropPayload();
        const bool tool_drag = payload != nullptr && payload->IsDataType(haldora::scheme::kToolPayload);
        const std::uint8_t code = tool_drag ? haldora::scheme::dragged_code(
                                                  *static_cast<const haldora::scheme::ToolKind*>(payload->Data),
                                                  state.editable)
                                            : haldora::scheme::kNoElement;
        // Turns the kNoElement marker into an empty optional, so the section tests for a value and
        // does not need to know the marker.
        state.dragged_kind = code == haldora::scheme::kNoElement ? std::nullopt : std::optional<std::uint8_t>(code);
        state.drop_kind = state.dragged_kind;
        state.released = ImGui::IsMouseReleased(0) || ImGui::IsMouseReleased(1);
      }
      ImGui::SetCursorScreenPos({0, 0});
      // The child window gives the section a pane of the wanted width in the larger display.
      // Without a scrollbar, none of that width is lost when the content is tall.
      ImGui::BeginChild("pane", {width, 850}, false, ImGuiWindowFlags_NoScrollbar);
      height = hs::scheme_section(harness.context(), state, "Logging", 0.0f, list);
      ImGui::EndChild();
    });
  }

  void move(ImVec2 at) { harness.headless().move_mouse(at); }
  void press(int button = 0) { harness.headless().press_mouse(button); }
  void release(int button = 0) { harness.headless().release_mouse(button); }
  // Drags from `from` to `to` and releases there, a frame per step.
  void drag(ImVec2 from, ImVec2 to) {
    move(from);
    frame();
    press();
    frame();
    move({from.x + 15, from.y + 15});
    frame();
    move(to);
    frame();
    frame();
    release();
    frame();
  }
  // Hover, press and release each get their own frame, so the section sees them as separate steps.
  // The result is in state after the last frame; the caller need not run another one.
  void click(ImVec2 at, int button = 0) {
    move(at);
    frame();
    press(button);
    frame();
    release(button);
    frame();
  }
  // Matches part of the name, so a test can ask for a picture without spelling out its full
  // resource name.
  bool uploaded(std::string_view name) const {
    for (const auto& upload : textures->uploads())
      if (upload.info.name.find(name) != std::string::npos) return true;
    return false;
  }
};

// Tool numbers and module kinds are different sets: tool 15 becomes kind 26 through dragged_code.
// The test follows one drag from the tile to the Channels box and checks that nothing is pending
// until the button is released.
TEST_F(SectionFixture, ARealToolDragLightsTheAcceptingBoxesAndDropsOnRelease) {
  tool = 15;  // Device
  source = true;
  hs::SectionLayout laid = layout();
  const ImRect channels = laid.boxes[4].rect;
  move({775, 875});
  frame();
  press();
  frame();
  // The pointer first leaves the tile to a spot outside the pane. This passes ImGui's drag
  // threshold and starts the drag before the pointer reaches a box.
  move({700, 800});
  frame();
  move(channels.GetCenter());
  ImDrawData& data = frame();
  ASSERT_EQ(state.dragged_kind, std::optional<std::uint8_t>(26));
  // Only the Channels box is lit: its inset in #E1F2F0 framed #1DA099.
  const auto lit = testkit::gui::vertices_of(data, IM_COL32(0xE1, 0xF2, 0xF0, 255));
  // The bounds cover all vertices of this colour, so a second lit box would widen them and fail
  // the test. The fill stays 1 inside the box on each side, which leaves room for the frame.
  EXPECT_EQ(lit.min.x, channels.Min.x + 1);
  EXPECT_EQ(lit.min.y, channels.Min.y + 1);
  EXPECT_EQ(lit.max.x, channels.Max.x - 1);
  EXPECT_EQ(lit.max.y, channels.Max.y - 1);
  EXPECT_GT(testkit::gui::vertices_of(data, IM_COL32(0x1D, 0xA0, 0x99, 255)).count, 0);
  EXPECT_GT(testkit::gui::vertices_of(data, IM_COL32(0x0F, 0x6E, 0x68, 255)).count, 0) << "+ Drop here";
  EXPECT_EQ(ImGui::GetMouseCursor(), ImGuiMouseCursor_Hand);
  EXPECT_FALSE(state.pending_action);
  release();
  frame();
  ASSERT_TRUE(state.pending_action);
  EXPECT_EQ(std::get<hp::action::AddItem>(*state.pending_action), (hp::action::AddItem{0, 26, 7}));
  EXPECT_FALSE(state.pending_anchor);
  EXPECT_EQ(ImGui::GetDragDropPayload(), nullptr) << "the drop ends the drag";
}

// The same drag as in the test before, but onto CAN 0, which does not take kind 26. The cursor and
// the grey titles are checked while the button is still down, because the release ends the drag.
TEST_F(SectionFixture, ARefusedDropDoesNothingButShowTheNoDropCursor) {
  tool = 15;
  source = true;
  const ImRect can0 = layout().boxes[0].rect;
  move({775, 875});
  frame();
  press();
  frame();
  move({700, 800});
  frame();
  move(can0.GetCenter());
  const ImDrawData& data = frame();
  EXPECT_EQ(ImGui::GetMouseCursor(), ImGuiMouseCursor_NotAllowed);
  // The refusing boxes' titles are greyed.
  EXPECT_GT(testkit::gui::vertices_of(data, IM_COL32(0xB4, 0xB6, 0xB5, 255)).count, 0);
  release();
  frame();
  EXPECT_FALSE(state.pending_action);
}

TEST_F(SectionFixture, AHoveredToolLightsBoxesButOnlyADragDrops) {
  host_kinds = false;
  // Only dragged_kind is set, and drop_kind stays empty. The first decides which boxes light up,
  // the second is needed for a drop, so even a release over an accepting box must leave no action.
  state.dragged_kind = 17;  // Errors: every CAN box
  const ImRect can1 = layout().boxes[1].rect;
  move(can1.GetCenter());
  state.released = true;
  const ImDrawData& data = frame();
  const auto lit = testkit::gui::vertices_of(data, IM_COL32(0xE1, 0xF2, 0xF0, 255));
  EXPECT_GT(lit.count, 0);
  EXPECT_FALSE(state.pending_action);
}

TEST_F(SectionFixture, ClicksSelectAndTheLastActionOfTheFrameWins) {
  ProjectInterface& can = interface_of(project, InterfaceKind::Can, 0);
  hp::add_scheme_item(can, 0);   // Log All
  hp::add_scheme_item(can, 17);  // Errors
  hp::add_scheme_item(can, 15);  // XCP
  // The Bus chip comes first, so module n is at chips[n + 1]: Log All at 1, Errors at 2 and XCP at
  // 3.
  const hs::SectionLayout laid = layout();
  const auto& chips = laid.boxes[0].chips;
  ASSERT_EQ(chips.size(), 4u);
  for (std::size_t flag_chip : {1u, 2u}) {
    click(chips[flag_chip].GetCenter());
    EXPECT_FALSE(state.pending_action) << "Log All and Errors have nothing to open";
  }
  // A removal left earlier in the frame gives way to the click.
  state.pending_action = hp::ProjectAction{hp::action::DeleteItem{1, 0, 0}};
  click(chips[0].GetCenter());
  ASSERT_TRUE(state.pending_action);
  // Level 1 selects the interface itself, level 2 a module in it. XCP below is at level 2 with a
  // last field of 2, its index among the modules, although its chip is number 3.
  const auto& bus = std::get<hp::action::SelectItem>(*state.pending_action).selection;
  EXPECT_EQ(bus.level, 1);
  EXPECT_EQ(bus.interface_index, 0);
  EXPECT_EQ(bus.interface_kind, 0);
  EXPECT_EQ(state.pending_anchor->x, laid.boxes[0].rect.Min.x + 1);
  EXPECT_EQ(state.pending_anchor->y, laid.boxes[0].rect.Min.y + 15);

  state.pending_action.reset();
  click(chips[3].GetCenter());
  ASSERT_TRUE(state.pending_action);
  const auto xcp = std::get<hp::action::SelectItem>(*state.pending_action).selection;
  EXPECT_EQ(xcp, (haldora::bus_editor::BusEditorSelection{2, 0, 0, 2}));
  EXPECT_EQ(state.pending_anchor->x, chips[3].Max.x + 1);
  // Selected from now on: the chip gives the selection anchor.
  state.selection = xcp;
  // Cleared first, so a value after the next frame can only come from the selected chip, which
  // sets the anchor while it is drawn.
  state.selection_anchor.reset();
  frame();
  ASSERT_TRUE(state.selection_anchor);
  EXPECT_EQ(state.selection_anchor->y, chips[3].Min.y);
}

TEST_F(SectionFixture, AModuleChipDraggedCarriesItsReferenceAndItsMenuDeletes) {
  hp::add_scheme_item(interface_of(project, InterfaceKind::Can, 2), 5);
  hp::add_scheme_item(interface_of(project, InterfaceKind::Can, 2), 15);
  const hs::SectionLayout laid = layout();
  // Chip 2 is the second module, after the Bus chip and the first module, hence sub_index 1 below.
  const ImRect xcp = laid.boxes[2].chips[2];
  move(xcp.GetCenter());
  frame();
  press();
  frame();
  move({700, 800});
  frame();
  const ImGuiPayload* payload = ImGui::GetDragDropPayload();
  ASSERT_NE(payload, nullptr);
  ASSERT_TRUE(payload->IsDataType(haldora::scheme::kSchemeItemPayload));
  haldora::scheme::SchemeItemRef ref;
  // The payload is a plain byte buffer, so the reference is copied out and not read through a cast
  // pointer.
  std::memcpy(&ref, payload->Data, sizeof ref);
  EXPECT_EQ(ref.sub_index, 1u);
  EXPECT_EQ(ref.element, 0);  // the interface kind
  EXPECT_EQ(ref.interface_byte, 2);
  release();
  frame();
  frame();

  click(xcp.GetCenter(), 1);
  // One more frame lets the popup open and be drawn. Its window is needed below for the position,
  // and the popup stack has no window for it until then.
  frame();
  ASSERT_TRUE(ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId));
  // The menu's one entry lies just under the pointer.
  const ImGuiWindow* menu = GImGui->OpenPopupStack.back().Window;
  ASSERT_NE(menu, nullptr);
  // The click goes to half the menu's height, which falls on the single entry. It has to come
  // after the menu has its size, since the point is worked out from it.
  click({menu->Pos.x + 20, menu->Pos.y + menu->Size.y * 0.5f});
  ASSERT_TRUE(state.pending_action);
  EXPECT_EQ(std::get<hp::action::DeleteItem>(*state.pending_action), (hp::action::DeleteItem{2, 0, 1}));
  EXPECT_FALSE(ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId));
}

TEST_F(SectionFixture, NotEditableIsAReadOnlyViewWhereClicksStillSelect) {
  state.editable = false;
  hp::add_scheme_item(interface_of(project, InterfaceKind::Can, 0), 15);
  const hs::SectionLayout laid = layout();
  const ImRect chip = laid.boxes[0].chips[1];
  // The drag picture is made on another thread, so its absence can only be checked over time.
  // These frames give it about 200 ms in which it would have turned up.
  for (int i = 0; i < 20; ++i) {
    frame();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_FALSE(uploaded("picDrag1")) << "no drag picture";
  move(chip.GetCenter());
  frame();
  press();
  frame();
  move({700, 800});
  frame();
  EXPECT_EQ(ImGui::GetDragDropPayload(), nullptr);
  release();
  frame();
  click(chip.GetCenter(), 1);
  EXPECT_FALSE(ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId));
  click(chip.GetCenter());
  ASSERT_TRUE(state.pending_action);
  EXPECT_EQ(std::get<hp::action::SelectItem>(*state.pending_action).selection,
            (haldora::bus_editor::BusEditorSelection{2, 0, 0, 0}));

  // Editable, the empty boxes show the drag picture (rasterised off the
  // GUI thread).
  state.editable = true;
  // Waits for the other thread for up to 200 rounds of 10 ms and stops as soon as the picture is
  // uploaded, so only a failing run takes the full time.
  for (int i = 0; i < 200 && !uploaded("picDrag1"); ++i) {
    frame();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(uploaded("picDrag1"));
}

TEST_F(SectionFixture, ACollapsedSectionIs20HighAndTakesNoDrop) {
  frame();
  EXPECT_EQ(height, 4 * 81.0f + 25.0f);
  const ImRect channels = layout().boxes[4].rect;
  // This point is in the 20 high heading, which stays visible when the section is collapsed and so
  // can open it again.
  click({100, 8});
  frame();
  EXPECT_EQ(height, 20.0f);
  EXPECT_FALSE(hs::section_open(harness.context(), "Logging"));
  host_kinds = false;
  state.dragged_kind = 20;
  // With the fields set by hand, everything a drop needs is there: an accepted kind, a release and
  // the pointer where the Channels box was. The collapsed section must still neither light up nor
  // act.
  state.drop_kind = 20;
  state.released = true;
  move(channels.GetCenter());
  const ImDrawData& data = frame();
  EXPECT_FALSE(state.pending_action);
  EXPECT_EQ(testkit::gui::vertices_of(data, IM_COL32(0xE1, 0xF2, 0xF0, 255)).count, 0);
  // Another click opens it again.
  host_kinds = true;
  click({100, 8});
  frame();
  EXPECT_GT(height, 20.0f);
}

// ---- Device Configuration tiles ----

TEST(DeviceTiles, LayoutAtTheNarrowestAndAWidePane) {
  // At 220 the tiles stand three to a row, 66 apart across and 56 down, so the last row starts at
  // 137 and the box ends 53 lower, at 190. At 800 all seven fit in one row, and 25 + 53 gives 78.
  const Project project = standard_project();
  const auto tiles = hs::setting_tiles(project, 1, true);
  ASSERT_EQ(tiles.size(), 7u);
  const hs::DeviceBoxLayout narrow = hs::device_box_layout(220, tiles);
  EXPECT_EQ(narrow.height, 190.0f);
  // Storage, Encrypt, Upload; Sleep, S3, Triggers; Live.
  const float rows[] = {25, 25, 25, 81, 81, 81, 137};
  for (std::size_t i = 0; i < tiles.size(); ++i) EXPECT_EQ(narrow.tiles[i].Min.y, rows[i]) << tiles[i].label;
  EXPECT_EQ(narrow.tiles[3].Min.x, 3.0f);
  EXPECT_EQ(narrow.tiles[1].Min.x, 69.0f);
  EXPECT_EQ(hs::device_box_layout(100, tiles).height, 190.0f) << "as if 220";
  const hs::DeviceBoxLayout wide = hs::device_box_layout(800, tiles);
  EXPECT_EQ(wide.height, 78.0f);
  EXPECT_EQ(wide.tiles[6].GetWidth(), 52.0f);
  EXPECT_EQ(wide.tiles[6].GetHeight(), 50.0f);
}

TEST(DeviceTiles, WhichTilesShowAndWhichAreOn) {
  Project project = standard_project();
  auto labels = [](const std::vector<hs::SettingTile>& tiles) {
    std::vector<std::string> out;
    for (const auto& tile : tiles) out.push_back(tile.label);
    return out;
  };
  // The second argument decides on Encrypt and the third on Triggers, so 2 and false drop both
  // from the seven. A value of 2 hides Encrypt even though it is not zero.
  EXPECT_EQ(labels(hs::setting_tiles(project, 2, false)),
            (std::vector<std::string>{"Storage", "Upload", "Sleep", "S3", "Live"}))
      << "Encrypt only for exactly 1";
  // The label has to be in the list, because the result of the search is used without a check.
  // Returning a copy keeps the tile valid when tiles is assigned again.
  auto find = [&](std::string_view label, const std::vector<hs::SettingTile>& tiles) {
    return *std::find_if(tiles.begin(), tiles.end(), [&](const auto& t) { return t.label == label; });
  };
  // Live is on in a new project, so it is switched off here to let the loop below expect every
  // tile except Storage to be off.
  project.general.live_all_can_to_usb = 0;
  auto tiles = hs::setting_tiles(project, 1, true);
  EXPECT_TRUE(find("Storage", tiles).on) << "always on";
  EXPECT_EQ(find("Storage", tiles).image, 10);
  for (const char* off : {"Encrypt", "Upload", "Sleep", "S3", "Triggers", "Live"}) EXPECT_FALSE(find(off, tiles).on) << off;
  EXPECT_EQ(find("Live", tiles).tooltip, hs::kLiveOffTip);

  // Each line turns on one tile, except downsampling, which only changes the Storage picture from
  // 10 to 11. The list is a snapshot, so setting_tiles has to be called again to show the changes.
  project.storage.downsampling = 1;
  project.general.encrypt_type = 1;
  project.general.use_ftp = 1;
  project.general.sleep_mode = 7;
  project.general.cloud.enabled = 1;
  project.triggers.emplace_back();
  project.general.live_all_can_to_usb = 1;
  tiles = hs::setting_tiles(project, 1, true);
  EXPECT_EQ(find("Storage", tiles).image, 11);
  for (const char* on : {"Encrypt", "Upload", "Sleep", "S3", "Triggers", "Live"}) EXPECT_TRUE(find(on, tiles).on) << on;
  EXPECT_EQ(find("Sleep", tiles).image, 3);
  EXPECT_EQ(find("Live", tiles).image, 0);
  EXPECT_EQ(find("Live", tiles).tooltip, hs::kLiveOnTip);
  EXPECT_FALSE(find("Storage", tiles).bold);
  EXPECT_TRUE(find("S3", tiles).bold);
  // Encrypt is on for type 1 or for a locked device. Type 2 by itself counts as off, and
  // lock_device then turns the tile on while the type is still 2.
  project.general.encrypt_type = 2;
  EXPECT_FALSE(find("Encrypt", hs::setting_tiles(project, 1, true)).on);
  project.general.lock_device = 1;
  EXPECT_TRUE(find("Encrypt", hs::setting_tiles(project, 1, true)).on);
}

TEST_F(SectionFixture, TilesClickHoverAndSelection) {
  // These two must match the arguments given to setting_tiles below. Otherwise the box would draw
  // another set of tiles than the one whose rectangles the test clicks.
  state.show_encrypt = 1;
  state.show_triggers = true;
  width = 220.0f;
  const auto tiles = hs::setting_tiles(project, 1, true);
  const hs::DeviceBoxLayout laid = hs::device_box_layout(220, tiles);
  const auto draw = [&] {
    return &harness.frame([&](haldora::gui::DrawArea&) {
      ImGui::SetCursorScreenPos({0, 0});
      ImGui::BeginChild("pane", {220, 400}, false, ImGuiWindowFlags_NoScrollbar);
      height = hs::device_settings_box(harness.context(), state);
      ImGui::EndChild();
    });
  };
  const ImDrawData& data = *draw();
  EXPECT_EQ(height, 190.0f);
  // Storage on, the rest of a new project off but Live (on by default).
  const auto on = testkit::gui::vertices_of(data, hs::kTileOnFrame);
  // The bounds of the on colour reach from the left of the first tile to the bottom of the last,
  // which shows that Storage and Live are both drawn as on.
  EXPECT_NEAR(on.min.x, laid.tiles[0].Min.x, 0.05);
  EXPECT_NEAR(on.max.y, laid.tiles[6].Max.y, 0.05);
  EXPECT_GT(testkit::gui::vertices_of(data, hs::kTileOffFrame).count, 0);

  // Sleep: its page, with the anchor beside the tile.
  const ImRect sleep = laid.tiles[3];
  harness.click(sleep.GetCenter(), [&](haldora::gui::DrawArea&) {
    ImGui::SetCursorScreenPos({0, 0});
    ImGui::BeginChild("pane", {220, 400}, false, ImGuiWindowFlags_NoScrollbar);
    hs::device_settings_box(harness.context(), state);
    ImGui::EndChild();
  });
  ASSERT_TRUE(state.pending_action);
  EXPECT_EQ(std::get<hp::action::SelectItem>(*state.pending_action).selection,
            (haldora::bus_editor::BusEditorSelection{3, 2, 0, 0}));
  expect_at(state.pending_anchor, {sleep.Max.x + 1, sleep.Min.y});

  // Live toggles; it is never shown selected, and its card follows
  // live_data in the same frame.
  const ImRect live = laid.tiles[6];
  state.pending_action.reset();
  state.selection = {3, 0, 0, 0};  // Storage
  move(live.GetCenter());
  draw();
  press();
  draw();
  release();
  // Changed after the release but before the frame that handles it, so that one frame sees both
  // the click and the new value. The card must already have the off text, and its frame number
  // proves that it was written in this frame.
  project.general.live_all_can_to_usb = 0;
  draw();
  ASSERT_TRUE(state.pending_action);
  EXPECT_TRUE(std::holds_alternative<hp::action::ToggleLiveData>(*state.pending_action));
  const auto card = harness.context().memory().read<hs::HoverCardSlot>(hs::hover_card_key());
  ASSERT_TRUE(card);
  EXPECT_EQ(card->text, std::string("Live: ") + hs::kLiveOffTip);
  EXPECT_EQ(card->frame, ImGui::GetFrameCount());
  // The selected Storage tile gives the selection anchor.
  expect_at(state.selection_anchor, {laid.tiles[0].Max.x + 1, laid.tiles[0].Min.y});
}

// ---- Drawing routines ----

TEST(SchemeDrawing, TextWidthOfAnEmptyText) {
  // An atlas of its own with only the default font, so there is no registered bold face. Bold text
  // is then measured as the regular width plus 0.5, even when the text is empty.
  ImFontAtlas plain;
  plain.AddFontDefault();
  unsigned char* pixels = nullptr;
  int w = 0, h = 0;
  plain.GetTexDataAsRGBA32(&pixels, &w, &h);
  EXPECT_EQ(hs::text_width(plain, "", 11.0f, false), 0.0f);
  EXPECT_EQ(hs::text_width(plain, "", 11.0f, true), 0.5f) << "no bold face";
  EXPECT_EQ(hs::text_width(plain, "Bus", 11.0f, true), hs::text_width(plain, "Bus", 11.0f, false) + 0.5f);
  EXPECT_GT(hs::text_width(plain, "Bus", 11.0f, false), 0.0f);

  testkit::gui::FormHarness harness;
  haldora::gui::load_fonts(*harness.headless().io().Fonts, 13.0f);
  const ImFontAtlas& loaded = *harness.headless().io().Fonts;
  // With a real bold face the extra 0.5 is gone and empty bold text measures 0. This check makes
  // sure that the next line really tests that case.
  ASSERT_NE(haldora::gui::registered_bold_font(loaded), nullptr);
  EXPECT_EQ(hs::text_width(loaded, "", 11.0f, true), 0.0f);
}

TEST(SchemeDrawing, AnEmptyTooltipNeverShowsAndSectionLabelKeepsItsInset) {
  testkit::gui::FormHarness harness;
  haldora::gui::load_fonts(*harness.headless().io().Fonts, 13.0f);
  unsigned char* pixels = nullptr;
  int w = 0, h = 0;
  harness.headless().io().Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
  // Starts as true so that the false expected below can only come from the call. The pointer
  // counts as over the item, which leaves the empty text as the reason for showing nothing and for
  // writing no card.
  bool shown = true;
  const ImDrawData& data = harness.frame([&](haldora::gui::DrawArea&) {
    shown = hs::with_titled_tooltip(harness.context(), true, "Live", "");
    ImGui::SetCursorScreenPos({0, 0});
    hs::section_label(3.0f, 200.0f, 20.0f, 2.0f, "Logging");
  });
  EXPECT_FALSE(shown);
  EXPECT_FALSE(harness.context().memory().read<hs::HoverCardSlot>(hs::hover_card_key()));
  const auto band = testkit::gui::vertices_of(data, IM_COL32(0xF5, 0xFF, 0xFA, 255));
  EXPECT_EQ(band.min.x, 3.0f);
  EXPECT_EQ(band.max.x, 200.0f);
  EXPECT_EQ(band.max.y, 20.0f);
  bool titled = false;
  // The same call with a text returns true, which shows that it was the empty text, and not the
  // setup, that kept the first card away.
  harness.frame([&](haldora::gui::DrawArea&) {
    titled = hs::with_titled_tooltip(harness.context(), true, "Live", hs::kLiveOnTip);
  });
  EXPECT_TRUE(titled);
}

}  // namespace module_scheme_test
