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

}  // namespace haldora::gui
