/*
 * Works out which input items a project has, which it can offer, and how one is switched on. An
 * item is a pair of code and number, with codes 0 to 5 for accelerometer, gyroscope, orientation,
 * GNSS, digital and analog. present_input_items reads the items out of the Channels settings, and
 * offered_input_items adds them to a fixed list. add_input_item checks against both before it
 * changes the project, then makes sure of the interface, its database slot and the settings, in
 * that order. The rest checks a snapshot file's name and rates and supplies the items' names and
 * texts.
 */
#include "editors/storage/input_items.hpp"

#include <algorithm>
#include <array>

#include "fenwyr_core/unicode.hpp"
#include "haldora/i18n.hpp"

namespace haldora::editors::storage {

namespace buses = haldora_model::buses;

namespace {

using Group = std::vector<std::uint8_t>;

// The groups in the order they are searched; an item found in an earlier
// group is switched on with that group.
const std::array<Group, 8>& gnss_groups() {
  // The order counts, since some items stand in two groups. Item 14 is found in {14, 13, 15} and
  // switches on three items, while 16 switches on all six of the last group.
  static const std::array<Group, 8> kGroups = {
      Group{29, 3},
      Group{1, 0, 2, 4, 6},
      Group{9, 8, 7, 5},
      Group{14, 13, 15},
      Group{19, 20, 21, 22, 23, 24},
      Group{25},
      Group{12, 10, 11, 1, 0, 2, 4, 6},
      Group{16, 17, 18, 14, 13, 15},
  };
  return kGroups;
}

// Folds ASCII letters only, so names that differ in the case of other letters count as different.
char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool same_name(std::string_view a, std::string_view b) {
  // The size test comes first because std::equal is given no end for b and would read past a
  // shorter one.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return ascii_lower(x) == ascii_lower(y);
         });
}

bool contains(std::span<const InputItemRef> items, InputItemRef item) {
  return std::find(items.begin(), items.end(), item) != items.end();
}

bool is_geofence(InputItemRef item) { return item.code == 3 && item.number >= 25 && item.number <= 28; }

std::uint8_t database_code(std::uint8_t kind) {
  static constexpr std::array<std::uint8_t, 6> kCodes = {kAccelerometerCode, kGyroscopeCode, kOrientationCode,
                                                         kGnssCode,          kDigitalCode,   kAnalogCode};
  // No range check here: kind must be 0 to 5, which add_input_item ensures by refusing higher
  // codes first.
  return kCodes[kind];
}

// The GNSS setup of a newly made Channels interface.
bool untouched_gnss_setup(const InputSettings& s) {
  return s.gnss_systems.empty() && s.geofences.empty() && s.gnss_sampling_rate == 10 && s.imu_enabled == 0 &&
         s.gnss_platform == 4;
}

void add_gnss_item(InputSettings& inputs, std::uint8_t item) {
  // The five setup fields are saved before default_gnss_items runs on the settings. The test below
  // must look at this copy, because by then inputs may already carry the defaults.
  InputSettings kept;
  kept.gnss_systems = inputs.gnss_systems;
  kept.geofences = inputs.geofences;
  kept.gnss_sampling_rate = inputs.gnss_sampling_rate;
  kept.imu_enabled = inputs.imu_enabled;
  kept.gnss_platform = inputs.gnss_platform;
  haldora_model::project::default_gnss_items(inputs);
  // A setup the user already made survives the defaults.
  if (!untouched_gnss_setup(kept)) {
    inputs.gnss_systems = kept.gnss_systems;
    inputs.geofences = kept.geofences;
    inputs.gnss_sampling_rate = kept.gnss_sampling_rate;
    inputs.imu_enabled = kept.imu_enabled;
    inputs.gnss_platform = kept.gnss_platform;
  }
  // Adds only the missing rows of the group, so rows already there keep their other values and no
  // item is listed twice.
  for (const std::uint8_t number : gnss_item_group(item)) {
    const bool held = std::any_of(inputs.gnss_items.begin(), inputs.gnss_items.end(),
                                  [&](const buses::GnssItemEntry& row) { return row.item == number; });
    if (!held) inputs.gnss_items.push_back({0, number, 0});
  }
}

}  // namespace

std::vector<std::uint8_t> gnss_item_group(std::uint8_t item) {
  for (const Group& group : gnss_groups()) {
    if (std::find(group.begin(), group.end(), item) != group.end()) return group;
  }
  // Items in no group, such as 26, are switched on alone.
  return {item};
}

