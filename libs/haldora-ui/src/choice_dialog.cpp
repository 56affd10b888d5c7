#include "haldora/common/choice_dialog.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <string_view>
#include <utility>

#include "haldora/editors/winforms.hpp"
#include "haldora/editors/winforms/buttons.hpp"
#include "haldora/editors/winforms/fonts.hpp"

namespace haldora::common {
namespace {

namespace wf = editors::winforms;

// Salt of the position key in the context memory.
constexpr std::uint64_t kPositionSalt = 0x63686f6963657073ull;

struct DialogPosition {
  ImVec2 at;
};

std::uint64_t position_key(std::uint64_t id) { return (id * 0x9e3779b97f4a7c15ull) ^ kPositionSalt; }

constexpr std::string_view kLayerPrefix = "##form_window_";

// The keys that answer a window. A modal window with another one above it
// waits: its content runs with these keys up, so Enter and Escape answer
// only the top-most window. A window raised inside a waiting one's content
// sees them again. GUI thread only, like the toolkit.
class AnswerKeys {
 public:
  explicit AnswerKeys(bool top) : was_hidden_(held().hidden) {
    if (top && was_hidden_) show();
    if (!top && !was_hidden_) hide();
  }
  ~AnswerKeys() {
    if (held().hidden == was_hidden_) return;
    if (was_hidden_)
      hide();
    else
      show();
  }
  AnswerKeys(const AnswerKeys&) = delete;
  AnswerKeys& operator=(const AnswerKeys&) = delete;

