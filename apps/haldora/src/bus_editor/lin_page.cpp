/*
 * Draws the LIN bus page and moves its values between text and LinSettings. lin_page_state fills
 * the page's state from the stored settings once; after that draw_controls edits only this state
 * and reports what happened. lin_bus_page then lets lin_settings_from_page build a complete new
 * record, which yields either a message or settings. Edits use the result just for the message,
 * and OK alone writes it to the project.
 */
#include "bus_editor/lin_page.hpp"

#include <fmt/format.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <array>
#include <charconv>
#include <variant>

#include "bus_editor/pages.hpp"
#include "bus_editor/state.hpp"
#include "bus_editor/widgets/validation_message.hpp"
#include "haldora/bus_editor/widgets.hpp"
#include "haldora/common/char_filters.hpp"
#include "haldora/common/forms.hpp"
#include "haldora/editors/winforms.hpp"
#include "haldora/editors/winforms/buttons.hpp"
#include "haldora/editors/winforms/combo_box.hpp"
#include "haldora/editors/winforms/fonts.hpp"
#include "haldora/editors/winforms/painting.hpp"
#include "haldora/editors/winforms/text_box.hpp"
#include "haldora/i18n.hpp"
#include "haldora/i18n_format.hpp"

namespace haldora::bus_editor {

namespace wf = editors::winforms;
using haldora_model::buses::InterfaceKind;
using haldora_model::buses::LinSettings;

namespace {

// Enough for 65535, the largest value a box accepts.
constexpr std::size_t kBoxLength = 5;
// The position is also the protocol byte that gets stored: 0 for "1.3", 1 for "2.0".
constexpr std::array<std::string_view, 2> kProtocols = {"1.3", "2.0"};

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && is_blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_blank(text.back())) text.remove_suffix(1);
  return text;
}

// The pointer leads into the project's own record, so writing through it changes the project. It
// is null when no interface matches, and also when the matching one holds settings of another
// type.
LinSettings* find_lin(haldora_model::project::Project& project, std::uint8_t index) {
  for (auto& bus : project.interfaces) {
    if (bus.kind != InterfaceKind::Lin || bus.index != index) continue;
    // The first interface of that kind and index decides.
    return std::get_if<LinSettings>(&bus.settings);
  }
  return nullptr;
}

ImRect at(ImVec2 origin, float x, float y, float w, float h) {
  return {{origin.x + x, origin.y + y}, {origin.x + x + w, origin.y + y + h}};
}

// The page's controls for one frame: what the user did with them.
struct LinPageInput {
  bool protocol_changed = false;
  // A master mode click has no flag here: it cannot make a value invalid, so it needs no check
  // until OK.
  bool text_changed = false;
  bool ok = false;
};

// Writes the user's input straight into `page`, valid or not, and leaves checking and storing to
// lin_bus_page.
LinPageInput draw_controls(gui::DrawArea& area, LinPageState& page, ImVec2 origin) {
  gui::GuiContext& context = area.context();
  const gui::FontId font = wf::form_font(context, wf::FormFontFamily::MsSansSerif, 8.25f);
  const ImU32 ink = area.enabled() ? wf::rgb(0x000000) : wf::kDisabledText;
  auto caption = [&](float y, std::string_view text) {
    wf::paint_text_aligned(area, at(origin, 20.0f, y, 106.0f, 21.0f), text, font, ink,
                           wf::alignment(wf::kAlignStart, wf::kAlignCentre));
  };
  LinPageInput input;

  caption(12.0f, i18n::tr("Protocol Version"));
  if (wf::combo_box_str_list(area, at(origin, 130.0f, 12.0f, 110.0f, 21.0f), "lin-protocol", page.protocol_index,
                             kProtocols)) {
    page.protocol_touched = true;
    input.protocol_changed = true;
  }

  struct Box {
    float y;
    std::string_view caption;
    // Points at the page's own string, so typing lands in the state without a copy back.
    std::string* text;
  };
  const Box boxes[] = {
      {40.0f, i18n::tr("Baudrate (bit/s)"), &page.baud_rate},
      {67.0f, i18n::tr("Time Base (ms)"), &page.time_base},
      {94.0f, i18n::tr("Time Jitter (ms)"), &page.time_jitter},
  };
  for (const Box& box : boxes) {
    caption(box.y, box.caption);
    wf::TextBoxStyle style;
    style.text = box.text;
    style.max_length = kBoxLength;
    style.filter = common::is_digit_char;
    if (wf::text_box(area, style, at(origin, 130.0f, box.y, 110.0f, 21.0f)).changed) input.text_changed = true;
  }

  const ImRect master = at(origin, 20.0f, 120.0f, 88.0f, 17.0f);
  const gui::Response master_response = gui::interact(area, master, area.make_id("lin-master-mode"), gui::Sense::Click);
  // Flipped before painting, so the box shows its new state in the frame of the click.
  if (master_response.clicked) page.master_mode = !page.master_mode;
  widgets::paint_check_box(area, master, page.master_mode, i18n::tr("Master Mode"), master_response);

  // A plain button: the window is asked to close only once the values
  // have been accepted, so a refusal stays in view.
  wf::ButtonStyle ok;
  ok.text = i18n::tr("OK");
  input.ok = wf::button(area, ok, at(origin, 170.0f, 143.0f, 75.0f, 23.0f)).clicked && area.enabled();
  return input;
}

}  // namespace

