#pragma once
// What one probe found out about a networked KOLVEN Zoz. A plain value that
// owns all its texts; every field keeps its empty value (none, an empty list
// or map, false) when the probe did not deliver it, so nothing here is ever a
// guess. The parser of the probe output is the only place that fills one.

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace haldora::pro_health {

// One of the logger's data files waiting in the Zoz's upload folder.
struct QueuedLog {
  std::string name;              // file name without folders
  std::uint64_t size_bytes = 0;  // 0 when the Zoz printed no number
  std::int64_t mtime = 0;        // Unix seconds; 0 when the Zoz printed no number

  friend bool operator==(const QueuedLog&, const QueuedLog&) = default;
};

// One journal line of the logger daemon.
struct DaemonLogLine {
  double time = 0.0;  // Unix seconds with the printed fraction
  std::string text;   // the message after "]: ", or the whole rest of the line

  friend bool operator==(const DaemonLogLine&, const DaemonLogLine&) = default;
};

struct ProStatusReport {
  // The Zoz's clock when the probe ran, Unix seconds.
  std::optional<std::int64_t> probe_time;
  // Seconds since the Zoz booted.
  std::optional<double> uptime_s;
  // Interface of the first default route, and of the route to the uploader's endpoint.
  std::optional<std::string> default_route_dev;
  std::optional<std::string> upload_route_dev;
  // Interface name -> (state word, addresses with prefix lengths joined by single spaces).
  std::unordered_map<std::string, std::pair<std::string, std::string>> interfaces;
  // Interface name -> (bytes received, bytes transmitted).
  std::unordered_map<std::string, std::pair<std::uint64_t, std::uint64_t>> traffic;
  // The Wi-Fi network joined as a client; an empty text differs from none.
  std::optional<std::string> wifi_ssid;
  std::optional<std::int32_t> wifi_signal_dbm;
  // Devices connected to the Zoz's own hotspot.
  std::optional<std::uint32_t> hotspot_stations;
  // systemd unit -> state word as printed.
  std::unordered_map<std::string, std::string> services;
  bool cloud_sync_running = false;
  bool pppd_running = false;
  // The cloud uploader's settings: only Bucket, Serial, Endpoint and Region occur.
  std::unordered_map<std::string, std::string> uploader;
  // Sorted by name in ascending byte order.
  std::vector<QueuedLog> queue;
  // (size, used) of the /data file system, KiB.
  std::optional<std::pair<std::uint64_t, std::uint64_t>> data_fs_kib;
  bool use_space_limit = false;
  std::optional<std::uint32_t> max_space_percent;
  // (free_space_mb, max_space_mb) of the logger's Status.json: both or none.
  std::optional<std::pair<std::uint64_t, std::uint64_t>> cloud_space_mb;
  std::vector<std::string> chrony_lines;
  std::vector<std::string> ppp_log;
  std::vector<std::string> failover_log;
  // Lines of the failover log that switched the default route.
  std::optional<std::uint64_t> failover_switches;
  // Oldest first, in the order printed.
  std::vector<DaemonLogLine> daemon_log;

  friend bool operator==(const ProStatusReport&, const ProStatusReport&) = default;
};

}  // namespace haldora::pro_health
