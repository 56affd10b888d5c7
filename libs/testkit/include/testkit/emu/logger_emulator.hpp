#pragma once
// A logger for tests: one command handler holding one logger's state
// (versions, pages, clock, lock, stored configuration, firmware acceptance,
// an SD card of ZVD logs, a live source). Transport faces (the fake USB
// device, TCP sockets) frame its answers; the handler only sees a command
// code with its request payload and gives the reply payload, the bytes
// after the 5-byte frame header.
//
// It is written from the logger's request and reply layouts, independently
// of the program's own decoders, so that tests check those decoders.

#include <algorithm>
#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "platform/clock.hpp"

namespace testkit::emu {

using Bytes = std::vector<std::uint8_t>;
using Millis = std::chrono::milliseconds;
using Id16 = std::array<std::uint8_t, 16>;

inline constexpr std::size_t kSector = 512;
inline constexpr std::size_t kFirmwareSize = 524288;

struct EmuVersion {
  std::uint16_t major = 3;
  std::uint8_t minor = 7;
  std::uint8_t patch = 2;
  std::uint8_t kind = 0;  // 0 release, 1 "A", 2 "B", 3 "RC"
  std::uint32_t build = 4711;
};

// One log on the card. Its content is given bytes (a log from testkit's
// ZVD builders), then sectors made on demand up to `generated_size` bytes,
// so that large cards need no large buffers.
struct EmuLog {
  std::uint32_t start_time = 0;
  std::uint32_t value2 = 0;
  std::uint32_t value3 = 0;
  std::uint32_t value4 = 0;
  Id16 config_id{};
  std::string name;           // at most 255 bytes are sent
  std::uint8_t encrypted = 0;  // the raw byte the logger reports
  Bytes bytes;
  std::uint64_t generated_size = 0;
  // The size the catalogue lists when it is not the log's own (an entry
  // that disagrees with what the logger then sends).
  std::optional<std::uint32_t> listed_size;
  // Sectors the catalogue entry lists past the log's own last sector (an
  // entry whose end lies far beyond its data; what follows is sent as is).
  std::uint32_t listed_extra_sectors = 0;

