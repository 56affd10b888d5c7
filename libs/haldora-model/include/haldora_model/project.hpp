#pragma once
// The configuration project: everything a logger configuration needs (the
// interfaces with their bus and input settings, triggers, encryption, sleep
// and wake-up, networking and storage) and what only the editor needs (the
// database library, signal and trigger references, LIN schedule drafts, the
// other archive entries, the warnings of opening, the configuration text as
// loaded). Plain owned data: copying a project copies every list, text,
// database and kept GroBuf value; nothing is shared between two projects,
// except that the kept object of an A2L entry (often hundreds of thousands of
// nodes) is shared until one copy changes it, which then copies it first.
//
// The configuration builder and loader name some of these fields otherwise:
//
//   here                                  builder and loader
//   push_interface                        ensure_interface
//   ProjectInterface::index               number
//   ProjectInterface::databases           log_entries (BusDatabase: BusLogEntry)
//   BusSettings::ecu_commands_a / _b      once_requests / cyclic_requests
//   BusSettings::daq_idents               daq_identifiers
//   BusSettings::seed_key_files           unlock_file_names
//   BusSettings::hardware_filters         can_filters (HardwareFilter: CanFilter)
//   BusSettings::hardware_filtering       hw_filters
//   LinSettings::frames                   lin_messages (LinFrame: LinMessage)
//   CustomSettings::messages / links      output_messages / output_contents
//   Project::aux_entries                  leds (LedSettings)
//   Project::snapshot_files               snapshots
//   Project::lin_schedule_draft_1 / _2    the LinSchedule of LIN bus 0 / 1
//   Project::preserved_configuration      SourceConfiguration
//   Project::configuration_edited         the renew-GUID flag
//   Project::loaded_interface_count       the interface-count override
//   ProjectTrigger::source                operand (TriggerOperand)
//   ProjectTrigger::partition_id          partition
//   ProjectStorage                        StorageSettings: downsampling_delays is
//                                         partition_downsampling, downsample_buses
//                                         can_downsampled, downsampling
//                                         downsampling_used
//   EcuCommand / PeriodicMessage          OutputMessageRow (see project/rows.hpp)

#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <iosfwd>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "dbc/model.hpp"
#include "grobuf/codec.hpp"
#include "grobuf/shared_value.hpp"
#include "grobuf/records/a2l.hpp"
#include "grobuf/records/channel_ref.hpp"
#include "grobuf/records/trigger.hpp"
#include "haldora_model/accounts.hpp"
#include "haldora_model/buses.hpp"
#include "haldora_model/project/entries.hpp"
#include "haldora_model/project/rows.hpp"

