// Scheme items: which editor an item or node opens, which kinds an
// interface admits, and what deleting an item resets.

#include <gtest/gtest.h>

#include <string>

#include "project/scheme_items.hpp"

namespace scheme_items_test {

namespace hp = haldora::project;
using haldora_model::buses::BusSettings;
using haldora_model::buses::CustomSettings;
using haldora_model::buses::InputSettings;
using haldora_model::buses::InterfaceKind;
using haldora_model::buses::LinSettings;
using haldora_model::buses::PartitionSettings;
using haldora_model::project::Project;
using haldora_model::project::ProjectInterface;

// These bytes are the interface kinds as find_interface, EditorRef and delete_item take them.
// push_interface and InterfaceRef take the InterfaceKind enumerators instead.
constexpr std::uint8_t kCan = 0, kCanFd = 1, kFlexRay = 2, kSdCard = 3, kUsb = 4, kChannels = 5, kPartitions = 6,
                       kCustom = 7, kLin = 8;

// Builds the project the other tests start from. CANFD, FlexRay, SDCARD, USB and Partitions are
// pushed here with index 0. Can 0 to 2, Lin 0 and 1, Channels 0 and Custom 0, which the tests also
// look up, have to come from the first two calls.
Project standard_project() {
  Project project = haldora_model::project::new_project();
  haldora_model::project::add_standard_interfaces(project);
  for (auto kind : {InterfaceKind::CANFD, InterfaceKind::FlexRay, InterfaceKind::SDCARD, InterfaceKind::USB})
    haldora_model::project::push_interface(project, kind, 0);
  haldora_model::project::push_interface(project, InterfaceKind::Partitions, 0);
  return project;
}

// Returns a reference into project.interfaces, so a change to that list can leave it dangling; the
// tests look the interface up again after delete_item. A missing interface throws, which fails the
// test at once where a null pointer would be dereferenced.
ProjectInterface& interface_of(Project& project, std::uint8_t kind, std::uint8_t index) {
  auto* found = hp::find_interface(std::span<ProjectInterface>(project.interfaces), kind, index);
  if (found == nullptr) throw std::runtime_error("no interface");
  return *found;
}

TEST(SchemeItems, DefaultNamesAndNewItems) {
  EXPECT_EQ(hp::default_item_name(0), "Log All");
  // Kinds 0 and 29 share a name: LIN has its own Log All kind, 29, while the buses and Partitions
  // use 0.
  EXPECT_EQ(hp::default_item_name(29), "Log All");
  EXPECT_EQ(hp::default_item_name(16), "Mode 0x2A");
  EXPECT_EQ(hp::default_item_name(34), "IMU Mapping");
  // 35 lies just past the highest kind used in these tests, 34, and yields an empty name, not an
  // error.
  EXPECT_EQ(hp::default_item_name(35), "");
  Project project = standard_project();
  auto& channels = interface_of(project, kChannels, 0);
  // add_scheme_item appends to the interface's databases and returns the new item. The kind is
  // kept in flag and the label follows from it, so kind 23 gives flag 23 and the text GNSS.
  EXPECT_EQ(hp::add_scheme_item(channels, 23).type_text, "GNSS");
  EXPECT_EQ(channels.databases.back().flag, 23);
  // A DBC item keeps its new empty database.
  auto& can = interface_of(project, kCan, 0);
  EXPECT_TRUE(hp::add_scheme_item(can, 1).database.has_value());
}

TEST(SchemeItems, EditorLookup) {
  const Project project = standard_project();
  // The four bytes of ref are node, index, item_kind and interface_kind. With node 1 the index
  // picks a device node and the last two bytes stay 0; with node 0 the index picks the interface
  // of the given kind.
  struct Row {
    hp::EditorRef ref;
    hp::SettingsEditor editor;
  };
  // An editor of 255 means that nothing opens. Several nodes and items share an editor: {1, 4, 0,
  // 0} and item kind 27 both give 15, and {1, 3, 0, 0} and item kind 28 both give 17. Other item
  // kinds depend on the interface as well, so kind 5 gives 10 on Can but 255 on Channels.
  const Row rows[] = {
      // Device nodes: Storage, Triggers, Sleep, Upload, Encrypt, S3.
      {{1, 0, 0, 0}, 13}, {{1, 1, 0, 0}, 12}, {{1, 2, 0, 0}, 18}, {{1, 3, 0, 0}, 17}, {{1, 4, 0, 0}, 15},
      {{1, 5, 0, 0}, 16}, {{1, 6, 0, 0}, 255},
      // Channels.
      {{0, 0, 7, kChannels}, 12}, {{0, 0, 10, kChannels}, 1}, {{0, 0, 20, kChannels}, 0},
      {{0, 0, 21, kChannels}, 3}, {{0, 0, 22, kChannels}, 4}, {{0, 0, 23, kChannels}, 2},
      {{0, 0, 27, kChannels}, 15}, {{0, 0, 28, kChannels}, 17}, {{0, 0, 32, kChannels}, 14},
      {{0, 0, 33, kChannels}, 5}, {{0, 0, 34, kChannels}, 6}, {{0, 0, 5, kChannels}, 255},
      // Custom.
      {{0, 0, 7, kCustom}, 12}, {{0, 0, 24, kCustom}, 9}, {{0, 0, 25, kCustom}, 7}, {{0, 0, 26, kCustom}, 8},
      {{0, 0, 27, kCustom}, 15}, {{0, 0, 28, kCustom}, 17}, {{0, 0, 32, kCustom}, 14}, {{0, 0, 15, kCustom}, 255},
      // UDS/CCP and XCP only on Can and CANFD.
      {{0, 0, 5, kCan}, 10}, {{0, 0, 15, kCan}, 11}, {{0, 0, 5, kCanFd}, 10}, {{0, 0, 15, kCanFd}, 11},
      {{0, 0, 5, kFlexRay}, 255}, {{0, 0, 15, kSdCard}, 255}, {{0, 0, 5, kUsb}, 255},
      {{0, 0, 7, kFlexRay}, 12}, {{0, 0, 27, kLin}, 15}, {{0, 0, 0, kCan}, 255}, {{0, 0, 17, kCan}, 255},
      // A missing interface has no editor.
      {{0, 3, 5, kCanFd}, 255}, {{0, 9, 7, kChannels}, 255},
  };
  for (const Row& row : rows) {
    // The bytes are cast to int for the failure message because a stream prints std::uint8_t as a
    // character.
    EXPECT_EQ(hp::item_editor_kind(row.ref, project.interfaces), row.editor)
        << int(row.ref.node) << "/" << int(row.ref.index) << "/" << int(row.ref.item_kind) << "/"
        << int(row.ref.interface_kind);
  }
}

TEST(SchemeItems, EditorRefFromTheSelection) {
  Project project = standard_project();
  // CAN 1 now holds kind 17 at position 0 and kind 5 at position 1, which the selections below
  // refer to.
  hp::add_scheme_item(interface_of(project, kCan, 1), 17);
  hp::add_scheme_item(interface_of(project, kCan, 1), 5);
  // A selection is level, interface index, interface kind and position. Level 2 means an item, so
  // {2, 1, kCan, 1} finds position 1 on CAN 1 and takes the kind from the item stored there: 5.
  EXPECT_EQ(hp::editor_ref({2, 1, kCan, 1}, project.interfaces), (hp::EditorRef{0, 1, 5, kCan}));
  // Level 3 means a device node: its second byte, 4, becomes the index of a reference with node 1,
  // and no interface is consulted.
  EXPECT_EQ(hp::editor_ref({3, 4, 0, 0}, project.interfaces), (hp::EditorRef{1, 4, 0, 0}));
  EXPECT_FALSE(hp::editor_ref({2, 1, kCan, 2}, project.interfaces));  // no such position
  EXPECT_FALSE(hp::editor_ref({1, 1, kCan, 0}, project.interfaces));  // a whole interface
  // Level 0 selects nothing, so there is no reference to an editor.
  EXPECT_FALSE(hp::editor_ref({0, 0, 0, 0}, project.interfaces));
}

TEST(SchemeItems, InterfaceAdmission) {
  Project project = standard_project();
  auto& can = interface_of(project, kCan, 0);
  // Looks the interface up on every call, so each answer reflects the items and settings added
  // since the previous one. The order of the checks below therefore matters.
  auto allowed = [&](std::uint8_t kind, std::uint8_t index, std::uint8_t item) {
    return hp::scheme::interface_allowed(interface_of(project, kind, index), item);
  };
  EXPECT_TRUE(allowed(kCan, 0, 0));
  // Kind 20 is an analog input, which is an item of Channels and not of a CAN bus.
  EXPECT_FALSE(allowed(kCan, 0, 20));
  hp::add_scheme_item(can, 17);
  EXPECT_FALSE(allowed(kCan, 0, 17));  // no kind twice
  EXPECT_TRUE(allowed(kCan, 0, 0));    // Errors leaves Log All free
  // CAN 0 now holds 17 and 19. The J1939 filter item shuts out both Log All (0) and hardware
  // filters (18), while kind 15 can still be added.
  hp::add_scheme_item(can, 19);
  EXPECT_FALSE(allowed(kCan, 0, 0));
  EXPECT_FALSE(allowed(kCan, 0, 18));
  EXPECT_TRUE(allowed(kCan, 0, 15));
  // CAN 1 has no item at all, only the setting. That alone refuses kind 18, so admission depends
  // on the interface's settings as well as on its items, while Log All stays free.
  std::get<BusSettings>(interface_of(project, kCan, 1).settings).hardware_filtering = 1;
  EXPECT_FALSE(allowed(kCan, 1, 18));
  EXPECT_TRUE(allowed(kCan, 1, 0));
  // LIN accepts its own kinds, such as 30, and refuses Log All under the bus number 0.
  EXPECT_TRUE(allowed(kLin, 0, 30));
  EXPECT_FALSE(allowed(kLin, 0, 0));
  EXPECT_TRUE(allowed(kCustom, 0, 26));
  EXPECT_TRUE(allowed(kPartitions, 0, 0));
  // Partitions accepted kind 0 while it was empty; with an item of kind 32 on it, it no longer
  // does.
  hp::add_scheme_item(interface_of(project, kPartitions, 0), 32);
  EXPECT_FALSE(allowed(kPartitions, 0, 0));
  // The first box in diagram order: Log All on the next CAN bus, Device only
  // on Output.
  const auto box = hp::scheme::first_accepting_box(project.interfaces, 0);
  ASSERT_TRUE(box);
  EXPECT_EQ(*box, (hp::scheme::InterfaceRef{InterfaceKind::Can, 1}));
  EXPECT_EQ(hp::scheme::first_accepting_box(project.interfaces, 26),
            (hp::scheme::InterfaceRef{InterfaceKind::Custom, 0}));
  // When no interface admits the kind, the result is empty.
  EXPECT_FALSE(hp::scheme::first_accepting_box(project.interfaces, 31));
}

// One item on one interface, deleted: what its setting is afterwards.
TEST(SchemeItems, DeleteResetsTheSettingOfTheItem) {
  // One deletion case. set gives the setting a value other than its default, and reset tells
  // whether it is back. Both also receive the Project, because the setting of kind 32 lives there
  // and not on the interface.
  struct Row {
    std::uint8_t interface_kind;
    std::uint8_t kind;
    std::function<void(Project&, ProjectInterface&)> set;
    std::function<bool(const Project&, const ProjectInterface&)> reset;
  };
  // The reference return types are spelled out because a deduced type would return a copy, and a
  // setter's resize would then be lost with it. The const twins serve the reset checks, which see
  // the project as const. std::get throws if the interface holds another type of settings.
  const auto bus = [](ProjectInterface& i) -> BusSettings& { return std::get<BusSettings>(i.settings); };
  const auto cbus = [](const ProjectInterface& i) -> const BusSettings& { return std::get<BusSettings>(i.settings); };
  const auto inputs = [](ProjectInterface& i) -> InputSettings& { return std::get<InputSettings>(i.settings); };
  const auto cinputs = [](const ProjectInterface& i) -> const InputSettings& {
    return std::get<InputSettings>(i.settings);
  };
  const auto custom = [](ProjectInterface& i) -> CustomSettings& { return std::get<CustomSettings>(i.settings); };
  const auto ccustom = [](const ProjectInterface& i) -> const CustomSettings& {
    return std::get<CustomSettings>(i.settings);
  };
  std::vector<Row> rows;
  // Log All is cleared on every bus kind, not only on Can.
  for (std::uint8_t kind : {kCan, kCanFd, kFlexRay, kSdCard, kUsb}) {
    rows.push_back({kind, 0, [&](Project&, ProjectInterface& i) { bus(i).log_all = 1; },
                    [&](const Project&, const ProjectInterface& i) { return cbus(i).log_all == 0; }});
  }
  rows.push_back({kCan, 17, [&](Project&, ProjectInterface& i) { bus(i).log_can_errors = 1; },
                  [&](const Project&, const ProjectInterface& i) { return cbus(i).log_can_errors == 0; }});
  // Hardware filtering has a list and a switch. Both are set here and both must be cleared, so a
  // deletion that empties only the list fails this row.
  rows.push_back({kCan, 18,
                  [&](Project&, ProjectInterface& i) {
                    bus(i).hardware_filters.resize(2);
                    bus(i).hardware_filtering = 1;
                  },
                  [&](const Project&, const ProjectInterface& i) {
                    return cbus(i).hardware_filters.empty() && cbus(i).hardware_filtering == 0;
                  }});
  rows.push_back({kCan, 19, [&](Project&, ProjectInterface& i) { bus(i).j1939_filters.resize(3); },
                  [&](const Project&, const ProjectInterface& i) { return cbus(i).j1939_filters.empty(); }});
  // Log All on LIN is item kind 29 and its flag is in LinSettings, so it can't share the loop over
  // the bus kinds above.
  rows.push_back({kLin, 29, [](Project&, ProjectInterface& i) { std::get<LinSettings>(i.settings).log_all = 1; },
                  [](const Project&, const ProjectInterface& i) { return std::get<LinSettings>(i.settings).log_all == 0; }});
  rows.push_back({kChannels, 10, [&](Project&, ProjectInterface& i) { inputs(i).digital.resize(2); },
                  [&](const Project&, const ProjectInterface& i) { return cinputs(i).digital.empty(); }});
  rows.push_back({kChannels, 20, [&](Project&, ProjectInterface& i) { inputs(i).analog.resize(2); },
                  [&](const Project&, const ProjectInterface& i) { return cinputs(i).analog.empty(); }});
  // Accelerometer, gyroscope, orientation and IMU configuration are optional values: emplace()
  // makes them present with defaults, and a deletion must leave them absent, not merely at their
  // defaults.
  rows.push_back({kChannels, 21, [&](Project&, ProjectInterface& i) { inputs(i).accelerometer.emplace(); },
                  [&](const Project&, const ProjectInterface& i) { return !cinputs(i).accelerometer; }});
  rows.push_back({kChannels, 22, [&](Project&, ProjectInterface& i) { inputs(i).gyroscope.emplace(); },
                  [&](const Project&, const ProjectInterface& i) { return !cinputs(i).gyroscope; }});
  rows.push_back({kChannels, 23, [&](Project&, ProjectInterface& i) { inputs(i).gnss_items.resize(11); },
                  [&](const Project&, const ProjectInterface& i) { return cinputs(i).gnss_items.empty(); }});
  rows.push_back({kChannels, 33, [&](Project&, ProjectInterface& i) { inputs(i).orientation.emplace(); },
                  [&](const Project&, const ProjectInterface& i) { return !cinputs(i).orientation; }});
  rows.push_back({kChannels, 34, [&](Project&, ProjectInterface& i) { inputs(i).imu_configuration.emplace(); },
                  [&](const Project&, const ProjectInterface& i) { return !cinputs(i).imu_configuration; }});
  // Kind 24 owns two lists, messages and links. Filling both shows that neither is left behind.
  rows.push_back({kCustom, 24,
                  [&](Project&, ProjectInterface& i) {
                    custom(i).messages.resize(2);
                    custom(i).links.resize(1);
                  },
                  [&](const Project&, const ProjectInterface& i) {
                    return ccustom(i).messages.empty() && ccustom(i).links.empty();
                  }});
  rows.push_back({kCustom, 25, [&](Project&, ProjectInterface& i) { custom(i).triggered_messages.resize(1); },
                  [&](const Project&, const ProjectInterface& i) { return ccustom(i).triggered_messages.empty(); }});
  rows.push_back({kCustom, 26, [&](Project&, ProjectInterface& i) { custom(i).internal_parameter_messages.resize(1); },
                  [&](const Project&, const ProjectInterface& i) {
                    return ccustom(i).internal_parameter_messages.empty();
                  }});
  rows.push_back({kPartitions, 0,
                  [](Project&, ProjectInterface& i) { std::get<PartitionSettings>(i.settings).log_all = 1; },
                  [](const Project&, const ProjectInterface& i) {
                    return std::get<PartitionSettings>(i.settings).log_all == 0;
                  }});
  // The item sits on Custom but its setting belongs to the whole project, so these lambdas use the
  // Project and ignore the interface.
  rows.push_back({kCustom, 32, [](Project& p, ProjectInterface&) { p.snapshot_files.resize(2); },
                  [](const Project& p, const ProjectInterface&) { return p.snapshot_files.empty(); }});
  for (const Row& row : rows) {
    // Each row gets a fresh project, so nothing set by one row can affect another.
    Project project = standard_project();
    ProjectInterface& interface = interface_of(project, row.interface_kind, 0);
    // The item under test goes to position 1, behind one that must survive. Without that neighbour
    // the bus would become empty, which clears the hardware filters by itself (see
    // LastItemOfABusClearsItsFilters), and the row for kind 18 would prove nothing about the
    // item's own reset.
    hp::add_scheme_item(interface, 17 == row.kind ? 5 : 15);  // an item before it
    hp::add_scheme_item(interface, row.kind);
    row.set(project, interface);
    // Confirms that the setting is really set; otherwise the check after the deletion could pass
    // without anything having been reset.
    ASSERT_FALSE(row.reset(project, interface)) << int(row.interface_kind) << "/" << int(row.kind);
    // The arguments are interface kind, interface index and position. An empty result means the
    // item was deleted; a refusal returns its message as text.
    EXPECT_EQ(hp::tree::delete_item(project, row.interface_kind, 0, 1), std::nullopt);
    const ProjectInterface& after = interface_of(project, row.interface_kind, 0);
    EXPECT_EQ(after.databases.size(), 1u);
    EXPECT_TRUE(row.reset(project, after)) << int(row.interface_kind) << "/" << int(row.kind);
  }
}

TEST(SchemeItems, DeleteRefusals) {
  Project project = standard_project();
  auto& channels = interface_of(project, kChannels, 0);
  hp::add_scheme_item(channels, 10);
  std::get<InputSettings>(channels.settings).digital.push_back({.input_number = 0});
  const Project before = project;
  // The same message covers three ways to miss: a position past the only item, an interface index
  // that does not exist, and a bus without items.
  EXPECT_EQ(hp::tree::delete_item(project, kChannels, 0, 1), "That block no longer exists.");
  EXPECT_EQ(hp::tree::delete_item(project, kChannels, 7, 0), "That block no longer exists.");
  EXPECT_EQ(hp::tree::delete_item(project, kCan, 0, 0), "That block no longer exists.");
  haldora_model::project::ProjectTrigger trigger;
  trigger.source = haldora_model::project::trigger_source::Digital{{}, 0, 0};
  project.triggers.push_back(trigger);
  const Project with_trigger = project;
  // A single digital trigger is enough to refuse the deletion. The refusal changes nothing: the
  // interfaces equal the copy taken just before, and the trigger is still there.
  EXPECT_EQ(hp::tree::delete_item(project, kChannels, 0, 0), "Cannot delete. Digital channels are used for triggers.");
  EXPECT_EQ(project.interfaces, with_trigger.interfaces);
  EXPECT_EQ(project.triggers.size(), 1u);
  // Without such a trigger the digital input goes, and its setting.
  project.triggers.clear();
  EXPECT_EQ(hp::tree::delete_item(project, kChannels, 0, 0), std::nullopt);
  EXPECT_TRUE(std::get<InputSettings>(interface_of(project, kChannels, 0).settings).digital.empty());
}

// Neither item here is the hardware filter item (kind 18), so the filters can only go because the
// bus has become empty.
TEST(SchemeItems, LastItemOfABusClearsItsFilters) {
  Project project = standard_project();
  auto& can = interface_of(project, kCan, 2);
  hp::add_scheme_item(can, 17);
  hp::add_scheme_item(can, 5);
  auto& settings = std::get<BusSettings>(can.settings);
  settings.hardware_filters.resize(3);
  settings.hardware_filtering = 1;
  // Position 0 is deleted twice. The first call removes kind 17 and kind 5 moves up from position
  // 1, so the bus still has an item and keeps its 3 filters. The second call removes kind 5 and
  // empties the bus, which clears the list and the switch.
  ASSERT_EQ(hp::tree::delete_item(project, kCan, 2, 0), std::nullopt);
  EXPECT_EQ(std::get<BusSettings>(interface_of(project, kCan, 2).settings).hardware_filters.size(), 3u);
  ASSERT_EQ(hp::tree::delete_item(project, kCan, 2, 0), std::nullopt);
  const auto& after = std::get<BusSettings>(interface_of(project, kCan, 2).settings);
  EXPECT_TRUE(after.hardware_filters.empty());
  EXPECT_EQ(after.hardware_filtering, 0);
}

TEST(SchemeItems, ScheduleOfLin1KeepsTheTableOfLin0) {
  Project project = standard_project();
  for (std::uint8_t index : {0, 1}) {
    auto& lin = interface_of(project, kLin, index);
    hp::add_scheme_item(lin, 30);
    std::get<LinSettings>(lin.settings).master_mode = 1;
  }
  // The drafts are numbered from 1 and the interfaces from 0: lin_schedule_draft_1 belongs to LIN
  // 0 and lin_schedule_draft_2 to LIN 1. Both are filled so that clearing the wrong one shows up.
  project.lin_schedule_draft_1.emplace();
  project.lin_schedule_draft_2.emplace();
  ASSERT_EQ(hp::tree::delete_item(project, kLin, 1, 0), std::nullopt);
  EXPECT_TRUE(project.lin_schedule_draft_1.has_value());
  EXPECT_FALSE(project.lin_schedule_draft_2.has_value());
  // Deleting the schedule also ends master mode, but only on the interface that held it.
  EXPECT_EQ(std::get<LinSettings>(interface_of(project, kLin, 1).settings).master_mode, 0);
  EXPECT_EQ(std::get<LinSettings>(interface_of(project, kLin, 0).settings).master_mode, 1);
}

// Analog inputs differ from digital ones: where DeleteRefusals shows a digital trigger blocking
// the deletion, here the deletion succeeds and takes the trigger with it.
TEST(SchemeItems, DeletingAnInputDropsTheTriggersOnIt) {
  Project project = standard_project();
  auto& channels = interface_of(project, kChannels, 0);
  hp::add_scheme_item(channels, 20);
  std::get<InputSettings>(channels.settings).analog.push_back({.input_number = 1});
  haldora_model::project::ProjectTrigger trigger;
  trigger.source = haldora_model::project::trigger_source::Internal{{}, 0, 1, 0, 0.0, 0.0};
  project.triggers.push_back(trigger);
  ASSERT_EQ(hp::tree::delete_item(project, kChannels, 0, 0), std::nullopt);
  EXPECT_TRUE(project.triggers.empty());
}

}  // namespace scheme_items_test
