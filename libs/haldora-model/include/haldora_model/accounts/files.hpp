#pragma once
// The small file primitives every store of the program builds on: whole-file
// replacement through a temporary file, text files of one entry a line,
// deletion that accepts a missing file, and protection of secrets for the
// current user.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "platform/atomic_file.hpp"

namespace haldora_model::accounts {

// An I/O failure: the system's (or our own) error code, and the sentence to
// show when it says more than the code alone.
struct IoError {
  std::error_code code;
  std::string message;  // empty: the code's own message

  std::string text() const { return message.empty() ? code.message() : message; }
  friend bool operator==(const IoError&, const IoError&) = default;
};

template <class T = void>
using IoResult = std::expected<T, IoError>;

// Names of the temporary files: ".tmp" and 6 letters or digits.
inline constexpr std::string_view kTempPrefix = ".tmp";
inline constexpr std::size_t kTempNameAttempts = 65536;

// Replaces `target` with `bytes`: the parent folders are created, the bytes
// go to a fresh temporary file beside the target, are flushed, and the file is
// renamed over the target. On failure the target keeps its old content and
// the temporary file is removed. Files holding secrets pass OwnerOnly.
IoResult<> write_file_atomically(const std::filesystem::path& target, std::span<const std::uint8_t> bytes,
                                 platform::atomic_file::FileMode mode = platform::atomic_file::FileMode::Normal);
IoResult<> write_file_atomically(const std::filesystem::path& target, std::string_view bytes,
                                 platform::atomic_file::FileMode mode = platform::atomic_file::FileMode::Normal);

// Every line followed by CR LF, UTF-8 without byte-order mark.
IoResult<> write_text_lines(const std::filesystem::path& target, std::span<const std::string> lines);

// The lines of a text file: invalid UTF-8 becomes U+FFFD, a leading
// byte-order mark is dropped, lines end at LF with a CR before it removed,
// and a final LF adds no empty line.
IoResult<std::vector<std::string>> read_text_lines(const std::filesystem::path& path);

// Success when the file is gone afterwards, also when it never existed.
IoResult<> remove_file_if_present(const std::filesystem::path& path);

enum class Protection { Protect, Unprotect };

// Protects bytes for the current user (platform::data_protector under the
// user's key folder) or opens them again; opening succeeds only for the same
// user and the same entropy text.
IoResult<std::vector<std::uint8_t>> dpapi_transform(std::span<const std::uint8_t> input, std::string_view entropy,
                                                    Protection direction);

}  // namespace haldora_model::accounts