namespace haldora_model::project {

using buses::BusDatabase;
using buses::InputSettings;
using buses::InterfaceKind;
using buses::InterfaceSettings;
using grobuf::codec::GroValue;

// A database of the library together with the GroBuf object it was read
// from (absent when it was not read from an archive); a save writes the
// record over the kept object so that members this program does not read
// survive.
struct LibraryDbc {
  dbc::model::DbcDatabase record;
  std::optional<GroValue> kept;
};
struct LibraryLdf {
  dbc::model::LdfFile record;
  std::optional<GroValue> kept;
};
struct LibraryA2l {
  grobuf::records::A2lEntry record;
  grobuf::codec::SharedValue kept;
};

// One channel that takes its value from a database signal.
struct SignalRef {
  std::uint8_t ref_kind = 0;   // 0 a DBC signal, 1 an LDF signal
  std::uint8_t bus_index = 0;  // bus channel index
  std::uint32_t message_id = 0;
  std::string file_name;  // the database file
  std::string signal_name;
  friend bool operator==(const SignalRef&, const SignalRef&) = default;
};

// A reference list with the GroBuf array it was read from.
template <class T>
struct KeptList {
  std::vector<T> items;
  std::optional<GroValue> kept;
  friend bool operator==(const KeptList&, const KeptList&) = default;
};

using TriggerRef = grobuf::records::TriggerReference;
using DbcChannelRef = grobuf::records::DbcChannelReference;
using LdfChannelRef = grobuf::records::LdfChannelReference;

// An LED's behaviour; the project keeps a list of them (`aux_entries`) and
// each trigger one.
struct LedSettings {
  std::uint32_t on_time = 0;
  std::uint32_t off_time = 0;
  std::uint16_t active_uid = 0;
  std::uint16_t inactive_uid = 0;
  std::uint8_t number = 0;
  std::uint8_t assign_option = 0;
  std::uint8_t when_active = 0;
  std::uint8_t when_inactive = 0;
  std::uint8_t when_not_active = 0;
  std::uint8_t linked = 0;
  friend bool operator==(const LedSettings&, const LedSettings&) = default;
};

// The bus a trigger watches: interface kind byte and bus number; 255 and 255
// for none.
struct TriggerBus {
  std::uint8_t kind = 255;
  std::uint8_t number = 255;
  friend bool operator==(const TriggerBus&, const TriggerBus&) = default;
};

// What a trigger watches.
namespace trigger_source {
// No source (a trigger still being edited).
struct None {
  friend bool operator==(const None&, const None&) = default;
};
// A CAN message by identifier, optionally tied to a database.
struct CanMessage {
  TriggerBus bus;
  std::uint32_t can_id = 0;
  std::uint8_t frame_kind = 0;  // compared with a DbcMessage's MsgType byte
  std::optional<std::string> database_name;  // absent: no database; empty: any database
  std::optional<std::string> message_name;
  friend bool operator==(const CanMessage&, const CanMessage&) = default;
};
// A signal of a database message against limits.
struct CanSignal {
  TriggerBus bus;
  std::string database_name;  // empty: any database
  std::uint32_t can_id = 0;
  std::uint8_t frame_kind = 0;
  std::string signal_name;
  std::uint8_t operator_ = 0;
  double lower = 0.0;
  double upper = 0.0;
  friend bool operator==(const CanSignal&, const CanSignal&) = default;
};
// A signal without a database reference.
struct RawSignal {
  TriggerBus bus;
  std::uint8_t operator_ = 0;
  double lower = 0.0;
  double upper = 0.0;
  friend bool operator==(const RawSignal&, const RawSignal&) = default;
};
struct Dm1 {
  TriggerBus bus;
  std::uint8_t source_address = 0;
  std::uint8_t operator_ = 0;
  friend bool operator==(const Dm1&, const Dm1&) = default;
};
struct Digital {
  TriggerBus bus;
  std::uint8_t input_number = 0;
  std::uint8_t operator_ = 0;
  friend bool operator==(const Digital&, const Digital&) = default;
};
// channel_kind: 0 analog input (channel_index is its input number),
// 1 orientation angle, 2 accelerometer axis, 3 gyroscope axis (index 0..2),
// 4 GNSS item (channel_index is the item).
struct Internal {
  TriggerBus bus;
  std::uint8_t channel_kind = 0;
  std::uint8_t channel_index = 0;
  std::uint8_t operator_ = 0;
  double lower = 0.0;
  double upper = 0.0;
  friend bool operator==(const Internal&, const Internal&) = default;
};
}  // namespace trigger_source

using TriggerSource = std::variant<trigger_source::None, trigger_source::CanMessage, trigger_source::CanSignal,
                                   trigger_source::RawSignal, trigger_source::Dm1, trigger_source::Digital,
                                   trigger_source::Internal>;

inline constexpr std::uint8_t kStartLogging = 0;
inline constexpr std::uint8_t kStopLogging = 1;

struct ProjectTrigger {
  std::optional<std::string> name;
  std::optional<std::string> database_name;
  std::optional<std::string> text_3;
  std::optional<std::string> text_4;
  TriggerSource source;
  std::uint8_t operator_ = 0;  // 0 to 14
  LedSettings led;
  std::uint32_t post_log_time = 0;  // s; 0 = continuous
  std::uint32_t pre_log_time = 0;   // s
  std::uint32_t hold_off = 0;
  std::uint8_t enabled = 0;
  std::uint8_t initial_enable = 0;
  std::uint8_t post_time_from_trigger = 0;
  std::uint8_t action = kStartLogging;  // kStartLogging or kStopLogging
  std::uint8_t new_log = 0;
  std::uint8_t listed_to_stop = 0;
  std::uint8_t partition_id = 0;  // storage partition 0 to 3 whose logging it controls
  // Set by a configuration load whose trigger named no block for its
  // condition: the trigger is kept, without a source, for the user to fix,
  // and a build writes it back on no input as the configuration had it.
  std::uint8_t unresolved = 0;
  // Kept in memory for the trigger editors: the `FileName` of the database
  // the condition was picked from (`database_name` and `text_3` hold its
  // FileNameSerialized), the plain-language description the trigger list
  // shows, and whether the condition is one the editors cannot show (such
  // a trigger is described as "Custom condition" and cannot be edited).
  std::optional<std::string> database_file_name;
  std::optional<std::string> description;
  std::uint8_t custom_condition = 0;
  friend bool operator==(const ProjectTrigger&, const ProjectTrigger&) = default;
};

struct SnapshotSignal {
  dbc::model::DbcSignal signal;
  std::uint32_t can_id = 0;  // identifier of the signal's message
  std::uint8_t bus = 0;
  friend bool operator==(const SnapshotSignal&, const SnapshotSignal&) = default;
};

struct SnapshotChannel {
  std::uint8_t code = 0;
  std::uint8_t number = 0;
  friend bool operator==(const SnapshotChannel&, const SnapshotChannel&) = default;
};

// One snapshot file of the storage settings; its item count (checked
// against the firmware's limits) is items plus item_groups.
struct SnapshotFile {
  std::string name;
  std::vector<SnapshotSignal> items;
  std::string extra_text;
  std::vector<dbc::model::DbcMessage> item_groups;
  std::vector<SnapshotChannel> channels;
  std::uint32_t sampling_rate = 0;
  std::uint32_t upload_rate = 0;  // s
  friend bool operator==(const SnapshotFile&, const SnapshotFile&) = default;
};

// The configuration text as it was loaded, with the items of it that the
// editor cannot show (one text naming each).
struct PreservedConfiguration {
  std::string text;
  std::vector<std::string> unshown_items;
  friend bool operator==(const PreservedConfiguration&, const PreservedConfiguration&) = default;
};

// A local date and time without a time zone.
struct LocalDateTime {
  std::chrono::year_month_day date{};
  std::uint32_t seconds_of_day = 0;
  std::uint32_t nanoseconds = 0;
  friend bool operator==(const LocalDateTime&, const LocalDateTime&) = default;
};

inline constexpr std::uint8_t kNoSleep = 0, kDeepSleep = 1, kNormalSleep = 2;

struct ProjectGeneral {
  std::string encryption_key;  // secret
  std::optional<accounts::FtpAccount> ftp;
  std::optional<accounts::MobileAccount> mobile;
  accounts::CloudAccount cloud;
  accounts::WifiNetwork wifi;
  std::uint8_t lock_device = 0;
  std::uint8_t encrypt_data_log = 0;
  std::uint8_t further_flag = 0;
  std::uint8_t encrypt_type = 0;  // "EncryptType" as loaded
  LocalDateTime wake_time;
  std::uint32_t wake_after_sleep_minutes = 10;
  std::uint16_t can_sleep_minutes = 2;
  std::uint8_t sleep_mode = kNoSleep;
  std::uint8_t wake_timed = 0;
  std::uint8_t wake_every_day = 0;
  std::uint8_t wake_once = 0;
  std::uint8_t wake_after_sleep = 0;
  std::uint8_t wake_on_can0 = 0;
  std::uint8_t wake_on_can1 = 0;
  std::uint8_t wake_on_movement = 0;
  std::uint8_t live_all_can_to_usb = 1;
  std::uint8_t use_mobile = 0;
  std::uint8_t use_wifi = 0;
  std::uint8_t use_ftp = 0;
  ~ProjectGeneral() { accounts::wipe_secret_field(encryption_key); }
  friend bool operator==(const ProjectGeneral&, const ProjectGeneral&) = default;
};

// What a test framework or a debug print shows: the settings without the
// encryption key (only whether one is set), the accounts through their own
// printers.
void PrintTo(const ProjectGeneral& general, std::ostream* out);
// The number of unshown items and the text's length, not the text: a
// configuration text carries the encryption key and the account secrets.
void PrintTo(const PreservedConfiguration& preserved, std::ostream* out);

struct ProjectStorage {
  std::vector<std::uint32_t> downsampling_delays;  // partition 1, 2, 3
  std::array<std::uint8_t, 4> downsample_buses{};  // CAN bus 0..3
  std::uint32_t max_log_size = 104857600;
  std::uint32_t max_log_time = 3600;
  std::uint8_t initial_enable_state = 1;  // logging enabled from the start
  std::uint8_t downsampling = 0;
  friend bool operator==(const ProjectStorage&, const ProjectStorage&) = default;
};

struct ProjectInterface {
  std::optional<std::string> label;
  std::vector<BusDatabase> databases;
  InterfaceSettings settings;
  InterfaceKind kind = InterfaceKind::Can;
  std::uint8_t index = 0;  // number within its kind, from 0
  // Held in memory only, for the SD card settings form: `assignment` is a
  // choice made for this interface elsewhere, which the form then leaves
  // alone; `sd_marked` is set once the form has prepared the interface for
  // logging (given it an empty database slot), so it does so only once.
  std::optional<std::uint8_t> assignment;
  std::uint8_t sd_marked = 0;
  friend bool operator==(const ProjectInterface&, const ProjectInterface&) = default;
};

struct Project {
  std::string name = "New Project";
  std::optional<std::filesystem::path> source_file;
  std::vector<ProjectInterface> interfaces;
  std::vector<LibraryDbc> dbc_databases;
  std::vector<LibraryLdf> ldf_files;
  std::vector<LibraryA2l> a2l_files;
  std::uint8_t library_flag = 0;
  std::vector<SignalRef> signal_refs;
  std::vector<ProjectTrigger> triggers;
  std::vector<LedSettings> aux_entries;
  ProjectGeneral general;
  ProjectStorage storage;
  std::optional<LinScheduleDraft> lin_schedule_draft_1;  // LIN bus 0
  std::optional<LinScheduleDraft> lin_schedule_draft_2;  // LIN bus 1
  std::vector<SnapshotFile> snapshot_files;
  std::optional<PreservedConfiguration> preserved_configuration;
  std::vector<std::string> open_warnings;
  std::vector<ProjectEntry> entries;
  std::vector<std::string> stored_database_members;
  KeptList<TriggerRef> trigger_refs;
  KeptList<DbcChannelRef> dbc_channel_refs;
  KeptList<LdfChannelRef> ldf_channel_refs;
  std::array<std::uint8_t, 16> uuid{};  // RFC 4122 byte order
  std::optional<std::uint16_t> loaded_interface_count;
  std::uint8_t configuration_edited = 0;
  std::uint8_t configuration_loaded = 0;
  std::uint8_t scan_xml_as_text = 0;
  // Raised each time a database of dbc_databases or ldf_files is replaced
  // under the same name (a re-import), so views that keep copies of the
  // databases by name know to take them again. Not stored in the project file.
  std::uint64_t database_revision = 0;
};

// ---------------------------------------------------------------------------
// New projects and interfaces

// Where a new project takes its time and its identity from. The defaults are
// the system clock in the local time zone and the operating system's random
// source; tests hand in fixed ones.
struct ProjectSources {
  std::function<LocalDateTime()> local_now;
  std::function<void(std::span<std::uint8_t>)> random_bytes;
};
ProjectSources system_sources();

// The current local date and time (the system clock in the local zone).
LocalDateTime local_now();
// 16 random bytes made a version-4 UUID of the RFC 4122 variant.
std::array<std::uint8_t, 16> uuid_v4(std::array<std::uint8_t, 16> random);

// A project with every default and no interfaces. A failing random source
// stops the program (there is no identity to give the project).
Project new_project();
Project new_project(const ProjectSources& sources);

// Appends Can0..Can3, Channels0, Lin0, Lin1, Custom0..Custom3 and returns the
// last one. For fresh projects only: it does not look for existing ones.
ProjectInterface& add_standard_interfaces(Project& project);
// Appends one interface with the defaults of its kind, labelled with the
// kind text and the index ("Lin1"), and returns it; always appends.
ProjectInterface& push_interface(Project& project, InterfaceKind kind, std::uint8_t index);

KeptList<DbcChannelRef> copy_dbc_channel_refs(const KeptList<DbcChannelRef>& refs);
KeptList<LdfChannelRef> copy_ldf_channel_refs(const KeptList<LdfChannelRef>& refs);

// A walk over the module descriptions among the top-level entries.
struct ModuleEntryCursor {
  std::size_t position = 0;
};
struct ModuleEntry {
  const ProjectEntry* entry = nullptr;
  EntryClass entry_class;
};
// The next top-level entry (no '/' or '\' in its name) that classifies as a
// module, the cursor left after it; none at the end.
std::optional<ModuleEntry> next_module_entry(ModuleEntryCursor& cursor, const Project& project);

// ---------------------------------------------------------------------------
// Queries

// Equal after full Unicode lower-casing of both.
bool same_path(std::string_view a, std::string_view b);
// Every '\' made '/', then the leading '/' removed.
std::string normalize_entry_name(std::string_view name);
// True when a trigger names a message of the database (an empty database
// name in a trigger matches any database).
bool database_used_by_triggers(std::span<const ProjectTrigger> triggers, const dbc::model::DbcDatabase& database);
// Drops the triggers whose input no longer exists and, when that changes the
// triggers of partition 0, derives initial_enable_state again.
void prune_orphan_triggers(Project& project);
// Eleven standard GNSS items and systems for an input set that lists none.
void default_gnss_items(InputSettings& inputs);
std::string gnss_item_name(std::uint8_t index);

}  // namespace haldora_model::project
