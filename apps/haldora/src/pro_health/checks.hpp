#pragma once
// The table of short verdicts the Zoz health view shows about a networked
// Zoz: how it reaches the internet, its Wi-Fi and 4G links, what its
// uploader does, what is stuck in its upload folder, and whether its daemons
// and clock are healthy. Pure functions of the reports and the PC's clock.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "pro_health/report.hpp"

namespace haldora::pro_health {

enum class ProCheckLevel : std::uint8_t { Good = 0, Info = 1, Warn = 2, Bad = 3 };

struct ProCheckRow {
  std::string detail;
  std::string_view group;  // "Network", "Uploads", "Stuck?" or "System"
  std::string_view item;
  ProCheckLevel level = ProCheckLevel::Info;

  friend bool operator==(const ProCheckRow&, const ProCheckRow&) = default;
};

// What the daemon log says about uploads and copies from the logger; times
// are the log lines' Unix seconds.
struct UploadLogFacts {
  struct Named {
    std::string name;
    double time = 0.0;
    friend bool operator==(const Named&, const Named&) = default;
  };
  std::optional<Named> uploading;
  std::optional<Named> last_success;
  std::optional<Named> last_failure;
  std::optional<double> status_sent;
  std::optional<Named> copying;
  std::optional<double> all_copied;
  std::optional<double> no_space;
  std::vector<double> usb_timeouts;
  std::vector<double> copy_aborts;
};

// Route switches and daemon restarts of the failover log, whole Unix seconds.
struct FailoverFacts {
  std::optional<std::int64_t> to_4g;
  std::optional<std::int64_t> to_wifi;
  std::optional<std::int64_t> daemon_restart;
};

// The rows in display order. `pc_now` is the PC's clock in Unix seconds;
// ages are measured against the Zoz's own clock when the report has it.
std::vector<ProCheckRow> build_check_rows(const ProStatusReport& current, const ProStatusReport* previous,
                                          std::int64_t pc_now);

UploadLogFacts scan_daemon_log(const std::vector<DaemonLogLine>& lines);
void scan_failover_log(const std::vector<std::string>& lines, FailoverFacts& facts);

// "YYYY-MM-DD HH:MM:SS" at the start of a line, taken as UTC.
std::optional<std::int64_t> parse_failover_time(std::string_view line);

std::string interface_label(std::string_view name);
std::string ago_text(std::int64_t seconds);
std::optional<std::string> interface_ipv4(const ProStatusReport& report, std::string_view name);
std::string service_state(const ProStatusReport& report, std::string_view unit);

// "{:.1} MB" of a byte count.
std::string size_text(unsigned __int128 bytes);
// B/s, kB/s or MB/s by size.
std::string rate_text(double bytes_per_second);

}  // namespace haldora::pro_health