 private:
  static constexpr std::array<ImGuiKey, 3> kKeys = {ImGuiKey_Escape, ImGuiKey_Enter, ImGuiKey_KeyPadEnter};
  struct Held {
    bool hidden = false;
    std::array<std::pair<bool, float>, 3> real{};
  };
  static Held& held() {
    static Held keys;
    return keys;
  }
  static void hide() {
    ImGuiIO& io = ImGui::GetIO();
    Held& keys = held();
    for (std::size_t i = 0; i < kKeys.size(); ++i) {
      const int key = ImGui::GetKeyIndex(kKeys[i]);
      keys.real[i] = {io.KeysDown[key], io.KeysDownDuration[key]};
      io.KeysDown[key] = false;
      io.KeysDownDuration[key] = -1.0f;
    }
    keys.hidden = true;
  }
  static void show() {
    ImGuiIO& io = ImGui::GetIO();
    Held& keys = held();
    for (std::size_t i = 0; i < kKeys.size(); ++i) {
      const int key = ImGui::GetKeyIndex(kKeys[i]);
      io.KeysDown[key] = keys.real[i].first;
      io.KeysDownDuration[key] = keys.real[i].second;
    }
    keys.hidden = false;
  }
  bool was_hidden_;
};

// Two modal windows opened at one level close each other's layer every
// frame, and a press on a button of either is lost between down and up.
// So a modal window goes inside the modal form windows already drawn in
// this frame at its level (their layers entered again, drawing nothing):
// whichever part of the program raised them, a window begun later in the
// frame stands above the ones begun before it, and those wait under it.
// Gives how many layers were entered.
int enter_drawn_modals(const std::string& layer) {
  ImGuiContext& g = *GImGui;
  int entered = 0;
  for (;;) {
    const int level = g.BeginPopupStack.Size;
    if (g.OpenPopupStack.Size <= level) break;
    const ImGuiPopupData& open = g.OpenPopupStack[level];
    if (open.PopupId == ImGui::GetID(layer.c_str())) break;  // this window's own layer is open here
    ImGuiWindow* below = open.Window;
    // A layer not drawn (yet) in this frame is given up as before.
    if (below == nullptr || (below->Flags & ImGuiWindowFlags_Modal) == 0 || below->LastFrameActive != g.FrameCount ||
        !std::string_view(below->Name).starts_with(kLayerPrefix))
      break;
    ImGui::Begin(below->Name, nullptr, below->Flags);
    ++entered;
  }
  return entered;
}

}  // namespace

ImU32 lighten(ImU32 colour, float amount) {
  auto channel = [&](int shift) {
    const float c = static_cast<float>((colour >> shift) & 0xFF);
    const float v = std::round(c + (255.0f - c) * amount);
    return static_cast<ImU32>(std::clamp(v, 0.0f, 255.0f)) << shift;
  };
  return channel(IM_COL32_R_SHIFT) | channel(IM_COL32_G_SHIFT) | channel(IM_COL32_B_SHIFT) | (0xFFu << IM_COL32_A_SHIFT);
}

float close_glyph_top(float top, float bottom) { return std::round((top + bottom) * 0.5f - 1.5f); }

void draw_form_window(gui::GuiContext& context, std::uint64_t id, ImVec2& position, ImVec2 size,
                      const ModalWindowStyle& style, bool& closed, const std::function<void()>& content) {
  ImDrawList& painter = *ImGui::GetWindowDrawList();
  const float x = position.x, y = position.y, w = size.x, h = size.y;
  const float b = style.border_width, t = style.title_bar_height;
  ImGui::PushID(static_cast<int>(id ^ (id >> 32)));

  // The border is the frame's fill showing around the bar and the body; a
  // frame without one paints none.
  if (b > 0.0f) painter.AddRectFilled({x, y}, {x + w, y + h}, style.border_colour, 5.0f);
  const ImRect bar{{x + b, y + b}, {x + w - b, y + b + t}};
  // A bar of no height is not painted: its soft edge would lay a line of the
  // title colour over the frame's top.
  if (t > 0.0f) painter.AddRectFilled(bar.Min, bar.Max, style.title_bar_colour, 5.0f, ImDrawFlags_RoundCornersTop);

  // The close square is submitted before the drag area so that it keeps the
  // pointer where the two overlap.
  const float glyph_top = close_glyph_top(y + b, y + b + t);
  const ImRect close_square{{x + w - 19.5f - 10.0f, glyph_top + 4.0f - 10.0f}, {x + w - 19.5f + 10.0f, glyph_top + 4.0f + 10.0f}};
  if (style.close_box) {
    ImGui::SetCursorScreenPos(close_square.Min);
    if (ImGui::InvisibleButton("##close", close_square.GetSize())) closed = true;
    if (ImGui::IsItemHovered()) painter.AddRectFilled(close_square.Min, close_square.Max, lighten(style.title_bar_colour, 0.2f));
  }
  ImGui::SetCursorScreenPos(bar.Min);
  ImGui::InvisibleButton("##title_drag", {std::max(bar.GetWidth(), 1.0f), std::max(bar.GetHeight(), 1.0f)});
  if (ImGui::IsItemActive() && ImGui::IsMouseDragging(ImGuiMouseButton_Left, 0.0f)) {
    const ImVec2 delta = ImGui::GetIO().MouseDelta;
    position.x += delta.x;
    position.y += delta.y;
  }

  ImFont* title_font = wf::imgui_font(context, wf::form_font(context, wf::FormFontFamily::MsSansSerif, 8.25f));
  const bool has_icon = style.icon.has_value();
  // A window without a title bar shows no title: centred on a bar of no
  // height, its glyphs would spill over the frame.
  if (t > 0.0f && style.title_alignment == 1) {
    const ImRect area{{has_icon ? x + 18.0f : x + 1.0f, bar.Min.y}, {style.close_box ? x + w - 20.0f : x + w - 1.0f, bar.Max.y}};
    wf::paint_text_aligned(context, area, style.title, title_font, style.title_text_colour, 0x0101);
  } else if (t > 0.0f) {
    const ImRect area{{x + b + 30.0f, bar.Min.y}, {x + w - b - 30.0f, bar.Max.y}};
    wf::paint_text_aligned(context, area, style.title, title_font, style.title_text_colour,
                           style.title_alignment == 2 ? 0x0102 : 0x0100);
  }
  if (has_icon) wf::paint_icon(context, {{x + 5.0f, y + 9.0f}, {x + 21.0f, y + 25.0f}}, *style.icon);

  if (style.close_box) {
    // The cross is centred on the close square whatever its grid.
    const float pitch = std::max(style.close_dot_pitch, 1.0f);
    const float dot = pitch > 1.0f ? pitch - 1.0f : 1.0f;
    // A coarse cross is taller than the square: it is centred on the bar.
    const ImVec2 centre{close_square.GetCenter().x,
                        pitch > 1.0f ? (bar.Min.y + bar.Max.y) * 0.5f : close_square.GetCenter().y};
    const float left = std::round(centre.x - (6.0f * pitch + dot) * 0.5f);
    const float top = std::round(centre.y - (7.0f * pitch + dot) * 0.5f);
    for (std::size_t r = 0; r < kCloseGlyph.size(); ++r) {
      for (std::size_t c = 0; c < kCloseGlyph[r].size(); ++c) {
        if (kCloseGlyph[r][c] != '#') continue;
        const ImVec2 at{left + pitch * static_cast<float>(c), top + pitch * static_cast<float>(r)};
        painter.AddRectFilled(at, {at.x + dot, at.y + dot}, style.close_glyph_colour);
      }
    }
  }

  // Without a title bar the body meets the frame at the top too, and follows
  // its rounded corners there.
  painter.AddRectFilled({x + b, y + b + t}, {x + w - b, y + h - b}, style.back_colour, 5.0f,
                        t > 0.0f ? ImDrawFlags_RoundCornersBottom : ImDrawFlags_RoundCornersAll);
  wf::set_form_back_colour(context, style.back_colour);

  if (style.size_grip) {
    constexpr int kDots[6][2] = {{0, 2}, {1, 1}, {1, 2}, {2, 0}, {2, 1}, {2, 2}};
    for (const auto& [i, j] : kDots) {
      const ImVec2 at{x + w - 16.0f + 3.0f * static_cast<float>(i), y + h - 16.0f + 3.0f * static_cast<float>(j)};
      painter.AddRectFilled(at, {at.x + 2.0f, at.y + 2.0f}, wf::rgb(0xBFBFBF));
    }
  }

  ImGui::SetCursorScreenPos({x + b + style.content_inset, y + b + t});
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, {0.0f, 0.0f});
  ImGui::PushStyleColor(ImGuiCol_ChildBg, IM_COL32(0, 0, 0, 0));
  if (ImGui::BeginChild("##form_content", {std::max(style.content_size.x, 1.0f), std::max(style.content_size.y, 1.0f)},
                        false, ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse)) {
    const wf::FormStyle form_style(context);
    content();
  }
  ImGui::EndChild();
  ImGui::PopStyleColor();
  ImGui::PopStyleVar();

