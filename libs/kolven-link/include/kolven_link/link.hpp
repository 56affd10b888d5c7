#pragma once
// LoggerLink: every logger command behind one interface, the same for a
// logger on USB and one on the network. Callers never ask which transport is
// underneath except through `is_network`. The operations are declared in
// their dispatch order (slots 0 to 40): 0 to 34 are done by each transport,
// 35 to 40 are written once here on top of them.
//
// Names the console's callers know under another name:
//   update_firmware      - upload_firmware
//   diag_mode_stop       - stop_diag_mode
//   find_config_log      - find_active_config_name
//   read_last_log        - list_logs
//   usb_serial_number    - the USB device query (slot 5)
//   modem::find_serial_number - modem::usb_serial_number
//   UnlockSigner         - ChallengeAnswerer

#include <array>
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "kolven_link/error.hpp"
#include "kolven_link/modem.hpp"
#include "kvusb/types.hpp"

namespace kolven_link {

template <class T>
using Result = std::expected<T, LinkError>;

using Millis = std::chrono::milliseconds;
using kvusb::types::CardInfo;
using kvusb::types::ConfigInfo;
using kvusb::types::FirmwareVersion;
using kvusb::types::IdentityPage;
using kvusb::types::LogInfo;
using kvusb::types::StatusRecord;

using UnlockChallenge = std::array<std::uint8_t, 128>;

// The identifier a configuration upload announces: the 16 bytes after the
// image's first block header (offsets 8 to 23), which is the identifier the
// logger reports for that configuration once it runs it. Bytes an image too
// short to hold them lacks are zero.
inline std::array<std::uint8_t, 16> upload_identifier(std::span<const std::uint8_t> image) {
  constexpr std::size_t kAt = 8;
  std::array<std::uint8_t, 16> id{};
  for (std::size_t i = 0; i < id.size() && kAt + i < image.size(); ++i) id[i] = image[kAt + i];
  return id;
}

// A count reply is a u16 and log indices are u16 too; all ones is what an
// unwritten count field reads, never a number of logs.
inline constexpr std::uint64_t kLargestLogCount = 0xFFFE;
// Counts up to this need no look at the card: every card a logger takes
// has room for this many logs of one block each.
inline constexpr std::uint64_t kLogsAnyCardHolds = 4096;

// The most logs a card can hold: one block each at the least, the blocks
// being the card's own (512-byte sectors when it reports no block size).
std::uint64_t card_log_capacity(const CardInfo& card);

// What the owner's key code offers for unlocking: called with the logger's
// 128-byte challenge, it answers the response bytes or a failure text. The
// link holds no key and no cipher; it only passes the answer on.
struct UnlockSigner {
  std::function<std::expected<std::vector<std::uint8_t>, std::string>(std::span<const std::uint8_t, 128>)> sign;
  // The user chose the key for this logger explicitly. Over a network link a
  // signer without this mark is never asked: a logger reached by address
  // must not get an answer from whatever key happens to be at hand.
  bool explicit_key_choice = false;
};

// The unlock response the logger takes: exactly this many bytes.
inline constexpr std::size_t kUnlockResponseSize = 10;

struct LinkFlags {
  // 0: firmware before 1.42, no partitions; 1: partitions; 2: partitions,
  // the owner lock and the microcontroller type.
  std::uint8_t feature_level = 0;
  // Partitions of the card as last learned; 0 when not known.
  std::uint8_t partition_count = 0;
  bool operator==(const LinkFlags&) const = default;
};

inline constexpr std::string_view kNotSetSerialText = "     Serial Number: Not set";

struct LoggerIdentity {
  FirmwareVersion firmware;
  // "{major}.{minor}.{patch} {mark}": a release (mark empty) ends with a space.
  std::string version_text;
  std::uint32_t build = 0;
  std::uint8_t feature_level = 0;
  std::uint8_t partition_count = 0;
  bool locked = false;
  // 628, 606, 608 or 618; 0 when unknown; absent when the logger stayed locked.
  std::optional<std::uint16_t> microcontroller;
  std::string serial_text;
  std::string serial_number;
  // The decoded serial-number record of the identity page, when it was read.
  std::optional<modem::SerialRecord> serial_record;
  // The serial number of the status record (seven digits); empty when the
  // logger has no status record or it was not read.
  std::string status_serial;
  // Progress lines of the unlock step, in order.
  std::vector<std::string> messages;
};

struct SdReadResult {
  std::uint64_t bytes_written = 0;
  bool stopped_early = false;
  bool operator==(const SdReadResult&) const = default;
};

struct FoundLog {
  LogInfo info;
  std::uint16_t index = 0;
  std::string name;
  // The active configuration's size in bytes, as the logger reports it.
  std::uint32_t config_size = 0;
};

enum class SendOutcome { Accepted, NotAccepted, Failed };

// Progress of uploads and SD reads: (bytes done, total bytes) after each chunk.
using Progress = std::function<void(std::uint64_t done, std::uint64_t total)>;
// Receives configuration bytes in order; may fail (an output failure).
using ByteSink = std::function<std::expected<void, std::error_code>(std::span<const std::uint8_t>)>;
// Answers whether a search goes on, given (position, count).
using Continue = std::function<bool(std::uint32_t position, std::uint32_t count)>;
using TextSink = std::function<void(std::string_view)>;
// Takes the pauses between repeated questions; tests pass one that only counts.
using Sleeper = std::function<void(Millis)>;
Sleeper real_sleeper();

namespace live {
class LiveSession;
}

class LoggerLink {
 public:
  explicit LoggerLink(Sleeper sleeper = real_sleeper());
  virtual ~LoggerLink() = default;
  LoggerLink(const LoggerLink&) = delete;
  LoggerLink& operator=(const LoggerLink&) = delete;

