#include "haldora/gui/secret_input.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include "platform/key_store.hpp"

namespace haldora::gui {

namespace {

template <class T>
void wipe_vector(ImVector<T>& v) {
  if (v.Data != nullptr) platform::key_store::wipe(v.Data, static_cast<std::size_t>(v.Capacity) * sizeof(T));
  v.clear();
}

}  // namespace

void wipe_text_input_state() {
  ImGuiContext* g = ImGui::GetCurrentContext();
  if (g == nullptr) return;
  ImGuiInputTextState& state = g->InputTextState;
  if (state.ID != 0 && g->ActiveId == state.ID) ImGui::ClearActiveID();
  wipe_vector(state.TextW);
  wipe_vector(state.TextA);
  wipe_vector(state.InitialTextA);
  // The undo record holds the characters typed and deleted.
  platform::key_store::wipe(&state.Stb, sizeof state.Stb);
  state.CurLenW = state.CurLenA = 0;
  state.TextAIsValid = false;
  state.BufCapacityA = 0;
  // A new id makes the next active box set its editor up from scratch.
  state.ID = 0;
}

}  // namespace haldora::gui