  if (b > 0.0f) {
    const float half = b * 0.5f;
    ImGui::GetWindowDrawList()->AddRect({x + half, y + half}, {x + w - half, y + h - half}, style.border_colour, 5.0f, 0, b);
  }
  ImGui::PopID();
}

ChoiceLayout layout_choice(ImVec2 message_size, std::span<const float> label_widths) {
  ChoiceLayout layout;
  layout.message_size = message_size;
  for (float label : label_widths) layout.button_widths.push_back(std::max(label + 24.0f, 88.0f));
  for (float width : layout.button_widths) layout.total_button_width += width;
  if (!layout.button_widths.empty()) layout.total_button_width += 10.0f * static_cast<float>(layout.button_widths.size() - 1);
  layout.content_width = std::max(message_size.x + 90.0f, layout.total_button_width + 24.0f);
  layout.content_height = std::max(message_size.y, 32.0f) + 101.0f;
  return layout;
}

ChoiceLayout measure_choice(gui::GuiContext& context, const ChoiceDialog& dialog, ImFont* font) {
  const auto message = wf::layout_text(context, dialog.message, font, wf::rgb(0x000000), 470.0f);
  std::vector<float> labels;
  for (const auto& button : dialog.buttons) labels.push_back(wf::layout_text(context, button.label, font, 0, 0.0f).size.x);
  return layout_choice(message.has_glyphs() ? message.size : ImVec2{0.0f, 0.0f}, labels);
}

std::uint8_t decide_choice(bool cancelled, std::optional<std::uint8_t> clicked, std::span<const ChoiceButton> buttons) {
  if (clicked) return *clicked;
  if (!cancelled) return kNoAnswer;
  for (const auto& button : buttons) {
    if (button.code >= kFirstCancelCode) return button.code;
  }
  return kNoAnswer;
}

