// Questions asked of a project by the editors, the project manager and the
// archive: path identity, entry names, which databases triggers use,
// triggers whose input is gone, and the GNSS defaults and names.

#include <algorithm>
#include <array>
#include <string>

#include "fenwyr_core/unicode.hpp"
#include "haldora_model/project.hpp"

namespace haldora_model::project {

// Only letter case is evened out. Separators and relative parts are compared as written, so
// "dir/a.xml" and "dir\a.xml" count as different paths.
bool same_path(std::string_view a, std::string_view b) {
  return fenwyr_core::unicode::to_lower(a) == fenwyr_core::unicode::to_lower(b);
}

// Backslashes are turned first so that leading ones are stripped too: "\dir\a.xml" becomes
// "dir/a.xml". A name made of separators alone, or an empty one, gives an empty string.
std::string normalize_entry_name(std::string_view name) {
  std::string out(name);
  std::replace(out.begin(), out.end(), '\\', '/');
  const auto first = out.find_first_not_of('/');
  return first == std::string::npos ? std::string() : out.substr(first);
}

namespace {

bool names_database(std::string_view trigger_database, const dbc::model::DbcDatabase& database) {
  // An empty name in a trigger stands for any database. The database is
  // known by the name the library shows, its FileNameSerialized.
  return trigger_database.empty() || trigger_database == database.FileNameSerialized;
}

// Both the identifier and the frame kind must agree, so the same number under another frame kind
// is a different message.
bool has_message(const dbc::model::DbcDatabase& database, std::uint32_t can_id, std::uint8_t frame_kind) {
  return std::any_of(database.Messages.begin(), database.Messages.end(), [&](const dbc::model::DbcMessage& m) {
    return m.CANID == can_id && static_cast<std::uint8_t>(m.MsgType) == frame_kind;
  });
}

}  // namespace

// Only CAN message and CAN signal triggers can use a database. The name match alone is not enough:
// the database must also contain the message the trigger refers to.
bool database_used_by_triggers(std::span<const ProjectTrigger> triggers, const dbc::model::DbcDatabase& database) {
  for (const ProjectTrigger& t : triggers) {
    if (const auto* m = std::get_if<trigger_source::CanMessage>(&t.source)) {
      // An absent name refers to no database, unlike a present but empty one, which names_database
      // accepts for any.
      if (!m->database_name || !names_database(*m->database_name, database)) continue;
      if (has_message(database, m->can_id, m->frame_kind)) return true;
    } else if (const auto* s = std::get_if<trigger_source::CanSignal>(&t.source)) {
      if (!names_database(s->database_name, database)) continue;
      if (has_message(database, s->can_id, s->frame_kind)) return true;
    }
  }
  return false;
}

namespace {

// Tells prune_orphan_triggers whether a trigger still has its input. Null inputs means the project
// has no input settings, which leaves every digital and internal source without one.
bool source_exists(const TriggerSource& source, const InputSettings* inputs) {
  if (const auto* d = std::get_if<trigger_source::Digital>(&source)) {
    return inputs && std::any_of(inputs->digital.begin(), inputs->digital.end(),
                                 [&](const buses::DigitalInput& in) { return in.input_number == d->input_number; });
  }
  const auto* c = std::get_if<trigger_source::Internal>(&source);
  // This must come before the null test below, or CAN and other triggers that need no input
  // settings would be pruned from projects without them.
  if (!c) return true;
  if (!inputs) return false;
  // Orientation angles and the accelerometer and gyroscope axes are 0..2;
  // the accelerometer's impact channel (axis 3) is no trigger source.
  const bool axis = c->channel_index <= 2;
  switch (c->channel_kind) {
    case 0:
      // Kinds 0 and 4 look for a listed input with this number, while kinds 1 to 3 need the sensor
      // to be present and the axis to be in range.
      return std::any_of(inputs->analog.begin(), inputs->analog.end(),
                         [&](const buses::AnalogInput& in) { return in.input_number == c->channel_index; });
    case 1:
      return inputs->orientation.has_value() && axis;
    case 2:
      return inputs->accelerometer.has_value() && axis;
    case 3:
      return inputs->gyroscope.has_value() && axis;
    case 4:
      return std::any_of(inputs->gnss_items.begin(), inputs->gnss_items.end(),
                         [&](const buses::GnssItemEntry& g) { return g.item == c->channel_index; });
    default:
      // An unknown channel kind counts as missing, so its trigger is pruned.
      return false;
  }
}

}  // namespace

// The first interface holding InputSettings decides which inputs exist; later ones are not
// consulted.
void prune_orphan_triggers(Project& project) {
  std::optional<InputSettings> inputs;
  for (const ProjectInterface& i : project.interfaces) {
    if (const auto* s = std::get_if<InputSettings>(&i.settings)) {
      inputs = *s;
      break;
    }
  }
  const auto in_partition_0 = [](const ProjectTrigger& t) { return t.partition_id == 0; };
  auto& triggers = project.triggers;
  const auto before = std::count_if(triggers.begin(), triggers.end(), in_partition_0);
  const InputSettings* s = inputs ? &*inputs : nullptr;
  std::erase_if(triggers, [&](const ProjectTrigger& t) { return !source_exists(t.source, s); });
  const auto after = std::count_if(triggers.begin(), triggers.end(), in_partition_0);
  // The initial state depends on partition 0 alone. If no trigger was removed there, the stored
  // state stays, even when other partitions lost some.
  if (before == after) return;
  // A "Start Logging" trigger first in line means logging waits for it; a
  // "Stop Logging" trigger, or none, means logging runs from the start.
  const auto first = std::find_if(triggers.begin(), triggers.end(), in_partition_0);
  // If partition 0 held triggers with actions 0 and 1 and the first was pruned, the state becomes
  // 1, the action of the one now in front.
  project.storage.initial_enable_state = first == triggers.end() ? 1 : first->action;
}

void default_gnss_items(InputSettings& inputs) {
  // A list that already has items is left alone, and so are the sampling rate, platform and
  // systems set further down.
  if (!inputs.gnss_items.empty()) return;
  // The list order is the order of the entries. The numbers are the indexes gnss_item_name uses,
  // so it starts with GNSS Timestamp, Date/Time, Longitude and Latitude.
  for (std::uint8_t item : {29, 3, 1, 0, 2, 4, 6, 9, 8, 7, 5}) {
    inputs.gnss_items.push_back(buses::GnssItemEntry{0, item, 0});
  }
  inputs.gnss_sampling_rate = 100;
  inputs.imu_enabled = 0;
  inputs.gnss_platform = 4;
  inputs.gnss_systems = {0, 6, 1, 5};
}

// The position in the table is the item number, so reordering names would relabel existing items.
// Index 25 gives "Geofence 1"; index 30 is past the end and gives "30".
std::string gnss_item_name(std::uint8_t index) {
  static constexpr std::array<std::string_view, 30> kNames = {
      "Latitude",
      "Longitude",
      "Altitude",
      "Date/Time",
      "Speed over ground",
      "Ground distance",
      "Course over ground",
      "Geoid separation",
      "Number of satellites",
      "Quality",
      "Horizontal accuracy",
      "Vertical accuracy",
      "Speed accuracy",
      "Vehicle Roll",
      "Vehicle Pitch",
      "Vehicle Heading",
      "Vehicle Roll Accuracy",
      "Vehicle Pitch Accuracy",
      "Vehicle Heading Accuracy",
      "Acceleration X",
      "Acceleration Y",
      "Acceleration Z",
      "Angular Rate X",
      "Angular Rate Y",
      "Angular Rate Z",
      "Geofence 1",
      "Geofence 2",
      "Geofence 3",
      "Geofence 4",
      "GNSS Timestamp",
  };
  if (index < kNames.size()) return std::string(kNames[index]);
  return std::to_string(index);
}

}  // namespace haldora_model::project
