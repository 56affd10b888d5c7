#pragma once
// Shell actions shared by the window's parts: the widths of the main tool
// strip's buttons, handing a file or an address to the desktop's default
// application, and opening a document of the "Help" folder beside the
// program that way.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace haldora::common {

// The message box the application shows at its next frame.
struct PendingMessage {
  std::string title;
  std::string message;
  std::uint8_t kind = 3;  // the form-look icon kind: 3 is an error
};

// The fixed width in points of a main tool-strip button by its exact caption;
// 60 for any other caption.
float toolbar_button_width(std::string_view caption);

// Hands a file path or an address to the desktop's default application
// (`xdg-open`, started with the target as its one argument, never a shell
// line, and not waited for). Nothing when it started; otherwise the target,
// ": " and the system's error text.
std::optional<std::string> open_with_desktop(const std::string& target);
// Starts the same viewer and waits until it ends: nothing when it exits 0,
// else why it could not start or how it ended. Blocks the calling thread.
std::optional<std::string> run_with_desktop(const std::string& target);

// A viewer started for a target and not yet reaped.
struct DesktopChild {
  int pid = -1;
  std::string target;
};
// Starts the same viewer and leaves it running: the child to poll, or the
// target, ": " and the system's error text when it could not start.
std::variant<DesktopChild, std::string> start_with_desktop(const std::string& target);
// Reaps the child without waiting: none while it runs; once it ended, an
// empty text for exit 0, else how it ended, in words, after the target.
std::optional<std::string> poll_desktop(const DesktopChild& child);

// Opens "Help/<name>" beside the running program with `xdg-open` (the path
// is its one argument, never a shell line; not waited for). A missing
// document, a folder of that name or an unknown program path fills `pending`
// with the "was not found" error; a viewer that cannot be started with the
// path and the system's error text.
void open_help_file(std::optional<PendingMessage>& pending, std::string_view name);
// The same for a program file at `program`.
void open_help_file(std::optional<PendingMessage>& pending, const std::filesystem::path& program, std::string_view name);

}  // namespace haldora::common