  std::uint64_t size() const { return std::max<std::uint64_t>(bytes.size(), generated_size); }
};

struct EmuCardInfo {
  std::array<std::uint8_t, 5> product{'S', 'D', '3', '2', 'G'};
  std::uint8_t reserved = 0;
  std::uint8_t version = 2;
  std::uint16_t block_size = 512;
  std::uint32_t total_sectors = 62333952;
  std::uint32_t free_sectors = 60000000;
};

// One answer of the passive bus (bus 2) to a read, in script order.
struct EmuBusRead {
  enum class Kind {
    Data,     // status 0 and the bytes
    Refused,  // the (negative) status, no bytes
    Garbled,  // a reply with a spoiled checksum
    Silent,   // no reply at all
    Unplug,   // the logger goes away instead of answering
  };
  Kind kind = Kind::Data;
  Bytes bytes;
  std::int32_t status = 0;
};

// The cellular modem behind bus 1: switched on by opening the bus, it says
// its start text, then answers AT commands (ended by a carriage return)
// with their echo and the scripted text; unknown commands get ERROR.
struct EmuModem {
  std::string start_text = "\r\nRDY\r\n";
  bool echo = true;
  // Command (compared ignoring ASCII case) and the text sent after its echo.
  std::vector<std::pair<std::string, std::string>> answers;
  // Bytes one bus read hands out at most, so answers arrive in pieces.
  std::size_t read_chunk = 16;
};

// The hardware buses a logger relays (commands 0x01 and 0x3d to 0x40).
struct EmuHwBuses {
  // Result of every open; 0 or below is a refusal.
  std::int32_t open_result = 1;
  EmuModem modem;
  std::deque<EmuBusRead> bus2;
  // Closes answered with a device error before one is accepted; negative:
  // every close is refused.
  int close_refusals = 0;
  std::uint16_t close_error_status = 7;
  // PINGs left unanswered before the logger answers them again.
  int ping_drops = 0;
};

struct EmuSetup {
  EmuVersion version;
  std::uint8_t micro_type = 4;
  std::uint32_t serial = 1234567;
  // Bytes 10 to 15 of the status record after the serial number.
  std::array<std::uint8_t, 6> status_tail{1, 2, 3, 4, 5, 6};
  std::array<std::uint8_t, 128> identity_page{};
  std::array<std::uint8_t, 64> page2{};
  std::array<std::uint8_t, 64> page3{};
  std::array<std::uint8_t, 128> hardware_page{};
  // Status byte answered for pages the logger does not have (an 8-byte reply).
  std::uint8_t missing_page_status = 3;
  // Answer of the diagnostics query (0x43); bytes 4 to 9 are the NFC
  // reader's six-character state.
  std::array<std::uint8_t, 10> diag_info{0, 0, 0, 0, 'N', 'F', 'C', ' ', 'O', 'K'};
  EmuCardInfo card;
  std::uint32_t clock = 0x5f000000;
  // Status answered to the card format command; the card is cleared only on 0.
  std::uint16_t format_status = 0;
  // Lock: the challenge handed out and the 10-byte answer that unlocks.
  bool locked = false;
  std::array<std::uint8_t, 128> challenge{};
  std::array<std::uint8_t, 10> unlock_answer{};
  // Active configuration. An accepted upload runs under the identifier its
  // start command (0x0b) carried, exactly as sent: the logger does not look
  // inside the image for one.
  Bytes config;
  // Status answered when a configuration upload ends; it is kept only on 0.
  std::uint16_t config_status = 0;
  Id16 config_id{};
  // Firmware acceptance: after a good image the logger is gone this long,
  // then answers with `version_after_update`.
  Millis reboot_time{3000};
  EmuVersion version_after_update{3, 8, 0, 0, 5000};
  // False: a good image is accepted, but the logger neither restarts nor
  // changes its version (a firmware that never takes the update).
  bool restarts_after_update = true;
  // Status answered when a firmware upload ends; other than 0 the image is
  // refused and the logger keeps its firmware.
  std::uint16_t firmware_status = 0;
  // The serial number the logger answers with after its restart, when set.
  std::optional<std::uint32_t> serial_after_update;
  // The card: partitions of logs. An unpartitioned card has one partition
  // and reports 0 partitions in its status record.
  std::vector<std::vector<EmuLog>> partitions{{}};
  bool partitioned = false;
  std::uint32_t first_log_sector = 8192;
  // Command codes the logger leaves unanswered (a firmware that hangs on them).
  std::vector<std::uint16_t> unanswered;
  // File-carrying command codes (0xfffe, 0xffff) the logger answers with a
  // refusal byte instead of 0 (a logger that will not store what it got).
  std::vector<std::uint16_t> refused;
  EmuHwBuses hwbus;
};

// The production data of a logger's serial record: the identity page holds
// its fields one after the other, page 2 the length of each (1, 1, 2, 4, 10
// and 24 bytes). Texts longer than their field are cut.
struct EmuSerialRecord {
  std::uint8_t model = 2;
  std::uint8_t revision = 1;
  std::uint16_t batch = 5;
  std::uint32_t serial = 1234567;
  std::string text_a;
  // "ZOV", the model number, then parts joined by "_": ZOV02_A1_B005_SN1234567.
  std::string serial_text;
};

// Writes the record into the setup's page 2 and identity page (both cleared
// first); the status record's serial number is left as it is.
void set_serial_record(EmuSetup& setup, const EmuSerialRecord& record);

// What the logger keeps of an upload it accepted with status 0, for tests
// of writers that read the configuration back to verify it.
enum class StoredUpload {
  AsSent,        // the bytes as uploaded
  KeepOld,       // nothing: the previous configuration stays active
  FloatLastBit,  // the IMU block's first offset (block byte 12) with its lowest bit flipped
  DropImuBlock,  // the bytes without their IMU block (kind 44)
};

// A reply as the logger frames it: the payload, an echoed code other than
// the request's (an error reply has the highest bit set), or effects on the
// transport.
struct EmuAnswer {
  Bytes payload;
  std::optional<std::uint16_t> echo;
  bool garble = false;  // the checksum is spoiled
  bool unplug = false;  // the logger goes away instead of answering
};

class LoggerEmulator {
 public:
  explicit LoggerEmulator(EmuSetup setup, const platform::Clock& clock = platform::steady_clock());

  // One command: the reply payload, or nothing when the logger does not
  // answer (an unknown command, or while it restarts after a firmware update).
  std::optional<Bytes> handle(std::uint16_t code, std::span<const std::uint8_t> payload);

  // One command as the USB face serves it: every command of `handle` plus
  // the hardware-bus pass-through.
  std::optional<EmuAnswer> answer(std::uint16_t code, std::span<const std::uint8_t> payload);

  // Hardware buses: the AT commands the modem received, the bus-2 reads
  // still scripted, opens and closes seen per channel, whether a bus is open.
  std::vector<std::string> modem_commands() const;
  void push_bus2(std::vector<EmuBusRead> reads);
  std::size_t bus2_pending() const;
  std::vector<std::pair<std::uint16_t, std::uint16_t>> hwbus_calls() const;
  bool bus_open(std::uint16_t channel) const;

