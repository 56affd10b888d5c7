#include "haldora_services/log_files.hpp"

#include <cerrno>
#include <fstream>
#include <new>
#include <optional>

#include "text.hpp"

namespace haldora_services::log_files {
namespace {

using zvd::reader::IoError;
using zvd::reader::IoKind;
using zvd::reader::ZvdOpenError;
using zvd::reader::ZvdReader;

constexpr std::string_view kNotFound = "This file could not be found. It may have been moved or deleted.";
constexpr std::string_view kNoAccess = "This file cannot be read. Check its access permissions or choose another copy.";
constexpr std::string_view kEndsEarly =
    "This file ends too early to be a Zov data log. It may be damaged or still being written.";
constexpr std::string_view kCouldNotRead = "This file could not be read: ";
constexpr std::string_view kNotReadable =
    "This file is not a readable Zov data log. It may be damaged or contain an incomplete configuration. "
    "Download it again or choose another copy.";
constexpr std::string_view kNotAFile = "This path does not point to a file. Choose a Zov data log.";
constexpr std::string_view kEmpty = "This file is empty. Choose a recorded Zov data log or download it again.";
constexpr std::string_view kEncryptedShort =
    "This encrypted Zov log is incomplete. Download it again or obtain a complete copy.";
constexpr std::string_view kNoKey =
    "This log is encrypted and this PC has no encryption key. Import the logger's key in Tools \u2192 "
    "Encryption Manager.";

// Smallest encrypted log: one sector holding the session header.
constexpr std::uint64_t kSmallestZve = 512;

struct NameParts {
  std::string stem;
  std::string extension;  // empty when there is none
};

// The extension is the text after the last "." unless that "." opens the
// name (".zvd" has none).
NameParts name_parts(const std::filesystem::path& path) {
  const std::string name = path.filename().string();
  const auto dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return {name, {}};
  return {name.substr(0, dot), name.substr(dot + 1)};
}

bool equals_ascii_nocase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

std::string valid_stem(const NameParts& parts) { return detail::is_utf8(parts.stem) ? parts.stem : std::string(); }

ZvdOpenError io_error(const std::error_code& ec) { return ZvdOpenError::from_io(IoError::from_errno(ec.value())); }

bool is_permission_text(std::string_view text) {
  return text == std::generic_category().message(EACCES) || text == std::generic_category().message(EPERM);
}

// The whole file in memory, or the reason it could not be read (a file too
// large for memory included).
std::expected<std::vector<std::uint8_t>, ZvdOpenError> read_whole(std::ifstream& in, std::uint64_t size) {
  try {
    std::vector<std::uint8_t> bytes;
    if (size > bytes.max_size()) throw std::bad_alloc();
    bytes.resize(static_cast<std::size_t>(size));
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    bytes.resize(static_cast<std::size_t>(in.gcount()));
    if (in.bad()) return std::unexpected(io_error(std::make_error_code(std::errc::io_error)));
    return bytes;
  } catch (const std::bad_alloc&) {
    return std::unexpected(io_error(std::make_error_code(std::errc::not_enough_memory)));
  } catch (const std::length_error&) {
    return std::unexpected(io_error(std::make_error_code(std::errc::not_enough_memory)));
  }
}

}  // namespace

std::expected<FileInfo, std::error_code> file_status(const std::filesystem::path& path) {
  std::error_code ec;
  const auto st = std::filesystem::status(path, ec);
  if (ec) return std::unexpected(ec);
  if (!std::filesystem::exists(st)) return std::unexpected(std::make_error_code(std::errc::no_such_file_or_directory));
  FileInfo info;
  info.regular = std::filesystem::is_regular_file(st);
  if (info.regular) {
    info.size = std::filesystem::file_size(path, ec);
    if (ec) return std::unexpected(ec);
  }
  return info;
}

std::string error_text(const ZvdOpenError& error) {
  switch (error.kind) {
    case ZvdOpenError::Kind::NotFound:
      return std::string(kNotFound);
    case ZvdOpenError::Kind::Io:
      switch (error.io.kind) {
        case IoKind::NotFound: return std::string(kNotFound);
        case IoKind::UnexpectedEnd: return std::string(kEndsEarly);
        default:
          if (is_permission_text(error.io.text())) return std::string(kNoAccess);
          return std::string(kCouldNotRead) + error.io.text();
      }
    case ZvdOpenError::Kind::Config:
      for (std::string_view word : {"security key", "encrypted log", "session key"}) {
        if (error.detail.find(word) != std::string::npos) return error.detail;
      }
      return std::string(kNotReadable);
    case ZvdOpenError::Kind::NoBlocks:
    case ZvdOpenError::Kind::Encrypted:
      return std::string(kNotReadable);
  }
  return std::string(kNotReadable);
}

std::expected<ZvdReader, ZvdOpenError> open_encrypted(const std::filesystem::path& path,
                                                      const zvd::zve::RsaPrivateKey& key,
                                                      const FileStatus& status) {
  auto info = status(path);
  if (!info || !info->regular) return std::unexpected(ZvdOpenError::not_found());

  std::ifstream in(path, std::ios::binary);
  if (!in) {
    const int e = errno != 0 ? errno : EIO;
    return std::unexpected(ZvdOpenError::config(zvd::zve::ZveError::io(std::error_code(e, std::generic_category())).text()));
  }
  auto bytes = read_whole(in, info->size);
  if (!bytes) return std::unexpected(bytes.error());

  auto plain = zvd::zve::decrypt_log(std::move(*bytes), key);
  if (!plain) return std::unexpected(ZvdOpenError::config(plain.error().text()));

  return zvd::reader::open_reader(zvd::reader::LogSource::memory(std::move(*plain)),
                                  valid_stem(name_parts(path)), true);
}

std::expected<ZvdReader, std::string> open_check(const std::filesystem::path& path,
                                                 const platform::key_store::KeyStore& keys,
                                                 const FileStatus& status) {
  auto info = status(path);
  if (!info) return std::unexpected(error_text(io_error(info.error())));
  if (!info->regular) return std::unexpected(std::string(kNotAFile));
  if (info->size == 0) return std::unexpected(std::string(kEmpty));

  const NameParts parts = name_parts(path);
  if (equals_ascii_nocase(parts.extension, "zve")) {
    if (info->size < kSmallestZve) return std::unexpected(std::string(kEncryptedShort));
    auto key = zvd::zve::export_container_key(keys, kKeyContainer);
    if (!key || !*key) return std::unexpected(std::string(kNoKey));
    auto reader = open_encrypted(path, **key, status);
    if (!reader) return std::unexpected(error_text(reader.error()));
    return std::move(*reader);
  }

  auto again = status(path);
  if (!again || !again->regular) return std::unexpected(error_text(ZvdOpenError::not_found()));
  auto reader = zvd::reader::open_reader(zvd::reader::LogSource::file(path), valid_stem(parts),
                                         equals_ascii_nocase(parts.extension, "zvd"));
  if (!reader) return std::unexpected(error_text(reader.error()));
  return std::move(*reader);
}

}  // namespace haldora_services::log_files
