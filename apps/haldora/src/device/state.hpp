#pragma once
// The device part of the application state: the identity of the connected
// logger, the logger information section's state, the device fields the
// panes share, and the rules that decide whether the logger is free.
//
// Everything here lives on the GUI thread. Jobs never hold a reference into
// it: they get a copy of the ConnectedLogger, a new reference to the link and
// the sending end of their result channel.
//
// Older names of the same fields, as other parts of the program know them:
//   status_text - device_status        notice_message - device_message
//   logger_time - logger_clock         hardware_model - board_id
//   set_time_job - clock_job           logger_op_job - config_info_job
//   logger_host/logger_ip - network_host/network_address
//   abandoned_jobs - device_callbacks  active_usb_id - connected_device_id
//   usb_loggers/usb_choice - usb_rows/usb_chooser_state
//   usb_rescan_at - next_usb_scan_at   usb_scan_requested - scan_requested
//   seen_usb_ids/usb_watch_ran - usb_watch_list/usb_watch
//   usb_loggers_changed - open_chooser_after_scan
//   discovered_loggers - discovered    connecting_to - connecting_host
//   connect_window_open/close_connect_window_on_ok -
//       connect_dialog_open/close_connect_dialog
//   key_file_job - key_file_pick       board_warning* - modem_fault*

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "device/connect_window.hpp"
#include "device/discovery.hpp"
#include "haldora/device/connected_logger.hpp"
#include "panes/context.hpp"
#include "kolven_link/model.hpp"
#include "haldora/editors/winforms/modal_window.hpp"
#include "haldora/file_picker.hpp"
#include "haldora/i18n_text.hpp"
#include "haldora/reflash/jobs.hpp"
#include "haldora/reflash/progress.hpp"
#include "haldora_services/imu/zvc.hpp"
#include "haldora_services/unlock.hpp"
#include "kolven_link/socket.hpp"
#include "kvusb/devices.hpp"
#include "kvusb/types.hpp"
#include "platform/clock.hpp"
#include "kolven_link/diag.hpp"
#include "kolven_link/link.hpp"
#include "kolven_link/modem.hpp"
#include "sd/view.hpp"

