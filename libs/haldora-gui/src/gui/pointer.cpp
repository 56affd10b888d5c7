#include "haldora/gui/pointer.hpp"

#include <GLFW/glfw3.h>
#include <imgui_internal.h>

#include <cfloat>
#include <cmath>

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

void hold_pointer_after_busy(PointerHold& hold, bool busy, ImGuiIO& io) {
  if (busy) {
    // The busy layer takes the pointer while the dialog is open.
    hold.was_busy = true;
    hold.at.reset();
    return;
  }
  if (hold.was_busy) {
    hold.was_busy = false;
    if (ImGui::IsMousePosValid(&io.MousePos)) hold.at = io.MousePos;
  }
  if (!hold.at) return;
  bool pressed = false;
  for (const bool down : io.MouseDown) pressed = pressed || down;
  const bool moved = !ImGui::IsMousePosValid(&io.MousePos) || std::fabs(io.MousePos.x - hold.at->x) > 0.5f ||
                     std::fabs(io.MousePos.y - hold.at->y) > 0.5f;
  if (moved || pressed) {
    hold.at.reset();
    return;
  }
  io.MousePos = ImVec2(-FLT_MAX, -FLT_MAX);
  // The frame start already found the window under the old place.
  ImGuiContext& g = *ImGui::GetCurrentContext();
  g.HoveredWindow = nullptr;
  g.HoveredWindowUnderMovingWindow = nullptr;
}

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
