/*
 * Answers a logger's numbered commands from one EmuSetup held in memory, so uploads, formats and
 * clock changes show in later answers. Requests enter through answer, which sends the ping and bus
 * codes to hwbus_answer and the others to handle; an empty optional means no reply at all. Stream
 * data is pulled separately with sd_stream_bytes and live_frame once a start command has run.
 * Entry points take lock_ around the shared state, and helpers such as place_logs, sector_locked
 * and hwbus_answer take none. Uploads must come in order: start, chunks, then the finishing
 * command with the checksum.
 */
#include "testkit/emu/logger_emulator.hpp"

#include <algorithm>
#include <numeric>
#include <string_view>
#include <tuple>
#include <utility>

#include "testkit/zvd_log.hpp"

namespace testkit::emu {

namespace {

// Little-endian: bytes 34 12 give 0x1234. There is no bounds check, so the caller must have made
// sure that at + 1 is inside the span.
std::uint16_t u16_at(std::span<const std::uint8_t> p, std::size_t at) {
  return static_cast<std::uint16_t>(p[at] | (p[at + 1] << 8));
}
std::uint32_t u32_at(std::span<const std::uint8_t> p, std::size_t at) {
  // The top byte is widened to unsigned before the shift, because a value of 0x80 or more shifted
  // by 24 as an int would reach the sign bit.
  return static_cast<std::uint32_t>(p[at] | (p[at + 1] << 8) | (p[at + 2] << 16) |
                                    (static_cast<std::uint32_t>(p[at + 3]) << 24));
}
Bytes status(std::uint16_t value) {
  Bytes out;
  put_u16(out, value);
  return out;
}
// The sum runs in 64 bits and keeps its low 16, so it wraps modulo 65536. Both uploads are checked
// against it, and stored_form narrows it further to one byte.
std::uint16_t sum16(std::span<const std::uint8_t> bytes) {
  return static_cast<std::uint16_t>(std::accumulate(bytes.begin(), bytes.end(), std::uint64_t{0}));
}
template <std::size_t N>
Bytes of(const std::array<std::uint8_t, N>& a) {
  return Bytes(a.begin(), a.end());
}
// A configuration's blocks (offset, length, kind), walked from the block
// layout: a u32 length prefix when it counts the rest and a configuration
// block follows, then each block's length field. Empty when the chain does
// not walk cleanly.
struct WalkedBlock {
  // Counted from the start of the whole upload, so the first block sits at 4 when there is a
  // length prefix and at 0 otherwise.
  std::size_t offset = 0;
  std::size_t length = 0;
  std::uint16_t kind = 0;
};
bool has_length_prefix(std::span<const std::uint8_t> b) {
  // The size test comes first because the reads after it have no bounds check. A 53-byte image
  // holding one 49-byte block of kind 1 has a prefix when its first four bytes say 49.
  return b.size() >= 12 && u32_at(b, 0) == b.size() - 4 && u16_at(b, 4) == 1;
}
std::vector<WalkedBlock> walk_blocks(std::span<const std::uint8_t> b) {
  std::vector<WalkedBlock> out;
  for (std::size_t at = has_length_prefix(b) ? 4 : 0; at < b.size();) {
    // Nine bytes is the smallest block: eight of header (kind, version, length, identifier) and
    // the closing checksum byte.
    if (b.size() - at < 9) return {};
    const std::size_t length = u16_at(b, at + 4);
    // Rejecting lengths under 9 also keeps the loop moving, since a length of 0 would never
    // advance. Zero padding after the last block therefore makes the whole walk come back empty.
    if (length < 9 || length > b.size() - at) return {};
    out.push_back({at, length, u16_at(b, at)});
    at += length;
  }
  return out;
}
// The upload as a logger that keeps something else would store it, with
// its checksums and prefix made valid again.
Bytes stored_form(Bytes sent, StoredUpload how) {
  const auto blocks = walk_blocks(sent);
  const auto imu = std::find_if(blocks.begin(), blocks.end(), [](const WalkedBlock& b) { return b.kind == 44; });
  // An upload without a block of kind 44, or one that does not walk, is stored as sent whatever
  // was asked for.
  if (imu == blocks.end()) return sent;
  // With more than 16 bytes in the block, byte 12 is surely payload and not the checksum at the
  // end.
  if (how == StoredUpload::FloatLastBit && imu->length > 16) {
    sent[imu->offset + 12] ^= 1;
    const auto body = std::span<const std::uint8_t>(sent).subspan(imu->offset, imu->length - 1);
    // The last byte of a block is the sum of the bytes before it, cut to 8 bits. It has to be
    // computed after the bit flip, or the block would fail its own check.
    sent[imu->offset + imu->length - 1] = static_cast<std::uint8_t>(sum16(body));
  } else if (how == StoredUpload::DropImuBlock) {
    // Must be tested before the erase: afterwards the stored count no longer matches the size and
    // the prefix would not be recognised.
    const bool prefixed = has_length_prefix(sent);
    sent.erase(sent.begin() + static_cast<std::ptrdiff_t>(imu->offset),
               sent.begin() + static_cast<std::ptrdiff_t>(imu->offset + imu->length));
    if (prefixed) {
      Bytes length;
      // The prefix counts what follows it, not its own four bytes.
      put_u32(length, static_cast<std::uint32_t>(sent.size() - 4));
      std::copy(length.begin(), length.end(), sent.begin());
    }
  }
  return sent;
}
// A generated data sector: one sample record that names its sector.
Bytes generated_sector(std::uint32_t number) { return zvd_sector({sample_u32(1, number, number)}); }

}  // namespace

void put_u16(Bytes& out, std::uint16_t v) {
  out.push_back(static_cast<std::uint8_t>(v));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
}
void put_u32(Bytes& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
void put_u64(Bytes& out, std::uint64_t v) {
  for (int i = 0; i < 8; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

LoggerEmulator::LoggerEmulator(EmuSetup setup, const platform::Clock& clock) : s_(std::move(setup)), clock_(clock) {
  // At least one partition must exist, because command 0x0f reads partitions[0] without a check.
  if (s_.partitions.empty()) s_.partitions.emplace_back();
  place_logs();
}

// Lays the logs end to end in partition order, starting at first_log_sector. It must run again
// whenever the partitions change, or placed_ would index logs that are gone; commands 0x0e and
// 0x28 do so with the lock already held.
void LoggerEmulator::place_logs() {
  placed_.clear();
  std::uint32_t next = s_.first_log_sector;
  for (std::size_t p = 0; p < s_.partitions.size(); ++p) {
    for (std::size_t i = 0; i < s_.partitions[p].size(); ++i) {
      // Rounds up to whole sectors and gives an empty log one sector of its own. With 512-byte
      // sectors and a start at 100, logs of 1000 and 0 bytes take sectors 100 to 101 and 102.
      const auto sectors = std::max<std::uint64_t>(1, (s_.partitions[p][i].size() + kSector - 1) / kSector);
      placed_.push_back({p, i, next, static_cast<std::uint32_t>(next + sectors - 1)});
      next = static_cast<std::uint32_t>(next + sectors);
    }
  }
}

bool LoggerEmulator::present() const {
  std::lock_guard l(lock_);
  // Leaves gone_until_ set even once the time has passed, since this method is const; handle
  // clears it on the next command. Both treat the exact end time as already back.
  return !gone_until_ || clock_.now() >= *gone_until_;
}

bool LoggerEmulator::take_restart() {
  std::lock_guard l(lock_);
  // Reading clears the flag, so each restart is reported to one caller only.
  return std::exchange(restart_started_, false);
}

std::pair<std::uint32_t, std::uint32_t> LoggerEmulator::log_sectors(std::size_t partition, std::size_t index) const {
  std::lock_guard l(lock_);
  for (const auto& p : placed_) {
    if (p.partition == partition && p.index == index) return {p.first, p.last};
  }
  // Stands for a log that does not exist.
  return {0, 0};
}

Bytes LoggerEmulator::sector(std::uint32_t number) const {
  std::lock_guard l(lock_);
  return sector_locked(number);
}

// The caller holds lock_. A sector outside the placed logs reads as zeros, and so does the tail of
// a log's last partly filled sector.
Bytes LoggerEmulator::sector_locked(std::uint32_t number) const {
  for (const auto& p : placed_) {
    if (number < p.first || number > p.last) continue;
    const auto& log = s_.partitions[p.partition][p.index];
    const std::size_t from = std::size_t{number - p.first} * kSector;
    // Generated content starts with the first sector that begins at or after the end of the stored
    // bytes. A sector that the stored bytes fill partly is padded with zeros instead.
    if (from >= log.bytes.size() && log.generated_size > log.bytes.size()) return generated_sector(number);
    Bytes out(kSector, 0);
    if (from < log.bytes.size()) {
      const auto n = std::min(kSector, log.bytes.size() - from);
      std::copy_n(log.bytes.begin() + static_cast<std::ptrdiff_t>(from), n, out.begin());
    }
    return out;
  }
  return Bytes(kSector, 0);
}

// An unknown log gives a two-byte status, so the reader can tell it by length from the full
// record: seven u32 values, the configuration identifier, 255 name bytes and one encryption byte.
std::optional<Bytes> LoggerEmulator::log_info(std::size_t partition, std::size_t index) const {
  if (partition >= s_.partitions.size() || index >= s_.partitions[partition].size()) return status(1);
  const auto& log = s_.partitions[partition][index];
  std::uint32_t first = 0, last = 0;
  for (const auto& p : placed_) {
    if (p.partition == partition && p.index == index) std::tie(first, last) = std::tie(p.first, p.last);
  }
  Bytes out;
  put_u32(out, log.start_time);
  put_u32(out, log.value2);
  put_u32(out, log.value3);
  put_u32(out, log.value4);
  // The listed size and last sector can be set apart from the real ones, so the listing may
  // disagree with what sector_locked serves.
  put_u32(out, log.listed_size.value_or(static_cast<std::uint32_t>(log.size())));
  put_u32(out, first);
  put_u32(out, last + log.listed_extra_sectors);
  out.insert(out.end(), log.config_id.begin(), log.config_id.end());
  Bytes name(255, 0);
  // Longer names are cut at 255 bytes, and a name that fills the field has no zero after it.
  std::copy_n(log.name.begin(), std::min<std::size_t>(255, log.name.size()), name.begin());
  out.insert(out.end(), name.begin(), name.end());
  out.push_back(log.encrypted);
  return out;
}

std::optional<Bytes> LoggerEmulator::handle(std::uint16_t code, std::span<const std::uint8_t> p) {
  std::lock_guard l(lock_);
  if (gone_until_) {
    // Commands sent during a restart get no answer and are not recorded in codes_.
    if (clock_.now() < *gone_until_) return std::nullopt;
    gone_until_.reset();
  }
  // Recorded before the check for unanswered codes, so a command that is deliberately ignored
  // still shows in received_codes.
  codes_.push_back(code);
  if (std::find(s_.unanswered.begin(), s_.unanswered.end(), code) != s_.unanswered.end()) return std::nullopt;
  const auto need = [&](std::size_t n) { return p.size() >= n; };
  switch (code) {
    case 0x02: {
      Bytes out;
      put_u16(out, s_.version.major);
      out.push_back(s_.version.minor);
      out.push_back(s_.version.patch);
      out.push_back(s_.version.kind);
      put_u32(out, s_.version.build);
      return out;
    }
    case 0x07:
      // The announced size must equal kFirmwareSize exactly. A repeated start throws away what was
      // received and counts from zero.
      if (!need(8) || u32_at(p, 4) != kFirmwareSize) return status(1);
      firmware_ = Bytes(kFirmwareSize, 0);
      firmware_received_ = 0;
      return status(0);
    case 0x08:
    case 0x0c: {
      // Firmware and configuration chunks share one format: u32 offset, u16 count, then exactly
      // that many bytes. Status 1 means no upload was started or the header is short, status 2
      // that the sizes do not fit.
      auto& target = code == 0x08 ? firmware_ : config_upload_;
      if (!target || !need(6)) return status(1);
      const std::size_t offset = u32_at(p, 0);
      const std::size_t n = u16_at(p, 4);
      if (p.size() != 6 + n || offset + n > target->size()) return status(2);
      std::copy_n(p.begin() + 6, n, target->begin() + static_cast<std::ptrdiff_t>(offset));
      // Counts bytes written, not bytes covered: a full image with one chunk sent twice ends above
      // kFirmwareSize and is refused by 0x09.
      if (code == 0x08) firmware_received_ += n;
      return status(0);
    }
    case 0x09: {
      // Evaluated before the reset below, which drops the image whether it is accepted or not; a
      // failed update has to begin again with 0x07.
      const bool good = firmware_ && need(2) && firmware_received_ == kFirmwareSize && sum16(*firmware_) == u16_at(p, 0);
      firmware_.reset();
      if (!good) return status(1);
      if (s_.firmware_status != 0) return status(s_.firmware_status);
      if (!s_.restarts_after_update) return status(0);
      // This command still gets its success answer; the silence begins with the next one and lasts
      // for reboot_time. Version and serial change at once, but cannot be read until the logger is
      // back.
      gone_until_ = clock_.now() + s_.reboot_time;
      restart_started_ = true;
      s_.version = s_.version_after_update;
      if (s_.serial_after_update) s_.serial = *s_.serial_after_update;
      sd_running_ = live_running_ = false;
      return status(0);
    }
    case 0x0a: {
      if (config_read_refusals_ > 0) {
        --config_read_refusals_;
        return status(1);
      }
      // Rewinds the readback, so the 0x1c reads that follow start at the first configuration byte.
      // A refused read leaves the position alone.
      config_readback_pos_ = 0;
      const Id16& id = reported_config_id_ ? *reported_config_id_ : s_.config_id;
      Bytes out(id.begin(), id.end());
      put_u32(out, static_cast<std::uint32_t>(s_.config.size()));
      return out;
    }
    case 0x0b:
      if (!need(20)) return status(1);
      // Accepts 1 to kFirmwareSize bytes. The bound keeps a wrong length from causing a huge
      // allocation.
      if (const auto size = u32_at(p, 0); size == 0 || size > kFirmwareSize) return status(1);
      config_upload_ = Bytes(u32_at(p, 0), 0);
      std::copy_n(p.begin() + 4, 16, config_upload_id_.begin());
      return status(0);
    case 0x0d: {
      if (!config_upload_ || !need(2)) return status(1);
      // A mismatch also ends the upload, so more chunks are refused with status 1 until a new
      // 0x0b.
      if (sum16(*config_upload_) != u16_at(p, 0)) {
        config_upload_.reset();
        return status(2);
      }
      if (s_.config_status != 0) {
        config_upload_.reset();
        return status(s_.config_status);
      }
      // With KeepOld the command goes on to answer as usual while the old configuration and
      // identifier stay in place.
      if (stored_upload_ != StoredUpload::KeepOld) {
        // A logger runs an upload under the identifier its start command
        // announced, whatever the image holds.
        s_.config_id = config_upload_id_;
        s_.config = stored_form(std::move(*config_upload_), stored_upload_);
      }
      config_upload_.reset();
      // The one-time answer is used after storing, so a failure status can be returned for a
      // configuration that was in fact kept. Uploads refused earlier do not use it up.
      return status(std::exchange(next_upload_answer_, std::nullopt).value_or(0));
    }
    case 0x0e:
      if (s_.format_status != 0) return status(s_.format_status);
      // Leaves one empty partition, not none.
      s_.partitions = {{}};
      s_.partitioned = false;
      place_logs();
      return status(0);
    case 0x28: {
      // Byte 2 holds a count n and n more bytes must follow, so n = 2 needs a payload of 5. A
      // count of 0 gives one plain partition; in either case the existing logs are gone.
      if (!need(3) || p.size() != 3u + p[2]) return status(1);
      const std::size_t n = p[2];
      s_.partitions.assign(std::max<std::size_t>(n, 1), {});
      s_.partitioned = n > 0;
      place_logs();
      return status(0);
    }
    case 0x0f:
      return status(static_cast<std::uint16_t>(s_.partitions[0].size()));
    case 0x25:
      // An unknown partition counts as holding no logs; there is no error status here.
      if (!need(1) || p[0] >= s_.partitions.size()) return status(0);
      return status(static_cast<std::uint16_t>(s_.partitions[p[0]].size()));
    case 0x10:
      if (!need(2)) return status(1);
      return log_info(0, u16_at(p, 0));
    case 0x26:
      if (!need(3)) return status(1);
      return log_info(p[0], u16_at(p, 1));
    case 0x11: {
      Bytes out;
      put_u32(out, s_.clock);
      return out;
    }
    case 0x12:
      if (need(4)) s_.clock = u32_at(p, 0);
      return Bytes{};
    case 0x13:
      // A short request gets the same empty answer but starts nothing. Otherwise the first and
      // last sector are both included, and sd_stream_bytes delivers them.
      if (!need(10)) return Bytes{};
      sd_running_ = true;
      sd_next_ = u32_at(p, 0);
      sd_last_ = u32_at(p, 4);
      sd_offset_ = 0;
      return Bytes{};
    case 0x14:
      sd_running_ = false;
      return Bytes{};
    case 0x15:
      return of(s_.identity_page);
    case 0x19:
      live_running_ = true;
      live_mode_ = need(1) ? p[0] : 0;
      return Bytes{0};
    case 0x1a:
      live_running_ = false;
      return Bytes{0};
    case 0x1b: {
      Bytes out(s_.card.product.begin(), s_.card.product.end());
      out.push_back(s_.card.reserved);
      out.push_back(s_.card.version);
      put_u16(out, s_.card.block_size);
      put_u32(out, s_.card.total_sectors);
      put_u32(out, s_.card.free_sectors);
      return out;
    }
    case 0x1c: {
      if (!need(2)) return Bytes{};
      const std::size_t n = u16_at(p, 0);
      Bytes out(n, 0);
      // Clamped because the position may already be past the end. For a 100-byte configuration
      // read 64 bytes at a time, the second read returns 36 bytes and 28 zeros, and later reads
      // only zeros.
      const std::size_t from = std::min(config_readback_pos_, s_.config.size());
      std::copy_n(s_.config.begin() + static_cast<std::ptrdiff_t>(from), std::min(n, s_.config.size() - from),
                  out.begin());
      config_readback_pos_ += n;
      return out;
    }
    case 0x22:
      return of(s_.hardware_page);
    case 0x23:
      if (need(1) && p[0] == 2) return of(s_.page2);
      if (need(1) && p[0] == 3) return of(s_.page3);
      return Bytes{s_.missing_page_status, 0};
    case 0x27: {
      // An unpartitioned card reports 0 although one partition exists internally.
      Bytes out{static_cast<std::uint8_t>(s_.partitioned ? s_.partitions.size() : 0)};
      put_u32(out, s_.serial);
      out.insert(out.end(), s_.status_tail.begin(), s_.status_tail.end());
      return out;
    }
    case 0x29:
      return of(s_.challenge);
    case 0x2a: {
      // The length is tested first so that the comparison stays within unlock_answer. A wrong
      // answer does not change the locked state.
      const bool right = p.size() == 10 && std::equal(p.begin(), p.end(), s_.unlock_answer.begin());
      if (right) s_.locked = false;
      return Bytes{static_cast<std::uint8_t>(right ? 0 : 1)};
    }
    case 0x2b:
      return Bytes{static_cast<std::uint8_t>(s_.locked ? 1 : 0)};
    case 0x2e:
      return Bytes{s_.micro_type};
    case 0x42:
      return Bytes(4, 0);
    case 0x43:
      return of(s_.diag_info);
    case 0x47:
      keys_.emplace_back(p.begin(), p.end());
      return Bytes{};
    case 0xfffe:
    case 0xffff:
      // Answered with one bare byte (no frame): 0 accepted.
      network_commands_.emplace_back(code, Bytes(p.begin(), p.end()));
      return Bytes{static_cast<std::uint8_t>(std::ranges::find(s_.refused, code) != s_.refused.end() ? 1 : 0)};
    default:
      return std::nullopt;
  }
}

std::optional<EmuAnswer> LoggerEmulator::answer(std::uint16_t code, std::span<const std::uint8_t> payload) {
  // These codes bypass handle, so the restart and unanswered checks are repeated here, and the
  // codes do not appear in received_codes. The lock is held in this branch only, since handle
  // takes it itself.
  if (code == 0x01 || (code >= 0x3d && code <= 0x40)) {
    std::lock_guard l(lock_);
    if (gone_until_ && clock_.now() < *gone_until_) return std::nullopt;
    if (std::find(s_.unanswered.begin(), s_.unanswered.end(), code) != s_.unanswered.end()) return std::nullopt;
    return hwbus_answer(code, payload);
  }
  auto plain = handle(code, payload);
  if (!plain) return std::nullopt;
  EmuAnswer a;
  a.payload = std::move(*plain);
  return a;
}

namespace {

bool same_ignoring_case(std::string_view a, std::string_view b) {
  const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  // Sizes are compared first because std::equal reads as many characters from b as a has. Only the
  // letters A to Z are folded.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) {
           return lower(x) == lower(y);
         });
}

EmuAnswer data_answer(Bytes payload) {
  EmuAnswer a;
  a.payload = std::move(payload);
  return a;
}

Bytes u32_payload(std::uint32_t v) {
  Bytes out;
  put_u32(out, v);
  return out;
}

}  // namespace

void LoggerEmulator::modem_input(std::span<const std::uint8_t> bytes) {
  for (const std::uint8_t b : bytes) {
    if (b != '\r') {
      // An unfinished command waits in modem_in_ for later calls, so "A" followed by "T\r" is one
      // command, "AT". Only a carriage return ends it; a line feed becomes part of the text.
      modem_in_.push_back(static_cast<char>(b));
      continue;
    }
    const std::string command = std::exchange(modem_in_, {});
    if (command.empty()) continue;
    modem_commands_.push_back(command);
    const auto& modem = s_.hwbus.modem;
    if (modem.echo) modem_out_ += command + "\r";
    const auto known = std::find_if(modem.answers.begin(), modem.answers.end(),
                                    [&](const auto& a) { return same_ignoring_case(a.first, command); });
    modem_out_ += known != modem.answers.end() ? known->second : std::string("\r\nERROR\r\n");
  }
}

// The caller holds lock_. A refusal carries a status and the command code with its top bit set, so
// refusing 0x3d echoes 0x803d; other answers leave the echo alone.
std::optional<EmuAnswer> LoggerEmulator::hwbus_answer(std::uint16_t code, std::span<const std::uint8_t> p) {
  auto& hw = s_.hwbus;
  // A payload too short to name a channel counts as channel 0, which is not a known one.
  const std::uint16_t channel = p.size() >= 2 ? u16_at(p, 0) : 0;
  const bool known_channel = channel >= 1 && channel <= 2;
  const auto refuse = [&](std::uint16_t status_value) {
    EmuAnswer a;
    a.payload = status(status_value);
    a.echo = static_cast<std::uint16_t>(code | 0x8000);
    return a;
  };
  if (code != 0x01) hwbus_calls_.emplace_back(code, channel);
  switch (code) {
    case 0x01:
      if (hw.ping_drops > 0) {
        --hw.ping_drops;
        return std::nullopt;
      }
      return EmuAnswer{};
    case 0x3d:
      if (!known_channel) return refuse(1);
      // Only a positive result opens the channel, but the value is sent back either way.
      if (hw.open_result > 0) {
        bus_open_[channel] = true;
        if (channel == 1) {
          // Opening channel 1 starts the modem afresh: unread output is replaced by the start text
          // and a half-typed command is dropped.
          modem_out_ = hw.modem.start_text;
          modem_in_.clear();
        }
      }
      return data_answer(u32_payload(static_cast<std::uint32_t>(hw.open_result)));
    case 0x3e:
      if (hw.close_refusals != 0) {
        // A positive count is used up one refusal at a time, while a negative one is never changed
        // and so refuses every close.
        if (hw.close_refusals > 0) --hw.close_refusals;
        return refuse(hw.close_error_status);
      }
      if (known_channel) bus_open_[channel] = false;
      if (channel == 1) modem_out_.clear();
      return data_answer(u32_payload(0));
    case 0x3f: {
      if (!known_channel || p.size() < 4 || p.size() != 4u + u16_at(p, 2)) return refuse(2);
      // Bytes for channel 2, or for a closed channel 1, are dropped, yet the answer still reports
      // all of them as written.
      if (channel == 1 && bus_open_[1]) modem_input(p.subspan(4));
      return data_answer(u32_payload(u16_at(p, 2)));
    }
    case 0x40: {
      if (!known_channel) return refuse(1);
      Bytes out;
      Bytes data;
      std::uint32_t st = 0;
      if (channel == 1) {
        // Takes at most read_chunk characters and removes them. The nine characters of an ERROR
        // reply with a chunk of 8 arrive as 8, then 1, then an empty read with status 0.
        const std::size_t n = std::min(hw.modem.read_chunk, modem_out_.size());
        data.assign(modem_out_.begin(), modem_out_.begin() + static_cast<std::ptrdiff_t>(n));
        modem_out_.erase(0, n);
      } else if (!hw.bus2.empty()) {
        // Moved out before the pop, which destroys the queued element. Each read of channel 2 uses
        // up one entry, and an empty queue gives status 0 with no data.
        EmuBusRead next = std::move(hw.bus2.front());
        hw.bus2.pop_front();
        switch (next.kind) {
          case EmuBusRead::Kind::Data:
            data = std::move(next.bytes);
            break;
          case EmuBusRead::Kind::Refused:
            // Sent in the status field of a normal answer, not through refuse, so the echo does
            // not carry the top bit.
            st = static_cast<std::uint32_t>(next.status);
            break;
          case EmuBusRead::Kind::Garbled: {
            EmuAnswer a{};
            put_u32(a.payload, 0);
            put_u16(a.payload, 0);
            a.garble = true;
            return a;
          }
          case EmuBusRead::Kind::Silent:
            return std::nullopt;
          case EmuBusRead::Kind::Unplug: {
            EmuAnswer a{};
            a.unplug = true;
            return a;
          }
        }
      }
      put_u32(out, st);
      put_u16(out, static_cast<std::uint16_t>(data.size()));
      out.insert(out.end(), data.begin(), data.end());
      return data_answer(std::move(out));
    }
    default:
      return std::nullopt;
  }
}

std::vector<std::string> LoggerEmulator::modem_commands() const {
  std::lock_guard l(lock_);
  return modem_commands_;
}

void LoggerEmulator::push_bus2(std::vector<EmuBusRead> reads) {
  std::lock_guard l(lock_);
  for (auto& r : reads) s_.hwbus.bus2.push_back(std::move(r));
}

std::size_t LoggerEmulator::bus2_pending() const {
  std::lock_guard l(lock_);
  return s_.hwbus.bus2.size();
}

std::vector<std::pair<std::uint16_t, std::uint16_t>> LoggerEmulator::hwbus_calls() const {
  std::lock_guard l(lock_);
  return hwbus_calls_;
}

bool LoggerEmulator::bus_open(std::uint16_t channel) const {
  std::lock_guard l(lock_);
  // The bound protects the array; slot 0 exists but is never opened, since channels are 1 and 2.
  return channel < 3 && bus_open_[channel];
}

// Returns up to max bytes and remembers the place for the next call. With 512-byte sectors and max
// 700, a call gives one sector and 188 bytes of the next, and the following call goes on at offset
// 188.
Bytes LoggerEmulator::sd_stream_bytes(std::size_t max) {
  std::lock_guard l(lock_);
  Bytes out;
  while (sd_running_ && out.size() < max) {
    // Catches a request whose first sector lies after its last, which ends without sending a byte.
    if (sd_next_ > sd_last_) {
      sd_running_ = false;
      break;
    }
    const Bytes sector = sector_locked(sd_next_);
    const std::size_t n = std::min(max - out.size(), kSector - sd_offset_);
    out.insert(out.end(), sector.begin() + static_cast<std::ptrdiff_t>(sd_offset_),
               sector.begin() + static_cast<std::ptrdiff_t>(sd_offset_ + n));
    sd_offset_ += n;
    if (sd_offset_ == kSector) {
      sd_offset_ = 0;
      // Compared before the increment, so a range ending at the highest u32 sector number stops
      // instead of wrapping to 0.
      if (sd_next_ == sd_last_) {
        sd_running_ = false;
        break;
      }
      ++sd_next_;
    }
  }
  return out;
}

Bytes LoggerEmulator::live_frame() {
  std::lock_guard l(lock_);
  // An empty result means that the live stream is off. Frames pushed in the meantime stay queued
  // until it is started.
  if (!live_running_) return {};
  if (!live_pushed_.empty()) {
    Bytes f = std::move(live_pushed_.front());
    live_pushed_.pop_front();
    return f;
  }
  // Only generated frames advance the counter, and starting the stream again does not reset it.
  const std::uint32_t k = live_count_++;
  return zvd_sector({sample_u32(1, k * 10, k)});
}

void LoggerEmulator::push_live_frames(std::vector<Bytes> frames) {
  std::lock_guard l(lock_);
  for (auto& f : frames) live_pushed_.push_back(std::move(f));
}

void LoggerEmulator::close_live() {
  std::lock_guard l(lock_);
  // Has the effect of command 0x1a without a command being received, so nothing is recorded.
  live_running_ = false;
}

void LoggerEmulator::refuse_config_reads(int reads) {
  std::lock_guard l(lock_);
  config_read_refusals_ = reads;
}

void LoggerEmulator::store_uploads(StoredUpload how) {
  std::lock_guard l(lock_);
  stored_upload_ = how;
}

void LoggerEmulator::report_config_id(std::optional<Id16> id) {
  std::lock_guard l(lock_);
  // Changes only what 0x0a reports; an empty value brings back the identifier in the setup.
  reported_config_id_ = id;
}

void LoggerEmulator::answer_next_upload_with(std::uint16_t status) {
  std::lock_guard l(lock_);
  next_upload_answer_ = status;
}

EmuSetup LoggerEmulator::state() const {
  std::lock_guard l(lock_);
  // Returns a copy taken under the lock, so the caller sees one consistent moment, including the
  // changes made by commands.
  return s_;
}

std::vector<std::uint16_t> LoggerEmulator::received_codes() const {
  std::lock_guard l(lock_);
  return codes_;
}

std::vector<Bytes> LoggerEmulator::key_commands() const {
  std::lock_guard l(lock_);
  return keys_;
}

std::vector<std::pair<std::uint16_t, Bytes>> LoggerEmulator::network_commands() const {
  std::lock_guard l(lock_);
  return network_commands_;
}

std::uint8_t LoggerEmulator::live_mode() const {
  std::lock_guard l(lock_);
  return live_mode_;
}

bool LoggerEmulator::sd_streaming() const {
  std::lock_guard l(lock_);
  return sd_running_;
}

void set_serial_record(EmuSetup& setup, const EmuSerialRecord& record) {
  // These are the lengths of the fields written below, in order, which put them at offsets 0, 1,
  // 2, 4, 8 and 18 and end at 42. Table and offsets must change together, as page 2 describes the
  // identity page.
  constexpr std::uint8_t kLengths[] = {1, 1, 2, 4, 10, 24};
  setup.page2 = {};
  std::copy(std::begin(kLengths), std::end(kLengths), setup.page2.begin());
  setup.identity_page = {};
  auto& p = setup.identity_page;
  p[0] = record.model;
  p[1] = record.revision;
  p[2] = static_cast<std::uint8_t>(record.batch);
  p[3] = static_cast<std::uint8_t>(record.batch >> 8);
  for (int i = 0; i < 4; ++i) p[4 + i] = static_cast<std::uint8_t>(record.serial >> (8 * i));
  // Longer texts are cut to their field, and shorter ones keep the zeros left by clearing the
  // page.
  std::copy_n(record.text_a.begin(), std::min<std::size_t>(10, record.text_a.size()), p.begin() + 8);
  std::copy_n(record.serial_text.begin(), std::min<std::size_t>(24, record.serial_text.size()), p.begin() + 18);
}

}  // namespace testkit::emu
