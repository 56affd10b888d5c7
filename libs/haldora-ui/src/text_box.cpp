// The form text box over the toolkit's text editor.

#include "haldora/editors/winforms/text_box.hpp"

#include <imgui_stdlib.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "haldora/editors/winforms.hpp"
#include "haldora/editors/winforms/fonts.hpp"
#include "haldora/editors/winforms/painting.hpp"
#include "platform/key_store.hpp"

namespace haldora::editors::winforms {
namespace {

// A coordinate as a 32-bit integer: truncated toward zero, saturated at the
// limits, 0 when not a number.
std::int32_t whole_pixel(float v) {
  if (std::isnan(v)) return 0;
  if (v >= 2147483647.0f) return std::numeric_limits<std::int32_t>::max();
  if (v <= -2147483648.0f) return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(v);
}

// The code points of UTF-8 text, one by one; a malformed sequence is one
// replacement character.
template <class Visit>
bool each_code_point(std::string_view text, Visit&& visit) {
  const char* p = text.data();
  const char* end = p + text.size();
  while (p < end) {
    unsigned int c = 0;
    const int n = ImTextCharFromUtf8(&c, p, end);
    if (n <= 0) break;
    p += n;
    if (!visit(c)) return false;
  }
  return true;
}

std::size_t char_count(std::string_view text) {
  std::size_t n = 0;
  each_code_point(text, [&](unsigned int) {
    ++n;
    return true;
  });
  return n;
}

struct EditRules {
  const std::string* before = nullptr;
  CharFilter filter = nullptr;
  std::optional<std::size_t> max_length;
};

// Runs inside the editor after every edit of a pass: an edit that leaves a
// refused character or too many characters is undone entirely, in the
// editor's own buffer (the editor keeps its buffer while it is active).
int on_edit(ImGuiInputTextCallbackData* data) {
  if (data->EventFlag != ImGuiInputTextFlags_CallbackEdit) return 0;
  const auto& rules = *static_cast<const EditRules*>(data->UserData);
  const std::string_view now(data->Buf, static_cast<std::size_t>(data->BufTextLen));
  if (now == *rules.before) return 0;
  bool keep = true;
  if (rules.filter != nullptr) {
    keep = each_code_point(now, [&](unsigned int c) {
      const ImWchar w = c <= 0xFFFF ? static_cast<ImWchar>(c) : static_cast<ImWchar>(IM_UNICODE_CODEPOINT_INVALID);
      return rules.filter(w);
    });
  }
  if (keep && rules.max_length && char_count(now) > *rules.max_length) keep = false;
  if (!keep) {
    data->DeleteChars(0, data->BufTextLen);
    data->InsertChars(0, rules.before->data(), rules.before->data() + rules.before->size());
    data->SelectionStart = data->SelectionEnd = data->CursorPos;
  }
  return 0;
}

}  // namespace

std::size_t secret_text_room(const TextBoxStyle& style) {
  constexpr std::size_t kUnbounded = 1024;
  constexpr std::size_t kLongest = 1 << 16;
  if (!style.max_length) return kUnbounded;
  return 4 * std::clamp<std::size_t>(*style.max_length, 1, kLongest);
}

void keep_secret_room(std::string& text, std::size_t room) {
  if (text.capacity() >= room) return;
  std::string roomy;
  roomy.reserve(room);
  roomy.assign(text);
  platform::key_store::wipe(text.data(), text.capacity());
  text.swap(roomy);
  // `roomy` now holds the wiped old buffer and lets it go.
}

ImGuiID text_box_id(const gui::DrawArea& area, ImVec2 top_left) {
  const std::int32_t at[2] = {whole_pixel(top_left.x), whole_pixel(top_left.y)};
  return ImHashData(at, sizeof at, area.make_id("haldora-text-box"));
}

gui::Response text_box(gui::DrawArea& area, const TextBoxStyle& style, const ImRect& rect) {
  gui::GuiContext& context = area.context();
  std::string& text = *style.text;
  const bool editable = area.enabled() && !style.read_only;

  // Fill, left out only for an editable box without its own colour inside
  // a grid cell, where the cell's background shows.
  const ImU32 fill = style.back_colour.value_or(editable ? rgb(0xFFFFFF) : rgb(0xF0F0F0));
  if (!(editable && in_grid_cell() && !style.back_colour)) fill_rect(area, rect, fill, 3.0f);

  const gui::FontId font = style.font.value_or(form_font(context, FormFontFamily::MsSansSerif, 8.25f));
  const gui::ResolvedFont resolved = resolve_font(context, font);

  ImRect inner;
  if (style.multiline) {
    inner = {{rect.Min.x + 2.0f, rect.Min.y + 2.0f}, {rect.Max.x - 2.0f, rect.Max.y - 2.0f}};
  } else {
    const float h = font.size;
    const float height = rect.GetHeight();
    const float v = std::isnan(height) ? h : std::min(h, height - 2.0f);
    const float top = (rect.Min.y + rect.Max.y) * 0.5f - v * 0.5f;
    inner = {{rect.Min.x + 3.0f, top},
             {rect.Min.x + 3.0f + std::max(rect.GetWidth() - 6.0f, 0.0f), top + std::max(v, 0.0f)}};
  }
  const gui::DrawArea editor_area = area.child(inner, text_box_id(area, rect.Min));

  const bool secret = style.password || style.secret;
  if (secret) keep_secret_room(text, secret_text_room(style));
  std::string before = text;
  // A password's copy is wiped when the pass ends, whichever way it ends.
  struct WipeCopy {
    std::string& copy;
    bool secret;
    ~WipeCopy() {
      if (secret) platform::key_store::wipe(copy.data(), copy.capacity());
    }
  } wipe_before{before, secret};
  EditRules rules{&before, style.filter, style.max_length};

  ImGuiInputTextFlags flags = ImGuiInputTextFlags_CallbackEdit;
  if (style.password) flags |= ImGuiInputTextFlags_Password;
  if (!editable) flags |= ImGuiInputTextFlags_ReadOnly;

  ImGuiWindow* window = ImGui::GetCurrentWindow();
  // The caller has placed the box: the layout cursor is left as it was.
  const ImVec2 keep_cursor = window->DC.CursorPos;
  const ImVec2 keep_max = window->DC.CursorMaxPos;
  const ImVec2 keep_prev = window->DC.CursorPosPrevLine;
  const float keep_scale = window->FontWindowScale;
  ImGui::PushFont(resolved.font);
  if (resolved.font->FontSize > 0.0f) ImGui::SetWindowFontScale(resolved.size / resolved.font->FontSize);
  ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, {0.0f, 0.0f});
  ImGui::PushStyleVar(ImGuiStyleVar_FrameBorderSize, 0.0f);
  ImGui::PushStyleVar(ImGuiStyleVar_FrameRounding, 0.0f);
  // The toolkit fades disabled widgets; a form box shows its own grey.
  ImGui::PushStyleVar(ImGuiStyleVar_Alpha, 1.0f);
  ImGui::PushStyleColor(ImGuiCol_FrameBg, IM_COL32(0, 0, 0, 0));
  ImGui::PushStyleColor(ImGuiCol_FrameBgHovered, IM_COL32(0, 0, 0, 0));
  ImGui::PushStyleColor(ImGuiCol_FrameBgActive, IM_COL32(0, 0, 0, 0));
  ImGui::PushStyleColor(ImGuiCol_Text, area.enabled() ? style.text_colour : kDisabledText);
  ImGui::PushStyleColor(ImGuiCol_TextSelectedBg, area.style().selection_fill);
  ImGui::PushClipRect(editor_area.clip().Min, editor_area.clip().Max, false);
  ImGui::PushOverrideID(editor_area.id_seed());
  ImGui::SetCursorScreenPos(inner.Min);
  const ImVec2 size{std::max(inner.GetWidth(), 1.0f), std::max(inner.GetHeight(), 1.0f)};
  if (style.multiline) {
    ImGui::InputTextMultiline("##editor", &text, size, flags, on_edit, &rules);
  } else {
    ImGui::SetNextItemWidth(size.x);
    if (style.hint) {
      const std::string hint(*style.hint);
      ImGui::InputTextWithHint("##editor", hint.c_str(), &text, flags, on_edit, &rules);
    } else {
      ImGui::InputText("##editor", &text, flags, on_edit, &rules);
    }
  }
  gui::Response response;
  response.id = ImGui::GetItemID();
  response.rect = rect;
  response.hovered = ImGui::IsItemHovered();
  response.clicked = area.enabled() && ImGui::IsItemClicked(ImGuiMouseButton_Left);
  response.secondary_clicked = area.enabled() && ImGui::IsItemClicked(ImGuiMouseButton_Right);
  const bool focused = ImGui::IsItemActive();
  ImGui::PopID();
  ImGui::PopClipRect();
  ImGui::PopStyleColor(5);
  ImGui::PopStyleVar(4);
  ImGui::SetWindowFontScale(keep_scale);
  ImGui::PopFont();
  window->DC.CursorPos = keep_cursor;
  window->DC.CursorMaxPos = keep_max;
  window->DC.CursorPosPrevLine = keep_prev;
  gui::track_focus(area, response, focused);

  if (style.border) {
    if (area.enabled()) {
      paint_text_box_frame(area, rect, focused);
    } else {
      stroke_rect(area, rect, rgb(0xE9E9E9), 3.0f);
    }
  }
  response.changed = text != before;
  return response;
}

}  // namespace haldora::editors::winforms
