#include "bus_editor/widgets/hex_box.hpp"

#include <algorithm>

#include "haldora/editors/winforms.hpp"
#include "haldora/editors/winforms/buttons.hpp"
#include "haldora/editors/winforms/text_box.hpp"
#include "haldora/i18n.hpp"

namespace haldora::bus_editor::widgets {

namespace wf = editors::winforms;

namespace {

bool hex_char(ImWchar c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f') || c == 'x' || c == 'X';
}

bool is_0x0x(std::string_view text) {
  return text.size() == 4 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X') && text[2] == '0' &&
         (text[3] == 'x' || text[3] == 'X');
}

// Puts the rewritten text into the editor that holds the focus, so that it
// shows from the next pass on and typing goes on behind it, the cursor at
// its end.
void reload_editor(ImGuiID editor, const std::string& text) {
  ImGuiInputTextState* state = ImGui::GetInputTextState(editor);
  if (state == nullptr) return;
  state->TextW.resize(static_cast<int>(text.size()) + 1);
  state->CurLenW = ImTextStrFromUtf8(state->TextW.Data, state->TextW.Size, text.c_str(), nullptr);
  state->CurLenA = static_cast<int>(text.size());
  state->TextA.resize(static_cast<int>(text.size()) + 1);
  std::copy(text.begin(), text.end(), state->TextA.Data);
  state->TextA[static_cast<int>(text.size())] = '\0';
  state->TextAIsValid = true;
  state->Stb.cursor = state->CurLenW;
  state->ClearSelection();
  state->CursorClamp();
}

}  // namespace

std::string normalise_hex_id(std::string_view text) {
  if (text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) text.remove_prefix(2);
  std::string out = "0x";
  for (const char c : text) {
    if (c >= '0' && c <= '9') out.push_back(c);
    if (c >= 'A' && c <= 'F') out.push_back(c);
    if (c >= 'a' && c <= 'f') out.push_back(static_cast<char>(c - 'a' + 'A'));
  }
  return out;
}

std::string hex_box_text(std::string_view before, std::string_view after) {
  // An "x" typed after "0x0" takes the zero away rather than being dropped.
  if (before == "0x0" && is_0x0x(after)) return "0x";
  return normalise_hex_id(after);
}

gui::Response hex_text_box(gui::DrawArea& area, const ImRect& rect, std::string& text, std::size_t max_length) {
  const std::string before = text;
  wf::TextBoxStyle style;
  style.text = &text;
  style.max_length = max_length;
  style.filter = hex_char;
  gui::Response response = wf::text_box(area, style, rect);
  if (!response.changed) return response;
  std::string rewritten = hex_box_text(before, text);
  // The prefix the rewrite adds must not carry the text past the limit
  // ("FFF" pasted into an empty address box stays "0xFF").
  if (rewritten.size() > max_length) rewritten.resize(std::max<std::size_t>(max_length, 2));
  if (rewritten != text) {
    text = std::move(rewritten);
    reload_editor(response.id, text);
  }
  return response;
}

gui::Response library_button(gui::DrawArea& area, const ImRect& rect) {
  wf::ButtonStyle style;
  style.text = "...";
  style.flat_colours = std::pair{wf::rgb(0xFFFFFF), wf::rgb(0xD3D3D3)};
  style.fore_colour = wf::rgb(0x000000);
  const gui::Response response = wf::button(area, style, rect);
  wf::hover_tooltip(response, i18n::tr("Pick from the library"));
  return response;
}

}  // namespace haldora::bus_editor::widgets