  // 0
  virtual bool is_network() const = 0;
  // 1, 2: the link flags, under their own short lock.
  LinkFlags get_link_flags() const;
  void set_link_flags(LinkFlags flags);
  // 3
  virtual Result<FirmwareVersion> read_firmware_version() = 0;
  // 4
  virtual bool is_connected() = 0;
  // 5
  virtual std::optional<std::string> usb_serial_number() = 0;
  // 6
  virtual Result<bool> read_lock_state() = 0;
  // 7
  virtual Result<UnlockChallenge> read_unlock_challenge() = 0;
  // 8: only a response of exactly 10 bytes is sent; any other length is
  // refused with InvalidArgument and nothing goes out.
  virtual Result<bool> send_unlock_response(std::span<const std::uint8_t> response) = 0;
  // 9
  virtual Result<void> key_command(const std::array<std::uint8_t, 16>& bytes) = 0;
  // 10: nothing when the logger does not have the record.
  virtual Result<std::optional<StatusRecord>> read_status() = 0;
  // 11
  virtual Result<CardInfo> read_card_info() = 0;
  // 12
  virtual Result<std::uint8_t> read_micro_type() = 0;
  // 13
  virtual Result<std::array<std::uint8_t, 64>> read_page(std::uint8_t page) = 0;
  // 14
  virtual Result<IdentityPage> read_identity_page() = 0;
  // 15
  virtual Result<std::uint16_t> read_log_count(std::uint8_t partition) = 0;
  // 16
  virtual Result<LogInfo> read_log_info(std::uint8_t partition, std::uint16_t index) = 0;
  // 17: (log count, the last log), nothing on an empty card.
  virtual Result<std::optional<std::pair<std::uint16_t, LogInfo>>> read_last_log(std::uint8_t partition,
                                                                                Millis budget) = 0;
  // 18
  virtual std::expected<modem::ModemInfo, std::string> identify_modem(const TextSink& progress) = 0;
  // 19
  virtual Result<std::uint16_t> format_card(std::uint16_t argument, std::span<const std::uint8_t> table) = 0;
  // 20
  virtual Result<std::uint32_t> read_clock() = 0;
  // 21
  virtual Result<void> set_clock(std::uint32_t seconds) = 0;
  // 22
  virtual Result<ConfigInfo> read_config_info() = 0;
  // 23
  virtual Result<ConfigInfo> read_active_config(const ByteSink& sink) = 0;
  // 24: the logger's status, 0 accepted.
  virtual Result<std::uint16_t> send_config(std::span<const std::uint8_t> image, const Progress& progress) = 0;
  // 25: the logger's status; over the network nothing when the logger
  // restarted before it answered.
  virtual Result<std::optional<std::uint16_t>> update_firmware(std::span<const std::uint8_t> image, const Progress& progress) = 0;
  // 26
  virtual Result<SdReadResult> read_sd_sectors(const std::filesystem::path& destination, std::uint32_t first,
                                               std::uint32_t last, const Progress& progress) = 0;
  // 27: meant to be called from another thread while an SD read runs.
  virtual Result<void> stop_operation() = 0;
  // 28
  virtual bool download_reconnected() = 0;
  // 29
  virtual Result<std::shared_ptr<live::LiveSession>> start_live(std::uint8_t mode) = 0;
  // 30
  virtual Result<bool> raw_command(std::span<const std::uint8_t> bytes) = 0;
  // 31
  virtual Result<bool> file_command(std::string_view name, std::span<const std::uint8_t> bytes) = 0;
  // 32
  virtual Result<std::array<std::uint8_t, 128>> read_hardware_page() = 0;
  // 33
  virtual Result<std::array<std::uint8_t, 10>> get_diag_info() = 0;
  // 34
  virtual Result<void> diag_mode_stop() = 0;

  // 35: page 2 and the identity page decoded.
  Result<modem::SerialRecord> read_serial_info();
  // 36: answers the unlock challenge with the signer; true when the logger
  // is unlocked afterwards. Adds its progress lines to `messages`.
  Result<bool> unlock_if_locked(const UnlockSigner* signer, std::vector<std::string>& messages);
  // 37: the first operation on a new link; sets the link flags.
  Result<LoggerIdentity> read_identity(const UnlockSigner* signer);
  // 38: the newest log recorded with the active configuration.
  Result<std::optional<FoundLog>> find_config_log(const Continue& go_on);
  // 39: the active configuration into a file; a logger without one (size 0)
  // leaves no file there. A failed read keeps the earlier file.
  Result<ConfigInfo> save_active_config(const std::filesystem::path& destination);
  // 40
  SendOutcome send_config_quiet(std::span<const std::uint8_t> image);
  // The log count of operation 15, believed only where a card could hold
  // it: every caller that goes on to ask for each log uses this one. A count
  // above `kLogsAnyCardHolds` is checked against the card's own size.
  Result<std::uint16_t> read_bounded_log_count(std::uint8_t partition);

 protected:
  void pause(Millis d) const { sleeper_(d); }

 private:
  Sleeper sleeper_;
  mutable std::mutex flags_lock_;
  LinkFlags flags_;
};

// The version text of a firmware record: "2.3.4 RC", "2.3.4 " for a release.
std::string version_text(const FirmwareVersion& v);
// The feature level a firmware version gives.
std::uint8_t feature_level(const FirmwareVersion& v);
// The part number of a microcontroller type byte (0 when unknown).
std::uint16_t micro_part_number(std::uint8_t type);

}  // namespace kolven_link
