/*
 * Draws child windows in one common look and fills two of them, the update notice and the
 * Encryption Manager. A style gives the content size, `show_child_window` runs the window for one
 * frame and records its position and closing in the caller's `ChildFrame`, and a callback draws
 * the content from the cursor. The notice's height must be worked out before it is drawn, since
 * its check box and buttons are placed upwards from the bottom. The height sum and the drawing
 * share the spacing constants and must change together.
 */
#include "updates/windows.hpp"

#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <utility>

#include "fenwyr_core/utf8.hpp"
#include "haldora/editors/winforms.hpp"
#include "haldora/editors/winforms/buttons.hpp"
#include "haldora/editors/winforms/choices.hpp"
#include "haldora/editors/winforms/fonts.hpp"
#include "haldora/gui/draw_area.hpp"
#include "haldora/i18n.hpp"
#include "haldora_services/rsa_keys.hpp"

namespace haldora::updates {

namespace wf = editors::winforms;
using i18n::tr;

namespace {

constexpr float kTitleBar = 30.0f;
constexpr float kBorder = 1.0f;
// From the headline's bottom to the "What's new" row, the row's height, and
// from the row's top to the list.
constexpr float kRowGap = 8.0f;
constexpr float kWhatsNewRow = 20.0f;
constexpr float kListOffset = 24.0f;
// The check box sits 66 above the content's bottom; it keeps this much
// room below whatever comes above it.
constexpr float kFooter = 66.0f + 8.0f;

}  // namespace

ChildStyle child_style(std::string title, ImVec2 content_size, std::optional<std::string> icon, float dot_pitch) {
  ChildStyle style;
  style.title = std::move(title);
  style.content_size = content_size;
  style.icon = std::move(icon);
  style.back_colour = wf::rgb(0xF0F0F0);
  style.title_bar_colour = wf::rgb(0x404040);
  style.title_text_colour = wf::rgb(0xFFFFFF);
  style.close_glyph_colour = wf::rgb(0xBFBFBF);
  style.close_dot_pitch = dot_pitch;
  style.border_colour = wf::rgb(0x404040);
  style.border_width = kBorder;
  style.title_bar_height = kTitleBar;
  style.title_alignment = 0;
  style.close_box = true;
  // Child windows beside the frame: it goes on working under them.
  style.modal = false;
  return style;
}

common::FormWindowRun show_child_window(gui::GuiContext& context, ChildFrame& frame, const ChildStyle& style,
                                        const std::function<void()>& content) {
  // Worked out from the style in every frame, so the recorded size follows a notice whose list
  // opens or closes.
  frame.size = common::form_window_size(style);
  const common::FormWindowRun run =
      common::run_form_window_at(frame.id, style, frame.position, [&](ImVec2& at, ImVec2 size, bool& closed) {
        common::draw_form_window(context, frame.id, at, size, style, closed, content);
      });
  // The flag is only ever set here, so it stays until the caller clears it or replaces the frame.
  if (run.closed) frame.close = true;
  return run;
}

float estimate_text_rows(std::string_view text, float width) {
  // Written as a negation so that a NaN width is turned away along with zero and negative ones,
  // before the division below.
  if (text.empty() || !(width > 0.0f)) return 1.0f;
  float rows = 0.0f;
  while (true) {
    const std::size_t end = text.find('\n');
    const std::string_view line = text.substr(0, end);
    std::size_t characters = 0;
    // Counts decoded characters, not bytes, so a two-byte letter counts once. The step is the
    // decoded length, which must be at least 1 for the loop to end.
    for (std::size_t i = 0; i < line.size(); ++characters) i += fenwyr_core::utf8::decode_at(line, i).length;
    // 100 characters at width 388 take 560 / 388 = 1.44, so 2 rows. A blank line still takes one,
    // and a text ending in a line break counts the empty line after it.
    rows += std::max(1.0f, std::ceil(static_cast<float>(characters) * 5.6f / width));
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return rows;
}

void changes_list(gui::GuiContext& context, const std::vector<std::string>& lines) {
  ImFont* font = wf::imgui_font(context, wf::form_font(context, wf::FormFontFamily::MsSansSerif, 8.25f));
  ImGui::PushFont(font);
  // `size_notice` counts the same 3 pixels between lines; the horizontal spacing stays as it was.
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, {ImGui::GetStyle().ItemSpacing.x, 3.0f});
  ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + kChangeWidth);
  for (const std::string& line : lines) {
    const std::string label = "\u00B7  " + line;
    // Drawn unformatted, so a percent sign in a change line is shown as it stands.
    ImGui::TextUnformatted(label.c_str(), label.c_str() + label.size());
  }
  ImGui::PopTextWrapPos();
  ImGui::PopStyleVar();
  ImGui::PopFont();
}

// With a one-row headline of 14 and no list the height is 14 + 14 + 74 = 102. A closed list adds 8
// + 20 for 130, and an open one of height 48 adds another 4 + 48 for 182.
float notice_content_height(const WhatsNewState& content) {
  float bottom = 14.0f + content.headline_height;
  if (content.list_offered) {
    bottom += kRowGap + kWhatsNewRow;
    // The list's offset counts from the row's top, and the row's own height is already in the sum,
    // so only the difference of 4 is added.
    if (content.list_open) bottom += kListOffset - kWhatsNewRow + content.list_height;
  }
  return bottom + kFooter;
}

