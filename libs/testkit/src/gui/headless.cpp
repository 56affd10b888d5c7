#include "testkit/gui/headless.hpp"

namespace testkit::gui {

HeadlessContext::HeadlessContext(ImVec2 display_size) {
  context_ = ImGui::CreateContext();
  ImGui::SetCurrentContext(context_);
  ImGuiIO& io = ImGui::GetIO();
  io.IniFilename = nullptr;
  io.LogFilename = nullptr;
  io.DisplaySize = display_size;
  io.DeltaTime = 1.0f / 60.0f;
  for (int key = 0; key < ImGuiKey_COUNT; ++key) io.KeyMap[key] = key;
  // The toolkit only needs the atlas built; no texture is uploaded anywhere.
  unsigned char* pixels = nullptr;
  int width = 0;
  int height = 0;
  io.Fonts->GetTexDataAsRGBA32(&pixels, &width, &height);
  io.Fonts->SetTexID(nullptr);
}

HeadlessContext::~HeadlessContext() { ImGui::DestroyContext(context_); }

ImDrawData& HeadlessContext::frame(const std::function<void()>& draw) {
  ImGui::SetCurrentContext(context_);
  ImGui::NewFrame();
  draw();
  ImGui::Render();
  return *ImGui::GetDrawData();
}

void HeadlessContext::click(ImVec2 position, const std::function<void()>& draw) {
  move_mouse(position);
  press_mouse();
  frame(draw);
  release_mouse();
  frame(draw);
}

int vertex_count(const ImDrawData& data) { return data.TotalVtxCount; }

}  // namespace testkit::gui
