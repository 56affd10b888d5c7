#include <time.h>

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>
#include <limits>

#include "kolven_link/lte/diag.hpp"
#include "kolven_link/lte/tables.hpp"

namespace kolven_link::lte {

namespace {

constexpr std::string_view kMarker = "+USORF:";
constexpr std::uint16_t kNtpPort = 123;
constexpr std::size_t kNtpSize = 48;
// Seconds from the NTP epoch (1900) to the Unix epoch, and from the Unix
// epoch to the start of the next NTP era (2036).
constexpr std::int64_t kNtpToUnix = 2208988800;
constexpr std::int64_t kNextEra = 2085978496;

constexpr std::array<std::string_view, 8> kModeNames = {
    "reserved", "symmetric active", "symmetric passive", "client", "server", "broadcast", "control", "private"};

std::uint32_t be32(std::span<const std::uint8_t> b, std::size_t at) {
  return (std::uint32_t{b[at]} << 24) | (std::uint32_t{b[at + 1]} << 16) | (std::uint32_t{b[at + 2]} << 8) | b[at + 3];
}

std::optional<std::uint32_t> parse_u32(std::string_view digits) {
  std::uint32_t v = 0;
  const auto [p, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), v);
  if (ec != std::errc() || p != digits.data() + digits.size()) return std::nullopt;
  return v;
}

// A decimal count that does not fit 64 bits counts as the largest one.
std::uint64_t parse_length(std::string_view digits) {
  std::uint64_t v = 0;
  const auto [p, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), v);
  if (ec == std::errc::result_out_of_range) return std::numeric_limits<std::uint64_t>::max();
  return ec == std::errc() && p == digits.data() + digits.size() ? v : std::numeric_limits<std::uint64_t>::max();
}

std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  return b > std::numeric_limits<std::uint64_t>::max() - a ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

// The date and time of an instant in milliseconds, in UTC or local time.
std::optional<std::string> date_text(std::int64_t ms, bool local) {
  const std::int64_t secs = ms >= 0 ? ms / 1000 : (ms - 999) / 1000;
  const auto millis = static_cast<int>(ms - secs * 1000);
  const auto t = static_cast<time_t>(secs);
  std::tm tm{};
  if ((local ? localtime_r(&t, &tm) : gmtime_r(&t, &tm)) == nullptr) return std::nullopt;
  std::string out = fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}.{:03}", tm.tm_year + 1900, tm.tm_mon + 1,
                                tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, millis);
  if (!local) return out + "Z";
  const long off = tm.tm_gmtoff;
  const long mag = off < 0 ? -off : off;
  return out + fmt::format("{}{:02}:{:02}", off < 0 ? '-' : '+', mag / 3600, (mag % 3600) / 60);
}

bool has_line_end(std::string_view s) {
  return std::memchr(s.data(), '\r', s.size()) != nullptr || std::memchr(s.data(), '\n', s.size()) != nullptr;
}

// Whether a header that does not match yet may still match with more bytes,
// as far as line ends tell: the pattern's blanks after the marker take line
// ends too, so only a line end past them ends the wait. Otherwise a result
// whose header breaks a line right after the marker would be read or not
// depending on where the traffic happened to be cut.
bool line_ends_the_header(std::string_view raw) {
  std::size_t at = kMarker.size();
  while (at < raw.size() && (raw[at] == ' ' || raw[at] == '\t' || raw[at] == '\n' || raw[at] == '\v' ||
                             raw[at] == '\f' || raw[at] == '\r')) {
    ++at;
  }
  return at < raw.size() && has_line_end(raw.substr(at));
}

// The longest end of `raw` (at most 6 bytes) that may begin a marker.
std::size_t marker_tail(std::string_view raw) {
  for (std::size_t n = std::min(raw.size(), kMarker.size() - 1); n > 0; --n) {
    if (kMarker.starts_with(raw.substr(raw.size() - n))) return n;
  }
  return 0;
}

}  // namespace

