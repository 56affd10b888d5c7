/*
 * Keeps small secrets as one file per name in a folder that belongs to the user alone.
 * container_path() turns a name into a file path, and read(), write() and remove() all start from
 * it. Only write() calls prepare(), which creates or checks the folder; code that puts files there
 * by itself must call it first.
 */
#include "platform/key_store.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string.h>

#include "platform/atomic_file.hpp"

namespace platform::key_store {
namespace {

constexpr std::size_t kMaxPlainName = 128;
constexpr std::size_t kMaxHexName = 100;  // 200 hex digits plus the suffix stays below NAME_MAX

std::error_code last_error() { return {errno, std::generic_category()}; }

bool plain_name(std::string_view name) {
  if (name.empty() || name.size() > kMaxPlainName) return false;
  for (char c : name) {
    bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
              c == '_' || c == '-';
    if (!ok) return false;
  }
  return true;
}

// Closes a descriptor on every path.
struct Fd {
  int fd = -1;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

}  // namespace

// explicit_bzero() is not optimized away, as a memset() on memory about to be freed may be.
void wipe(void* p, std::size_t n) noexcept {
  if (p != nullptr && n > 0) ::explicit_bzero(p, n);
}

KeyStore::KeyStore(std::filesystem::path folder) : folder_(std::move(folder)) {}

// Plain names keep their spelling; others are written in hex, so a slash or dot in a name cannot
// lead out of the folder. The suffixes keep the two kinds apart: "a.b" becomes 612e62.hkey, while
// the plain name "612e62" becomes 612e62.key.
std::expected<std::filesystem::path, std::error_code> KeyStore::container_path(
    std::string_view name) const {
  if (name.empty()) return std::unexpected(std::make_error_code(std::errc::invalid_argument));
  if (plain_name(name)) return folder_ / (std::string(name) + ".key");
  // Also catches names of 129 or more plain characters, which plain_name() turns down for their
  // length.
  if (name.size() > kMaxHexName) {
    return std::unexpected(std::make_error_code(std::errc::filename_too_long));
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string file;
  file.reserve(name.size() * 2 + 5);
  for (unsigned char c : name) {
    file.push_back(kHex[c >> 4]);
    file.push_back(kHex[c & 15]);
  }
  file += ".hkey";
  return folder_ / file;
}

std::expected<void, std::error_code> KeyStore::prepare() const {
  struct stat st{};
  // lstat() does not follow a link at the folder's own name, so the directory test below sees the
  // link itself.
  if (::lstat(folder_.c_str(), &st) != 0) {
    if (errno != ENOENT) return std::unexpected(last_error());
    std::error_code ec;
    if (folder_.has_parent_path()) std::filesystem::create_directories(folder_.parent_path(), ec);
    if (ec) return std::unexpected(ec);
    // Another process may create the folder in between. EEXIST is therefore accepted, and the
    // second lstat() lets the checks below judge whatever is there now.
    if (::mkdir(folder_.c_str(), 0700) != 0 && errno != EEXIST) return std::unexpected(last_error());
    if (::lstat(folder_.c_str(), &st) != 0) return std::unexpected(last_error());
  }
  // A symbolic link or a folder of someone else could hand our keys to
  // another user; refuse both.
  if (!S_ISDIR(st.st_mode)) return std::unexpected(std::make_error_code(std::errc::not_a_directory));
  if (st.st_uid != ::geteuid()) {
    return std::unexpected(std::make_error_code(std::errc::permission_denied));
  }
  // The owner's folder with other permissions, such as 0755, is tightened rather than refused.
  if ((st.st_mode & 0777) != 0700 && ::chmod(folder_.c_str(), 0700) != 0) {
    return std::unexpected(last_error());
  }
  return {};
}

// A missing file or folder is an empty optional, not an error; an existing empty file is a value
// of zero bytes.
std::expected<std::optional<SecretBytes>, std::error_code> KeyStore::read(
    std::string_view name) const {
  auto path = container_path(name);
  if (!path) return std::unexpected(path.error());
  // With O_NOFOLLOW a symbolic link under the key's name fails to open and is reported as an
  // error.
  Fd f{::open(path->c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW)};
  if (f.fd < 0) {
    if (errno == ENOENT || errno == ENOTDIR) return std::optional<SecretBytes>();
    return std::unexpected(last_error());
  }
  struct stat st{};
  // Asked of the open descriptor, so the type and size belong to the very file that is read below.
  if (::fstat(f.fd, &st) != 0) return std::unexpected(last_error());
  if (!S_ISREG(st.st_mode)) return std::unexpected(std::make_error_code(std::errc::invalid_argument));
  // Tested before the buffer is allocated, so the file's size cannot demand unlimited memory.
  if (static_cast<std::uint64_t>(st.st_size) > kMaxContainerBytes) {
    return std::unexpected(std::make_error_code(std::errc::file_too_large));
  }
  SecretBytes out(static_cast<std::size_t>(st.st_size));
  std::size_t got = 0;
  while (got < out.size()) {
    ssize_t n = ::read(f.fd, out.data() + got, out.size() - got);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(last_error());
    }
    if (n == 0) break;  // the file shrank under us: keep what is there
    got += static_cast<std::size_t>(n);
  }
  out.resize(got);
  return std::optional<SecretBytes>(std::move(out));
}

std::expected<void, std::error_code> KeyStore::write(std::string_view name,
                                                     std::span<const std::uint8_t> bytes) const {
  auto path = container_path(name);
  if (!path) return std::unexpected(path.error());
  if (auto r = prepare(); !r) return r;
  return atomic_file::write_file(*path, std::as_bytes(bytes), atomic_file::FileMode::OwnerOnly);
}

// True when a file was removed, false when there was none, so removing twice is no error.
std::expected<bool, std::error_code> KeyStore::remove(std::string_view name) const {
  auto path = container_path(name);
  if (!path) return std::unexpected(path.error());
  if (::unlink(path->c_str()) == 0) return true;
  if (errno == ENOENT || errno == ENOTDIR) return false;
  return std::unexpected(last_error());
}

}  // namespace platform::key_store
