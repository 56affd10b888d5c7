// The modal window and the message box.

#include "haldora/editors/winforms/modal_window.hpp"
#include "haldora/editors/winforms/modal_stack.hpp"

#include <algorithm>
#include <array>

#include "haldora/editors/winforms/buttons.hpp"
#include "haldora/editors/winforms/fonts.hpp"
#include "haldora/editors/winforms/painting.hpp"
#include "haldora/i18n.hpp"

namespace haldora::editors::winforms {
namespace {

// Salt of the message box's last-shown frame in the context memory.
constexpr std::uint64_t kLastShownSalt = 0x6d73672d73686f77ull;

// The frame in which a message box last ran, kept in the context memory under a key made from the
// box's id. A gap in these frames is how modal_message_box tells a newly opened box from one
// already on screen.
struct LastShown {
  int frame = 0;
};

// Multiplying by an odd number and then applying XOR maps 64-bit ids one to one, so two different
// ids cannot share a key.
std::uint64_t last_shown_key(std::uint64_t id) { return (id * 0xff51afd7ed558ccdull) ^ kLastShownSalt; }

// The number is the answer the caller receives, and the label is looked up through i18n::tr when
// the button is drawn. Sets reuse the codes: 2 is Yes, but also Overwrite, Close anyway, Delete
// and Trust, so a caller must read a code together with the set it asked for.
constexpr MessageBoxButton kOk{"OK", 0};
constexpr MessageBoxButton kCancel{"Cancel", 1};
constexpr MessageBoxButton kYes{"Yes", 2};
constexpr MessageBoxButton kNo{"No", 3};
constexpr std::array kOkSet{kOk};
constexpr std::array kOkCancelSet{kOk, kCancel};
constexpr std::array kYesNoSet{kYes, kNo};
constexpr std::array kYesNoCancelSet{kYes, kNo, kCancel};
constexpr std::array kRetryCancelSet{MessageBoxButton{"Retry", 4}, kCancel};
constexpr std::array kOverwriteSkipCancelSet{MessageBoxButton{"Overwrite", 2}, MessageBoxButton{"Skip", 3}, kCancel};
constexpr std::array kWaitCloseAnywaySet{MessageBoxButton{"Wait", 1}, MessageBoxButton{"Close anyway", 2}};
// Order matters in these sets: the first button gets the focus on opening and answers Enter when
// no button is focused. With Cancel first, a hasty Enter does not delete.
constexpr std::array kCancelDeleteSet{kCancel, MessageBoxButton{"Delete", 2}};
constexpr std::array kCancelTrustSet{kCancel, MessageBoxButton{"Trust", 2}};

// Both measure and show_below use the width and the gap. The row is placed from the measured
// total, so the two must work from the same numbers.
constexpr float kButtonWidth = 88.0f;
constexpr float kButtonGap = 10.0f;

ModalWindow message_box_window(std::string title, ImVec2 content_size) {
  ModalWindow window;
  window.title = std::move(title);
  window.content_size = content_size;
  window.title_bar_colour = rgb(0xFFFFFF);
  window.title_text_colour = rgb(0x000000);
  window.close_glyph_colour = rgb(0x000000);
  window.border_colour = rgb(0x808080);
  window.title_bar_height = 30.0f;
  window.back_colour = rgb(0xFFFFFF);
  window.border_width = 1.0f;
  window.content_inset = 0.0f;
  window.title_alignment = 0;
  window.modal = true;
  window.close_box = true;
  window.size_grip = false;
  return window;
}

// The false argument turns key repeat off, so holding Enter down counts as one press.
bool enter_pressed() {
  return ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Enter), false) ||
         ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_KeyPadEnter), false);
}

}  // namespace

// Draws the layers from bottom to top, each one nested in the layer before it. The front layer
// receives a callback that runs the rest, and the flag lets that callback work once even if the
// layer calls it again. For layers A, B and C, A's callback draws B, whose own callback draws C.
void run_stacked(std::span<const ModalLayer> layers) {
  if (layers.empty()) return;
  bool raised = false;
  layers.front()([&] {
    if (raised) return;
    raised = true;
    run_stacked(layers.subspan(1));
  });
  // A layer that did not call back, for instance because it has nothing open, must not hide those
  // above it, so they run here at the current level.
  if (!raised) run_stacked(layers.subspan(1));
}

void forget_window_position(gui::GuiContext& context, std::uint64_t id) { common::forget_dialog_position(context, id); }

// Draws one window and runs its content inside it. Both outputs are reset first, so new_position
// equals the given position unless the window is moved.
void draw_modal_window(gui::DrawArea& layer, ImVec2 position, ImVec2 size, const ModalWindow& window,
                       std::uint64_t id, ImVec2& new_position, bool& close_requested, const ModalContent& content) {
  gui::GuiContext& context = layer.context();
  new_position = position;
  close_requested = false;
  // Read before the window begins, because the content draws through a fresh area that has to be
  // disabled again by hand.
  const bool enabled = layer.enabled();
  common::draw_form_window(context, id, new_position, size, window, close_requested, [&] {
    gui::DrawArea area = gui::DrawArea::current(context);
    if (!enabled) area.disable();
    apply_form_style(area);
    content(area);
  });
}

