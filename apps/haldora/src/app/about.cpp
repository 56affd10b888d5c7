/*
 * Draws the About box and the page window that its two links open. Both functions run in each
 * drawn frame on the same AboutWindows state: open shows the box, and a clicked link sets page to
 * 0 or 1, which the second function turns into a window. Both windows go through about_frame,
 * which writes the window position back into that state and reports the close box. The box is
 * called before the page, so a clicked page appears in the same frame.
 */
#include <fmt/format.h>

#include <cmath>
#include <string>

#include "app/notices.hpp"
#include "app/window_frame.hpp"
#include "app/windows.hpp"
#include "updates/windows.hpp"
#include "haldora/common/forms.hpp"
#include "haldora/gui/fonts.hpp"

#ifndef HALDORA_COMMIT
#define HALDORA_COMMIT "unknown"
#endif

namespace haldora::app {
namespace {

// The box and a page can be open in the same frame, so their ids must differ.
constexpr std::uint64_t kAboutWindowId = 0x6861'6c64'6162'6f75ULL;
constexpr std::uint64_t kAboutPageId = 0x6861'6c64'6162'7067ULL;
const ImVec2 kAboutContent{420.0f, 330.0f};
constexpr std::string_view kProgramIcon = "FenwyrApps.FormMain/$this.Icon";

// Falls back to ImGui's current font while the 8.25 form font is not registered, so callers can
// use the result without a null check.
ImFont* form_font() {
  if (ImFont* font = gui::registered_form_font(*ImGui::GetIO().Fonts, 8.25f)) return font;
  return ImGui::GetFont();
}

void centred_text(std::string_view text, float left, float width, float top, ImFont* font) {
  const ImVec2 size = font->CalcTextSizeA(font->FontSize, FLT_MAX, 0.0f, text.data(), text.data() + text.size());
  // Rounding puts the text on a whole pixel: with left 100, width 420 and text 101 wide, 259.5
  // becomes 260.
  ImGui::GetWindowDrawList()->AddText(font, font->FontSize, {std::round(left + (width - size.x) / 2.0f), top},
                                      ImGui::GetColorU32(ImGuiCol_Text), text.data(), text.data() + text.size());
}

// One of the About windows in the frame's child-window look; true when its
// close box was clicked.
bool about_frame(gui::GuiContext& context, std::uint64_t id, ImVec2& position, const std::string& title,
                 ImVec2 content_size, const std::function<void()>& content) {
  updates::ChildFrame frame{id, position};
  const updates::ChildStyle style = updates::child_style(title, content_size, std::string(kProgramIcon));
  updates::show_child_window(context, frame, style, [&] {
    // Pushed inside the callback, so the form colours cover the content and the pop balances them
    // before the frame code resumes.
    push_form_colours();
    content();
    pop_form_colours();
  });
  position = frame.position;
  return frame.close;
}

}  // namespace

std::string_view program_commit() { return HALDORA_COMMIT; }

const std::string& third_party_notices() {
  // Taken once, when first shown: by then the program has loaded all it
  // links, its graphics driver included.
  static const std::string text = notices_for(loaded_libraries());
  return text;
}

float about_text_top(std::string_view text, float top) {
  const ImVec2 size = ImGui::CalcTextSize(text.data(), text.data() + text.size());
  return top + 257.0f - std::round(size.y / 2.0f);
}

bool link_label(std::string_view text, ImVec2 position) {
  ImFont* font = form_font();
  const ImVec2 size = font->CalcTextSizeA(font->FontSize, FLT_MAX, 0.0f, text.data(), text.data() + text.size());
  ImGui::SetCursorScreenPos(position);
  // Both links use the same "##link" label in one window; the text as id scope keeps their clicks
  // apart.
  ImGui::PushID(text.data(), text.data() + text.size());
  // ImGui asserts on a button of zero size, so an empty text still gets one pixel each way.
  const bool clicked = ImGui::InvisibleButton("##link", {std::max(size.x, 1.0f), std::max(size.y, 1.0f)});
  ImGui::PopID();
  constexpr ImU32 kLinkColour = IM_COL32(0x00, 0x66, 0xCC, 0xFF);
  ImDrawList* painter = ImGui::GetWindowDrawList();
  painter->AddText(font, font->FontSize, position, kLinkColour, text.data(), text.data() + text.size());
  // Drawing on the draw list submits no item, so this still asks about the invisible button.
  if (ImGui::IsItemHovered()) {
    painter->AddLine({position.x, position.y + size.y - 1.0f}, {position.x + size.x, position.y + size.y - 1.0f},
                     kLinkColour, 1.0f);
    ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
  }
  return clicked;
}

void show_about_window(gui::GuiContext& context, AboutWindows& about) {
  if (!about.open) return;
  // The format is a translation looked up at run time, so fmt cannot check it while compiling; a
  // malformed placeholder throws here.
  const std::string title = fmt::format(fmt::runtime(i18n::tr("About {}")), "HALDORA");
  const bool closed = about_frame(context, kAboutWindowId, about.position, title, kAboutContent, [&] {
    const ImVec2 origin = ImGui::GetCursorScreenPos();
    const float left = origin.x, width = kAboutContent.x;
    // The program icon at its natural 24 points, centred.
    const ImRect icon{{left + width / 2.0f - 12.0f, origin.y + 36.0f}, {left + width / 2.0f + 12.0f, origin.y + 60.0f}};
    common::form_picture_box(context, icon, kProgramIcon);
    ImFont* name_font = gui::registered_bold_font(*ImGui::GetIO().Fonts);
    centred_text("HALDORA", left, width, origin.y + 90.0f, name_font != nullptr ? name_font : ImGui::GetFont());
    const std::string version = fmt::format(fmt::runtime(i18n::tr("Version {}")), kProgramVersion);
    const std::string commit = fmt::format(fmt::runtime(i18n::tr("Commit {}")), program_commit());
    centred_text(version, left, width, origin.y + 130.0f, ImGui::GetFont());
    centred_text(commit, left, width, origin.y + 152.0f, ImGui::GetFont());
    const char* licence = i18n::tr("Licence agreement");
    const char* notices = i18n::tr("Third-party notices");
    ImFont* font = form_font();
    const float licence_width = font->CalcTextSizeA(font->FontSize, FLT_MAX, 0.0f, licence).x;
    const float notices_width = font->CalcTextSizeA(font->FontSize, FLT_MAX, 0.0f, notices).x;
    const float gap = 24.0f;
    // Centres both links and their gap as one block: widths 100 and 120 in 420 leave 88 on either
    // side, and the second link starts at left + 212.
    const float links_left = std::round(left + (width - licence_width - gap - notices_width) / 2.0f);
    const float links_top = about_text_top(licence, origin.y);
    if (link_label(licence, {links_left, links_top})) about.page = 0;
    if (link_label(notices, {links_left + licence_width + gap, links_top})) about.page = 1;
  });
  // Escape closes it like its cross, unless a page opened from it or a
  // menu is in front and takes the key.
  const bool escape = !about.page && !ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId | ImGuiPopupFlags_AnyPopupLevel) &&
                      ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape), false);
  if (closed || escape) about.open = false;
}