std::string ntp_line(std::string_view server, std::span<const std::uint8_t, 48> p,
                     std::chrono::sys_time<std::chrono::milliseconds> now) {
  const unsigned leap = p[0] >> 6;
  const unsigned version = (p[0] >> 3) & 7;
  const unsigned mode = p[0] & 7;
  const unsigned stratum = p[1];
  const std::uint32_t secs = be32(p, 40);
  const std::uint32_t frac = be32(p, 44);
  std::string utc = "not set";
  std::string local = "not set";
  std::string unix_text = "not set";
  if (secs != 0) {
    const std::int64_t now_s = std::chrono::floor<std::chrono::seconds>(now).time_since_epoch().count();
    const std::int64_t this_era = std::int64_t{secs} - kNtpToUnix;
    const std::int64_t next_era = std::int64_t{secs} + kNextEra;
    const std::int64_t unix_s =
        (this_era > now_s ? this_era - now_s : now_s - this_era) <= (next_era > now_s ? next_era - now_s : now_s - next_era)
            ? this_era
            : next_era;
    const std::int64_t frac_ms = static_cast<std::int64_t>((std::uint64_t{frac} * 1000) >> 32);
    const std::int64_t ms = unix_s * 1000 + frac_ms;
    auto u = date_text(ms, false);
    auto l = date_text(ms, true);
    if (!u || !l) {
      const std::int64_t now_ms = now.time_since_epoch().count();
      u = date_text(now_ms, false);
      l = date_text(now_ms, true);
    }
    utc = u.value_or("not set");
    local = l.value_or("not set");
    unix_text = fmt::format("{:.6f}", static_cast<double>(unix_s) + static_cast<double>(frac) / 4294967296.0);
  }
  return fmt::format("NTP response: server={}:{}, UTC={}, local={}, Unix={}, version={}, mode={}, stratum={}, leap={}",
                     server, kNtpPort, utc, local, unix_text, version, kModeNames[mode], stratum, leap);
}

void LteMonitor::feed_bytes(const LteTime& time, std::span<const std::uint8_t> bytes) {
  raw_bytes.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  std::string text;
  // Bytes before `from` are done; they leave the raw bytes once, at the end,
  // so the work stays linear in what is held.
  std::size_t from = 0;
  const auto rest = [&] { return std::string_view(raw_bytes).substr(from); };
  const auto move_first_byte = [&] { text.push_back(raw_bytes[from++]); };
  bool waiting = false;
  while (raw_bytes.size() - from >= kMarker.size()) {
    const auto at = raw_bytes.find(kMarker, from);
    if (at == std::string::npos) break;
    text.append(raw_bytes, from, at - from);
    from = at;
    const auto header = search(Pattern::Usorf, rest());
    if (!header) {
      // The size first: the line-end scan then covers fewer than 200 bytes,
      // so heads that never match cost no more than their own bytes.
      if (rest().size() < kLteHeaderWait && !line_ends_the_header(rest())) {
        waiting = true;
        break;
      }
      move_first_byte();
      continue;
    }
    const std::string_view server = header->group(2).value_or("");
    const auto port = parse_u32(header->group(3).value_or(""));
    const std::uint64_t length = parse_length(header->group(4).value_or(""));
    const std::size_t header_len = header->group(0)->size();
    // Saturating: an absurd length never wraps round to a small end.
    const std::uint64_t end = saturating_add(header_len, length);
    if (end >= rest().size()) {
      if (length <= kLteMaxPayloadWait) {
        waiting = true;
        break;
      }
      move_first_byte();
      continue;
    }
    if (raw_bytes[from + end] != '"') {
      move_first_byte();
      continue;
    }
    if (length == kNtpSize && port == kNtpPort) {
      std::array<std::uint8_t, kNtpSize> packet{};
      std::copy_n(raw_bytes.begin() + static_cast<std::ptrdiff_t>(from + header_len), kNtpSize, packet.begin());
      text += ntp_line(server, packet, time.utc);
    } else {
      text.append(raw_bytes, from, end + 1);
    }
    from += end + 1;
  }
  if (!waiting) {
    const std::size_t keep = marker_tail(rest());
    text.append(raw_bytes, from, raw_bytes.size() - from - keep);
    from = raw_bytes.size() - keep;
  }
  raw_bytes.erase(0, from);
  pass_on(time, text);
}

void LteMonitor::pass_on(const LteTime& time, std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    if (text[i] == '\r' || text[i] == '\n') {
      flush_block(time);
      ++i;
      continue;
    }
    if (line_block.empty()) block_time = time;
    // The run up to the next line end, or as much as the block still takes.
    const std::size_t limit = std::min(text.size(), i + (kLteMaxBlock - line_block.size()));
    std::size_t end = i;
    while (end < limit && text[end] != '\r' && text[end] != '\n') ++end;
    line_block.append(text, i, end - i);
    i = end;
    if (line_block.size() >= kLteMaxBlock) flush_block(time);
  }
}

void LteMonitor::flush_if_idle(const LteTime& now) {
  if (block_time && now.utc - block_time->utc >= kLteIdleFlush) flush_block(now);
}

void LteMonitor::finish_intake(const LteTime& now) {
  const std::string rest = std::move(raw_bytes);
  raw_bytes.clear();
  pass_on(now, rest);
  flush_block(now);
  upload_active_ = false;
  upload_progress_.reset();
}

}  // namespace kolven_link::lte
