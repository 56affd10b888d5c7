/*
 * Turns a status report into graded rows of group, item, detail and level. build_check_rows makes
 * a RowBuilder, whose constructor first scans the two logs into facts; build() then runs the
 * network, upload, stuck and system checks, which append to one shared list in display order. Ages
 * are measured against the report's own probe time, or the PC's time if it has none, so a wrong
 * clock on the probed side does not distort them. Both scanners let later lines overwrite earlier
 * ones and so rely on logs ordered oldest first. An earlier report is optional and serves the
 * traffic rates alone.
 */
#include "pro_health/checks.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <ctime>
#include <limits>

#include "haldora/i18n.hpp"
#include "pro_health/text.hpp"

namespace haldora::pro_health {

namespace {

using i128 = __int128;
using u128 = unsigned __int128;

constexpr std::int64_t kI64Max = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kI64Min = std::numeric_limits<std::int64_t>::min();

// Brings a 128-bit time difference back to 64 bits by clamping, because ago_text takes a 64-bit
// count.
std::int64_t saturate(i128 v) {
  if (v > kI64Max) return kI64Max;
  if (v < kI64Min) return kI64Min;
  return static_cast<std::int64_t>(v);
}

// Whole seconds toward zero; log times come from the Zoz and may be anything
// a float can hold, so out-of-range values clamp and not-a-number is 0.
std::int64_t whole_seconds(double seconds) {
  if (std::isnan(seconds)) return 0;
  // As a double this constant rounds up to 2^63, the first value that does not fit, so >= is
  // needed. Casting an out-of-range double to an integer is undefined behaviour, hence the clamps
  // before the cast.
  if (seconds >= 9223372036854775807.0) return kI64Max;
  if (seconds <= -9223372036854775808.0) return kI64Min;
  return static_cast<std::int64_t>(seconds);
}

// The file name in a log line's text: after the last "/" of the trimmed text.
std::string file_name_of(std::string_view rest) {
  const auto t = text::trim(rest);
  const std::size_t slash = t.rfind('/');
  return std::string(slash == std::string_view::npos ? t : t.substr(slash + 1));
}

// Gives the text behind the first occurrence of the marker, or nullopt without one. The view
// points into the line and is empty when the marker ends it.
std::optional<std::string_view> after(std::string_view line, std::string_view marker) {
  const std::size_t at = line.find(marker);
  if (at == std::string_view::npos) return std::nullopt;
  return line.substr(at + marker.size());
}

bool is_leap(std::int64_t year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// The month must already be 1 to 12, since it indexes the table directly.
int days_in_month(std::int64_t year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && is_leap(year) ? 29 : kDays[month - 1];
}

// Accepts plain decimal digits, so a sign or a space gives nullopt. Empty text gives 0 and
// overflow is not checked; the callers pass fixed slices of two or four characters.
std::optional<int> digits(std::string_view text) {
  int value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  return value;
}

std::string utc_text(std::int64_t seconds) {
  const auto t = static_cast<std::time_t>(seconds);
  std::tm tm{};
  // gmtime_r fails when the year does not fit in tm; the text is then empty.
  if (gmtime_r(&t, &tm) == nullptr) return {};
  char buffer[64];
  const std::size_t n = std::strftime(buffer, sizeof buffer, "%Y-%m-%d %H:%M:%S", &tm);
  return std::string(buffer, n);
}

// Writes the sign even for zero and positive values: 7 gives "+7" and 0 gives "+0".
std::string signed_text(i128 v) {
  const bool negative = v < 0;
  // Negating the lowest 128-bit value would overflow, so one is added before the negation and put
  // back afterwards in unsigned arithmetic: -7 becomes -6, then 6, then 7.
  u128 magnitude = negative ? static_cast<u128>(-(v + 1)) + 1 : static_cast<u128>(v);
  std::string digits_text;
  do {
    digits_text.insert(digits_text.begin(), static_cast<char>('0' + static_cast<int>(magnitude % 10)));
    magnitude /= 10;
  } while (magnitude != 0);
  return (negative ? "-" : "+") + digits_text;
}

i128 abs128(i128 v) { return v < 0 ? -v : v; }

bool ends_with_zvd(const std::string& name) { return name.ends_with(".zvd"); }

// Keeps a reference and a pointer to the caller's reports, so both must outlive it. Meant for a
// single build(), which moves the rows out.
class RowBuilder {
 public:
  RowBuilder(const ProStatusReport& current, const ProStatusReport* previous, std::int64_t pc_now)
      : r_(current), previous_(previous), pc_now_(pc_now), now_(current.probe_time.value_or(pc_now)) {
    up_ = scan_daemon_log(r_.daemon_log);
    scan_failover_log(r_.failover_log, fo_);
  }

  std::vector<ProCheckRow> build() {
    // The order of these calls is the order of the groups in the result.
    network();
    uploads();
    stuck();
    system();
    return std::move(rows_);
  }

 private:
  void add(std::string_view group, std::string_view item, std::string detail, ProCheckLevel level) {
    rows_.push_back({std::move(detail), group, item, level});
  }

  // Seconds from a log time to now (fractional).
  double age(double t) const { return static_cast<double>(now_) - t; }
  // A log time ahead of now_ gives a negative age, which ago_text shows as 0 s.
  std::string ago(double t) const { return ago_text(whole_seconds(age(t))); }
  // Subtracts in 128 bits because two 64-bit times can lie further apart than 64 bits hold. Pass
  // the result through saturate before ago_text.
  i128 age_whole(std::int64_t t) const { return static_cast<i128>(now_) - t; }

  void network() {
    constexpr std::string_view g = "Network";
    const auto& route = r_.default_route_dev;
    if (!route) {
      add(g, "Internet via", "no default route: no internet", ProCheckLevel::Bad);
    } else {
      // Ethernet and Wi-Fi count as good; any other default route, such as ppp0, is a warning.
      const bool fixed = *route == "eth0" || *route == "wlan0";
      add(g, "Internet via", interface_label(*route), fixed ? ProCheckLevel::Good : ProCheckLevel::Warn);
    }
    // Shown when uploads leave by another device than the default route, or when there is no
    // default route at all.
    if (r_.upload_route_dev && (!route || *route != *r_.upload_route_dev)) {
      add(g, "Uploads via", interface_label(*r_.upload_route_dev), ProCheckLevel::Warn);
    }

    if (const auto wlan = interface_ipv4(r_, "wlan0")) {
      // Cuts the prefix length. Without a slash, find returns npos and substr keeps the whole
      // text.
      const auto address = std::string_view(*wlan).substr(0, wlan->find('/'));
      std::string detail = fmt::format("{} · {}", r_.wifi_ssid.value_or("connected"), address);
      if (r_.wifi_signal_dbm) detail += fmt::format(" · {} dBm", *r_.wifi_signal_dbm);
      // A signal of -80 dBm is still good and -81 warns; an unknown signal does not count as weak.
      const bool weak = r_.wifi_signal_dbm && *r_.wifi_signal_dbm < -80;
      add(g, "Wi-Fi", std::move(detail), weak ? ProCheckLevel::Warn : ProCheckLevel::Good);
    } else {
      // Bad only if the default route still points at wlan0; otherwise a missing Wi-Fi link is
      // just information.
      add(g, "Wi-Fi", "not connected", route && *route == "wlan0" ? ProCheckLevel::Bad : ProCheckLevel::Info);
    }

    if (const auto ppp = interface_ipv4(r_, "ppp0")) {
      add(g, "4G modem", fmt::format("connected · {}", text::first_word(*ppp)), ProCheckLevel::Good);
    } else {
      const std::string state = service_state(r_, "lte-ppp");
      // A running pppd counts even when the unit is not reported active.
      if (state == "active" || r_.pppd_running) {
        add(g, "4G modem", "service running, no data link (ppp0 down)", ProCheckLevel::Warn);
      } else {
        add(g, "4G modem", fmt::format("off ({})", state.empty() ? "no service" : state), ProCheckLevel::Info);
      }
    }

    traffic();

    if (r_.hotspot_stations) {
      add(g, "Own hotspot", fmt::format("{} device(s) connected", *r_.hotspot_stations), ProCheckLevel::Info);
    }

    // The newest switch in each direction decides. No switch to 4G is good; a switch without a
    // later return means 4G is still in use, whatever its age; a completed drop and return warns
    // for one day.
    if (!fo_.to_4g) {
      add(g, "Failover", "no switch to 4G in the last day", ProCheckLevel::Good);
    } else if (!fo_.to_wifi || *fo_.to_wifi < *fo_.to_4g) {
      add(g, "Failover",
          fmt::format("on 4G (mobile data) since Wi-Fi was lost {}", ago_text(saturate(age_whole(*fo_.to_4g)))),
          ProCheckLevel::Warn);
    } else if (age_whole(*fo_.to_4g) > 86399) {
      // The switch was followed by a return and is at least 86400 s old, so it no longer warns.
      // The same switch without a return would have been caught above and shown as "1 days ago".
      add(g, "Failover", "no switch to 4G in the last day", ProCheckLevel::Good);
    } else {
      add(g, "Failover",
          fmt::format("Wi-Fi dropped {} and came back {}: uploads went over 4G meanwhile",
                      ago_text(saturate(age_whole(*fo_.to_4g))), ago_text(saturate(age_whole(*fo_.to_wifi)))),
          ProCheckLevel::Warn);
    }
  }

  // Derives average rates from the byte counters of two reports. For example, 600000 more received
  // bytes over 10 s is 60000 B/s, shown as "59 kB/s".
  void traffic() {
    if (previous_ == nullptr || !r_.probe_time || !previous_->probe_time) return;
    // Demands a strictly later probe, which also keeps the divisor below from being zero or
    // negative.
    if (!(*previous_->probe_time < *r_.probe_time)) return;
    const double seconds = static_cast<double>(static_cast<i128>(*r_.probe_time) - *previous_->probe_time);
    std::string detail;
    static constexpr std::pair<std::string_view, std::string_view> kLinks[] = {{"wlan0", "Wi-Fi"}, {"ppp0", "4G"}};
    for (const auto& [name, label] : kLinks) {
      const auto now_it = r_.traffic.find(std::string(name));
      const auto before_it = previous_->traffic.find(std::string(name));
      // A link missing from either report has no difference to show and is left out; if both are
      // missing there is no Traffic row.
      if (now_it == r_.traffic.end() || before_it == previous_->traffic.end()) continue;
      const auto [rx_now, tx_now] = now_it->second;
      const auto [rx_before, tx_before] = before_it->second;
      // A counter that went down was reset with its interface: no traffic known.
      const double up = tx_now > tx_before ? static_cast<double>(tx_now - tx_before) / seconds : 0.0;
      const double down = rx_now > rx_before ? static_cast<double>(rx_now - rx_before) / seconds : 0.0;
      if (!detail.empty()) detail += "   ";
      detail += fmt::format("{} ↑ {} ↓ {}", label, rate_text(up), rate_text(down));
    }
    if (!detail.empty()) add("Network", "Traffic", std::move(detail), ProCheckLevel::Info);
  }

  void uploads() {
    constexpr std::string_view g = "Uploads";
    // The presence of a Bucket entry is what counts as a configured upload, here and for the
    // Status.json row.
    const auto bucket = r_.uploader.find("Bucket");
    const bool configured = bucket != r_.uploader.end();
    if (!configured) {
      add(g, "Uploader", "no cloud upload configured", ProCheckLevel::Info);
    } else if (r_.cloud_sync_running) {
      const auto serial = r_.uploader.find("Serial");
      add(g, "Uploader",
          fmt::format("running · bucket {}/{}", bucket->second,
                      serial == r_.uploader.end() ? std::string() : serial->second),
          ProCheckLevel::Good);
    } else {
      add(g, "Uploader", fmt::format("not running (bucket {})", bucket->second), ProCheckLevel::Bad);
    }

    if (!up_.uploading) {
      add(g, "Now", "not uploading", ProCheckLevel::Info);
    } else {
      std::string size;
      // The size comes from the queue entry of the same name; if the queue has none, the row shows
      // the name alone.
      const auto entry = std::find_if(r_.queue.begin(), r_.queue.end(),
                                      [&](const QueuedLog& q) { return q.name == up_.uploading->name; });
      if (entry != r_.queue.end()) size = fmt::format(" ({})", size_text(entry->size_bytes));
      // A start time ahead of now_ would give negative seconds, so the count stops at 0.
      const std::int64_t running = std::max<std::int64_t>(0, whole_seconds(age(up_.uploading->time)));
      add(g, "Now", fmt::format("uploading {}{} for {} s", up_.uploading->name, size, running), ProCheckLevel::Good);
    }

    // The later of the two outcomes is shown; with equal times the success wins.
    const auto& ok = up_.last_success;
    const auto& failed = up_.last_failure;
    if (!ok && !failed) {
      add(g, "Last upload", "none in the recent log", ProCheckLevel::Info);
    } else if (failed && (!ok || failed->time > ok->time)) {
      add(g, "Last upload", fmt::format("FAILED {} ({})", ago(failed->time), failed->name), ProCheckLevel::Warn);
    } else {
      add(g, "Last upload", fmt::format("{} ({})", ago(ok->time), ok->name), ProCheckLevel::Good);
    }

    std::size_t waiting = 0;
    u128 waiting_bytes = 0;
    for (const auto& q : r_.queue) {
      // Other file types are not counted as waiting; stuck() looks at those.
      if (!ends_with_zvd(q.name)) continue;
      ++waiting;
      waiting_bytes += q.size_bytes;
    }
    if (waiting == 0) {
      add(g, "Queue", "empty", ProCheckLevel::Good);
    } else {
      // Stalled means that no upload is running and the last success is more than 900 s old or
      // absent from the log. A running upload suppresses the warning however old that success is.
      const bool stalled = !up_.uploading && (!ok || age(ok->time) > 900.0);
      add(g, "Queue",
          fmt::format("{} log(s), {} waiting{}", waiting, size_text(waiting_bytes),
                      stalled ? ", nothing uploaded for 15 min" : ""),
          stalled ? ProCheckLevel::Warn : ProCheckLevel::Good);
    }

    if (!up_.status_sent) {
      // A missing status line matters only with an upload configured; otherwise no row is added.
      if (configured) add(g, "Status.json", "not sent in the recent log", ProCheckLevel::Warn);
    } else if (age(*up_.status_sent) > 660.0) {
      add(g, "Status.json", fmt::format("last sent {} (it waits while a log uploads)", ago(*up_.status_sent)),
          ProCheckLevel::Warn);
    } else {
      add(g, "Status.json", fmt::format("sent {}", ago(*up_.status_sent)), ProCheckLevel::Good);
    }
  }

  // Looks for files that will not move on, then for events that interrupt copying or uploading.
  // The leftover and copy rows are always added, the later ones only when there is something to
  // report.
  void stuck() {
    constexpr std::string_view g = "Stuck?";
    std::vector<const QueuedLog*> leftovers;
    u128 leftover_bytes = 0;
    for (const auto& q : r_.queue) {
      // Skips logs, which belong to the upload queue, and files modified within the last 120 s. A
      // file without the .zvd ending counts as a leftover from 121 s on.
      if (ends_with_zvd(q.name) || age_whole(q.mtime) <= 120) continue;
      leftovers.push_back(&q);
      leftover_bytes += q.size_bytes;
    }
    if (leftovers.empty()) {
      add(g, "Leftover files", "none", ProCheckLevel::Good);
    } else {
      std::string names;
      for (const auto* q : leftovers) {
        if (!names.empty()) names += ", ";
        names += q->name;
      }
      add(g, "Leftover files",
          fmt::format("{} file(s), {} will never upload: {}", leftovers.size(), size_text(leftover_bytes), names),
          ProCheckLevel::Bad);
    }

    // Stays empty unless the file system figures, the percentage and the enabled limit are all
    // there, so the texts below can append it unconditionally.
    std::string cap;
    if (r_.data_fs_kib && r_.max_space_percent && r_.use_space_limit) {
      const auto [size_kib, used_kib] = *r_.data_fs_kib;
      // Widened to 128 bits first so that turning KiB into bytes cannot overflow. A size of
      // 1048576 KiB at 90 percent allows 921.6 MB.
      const u128 allowed = static_cast<u128>(size_kib) * 1024 * *r_.max_space_percent / 100;
      cap = fmt::format(" ({} of {} allowed)", size_text(static_cast<u128>(used_kib) * 1024), size_text(allowed));
    }
    // The order sets the priority: a storage stop logged under 60 s ago hides everything else,
    // then a copy newer than the last "all copied" line, then that line itself, then idle.
    if (up_.no_space && age(*up_.no_space) < 60.0) {
      add(g, "Copy from logger", fmt::format("STOPPED: upload folder at its storage cap{}", cap), ProCheckLevel::Bad);
    } else if (up_.copying && (!up_.all_copied || up_.copying->time > *up_.all_copied)) {
      add(g, "Copy from logger", fmt::format("file {}, {}", up_.copying->name, ago(up_.copying->time)),
          ProCheckLevel::Good);
    } else if (up_.all_copied) {
      add(g, "Copy from logger", fmt::format("all logs copied{}", cap), ProCheckLevel::Good);
    } else {
      add(g, "Copy from logger", fmt::format("idle{}", cap), ProCheckLevel::Info);
    }

    if (fo_.daemon_restart && age_whole(*fo_.daemon_restart) < 86400) {
      add(g, "Daemon restart",
          fmt::format("{}: a Wi-Fi / 4G change restarted the logger daemon (a copy or upload in progress is cut off)",
                      ago_text(saturate(age_whole(*fo_.daemon_restart)))),
          ProCheckLevel::Warn);
    }
    if (!up_.usb_timeouts.empty()) {
      // The row reports the whole log, but it warns only if a timeout falls within the last hour.
      const auto recent = std::count_if(up_.usb_timeouts.begin(), up_.usb_timeouts.end(),
                                        [&](double t) { return age(t) < 3600.0; });
      add(g, "USB timeouts",
          fmt::format("{} in the recent log ({} in the last hour); each can leave a leftover file",
                      up_.usb_timeouts.size(), recent),
          recent > 0 ? ProCheckLevel::Warn : ProCheckLevel::Info);
    }
    if (!up_.copy_aborts.empty()) {
      add(g, "Copy aborts",
          fmt::format("{} (HALDORA reading the SD card or sending a configuration aborts the copy)",
                      up_.copy_aborts.size()),
          ProCheckLevel::Warn);
    }
    if (r_.cloud_space_mb) {
      const auto [free, max] = *r_.cloud_space_mb;
      // Multiplying by 20 tests for less than 5 percent free without dividing: of 32000 MB, 1600
      // free is good and 1599 is bad.
      const bool low = static_cast<u128>(free) * 20 < max;
      add(g, "Logger SD card", fmt::format("{} MB free of {} MB", free, max),
          low ? ProCheckLevel::Bad : ProCheckLevel::Good);
    }
  }

  void system() {
    constexpr std::string_view g = "System";
    // The daemon's unit is the first the probe asks systemd about.
    const std::string daemon = service_state(r_, "kolvend");
    // An empty state means the report has nothing for this unit, so the row is left out instead of
    // being marked bad. The same holds for the two units below.
    if (!daemon.empty()) add(g, "Logger daemon", daemon, daemon == "active" ? ProCheckLevel::Good : ProCheckLevel::Bad);
    const std::string hotspot = service_state(r_, "hostapd");
    if (!hotspot.empty()) {
      add(g, "Hotspot service", hotspot, hotspot == "active" ? ProCheckLevel::Good : ProCheckLevel::Warn);
    }
    const std::string chrony = service_state(r_, "chronyd");
    if (!chrony.empty()) add(g, "Time sync", chrony, chrony == "active" ? ProCheckLevel::Good : ProCheckLevel::Warn);

    if (r_.probe_time) {
      // Positive when the probed clock is ahead of this PC. This is the one check that compares
      // against pc_now_ even when a probe time exists.
      const i128 drift = static_cast<i128>(*r_.probe_time) - pc_now_;
      // Differences under 6 s are not mentioned: 5 shows the time alone, 6 adds "+6 s". The level
      // turns to a warning from 121 s.
      const std::string versus = abs128(drift) >= 6 ? fmt::format(" ({} s vs this PC)", signed_text(drift)) : "";
      add(g, "Clock", fmt::format("{} UTC{}", utc_text(*r_.probe_time), versus),
          abs128(drift) <= 120 ? ProCheckLevel::Good : ProCheckLevel::Warn);
    }
    if (r_.data_fs_kib) {
      const auto [size_kib, used_kib] = *r_.data_fs_kib;
      add(g, "Storage /data",
          fmt::format("{} used of {}", size_text(static_cast<u128>(used_kib) * 1024),
                      size_text(static_cast<u128>(size_kib) * 1024)),
          ProCheckLevel::Info);
    }
    if (r_.failover_switches && *r_.failover_switches > 1000) {
      add(g, "Failover log",
          fmt::format("{} repeated \"Switched to … as the default route\" lines (one every 20 s, kept in RAM until "
                      "reboot)",
                      *r_.failover_switches),
          ProCheckLevel::Info);
    }
  }

  const ProStatusReport& r_;
  // May be null; traffic() then adds nothing.
  const ProStatusReport* previous_;
  std::int64_t pc_now_;
  // The reference for every age: the report's probe time, or pc_now_ without one.
  std::int64_t now_;
  UploadLogFacts up_;
  FailoverFacts fo_;
  std::vector<ProCheckRow> rows_;
};

}  // namespace

// Reduces the log to the latest event of each kind, except USB timeouts and copy aborts, which are
// all collected. A line is matched against the markers in turn and the first hit ends the search,
// so it sets one fact at most.
UploadLogFacts scan_daemon_log(const std::vector<DaemonLogLine>& lines) {
  UploadLogFacts f;
  // An outcome ends the current upload only if the names match. After "Uploading" lines for a and
  // then b, a late success for a leaves b in progress.
  const auto clear_if_same = [&](const std::string& name) {
    if (f.uploading && f.uploading->name == name) f.uploading.reset();
  };
  for (const auto& line : lines) {
    const std::string_view t = line.text;
    if (const auto rest = after(t, "[cloud_sync] Uploading: ")) {
      f.uploading = UploadLogFacts::Named{file_name_of(*rest), line.time};
    } else if (const auto ok = after(t, "Upload successful, deleting: ")) {
      auto name = file_name_of(*ok);
      // Must come before the name is moved into the stored fact below.
      clear_if_same(name);
      f.last_success = UploadLogFacts::Named{std::move(name), line.time};
    } else if (const auto failed = after(t, "Upload failed, keeping file: ")) {
      auto name = file_name_of(*failed);
      clear_if_same(name);
      f.last_failure = UploadLogFacts::Named{std::move(name), line.time};
    } else if (t.find("[cloud_sync] Status file uploaded") != std::string_view::npos) {
      f.status_sent = line.time;
    } else if (t.starts_with("Retrieving file ")) {
      // The marker is 16 characters long. The rest is kept as it stands, without the trimming and
      // path removal of file_name_of.
      f.copying = UploadLogFacts::Named{std::string(t.substr(16)), line.time};
    } else if (t.starts_with("No new files found to download")) {
      f.all_copied = line.time;
    } else if (t.starts_with("No space available")) {
      f.no_space = line.time;
    } else if (t.find("LIBUSB_TRANSFER_TIMED_OUT") != std::string_view::npos) {
      f.usb_timeouts.push_back(line.time);
    } else if (t.starts_with("Abort file transfer")) {
      f.copy_aborts.push_back(line.time);
    } else if (t.find("[cloud_sync] Received SIGTERM") != std::string_view::npos) {
      // The uploader was told to stop, so its upload is no longer running; no failure is recorded
      // for it.
      f.uploading.reset();
    }
  }
  return f;
}

// Reads a leading "YYYY-MM-DD HH:MM:SS" and ignores what follows it. Anything malformed or off the
// calendar gives nullopt: 2024-02-29 passes, 2023-02-29 does not.
std::optional<std::int64_t> parse_failover_time(std::string_view line) {
  if (line.size() < 19) return std::nullopt;
  const auto s = line.substr(0, 19);
  if (s[4] != '-' || s[7] != '-' || s[10] != ' ' || s[13] != ':' || s[16] != ':') return std::nullopt;
  const auto year = digits(s.substr(0, 4));
  const auto month = digits(s.substr(5, 2));
  const auto day = digits(s.substr(8, 2));
  const auto hour = digits(s.substr(11, 2));
  const auto minute = digits(s.substr(14, 2));
  const auto second = digits(s.substr(17, 2));
  if (!year || !month || !day || !hour || !minute || !second) return std::nullopt;
  // The month is tested before days_in_month runs, which relies on it being in range. A leap
  // second of 60 is refused.
  if (*month < 1 || *month > 12 || *day < 1 || *day > days_in_month(*year, *month) || *hour > 23 || *minute > 59 ||
      *second > 59) {
    return std::nullopt;
  }
  std::tm tm{};
  // tm counts years from 1900 and months from 0.
  tm.tm_year = *year - 1900;
  tm.tm_mon = *month - 1;
  tm.tm_mday = *day;
  tm.tm_hour = *hour;
  tm.tm_min = *minute;
  tm.tm_sec = *second;
  // timegm reads the fields as UTC; mktime would shift them by the local time zone.
  return static_cast<std::int64_t>(timegm(&tm));
}

// Updates the given facts without clearing them first. The tests are independent, so one line can
// set several facts; lines without a valid time are skipped.
void scan_failover_log(const std::vector<std::string>& lines, FailoverFacts& facts) {
  for (const auto& line : lines) {
    const auto time = parse_failover_time(line);
    if (!time) continue;
    if (line.find("switching to ppp0") != std::string::npos) facts.to_4g = *time;
    if (line.find("-> wlan0") != std::string::npos) facts.to_wifi = *time;
    if (line.find("Restarting kolvend") != std::string::npos) facts.daemon_restart = *time;
  }
}

std::vector<ProCheckRow> build_check_rows(const ProStatusReport& current, const ProStatusReport* previous,
                                          std::int64_t pc_now) {
  return RowBuilder(current, previous, pc_now).build();
}

// A device name it does not know is returned unchanged.
std::string interface_label(std::string_view name) {
  if (name == "ppp0" || name == "wwan0") return "4G (mobile data)";
  if (name == "eth0") return "Ethernet";
  if (name == "wlan0") return "Wi-Fi";
  return std::string(name);
}

// Units are cut, not rounded: 119 s is "1 min ago" and 3599 s is "59 min ago". Negative input
// shows as 0 s.
std::string ago_text(std::int64_t seconds) {
  // The format is translated at run time, so it needs fmt::runtime. A translation may use no more
  // than the one argument passed, or fmt throws.
  if (seconds < 60) return fmt::format(fmt::runtime(i18n::tr("{} s ago")), std::max<std::int64_t>(seconds, 0));
  if (seconds < 3600) return fmt::format(fmt::runtime(i18n::tr("{} min ago")), seconds / 60);
  if (seconds < 86400) return fmt::format(fmt::runtime(i18n::tr("{} h ago")), seconds / 3600);
  return fmt::format(fmt::runtime(i18n::tr("{} days ago")), seconds / 86400);
}

// A word with a dot marks an IPv4 address. What comes back is the interface's whole address text,
// not that word, so callers shorten it themselves.
std::optional<std::string> interface_ipv4(const ProStatusReport& report, std::string_view name) {
  const auto it = report.interfaces.find(std::string(name));
  if (it == report.interfaces.end()) return std::nullopt;
  const auto& addresses = it->second.second;
  for (const auto word : text::words(addresses)) {
    if (word.find('.') != std::string_view::npos) return addresses;
  }
  return std::nullopt;
}

// A unit missing from the report gives an empty string, which callers treat as no such service.
std::string service_state(const ProStatusReport& report, std::string_view unit) {
  const auto it = report.services.find(std::string(unit));
  return it == report.services.end() ? std::string() : it->second;
}

// A MB here is 1048576 bytes, so 1572864 bytes gives "1.5 MB".
std::string size_text(unsigned __int128 bytes) {
  return fmt::format("{:.1f} MB", static_cast<double>(bytes) / 1048576.0);
}

// The unit is chosen before rounding, so a rate just under 1048576 B/s shows as "1024 kB/s".
std::string rate_text(double bytes_per_second) {
  if (bytes_per_second >= 1048576.0) return fmt::format("{:.1f} MB/s", bytes_per_second / 1048576.0);
  if (bytes_per_second >= 1024.0) return fmt::format("{:.0f} kB/s", bytes_per_second / 1024.0);
  return fmt::format("{:.0f} B/s", bytes_per_second);
}

}  // namespace haldora::pro_health
