#include "kolven_link/usb_ops.hpp"

#include "kolven_link/live.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <numeric>

#include "kvusb/frame.hpp"
#include "kvusb/logger/commands.hpp"
#include "kvusb/upload.hpp"
#include "kvusb/usb.hpp"

namespace kolven_link::usb_ops {

namespace {

namespace cmd = kvusb::frame::commands;
using kvusb::TransferError;
using kvusb::UsbError;
using kvusb::logger::Reply;
using Clock = platform::Clock;

constexpr Millis kConfigChunkTimeout{5000};
constexpr Millis kSdStartTimeout{5000};

std::uint16_t le16(const Reply& r, std::size_t at) { return static_cast<std::uint16_t>(r.bytes[at] | (r.bytes[at + 1] << 8)); }
std::uint32_t le32(const Reply& r, std::size_t at) {
  return static_cast<std::uint32_t>(r.bytes[at] | (r.bytes[at + 1] << 8) | (r.bytes[at + 2] << 16) |
                                    (std::uint32_t{r.bytes[at + 3]} << 24));
}
void put_le(std::vector<std::uint8_t>& out, std::uint64_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
template <std::size_t N>
std::array<std::uint8_t, N> slice(const Reply& r, std::size_t from) {
  std::array<std::uint8_t, N> out{};
  std::copy_n(r.bytes.begin() + static_cast<std::ptrdiff_t>(from), N, out.begin());
  return out;
}
template <class T>
Result<T> lift(std::expected<T, UsbError> r) {
  if (!r) return std::unexpected(LinkError(std::move(r.error())));
  return std::move(*r);
}

UsbError timed_out(std::uint8_t endpoint) { return UsbError::Transfer{endpoint, TransferError::TimedOut{}}; }

// One exchange with the descriptor's own time-outs and minimum reply.
Result<Reply> run(kvusb::UsbLogger& logger, const kvusb::frame::Command& c, std::span<const std::uint8_t> payload = {}) {
  const auto [send, reply] = kvusb::logger::class_timeouts(logger.settings(), c.spec);
  return lift(kvusb::logger::transact(logger, c.spec, payload, c.min_reply, send, reply));
}

// One exchange with the time left until a deadline as both time-outs; none
// left fails before anything is sent.
Result<Reply> run_until(kvusb::UsbLogger& logger, const kvusb::frame::Command& c, std::span<const std::uint8_t> payload,
                        Clock::time_point deadline) {
  const auto left = deadline - logger.clock().now();
  if (left <= Clock::duration::zero()) return std::unexpected(LinkError(timed_out(kvusb::usb::kReplyIn)));
  const auto t = std::chrono::ceil<Millis>(left);
  return lift(kvusb::logger::transact(logger, c.spec, payload, c.min_reply, t, t));
}

std::uint16_t sum16(std::span<const std::uint8_t> bytes) {
  return static_cast<std::uint16_t>(std::accumulate(bytes.begin(), bytes.end(), std::uint64_t{0}));
}

// An open file descriptor, closed when it goes.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  std::error_code close() {
    const int r = ::close(std::exchange(fd_, -1));
    return r == 0 ? std::error_code{} : std::error_code(errno, std::generic_category());
  }

 private:
  int fd_;
};

std::error_code write_all(int fd, std::span<const std::uint8_t> bytes) {
  while (!bytes.empty()) {
    const auto n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return {errno, std::generic_category()};
    }
    bytes = bytes.subspan(static_cast<std::size_t>(n));
  }
  return {};
}

LinkError io_error(std::error_code ec) { return LinkError(UsbError::Io{ec}); }

}  // namespace

UsbLink::UsbLink(std::shared_ptr<kvusb::UsbLogger> logger, Sleeper sleeper)
    : LoggerLink(std::move(sleeper)), logger_(std::move(logger)) {}

bool UsbLink::partition_mode() const {
  const auto f = get_link_flags();
  return f.feature_level != 0 && f.partition_count != 0;
}

bool UsbLink::is_network() const { return false; }

Result<FirmwareVersion> UsbLink::read_firmware_version() { return lift(kvusb::logger::read_firmware_version(*logger_)); }

bool UsbLink::is_connected() { return logger_->pipe().is_present(); }

std::optional<std::string> UsbLink::usb_serial_number() { return logger_->pipe().serial_number(); }

Result<bool> UsbLink::read_lock_state() {
  if (!logger_->pipe().is_present()) return std::unexpected(LinkError(UsbError::NotConnected{}));
  auto r = run(*logger_, cmd::kReadLockState);
  if (!r) return std::unexpected(r.error());
  return r->bytes[5] == 1;
}

Result<UnlockChallenge> UsbLink::read_unlock_challenge() {
  auto r = run(*logger_, cmd::kReadUnlockChallenge);
  if (!r) return std::unexpected(r.error());
  return slice<128>(*r, 5);
}