SnapshotCheck check_snapshot_file(std::span<const SnapshotFile> files, std::optional<std::size_t> editing,
                                  std::string_view name, std::uint32_t sample_rate, std::uint32_t upload_rate) {
  const std::string_view trimmed = fenwyr_core::unicode::trim(name);
  if (trimmed.empty()) return {std::nullopt, "Please enter a name"};
  for (std::size_t i = 0; i < files.size(); ++i) {
    // An empty optional equals no index, so a new file is compared with every file, while an
    // edited one may keep its own name.
    if (editing == i) continue;
    if (same_name(files[i].name, trimmed)) {
      return {std::nullopt, "A snapshot file named " + std::string(trimmed) + " already exists."};
    }
  }
  // The rates are unsigned, so zero is the only value below 1. They are checked last, so a name
  // error is reported first.
  if (sample_rate == 0 || upload_rate == 0) return {std::nullopt, "Rates must be at least 1 second."};
  return {std::string(trimmed), {}};
}

std::vector<InputItemRef> present_input_items(const InputSettings& settings) {
  std::vector<InputItemRef> items;
  for (std::size_t i = 0; i < settings.gnss_items.size(); ++i) {
    const std::uint8_t number = settings.gnss_items[i].item;
    // Folds only neighbouring repeats: rows 5, 5, 7 give 5 and 7. The i > 0 test keeps the look
    // back inside the list.
    if (i > 0 && settings.gnss_items[i - 1].item == number) continue;
    items.push_back({3, number});
  }
  for (const auto& row : settings.digital) items.push_back({4, row.input_number});
  for (const auto& row : settings.analog) items.push_back({5, row.input_number});
  if (settings.accelerometer) {
    // The impact channel is number 3, present only while impact is 1; the three axes come with the
    // accelerometer itself.
    const std::uint8_t axes = settings.accelerometer->impact == 1 ? 4 : 3;
    for (std::uint8_t n = 0; n < axes; ++n) items.push_back({0, n});
  }
  if (settings.gyroscope) {
    for (std::uint8_t n = 0; n < 3; ++n) items.push_back({1, n});
  }
  if (settings.orientation) {
    for (std::uint8_t n = 0; n < 3; ++n) items.push_back({2, n});
  }
  return items;
}

std::vector<InputItemRef> offered_input_items(const InputSettings* settings, std::uint8_t analog_count,
                                              std::uint8_t digital_count) {
  std::vector<InputItemRef> items;
  // Numbers 26 to 28 are left out of the fixed list and appear only when the settings already hold
  // them.
  for (std::uint8_t n = 0; n <= 25; ++n) items.push_back({3, n});
  items.push_back({3, 29});
  for (std::uint8_t n = 0; n < 4; ++n) items.push_back({0, n});
  for (std::uint8_t n = 0; n < 3; ++n) items.push_back({1, n});
  for (std::uint8_t n = 0; n < 3; ++n) items.push_back({2, n});
  for (unsigned n = 0; n < digital_count; ++n) items.push_back({4, static_cast<std::uint8_t>(n)});
  for (unsigned n = 0; n < analog_count; ++n) items.push_back({5, static_cast<std::uint8_t>(n)});
  if (settings) {
    // Keeps items the project has beyond the given counts: with an analog_count of 2, a stored
    // analog input 5 is still offered. Null settings leave just the fixed list.
    for (const InputItemRef item : present_input_items(*settings)) {
      if (!contains(items, item)) items.push_back(item);
    }
  }
  return items;
}

InputSettings* channels_settings(Project& project) {
  for (auto& interface : project.interfaces) {
    // The first interface holding input settings wins. The pointer leads into project.interfaces,
    // so look it up again after interfaces are added.
    if (auto* inputs = std::get_if<InputSettings>(&interface.settings)) return inputs;
  }
  return nullptr;
}

const InputSettings* channels_settings(const Project& project) {
  // The cast is sound because the other overload only searches, and the result goes back to the
  // caller as const.
  return channels_settings(const_cast<Project&>(project));
}

// Does not look for an existing Channels interface, so the caller must have found none. An index
// is returned because it stays right when the list moves its elements.
std::size_t push_channels_interface(Project& project) {
  haldora_model::project::ProjectInterface interface;
  interface.label = "CHANNELS0";
  interface.kind = buses::InterfaceKind::Channels;
  interface.index = 0;
  interface.settings = buses::default_settings(buses::InterfaceKind::Channels);
  project.interfaces.push_back(std::move(interface));
  return project.interfaces.size() - 1;
}