namespace haldora::device {

using Link = std::shared_ptr<kolven_link::LoggerLink>;
using MessageRequest = editors::winforms::MessageBoxSpec;
using editors::winforms::MessageButtons;
using editors::winforms::MessageIcon;
using kolven_link::modem::SerialRecord;
template <class T>
using JobSlot = file_picker::JobSlot<T>;
template <class T>
using TextOr = std::expected<T, std::string>;
// A job's result as the GUI thread keeps it: the value, or the failure as a
// text written out in the language shown each time it is drawn.
template <class T>
using JobOutcome = std::expected<T, i18n::Text>;

// A message box the device part asks for. Its texts are kept as what they
// are made of and written out when the box is drawn, so that a box waiting
// for its answer follows a language switch.
struct DeviceNotice {
  i18n::Text title;
  i18n::Text text;
  MessageIcon icon = MessageIcon::None;
  std::uint8_t close_result = editors::winforms::kNoMessageResult;
  MessageButtons buttons = MessageButtons::Ok;
  // The box in this thread's language.
  MessageRequest shown() const;
};

// The record the identity read of a new connection gives, with the link's
// two feature flags.
ConnectedLogger connected_logger_from(const kolven_link::LoggerIdentity& identity, kolven_link::LinkFlags flags);
// Field by field: a job's result applies only to the logger it started for.
bool same_connected_logger(const ConnectedLogger& a, const ConnectedLogger& b);

// ---------------------------------------------------------------------------
// The logger information section.

struct NfcReaderState {
  enum class Kind : std::uint8_t { Ok, NotFound, Other };
  Kind kind = Kind::Other;
  std::string text;  // Other: what the logger answered
  friend bool operator==(const NfcReaderState&, const NfcReaderState&) = default;
};
NfcReaderState nfc_reader_state(const kolven_link::diag::NfcState& state);

struct NfcCheck {
  struct NotChecked {
    friend bool operator==(const NotChecked&, const NotChecked&) = default;
  };
  struct Failed {
    i18n::Text text;
    friend bool operator==(const Failed&, const Failed&) = default;
  };
  std::variant<NotChecked, NfcReaderState, Failed> state;
  friend bool operator==(const NfcCheck&, const NfcCheck&) = default;
};

struct NotOverUsb {};
using HardwarePage = std::variant<kolven_link::diag::HardwarePage, std::string, NotOverUsb>;

struct LoggerInfoRead {
  kolven_link::diag::LoggerInfo info;
  HardwarePage hardware_page;
};

using kolven_link::modem::ModemInfo;
using ModemResult = TextOr<ModemInfo>;

struct DeviceState {
  NfcCheck nfc_check;
  JobSlot<TextOr<LoggerInfoRead>> info_job;
  JobSlot<TextOr<NfcReaderState>> nfc_job;
  JobSlot<ModemResult> modem_job;
  std::optional<LoggerInfoRead> info;
  std::optional<i18n::Text> info_error;
  // The last modem answer and when it came ("%Y-%m-%d %H:%M:%S", local).
  std::optional<std::pair<JobOutcome<ModemInfo>, std::string>> modem;
  std::optional<std::chrono::steady_clock::time_point> modem_started;
  struct ProgressText {
    std::mutex lock;
    std::string text;
  };
  std::shared_ptr<ProgressText> modem_progress = std::make_shared<ProgressText>();
};

inline constexpr std::string_view kInfoJobLabel = "logger information";
inline constexpr std::string_view kNfcJobLabel = "NFC reader check";
inline constexpr std::string_view kModemJobLabel = "modem information";

DeviceState new_device_state();

// ---------------------------------------------------------------------------
// Jobs given up after their time-out.

// The receiving end of a given-up job, type-erased. `poll` answers true once
// the job has ended (its message came and was dropped, or its sender went).
class AbandonedJob {
 public:
  template <class T>
  AbandonedJob(fenwyr_core::channel::Receiver<T> receiver,
               bool (*poll)(fenwyr_core::channel::Receiver<T>&))
      : state_(std::make_shared<Holder<T>>(std::move(receiver), poll)) {}
  bool poll() { return state_->poll(); }

