#pragma once
// The fixed-size white frame every input form draws in, and the draft
// memory rules the forms share.

#include <imgui.h>
#include <imgui_internal.h>

#include <string_view>

#include "haldora/gui/draw_area.hpp"

namespace haldora::editors {

// Takes `size` at the area's cursor, fills it white, records white as the
// form back colour and gives the inner area (shrunk by 1, form style).
class FormFrame {
 public:
  FormFrame(gui::DrawArea& area, ImVec2 size);

  gui::DrawArea& inner() { return inner_; }
  const ImRect& rect() const { return rect_; }
  // A rectangle at an offset from the inner area's top-left corner.
  ImRect at(float x, float y, float w, float h) const;
  // A one-line label in the form font, with the form margins.
  void label(float x, float y, std::string_view text);
  // A child of the inner area, disabled unless `enabled`.
  gui::DrawArea scope(bool enabled, std::string_view salt) const;
  // The 1-point border inside the whole rectangle, drawn last.
  void border();

 private:
  ImRect rect_;
  gui::DrawArea outer_;
  gui::DrawArea inner_;
};

// The id of a form's draft: the area's id with ("input-draft", kind).
ImGuiID form_id(const gui::DrawArea& area, std::string_view kind);

// Whether what is stored under `id` was drawn on the previous frame; records
// this frame for the next call.
bool fresh_frame(gui::DrawArea& area, ImGuiID id);

}  // namespace haldora::editors
