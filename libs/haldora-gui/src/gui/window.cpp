#include "haldora/gui/window.hpp"

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

// GLFW's native-access header pulls in XRandR's headers for its monitor
// calls; the window id alone needs only this declaration (an X11 Window is
// an XID, an unsigned long).
extern "C" unsigned long glfwGetX11Window(GLFWwindow* window);
#include <GL/gl.h>
#include <backends/imgui_impl_glfw.h>
#include <backends/imgui_impl_opengl3.h>
#include <imgui.h>

#include <cstdlib>
#include <string>

#include "haldora/gui/fonts.hpp"
#include "haldora/gui/gl_textures.hpp"
#include "haldora/gui/pointer.hpp"

namespace haldora::gui {
namespace {

// GLFW reports failures through a callback; the last one names the cause
// when opening the window fails.
thread_local std::string t_glfw_error;

// Whether the window system is up (the one window is open).
bool glfw_open = false;

void on_glfw_error(int code, const char* description) {
  t_glfw_error = "GLFW error " + std::to_string(code) + ": " + (description ? description : "");
}

std::string glfw_failure(const char* what) {
  std::string text = what;
  if (!t_glfw_error.empty()) text += " (" + t_glfw_error + ")";
  return text;
}

}  // namespace

// It sets a variable of the process, so a program calls it at its start,
// before any thread of its own runs; Window::open does not, as by then jobs
// may be running and reading theirs.
void prepare_graphics_environment() {
  if (graphics::software_gpu_requested()) ::setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
}

std::expected<std::unique_ptr<Window>, std::string> Window::open(const WindowOptions& options) {
  std::unique_ptr<Window> w(new Window());

  t_glfw_error.clear();
  glfwSetErrorCallback(on_glfw_error);
  if (glfwInit() != GLFW_TRUE) return std::unexpected(glfw_failure("The window system cannot be reached"));
  w->glfw_ready_ = true;
  glfw_open = true;

  glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
  glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 3);
  glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_CORE_PROFILE);
  glfwWindowHint(GLFW_OPENGL_FORWARD_COMPAT, GLFW_TRUE);
  w->window_ = glfwCreateWindow(options.width, options.height, options.title.c_str(), nullptr, nullptr);
  if (w->window_ == nullptr) return std::unexpected(glfw_failure("No OpenGL 3.3 window can be created"));
  glfwMakeContextCurrent(w->window_);
  next_gl_context();
  glfwSwapInterval(options.vsync ? 1 : 0);

  // OpenGL offers one adapter: the one behind this context. It still goes
  // through the choice, which refuses it when the setting's order cannot
  // use it and names it in the error text.
  const auto* renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
  auto adapter = std::make_shared<const graphics::Adapter>(
      graphics::adapter_from_gl_renderer(renderer ? renderer : "unknown"));
  const std::shared_ptr<const graphics::Adapter> adapters[] = {adapter};
  const graphics::WindowSurface surface{{graphics::Backend::Gl}};
  const graphics::adapter_selector selector{graphics::preference_order(options.graphics_setting)};
  auto chosen = selector(adapters, &surface);
  if (!chosen) return std::unexpected(chosen.error());
  w->adapter_ = *chosen;

  IMGUI_CHECKVERSION();
  ImGui::CreateContext();
  w->imgui_ready_ = true;
  ImGuiIO& io = ImGui::GetIO();
  io.IniFilename = nullptr;  // window positions are the program's own settings
  if (options.install_fonts) {
    options.install_fonts(*io.Fonts, options.font_size);
  } else {
    load_fonts(*io.Fonts, options.font_size);
  }

  if (!ImGui_ImplGlfw_InitForOpenGL(w->window_, true)) return std::unexpected("The toolkit cannot use the window");
  w->glfw_backend_ready_ = true;
  install_mouse_leave_hook(w->window_);
  if (!ImGui_ImplOpenGL3_Init("#version 330 core")) return std::unexpected("The toolkit cannot draw with OpenGL 3.3");
  w->gl_backend_ready_ = true;
  return w;
}

Window::~Window() {
  if (gl_backend_ready_) ImGui_ImplOpenGL3_Shutdown();
  if (glfw_backend_ready_) ImGui_ImplGlfw_Shutdown();
  if (imgui_ready_) ImGui::DestroyContext();
  if (window_ != nullptr) {
    glfwDestroyWindow(window_);
    next_gl_context();
  }
  if (glfw_ready_) {
    release_requested_cursors();
    glfw_open = false;
    glfwTerminate();
  }
}

bool Window::should_close() const { return glfwWindowShouldClose(window_) == GLFW_TRUE; }

void Window::begin_frame() {
  glfwPollEvents();
  ImGui_ImplOpenGL3_NewFrame();
  ImGui_ImplGlfw_NewFrame();
  apply_mouse_leave(ImGui::GetIO());
  apply_requested_cursor(window_);
  ImGui::NewFrame();
}

void Window::discard_frame() { ImGui::EndFrame(); }

void Window::restart_frame() {
  ImGui_ImplOpenGL3_NewFrame();
  ImGui_ImplGlfw_NewFrame();
  apply_mouse_leave(ImGui::GetIO());
  apply_requested_cursor(window_);
  ImGui::NewFrame();
}

void Window::refresh_font_texture() {
  ImGui_ImplOpenGL3_DestroyFontsTexture();
  ImGui_ImplOpenGL3_CreateFontsTexture();
}

void Window::wait_events(std::chrono::nanoseconds timeout) {
  if (timeout.count() <= 0) {
    glfwPollEvents();
    return;
  }
  glfwWaitEventsTimeout(std::chrono::duration<double>(timeout).count());
}

std::optional<std::uint64_t> Window::x11_window() const {
  const unsigned long id = glfwGetX11Window(window_);
  if (id == 0) return std::nullopt;
  return static_cast<std::uint64_t>(id);
}

void post_empty_event() { glfwPostEmptyEvent(); }

std::optional<ImVec2> usable_screen_size() {
  if (!glfw_open) return std::nullopt;
  GLFWmonitor* monitor = glfwGetPrimaryMonitor();
  if (monitor == nullptr) return std::nullopt;
  int x = 0, y = 0, width = 0, height = 0;
  glfwGetMonitorWorkarea(monitor, &x, &y, &width, &height);
  if (width <= 0 || height <= 0) return std::nullopt;
  return ImVec2(static_cast<float>(width), static_cast<float>(height));
}

void Window::render(const std::array<float, 4>& clear) {
  ImGui::Render();
  const auto [width, height] = framebuffer_size();
  glViewport(0, 0, width, height);
  glClearColor(clear[0], clear[1], clear[2], clear[3]);
  glClear(GL_COLOR_BUFFER_BIT);
  ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
}

void Window::present() { glfwSwapBuffers(window_); }

std::pair<int, int> Window::framebuffer_size() const {
  int width = 0;
  int height = 0;
  glfwGetFramebufferSize(window_, &width, &height);
  return {width, height};
}

}  // namespace haldora::gui