  // False while the logger restarts after a firmware update.
  bool present() const;
  // A firmware update was accepted and the restart has begun (cleared when read).
  bool take_restart();

  // The SD sector stream started by command 0x13: up to `max` next bytes,
  // empty when no stream runs (or it has ended or been stopped).
  Bytes sd_stream_bytes(std::size_t max);
  // The live stream started by command 0x19: the next 512-byte frame, or
  // empty when it is not running.
  Bytes live_frame();
  // Frames the live stream sends, in order, before its generated ones.
  void push_live_frames(std::vector<Bytes> frames);
  // Stops delivering live frames without a stop command (the logger closes the stream).
  void close_live();

  // The next `reads` configuration size queries (0x0a) are answered with a
  // bare status, too short to hold the size: a logger still busy taking a
  // new configuration.
  void refuse_config_reads(int reads);
  // How the next accepted uploads are kept (the stored bytes' block
  // checksums and length prefix stay valid).
  void store_uploads(StoredUpload how);
  // The logger reports this identifier for its active configuration
  // whatever it runs (a firmware that keeps another configuration);
  // nothing: the identifier of what it runs.
  void report_config_id(std::optional<Id16> id);
  // The next upload is kept as usual but answered with this status (a
  // logger that switched yet reports a failure).
  void answer_next_upload_with(std::uint16_t status);

  // Contents of one card sector (logs, or zeros where no log lies).
  Bytes sector(std::uint32_t number) const;
  // The first and last sector of a log.
  std::pair<std::uint32_t, std::uint32_t> log_sectors(std::size_t partition, std::size_t index) const;

  // What the logger holds now.
  EmuSetup state() const;
  std::vector<Bytes> key_commands() const;
  // The code of every command handled so far, in order.
  std::vector<std::uint16_t> received_codes() const;
  // Raw (0xFFFF) and file (0xFFFE) commands received over the network.
  std::vector<std::pair<std::uint16_t, Bytes>> network_commands() const;
  std::uint8_t live_mode() const;
  bool sd_streaming() const;

 private:
  struct Placed {
    std::size_t partition = 0;
    std::size_t index = 0;
    std::uint32_t first = 0;
    std::uint32_t last = 0;
  };
  void place_logs();
  std::optional<Bytes> log_info(std::size_t partition, std::size_t index) const;
  Bytes sector_locked(std::uint32_t number) const;

  mutable std::mutex lock_;
  EmuSetup s_;
  const platform::Clock& clock_;
  std::vector<Placed> placed_;
  // Configuration upload in progress.
  std::optional<Bytes> config_upload_;
  Id16 config_upload_id_{};
  std::size_t config_readback_pos_ = 0;
  int config_read_refusals_ = 0;
  StoredUpload stored_upload_ = StoredUpload::AsSent;
  std::optional<Id16> reported_config_id_;
  std::optional<std::uint16_t> next_upload_answer_;
  // Firmware upload in progress.
  std::optional<Bytes> firmware_;
  std::size_t firmware_received_ = 0;
  std::optional<platform::Clock::time_point> gone_until_;
  bool restart_started_ = false;
  // SD stream: next sector, its byte offset, last sector.
  bool sd_running_ = false;
  std::uint32_t sd_next_ = 0;
  std::size_t sd_offset_ = 0;
  std::uint32_t sd_last_ = 0;
  // Live stream.
  bool live_running_ = false;
  std::uint8_t live_mode_ = 0;
  std::uint32_t live_count_ = 0;
  std::deque<Bytes> live_pushed_;
  std::optional<EmuAnswer> hwbus_answer(std::uint16_t code, std::span<const std::uint8_t> p);
  void modem_input(std::span<const std::uint8_t> bytes);

  std::vector<Bytes> keys_;
  std::vector<std::uint16_t> codes_;
  // Hardware buses.
  bool bus_open_[3] = {false, false, false};
  std::string modem_in_;
  std::string modem_out_;
  std::vector<std::string> modem_commands_;
  std::vector<std::pair<std::uint16_t, std::uint16_t>> hwbus_calls_;
  std::vector<std::pair<std::uint16_t, Bytes>> network_commands_;
};

// Little-endian writers for reply layouts.
void put_u16(Bytes& out, std::uint16_t v);
void put_u32(Bytes& out, std::uint32_t v);
void put_u64(Bytes& out, std::uint64_t v);

}  // namespace testkit::emu
