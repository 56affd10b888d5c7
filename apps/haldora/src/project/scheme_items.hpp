#pragma once
// The items of the configuration scheme: their kinds and default names,
// which kind an interface admits, the order the scheme lists interfaces in,
// which settings editor an item or a device node opens, and removing an
// item together with the setting it stood for.
//
// An item is the model's database slot of an interface (`BusDatabase`): its
// `flag` is the item kind and its `type_text` the item's name.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "bus_editor/selection.hpp"
#include "haldora_model/project.hpp"

namespace haldora::project {

enum class SchemeItemKind : std::uint8_t {
  LogAll = 0,
  Dbc = 1,
  FlexRay = 2,
  Odx = 3,
  A2l = 4,
  UdsCcp = 5,
  Signal = 6,
  Trigger = 7,
  Message = 8,
  Output = 9,
  DigIn = 10,
  Counter = 11,
  Ldf = 12,
  Address = 13,
  Ccp = 14,
  Xcp = 15,
  Mode0x2A = 16,
  Errors = 17,
  Filter = 18,
  J1939 = 19,
  Analog = 20,
  Accel = 21,
  Gyro = 22,
  Gnss = 23,
  Periodic = 24,
  HwInfo = 25,
  Device = 26,
  Encrypt = 27,
  Ftp = 28,
  LinLogAll = 29,
  Schedule = 30,
  Thermocouple = 31,
  Snapshot = 32,
  Orientation = 33,
  ImuMapping = 34,
};
inline constexpr std::uint8_t kSchemeItemKindCount = 35;
inline constexpr std::uint8_t kind_byte(SchemeItemKind kind) { return static_cast<std::uint8_t>(kind); }

using SchemeItem = haldora_model::buses::BusDatabase;
using haldora_model::buses::InterfaceKind;
using haldora_model::project::ProjectInterface;

// The name a new item of the kind gets; empty for a byte outside the table.
std::string_view default_item_name(std::uint8_t kind);

// Appends an item of the kind with its default name and returns it.
SchemeItem& add_scheme_item(ProjectInterface& interface, std::uint8_t kind);

// Keeps the "Filter" item of a CAN bus in step with its hardware filters as
// the configuration reads them back: a bus whose hardware filters are in
// force holds one Filter item (added bare, as the load adds it), and when
// the last hardware filter went (`had_hardware_filters` and the list now
// empty) the Filter items go too, since a bus saved without filters opens
// with none. Any other interface, and a bus whose list holds common
// filters, is left as it is.
void follow_hardware_filters(ProjectInterface& interface, bool had_hardware_filters);

// One item of the scheme: the interface that holds it and its kind.
struct PlacedItem {
  InterfaceKind interface_kind = InterfaceKind::Can;
  std::uint8_t interface_index = 0;
  std::uint8_t kind = 0;
  friend bool operator==(const PlacedItem&, const PlacedItem&) = default;
};

// The items that hold nothing yet (a J1939 list without a PGN, a Filter
// without a range, an analog block without a channel, an output table
// without a row, ...), in interface and item order. A configuration file
// carries only settings, so it cannot keep these; the project file keeps
// every item.
std::vector<PlacedItem> items_holding_nothing(const haldora_model::project::Project& project);

// The device nodes of the "Device Configuration" row.
enum class DeviceNode : std::uint8_t { Storage = 0, Triggers = 1, Sleep = 2, Upload = 3, Encrypt = 4, S3 = 5 };

// What finds a settings editor: a device node (node flag 1, `index` the
// node number) or an item (flag 0, the interface's index, the item's kind
// and the interface's kind).
struct EditorRef {
  std::uint8_t node = 0;
  std::uint8_t index = 0;
  std::uint8_t item_kind = 0;
  std::uint8_t interface_kind = 0;
  friend bool operator==(const EditorRef&, const EditorRef&) = default;
};

// The number of a settings editor, 0 to 18; kNoEditor for none.
using SettingsEditor = std::uint8_t;
inline constexpr SettingsEditor kNoEditor = 255;
inline constexpr SettingsEditor kXcpEditor = 11;

using TreeSelection = bus_editor::BusEditorSelection;

// The reference of a selected item or node; none for nothing, a whole
// interface, or an item position the interface no longer has.
std::optional<EditorRef> editor_ref(const TreeSelection& selection,
                                    std::span<const ProjectInterface> interfaces);

// The editor of an item or node (kNoEditor when there is none, or when the
// item's interface is missing).
SettingsEditor item_editor_kind(const EditorRef& ref, std::span<const ProjectInterface> interfaces);

namespace scheme {

// Whether an item of the kind may be added to the interface now: never a
// kind it holds already; then by its settings (bus, LIN, channels, custom,
// partitions).
bool interface_allowed(const ProjectInterface& interface, std::uint8_t kind);

// An interface as the scheme names it.
struct InterfaceRef {
  InterfaceKind kind = InterfaceKind::Can;
  std::uint8_t index = 0;
  friend bool operator==(const InterfaceRef&, const InterfaceRef&) = default;
};

// The interfaces of the "Logging" section in display order (CAN 0 to 3,
// Channels 0, LIN 0 and 1, every partition by index), and of the
// "Transmitting" section (Custom 0), each only when the project has it.
std::vector<InterfaceRef> scheme_boxes(std::span<const ProjectInterface> interfaces);
std::vector<InterfaceRef> scheme_output_box(std::span<const ProjectInterface> interfaces);

// The first interface, Logging then Transmitting, that admits the kind.
std::optional<InterfaceRef> first_accepting_box(std::span<const ProjectInterface> interfaces, std::uint8_t kind);
inline std::optional<InterfaceRef> scheme_items(std::span<const ProjectInterface> interfaces, std::uint8_t kind) {
  return first_accepting_box(interfaces, kind);
}

}  // namespace scheme

namespace tree {

inline constexpr std::string_view kBlockGone = "That block no longer exists.";
inline constexpr std::string_view kDigitalInUse = "Cannot delete. Digital channels are used for triggers.";

// Removes the item at `position` of the interface and resets the setting it
// stood for; the refusal's text when the item is gone or is a digital input
// the triggers read. Nothing changes on a refusal.
std::optional<std::string> delete_item(haldora_model::project::Project& project, std::uint8_t interface_kind,
                                       std::uint8_t interface_index, std::uint64_t position);

}  // namespace tree

const ProjectInterface* find_interface(std::span<const ProjectInterface> interfaces, std::uint8_t kind,
                                       std::uint8_t index);
ProjectInterface* find_interface(std::span<ProjectInterface> interfaces, std::uint8_t kind, std::uint8_t index);

}  // namespace haldora::project
