#pragma once
// The Zozes the user has logged in to over SSH: per address, the host-key
// fingerprint the user trusted and the user name last used, one line each
// (host TAB fingerprint TAB user name LF) in pro_ssh_hosts.txt. The file is a
// trust anchor, so it lives only in the per-user data folder (owner-only),
// is read only when this user owns it, and nothing is remembered when the
// program has no data folder.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace haldora::pro_health {

struct RememberedSshHost {
  std::string fingerprint;  // empty after the key was forgotten
  std::string user_name;

  friend bool operator==(const RememberedSshHost&, const RememberedSshHost&) = default;
};

using RememberedSshHosts = std::unordered_map<std::string, RememberedSshHost>;

// The file's path; absent when the program has no data folder. Creates nothing.
std::optional<std::filesystem::path> ssh_hosts_path();

// Never fails: a missing, unreadable, foreign or non-UTF-8 file reads empty.
RememberedSshHosts read_ssh_hosts();
// Hosts are compared byte for byte; callers trim them. Failures leave the
// file as it was and are not reported.
void remember_ssh_host(std::string_view host, std::string_view fingerprint, std::string_view user_name);
void forget_ssh_host_key(std::string_view host);

// The parse and the two renderings, apart from the file.
RememberedSshHosts parse_ssh_hosts(std::string_view text);
std::string render_ssh_hosts_sorted(const RememberedSshHosts& hosts);
std::string render_ssh_hosts(const RememberedSshHosts& hosts);

}  // namespace haldora::pro_health
