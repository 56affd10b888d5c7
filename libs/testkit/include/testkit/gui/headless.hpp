#pragma once
// A toolkit context for widget tests without a GPU: a display size, a built
// font atlas, a fixed frame time, and input set through ImGuiIO the way the
// window system's back end would. A window is hidden in its first frame, so
// a test draws at least two frames before it looks at positions or clicks.

#include <imgui.h>

#include <functional>

namespace testkit::gui {

class HeadlessContext {
 public:
  explicit HeadlessContext(ImVec2 display_size = {800.0f, 600.0f});
  ~HeadlessContext();
  HeadlessContext(const HeadlessContext&) = delete;
  HeadlessContext& operator=(const HeadlessContext&) = delete;

  ImGuiIO& io() { return ImGui::GetIO(); }
  ImGuiContext* context() const { return context_; }

  // One whole frame: NewFrame, `draw`, Render. Returns the frame's draw data
  // (valid until the next frame).
  ImDrawData& frame(const std::function<void()>& draw);

  // Input for the next frame.
  void move_mouse(ImVec2 position) { io().MousePos = position; }
  void press_mouse(int button = 0) { io().MouseDown[button] = true; }
  void release_mouse(int button = 0) { io().MouseDown[button] = false; }

  // Keys for the next frame: each ImGuiKey_ is its own index into
  // io.KeysDown, as the harness maps them. `type` queues text input.
  void press_key(ImGuiKey key) { io().KeysDown[io().KeyMap[key]] = true; }
  void release_key(ImGuiKey key) { io().KeysDown[io().KeyMap[key]] = false; }
  void type(const char* utf8) { io().AddInputCharactersUTF8(utf8); }

  // A left click at `position`: one frame with the button down, one with it
  // released (buttons report the click on release). `draw` runs in both.
  void click(ImVec2 position, const std::function<void()>& draw);

 private:
  ImGuiContext* context_ = nullptr;
};

// Vertices and draw commands of a frame, summed over its draw lists.
int vertex_count(const ImDrawData& data);

}  // namespace testkit::gui
