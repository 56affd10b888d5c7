#pragma once
// The program's window: GLFW with an OpenGL 3.3 core context, the toolkit's
// context with the program's fonts, and the graphics adapter chosen for it.

#include <array>
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include <imgui.h>

#include "haldora/graphics.hpp"

struct GLFWwindow;
struct ImFontAtlas;

namespace haldora::gui {

struct WindowOptions {
  std::string title = "HALDORA";
  int width = 1280;
  int height = 800;
  // The graphics setting ("auto", "dx12", "vulkan", "gl").
  std::string graphics_setting = "auto";
  float font_size = 16.0f;
  bool vsync = true;
  // Fills the toolkit's font atlas at `font_size`; empty: load_fonts.
  std::function<void(ImFontAtlas& atlas, float pixel_size)> install_fonts;
};

// HALDORA_SOFTWARE_GPU (present, even empty) asks for software drawing:
// Mesa's LIBGL_ALWAYS_SOFTWARE is set before any context exists.
void prepare_graphics_environment();

class Window {
 public:
  // One window per process: GLFW and the toolkit's context belong to it.
  static std::expected<std::unique_ptr<Window>, std::string> open(const WindowOptions& options);
  ~Window();
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;

  bool should_close() const;
  // Takes the window system's events and starts a toolkit frame.
  void begin_frame();
  // Ends the toolkit frame without drawing it (a pass the UI asked to
  // discard), and starts a frame again on the same input, taking no events.
  void discard_frame();
  void restart_frame();
  // Uploads the font atlas again (after GuiContext::begin_pass rebuilt it).
  void refresh_font_texture();
  // Sleeps until an event arrives, `timeout` passes or another thread posts
  // an empty event (a repaint request); 0 or less only takes what is queued.
  void wait_events(std::chrono::nanoseconds timeout);
  // The X11 window behind this one, for dialogs that are modal to it; none
  // on another window system.
  std::optional<std::uint64_t> x11_window() const;
  // Ends the toolkit frame and draws it over `clear` (RGBA, 0 to 1) into the
  // back buffer; `present` shows it.
  void render(const std::array<float, 4>& clear);
  void present();

  std::pair<int, int> framebuffer_size() const;
  const graphics::Adapter& adapter() const { return *adapter_; }
  GLFWwindow* native() const { return window_; }

 private:
  Window() = default;

  GLFWwindow* window_ = nullptr;
  bool glfw_ready_ = false;
  bool imgui_ready_ = false;
  bool glfw_backend_ready_ = false;
  bool gl_backend_ready_ = false;
  std::shared_ptr<const graphics::Adapter> adapter_;
};

// Wakes the window's event wait from any thread.
void post_empty_event();

// The primary monitor's usable size (without panels and docks) while the
// window is open; none in headless runs.
std::optional<ImVec2> usable_screen_size();

}  // namespace haldora::gui
