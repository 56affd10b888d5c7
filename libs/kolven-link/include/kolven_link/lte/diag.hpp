#pragma once
// The LTE diagnostics report: the running text of the logger's modem
// traffic, one line per command, reply or firmware marker, each with its
// origin, arrival time and an explanation where one is known; the modem
// status summary beside it; the tracking of the firmware's S3 uploads; and
// an optional spool file that receives every line as it arrives.
//
// Modem credentials never reach a line: the user and password of
// AT+QICSGP and AT+UAUTHREQ, the PIN/PUK of AT+CPIN= and the values of
// AT+UPSD=0,2 / 0,3 are replaced by *** before a line is stored, shown or
// spooled.

#include <chrono>
#include <cstdint>
#include <deque>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "kolven_link/lte/summary.hpp"
#include "kolven_link/lte/tables.hpp"

namespace kolven_link::lte {

// A local date and time with its offset from UTC.
struct LteTime {
  std::chrono::sys_time<std::chrono::milliseconds> utc{};
  std::chrono::seconds offset{0};
  bool operator==(const LteTime&) const = default;
};

// The current local time with the offset of the process's time zone.
LteTime local_now();

struct LteLogEntry {
  std::string text;
  std::optional<std::string> comment;
  std::optional<std::string> extra;
  LteTime time;
  bool attention = false;
  LteSource source = LteSource::App;
};

// The file the report is spooled to. The path handle is shared with the
// view; when its last holder lets go, the file is removed.
class LteSpool {
 public:
  struct PathHandle {
    explicit PathHandle(std::string p) : path(std::move(p)) {}
    ~PathHandle();
    PathHandle(const PathHandle&) = delete;
    PathHandle& operator=(const PathHandle&) = delete;
    std::string path;
  };

  // Creates (or truncates) the file readable and writable by its owner only.
  static std::expected<LteSpool, std::string> create(const std::string& path);
  // Takes over an open descriptor; `path` is shared with whoever else holds it.
  LteSpool(int fd, std::shared_ptr<PathHandle> path);
  LteSpool(LteSpool&& other) noexcept;
  LteSpool& operator=(LteSpool&& other) noexcept;
  LteSpool(const LteSpool&) = delete;
  LteSpool& operator=(const LteSpool&) = delete;
  ~LteSpool();

  std::optional<std::string> write(std::string_view bytes);
  void close();
  std::uint64_t bytes_written() const { return bytes_written_; }
  const std::shared_ptr<PathHandle>& path() const { return path_; }

 private:
  int fd_ = -1;
  std::shared_ptr<PathHandle> path_;
  std::uint64_t bytes_written_ = 0;
};

struct UploadStart {
  std::optional<std::uint64_t> bytes;
  std::optional<std::string> file;
  bool operator==(const UploadStart&) const = default;
};

struct PendingUpload {
  std::optional<std::uint64_t> bytes;
  std::size_t start_line = 0;
  std::optional<std::string> file;
};

struct UploadProgress {
  std::optional<std::uint64_t> bytes;
  std::optional<std::uint64_t> part_size;
  std::string file;
  std::optional<std::uint32_t> current_part;
  std::uint32_t highest_part_done = 0;
  bool multipart = false;
};

inline constexpr std::size_t kLteMaxLines = 50'000;
// A line is passed on at this length, or when it stayed unfinished this long.
inline constexpr std::size_t kLteMaxBlock = 4096;
inline constexpr std::chrono::seconds kLteIdleFlush{2};
// A "+USORF:" result waits for a payload of at most this many bytes; a
// header that does not match yet waits while fewer bytes than kLteHeaderWait
// are held and no line has ended.
inline constexpr std::uint64_t kLteMaxPayloadWait = 65536;
inline constexpr std::size_t kLteHeaderWait = 200;

// The line that stands for a 48-byte NTP answer from `server`. `now` picks
// the NTP era: the candidate nearer to it is taken.
std::string ntp_line(std::string_view server, std::span<const std::uint8_t, 48> packet,
                     std::chrono::sys_time<std::chrono::milliseconds> now);
inline constexpr std::size_t kLteDropLines = 5'000;

class LteMonitor {
 public:
  void flush_block(const LteTime& time);
  void add_app_text(const LteTime& time, std::string_view text);
  void add_line(const LteTime& time, LteSource source, std::string_view text, std::optional<std::string> comment);
  void reset_intake();
  // Forgets the command waiting for its answer and the last command sent,
  // so that lines of a new session are not paired with the old one's.
  void clear_command_pairing();

  // Traffic intake. One Data event of the session: "+USORF:" results are
  // cut out of the byte stream (an NTP answer becomes a readable line), the
  // rest is split into lines; a result still incomplete waits for the next
  // event. The lines come out the same however the bytes were split.
  void feed_bytes(const LteTime& time, std::span<const std::uint8_t> bytes);
  // Passes on a line whose first byte arrived 2 s or more before `now`.
  void flush_if_idle(const LteTime& now);
  // The session ended: everything held is passed on as text.
  void finish_intake(const LteTime& now);

  std::optional<std::string> start_spool(LteSpool spool);
  void close_spool();

  const std::deque<LteLogEntry>& entries() const { return entries_; }
  std::uint64_t trims() const { return trims_; }
  std::uint64_t dropped() const { return dropped_; }
  const LteSummary& summary() const { return summary_; }
  const std::optional<UploadProgress>& upload_progress() const { return upload_progress_; }
  bool upload_active() const { return upload_active_; }
  const std::optional<std::string>& spool_error() const { return spool_error_; }
  std::optional<std::uint64_t> spool_bytes_written() const;
  // The open spool's shared path handle (it keeps the file from being
  // removed while someone copies it); null without a spool.
  std::shared_ptr<LteSpool::PathHandle> spool_handle() const { return spool_ ? spool_->path() : nullptr; }
  std::optional<std::size_t> pending_command() const { return pending_command_; }
  const std::optional<PendingUpload>& pending_upload() const { return pending_upload_; }

  // Intake state: the traffic intake fills these and flush_block empties
  // the line block.
  std::string raw_bytes;
  std::string line_block;
  std::optional<LteTime> block_time;

 private:
  friend void track_upload(LteMonitor& monitor, std::string_view text, std::size_t index);
  // Intake step: text bytes into the line block, flushing at line ends.
  void pass_on(const LteTime& time, std::string_view text);

  std::deque<LteLogEntry> entries_;
  std::uint64_t trims_ = 0;
  std::uint64_t dropped_ = 0;
  std::optional<std::size_t> pending_command_;
  std::optional<std::string> last_command_;
  LteSummary summary_;
  std::optional<PendingUpload> pending_upload_;
  std::optional<UploadProgress> upload_progress_;
  bool upload_active_ = false;
  std::optional<LteSpool> spool_;
  std::optional<std::string> spool_error_;
  std::optional<std::string> spool_note_;
};

// "HH:MM:SS.mmm [Source] text", then TAB "# comment." and " extra".
std::string format_log_line(const LteLogEntry& entry);

// The comment of a +CESQ reply.
std::string signal_comment(const CesqValues& v);

// The line with modem credentials replaced by ***.
std::string redact_credentials(std::string_view line);

std::optional<UploadStart> parse_upload_start(std::string_view text);
void track_upload(LteMonitor& monitor, std::string_view text, std::size_t index);
std::string upload_progress_text(const UploadProgress& progress);
std::optional<float> upload_progress_fraction(const UploadProgress& progress);

}  // namespace kolven_link::lte
