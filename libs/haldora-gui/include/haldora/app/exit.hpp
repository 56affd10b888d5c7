#pragma once
// The application's exit step and the watchdog that ends the process a few
// seconds after the window closed, whatever job threads still wait on.

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "fenwyr_core/channel.hpp"
#include "platform/browser_window.hpp"

namespace haldora::app {

// Where the portal window goes, in physical pixels: its corner relative to
// the main window's client area, its size, and the parts of it that must
// not be painted (relative to its own corner), in the order of the layers
// that cover them.
struct PortalPlacement {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::vector<platform::browser_window::PixelRect> cutouts;
  bool operator==(const PortalPlacement&) const = default;
};

// One command from the frame to the portal's thread.
struct PortalCommand {
  enum class Kind : std::uint8_t { Place, Hide, Focus, Close };
  Kind kind = Kind::Close;
  PortalPlacement placement;  // for Place only
  bool operator==(const PortalCommand&) const = default;

  static PortalCommand place(PortalPlacement placement) { return {Kind::Place, std::move(placement)}; }
  static const PortalCommand Hide;
  static const PortalCommand Focus;
  static const PortalCommand Close;
};
inline const PortalCommand PortalCommand::Hide{PortalCommand::Kind::Hide, {}};
inline const PortalCommand PortalCommand::Focus{PortalCommand::Kind::Focus, {}};
inline const PortalCommand PortalCommand::Close{PortalCommand::Kind::Close, {}};

// The web portal window's record: its window thread closes the window when
// it receives Close.
struct WebPortalWindow {
  bool open = false;
  std::optional<fenwyr_core::channel::Sender<PortalCommand>> commands;
  std::string address;
};

// The LTE session's log file: a buffered writer.
class LteLogFile {
 public:
  explicit LteLogFile(std::FILE* file) : file_(file) {}
  LteLogFile(LteLogFile&& other) noexcept : file_(std::exchange(other.file_, nullptr)) {}
  LteLogFile& operator=(LteLogFile&&) = delete;
  ~LteLogFile() { close(); }
  bool write(std::string_view text) { return file_ && std::fwrite(text.data(), 1, text.size(), file_) == text.size(); }
  // Writes what is buffered and closes the file.
  void close() {
    if (file_ != nullptr) std::fclose(file_);
    file_ = nullptr;
  }
  bool is_open() const { return file_ != nullptr; }

 private:
  std::FILE* file_;
};

struct ExitResources {
  std::optional<WebPortalWindow> portal;
  std::optional<LteLogFile> lte_log;
};

inline constexpr std::chrono::seconds kExitGrace{8};

// Sleeps kExitGrace, then ends the process with exit code 0 without running
// destructors, so nothing is torn down under threads that still run.
[[noreturn]] void exit_watchdog();

// Closes the portal window and the LTE log file when open, then starts the
// watchdog on a detached thread. `start_watchdog` replaces the thread start
// in tests.
void on_exit(ExitResources& resources, const std::function<void()>& start_watchdog = {});

}  // namespace haldora::app
