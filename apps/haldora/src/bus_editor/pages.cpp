/*
 * Builds the bus editor's short sentences and paints its plain text pages. The sentence functions
 * return finished strings, which a caller can hand to a page as text. A page reads the area's
 * cursor as its origin, paints its text at fixed offsets from there through line(), and uses the
 * measured widths to size itself. Painting comes first and reserve() last, because the width to
 * reserve is known only once the text has been laid out.
 */
#include "bus_editor/pages.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "haldora/editors/winforms.hpp"
#include "haldora/editors/winforms/fonts.hpp"
#include "haldora/editors/winforms/painting.hpp"
#include "haldora/i18n.hpp"

namespace haldora::bus_editor {

namespace wf = editors::winforms;

namespace {

bool chinese() { return i18n::current_language() == i18n::UiLanguage::Chinese; }

constexpr float kMargin = 12.0f;
constexpr float kMinWidth = 280.0f;

ImU32 text_colour(const gui::DrawArea& area) { return area.enabled() ? wf::rgb(0x000000) : wf::kDisabledText; }

// One line of `text` with its top-left corner at `at`; its width.
float line(gui::DrawArea& area, ImVec2 at, std::string_view text, const gui::FontId& font) {
  const wf::LaidText laid = wf::layout_text(area.context(), text, font, text_colour(area), false, 0.0f);
  wf::paint_text(area.painter(), at, laid);
  return laid.size.x;
}

// The text is painted at absolute positions, which tells ImGui's layout nothing, so the cursor
// goes back to the page's corner and a dummy item claims the size.
ImVec2 reserve(const gui::DrawArea& area, ImVec2 size) {
  ImGui::SetCursorScreenPos(area.cursor());
  ImGui::Dummy(size);
  return size;
}

}  // namespace

std::string log_all_sentence(haldora_model::buses::InterfaceKind kind, std::uint8_t index) {
  // to_string promotes the 8-bit index to int, so 0 becomes the digit "0" and not a character.
  const std::string bus = haldora_model::buses::kind_text(kind) + std::to_string(index);
  if (chinese()) return fmt::format("{} 的全部报文将记录到内部存储。", bus);
  return fmt::format("All messages from {} are logged to the internal storage.", bus);
}

std::string errors_sentence(std::uint8_t index) {
  if (chinese()) return fmt::format("CAN{} 的错误将记录到内部存储。", index);
  return fmt::format("Errors from CAN{} are logged to the internal storage.", index);
}

std::string can_missing_sentence(std::uint8_t index) {
  if (chinese()) return fmt::format("此项目中没有 CAN{}。", index);
  return fmt::format("CAN{} is not in this project.", index);
}

std::string lin_missing_sentence(std::uint8_t index) {
  if (chinese()) return fmt::format("此项目中没有 LIN{}。", index);
  return fmt::format("LIN{} is not in this project.", index);
}

ImVec2 information_page(gui::DrawArea& area, std::string_view heading, std::string_view sentence) {
  gui::GuiContext& context = area.context();
  const ImVec2 origin = area.cursor();
  const gui::FontId bold = wf::form_font(context, wf::FormFontFamily::MsSansSerifBold, 9.0f);
  const gui::FontId regular = wf::form_font(context, wf::FormFontFamily::MsSansSerif, 8.25f);
  const float heading_width = line(area, {origin.x + kMargin, origin.y + kMargin}, heading, bold);
  const float sentence_width = line(area, {origin.x + kMargin, origin.y + kMargin + 24.0f}, sentence, regular);
  // A widest text of 200 gives 224 and is raised to 280, while one of 300 gives 324.
  const float width = std::max(kMinWidth, 2.0f * kMargin + std::max(heading_width, sentence_width));
  return reserve(area, {width, 2.0f * kMargin + 24.0f + 16.0f});
}

ImVec2 label_page(gui::DrawArea& area, std::string_view text) {
  const ImVec2 origin = area.cursor();
  const gui::FontId regular = wf::form_font(area.context(), wf::FormFontFamily::MsSansSerif, 8.25f);
  const float width = line(area, {origin.x + kMargin, origin.y + kMargin}, text, regular);
  return reserve(area, {std::max(kMinWidth, 2.0f * kMargin + width), 2.0f * kMargin + 16.0f});
}

}  // namespace haldora::bus_editor
