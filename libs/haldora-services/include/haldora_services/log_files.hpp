#pragma once
// Opening a recorded log the user chose (log viewer, export and conversion, a
// project from a log): ZVD logs directly, ZVE logs decrypted with this PC's
// log key. Every failure becomes one sentence that says what is wrong and
// what to do, instead of the reader's technical error.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <system_error>

#include "platform/key_store.hpp"
#include "zvd/reader.hpp"
#include "zvd/zve.hpp"

namespace haldora_services::log_files {

// The key container that holds this PC's log key.
inline constexpr std::string_view kKeyContainer = "Kolven";

// What the checks need to know of a path before the log is read.
struct FileInfo {
  bool regular = false;  // a regular file (after following links)
  std::uint64_t size = 0;
};
// Reads the file information of a path, following links.
using FileStatus = std::function<std::expected<FileInfo, std::error_code>(const std::filesystem::path&)>;
std::expected<FileInfo, std::error_code> file_status(const std::filesystem::path& path);

// Opens the log at `path`, or gives the sentence for the user. `keys` holds
// the "Kolven" container that decrypts ZVE logs; `status` is replaced only
// by tests that need a file system error the test machine cannot produce.
std::expected<zvd::reader::ZvdReader, std::string> open_check(const std::filesystem::path& path,
                                                              const platform::key_store::KeyStore& keys,
                                                              const FileStatus& status = file_status);

// Decrypts the ZVE log at `path` with `key` and opens the decrypted bytes.
std::expected<zvd::reader::ZvdReader, zvd::reader::ZvdOpenError> open_encrypted(
    const std::filesystem::path& path, const zvd::zve::RsaPrivateKey& key,
    const FileStatus& status = file_status);

// The sentence for a reader error.
std::string error_text(const zvd::reader::ZvdOpenError& error);

}  // namespace haldora_services::log_files