// Each refusal comes before the first change, so a false result leaves the project as it was.
bool add_input_item(Project& project, InputItemRef item, std::uint8_t analog_count, std::uint8_t digital_count) {
  if (item.code > 5) return false;
  const InputSettings* found = channels_settings(std::as_const(project));
  if (found && contains(present_input_items(*found), item)) return false;
  // A geofence channel needs a zone, and a project without a Channels interface cannot have one.
  if (is_geofence(item) && (found == nullptr || found->geofences.empty())) return false;
  // Bounds the number: with a digital_count of 2, digital inputs 0 and 1 pass and input 2 is
  // refused unless already present.
  if (!contains(offered_input_items(found, analog_count, digital_count), item)) return false;

  auto owner = std::find_if(project.interfaces.begin(), project.interfaces.end(), [](const auto& interface) {
    return std::holds_alternative<InputSettings>(interface.settings);
  });
  if (owner == project.interfaces.end()) {
    // The iterator is made anew from the index, since adding to the list can invalidate the one
    // found before.
    owner = project.interfaces.begin() + static_cast<std::ptrdiff_t>(push_channels_interface(project));
  }
  const std::uint8_t code = database_code(item.code);
  // One slot per kind is enough: a second digital input reuses the slot the first one made.
  if (std::none_of(owner->databases.begin(), owner->databases.end(),
                   [&](const buses::BusDatabase& slot) { return slot.flag == code; })) {
    buses::push_bus_database(owner->databases, code);
  }
  InputSettings& inputs = std::get<InputSettings>(owner->settings);
  switch (item.code) {
    case 0:
      // An accelerometer that exists keeps its range and rate. Its axes were refused above as
      // present, so only the impact channel gets here in that case.
      if (!inputs.accelerometer) {
        inputs.accelerometer = buses::AccelerometerSettings{.range_hi = 16, .range_low = -16, .sampling_rate = 100};
      }
      // Outside the test above, so impact is switched on for a new accelerometer and for an
      // existing one alike.
      if (item.number == 3) inputs.accelerometer->impact = 1;
      break;
    case 1:
      if (!inputs.gyroscope) inputs.gyroscope = buses::GyroscopeSettings{500, -500, 100};
      break;
    case 2:
      if (!inputs.orientation) inputs.orientation = buses::OrientationSettings{.sampling_rate = 100};
      break;
    case 3: add_gnss_item(inputs, item.number); break;
    case 4: inputs.digital.push_back({.sampling_rate = 100, .active_state = 1, .input_number = item.number}); break;
    // Only code 5 reaches this, as higher codes were refused at the top.
    default:
      inputs.analog.push_back({.coeff_a = 1.0f, .coeff_b = 0.0f, .sampling_rate = 100, .input_number = item.number});
      break;
  }
  return true;
}

std::pair<std::string, std::string_view> internal_channel_name(const InputItemRef& item) {
  static constexpr std::array<std::string_view, 6> kGroups = {"Accel", "Gyro", "Orientation", "GNSS", "Digital",
                                                              "Analog"};
  static constexpr std::array<std::string_view, 4> kAxes = {"X", "Y", "Z", "IMPACT"};
  static constexpr std::array<std::string_view, 3> kAngles = {"PITCH", "ROLL", "YAW"};
  const std::string number = std::to_string(item.number);
  // An unknown code gives the bare number and an empty group, and keeps the lookup below within
  // its table.
  if (item.code >= kGroups.size()) return {number, {}};
  const std::string_view group = kGroups[item.code];
  // An IMU index past its word list reads as the number.
  const auto word = [&](std::span<const std::string_view> words) {
    return std::string(group) + " " + (item.number < words.size() ? std::string(words[item.number]) : number);
  };
  switch (item.code) {
    case 0: return {word(kAxes), group};
    // The gyroscope shares the axis words without the last one, so item 3 reads "Gyro 3" and not
    // "Gyro IMPACT".
    case 1: return {word(std::span(kAxes).first(3)), group};
    case 2: return {word(kAngles), group};
    // Numbers from 30 up are shown as digits and not handed to gnss_item_name.
    case 3: return {item.number < 30 ? haldora_model::project::gnss_item_name(item.number) : number, group};
    case 4: return {"Digital " + number, group};
    default: return {"ADC " + number, group};
  }
}

InternalSourceTexts internal_source_texts(const InputItemRef& item) {
  using i18n::tr;
  switch (item.code) {
    case 0:
      // Impact shares the accelerometer's unit and source word and differs only in its hint.
      return {"IMU", "g",
              item.number == 3 ? tr("Enable accelerometer impact logging") : tr("Enable accelerometer logging"),
              tr("accelerometer")};
    case 1: return {"IMU", "dps", tr("Enable gyroscope logging"), tr("gyroscope")};
    case 2: return {"IMU", "\u00B0", tr("Enable orientation logging"), tr("orientation")};
    case 3:
      // A geofence gets a hint to set up a zone first, in line with add_input_item, which refuses
      // it without one.
      return {"GPS / GNSS", "",
              is_geofence(item) ? tr("Configure a GPS geofence first") : tr("Enable GPS logging / channel group"),
              tr("GPS channels")};
    case 4:
      return {tr("Digital input"), "", tr("Add this digital input to the configuration"), tr("digital input")};
    case 5: return {tr("Analog input"), "V", tr("Add this analog input to the configuration"), tr("analog input")};
    default: return {};
  }
}

}  // namespace haldora::editors::storage