ImVec2 centred_position(ImVec2 screen_min, ImVec2 screen_max, ImVec2 window_size) {
  auto axis = [](float lo, float hi, float extent) { return std::round(std::max((lo + hi) * 0.5f - extent * 0.5f, lo)); };
  return {axis(screen_min.x, screen_max.x, window_size.x), axis(screen_min.y, screen_max.y, window_size.y)};
}

ImVec2 clamp_position(ImVec2 position, ImVec2 screen_min, ImVec2 screen_max) {
  return {std::clamp(position.x, screen_min.x, std::max(screen_min.x, screen_max.x - 60.0f)),
          std::clamp(position.y, screen_min.y, std::max(screen_min.y, screen_max.y - 20.0f))};
}

void show_choice_window(gui::GuiContext& context, ChoiceWindowState& state) {
  draw_form_window(context, state.id, state.position, state.window_size, state.style, state.closed, [&] {
    const ImVec2 origin = ImGui::GetCursorScreenPos();
    const float W = state.content_width, H = state.content_height;
    ImDrawList& painter = *ImGui::GetWindowDrawList();
    wf::paint_glyph(painter, {{origin.x + 24.0f, origin.y + 26.0f}, {origin.x + 56.0f, origin.y + 58.0f}},
                    state.dialog.icon);
    const ImVec2 text_at{origin.x + 66.0f, origin.y + 26.0f};
    wf::paint_caption(context, {text_at, {text_at.x + state.message_size.x + 2.0f, text_at.y + state.message_size.y}},
                      state.dialog.message, wf::rgb(0x000000));
    painter.AddRectFilled({origin.x, origin.y + H - 49.0f}, {origin.x + W, origin.y + H}, wf::rgb(0xF0F0F0));
    float bx = origin.x + W - 12.0f - state.total_button_width;
    for (std::size_t i = 0; i < state.dialog.buttons.size(); ++i) {
      const auto& choice = state.dialog.buttons[i];
      const float bw = state.button_widths[i];
      ImGui::PushID(static_cast<int>(i));
      gui::DrawArea area = gui::DrawArea::current(context);
      wf::ButtonStyle look;
      look.text = choice.label;
      look.font = wf::form_font(context, wf::FormFontFamily::SegoeUi, 9.0f);
      if (wf::button(area, look, {{bx, origin.y + H - 37.0f}, {bx + bw, origin.y + H - 11.0f}}).clicked) {
        state.clicked = choice.code;
      }
      ImGui::PopID();
      bx += bw + 10.0f;
    }
  });
}

ImVec2 form_window_size(const ModalWindowStyle& style) {
  const float b = style.border_width, inset = style.content_inset;
  return {style.content_size.x + 2.0f * b + 2.0f * inset, style.content_size.y + style.title_bar_height + 2.0f * b + inset};
}

FormWindowRun run_form_window(gui::GuiContext& context, std::uint64_t id, const ModalWindowStyle& style,
                              const std::function<void(ImVec2& position, ImVec2 size, bool& closed)>& window) {
  const ImVec2 window_size = form_window_size(style);
  const ImGuiViewport* screen = ImGui::GetMainViewport();
  const ImVec2 screen_min = screen->Pos;
  const ImVec2 screen_max{screen->Pos.x + screen->Size.x, screen->Pos.y + screen->Size.y};
  ImVec2 position = stored_dialog_position(context, id).value_or(centred_position(screen_min, screen_max, window_size));
  const FormWindowRun run = run_form_window_at(id, style, position, window);
  context.memory().insert(position_key(id), DialogPosition{position});
  return run;
}

