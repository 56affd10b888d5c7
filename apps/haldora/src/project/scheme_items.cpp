/*
 * Holds the rules for which items an interface may have and keeps the item lists in step with the
 * settings they stand for. Interfaces are looked up by kind and index, and items by their place in
 * the interface's list or by their kind byte. Placing a tool goes through scheme_boxes,
 * scheme_output_box and interface_allowed. Deleting takes the item out, then resets its setting,
 * then prunes triggers. Much of the code branches on the type of settings an interface holds, so
 * the same kind byte can mean something on one interface and nothing on another.
 */
#include "project/scheme_items.hpp"

#include <algorithm>
#include <array>
#include <variant>

namespace haldora::project {

namespace {

using haldora_model::buses::BusSettings;
using haldora_model::buses::CustomSettings;
using haldora_model::buses::InputSettings;
using haldora_model::buses::LinSettings;
using haldora_model::buses::PartitionSettings;

// Indexed by the kind byte, so the order must match SchemeItemKind. A name left off the end would
// still compile and show as empty text. "Log All" stands at 0 and again at 29, so a name does not
// identify a kind.
constexpr std::array<std::string_view, kSchemeItemKindCount> kNames = {
    "Log All", "DBC",     "FlexRay", "ODX",      "A2L",     "UDS/CCP",      "Signal",   "Trigger",     "Message",
    "Output",  "Dig In",  "Counter", "LDF",      "Address", "CCP",          "XCP",      "Mode 0x2A",   "Errors",
    "Filter",  "J1939",   "Analog",  "Accel",    "Gyro",    "GNSS",         "Periodic", "HW Info",     "Device",
    "Encrypt", "FTP",     "Log All", "Schedule", "Thermocouple", "Snapshot", "Orientation", "IMU Mapping"};

constexpr std::uint8_t k(SchemeItemKind kind) { return kind_byte(kind); }

// Compares the kind alone; how many such items there are does not matter.
bool holds(const ProjectInterface& interface, std::uint8_t kind) {
  return std::any_of(interface.databases.begin(), interface.databases.end(),
                     [&](const SchemeItem& item) { return item.flag == kind; });
}

bool one_of(std::uint8_t kind, std::initializer_list<SchemeItemKind> kinds) {
  return std::any_of(kinds.begin(), kinds.end(), [&](SchemeItemKind candidate) { return k(candidate) == kind; });
}

// Takes the byte and not the enum, because editor references carry the interface kind as a byte.
bool is_can(std::uint8_t interface_kind) {
  return interface_kind == static_cast<std::uint8_t>(InterfaceKind::Can) ||
         interface_kind == static_cast<std::uint8_t>(InterfaceKind::CANFD);
}

// Resets what the removed item of the kind stood for in the settings.
void reset_setting(haldora_model::project::Project& project, ProjectInterface& interface, std::uint8_t kind) {
  using K = SchemeItemKind;
  // The snapshot files belong to the project and not to an interface's settings, so they are
  // handled outside the visit.
  if (kind == k(K::Snapshot)) project.snapshot_files.clear();
  // A kind that the held settings type does not list changes nothing here.
  std::visit(
      [&](auto& settings) {
        using S = std::decay_t<decltype(settings)>;
        if constexpr (std::is_same_v<S, BusSettings>) {
          // Adding a Log All item sets the flag on every bus kind, so taking
          // it away clears it on every bus kind as well: a flag left behind
          // would go on logging everything with no item to show for it.
          if (kind == k(K::LogAll)) settings.log_all = 0;
          if (kind == k(K::Errors)) settings.log_can_errors = 0;
          // The filters go with their item, and so does the flag saying
          // they are the bus's own hardware filters: left on, it would
          // refuse a new Filter item until the project is opened again
          // (which reads a flag without filters as off).
          if (kind == k(K::Filter)) {
            settings.hardware_filters.clear();
            settings.hardware_filtering = 0;
          }
          if (kind == k(K::J1939)) settings.j1939_filters.clear();
        } else if constexpr (std::is_same_v<S, LinSettings>) {
          if (kind == k(K::LinLogAll)) settings.log_all = 0;
          if (kind == k(K::Schedule)) {
            // The schedule draft is stored in the project, one for each of the two LIN interfaces:
            // index 0 has draft 1 and index 1 has draft 2. Both the mode and the draft must go, or
            // a new Schedule item would start with the old slots.
            settings.master_mode = 0;
            if (interface.index == 0) project.lin_schedule_draft_1.reset();
            if (interface.index == 1) project.lin_schedule_draft_2.reset();
          }
        } else if constexpr (std::is_same_v<S, InputSettings>) {
          // Lists are emptied and single settings reset to no value, which is the state
          // holds_nothing recognises as empty.
          if (kind == k(K::DigIn)) settings.digital.clear();
          if (kind == k(K::Analog)) settings.analog.clear();
          if (kind == k(K::Accel)) settings.accelerometer.reset();
          if (kind == k(K::Gyro)) settings.gyroscope.reset();
          if (kind == k(K::Gnss)) settings.gnss_items.clear();
          if (kind == k(K::Orientation)) settings.orientation.reset();
          if (kind == k(K::ImuMapping)) settings.imu_configuration.reset();
        } else if constexpr (std::is_same_v<S, CustomSettings>) {
          if (kind == k(K::Periodic)) {
            // The links go together with the messages, so none is left behind without them.
            settings.messages.clear();
            settings.links.clear();
          }
          if (kind == k(K::HwInfo)) settings.triggered_messages.clear();
          if (kind == k(K::Device)) settings.internal_parameter_messages.clear();
        } else if constexpr (std::is_same_v<S, PartitionSettings>) {
          if (kind == k(K::LogAll)) settings.log_all = 0;
        }
      },
      interface.settings);
}

// True as soon as one trigger has a digital source, whichever input it reads. delete_item uses it
// to refuse removing the Dig In item.
bool triggers_read_digital_inputs(const haldora_model::project::Project& project) {
  return std::any_of(project.triggers.begin(), project.triggers.end(), [](const auto& trigger) {
    return std::holds_alternative<haldora_model::project::trigger_source::Digital>(trigger.source);
  });
}

// Whether the item of the kind stands for no setting yet: the counterpart
// of reset_setting for the kinds whose setting starts empty.
bool holds_nothing(const haldora_model::project::Project& project, const ProjectInterface& interface,
                   std::uint8_t kind) {
  using K = SchemeItemKind;
  // A kind without a test here gives false and so counts as holding something. Log All on a bus is
  // one: its item is complete as soon as it is placed.
  return std::visit(
      [&](const auto& settings) {
        using S = std::decay_t<decltype(settings)>;
        if constexpr (std::is_same_v<S, BusSettings>) {
          if (kind == k(K::J1939)) return settings.j1939_filters.empty();
          if (kind == k(K::Filter)) return settings.hardware_filters.empty();
          // The item covers two command lists, so one command in either is enough to count as a
          // setting.
          if (kind == k(K::UdsCcp)) return settings.ecu_commands_a.empty() && settings.ecu_commands_b.empty();
          return false;
        } else if constexpr (std::is_same_v<S, LinSettings>) {
          if (kind == k(K::LinLogAll)) return settings.log_all == 0;
          if (kind == k(K::Schedule)) {
            const auto& draft = interface.index == 0 ? project.lin_schedule_draft_1 : project.lin_schedule_draft_2;
            // A schedule needs master mode, a draft and at least one slot. With master mode on and
            // an empty draft the item still holds nothing.
            return settings.master_mode == 0 || !draft || draft->slots.empty();
          }
          return false;
        } else if constexpr (std::is_same_v<S, InputSettings>) {
          if (kind == k(K::DigIn)) return settings.digital.empty();
          if (kind == k(K::Analog)) return settings.analog.empty();
          if (kind == k(K::Accel)) return !settings.accelerometer.has_value();
          if (kind == k(K::Gyro)) return !settings.gyroscope.has_value();
          if (kind == k(K::Gnss)) return settings.gnss_items.empty();
          if (kind == k(K::Orientation)) return !settings.orientation.has_value();
          if (kind == k(K::ImuMapping)) return !settings.imu_configuration.has_value();
          return false;
        } else if constexpr (std::is_same_v<S, CustomSettings>) {
          if (kind == k(K::Periodic)) return settings.messages.empty();
          if (kind == k(K::HwInfo)) return settings.triggered_messages.empty();
          if (kind == k(K::Device)) return settings.internal_parameter_messages.empty();
          // Asks the project, since that is where the snapshot files are.
          if (kind == k(K::Snapshot)) return project.snapshot_files.empty();
          return false;
        } else {
          return false;
        }
      },
      interface.settings);
}

}  // namespace

// Follows the order of the interfaces and their lists. It names items by kind and not by position,
// so the result does not go stale when positions shift.
std::vector<PlacedItem> items_holding_nothing(const haldora_model::project::Project& project) {
  std::vector<PlacedItem> out;
  for (const ProjectInterface& interface : project.interfaces) {
    for (const SchemeItem& item : interface.databases) {
      if (holds_nothing(project, interface, item.flag)) out.push_back({interface.kind, interface.index, item.flag});
    }
  }
  return out;
}

// An unknown byte gives empty text.
std::string_view default_item_name(std::uint8_t kind) { return kind < kNames.size() ? kNames[kind] : ""; }

// Does not ask interface_allowed; a caller that needs that rule checks it first. A type text
// already set on the item is kept, and the default name fills in only a missing one.
SchemeItem& add_scheme_item(ProjectInterface& interface, std::uint8_t kind) {
  SchemeItem& item = haldora_model::buses::push_bus_database(interface.databases, kind);
  if (!item.type_text) item.type_text = std::string(default_item_name(kind));
  return item;
}

// Brings the Filter item in line after the bus's hardware filters may have changed; the caller
// says whether there were filters before. Interfaces without bus settings are left alone.
void follow_hardware_filters(ProjectInterface& interface, bool had_hardware_filters) {
  const auto* bus = std::get_if<BusSettings>(&interface.settings);
  if (bus == nullptr) return;
  const std::uint8_t filter = k(SchemeItemKind::Filter);
  if (bus->hardware_filtering != 0 && !bus->hardware_filters.empty()) {
    // The check keeps a second Filter item from being added when one is there already.
    if (!holds(interface, filter)) haldora_model::buses::push_bus_database(interface.databases, filter);
    return;
  }
  // An empty filter list removes the item only if there were filters before. A Filter item just
  // placed, with nothing entered yet, has had none and therefore stays. Filters present with the
  // hardware flag off also leave the list as it is.
  if (!had_hardware_filters || !bus->hardware_filters.empty()) return;
  // Takes out each Filter item, should the list hold more than one.
  std::erase_if(interface.databases, [&](const SchemeItem& item) { return item.flag == filter; });
}

// Returns the first match, or null. The pointer leads into the caller's list and must not be kept
// across a change to it.
const ProjectInterface* find_interface(std::span<const ProjectInterface> interfaces, std::uint8_t kind,
                                       std::uint8_t index) {
  for (const ProjectInterface& candidate : interfaces)
    if (static_cast<std::uint8_t>(candidate.kind) == kind && candidate.index == index) return &candidate;
  return nullptr;
}

// The same search for callers that go on to change the interface.
ProjectInterface* find_interface(std::span<ProjectInterface> interfaces, std::uint8_t kind, std::uint8_t index) {
  for (ProjectInterface& candidate : interfaces)
    if (static_cast<std::uint8_t>(candidate.kind) == kind && candidate.index == index) return &candidate;
  return nullptr;
}

// Turns a selection into a reference by kind, which the editor lookup needs. A selected Bus chip
// gives nothing, and neither does a module whose interface is gone or whose place is past the end
// of the list.
std::optional<EditorRef> editor_ref(const TreeSelection& selection, std::span<const ProjectInterface> interfaces) {
  // For this level the interface index is the node's number, which item_editor_kind looks up in
  // its own table.
  if (selection.level == bus_editor::kOtherItem) return EditorRef{1, selection.interface_index, 0, 0};
  if (selection.level != bus_editor::kModuleSelection) return std::nullopt;
  const ProjectInterface* interface = find_interface(interfaces, selection.interface_kind, selection.interface_index);
  if (interface == nullptr || selection.element_index >= interface->databases.size()) return std::nullopt;
  return EditorRef{0, selection.interface_index,
                   interface->databases[static_cast<std::size_t>(selection.element_index)].flag,
                   selection.interface_kind};
}

// Maps a reference to the number of the editor that shows it, or to kNoEditor when there is none.
SettingsEditor item_editor_kind(const EditorRef& ref, std::span<const ProjectInterface> interfaces) {
  using K = SchemeItemKind;
  if (ref.node == 1) {
    // Some nodes share their editor with a module: node 1 opens 12 just as a Trigger item does,
    // and node 4 opens 15 like Encrypt. A number of 6 or more has no editor.
    constexpr std::array<SettingsEditor, 6> kNodes = {13, 12, 18, 17, 15, 16};
    return ref.index < kNodes.size() ? kNodes[ref.index] : kNoEditor;
  }
  // The interface must still exist, even for kinds whose editor does not depend on it, so a
  // reference left over from a removed interface opens nothing.
  if (find_interface(interfaces, ref.interface_kind, ref.index) == nullptr) return kNoEditor;
  const std::uint8_t kind = ref.item_kind;
  // Triggers, encryption, upload and snapshots open the same editor on
  // whichever interface holds them.
  if (kind == k(K::Trigger)) return 12;
  if (kind == k(K::Encrypt)) return 15;
  if (kind == k(K::Ftp)) return 17;
  if (kind == k(K::Snapshot)) return 14;
  // From here the kind counts only on the interface it belongs to: Dig In gives editor 1 on
  // Channels, but kNoEditor on a CAN bus.
  switch (static_cast<InterfaceKind>(ref.interface_kind)) {
    case InterfaceKind::Channels:
      switch (static_cast<K>(kind)) {
        case K::DigIn: return 1;
        case K::Analog: return 0;
        case K::Accel: return 3;
        case K::Gyro: return 4;
        case K::Gnss: return 2;
        case K::Orientation: return 5;
        case K::ImuMapping: return 6;
        default: return kNoEditor;
      }
    case InterfaceKind::Custom:
      switch (static_cast<K>(kind)) {
        case K::Periodic: return 9;
        case K::HwInfo: return 7;
        case K::Device: return 8;
        default: return kNoEditor;
      }
    default:
      // Interface kinds without a case above also arrive here, and of those only CAN and CAN FD
      // have editors.
      if (!is_can(ref.interface_kind)) return kNoEditor;
      if (kind == k(K::UdsCcp)) return 10;
      if (kind == k(K::Xcp)) return kXcpEditor;
      return kNoEditor;
  }
}

namespace scheme {

// Whether the interface could take one more item of the kind. Each kind fits once per interface,
// and a kind missing from the lists below, such as Trigger, is refused everywhere.
bool interface_allowed(const ProjectInterface& interface, std::uint8_t kind) {
  using K = SchemeItemKind;
  if (holds(interface, kind)) return false;
  return std::visit(
      [&](const auto& settings) {
        using S = std::decay_t<decltype(settings)>;
        if constexpr (std::is_same_v<S, BusSettings>) {
          // These three go with whatever else the bus holds.
          if (one_of(kind, {K::UdsCcp, K::Xcp, K::Errors})) return true;
          // Log All, Filter and J1939 shut each other out, as each decides which frames are
          // logged. A bus holding J1939 refuses Log All and Filter but still takes XCP.
          const bool exclusive_taken =
              holds(interface, k(K::LogAll)) || holds(interface, k(K::Filter)) || holds(interface, k(K::J1939));
          if (one_of(kind, {K::LogAll, K::J1939})) return !exclusive_taken;
          // A bus already marked as filtering in hardware refuses a new Filter item, even when its
          // list shows none.
          if (kind == k(K::Filter)) return !exclusive_taken && settings.hardware_filtering == 0;
          return false;
        } else if constexpr (std::is_same_v<S, LinSettings>) {
          return one_of(kind, {K::LinLogAll, K::Schedule});
        } else if constexpr (std::is_same_v<S, InputSettings>) {
          return one_of(kind, {K::DigIn, K::Analog, K::Accel, K::Gyro, K::Gnss, K::Orientation, K::ImuMapping});
        } else if constexpr (std::is_same_v<S, CustomSettings>) {
          // Device belongs here although the scheme shows it in the Channels box: drop_target
          // sends it to this interface.
          return one_of(kind, {K::Counter, K::Periodic, K::HwInfo, K::Device, K::Encrypt, K::Ftp, K::Snapshot});
        } else {
          // A new settings type stops the build here, so it cannot slip through under the
          // partition rule.
          static_assert(std::is_same_v<S, PartitionSettings>);
          // A partition takes a single item, which must be Log All.
          return kind == k(K::LogAll) && interface.databases.empty();
        }
      },
      interface.settings);
}

// Lists the boxes in the order they are shown, leaving out those the project has no interface for.
// The order matters beyond drawing, because first_accepting_box picks the first match in it.
std::vector<InterfaceRef> scheme_boxes(std::span<const ProjectInterface> interfaces) {
  std::vector<InterfaceRef> boxes;
  const auto add = [&](InterfaceKind kind, std::uint8_t index) {
    if (find_interface(interfaces, static_cast<std::uint8_t>(kind), index)) boxes.push_back({kind, index});
  };
  for (std::uint8_t index = 0; index < 4; ++index) add(InterfaceKind::Can, index);
  add(InterfaceKind::Channels, 0);
  add(InterfaceKind::Lin, 0);
  add(InterfaceKind::Lin, 1);
  // Partitions are collected from the project and not from a fixed range of indexes. Sorting comes
  // first because unique drops only neighbouring duplicates: 2, 0, 2 becomes 0, 2, 2 and then 0,
  // 2.
  std::vector<std::uint8_t> partitions;
  for (const ProjectInterface& interface : interfaces)
    if (interface.kind == InterfaceKind::Partitions) partitions.push_back(interface.index);
  std::sort(partitions.begin(), partitions.end());
  partitions.erase(std::unique(partitions.begin(), partitions.end()), partitions.end());
  for (std::uint8_t index : partitions) boxes.push_back({InterfaceKind::Partitions, index});
  return boxes;
}

// Kept apart from scheme_boxes, so the output comes after the other boxes when a place is sought.
std::vector<InterfaceRef> scheme_output_box(std::span<const ProjectInterface> interfaces) {
  if (find_interface(interfaces, static_cast<std::uint8_t>(InterfaceKind::Custom), 0)) return {{InterfaceKind::Custom, 0}};
  return {};
}

// Log All with a Filter on CAN0 and an empty CAN1 gives CAN1. The result is the interface that
// stores the item, so Device gives Custom 0 and not Channels. Nothing is returned when no listed
// interface takes the kind.
std::optional<InterfaceRef> first_accepting_box(std::span<const ProjectInterface> interfaces, std::uint8_t kind) {
  for (const auto& list : {scheme_boxes(interfaces), scheme_output_box(interfaces)}) {
    for (const InterfaceRef& box : list) {
      const ProjectInterface* interface = find_interface(interfaces, static_cast<std::uint8_t>(box.kind), box.index);
      if (interface && interface_allowed(*interface, kind)) return box;
    }
  }
  return std::nullopt;
}

}  // namespace scheme

namespace tree {

// Returns nothing on success and a message when the deletion is refused. Both refusals come before
// the first change, so a refused call leaves the project as it was.
std::optional<std::string> delete_item(haldora_model::project::Project& project, std::uint8_t interface_kind,
                                       std::uint8_t interface_index, std::uint64_t position) {
  // Naming the span's type picks the overload that returns a writable interface, since the list
  // converts to either span.
  ProjectInterface* interface =
      find_interface(std::span<ProjectInterface>(project.interfaces), interface_kind, interface_index);
  // The position was taken from an earlier state of the list, which may have become shorter since.
  if (interface == nullptr || position >= interface->databases.size()) return std::string(kBlockGone);
  const auto at = static_cast<std::ptrdiff_t>(position);
  // Read before the erase, after which this place holds the next item or none.
  const std::uint8_t kind = interface->databases[static_cast<std::size_t>(position)].flag;
  // Removing Dig In clears the digital inputs, which would leave these triggers without their
  // source.
  if (kind == k(SchemeItemKind::DigIn) && triggers_read_digital_inputs(project)) return std::string(kDigitalInUse);
  interface->databases.erase(interface->databases.begin() + at);
  reset_setting(project, *interface, kind);
  // A bus left without items loses its hardware filters whichever item went last. Deleting a lone
  // XCP item thus clears them too, so the bus does not go on filtering with nothing in the list to
  // show it.
  if (auto* bus = std::get_if<BusSettings>(&interface->settings); bus && interface->databases.empty()) {
    bus->hardware_filters.clear();
    bus->hardware_filtering = 0;
  }
  // Comes last, so it works on the project as the removal and the resets have left it.
  haldora_model::project::prune_orphan_triggers(project);
  return std::nullopt;
}

}  // namespace tree

}  // namespace haldora::project