void show_about_page_window(gui::GuiContext& context, AboutWindows& about) {
  if (!about.page) return;
  // Read before the window is drawn, because OK empties about.page inside the callback. Any value
  // other than 0 shows the notices.
  const bool licence = *about.page == 0;
  const std::string title = licence ? std::string(i18n::tr("Licence agreement")) : std::string(i18n::tr("Third-party notices"));
  const ImVec2 kContent{560.0f, 420.0f};
  const bool closed = about_frame(context, kAboutPageId, about.page_position, title, kContent, [&] {
    const ImVec2 origin = ImGui::GetCursorScreenPos();
    const std::string_view text = licence ? licence_text(i18n::current_language()) : third_party_notices();
    common::bordered_child_ui(context, {{origin.x + 10.0f, origin.y + 10.0f}, {origin.x + kContent.x - 10.0f, origin.y + kContent.y - 45.0f}},
                              [&] {
                                // The scroll box sets a narrow content width; the text wraps at the box.
      ImGui::PushTextWrapPos(ImGui::GetWindowWidth() - ImGui::GetStyle().ScrollbarSize - 6.0f);
                                // Takes the text as a range and unformatted, so percent signs in a
                                // licence print as they are.
                                ImGui::TextUnformatted(text.data(), text.data() + text.size());
                                ImGui::PopTextWrapPos();
                              });
    // With 560 by 420 content the button starts at 469, 387, which is 12 below the text box ending
    // at 375.
    if (form_button(context, i18n::tr("OK"), {origin.x + kContent.x - 75.0f - 16.0f, origin.y + kContent.y - 33.0f}))
      about.page.reset();
  });
  if (closed) about.page.reset();
}

}  // namespace haldora::app
