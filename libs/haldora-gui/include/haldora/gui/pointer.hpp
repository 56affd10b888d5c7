#pragma once
// Making the toolkit see the pointer leave the main window. The GLFW back
// end of this toolkit version keeps reporting the pointer's position while
// the window has the focus, even after the pointer left it, so a hovered
// row or button would stay lit. The hook follows GLFW's cursor-enter events
// and, while the pointer is outside, puts the pointer "nowhere"
// (−FLT_MAX, −FLT_MAX) after the back end has read it each frame.

#include <imgui.h>

#include <atomic>
#include <optional>

struct GLFWwindow;

namespace haldora::gui {

class PointerPresence {
 public:
  void cursor_entered(bool entered) { outside_ = !entered; }
  bool outside() const { return outside_; }
  // After the back end's frame start: the pointer nowhere while outside.
  void apply(ImGuiIO& io) const {
    if (outside_) io.MousePos = ImVec2(-FLT_MAX, -FLT_MAX);
  }

 private:
  std::atomic<bool> outside_{false};
};

// Installs the hook on the window after the toolkit's back end put its own
// callbacks there; the back end's callback still runs.
void install_mouse_leave_hook(GLFWwindow* window);
// Called after the back end's frame start.
void apply_mouse_leave(ImGuiIO& io);

// After a dialog of its own (a file dialog, which holds the busy slot) the
// pointer has been elsewhere: where it rests when the window comes back is
// not a place the user pointed at, and a hover text there would stand over
// the pane until the pointer moves. From the frame the busy spell ends the
// pointer counts as nowhere, until it moves or a button is pressed.
struct PointerHold {
  bool was_busy = false;
  std::optional<ImVec2> at;
};
// Called once a frame, after the frame start and before anything is drawn.
void hold_pointer_after_busy(PointerHold& hold, bool busy, ImGuiIO& io);

// The toolkit names no crosshair cursor. A widget asks for GLFW's standard
// crosshair during a frame; at the next frame's start, after the back end
// has set the toolkit's own cursor, the window puts the crosshair in its
// place, so the pointer never shows the arrow in between.
void request_crosshair_cursor();
// Whether a widget asked for the crosshair in the current frame.
bool crosshair_requested();
// After the back end's frame start: the crosshair when the frame before
// asked for it.
void apply_requested_cursor(GLFWwindow* window);
// Before the window system ends: the cursors made for the requests go.
void release_requested_cursors();

}  // namespace haldora::gui
