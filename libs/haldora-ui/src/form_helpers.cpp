/*
 * Paints small pieces shared by the forms, such as labels, group boxes, pictures and a notice
 * strip, and looks up stored form sizes. The painting is immediate: each call draws into the
 * current ImGui window, and several return whether the mouse is over the piece. Text goes from a
 * form font to an ImGui font, is laid out to learn its size, and is then painted. Named fonts and
 * the shared form flag live in the context's memory between calls. Group boxes also read the form
 * back colour there, so it must be recorded before they are drawn.
 */
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>

#include "fenwyr_core/utf8.hpp"
#include "haldora/common/forms.hpp"
#include "haldora/editors/designer/resource.hpp"
#include "haldora/editors/winforms.hpp"
#include "haldora/i18n.hpp"
#include "haldora/icons.hpp"

namespace haldora::common {
namespace {

using editors::winforms::rgb;

constexpr std::uint64_t kFontFamiliesId = 0x666f6e7466616d73ull;

struct FontFamilies {
  // The transparent comparison lets a lookup use a literal or view without building a string.
  std::map<std::string, ImFont*, std::less<>> named;
};

// The rectangle test alone would also succeed beneath a popup or another window; the window test
// rules that out.
bool hovered(const ImRect& rect) { return ImGui::IsMouseHoveringRect(rect.Min, rect.Max) && ImGui::IsWindowHovered(); }

// Returns width and height from elements 0 and 1 of "size". A failed parse, an unknown form or an
// entry that is not an object gives 0 by 0.
std::pair<float, float> size_of(const nlohmann::json& forms, std::string_view form_name) {
  std::pair<float, float> size{0.0f, 0.0f};
  if (!forms.is_object()) return size;
  const auto form = forms.find(form_name);
  if (form == forms.end() || !form->is_object()) return size;
  return {editors::designer::json_number_at(*form, "size", 0), editors::designer::json_number_at(*form, "size", 1)};
}

}  // namespace

// The cursor is put back at the end, so the call takes no room in the caller's layout. The child's
// id is fixed, so two such areas in one window need separate ID scopes to scroll independently.
void bordered_child_ui(gui::GuiContext&, const ImRect& rect, const std::function<void()>& contents) {
  editors::winforms::stroke_rect(*ImGui::GetWindowDrawList(), rect, rgb(0xA9A9A9), 0.0f);
  const ImVec2 keep = ImGui::GetCursorScreenPos();
  ImGui::SetCursorScreenPos({rect.Min.x + 6.0f, rect.Min.y + 6.0f});
  // Six units are left free on each side: a 200 wide rectangle gives a 188 wide child. The minimum
  // of 1 matters because ImGui treats zero as "use the remaining space".
  const ImVec2 size{std::max(rect.GetWidth() - 12.0f, 1.0f), std::max(rect.GetHeight() - 12.0f, 1.0f)};
  // Fixes the content width at 64; the zero height lets ImGui measure it from what is drawn.
  ImGui::SetNextWindowContentSize({std::max(64.0f, 0.0f), 0.0f});
  if (ImGui::BeginChild("##bordered_child_scroll", size, false, ImGuiWindowFlags_AlwaysVerticalScrollbar)) {
    ImGui::Dummy({64.0f, 0.0f});
    contents();
    ImGui::Dummy({0.0f, 0.0f});
  }
  // ImGui requires this call even when BeginChild returned false.
  ImGui::EndChild();
  ImGui::SetCursorScreenPos(keep);
}

void small_label(gui::GuiContext& context, std::string_view text, bool highlighted) {
  ImFont* font = editors::winforms::imgui_font(
      // 12 pixels: the form face at 9 points.
      context, editors::winforms::form_font(context, editors::winforms::FormFontFamily::MsSansSerif, 9.0f));
  const ImU32 colour = highlighted ? ImGui::GetColorU32(ImGuiCol_Text) : rgb(0x444444);
  const auto laid = editors::winforms::layout_text(context, text, font, colour, 0.0f);
  const ImVec2 at = ImGui::GetCursorScreenPos();
  // Reserves the text's space and moves the cursor on, which is why the paint position is taken
  // before it.
  ImGui::Dummy(laid.size);
  editors::winforms::paint_text(*ImGui::GetWindowDrawList(), at, laid);
}

void etched_separator() {
  const float height = std::max(ImGui::GetContentRegionAvail().y, 20.0f);
  const ImVec2 at = ImGui::GetCursorScreenPos();
  ImGui::Dummy({6.0f, height});
  const float x = at.x + 3.0f;
  ImDrawList& painter = *ImGui::GetWindowDrawList();
  painter.AddLine({x - 0.5f, at.y + 4.0f}, {x - 0.5f, at.y + height - 4.0f}, rgb(0xBDBDBD), 1.0f);
  painter.AddLine({x + 0.5f, at.y + 4.0f}, {x + 0.5f, at.y + height - 4.0f}, rgb(0xFFFFFF), 1.0f);
}

ImRect picture_rect(std::span<const std::uint8_t> bytes, const ImRect& box) {
  // The height field of a PNG header ends at byte 23, so at least 24 bytes are needed before
  // reading it. Anything else keeps the given box.
  if (bytes.size() > 23 && bytes[0] == 0x89 && bytes[1] == 0x50 && bytes[2] == 0x4E && bytes[3] == 0x47) {
    auto be32 = [&](std::size_t at) {
      return static_cast<float>((std::uint32_t{bytes[at]} << 24) | (std::uint32_t{bytes[at + 1]} << 16) |
                                (std::uint32_t{bytes[at + 2]} << 8) | std::uint32_t{bytes[at + 3]});
    };
    // Width and height are big-endian at offsets 16 and 20: bytes 00 00 01 00 mean 256. The
    // picture keeps its natural size from the box's corner and may exceed it.
    return {box.Min, {box.Min.x + be32(16), box.Min.y + be32(20)}};
  }
  return box;
}

bool form_picture_box(gui::GuiContext& context, const ImRect& rect, std::string_view resource_name) {
  const auto bytes = icons::embedded_resource(resource_name);
  const ImRect at = picture_rect(bytes ? *bytes : std::span<const std::uint8_t>{}, rect);
  // Cuts off a picture larger than its box. Hovering is likewise tested on the box, not on the
  // picture.
  ImGui::PushClipRect(rect.Min, rect.Max, true);
  editors::winforms::paint_icon(context, at, resource_name);
  ImGui::PopClipRect();
  return hovered(rect);
}

bool paint_label_at(gui::GuiContext& context, float x, float y, std::string_view text, ImFont* font, ImU32 colour) {
  if (editors::winforms::area_disabled()) colour = editors::winforms::kDisabledText;
  // The side padding grows with the font: at 12 pixels row_height gives round(2) + 1 = 3, so the
  // text starts 3 to the right and the hover area is 6 wider than the text.
  const float p = editors::triggers::row_height(font);
  const auto laid = editors::winforms::layout_text(context, text, font, colour, 0.0f);
  if (laid.has_glyphs()) editors::winforms::paint_text(*ImGui::GetWindowDrawList(), {x + p, y + 1.0f}, laid);
  return hovered({{x, y}, {x + laid.size.x + 2.0f * p, y + laid.size.y + 1.0f}});
}

void form_group_box(gui::GuiContext& context, const ImRect& rect, std::string_view caption) {
  const ImU32 colour = editors::winforms::area_disabled() ? editors::winforms::kDisabledText : rgb(0x000000);
  const auto laid = editors::winforms::layout_text(
      context, caption,
      editors::winforms::imgui_font(
          context, editors::winforms::form_font(context, editors::winforms::FormFontFamily::MsSansSerif, 8.25f)),
      colour, 0.0f);
  // The frame starts at half the caption's height so that its top line runs through the text: a 13
  // high caption lowers it by 6.
  const float b = std::floor(laid.size.y * 0.5f);
  ImDrawList& painter = *ImGui::GetWindowDrawList();
  editors::winforms::stroke_rect(painter, {{rect.Min.x, rect.Min.y + b}, rect.Max}, rgb(0xDCDCDC), 3.0f);
  if (caption.empty()) return;
  const ImU32 back = editors::winforms::form_back_colour(context).value_or(rgb(0xFFFFFF));
  // Hides the frame line behind the caption, so it must come after the frame and before the text.
  // A back colour that differs from the form's would show as a patch.
  painter.AddRectFilled({rect.Min.x + 6.0f, rect.Min.y}, {rect.Min.x + 6.0f + laid.size.x + 2.0f, rect.Min.y + laid.size.y},
                        back);
  editors::winforms::paint_text(painter, {rect.Min.x + 7.0f, rect.Min.y}, laid);
}

std::pair<float, float> stored_form_size_in(std::string_view description_json, std::string_view form_name) {
  // With exceptions turned off, malformed text gives a discarded value, which size_of reports as 0
  // by 0.
  return size_of(nlohmann::json::parse(description_json, nullptr, false), form_name);
}

std::pair<float, float> stored_form_size(std::string_view form_name) {
  return size_of(editors::designer::designer_tree(), form_name);
}

void define_font_family(gui::GuiContext& context, std::string name, ImFont* font) {
  // Works on a copy of the table and stores it back, so the insert is what makes the change
  // visible. Defining a name again replaces its font.
  auto families = context.memory().read<FontFamilies>(kFontFamiliesId).value_or(FontFamilies{});
  families.named[std::move(name)] = font;
  context.memory().insert(kFontFamiliesId, std::move(families));
}

std::optional<ImFont*> bold_family(gui::GuiContext& context) {
  const auto families = context.memory().read<FontFamilies>(kFontFamiliesId);
  if (!families) return std::nullopt;
  const auto it = families->named.find("bold");
  if (it == families->named.end()) return std::nullopt;
  return it->second;
}

void context_flag(gui::GuiContext& context) { context.memory().insert(kSharedFormFlagId, true); }

bool take_context_flag(gui::GuiContext& context) {
  return context.memory().take<bool>(kSharedFormFlagId).value_or(false);
}

std::string report_header(const ImportReport& report) {
  // File names need not be valid UTF-8, so the name is repaired before it is shown. Only the last
  // path component is used.
  std::string name = fenwyr_core::utf8::repair(report.path.filename().string());
  return name + ": " + std::to_string(report.warning_count) + " warnings";
}

// Returns true only in the frame where the button is pressed and clears nothing itself; removing
// the messages is up to the caller. The button appears only when there are messages, not for a
// report alone.
bool notice_strip(gui::GuiContext& context, const NoticeState& state) {
  const float width = ImGui::GetContentRegionAvail().x;
  ImGui::PushItemWidth(width);
  bool dismissed = false;
  for (const auto& message : state.messages) small_label(context, message, true);
  if (!state.messages.empty()) dismissed = ImGui::Button(i18n::tr("Dismiss"));
  if (state.report) {
    const std::string header = report_header(*state.report);
    // The open state is changed through a const reference, so it lasts between frames in the
    // caller's object.
    if (ImGui::Selectable(header.c_str(), state.expanded)) state.expanded = !state.expanded;
    if (state.expanded) {
      const float lines = static_cast<float>(state.report->warnings.size()) * ImGui::GetTextLineHeightWithSpacing();
      // The list is between 64 and 120 high: 2 lines of 17 still get 64, while 10 lines need 170,
      // get 120 and scroll.
      if (ImGui::BeginChild("##notice_warnings", {width, std::min(120.0f, std::max(lines, 64.0f))})) {
        // Printed without format handling, so a percent sign in a warning appears as it is.
        for (const auto& warning : state.report->warnings) ImGui::TextUnformatted(warning.c_str());
      }
      ImGui::EndChild();
    }
  }
  ImGui::PopItemWidth();
  return dismissed;
}

}  // namespace haldora::common
