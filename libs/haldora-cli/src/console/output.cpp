#include "haldora_cli/output.hpp"

#include <string>

#include "haldora_cli/text.hpp"

namespace haldora_cli::console {

void write(Console& console, std::string_view raw) {
  // File names on Linux are bytes; what reaches the screen is always text.
  std::string repaired;
  std::string_view text = raw;
  if (!text::is_valid_utf8(raw)) {
    repaired = text::lossy_utf8(raw);
    text = repaired;
  }
  std::ostream& out = *console.out;
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
  out.flush();
  // A broken output must not poison later writes or the outcome.
  out.clear();
  const auto last = text.rfind('\n');
  if (last == std::string_view::npos) {
    console.column += text::code_points(text);
  } else {
    console.column = text::code_points(text.substr(last + 1));
  }
}

void write_line(Console& console, std::string_view text) {
  write(console, text);
  write(console, "\n");
}

void status_line(Console& console, std::string_view word, std::size_t target_column) {
  if (console.column < target_column) {
    write(console, std::string(target_column - console.column, ' '));
  }
  std::string status = "[ ";
  status += word;
  status += " ]";
  write(console, status);
  write(console, "\n");
}

}  // namespace haldora_cli::console