// Runs a window for one frame and returns true when the user asks to close it. Escape counts only
// for the top modal window, and only if it has a close box.
bool run_modal_window(gui::GuiContext& context, std::uint64_t id, const ModalWindow& window,
                      const ModalContent& content) {
  const common::FormWindowRun run =
      common::run_form_window(context, id, window, [&](ImVec2& position, ImVec2 size, bool& closed) {
        gui::DrawArea layer = gui::DrawArea::current(context);
        ImVec2 moved = position;
        draw_modal_window(layer, position, size, window, id, moved, closed, content);
        position = moved;
      });
  return run.closed || (run.escape_pressed && run.top_modal && window.close_box);
}

std::span<const MessageBoxButton> message_box_buttons(MessageButtons buttons) {
  switch (buttons) {
    case MessageButtons::Ok: return kOkSet;
    case MessageButtons::OkCancel: return kOkCancelSet;
    case MessageButtons::YesNo: return kYesNoSet;
    case MessageButtons::YesNoCancel: return kYesNoCancelSet;
    case MessageButtons::RetryCancel: return kRetryCancelSet;
    case MessageButtons::OverwriteSkipCancel: return kOverwriteSkipCancelSet;
    case MessageButtons::WaitCloseAnyway: return kWaitCloseAnywaySet;
    case MessageButtons::CancelDelete: return kCancelDeleteSet;
    case MessageButtons::CancelTrust: return kCancelTrustSet;
  }
  // A value outside the enumeration (a cast byte) shows the OK set.
  return kOkSet;
}

// The code for a box closed without a button. Yes/No has no neutral answer and gives none, OK
// gives 0, and each other listed set has a button with code 1, which is Cancel or Wait.
std::optional<std::uint8_t> message_box_close_code(MessageButtons buttons) {
  if (buttons == MessageButtons::YesNo) return std::nullopt;
  if (buttons == MessageButtons::Ok) return 0;
  return 1;
}

namespace message_box {

// Sizes the box from its wrapped text, its icon and its buttons. Three buttons take 3 * 88 + 2 *
// 10 = 284, so the content is at least 308 wide. One button needs just 112, and there the floor of
// 180 applies. An icon with a single 13-high line gives a height of 32 + 26 + 26 + 49 = 133.
Layout measure(gui::GuiContext& context, std::string_view translated_text, MessageIcon icon, MessageButtons buttons) {
  Layout layout;
  // Measured as paint_caption lays it out (its face, its wrapping): a box
  // sized in another face wrapped the text into more lines than it had
  // room for, and the last ones were cut.
  const LaidText text = layout_text(context, translated_text, form_font(context, FormFontFamily::MsSansSerif, 8.25f),
                                    rgb(0x000000), true, 420.0f);
  layout.text_size = text.has_glyphs() ? text.size : ImVec2{0.0f, 0.0f};
  const float iw = icon != MessageIcon::None ? 42.0f : 0.0f;
  const float ih = icon != MessageIcon::None ? 32.0f : 0.0f;
  const auto n = static_cast<float>(message_box_buttons(buttons).size());
  layout.buttons_width = n * kButtonWidth + (n - 1.0f) * kButtonGap;
  layout.content_width = std::max({iw + 24.0f + layout.text_size.x + 24.0f, layout.buttons_width + 24.0f, 180.0f});
  layout.content_height = std::max(ih, layout.text_size.y) + 26.0f + 26.0f + 49.0f;
  return layout;
}

namespace {

// Draws the message box's content and stores the code of the answering button in chosen, which
// stays empty while there is no answer. The layout must come from measure for the same text, icon
// and buttons, since the positions here repeat its margins.
void show_below(gui::DrawArea& layer, ImVec2 position, ImVec2 size, const ModalWindow& window, std::uint64_t id,
                ImVec2& new_position, bool& close_requested, const MessageBoxSpec& spec,
                std::string_view translated_text, const Layout& layout, bool just_opened,
                std::optional<std::uint8_t>& chosen, const std::function<void()>& above) {
  // Enter belongs to the top-most box: one raised above this one takes it.
  const bool on_top = ImGui::GetTopMostPopupModal() == ImGui::GetCurrentWindow();
  draw_modal_window(layer, position, size, window, id, new_position, close_requested, [&](gui::DrawArea& area) {
    const ImVec2 c = area.rect().Min;
    const float cw = layout.content_width, ch = layout.content_height;
    const bool has_icon = spec.icon != MessageIcon::None;
    const float ih = has_icon ? 32.0f : 0.0f;
    if (has_icon) {
      paint_glyph(area.painter(), {{c.x + 24.0f, c.y + 26.0f}, {c.x + 56.0f, c.y + 58.0f}},
                  static_cast<std::uint8_t>(spec.icon));
    }
    const float text_left = c.x + (has_icon ? 66.0f : 24.0f);
    // Centres a short text on the icon: a 13-high line beside the 32-high icon moves down by 9.5.
    // A text taller than the icon starts at the top margin.
    const float text_top = c.y + 26.0f + (std::max(ih, layout.text_size.y) - layout.text_size.y) / 2.0f;
    paint_caption(area,
                  {{text_left, text_top}, {text_left + layout.text_size.x + 2.0f, text_top + layout.text_size.y}},
                  translated_text, rgb(0x000000));
    fill_rect(area, {{c.x, c.y + ch - 49.0f}, {c.x + cw, c.y + ch}}, rgb(0xF0F0F0), 0.0f);

    const auto buttons = message_box_buttons(spec.buttons);
    ButtonStyle style;
    style.font = form_font(area.context(), FormFontFamily::SegoeUi, 9.0f);
    float left = c.x + cw - 12.0f - layout.buttons_width;
    std::optional<std::uint8_t> focused;
    for (std::size_t i = 0; i < buttons.size(); ++i) {
      const std::string_view label = i18n::tr(buttons[i].label);
      style.text = label;
      const ImRect rect{{left, c.y + ch - 37.0f}, {left + kButtonWidth, c.y + ch - 11.0f}};
      const gui::Response response = button(area, style, rect);
      // Done on the opening frame alone; repeating it would pull the focus back each time the user
      // tabs to another button.
      if (i == 0 && just_opened && area.enabled()) ImGui::SetFocusID(response.id, ImGui::GetCurrentWindow());
      if (response.has_focus) focused = buttons[i].code;
      if (response.clicked && !chosen) chosen = buttons[i].code;
      left += kButtonWidth + kButtonGap;
    }
    // Enter answers with the focused button (its keyboard activation), or
    // with the first button when no button has the focus.
    if (!chosen && on_top && area.enabled() && enter_pressed() && !buttons.empty())
      chosen = focused.value_or(buttons[0].code);
    // Runs inside this window's content, so that a newer box nests in this one as its popup. It
    // comes after this box has read its own input.
    if (above) above();
  });
}

}  // namespace

void show(gui::DrawArea& layer, ImVec2 position, ImVec2 size, const ModalWindow& window, std::uint64_t id,
          ImVec2& new_position, bool& close_requested, const MessageBoxSpec& spec, std::string_view translated_text,
          const Layout& layout, bool just_opened, std::optional<std::uint8_t>& chosen) {
  show_below(layer, position, size, window, id, new_position, close_requested, spec, translated_text, layout,
             just_opened, chosen, {});
}

}  // namespace message_box