Result<bool> UsbLink::send_unlock_response(std::span<const std::uint8_t> response) {
  if (response.size() != kUnlockResponseSize) {
    return std::unexpected(LinkError(LinkError::InvalidArgument{"unlock response must be exactly 10 bytes"}));
  }
  auto r = run(*logger_, cmd::kSendUnlockResponse, response);
  if (!r) return std::unexpected(r.error());
  return r->bytes[5] == 0;
}

Result<void> UsbLink::key_command(const std::array<std::uint8_t, 16>& bytes) {
  auto r = run(*logger_, cmd::kKeyCommand, bytes);
  if (!r) return std::unexpected(r.error());
  return {};
}

Result<std::optional<StatusRecord>> UsbLink::read_status() {
  if (get_link_flags().feature_level == 0) return std::optional<StatusRecord>{};
  auto r = lift(kvusb::logger::read_status_record(*logger_));
  if (!r) return std::unexpected(r.error());
  return std::optional<StatusRecord>(*r);
}

Result<CardInfo> UsbLink::read_card_info() {
  auto r = run(*logger_, cmd::kReadCardInfo);
  if (!r) return std::unexpected(r.error());
  return kvusb::types::parse_card_info(r->bytes);
}

Result<std::uint8_t> UsbLink::read_micro_type() {
  auto r = run(*logger_, cmd::kReadMicroType);
  if (!r) return std::unexpected(r.error());
  return r->bytes[5];
}

Result<std::array<std::uint8_t, 64>> UsbLink::read_page(std::uint8_t page) {
  return lift(kvusb::logger::read_page(*logger_, page));
}

Result<IdentityPage> UsbLink::read_identity_page() { return lift(kvusb::logger::read_identity_page(*logger_)); }

Result<std::uint16_t> UsbLink::read_log_count(std::uint8_t partition) {
  const std::uint8_t payload[] = {partition};
  auto r = partition_mode() ? run(*logger_, cmd::kReadPartitionLogCount, payload) : run(*logger_, cmd::kReadLogCount);
  if (!r) return std::unexpected(r.error());
  return le16(*r, 5);
}

Result<LogInfo> UsbLink::read_log_info(std::uint8_t partition, std::uint16_t index) {
  std::vector<std::uint8_t> payload;
  const bool partitioned = partition_mode();
  if (partitioned) payload.push_back(partition);
  put_le(payload, index, 2);
  auto r = run(*logger_, partitioned ? cmd::kReadPartitionLogInfo : cmd::kReadLogInfo, payload);
  if (!r) return std::unexpected(r.error());
  return kvusb::types::parse_log_info(r->bytes);
}

Result<std::optional<std::pair<std::uint16_t, LogInfo>>> UsbLink::read_last_log(std::uint8_t partition,
                                                                                Millis budget) {
  const auto deadline = logger_->clock().now() + budget;
  const bool partitioned = partition_mode();
  const std::uint8_t count_payload[] = {partition};
  auto count = partitioned ? run_until(*logger_, cmd::kReadPartitionLogCount, count_payload, deadline)
                           : run_until(*logger_, cmd::kReadLogCount, {}, deadline);
  if (!count) return std::unexpected(count.error());
  const std::uint16_t n = le16(*count, 5);
  if (n == 0) return std::nullopt;
  std::vector<std::uint8_t> payload;
  if (partitioned) payload.push_back(partition);
  put_le(payload, n - 1u, 2);
  auto info = run_until(*logger_, partitioned ? cmd::kReadPartitionLogInfo : cmd::kReadLogInfo, payload, deadline);
  if (!info) return std::unexpected(info.error());
  return std::pair{n, kvusb::types::parse_log_info(info->bytes)};
}

std::expected<modem::ModemInfo, std::string> UsbLink::identify_modem(const TextSink& progress) {
  const modem::ModemPort port{*logger_, [this](Millis d) { pause(d); }};
  return modem::identify_modem(port, progress);
}

Result<std::uint16_t> UsbLink::format_card(std::uint16_t argument, std::span<const std::uint8_t> table) {
  const auto flags = get_link_flags();
  std::vector<std::uint8_t> payload;
  put_le(payload, argument, 2);
  Result<Reply> r;
  if (!table.empty() && flags.feature_level != 0) {
    if (table.size() > kMaxPartitionTable) {
      return std::unexpected(LinkError(UsbError::TooLong{"partition table", table.size(), kMaxPartitionTable}));
    }
    payload.push_back(static_cast<std::uint8_t>(table.size()));
    payload.insert(payload.end(), table.begin(), table.end());
    r = run(*logger_, cmd::kFormatCardPartitioned, payload);
  } else {
    r = run(*logger_, cmd::kFormatCard, payload);
  }
  if (!r) return std::unexpected(r.error());
  const std::uint16_t status = le16(*r, 5);
  if (status == 0) set_link_flags({get_link_flags().feature_level, static_cast<std::uint8_t>(table.size())});
  return status;
}

