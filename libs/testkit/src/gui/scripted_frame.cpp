#include "testkit/gui/scripted_frame.hpp"

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>
#include <backends/imgui_impl_glfw.h>
#include <backends/imgui_impl_opengl3.h>

#include <vector>

namespace testkit::gui {

namespace {

void begin(const ScriptedInput& input, const ImVec2* display) {
  glfwPollEvents();
  ImGui_ImplOpenGL3_NewFrame();
  ImGui_ImplGlfw_NewFrame();
  ImGuiIO& io = ImGui::GetIO();
  if (display != nullptr) {
    io.DisplaySize = *display;
    io.DisplayFramebufferScale = {1.0f, 1.0f};
  }
  if (input.mouse) io.MousePos = *input.mouse;
  for (int i = 0; i < 3; ++i) io.MouseDown[i] = input.buttons[static_cast<std::size_t>(i)];
  // Keys live in the back end's key array between frames: a scripted key
  // is let go again in the next frame.
  static std::vector<int> scripted;
  for (int index : scripted) io.KeysDown[index] = false;
  scripted.clear();
  for (ImGuiKey key : input.keys) {
    io.KeysDown[io.KeyMap[key]] = true;
    scripted.push_back(io.KeyMap[key]);
  }
  ImGui::NewFrame();
}

}  // namespace

void begin_scripted_frame(const ScriptedInput& input) { begin(input, nullptr); }

void begin_scripted_frame(const ScriptedInput& input, ImVec2 display) { begin(input, &display); }

}  // namespace testkit::gui
