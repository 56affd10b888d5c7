#include "haldora/gui/pointer.hpp"

#include <GLFW/glfw3.h>

namespace haldora::gui {

namespace {

// One main window carries the hook.
PointerPresence presence;
GLFWcursorenterfun chained = nullptr;

void on_cursor_enter(GLFWwindow* window, int entered) {
  presence.cursor_entered(entered == GLFW_TRUE);
  if (chained != nullptr) chained(window, entered);
}

}  // namespace

void install_mouse_leave_hook(GLFWwindow* window) {
  GLFWcursorenterfun previous = glfwSetCursorEnterCallback(window, on_cursor_enter);
  if (previous != on_cursor_enter) chained = previous;
  presence.cursor_entered(glfwGetWindowAttrib(window, GLFW_HOVERED) == GLFW_TRUE);
}

void apply_mouse_leave(ImGuiIO& io) { presence.apply(io); }

namespace {
// The frame count of the frame that asked; the toolkit's count before its
// next frame start still names that frame.
std::atomic<int> crosshair_frame{-1};
GLFWcursor* crosshair = nullptr;
}  // namespace

void request_crosshair_cursor() { crosshair_frame.store(ImGui::GetFrameCount()); }

bool crosshair_requested() { return crosshair_frame.load() == ImGui::GetFrameCount(); }

void apply_requested_cursor(GLFWwindow* window) {
  if (crosshair_frame.load() != ImGui::GetFrameCount()) return;
  if ((ImGui::GetIO().ConfigFlags & ImGuiConfigFlags_NoMouseCursorChange) != 0) return;
  // Made once; glfwTerminate destroys it with the window system.
  if (crosshair == nullptr) crosshair = glfwCreateStandardCursor(GLFW_CROSSHAIR_CURSOR);
  if (crosshair != nullptr) glfwSetCursor(window, crosshair);
}

void release_requested_cursors() {
  if (crosshair != nullptr) glfwDestroyCursor(crosshair);
  crosshair = nullptr;
}

}  // namespace haldora::gui