Result<std::uint32_t> UsbLink::read_clock() {
  auto r = run(*logger_, cmd::kReadClock);
  if (!r) return std::unexpected(r.error());
  return le32(*r, 5);
}

Result<void> UsbLink::set_clock(std::uint32_t seconds) {
  std::vector<std::uint8_t> payload;
  put_le(payload, seconds, 4);
  auto r = run(*logger_, cmd::kSetClock, payload);
  if (!r) return std::unexpected(r.error());
  return {};
}

Result<ConfigInfo> UsbLink::read_config_info() { return lift(kvusb::logger::read_config_info(*logger_)); }

Result<ConfigInfo> UsbLink::read_active_config(const ByteSink& sink) {
  auto info = read_config_info();
  if (!info) return std::unexpected(info.error());
  if (info->size > kImageLimit) {
    return std::unexpected(LinkError(UsbError::TooLong{"active configuration", info->size, kImageLimit}));
  }
  // The logger keeps its own read position; a request names only the length.
  for (std::uint32_t left = info->size; left > 0;) {
    const auto n = static_cast<std::uint16_t>(std::min<std::uint32_t>(cmd::kConfigReadbackMaxChunk, left));
    const auto c = cmd::config_readback_chunk(n);
    std::vector<std::uint8_t> payload;
    put_le(payload, n, 2);
    auto r = lift(kvusb::logger::transact(*logger_, c.spec, payload, c.min_reply, kConfigChunkTimeout,
                                          kConfigChunkTimeout));
    if (!r) return std::unexpected(r.error());
    if (auto sunk = sink(std::span(r->bytes).subspan(5, n)); !sunk) return std::unexpected(io_error(sunk.error()));
    left -= n;
  }
  return *info;
}

Result<std::uint16_t> UsbLink::send_config(std::span<const std::uint8_t> image, const Progress& progress) {
  if (image.empty()) return std::unexpected(LinkError(UsbError::InvalidArgument{"empty configuration file"}));
  if (image.size() > kImageLimit) {
    return std::unexpected(LinkError(UsbError::TooLong{"configuration", image.size(), kImageLimit}));
  }
  std::vector<std::uint8_t> start;
  put_le(start, image.size(), 4);
  for (const std::uint8_t b : upload_identifier(image)) start.push_back(b);
  auto started = run(*logger_, cmd::kConfigUploadStart, start);
  if (!started) return std::unexpected(started.error());

  if (auto sent = kvusb::upload::send_chunks(*logger_, cmd::kConfigUploadChunk.spec, image, std::nullopt, progress);
      !sent) {
    return std::unexpected(LinkError(sent.error()));
  }

  std::vector<std::uint8_t> finish;
  put_le(finish, sum16(image), 2);
  auto done = run(*logger_, cmd::kConfigUploadFinish, finish);
  if (!done) return std::unexpected(done.error());
  return le16(*done, 5);
}

Result<std::optional<std::uint16_t>> UsbLink::update_firmware(std::span<const std::uint8_t> image, const Progress& progress) {
  if (image.size() > kImageLimit) {
    return std::unexpected(LinkError(UsbError::TooLong{"firmware image", image.size(), kImageLimit}));
  }
  if (image.empty()) return std::unexpected(LinkError(UsbError::InvalidArgument{"empty firmware image"}));
  // The logger always takes a whole flash image: the rest is zeros.
  std::vector<std::uint8_t> buffer(kImageLimit, 0);
  std::copy(image.begin(), image.end(), buffer.begin());

  const auto deadline = logger_->clock().now() + logger_->settings().very_long_timeout;
  std::vector<std::uint8_t> start;
  put_le(start, 0, 4);
  put_le(start, kImageLimit, 4);
  auto started = run_until(*logger_, cmd::kFirmwareUpdateStart, start, deadline);
  if (!started) return std::unexpected(started.error());

  if (auto sent = kvusb::upload::send_chunks(*logger_, cmd::kFirmwareUpdateChunk.spec, buffer, deadline, progress);
      !sent) {
    return std::unexpected(LinkError(sent.error()));
  }

  std::vector<std::uint8_t> finish;
  put_le(finish, sum16(buffer), 2);
  auto done = run_until(*logger_, cmd::kFirmwareUpdateFinish, finish, deadline);
  if (!done) return std::unexpected(done.error());
  return le16(*done, 5);
}

