// driver-setup on Linux: the loggers need no driver here, only the udev rule
// that lets the user at the seat open them. The launcher looks for pkexec
// and udevadm, then starts its helper beside it through pkexec, which asks
// for the administrator as the Windows installers elevate.

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>
#include <imgui.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>

#include "driver_setup/launcher.hpp"
#include "driver_setup/udev_install.hpp"
#include "haldora/gui/window.hpp"
#include "linux/form.hpp"
#include "linux/installer_run.hpp"

namespace {

namespace fs = std::filesystem;
using namespace driver_setup;
using Clock = std::chrono::steady_clock;

void centre_on_screen(GLFWwindow* window, int width, int height) {
  GLFWmonitor* monitor = glfwGetPrimaryMonitor();
  const GLFWvidmode* mode = monitor != nullptr ? glfwGetVideoMode(monitor) : nullptr;
  if (mode == nullptr) return;
  glfwSetWindowPos(window, (mode->width - width) / 2, (mode->height - height) / 2);
}

}  // namespace

int main(int argc, char** /*argv*/) {
  if (argc > 1) {
    std::fprintf(stderr, "driver-setup takes no arguments.\n");
    return 2;
  }
  std::error_code ec;
  const fs::path self = fs::read_symlink("/proc/self/exe", ec);
  if (ec) {
    std::fprintf(stderr, "driver-setup cannot find its own folder: %s\n", ec.message().c_str());
    return 1;
  }

  haldora::gui::prepare_graphics_environment();
  form::Fonts fonts;
  haldora::gui::WindowOptions options;
  options.title = form::kCaption;
  options.width = form::kWidth;
  options.height = form::kHeight;
  options.install_fonts = [&](ImFontAtlas& atlas, float) { fonts = form::install_fonts(atlas); };
  auto opened = haldora::gui::Window::open(options);
  if (!opened) {
    std::fprintf(stderr, "driver-setup: %s\n", opened.error().c_str());
    return 1;
  }
  haldora::gui::Window& window = **opened;
  GLFWwindow* native = window.native();
  glfwSetWindowAttrib(native, GLFW_DECORATED, GLFW_FALSE);
  glfwSetWindowAttrib(native, GLFW_RESIZABLE, GLFW_FALSE);
  glfwSetWindowSizeLimits(native, form::kWidth, form::kHeight, GLFW_DONT_CARE, GLFW_DONT_CARE);
  int height = form::kHeight;
  glfwSetWindowSize(native, form::kWidth, height);
  centre_on_screen(native, form::kWidth, height);
  ImGui::GetIO().IniFilename = nullptr;

  launcher::Launcher run(std::string(linux_shell::kDetecting), launcher::program_folder(self.string()),
                         std::string(linux_shell::kHelper), std::string(linux_shell::kHelper));
  const auto pkexec = linux_shell::find_pkexec();
  run.detection_finished(linux_shell::detect(pkexec, udev::find_udevadm()));

  std::optional<linux_shell::InstallerRun> installer;
  bool shown = true;
  const Clock::time_point start = Clock::now();
  const auto since_start = [&] { return std::chrono::duration_cast<launcher::Millis>(Clock::now() - start); };

  while (!window.should_close()) {
    if (auto due = run.advance(since_start())) {
      auto started = linux_shell::InstallerRun::start(*pkexec, *due);
      if (started) {
        installer.emplace(std::move(*started));
        run.started(since_start(), true);
      } else {
        run.start_failed(std::move(started.error()));
      }
    }
    if (installer) {
      if (auto ended = installer->poll()) {
        run.installer_ended(ended->exit_code == 0, linux_shell::end_text(ended->exit_code, ended->errors),
                            since_start());
        installer.reset();
      }
    }
    if (run.done(since_start())) break;

    if (run.visible() != shown) {
      shown = run.visible();
      if (shown)
        glfwShowWindow(native);
      else
        glfwHideWindow(native);
    }
    if (!shown) {
      window.wait_events(std::chrono::milliseconds(50));
      continue;
    }
    const int wanted = static_cast<int>(form::height_for(fonts, run.message()));
    if (wanted != height) {
      height = wanted;
      glfwSetWindowSize(native, form::kWidth, height);
      centre_on_screen(native, form::kWidth, height);
    }
    window.begin_frame();
    const bool failed = run.phase() == launcher::Launcher::Phase::Failed;
    if (form::draw(fonts, run.progress_text(), run.message(), failed ? "Close" : "OK")) {
      if (failed) break;
      run.dismiss_message();
    }
    // Escape closes the borderless window, which has no close button.
    if (ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape))) glfwSetWindowShouldClose(native, GLFW_TRUE);
    window.render({0.94f, 0.94f, 0.94f, 1.0f});
    window.present();
    window.wait_events(std::chrono::milliseconds(50));
  }
  return 0;
}