FormWindowRun run_form_window_at(std::uint64_t id, const ModalWindowStyle& style, ImVec2& position,
                                 const std::function<void(ImVec2& position, ImVec2 size, bool& closed)>& window) {
  const ImVec2 window_size = form_window_size(style);
  const ImGuiViewport* screen = ImGui::GetMainViewport();
  const ImVec2 screen_min = screen->Pos;
  const ImVec2 screen_max{screen->Pos.x + screen->Size.x, screen->Pos.y + screen->Size.y};
  if (position.x < 0.0f || position.y < 0.0f) position = centred_position(screen_min, screen_max, window_size);
  FormWindowRun run;
  const std::string layer = std::string(kLayerPrefix) + std::to_string(id);
  constexpr ImGuiWindowFlags kFlags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                                      ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoScrollWithMouse;
  const int entered = style.modal ? enter_drawn_modals(layer) : 0;
  ImGuiIO& io = ImGui::GetIO();
  const int escape = ImGui::GetKeyIndex(ImGuiKey_Escape);
  const auto take_escape = [&] {
    run.escape_pressed = ImGui::IsKeyPressed(escape, false);
    if (run.escape_pressed && run.top_modal && style.close_box && !io.KeyCtrl && !io.KeyShift && !io.KeyAlt &&
        !io.KeySuper) {
      // Taken out of the input: nothing else reacts to this press.
      io.KeysDown[escape] = false;
      io.KeysDownDuration[escape] = -1.0f;
    }
  };
  ImGui::SetNextWindowPos(position);
  ImGui::SetNextWindowSize(window_size);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, {0.0f, 0.0f});
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0.0f);
  // The layer itself is clear; what is begun inside it (drop-down lists,
  // menus, hover boxes) takes the program's own grounds again, or the
  // fields under an open list would show through it.
  const ImGuiStyle& program_style = ImGui::GetStyle();
  const std::array<ImVec4, 3> grounds{program_style.Colors[ImGuiCol_PopupBg], program_style.Colors[ImGuiCol_WindowBg],
                                      program_style.Colors[ImGuiCol_ModalWindowDimBg]};
  const ImVec2 padding = program_style.WindowPadding;
  const float border = program_style.WindowBorderSize;
  const float rounding = program_style.WindowRounding;
  const auto content = [&] {
    ImGui::PushStyleColor(ImGuiCol_PopupBg, grounds[0]);
    ImGui::PushStyleColor(ImGuiCol_WindowBg, grounds[1]);
    ImGui::PushStyleColor(ImGuiCol_ModalWindowDimBg, grounds[2]);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, padding);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, border);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, rounding);
    window(position, window_size, run.closed);
    ImGui::PopStyleVar(3);
    ImGui::PopStyleColor(3);
  };
  ImGui::PushStyleColor(ImGuiCol_PopupBg, IM_COL32(0, 0, 0, 0));
  ImGui::PushStyleColor(ImGuiCol_WindowBg, IM_COL32(0, 0, 0, 0));
  ImGui::PushStyleColor(ImGuiCol_ModalWindowDimBg, IM_COL32(0, 0, 0, 0));
  if (style.modal) {
    // The toolkit's modal layer is the backdrop: the layers beneath take no
    // pointer input while it is open, and nothing is dimmed.
    if (!ImGui::IsPopupOpen(layer.c_str())) ImGui::OpenPopup(layer.c_str());
    if (ImGui::BeginPopupModal(layer.c_str(), nullptr, kFlags)) {
      run.top_modal = ImGui::GetTopMostPopupModal() == ImGui::GetCurrentWindow();
      run.layer_level = GImGui->BeginPopupStack.Size - 1;
      {
        // Escape is read and taken out while the keys are this window's to
        // see: a waiting window sees none, and what the top one took out
        // stays out once the keys are shown again.
        const AnswerKeys keys(run.top_modal);
        content();
        take_escape();
      }
      ImGui::EndPopup();
    } else {
      take_escape();
    }
  } else {
    if (ImGui::Begin(layer.c_str(), nullptr, kFlags | ImGuiWindowFlags_NoFocusOnAppearing)) {
      // It takes no focus when it opens, but it opens above what is there:
      // a window shown again otherwise stays where it was in the stack, under
      // a pane clicked since, drawn where nobody can see or reach it.
      if (ImGui::IsWindowAppearing()) ImGui::BringWindowToDisplayFront(ImGui::GetCurrentWindow());
      content();
    }
    ImGui::End();
    take_escape();
  }
  ImGui::PopStyleColor(3);
  ImGui::PopStyleVar(3);
  // The layers entered to stand above them end with what was pushed inside.
  for (int i = 0; i < entered; ++i) ImGui::EndPopup();
  position = clamp_position(position, screen_min, screen_max);
  return run;
}

