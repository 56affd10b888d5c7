#pragma once
// Snapshot files and the logger's own inputs they can hold: the check of a
// file's name and rates, the input items a project provides or a logger can
// offer, switching an item's source on in the project, and what the user
// sees of an item (its name, group, source, units and hint texts).

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "haldora_model/buses.hpp"
#include "haldora_model/project.hpp"

namespace haldora::editors::storage {

using haldora_model::buses::InputSettings;
using haldora_model::project::Project;
using haldora_model::project::SnapshotFile;

// Kind: 0 accelerometer, 1 gyroscope, 2 orientation, 3 GNSS item,
// 4 digital input, 5 analog input; number: the axis, angle, item or channel.
using InputItemRef = haldora_model::project::SnapshotChannel;

// Bus database type codes the Channels interface keeps, one per source that
// is switched on.
inline constexpr std::uint8_t kDigitalCode = 10, kAnalogCode = 20, kAccelerometerCode = 21, kGyroscopeCode = 22,
                              kGnssCode = 23, kOrientationCode = 33;

// The GNSS items switched on together with `item`, in the order they are
// added: its group, or the item alone when it belongs to none.
std::vector<std::uint8_t> gnss_item_group(std::uint8_t item);

// The accepted (trimmed) name, or the text of the first rule that fails.
// `editing` is the index of the file being changed (skipped when comparing
// names), none for a new file.
struct SnapshotCheck {
  std::optional<std::string> name;
  std::string error;
};
SnapshotCheck check_snapshot_file(std::span<const SnapshotFile> files, std::optional<std::size_t> editing,
                                  std::string_view name, std::uint32_t sample_rate, std::uint32_t upload_rate);

// The items the settings already provide.
std::vector<InputItemRef> present_input_items(const InputSettings& settings);
// The items a logger with these input counts offers, then whatever the
// settings provide beyond them.
std::vector<InputItemRef> offered_input_items(const InputSettings* settings, std::uint8_t analog_count,
                                              std::uint8_t digital_count);
// Switches the item's source on in the project; true when the project changed.
bool add_input_item(Project& project, InputItemRef item, std::uint8_t analog_count, std::uint8_t digital_count);
// Appends an empty Channels interface "CHANNELS0" and returns its index.
std::size_t push_channels_interface(Project& project);
// The first interface's input settings, if any interface carries them.
InputSettings* channels_settings(Project& project);
const InputSettings* channels_settings(const Project& project);

// The channel name ("Accel IMPACT", "Digital 12", "ADC 0") and its group
// text ("Accel", "Digital", "Analog"); neither is translated. A kind beyond
// the table has an empty group and its number as its name.
std::pair<std::string, std::string_view> internal_channel_name(const InputItemRef& item);

// The texts of an item in the program's language: the source column, the
// units (never translated), the hint a grey row shows, and the source word
// of the dialog's enable button.
struct InternalSourceTexts {
  std::string_view source;
  std::string_view units;
  std::string_view hint;
  std::string_view source_word;
};
InternalSourceTexts internal_source_texts(const InputItemRef& item);

}  // namespace haldora::editors::storage
