#pragma once
// The form-look window that every dialog of the program is drawn in, and
// the modal choice dialog built on it: a title, a message icon, a wrapped
// message and a strip of buttons, each with a result code of the caller's.
// Immediate-mode: the caller keeps its ChoiceDialog and calls the dialog
// every frame until the answer is not kNoAnswer.

#include <imgui.h>
#include <imgui_internal.h>

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "haldora/gui/context.hpp"

namespace haldora::common {

// 0 none, 1 information, 2 warning, 3 error, any other value question.
using MessageIcon = std::uint8_t;

inline constexpr std::uint8_t kNoAnswer = 255;
// Codes from this value up mark cancel buttons.
inline constexpr std::uint8_t kFirstCancelCode = 5;

struct ChoiceButton {
  std::uint8_t code = 0;
  std::string label;
};

struct ChoiceDialog {
  std::string title;
  std::string message;
  std::vector<ChoiceButton> buttons;
  MessageIcon icon = 0;
};

// The frame record of every form-look window: the choice dialog's and each
// dialog of the form kit (haldora::editors::winforms::ModalWindow).
struct ModalWindowStyle {
  std::optional<std::string> icon;  // picture name
  std::string title;
  ImVec2 content_size;
  ImU32 title_bar_colour = IM_COL32(0xFF, 0xFF, 0xFF, 0xFF);
  ImU32 title_text_colour = IM_COL32(0x00, 0x00, 0x00, 0xFF);
  ImU32 close_glyph_colour = IM_COL32(0x00, 0x00, 0x00, 0xFF);
  // The close cross's grid: 1 paints each dot as one pixel; a larger pitch
  // paints each as a square of pitch − 1 pixels on a grid of that pitch.
  float close_dot_pitch = 1.0f;
  ImU32 border_colour = IM_COL32(0x80, 0x80, 0x80, 0xFF);
  float title_bar_height = 30.0f;
  ImU32 back_colour = IM_COL32(0xFF, 0xFF, 0xFF, 0xFF);
  float border_width = 1.0f;
  float content_inset = 0.0f;
  std::uint8_t title_alignment = 0;  // 0 left, 1 centred, 2 right
  bool modal = true;                 // a backdrop keeps the pointer from the rest of the window
  bool close_box = true;
  bool size_grip = false;
  std::uint8_t layer = 0;            // not modal: drawn in layer order layer + 1
};

// The close cross, one point per cell, top row first.
inline constexpr std::array<std::string_view, 8> kCloseGlyph = {
    ".#...#.", "###.###", ".#####.", "..###..", "..###..", ".#####.", "###.###", "##...##",
};

// Each channel moved towards white by `amount` (0.2 for a hovered cross),
// alpha opaque.
ImU32 lighten(ImU32 colour, float amount);

// The first row of the close glyph for a title bar from top to bottom.
float close_glyph_top(float top, float bottom);

// One frame of a form-look window at `position` (top-left, screen points)
// with outer size `size`. Dragging the title bar moves `position`; a click
// on the close cross sets `closed`. `content` draws inside the content area
// (a child area of style.content_size with the form style applied).
void draw_form_window(gui::GuiContext& context, std::uint64_t id, ImVec2& position, ImVec2 size,
                      const ModalWindowStyle& style, bool& closed, const std::function<void()>& content);

// What the choice dialog measures every frame.
struct ChoiceLayout {
  ImVec2 message_size;
  std::vector<float> button_widths;
  float total_button_width = 0.0f;
  float content_width = 0.0f;
  float content_height = 0.0f;
};

// Button widths (label + 24, at least 88), their total with gaps of 10, and
// the content size from the message laid out at 470 points.
ChoiceLayout layout_choice(ImVec2 message_size, std::span<const float> label_widths);
ChoiceLayout measure_choice(gui::GuiContext& context, const ChoiceDialog& dialog, ImFont* font);

// The answer of one frame: the clicked button's code; when cancelled (cross
// or Escape) and nothing was clicked, the first cancel button's code.
std::uint8_t decide_choice(bool cancelled, std::optional<std::uint8_t> clicked, std::span<const ChoiceButton> buttons);

// The window size of a frame record: the content plus the border on every
// side, the title bar above and the inset left, right and below.
ImVec2 form_window_size(const ModalWindowStyle& style);

// What one frame of an open form-look window brought.
struct FormWindowRun {
  bool closed = false;          // the close cross was clicked
  bool escape_pressed = false;  // Escape was pressed in this frame (any window)
  bool top_modal = false;       // the window is the top-most modal window
  int layer_level = -1;         // its level among the open modal layers
};

// The opening procedure shared by every form-look window, each frame: the
// remembered position (centred on the main viewport when there is none), the
// window in a layer of its own (modal: over a backdrop that takes the
// pointer), then the position clamped and remembered under the id. A press
// of Escape without modifiers is taken out of the input when the window is
// the top-most modal one with a close cross.
FormWindowRun run_form_window(gui::GuiContext& context, std::uint64_t id, const ModalWindowStyle& style,
                              const std::function<void(ImVec2& position, ImVec2 size, bool& closed)>& window);

// The same procedure for a window whose owner keeps its position: a
// position left of or above the screen (the owner's "not placed yet") is
// centred first; the clamped position is written back.
FormWindowRun run_form_window_at(std::uint64_t id, const ModalWindowStyle& style, ImVec2& position,
                                 const std::function<void(ImVec2& position, ImVec2 size, bool& closed)>& window);
// Ends the modal layer of a window that answered in this frame.
void close_form_window(const FormWindowRun& run);

// Message boxes and choice dialogs stand in the order they were raised,
// whichever part of the program draws them and wherever in the frame: the
// newest one open is the only one shown, and an older one waits, not drawn,
// until every newer one is answered. Called each frame a box is asked for;
// true while a newer box is open (the caller then draws nothing and gives
// no answer). A box not asked for in a frame counts as closed.
bool box_waits_for_newer(gui::GuiContext& context, std::uint64_t id);
// The box with this id was answered: it leaves the order at once.
void box_answered(gui::GuiContext& context, std::uint64_t id);

// The top-left that centres a window of this size on the screen rectangle,
// never above or left of it, in whole points.
ImVec2 centred_position(ImVec2 screen_min, ImVec2 screen_max, ImVec2 window_size);
// x kept in [min x, max(min x, max x − 60)], y in [min y, max(min y, max y − 20)].
ImVec2 clamp_position(ImVec2 position, ImVec2 screen_min, ImVec2 screen_max);

struct ChoiceWindowState {
  ImVec2& position;
  ImVec2 window_size;
  const ModalWindowStyle& style;
  std::uint64_t id = 0;
  bool& closed;
  const ChoiceDialog& dialog;
  float message_offset = 42.0f;
  ImVec2 message_size;
  float content_width = 0.0f;
  float content_height = 0.0f;
  float total_button_width = 0.0f;
  std::vector<float> button_widths;
  ImFont* font = nullptr;
  std::optional<std::uint8_t>& clicked;  // the code clicked in this frame
};

void show_choice_window(gui::GuiContext& context, ChoiceWindowState& state);

std::uint8_t modal_choice_dialog(gui::GuiContext& context, std::uint64_t id, ChoiceDialog& dialog);

// Drops the stored position of the form-look window with this id (the
// choice dialog's and every other dialog's: one key), so that it opens
// centred next time.
void forget_dialog_position(gui::GuiContext& context, std::uint64_t id);
std::optional<ImVec2> stored_dialog_position(gui::GuiContext& context, std::uint64_t id);

}  // namespace haldora::common
