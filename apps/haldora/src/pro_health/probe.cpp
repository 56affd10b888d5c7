/*
 * Holds the shell script that gathers the Zoz's state and turns its output into a ProStatusReport.
 * The script prints a line starting with "@@" and a name before each command's output;
 * index_sections cuts the text at these markers, and parse_probe_output lets one small reader per
 * topic pick its section by name. The readers tolerate gaps: a command that printed nothing leaves
 * an empty section, and the matching field stays unset or empty. The index holds views into the
 * output, while the text kept in the report is copied.
 */
#include "pro_health/probe.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include <nlohmann/json.hpp>

#include "pro_health/text.hpp"

namespace haldora::pro_health {

// A raw literal: the script holds quotes, backslashes and ")" followed by a
// quote. It starts with one LF and every line ends in LF.
const std::string_view PROBE_SCRIPT = R"probe(
echo @@date; date +%s
echo @@uptime; cut -d' ' -f1 /proc/uptime
echo @@route; ip route show default 2>/dev/null
echo @@handler; sed -n -E 's/^(Bucket|Serial|Endpoint|Region)="(.*)"$/\1=\2/p' /home/root/zovusb/cloud/cloud_handler.sh 2>/dev/null
echo @@s3route; ep=$(sed -n -E 's/^Endpoint="[a-z]+:\/\/([^:/"]+).*/\1/p' /home/root/zovusb/cloud/cloud_handler.sh 2>/dev/null); ip=$(getent hosts "$ep" 2>/dev/null | awk '{print $1; exit}'); [ -n "$ip" ] && ip route get "$ip" 2>/dev/null | head -1
echo @@addr; ip -br addr 2>/dev/null
echo @@netdev; cat /proc/net/dev
echo @@iwlink; iw dev wlan0 link 2>/dev/null
echo @@wpa; wpa_cli -i wlan0 status 2>/dev/null
echo @@wireless; cat /proc/net/wireless 2>/dev/null
echo @@ap; iw dev wlan1 station dump 2>/dev/null | grep -c '^Station'
echo @@services; for s in kolvend lte-ppp hostapd wpa_supplicant@wlan0 chronyd; do echo "$s=$(systemctl is-active $s 2>/dev/null)"; done
echo @@procs; cmds() { for p in /proc/[0-9]*; do tr '\0' ' ' < $p/cmdline 2>/dev/null; echo; done; }; echo "cloud_sync=$(cmds | grep -c '[c]loud_sync.sh')"; echo "pppd=$(cmds | grep -c '^/usr/sbin/[p]ppd')"
echo @@queue; for f in /data/kolven/zvd/*.zvd*; do [ -f "$f" ] && stat -c '%n|%s|%Y' "$f"; done
echo @@df; df -k /data 2>/dev/null | tail -1
echo @@conf; grep -E '^(use_space_limit|max_space_percent)=' /data/kolven/config/viraroz.conf 2>/dev/null
echo @@status; cat /data/kolven/zvd/Status.json 2>/dev/null; echo
echo @@chrony; chronyc -n tracking 2>/dev/null | grep -E '^(Leap status|System time)'
echo @@ppplog; tail -n 15 /var/volatile/log/lte_ppp.log 2>/dev/null
echo @@failover; grep -v -E "Switched to [a-z0-9]+ as the default route" /var/volatile/log/net_failover.log 2>/dev/null | tail -n 15
echo @@failover_n; grep -c "as the default route" /var/volatile/log/net_failover.log 2>/dev/null
echo @@journal; journalctl -u kolvend --no-pager -n 400 -o short-unix 2>/dev/null | grep -v -E 'Live data socket send|Storage used space percent|Used space:|Check and upload snapshots|Part [0-9]+ uploaded'
echo @@end
)probe";

namespace {

using text::first_word;
using text::trim;
using text::words;

// A final LF adds no empty line, but blank lines in between are kept: "a\r\n\nb\n" gives "a", ""
// and "b". The views point into `output`.
std::vector<std::string_view> split_lines(std::string_view output) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  while (start < output.size()) {
    const std::size_t lf = output.find('\n', start);
    const std::size_t end = lf == std::string_view::npos ? output.size() : lf;
    std::string_view line = output.substr(start, end - start);
    while (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (lf == std::string_view::npos) break;
    start = lf + 1;
  }
  return lines;
}

// A missing section reads like an empty one. The shared static vector lets a reference be returned
// in both cases.
const std::vector<std::string_view>& section(const SectionIndex& index, std::string_view name) {
  static const std::vector<std::string_view> kNone;
  const auto it = index.find(name);
  return it == index.end() ? kNone : it->second;
}

// Text before and after the first occurrence of `separator`.
std::optional<std::pair<std::string_view, std::string_view>> split_once(std::string_view line,
                                                                         std::string_view separator) {
  const std::size_t at = line.find(separator);
  if (at == std::string_view::npos) return std::nullopt;
  return std::pair{line.substr(0, at), line.substr(at + separator.size())};
}

// Empty when the section is missing or blank; otherwise the result is whatever `parse` makes of
// the trimmed line, including its own failure.
template <class T, class Parse>
std::optional<T> first_line_as(const SectionIndex& index, std::string_view name, Parse parse) {
  const auto line = section_first_line(index, name);
  if (!line) return std::nullopt;
  return parse(*line);
}

// Lines that name no device are passed over, so the first usable route wins, not just the first
// line.
std::optional<std::string> first_route_device(const SectionIndex& index, std::string_view name) {
  for (const auto line : section(index, name)) {
    if (auto dev = route_device(line)) return dev;
  }
  return std::nullopt;
}

// The first word is the name, the second the state, and the rest are addresses: "wlan0 UP a/24
// b/64" gives state "UP" and "a/24 b/64". An interface without addresses is kept with an empty
// text.
void read_interfaces(const SectionIndex& index, ProStatusReport& report) {
  for (const auto line : section(index, "addr")) {
    const auto w = words(line);
    if (w.size() < 2) continue;
    std::string addresses;
    for (std::size_t i = 2; i < w.size(); ++i) {
      if (i > 2) addresses += ' ';
      addresses += w[i];
    }
    report.interfaces[std::string(w[0])] = {std::string(w[1]), std::move(addresses)};
  }
}

// In /proc/net/dev the eight receive counters come before the transmit ones, so index 0 is bytes
// received and index 8 bytes sent. The two heading lines have no colon and drop out. Splitting at
// the colon also works where the first number follows it without a space.
void read_traffic(const SectionIndex& index, ProStatusReport& report) {
  for (const auto line : section(index, "netdev")) {
    const auto parts = split_once(line, ":");
    if (!parts) continue;
    std::vector<std::uint64_t> numbers;
    for (const auto word : words(parts->second)) {
      if (const auto n = text::parse_u64(word)) numbers.push_back(*n);
    }
    if (numbers.size() < 9) continue;
    report.traffic[std::string(trim(parts->first))] = {numbers[0], numbers[8]};
  }
}

// Name and signal are looked up separately, each with its own fallback: the name from the wpa
// section, the signal from the wireless one. If iw gave only one of them, just the other is
// searched for.
void read_wifi_link(const SectionIndex& index, ProStatusReport& report) {
  for (const auto raw : section(index, "iwlink")) {
    const auto line = trim(raw);
    if (line.starts_with("SSID:")) {
      report.wifi_ssid = std::string(trim(line.substr(5)));
    } else if (line.starts_with("signal:")) {
      // A value that doesn't parse leaves the field empty, which lets the fallback below try.
      report.wifi_signal_dbm = text::parse_i32(first_word(line.substr(7)));
    }
  }
  if (!report.wifi_ssid) {
    for (const auto line : section(index, "wpa")) {
      // Matching at the start of the line keeps "bssid=" from being taken for the name.
      if (line.starts_with("ssid=")) {
        report.wifi_ssid = std::string(line.substr(5));
        break;
      }
    }
  }
  if (!report.wifi_signal_dbm) {
    for (const auto line : section(index, "wireless")) {
      const auto parts = split_once(line, ":");
      if (!parts || trim(parts->first) != "wlan0") continue;
      // After the colon come status, link quality and level, so the level is the third word. The
      // kernel may put a dot behind it: "0000 49. -61. -256" yields "-61." and, with the dot
      // removed, -61.
      const auto w = words(parts->second);
      if (w.size() < 3) continue;
      std::string_view level = w[2];
      while (!level.empty() && level.back() == '.') level.remove_suffix(1);
      const auto value = text::parse_f32(level);
      if (!value) continue;
      // Toward zero, saturating at the range's ends; not-a-number is 0.
      const float v = *value;
      // The bounds are tested as floats because 2147483648 (2^31) is exact as a float and the
      // largest int32 is not. They must come before the cast, which is undefined for a value out
      // of range. A level of -61.7 becomes -61.
      std::int32_t dbm = 0;
      if (std::isnan(v)) {
        dbm = 0;
      } else if (v >= 2147483648.0f) {
        dbm = std::numeric_limits<std::int32_t>::max();
      } else if (v <= -2147483648.0f) {
        dbm = std::numeric_limits<std::int32_t>::min();
      } else {
        dbm = static_cast<std::int32_t>(v);
      }
      report.wifi_signal_dbm = dbm;
      break;
    }
  }
}

// Each "key=value" line of a section, key untrimmed.
template <class F>
void for_each_assignment(const SectionIndex& index, std::string_view name, F&& f) {
  for (const auto line : section(index, name)) {
    if (const auto parts = split_once(line, "=")) f(parts->first, parts->second);
  }
}

// "/data/x.zvd|1024|1700" becomes name "x.zvd", size 1024 and time 1700. A size or time that
// doesn't parse counts as 0 and the file stays in the list; a line with fewer than two bars is
// dropped.
void read_queue(const SectionIndex& index, ProStatusReport& report) {
  for (const auto line : section(index, "queue")) {
    // From the right, so that a path holding bars stays whole.
    const std::size_t last = line.rfind('|');
    // A bar at position 0 is refused here because `last - 1` would wrap around and make the next
    // search cover the whole line.
    if (last == std::string_view::npos || last == 0) continue;
    const std::size_t middle = line.rfind('|', last - 1);
    if (middle == std::string_view::npos) continue;
    const auto path = line.substr(0, middle);
    const auto size = text::parse_u64(line.substr(middle + 1, last - middle - 1));
    const auto mtime = text::parse_i64(line.substr(last + 1));
    const std::size_t slash = path.rfind('/');
    const auto name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    report.queue.push_back({std::string(name), size.value_or(0), mtime.value_or(0)});
  }
  // Sorted by name, so the order doesn't depend on the output; files with equal names keep the
  // order they came in.
  std::stable_sort(report.queue.begin(), report.queue.end(),
                   [](const QueuedLog& a, const QueuedLog& b) { return a.name < b.name; });
}

// df prints the device, then total and used KiB. Words that aren't numbers are left out, so the
// device name doesn't shift the pair: total 1000 and used 400 give {1000, 400}.
void read_df(const SectionIndex& index, ProStatusReport& report) {
  const auto line = section_first_line(index, "df");
  if (!line) return;
  std::vector<std::uint64_t> numbers;
  for (const auto word : words(*line)) {
    if (const auto n = text::parse_u64(word)) numbers.push_back(*n);
  }
  if (numbers.size() >= 2) report.data_fs_kib = std::pair{numbers[0], numbers[1]};
}

// The file was split into lines with the rest of the output, so it is joined again before parsing.
// The script's bare echo after the file puts the next marker on a line of its own even when the
// file has no final LF.
void read_status(const SectionIndex& index, ProStatusReport& report) {
  std::string joined;
  const auto& lines = section(index, "status");
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) joined += '\n';
    joined += lines[i];
  }
  const auto body = trim(joined);
  if (body.empty()) return;
  try {
    // With exceptions switched off, bad JSON comes back as a discarded value, which is not an
    // object and ends the function at the next check.
    const auto json = nlohmann::json::parse(body, nullptr, false);
    if (!json.is_object()) return;
    const auto free = json.find("free_space_mb");
    const auto max = json.find("max_space_mb");
    // Unsigned only: a fraction, an exponent or a sign makes it another kind.
    if (free == json.end() || max == json.end() || !free->is_number_unsigned() || !max->is_number_unsigned()) return;
    report.cloud_space_mb = std::pair{free->get<std::uint64_t>(), max->get<std::uint64_t>()};
  } catch (const std::exception&) {
    // The Zoz's file is read as a hint only: anything unreadable leaves the field empty.
  }
}

// "1700.25 host kolvend[12]: started" gives time 1700.25 and text "started". The cut is at the
// first "]: ", so a later one stays in the message; without one, everything after the time is
// kept. Lines that don't begin with a number, such as journalctl's own notices, are skipped.
void read_journal(const SectionIndex& index, ProStatusReport& report) {
  for (const auto line : section(index, "journal")) {
    const std::size_t space = line.find(' ');
    if (space == std::string_view::npos) continue;
    const auto time = text::parse_f64(line.substr(0, space));
    if (!time) continue;
    const auto rest = line.substr(space + 1);
    const auto parts = split_once(rest, "]: ");
    report.daemon_log.push_back({*time, std::string(parts ? parts->second : rest)});
  }
}

// Untrimmed copies keep the indentation of log lines; blank lines are copied in both modes.
std::vector<std::string> copy_lines(const SectionIndex& index, std::string_view name, bool trimmed) {
  std::vector<std::string> out;
  for (const auto line : section(index, name)) out.emplace_back(trimmed ? trim(line) : line);
  return out;
}

}  // namespace

// Lines before the first marker belong to no section and are dropped. A marker seen twice
// continues its section. Since the index only holds views, `output` must outlive it.
SectionIndex index_sections(std::string_view output) {
  SectionIndex index;
  std::vector<std::string_view>* current = nullptr;
  for (const auto line : split_lines(output)) {
    if (line.starts_with("@@")) {
      // The entry is created at the marker, so a command without output still has a section, an
      // empty one.
      current = &index[trim(line.substr(2))];
    } else if (current != nullptr) {
      current->push_back(line);
    }
  }
  return index;
}

// Blank lines are skipped and the result is trimmed, so a section of "", "  42 " gives "42".
std::optional<std::string_view> section_first_line(const SectionIndex& index, std::string_view name) {
  for (const auto line : section(index, name)) {
    const auto t = trim(line);
    if (!t.empty()) return t;
  }
  return std::nullopt;
}

// Takes the word after the first "dev": "default via gw dev wlan0 metric 600" gives "wlan0". A
// "dev" at the end of the line gives nothing.
std::optional<std::string> route_device(std::string_view line) {
  const auto w = words(line);
  const auto dev = std::find(w.begin(), w.end(), std::string_view("dev"));
  if (dev == w.end() || dev + 1 == w.end()) return std::nullopt;
  return std::string(*(dev + 1));
}

ProStatusReport parse_probe_output(std::string_view output) {
  const SectionIndex index = index_sections(output);
  ProStatusReport report;
  report.probe_time = first_line_as<std::int64_t>(index, "date", text::parse_i64);
  report.uptime_s = first_line_as<double>(index, "uptime", text::parse_f64);
  report.default_route_dev = first_route_device(index, "route");
  // The script prints this route only when the uploader's endpoint name resolves, so the field
  // also stays empty when the lookup fails.
  report.upload_route_dev = first_route_device(index, "s3route");
  read_interfaces(index, report);
  read_traffic(index, report);
  read_wifi_link(index, report);
  report.hotspot_stations = first_line_as<std::uint32_t>(index, "ap", text::parse_u32);
  for_each_assignment(index, "services", [&](std::string_view unit, std::string_view state) {
    report.services[std::string(unit)] = std::string(trim(state));
  });
  // The values are counts from grep. The script's bracketed patterns, such as "[c]loud_sync.sh",
  // don't match their own text in a command line, so the search doesn't count itself.
  for_each_assignment(index, "procs", [&](std::string_view key, std::string_view value) {
    // An empty count still means grep found the process's line.
    const bool running = trim(value) != "0";
    if (key == "cloud_sync") report.cloud_sync_running = running;
    if (key == "pppd") report.pppd_running = running;
  });
  // Only these four keys are taken over. The split is at the first "=", so a value may hold
  // further ones.
  for_each_assignment(index, "handler", [&](std::string_view key, std::string_view value) {
    if (key == "Endpoint" || key == "Bucket" || key == "Serial" || key == "Region") {
      report.uploader[std::string(key)] = std::string(value);
    }
  });
  read_queue(index, report);
  read_df(index, report);
  // Only "1" switches the limit on; any other value reads as off. A key missing from the file
  // leaves its field untouched.
  for_each_assignment(index, "conf", [&](std::string_view key, std::string_view value) {
    if (key == "use_space_limit") report.use_space_limit = trim(value) == "1";
    if (key == "max_space_percent") report.max_space_percent = text::parse_u32(trim(value));
  });
  read_status(index, report);
  report.chrony_lines = copy_lines(index, "chrony", true);
  report.ppp_log = copy_lines(index, "ppplog", false);
  report.failover_log = copy_lines(index, "failover", false);
  report.failover_switches = first_line_as<std::uint64_t>(index, "failover_n", text::parse_u64);
  read_journal(index, report);
  return report;
}

}  // namespace haldora::pro_health