void show_whats_new_window(gui::GuiContext& context, ChildFrame& frame, const ChildStyle& style,
                           WhatsNewState& content) {
  // Both click flags last for one frame, while the tick and the list's open state carry over to
  // the next.
  content.update_now_clicked = false;
  content.later_clicked = false;
  const float width = style.content_size.x, height = style.content_size.y;
  show_child_window(context, frame, style, [&] {
    const ImVec2 origin = ImGui::GetCursorScreenPos();
    gui::DrawArea area = gui::DrawArea::current(context);
    ImDrawList& painter = *ImGui::GetWindowDrawList();
    const float text_width = width - 32.0f;
    const ImVec2 headline{origin.x + 16.0f, origin.y + 14.0f};
    wf::paint_caption(context, {headline, {headline.x + text_width, headline.y + content.headline_height}},
                      content.headline, wf::rgb(0x000000));
    if (content.list_offered && !content.changes.empty()) {
      const ImVec2 row{headline.x, headline.y + content.headline_height + kRowGap};
      ImGui::SetCursorScreenPos(row);
      // The triangle and the list follow a click at once; the window's height was fixed before
      // this call and follows in the next frame.
      if (ImGui::InvisibleButton("##whats-new", {200.0f, kWhatsNewRow})) content.list_open = !content.list_open;
      const ImU32 ink = wf::rgb(0x000000);
      const float cx = row.x + 6.0f, cy = row.y + kWhatsNewRow / 2.0f;
      if (content.list_open) {
        painter.AddTriangleFilled({cx - 4.0f, cy - 2.0f}, {cx + 4.0f, cy - 2.0f}, {cx, cy + 3.0f}, ink);
      } else {
        painter.AddTriangleFilled({cx - 2.0f, cy - 4.0f}, {cx - 2.0f, cy + 4.0f}, {cx + 3.0f, cy}, ink);
      }
      wf::paint_text_aligned(
          context, {{row.x + 16.0f, row.y}, {row.x + 200.0f, row.y + kWhatsNewRow}}, tr("What's new"),
          wf::imgui_font(context, wf::form_font(context, wf::FormFontFamily::MsSansSerif, 8.25f)), ink, 0x0100);
      if (content.list_open) {
        ImGui::SetCursorScreenPos({row.x, row.y + kListOffset});
        ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, {0.0f, 0.0f});
        // ImGui reads a child height of 0 as "take the remaining space", hence the minimum of 1.
        if (ImGui::BeginChild("update-changes-scroll", {text_width, std::max(content.list_height, 1.0f)}, false)) {
          changes_list(context, content.changes);
        }
        // ImGui wants `EndChild` even when `BeginChild` returned false, so it stands outside the
        // condition.
        ImGui::EndChild();
        ImGui::PopStyleVar();
      }
    }
    // Placed from the bottom: at height 182 the box starts at 116, which is 8 below an open list
    // ending at 108.
    wf::form_check_box(area, {{origin.x + 16.0f, origin.y + height - 66.0f}, {origin.x + 236.0f, origin.y + height - 49.0f}},
                       content.dont_ask_again, tr("Don't ask again"));
    wf::ButtonStyle update;
    update.text = tr("Update now");
    // Placed from the right edge: at width 418 this button spans 228 to 316 and "Later" 322 to
    // 402, leaving 6 between them and 16 at the edge.
    if (wf::button(area, update, {{origin.x + width - 190.0f, origin.y + height - 40.0f},
                                  {origin.x + width - 102.0f, origin.y + height - 14.0f}})
            .clicked)
      content.update_now_clicked = true;
    wf::ButtonStyle later;
    later.text = tr("Later");
    if (wf::button(area, later, {{origin.x + width - 96.0f, origin.y + height - 40.0f},
                                 {origin.x + width - 16.0f, origin.y + height - 14.0f}})
            .clicked)
      content.later_clicked = true;
  });
}

void show_encryption_manager_window(const gui::GuiContextHandle& context, key_manager::EncryptionWindow& window) {
  if (!window.open || !context) return;
  key_manager::EncryptionManager& manager = key_manager::made(window.place);
  const auto [w, h] = key_manager::encryption_form_size();
  ChildStyle style = child_style(tr("Encryption Manager"), {w, h}, std::nullopt, 3.0f);
  // The manager's own windows (a new key's label, the delete question) are
  // modal over it: it is modal too, so that they stack in order.
  style.modal = true;
  // Made anew in each frame, so `close` starts out false, and the position has to be copied back
  // below for a moved window to stay where it is.
  ChildFrame frame{key_manager::encryption_window_id(), window.position};
  bool changed = false;
  const common::FormWindowRun run = show_child_window(*context, frame, style, [&] {
    gui::DrawArea area = gui::DrawArea::current(*context);
    wf::apply_form_style(area);
    changed = key_manager::show_encryption_form(context, area, manager, key_manager::encryption_window_id());
  });
  window.position = frame.position;
  if (changed) haldora_services::rsa_keys::forget_cached_logger_keys();
  // Escape counts only while this window is the topmost modal one; otherwise it belongs to a
  // dialog above and must not close the manager too.
  if (frame.close || (run.escape_pressed && run.top_modal)) {
    window.open = false;
    // A negative position makes the next opening centre the window again.
    window.position = {-1.0f, -1.0f};
  }
}

}  // namespace haldora::updates