void close_form_window(const FormWindowRun& run) {
  if (run.layer_level >= 0) ImGui::ClosePopupToLevel(run.layer_level, true);
}

std::uint8_t modal_choice_dialog(gui::GuiContext& context, std::uint64_t id, ChoiceDialog& dialog) {
  if (box_waits_for_newer(context, id)) return kNoAnswer;
  ImFont* font = wf::imgui_font(context, wf::form_font(context, wf::FormFontFamily::SegoeUi, 9.0f));
  const ChoiceLayout layout = measure_choice(context, dialog, font);
  ModalWindowStyle style;
  style.title = dialog.title;
  style.content_size = {layout.content_width, layout.content_height};

  std::optional<std::uint8_t> clicked;
  const FormWindowRun run = run_form_window(context, id, style, [&](ImVec2& position, ImVec2 size, bool& closed) {
    ChoiceWindowState state{position,
                            size,
                            style,
                            id,
                            closed,
                            dialog,
                            42.0f,
                            layout.message_size,
                            layout.content_width,
                            layout.content_height,
                            layout.total_button_width,
                            layout.button_widths,
                            font,
                            clicked};
    show_choice_window(context, state);
  });
  const std::uint8_t result = decide_choice(run.closed || run.escape_pressed, clicked, dialog.buttons);
  if (result != kNoAnswer) {
    forget_dialog_position(context, id);
    close_form_window(run);
    box_answered(context, id);
  }
  return result;
}

namespace {

// Where the open boxes and their order are kept in the context memory.
constexpr std::uint64_t kBoxOrderKey = 0x6278'6f72'6465'7273ULL;

struct OpenBox {
  std::uint64_t id = 0;
  std::uint64_t raised = 0;  // order of raising: a larger number is newer
  int asked = 0;             // the last frame the box was asked for
};

struct BoxOrder {
  std::uint64_t next = 1;
  std::vector<OpenBox> open;
  // The frame a box was last answered in: the key or click that answered
  // it is not for the box that comes up after it.
  int answered = -1;
};

}  // namespace

bool box_waits_for_newer(gui::GuiContext& context, std::uint64_t id) {
  const int frame = ImGui::GetFrameCount();
  BoxOrder order = context.memory().read<BoxOrder>(kBoxOrderKey).value_or(BoxOrder{});
  // A box nobody asked for in the last frame is gone (its owner dropped it).
  std::erase_if(order.open, [&](const OpenBox& box) { return box.asked + 1 < frame; });
  auto mine = std::ranges::find(order.open, id, &OpenBox::id);
  if (mine == order.open.end()) {
    order.open.push_back({id, order.next++, frame});
    mine = std::prev(order.open.end());
  }
  mine->asked = frame;
  const std::uint64_t raised = mine->raised;
  const bool waits = order.answered == frame ||
                     std::ranges::any_of(order.open, [&](const OpenBox& box) { return box.raised > raised; });
  context.memory().insert(kBoxOrderKey, std::move(order));
  return waits;
}

void box_answered(gui::GuiContext& context, std::uint64_t id) {
  BoxOrder order = context.memory().read<BoxOrder>(kBoxOrderKey).value_or(BoxOrder{});
  std::erase_if(order.open, [&](const OpenBox& box) { return box.id == id; });
  order.answered = ImGui::GetFrameCount();
  context.memory().insert(kBoxOrderKey, std::move(order));
}

void forget_dialog_position(gui::GuiContext& context, std::uint64_t id) {
  context.memory().remove<DialogPosition>(position_key(id));
}

std::optional<ImVec2> stored_dialog_position(gui::GuiContext& context, std::uint64_t id) {
  const auto stored = context.memory().read<DialogPosition>(position_key(id));
  if (!stored) return std::nullopt;
  return stored->at;
}

}  // namespace haldora::common
