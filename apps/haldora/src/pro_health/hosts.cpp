#include "pro_health/hosts.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "fenwyr_core/utf8.hpp"
#include "haldora/common/files.hpp"
#include "platform/atomic_file.hpp"
#include "pro_health/text.hpp"

namespace haldora::pro_health {

namespace {

constexpr std::string_view kFileName = "pro_ssh_hosts.txt";

std::string line_of(const std::string& host, const RememberedSshHost& entry) {
  return host + '\t' + entry.fingerprint + '\t' + entry.user_name;
}

std::string join_lines(const std::vector<std::string>& lines) {
  std::string text;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) text += '\n';
    text += lines[i];
  }
  return text + '\n';
}

// Reads the file only when it is a regular file this user owns: another
// user's file in a shared folder must never supply a trusted key.
std::string read_owned(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return {};
  std::string text;
  struct stat st {};
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid()) {
    char buffer[4096];
    for (;;) {
      const ssize_t n = ::read(fd, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        if (n < 0) text.clear();
        break;
      }
      text.append(buffer, static_cast<std::size_t>(n));
    }
  }
  ::close(fd);
  return text;
}

// Missing folders are made owner-only, one level at a time.
void create_private_folders(const std::filesystem::path& folder) {
  std::filesystem::path partial;
  for (const auto& part : folder) {
    partial /= part;
    if (partial.empty() || partial == partial.root_path()) continue;
    if (::mkdir(partial.c_str(), 0700) != 0 && errno != EEXIST) return;
  }
}


void write_hosts(const std::filesystem::path& path, const std::string& text) {
  // Failures are left unreported: the old file stays as it was.
  (void)platform::atomic_file::write_file(path, text, platform::atomic_file::FileMode::OwnerOnly);
}

}  // namespace

std::optional<std::filesystem::path> ssh_hosts_path() {
  const auto folder = common::app_data_dir();
  if (!folder) return std::nullopt;
  return *folder / kFileName;
}

RememberedSshHosts parse_ssh_hosts(std::string_view text) {
  RememberedSshHosts hosts;
  if (!fenwyr_core::utf8::is_valid(text)) return hosts;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t lf = text.find('\n', start);
    std::string_view line = text.substr(start, lf == std::string_view::npos ? std::string_view::npos : lf - start);
    if (lf != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
    start = lf == std::string_view::npos ? text.size() : lf + 1;

    const std::size_t tab1 = line.find('\t');
    if (tab1 == std::string_view::npos) continue;
    const auto host = line.substr(0, tab1);
    const auto rest = line.substr(tab1 + 1);
    const std::size_t tab2 = rest.find('\t');
    const auto fingerprint = rest.substr(0, tab2);
    std::string_view user;
    if (tab2 != std::string_view::npos) user = rest.substr(tab2 + 1).substr(0, rest.substr(tab2 + 1).find('\t'));
    hosts.insert_or_assign(std::string(host), RememberedSshHost{std::string(fingerprint), std::string(user)});
  }
  return hosts;
}

std::string render_ssh_hosts_sorted(const RememberedSshHosts& hosts) {
  std::vector<std::string> lines;
  for (const auto& [host, entry] : hosts) lines.push_back(line_of(host, entry));
  std::sort(lines.begin(), lines.end());
  return join_lines(lines);
}

std::string render_ssh_hosts(const RememberedSshHosts& hosts) {
  std::vector<std::string> lines;
  for (const auto& [host, entry] : hosts) lines.push_back(line_of(host, entry));
  return join_lines(lines);
}

RememberedSshHosts read_ssh_hosts() {
  const auto path = ssh_hosts_path();
  if (!path) return {};
  return parse_ssh_hosts(read_owned(*path));
}

void remember_ssh_host(std::string_view host, std::string_view fingerprint, std::string_view user_name) {
  const auto path = ssh_hosts_path();
  // A TAB or line break would add a field or a line of its own.
  if (!path || text::has_control(host) || text::has_control(fingerprint) || text::has_control(user_name)) return;
  auto hosts = parse_ssh_hosts(read_owned(*path));
  hosts.insert_or_assign(std::string(host), RememberedSshHost{std::string(fingerprint), std::string(user_name)});
  create_private_folders(path->parent_path());
  write_hosts(*path, render_ssh_hosts_sorted(hosts));
}

void forget_ssh_host_key(std::string_view host) {
  const auto path = ssh_hosts_path();
  if (!path) return;
  auto hosts = parse_ssh_hosts(read_owned(*path));
  if (const auto it = hosts.find(std::string(host)); it != hosts.end()) it->second.fingerprint.clear();
  write_hosts(*path, render_ssh_hosts(hosts));
}

}  // namespace haldora::pro_health
