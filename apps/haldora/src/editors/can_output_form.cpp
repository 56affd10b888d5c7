// The CAN output form of the hardware-information messages.

#include <fmt/format.h>

#include "editors/input_form_frame.hpp"
#include "editors/input_forms.hpp"
#include "haldora/bus_editor/widgets.hpp"
#include "haldora/common/text.hpp"
#include "haldora/editors/winforms.hpp"
#include "haldora/editors/winforms/bus_widgets.hpp"
#include "haldora/editors/winforms/combo_box.hpp"
#include "haldora/editors/winforms/fonts.hpp"
#include "haldora/i18n.hpp"

namespace haldora::editors {
namespace {

namespace wf = winforms;

// What the controls of the form show.
struct CanOutputState {
  std::uint8_t bus = 0;
  std::string rx_text;
  std::string tx_text;
  std::optional<std::string> message;
};

std::string id_text(std::uint32_t id) { return fmt::format("0x{:02X}", id); }

constexpr std::string_view kTxMissing = "Please Enter Tx CAN Message ID";

}  // namespace

bool can_output_form(gui::DrawArea& area, DeviceInput& input, std::uint8_t can_count) {
  const ImGuiID id = form_id(area, "hwinfo");
  InputDraft draft;
  if (auto stored = area.memory().read<InputDraft>(id); fresh_frame(area, id) && stored) {
    draft = std::move(*stored);
  } else {
    draft = {clone_device_input(input), false};
  }
  const ImGuiID state_id = area.make_id("can-output-controls");
  CanOutputState state;
  bool refill = false;
  if (auto stored = area.memory().read<CanOutputState>(state_id); fresh_frame(area, state_id) && stored) {
    state = std::move(*stored);
  } else {
    refill = true;
  }

  auto& messages = draft.input.hw_info_messages;
  if (messages.empty()) {
    check_id_ranges(messages, 0, 0x201, 0x101);
    draft.changed = true;
  }
  if (refill) {
    state = {};
    state.bus = first_message_bus(messages);
    state.rx_text = messages.empty() ? "0x101" : id_text(messages.front().rx_id);
    state.tx_text = messages.empty() ? "0x201" : id_text(messages.front().tx_id);
  }

  std::vector<std::string> names;
  std::vector<wf::ComboItem<std::uint8_t>> items;
  names.reserve(can_count);
  for (std::uint8_t i = 0; i < can_count; ++i) names.push_back(fmt::format("CAN {}", i));
  for (std::uint8_t i = 0; i < can_count; ++i) items.push_back({i, names[i]});

  FormFrame form(area, {259.0f, 140.0f});
  form.label(11.0f, 9.0f, i18n::tr("Output Bus"));
  bool edited = wf::combo_box_u8(form.inner(), form.at(11.0f, 25.0f, 107.0f, 21.0f), "cbOutput", state.bus, items);
  form.label(11.0f, 51.0f, i18n::tr("Rx Ident"));
  edited |= hex_id_box(form.inner(), form.at(11.0f, 66.0f, 107.0f, 20.0f), state.rx_text).first;
  form.label(135.0f, 51.0f, i18n::tr("Tx Ident"));
  edited |= hex_id_box(form.inner(), form.at(135.0f, 66.0f, 107.0f, 20.0f), state.tx_text).first;

  if (edited) {
    const std::uint32_t rx = common::parse_hex_u32(state.rx_text).value_or(0);
    const std::uint32_t tx = common::parse_hex_u32(state.tx_text).value_or(0);
    // Every message's identifiers and bus flags count, not only the first
    // message's: a list whose later messages did not follow the first is
    // rewritten too, and that is a change to commit.
    const std::vector<DeviceMessage> before = messages;
    state.message = check_id_ranges(messages, state.bus, tx, rx);
    if (!state.message && messages != before) draft.changed = true;
  }

  if (state.message) {
    const bool under_tx = *state.message == kTxMissing;
    const ImRect at = form.at(under_tx ? 135.0f : 11.0f, 86.0f, 0.0f, 0.0f);
    wf::paint_error_line(form.inner(), at.Min.x, at.Min.y, *state.message, under_tx ? 106.0f : 230.0f);
  }
  gui::DrawArea ok_scope = form.scope(!state.message, "ok");
  bus_editor::widgets::ok_button(ok_scope, form.at(167.0f, 104.0f, 75.0f, 23.0f));
  form.border();

  bool result = false;
  if (wf::shared_form_flag(area.context())) {
    input.hw_info_messages = messages;
    result = draft.changed;
    draft.changed = false;
  }
  area.memory().insert(id, std::move(draft));
  area.memory().insert(state_id, std::move(state));
  return result;
}

}  // namespace haldora::editors
