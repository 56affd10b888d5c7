#pragma once
// Text helpers of the console: Unicode letter case for command words,
// option names and extensions, and UTF-8 checks.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace haldora_cli::text {

// Upper- and lower-casing of every code point (simple case mapping of the
// Unicode character database); bytes that are not UTF-8 are kept as they are.
std::string to_upper(std::string_view text);
std::string to_lower(std::string_view text);

bool is_valid_utf8(std::string_view text);
// Number of code points (an invalid byte counts as one).
std::size_t code_points(std::string_view text);
// Invalid sequences replaced by U+FFFD.
std::string lossy_utf8(std::string_view text);

// The extension of a file name: the text after its last dot. None for a name
// without a dot, a name whose only dot is its first character, and "..".
std::optional<std::string> extension_of(const std::filesystem::path& path);
// The same, lower-cased.
std::optional<std::string> lower_extension(const std::filesystem::path& path);

// The last component of a path as text (invalid characters replaced,
// control characters escaped as visible() does); the whole path when it has
// no file name. Every file name the console prints goes through it or
// path_text, so that a name cannot move the cursor or break a line.
std::string file_name_text(const std::filesystem::path& path);
// The whole path so.
std::string path_text(const std::filesystem::path& path);
// The file stem (name without its last extension) as text; empty without a
// file name.
std::string file_stem_text(const std::filesystem::path& path);

// The text with its control characters (C0, DEL and C1) written as visible
// escapes ("\x1b"), for text that comes from a logger: printed raw it could
// move the cursor, clear the screen or retitle the terminal. Bytes that are
// not UTF-8 are left to the console, which shows them as U+FFFD.
std::string visible(std::string_view text);

}  // namespace haldora_cli::text
