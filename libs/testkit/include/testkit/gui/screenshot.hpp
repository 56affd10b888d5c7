#pragma once
// Screenshots of real frames: an Xvfb server the test starts itself, the
// current OpenGL framebuffer read back into an RGBA image, PNG files as test
// artefacts, and tolerant measures to check them (never byte for byte: the
// rasteriser may round differently from one Mesa to the next).

#include <sys/types.h>

#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <vector>

namespace testkit::gui {

// GLX unloads Mesa's driver when the display closes; the memory the driver
// keeps in its own globals then looks leaked to LeakSanitizer. Keeping the
// driver mapped for the whole test process leaves those pointers reachable.
// XvfbServer::start calls it; a test that opens windows on another server
// calls it before the first window.
void keep_mesa_driver_loaded();

// An X server of its own for one test, on a display number the server picks
// itself (-displayfd), so parallel tests never meet. DISPLAY points at it
// while the object lives; software OpenGL is asked for.
class XvfbServer {
 public:
  static std::expected<XvfbServer, std::string> start(int width = 1024, int height = 768);
  XvfbServer(XvfbServer&& other) noexcept;
  XvfbServer& operator=(XvfbServer&&) = delete;
  ~XvfbServer();

  const std::string& display() const { return display_; }

  // From now on the server is not stopped when this object ends: it runs
  // until the test process ends, and ends with it. For a process in which
  // something keeps its own connection to the display up to the very end.
  void keep_until_exit() { pid_ = -1; }

 private:
  XvfbServer() = default;
  pid_t pid_ = -1;
  std::string display_;
  std::string previous_display_;
  bool had_display_ = false;
};

struct Image {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgba;  // rows top to bottom

  std::array<std::uint8_t, 4> at(int x, int y) const;
};

struct Rect {
  int x = 0, y = 0, width = 0, height = 0;
};

// The bound read framebuffer of the current OpenGL context (the back buffer
// before it is presented), turned top side up.
Image read_framebuffer(int width, int height);

bool write_png(const Image& image, const std::filesystem::path& file);
std::expected<Image, std::string> read_png(const std::filesystem::path& file);

// The part of `r` inside the image (empty when none is).
Rect clip(const Image& image, Rect r);
// Mean RGB over `area` (clipped to the image).
std::array<double, 3> mean_colour(const Image& image, Rect area);
// Share (0 to 1) of the pixels of `area` whose every channel lies within
// `tolerance` of `colour`.
double share_near(const Image& image, Rect area, std::array<std::uint8_t, 3> colour, int tolerance);

// Where a test keeps its pictures: HALDORA_ARTIFACT_DIR when set, else
// the given folder; created when missing.
std::filesystem::path artifact_dir(const std::filesystem::path& fallback);

}  // namespace testkit::gui

namespace testkit::gui {

// A program the test runs (with the test's environment, so under its Xvfb);
// killed when the object goes out of scope while it still runs.
class RunningProgram {
 public:
  // `environment` holds "NAME=value" entries that replace or add to the
  // test's own.
  static std::expected<RunningProgram, std::string> start(const std::vector<std::string>& argv,
                                                          const std::vector<std::string>& environment = {});
  RunningProgram(RunningProgram&& other) noexcept;
  RunningProgram& operator=(RunningProgram&&) = delete;
  ~RunningProgram();

  // The exit code once the program has ended within `timeout_ms`; -1 when it
  // still runs, 128 + n when signal n ended it.
  int wait_for_exit(int timeout_ms);
  bool running();

 private:
  RunningProgram() = default;
  pid_t pid_ = -1;
};

// A client connection to the X server named by DISPLAY, for looking at the
// windows of another program: find one by its title, take its picture, ask
// it to close the way a window manager does.
class XClient {
 public:
  static std::expected<XClient, std::string> connect();
  XClient(XClient&& other) noexcept;
  XClient& operator=(XClient&&) = delete;
  ~XClient();

  // A mapped top-level window titled `title`, waited for up to `timeout_ms`;
  // 0 when none appears.
  unsigned long wait_for_window(const std::string& title, int timeout_ms);
  std::expected<Image, std::string> capture(unsigned long window);
  // Sends WM_DELETE_WINDOW, as a window manager's close button does.
  bool request_close(unsigned long window);

 private:
  XClient() = default;
  void* display_ = nullptr;
};

// Runs xdotool with these arguments (under the test's X server) to its end;
// true when it exits with 0.
bool xdotool(std::vector<std::string> args);

// What a test of the real zenity dialogs needs: zenity and xdotool that start,
// an X server of the test's own and a client on it (the client goes first).
struct DialogDesk {
  static std::expected<DialogDesk, std::string> start(int width = 1024, int height = 768);

  XvfbServer server;
  XClient client;
};

}  // namespace testkit::gui
