// The identifier cells of the message grids.

#include "editors/messages/identifier_box.hpp"

#include <fmt/format.h>

#include "editors/messages/grid_rows.hpp"
#include "editors/messages/rows.hpp"
#include "haldora/common/text.hpp"
#include "haldora/editors/winforms.hpp"
#include "haldora/editors/winforms/text_box.hpp"

namespace haldora::editors::messages {
namespace {

// The ledger holds only a key and a function pointer; this function supplies the type under which
// the memory has to be removed.
void forget_identifier(gui::GuiContext& context, ImGuiID key) { context.memory().remove<IdentifierMemory>(key); }

}  // namespace

IdentifierPass reduce_identifier(const std::optional<IdentifierMemory>& memory, std::uint32_t field,
                                 std::uint32_t limit, int digits, const std::optional<std::string>& edited) {
  IdentifierPass pass;
  pass.field = field;
  if (edited) {
    pass.text = *edited;
  } else if (memory && memory->value == field) {
    pass.text = memory->text;
  } else {
    // The width is a minimum with leading zeros: 0x1A with three digits shows as "0x01A".
    pass.text = fmt::format("0x{:0{}X}", field, digits);
  }
  const std::optional<std::uint32_t> parsed = common::parse_hex_u32(pass.text);
  pass.valid = parsed && *parsed <= limit;
  // A text refused under the old limit may fit the new one. With "0x800" kept under limit 0x7FF, a
  // rise of the limit makes it valid, and it is written to the field without being typed again.
  const bool limit_moved = memory && memory->limit != limit;
  if ((edited || limit_moved) && pass.valid) pass.field = *parsed;
  pass.changed = pass.field != field;
  // The memory takes the resulting field, not the parsed number. A refused text thus stays in step
  // with the unchanged field and is shown again in the next pass.
  pass.memory = {pass.text, pass.field, limit};
  return pass;
}

bool identifier_box(gui::DrawArea& area, const ImRect& cell, std::uint16_t uid, std::uint32_t& field,
                    std::uint8_t type) {
  const ImGuiID key = area.make_id("identifier", uid);
  const std::uint32_t limit = identifier_limit(type);
  const int digits = identifier_digits(type);
  // Two passes may each change the field, and the second reports only its own change, so the
  // result is compared with this first value.
  const std::uint32_t before = field;
  IdentifierPass pass = reduce_identifier(area.memory().read<IdentifierMemory>(key), field, limit, digits, std::nullopt);
  std::string text = pass.text;
  winforms::TextBoxStyle style;
  style.text = &text;
  style.border = false;
  style.text_colour = pass.valid ? winforms::rgb(0x000000) : winforms::rgb(0xFF0000);
  const gui::Response response = winforms::text_box(
      area, style, ImRect(cell.Min.x + 1.0f, cell.Min.y + 1.0f, cell.Max.x - 1.0f, cell.Max.y - 1.0f));
  // The second pass starts from the first one's memory, which already holds the current limit, so
  // only the typed text can change the field here.
  if (response.changed) pass = reduce_identifier(pass.memory, pass.field, limit, digits, text);
  field = pass.field;
  area.memory().insert(key, std::move(pass.memory));
  // Noted on every drawing, changed or not, as this is what keeps a half-typed text from being
  // swept while its cell is in view.
  designer::lists::note_cell_memory(area.context(), key, forget_identifier);
  return field != before;
}

}  // namespace haldora::editors::messages