std::uint8_t modal_message_box(gui::GuiContext& context, std::uint64_t id, const MessageBoxSpec& spec) {
  return modal_message_box(context, id, spec, {});
}

// Runs the box for one frame and returns kNoMessageResult until it is answered, so the caller
// repeats the call every frame with the same id. The answering call also clears what was stored
// for the box.
std::uint8_t modal_message_box(gui::GuiContext& context, std::uint64_t id, const MessageBoxSpec& spec,
                               const Above& above) {
  // An older box waits unseen under a newer one; what stands above it in
  // this frame is still drawn, at this box's level.
  if (common::box_waits_for_newer(context, id)) {
    if (above) above();
    return kNoMessageResult;
  }
  const std::string text(i18n::tr(spec.text));
  const message_box::Layout layout = message_box::measure(context, text, spec.icon, spec.buttons);
  const ModalWindow window =
      message_box_window(std::string(i18n::tr(spec.title)), {layout.content_width, layout.content_height});

  const int frame = ImGui::GetFrameCount();
  const auto last = context.memory().read<LastShown>(last_shown_key(id));
  // After frame 100, a call in frame 101 continues the box, while one in frame 102 counts as a new
  // opening. A box that waited under a newer one did not record its frames, so it sets its first
  // focus again when it returns.
  const bool just_opened = !last || last->frame + 1 < frame;
  context.memory().insert(last_shown_key(id), LastShown{frame});

  std::optional<std::uint8_t> chosen;
  const common::FormWindowRun run =
      common::run_form_window(context, id, window, [&](ImVec2& position, ImVec2 size, bool& closed) {
        gui::DrawArea layer = gui::DrawArea::current(context);
        ImVec2 moved = position;
        message_box::show_below(layer, position, size, window, id, moved, closed, spec, text, layout, just_opened,
                                chosen, above);
        position = moved;
      });

  std::optional<std::uint8_t> result = chosen;
  // No test of close_box is needed here, because message_box_window sets it for every message box.
  const bool closing = run.closed || (run.escape_pressed && run.top_modal);
  if (!result && closing) {
    // The caller's own close result wins over the set's default. A Yes/No box without one gets no
    // result here and stays open until a button is chosen.
    if (spec.close_result != kNoMessageResult) result = spec.close_result;
    else result = message_box_close_code(spec.buttons);
  }
  if (!result) return kNoMessageResult;
  // Reached once there is an answer. Dropping the position and the last-shown frame makes the next
  // box with this id open afresh.
  forget_window_position(context, id);
  context.memory().remove<LastShown>(last_shown_key(id));
  common::close_form_window(run);
  common::box_answered(context, id);
  return *result;
}

}  // namespace haldora::editors::winforms