Result<SdReadResult> UsbLink::read_sd_sectors(const std::filesystem::path& destination, std::uint32_t first,
                                              std::uint32_t last, const Progress& progress) {
  using kvusb::usb::kSdStreamIn;
  if (last < first) return std::unexpected(LinkError(UsbError::InvalidArgument{"end sector before start sector"}));
  auto& pipe = logger_->pipe();
  const auto& clock = logger_->clock();
  const auto stall = logger_->settings().stream_stall_timeout;

  if (auto drained = pipe.drain(kSdStreamIn); !drained) {
    return std::unexpected(LinkError(UsbError::Transfer{kSdStreamIn, drained.error()}));
  }
  logger_->sd_stream_active.store(true);
  std::vector<std::uint8_t> start;
  put_le(start, first, 4);
  put_le(start, last, 4);
  put_le(start, 0, 2);
  auto started = lift(kvusb::logger::transact(*logger_, cmd::kStartSdStream.spec, start, 1, kSdStartTimeout,
                                              kSdStartTimeout));
  if (!started) {
    logger_->sd_stream_active.store(false);
    return std::unexpected(started.error());
  }

  const std::uint64_t total = (std::uint64_t{last} - first + 1) * 512;
  std::error_code ec;
  std::filesystem::remove(destination, ec);
  if (ec) return std::unexpected(io_error(ec));
  // A link planted at the destination is refused, never followed.
  Fd file(::open(destination.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
  if (file.get() < 0) return std::unexpected(io_error({errno, std::generic_category()}));

  const auto fail = [&](TransferError e) -> Result<SdReadResult> {
    pipe.abort_in(kSdStreamIn);
    return std::unexpected(LinkError(UsbError::Transfer{kSdStreamIn, std::move(e)}));
  };

  std::uint64_t received = 0;
  int empty_reads = 0;
  auto last_data = clock.now();
  const Millis read_timeout = stall <= kSdReadSlice ? stall : kSdReadSlice;
  bool stopped = false;
  while (received < total) {
    if (!logger_->sd_stream_active.load()) {
      pipe.abort_in(kSdStreamIn);
      stopped = true;
      break;
    }
    const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(total - received, kSdReadChunk));
    auto data = pipe.read(kSdStreamIn, want, read_timeout);
    if (data) {
      if (data->empty()) {
        if (++empty_reads >= kSdMaxEmptyReads) {
          pipe.abort_in(kSdStreamIn);
          return std::unexpected(LinkError(UsbError::SdStalled{received, total}));
        }
        continue;
      }
      const auto keep = static_cast<std::size_t>(std::min<std::uint64_t>(data->size(), total - received));
      if (auto w = write_all(file.get(), std::span(*data).first(keep)); w) return std::unexpected(io_error(w));
      received += keep;
      if (progress) progress(received, total);
      empty_reads = 0;
      last_data = clock.now();
      continue;
    }
    const TransferError& e = data.error();
    if (e.is<TransferError::TimedOut>()) {
      if (clock.now() - last_data < stall) continue;
      return fail(e);
    }
    if (e.is<TransferError::Aborted>()) {
      if (logger_->sd_stream_active.load()) return fail(e);
      continue;
    }
    return fail(e);
  }
  if (!stopped) pipe.abort_in(kSdStreamIn);
  if (auto closed = file.close(); closed) return std::unexpected(io_error(closed));
  return SdReadResult{received, stopped};
}

Result<void> UsbLink::stop_operation() {
  auto r = run(*logger_, cmd::kStopOperation);
  // Whatever the logger answered, a running SD read must end.
  logger_->sd_stream_active.store(false);
  logger_->pipe().abort_in(kvusb::usb::kSdStreamIn);
  if (!r) return std::unexpected(r.error());
  return {};
}

bool UsbLink::download_reconnected() { return false; }

Result<std::shared_ptr<live::LiveSession>> UsbLink::start_live(std::uint8_t mode) {
  return live::start_usb_live(logger_, mode);
}

Result<bool> UsbLink::raw_command(std::span<const std::uint8_t>) { return true; }

Result<bool> UsbLink::file_command(std::string_view, std::span<const std::uint8_t>) { return true; }

Result<std::array<std::uint8_t, 128>> UsbLink::read_hardware_page() {
  auto r = run(*logger_, cmd::kReadHardwarePage);
  if (!r) return std::unexpected(r.error());
  return slice<128>(*r, 5);
}

Result<std::array<std::uint8_t, 10>> UsbLink::get_diag_info() {
  const std::uint8_t payload[] = {0, 0};
  auto r = run(*logger_, cmd::DPGetDiagInfo, payload);
  if (!r) return std::unexpected(r.error());
  return slice<10>(*r, 5);
}

Result<void> UsbLink::diag_mode_stop() {
  const std::uint8_t payload[] = {0, 0};
  auto r = run(*logger_, cmd::DPDiagModeStop, payload);
  if (!r) return std::unexpected(r.error());
  return {};
}

}  // namespace kolven_link::usb_ops