LinPageState lin_page_state(const LinSettings& settings) {
  LinPageState page;
  page.baud_rate = std::to_string(settings.lin_bit_rate);
  page.time_base = std::to_string(settings.time_base);
  page.time_jitter = std::to_string(settings.time_jitter);
  page.master_mode = settings.master_mode == 1;
  // Any non-zero byte shows as "2.0" and, the line above, only 1 shows as master. A stored 3 or a
  // master byte of 2 is thus displayed in simplified form; lin_settings_from_page takes care to
  // keep such bytes.
  page.protocol_index = settings.protocol_version != 0 ? 1 : 0;
  return page;
}

std::expected<std::uint16_t, std::string> parse_u16_in_range(std::string_view text, std::string_view field,
                                                             std::uint16_t low, std::uint16_t high) {
  const auto refusal = [&] {
    return std::unexpected(i18n::trf("{}: enter a number from {} to {}", field, low, high));
  };
  std::string_view digits = trimmed(text);
  // One sign is dropped after trimming, so " +19200 " reads as 19200, while "++5" and "+ 5" fail
  // the digit check below.
  if (digits.starts_with('+')) digits.remove_prefix(1);
  if (digits.empty()) return refusal();
  for (const char c : digits)
    if (c < '0' || c > '9') return refusal();
  std::uint16_t value = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  // Digits alone may still be too large: 70000 does not fit 16 bits, from_chars reports it, and
  // the user gets the same message as for a value outside the range.
  if (error != std::errc{} || end != digits.data() + digits.size()) return refusal();
  if (value < low || value > high) return refusal();
  return value;
}

std::expected<LinSettings, std::string> lin_settings_from_page(const LinPageState& page, const LinSettings& stored) {
  // Starting from a copy carries over the fields this page does not show, and leaves `stored`
  // untouched on a refusal.
  LinSettings next = stored;
  const bool shown_as_2_0 = page.protocol_index == 1;
  // A stored 3 shows as "2.0" and stays 3 as long as the drop-down is left alone; choosing an item
  // there writes 0 or 1.
  if (page.protocol_touched || shown_as_2_0 != (stored.protocol_version != 0))
    next.protocol_version = static_cast<std::uint8_t>(page.protocol_index);
  // Compares the final box with the stored meaning, so a byte of 2 shown unticked survives, also
  // after ticking and unticking.
  if (page.master_mode != (stored.master_mode == 1)) next.master_mode = page.master_mode ? 1 : 0;
  auto baud = parse_u16_in_range(page.baud_rate, "Baudrate", 1000, 20000);
  if (!baud) return std::unexpected(baud.error());
  auto base = parse_u16_in_range(page.time_base, "Time Base", 1, 65535);
  if (!base) return std::unexpected(base.error());
  auto jitter = parse_u16_in_range(page.time_jitter, "Time Jitter", 0, 65535);
  if (!jitter) return std::unexpected(jitter.error());
  // Assigned after all three checks have passed, in the order their messages take precedence.
  next.lin_bit_rate = *baud;
  next.time_base = *base;
  next.time_jitter = *jitter;
  return next;
}

bool lin_bus_page(gui::DrawArea& area, BusEditorState& state, haldora_model::project::Project& project,
                  std::uint8_t index) {
  LinSettings* settings = find_lin(project, index);
  if (settings == nullptr) {
    label_page(area, lin_missing_sentence(index));
    return false;
  }
  // Filled only when empty. From then on the page's texts count, and half-typed values survive
  // from frame to frame.
  if (!state.lin_page) state.lin_page = lin_page_state(*settings);
  LinPageState& page = *state.lin_page;

  const ImVec2 origin = area.cursor();
  const LinPageInput input = draw_controls(area, page, origin);
  bool changed = false;
  // Without input the last message simply stays. An edit checks all values, so correcting the baud
  // rate can bring up the time base's refusal next.
  if (input.protocol_changed || input.text_changed || input.ok) {
    auto next = lin_settings_from_page(page, *settings);
    if (!next) {
      page.message = next.error();
    } else {
      page.message.reset();
      if (input.ok) {
        // Compared before the move, as afterwards both sides would no longer tell whether a field
        // differed.
        changed = *next != *settings;
        *settings = std::move(*next);
        // Raised for accepted values even if nothing changed: OK closes the window, while
        // `changed` alone tells of a real difference.
        common::context_flag(area.context());
      }
    }
  }
  // The right limit of 166 keeps the message clear of the OK button, which starts at 170 on the
  // same height.
  if (page.message) widgets::paint_message(area, origin.x + 4.0f, origin.y + 143.0f, origin.x, origin.x + 166.0f, *page.message);

  // Drawing may have moved the cursor, so it is put back before the page's full size is reserved.
  ImGui::SetCursorScreenPos(origin);
  ImGui::Dummy({kLinPageWidth, kLinPageHeight});
  return changed;
}

}  // namespace haldora::bus_editor
