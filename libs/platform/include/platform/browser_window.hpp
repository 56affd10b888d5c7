#pragma once
// A native window holding an embedded web browser, laid as a child window
// into the program's main window. One thread makes it, serves its events and
// ends it; nothing else may touch it.
//
// The engine (WebKitGTK over X11) lives in a module of its own beside the
// program, loaded when the first window is asked for: a machine without the
// engine's libraries still runs the program, and callers learn that no engine
// can start and take another road.

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>

namespace platform::browser_window {

// A rectangle in physical pixels; `right` and `bottom` lie just outside it.
struct PixelRect {
  std::int32_t left = 0;
  std::int32_t top = 0;
  std::int32_t right = 0;
  std::int32_t bottom = 0;
  bool operator==(const PixelRect&) const = default;
};

// Which step of a placement failed.
enum class PlaceStep : std::uint8_t {
  Region,    // the window's shape could not be made
  Cutout,    // a cutout could not be taken out of the shape
  Position,  // the window could not be moved or sized
  Shape,     // the shape could not be given to the window
};

// A page the browser could not show: the view would stay blank without a
// word, so the caller is told and shows the reason instead.
struct PageProblem {
  enum class Kind : std::uint8_t {
    NotShowable,  // the answer is a file or a type the browser does not show (`detail`: its type)
    HttpError,    // the server answered with an error status (`status`, `detail`: its reason phrase)
    LoadFailed,   // the page could not be fetched at all (`detail`: the engine's reason)
  };
  Kind kind = Kind::LoadFailed;
  std::string address;
  std::string detail;
  int status = 0;
  bool operator==(const PageProblem&) const = default;
};

class BrowserWindow {
 public:
  virtual ~BrowserWindow() = default;
  // The last page the browser could not show since the previous call, if
  // any; a newer one replaces an older one not yet taken.
  virtual std::optional<PageProblem> take_page_problem() { return std::nullopt; }
  // Shows a short notice (a heading and a text, both plain text) in the
  // browser in place of the page.
  virtual void show_notice(const std::string& heading, const std::string& text) {
    (void)heading;
    (void)text;
  }
  // Makes a private browser inside the window and lets it open `address`:
  // it starts with no cookies, logins or caches and leaves none behind.
  // `profile` is the portal's own folder, for an engine that must keep its
  // working files somewhere while it runs. The engine's error text on
  // failure.
  virtual std::optional<std::string> start_browser(const std::filesystem::path& profile, const std::string& address,
                                                   const std::string& language) = 0;
  // Moves and sizes the window (client coordinates of the parent) and shapes
  // it as (0, 0, width, height) less the cutouts, which are relative to the
  // window's own corner.
  virtual std::optional<PlaceStep> place(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height,
                                         std::span<const PixelRect> cutouts) = 0;
  // Shows or hides the window with its browser; the engine's error text on
  // failure.
  virtual std::optional<std::string> show() = 0;
  virtual std::optional<std::string> hide() = 0;
  // Gives the window the keyboard focus and brings it forward; nothing while
  // it is hidden.
  virtual void focus() = 0;
  // Whether the keyboard focus is in the window or one of its descendants.
  virtual bool has_focus() = 0;
  // Serves the window's events, waiting at most `wait` for the first one;
  // false once the window was asked to close or was destroyed.
  virtual bool serve_events(std::chrono::milliseconds wait) = 0;
};

struct WindowRequest {
  // The parent: an X11 window id.
  std::uint64_t parent = 0;
  std::string title;
  std::string class_name;
  // Inner size in logical units.
  int width = 0;
  int height = 0;
};

// Why no window came.
struct OpenFailure {
  // True when no engine can start on this machine at all (the module or its
  // libraries are missing, or there is no display it can use).
  bool no_engine = false;
  std::string text;
};

using WindowFactory = std::function<std::expected<std::unique_ptr<BrowserWindow>, OpenFailure>(const WindowRequest&)>;

// The file name of the engine's module, looked for in the program's folder.
inline constexpr const char* kEngineModule = "haldora-browser.so";

// The engine's window factory. The module is looked for in `module_folder`
// and loaded once per process; a module that cannot be loaded gives a
// factory whose every answer is a no-engine failure naming why.
WindowFactory engine(const std::filesystem::path& module_folder);

// What a user needs to install for the engine, for the sentence that tells
// why the browser did not start.
std::string engine_install_hint();

}  // namespace platform::browser_window