 private:
  struct Base {
    virtual ~Base() = default;
    virtual bool poll() = 0;
  };
  template <class T>
  struct Holder : Base {
    Holder(fenwyr_core::channel::Receiver<T> r, bool (*p)(fenwyr_core::channel::Receiver<T>&))
        : receiver(std::move(r)), poll_fn(p) {}
    bool poll() override { return poll_fn(receiver); }
    fenwyr_core::channel::Receiver<T> receiver;
    bool (*poll_fn)(fenwyr_core::channel::Receiver<T>&);
  };
  std::shared_ptr<Base> state_;
};

// What the geofence support check reports: a failure text, or the GNSS
// receiver type and the modem as far as they were read.
struct GeofenceFindings {
  std::optional<std::uint32_t> gnss_receiver;
  // Nothing: not read; a text: its failure; a pair: maker and model.
  std::optional<std::variant<std::string, std::pair<std::string, std::string>>> modem;
};
using GeofenceReport = TextOr<GeofenceFindings>;

bool poll_abandoned_modem_job(fenwyr_core::channel::Receiver<ModemResult>& receiver);
bool poll_abandoned_board_check(fenwyr_core::channel::Receiver<GeofenceReport>& receiver);
// Polls every entry in order and removes those that ended.
void retire_abandoned_jobs(std::vector<AbandonedJob>& jobs);

// ---------------------------------------------------------------------------
// Connection results and the other device jobs.

struct NetworkTarget {
  std::string host;
  std::string address;
};
struct Connection {
  ConnectedLogger logger;
  Link link;
  std::optional<NetworkTarget> network;
};
// A failed connect is kept as its pattern and values, so that a link error
// reads in plain words in the language shown.
using ConnectResult = std::expected<Connection, i18n::Text>;

struct UsbLoggerEntry {
  std::string serial;
  std::uint32_t slot = 0;
  friend bool operator==(const UsbLoggerEntry&, const UsbLoggerEntry&) = default;
};
using UsbListEntry = UsbLoggerEntry;
inline constexpr std::uint32_t kConnectedUsbSlot = 4294967295U;

// One logger a USB scan opened. The device stays open while the slot (or a
// link made from it) holds it.
struct UsbSlot {
  std::string device_id;
  std::shared_ptr<kvusb::UsbLogger> device;
  // Both zero when the read failed.
  kvusb::types::SerialRecord serial_record;
  // 0 to 3, from the product id.
  std::uint8_t protocol_level = 0;
};

inline constexpr std::size_t kUsbSlotCount = 10;

// The loggers one scan opened: at most ten, the settings every device is
// opened with, and the device left out (the connected one).
struct UsbSlotTable {
  std::array<std::optional<UsbSlot>, kUsbSlotCount> slots;
  kvusb::UsbSettings settings;
  std::optional<std::string> skip_id;
};

struct UsbScanResult {
  UsbSlotTable slots;
  std::vector<UsbLoggerEntry> listed;
  std::vector<std::string> errors;
};

// The newest log recorded with the active configuration.
struct ActiveConfigLog {
  std::string name;
  kvusb::types::Identifier guid{};
  std::uint16_t log_index = 0;
  // The active configuration's size in bytes.
  std::uint32_t size = 0;
};

// What the active-configuration read found: each part absent when it was not
// read (network link, cancelled) or could not be.
struct ActiveConfigSummary {
  std::optional<ActiveConfigLog> log;
  std::optional<haldora_services::imu::zvc::ImuConfiguration> imu;
  std::optional<std::uint64_t> board_type;
  // The name the active configuration's image carries (read over USB), for
  // a logger none of whose logs was made with it: an empty card after a
  // format, or a log list that could not be read.
  std::optional<std::string> image_name;
  // The active configuration's size as the logger reports it; 0 only for a
  // logger that really holds none.
  std::optional<std::uint32_t> config_size;
};

// The connected logger's active configuration, for the views that look for
// its logs.
struct ActiveConfig {
  std::string name;
  Link link;
  kvusb::types::Identifier guid{};
};

// The active-configuration read and the flag the device panel's Stop sets.
struct LoggerOpJob {
  JobSlot<TextOr<ActiveConfigSummary>> slot;
  std::shared_ptr<std::atomic<bool>> cancel = std::make_shared<std::atomic<bool>>(false);
};

struct BoardCheckJob {
  JobSlot<GeofenceReport> slot;
  std::chrono::steady_clock::time_point started{};
  std::shared_ptr<DeviceState::ProgressText> progress = std::make_shared<DeviceState::ProgressText>();
};

// A running update's progress record, with the last byte count the window
// saw and when that count last moved.
struct ReflashWatch {
  std::shared_ptr<reflash::ReflashProgress> progress = std::make_shared<reflash::ReflashProgress>();
  std::uint64_t last_sent = 0;
  std::chrono::steady_clock::time_point last_change{};
  // The logger is reached over the network: the advice while it works is
  // not about a cable.
  bool network = false;
  // The image being sent, for the window's first line.
  std::string version;
  std::uint16_t micro = 0;
};

// The firmware update: a checked image waiting for the user's Yes
// (Confirm), the update job with its progress (Running), or the outcome
// waiting for OK (Finished). The firmware-file result replaces it as a whole.
// A firmware update that failed: why, and the connection to a logger that
// still answered at its end (it refused the image or runs its old
// firmware), which the program keeps.
struct ReflashFailed {
  i18n::Text text;
  Link link;
  std::optional<ConnectedLogger> logger;
};
using ReflashOutcome = std::expected<Connection, ReflashFailed>;

struct ReflashContext {
  enum class Phase : std::uint8_t { Idle, Confirm, Running, Finished, Prepared = Confirm };
  Phase phase = Phase::Idle;
  // The logger the file was checked against: its serial and firmware texts, trimmed.
  std::string serial;
  std::string current_firmware;
  // Confirm: the image that passed the checks.
  std::optional<reflash::FirmwareImage> image;
  JobSlot<ReflashOutcome> job;
  // Made with the update job: what the reflash window shows while it runs.
  std::optional<ReflashWatch> watch;
  // Finished: what the outcome box says, written out when it is drawn.
  i18n::Text final_text;
  bool success = false;
  bool running() const { return phase == Phase::Running; }
};
using ReflashState = ReflashContext::Phase;

// One firmware file shipped in the program's firmware folder.
struct ShippedFirmware {
  std::filesystem::path path;
  FirmwareNumbers version;
  friend bool operator==(const ShippedFirmware&, const ShippedFirmware&) = default;
};

// The firmware-file job's answer: nothing when the dialog was cancelled,
// else the image or the check's failure text.
using FirmwareFileOutcome = reflash::FirmwareOutcome;

// The answer of a box the device windows showed in the frame before
// (255 while none came).
inline constexpr std::uint8_t kNoAnswer = 0xff;

// A ZOD whose modem or GNSS board did not answer: the logger notice asks
// the user to look at it, unless its serial was muted.
struct BoardWarning {
  std::string serial;
  bool dont_show_again = false;
};

// How the Set Time window sets the logger clock; the last choice is shown
// again the next time.
enum class TimeChoice : std::uint8_t { SyncWithPc = 0, Custom = 1 };

struct UsbChoice {
  bool open = false;
  std::size_t selected = 0;
};

// One running MAC address look-up of a found logger: its address and the
// job, which answers the MAC text or none.
struct MacLookup {
  std::string address;
  JobSlot<std::optional<std::string>> job;
};

// A logger the USB scans look for until its deadline (after LTE Check, or
// while a ZOD changes its connection).
struct ExpectedLogger {
  std::string serial;
  platform::Clock::time_point deadline{};
};

// The first IPv4 address of a host name asked for the command port; none
// when the resolver fails or answers IPv6 only.
using HostResolver = std::function<std::optional<std::string>(const std::string& host)>;

// What the connect jobs reach loggers through: the machine's USB devices,
// the system resolver and the standard ports unless a test replaces them.
struct Transports {
  std::shared_ptr<kvusb::devices::DeviceSource> usb;  // none: the machine's
  kolven_link::socket::SocketSettings socket;
  HostResolver resolve;  // none: the system resolver
  // Where Wi-Fi Direct connects: the logger's own access point. Tests point
  // it at their emulated logger, as nothing in a test may reach a network.
  std::string access_point{windows::kAccessPointAddress};
  const platform::Clock* clock = &platform::steady_clock();
  // The PC's wall clock that Set Time reads; empty: the system's.
  std::function<std::chrono::system_clock::time_point()> wall_clock;
  // The device identifiers of the attached loggers; none when the listing
  // failed. Empty: the loggers of `usb` (or the machine's).
  std::function<std::optional<std::set<std::string>>()> list_usb_ids;
  // Reads and checks a chosen firmware file; none: the file reader.
  std::shared_ptr<reflash::FirmwareLoader> firmware_loader;
  // Where the shipped firmware lies and the picker starts; none: beside the program.
  std::optional<std::filesystem::path> firmware_folder;
  // How the update job waits; empty: real sleeps.
  std::function<void(std::chrono::milliseconds)> sleep;
  // Told the name of each step of the device poller as it runs.
  std::function<void(std::string_view)> poll_log;
};

// The device fields of the application state. Host text, found loggers,
// the time choice and reflash progress survive a disconnect.
struct DeviceFields {
  Link link;
  std::optional<ConnectedLogger> connected_logger;
  std::optional<std::uint64_t> hardware_model;
  std::optional<DeviceState> device_state;
  i18n::Text status_text = i18n::Text::tr("Not connected");
  std::optional<DeviceNotice> notice_message;
  std::optional<DeviceNotice> disconnect_question;
  // The configuration the logger runs: its name as the logger or its image
  // gives it, or the program's own words where the name is not known.
  std::optional<i18n::Text> config_name;
  std::optional<std::uint32_t> logger_time;
  bool live_running = false;
  bool device_op_blocked = false;
  // The connected logger was reached over TCP/IP; kept while the link is
  // out of the state (a firmware update holds it).
  bool over_network = false;
  // Asks the frame to show the Internal Storage pane; the frame clears it.
  bool show_storage_pane = false;
  std::optional<std::string> logger_host;
  std::optional<std::string> logger_ip;
  // 0 ZOD, 1 "2 / IMU", 2 Zoz, 3 unknown, 255 no logger.
  std::uint8_t model_kind = 255;
  JobSlot<TextOr<UsbScanResult>> usb_scan_job;
  JobSlot<ConnectResult> connect_job;
  JobSlot<TextOr<std::uint32_t>> set_time_job;
  JobSlot<TextOr<ConnectedLogger>> unlock_job;
  // The links the unlock and clock jobs started on: a result applies only
  // while the same link is connected.
  Link unlock_job_link;
  Link set_time_job_link;
  std::optional<ActiveConfig> active_config;
  bool set_time_open = false;
  // Read the logger clock as soon as the logger is free (Set Time opened).
  bool clock_read_requested = false;
  std::string custom_time_text;
  TimeChoice time_choice = TimeChoice::SyncWithPc;
  std::optional<std::chrono::steady_clock::time_point> last_usb_poll;
  LoggerOpJob logger_op_job;
  std::optional<BoardCheckJob> board_check_job;
  // The key-file choice for unlocking, with the link and logger it was for.
  JobSlot<std::optional<std::filesystem::path>> key_file_job;
  // Saving the logger's configuration to a file: the save dialog, then the
  // save itself once the dialog gave a path.
  JobSlot<std::optional<std::filesystem::path>> save_config_dialog;
  JobSlot<TextOr<i18n::Text>> save_config_job;
  Link key_file_job_link;
  std::optional<ConnectedLogger> key_file_job_logger;
  ReflashContext reflash;
  std::vector<AbandonedJob> abandoned_jobs;
  std::optional<BoardWarning> board_warning;
  std::set<std::string> board_warning_muted;
  std::optional<std::string> lte_handover_serial;
  std::optional<std::string> active_usb_id;
  std::vector<UsbLoggerEntry> usb_loggers;
  UsbChoice usb_choice;
  std::optional<std::chrono::steady_clock::time_point> usb_rescan_at;
  // The identifiers the last USB listing gave; none before the first.
  std::optional<std::set<std::string>> seen_usb_ids;
  bool usb_watch_ran = false;
  // When the link was last asked whether it is still connected.
  std::optional<std::chrono::steady_clock::time_point> last_connection_check;
  // The USB logger whose connection was last found lost, and when.
  std::optional<std::pair<std::string, std::chrono::steady_clock::time_point>> last_lost_usb_id;
  // "Connection lost" of a network link, and the host its Retry connects to.
  std::optional<DeviceNotice> pending_message;
  std::optional<std::string> reconnect_host;
  // The firmware files shipped with the program by microcontroller; listed
  // once, on first use.
  std::optional<std::map<std::uint16_t, ShippedFirmware>> shipped_firmware;
  // The firmware-file job, with the link and logger it was started for.
  JobSlot<FirmwareFileOutcome> firmware_file_job;
  Link firmware_file_job_link;
  std::optional<ConnectedLogger> firmware_file_job_logger;
  // The answers of the update's confirmation and outcome boxes.
  std::uint8_t reflash_confirm_answer = kNoAnswer;
  std::uint8_t reflash_finished_answer = kNoAnswer;
  bool usb_loggers_changed = false;
  bool usb_scan_requested = false;
  bool usb_watch_paused = false;
  // The SD card is read as soon as nothing holds the logger (set for every
  // unlocked logger a connection brings).
  bool read_card_when_idle = false;
  std::vector<DiscoveredLogger> discovered_loggers;
  std::optional<std::size_t> selected_discovered;
  std::vector<MacLookup> mac_lookups;
  // The running network scan, the addresses a MAC look-up was started for,
  // and where scans look.
  std::optional<discovery::DiscoveryJob> discovery_job;
  std::set<std::string> mac_looked_up;
  discovery::Sources discovery_sources;
  // The host of the last network connection made.
  std::string last_host;
  std::string host_text;
  std::string connecting_to;
  bool connect_window_open = false;
  bool close_connect_window_on_ok = false;
  // How the next connection is made: over the network (the connect
  // window) or over USB (the scan).
  bool network_mode = false;
  // The logger information is read again as soon as the logger is free.
  bool logger_info_stale = false;
  std::optional<haldora_services::imu::zvc::ImuConfiguration> imu_mounting;
  // The internal storage view, whose jobs count in the busy rules.
  sd::SdCardView storage;
  // The last USB scan: its opened loggers and the loggers it could not open.
  std::optional<UsbSlotTable> usb_slots;
  std::vector<std::string> usb_open_errors;
  std::optional<std::string> connecting_device_id;
  // The name of the key the last unlock was started with.
  std::optional<std::string> unlock_key_name;
  // The key the connect jobs answer a locked USB logger with; made on first use.
  std::shared_ptr<const haldora_services::unlock::ActiveKeyUnlocker> key_source;
  // Set by the callers of the job poller: no logger count in the status
  // line, no automatic information read.
  bool quiet = false;
  bool quiet_hold = false;
  std::optional<ExpectedLogger> refind;
  std::optional<ExpectedLogger> ruz_reconnect;
  Transports transports;
};

// A logger clock value as "dd/mm/yyyy HH:MM:SS" with no time-zone shift; the
// decimal number when no calendar date can be formed.
std::string date_time_text(std::uint32_t seconds);

// Any logger action must test this before it starts a job.
bool is_busy(const DeviceFields& device);
// Something holds the logger itself (storage view, firmware update, modem
// job, geofence check, a job given up but still running).
bool is_logger_busy(const DeviceFields& device);
bool can_start_logger_action(const DeviceFields& device);
// A connection, clock, unlock, configuration, firmware, information, NFC,
// modem or board-check job is running on the logger.
bool logger_jobs_running(const DeviceFields& device);
// The connected logger's model as its serial, link and hardware page tell
// it; none while no logger is connected.
std::optional<kolven_link::model::LoggerModel> connected_model(const DeviceFields& device);

// The address to reach the connected logger by network: only a Zoz has one.
std::optional<std::string> network_address(const DeviceFields& device);
// "over USB or Wi-Fi", "over USB" or "over Wi-Fi" for a model name.
std::string_view reach_hint(std::string_view model);

// Takes over the identity of a new connection (connect, reconnect, unlock):
// status line, per-connection values, storage view and information section.
void take_over_identity(DeviceFields& device, Connection connection, std::optional<std::string> key_name = {});
// Drops the connection and every pending per-connection value.
void disconnect(DeviceFields& device);

// What the dock's dispatcher reads each frame, and the link it hands to panes
// while nothing holds the logger.
void fill_frame_view(const DeviceFields& device, app::DeviceView& view, app::LinkHandle& idle_link);

}  // namespace haldora::device
