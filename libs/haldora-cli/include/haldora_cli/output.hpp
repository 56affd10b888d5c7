#pragma once
// The console output every command writes through: the standard output and
// the column the cursor stands in, so that status words can be lined up.
// Write errors are dropped on purpose: a closed pipe never changes the
// outcome of a command.

#include <cstddef>
#include <ostream>
#include <string_view>

namespace haldora_cli::console {

struct Console {
  explicit Console(std::ostream& out) : out(&out) {}
  std::ostream* out;
  // Characters (Unicode code points) written since the last line end.
  std::size_t column = 0;
};

// Writes and flushes the text (bytes that are not UTF-8 shown as U+FFFD),
// then moves the column: to the number of characters after the last line
// end, or on by the text's characters.
void write(Console& console, std::string_view text);
// The text, then a line end written separately.
void write_line(Console& console, std::string_view text);
// Spaces up to `target_column` (none when already there or past it), then
// "[ ", the five-character word and " ]", then a line end.
void status_line(Console& console, std::string_view word, std::size_t target_column);

// Status words.
inline constexpr std::string_view kStatusOk = " OK  ";
inline constexpr std::string_view kStatusError = "Error";
inline constexpr std::string_view kStatusWait = "Wait ";

// The column at which file results are written.
inline constexpr std::size_t kFileStatusColumn = 80;

}  // namespace haldora_cli::console
