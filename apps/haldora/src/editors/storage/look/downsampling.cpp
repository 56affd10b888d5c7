/*
 * Runs an editable combo whose seconds can be typed or picked from a list. The text lives in the
 * area's memory between frames, and both ways of entry end up in it. The caller's time is written
 * only in a frame that edited the text, and only if the text then parses within range.
 */
#include "editors/storage/look/downsampling.hpp"

#include <imgui_internal.h>

#include <charconv>
#include <string>

#include "haldora/editors/designer/readers.hpp"
#include "haldora/editors/winforms/combo_box.hpp"
#include "haldora/editors/winforms/text_box.hpp"

namespace haldora::editors::storage::look {

namespace wf = winforms;

// The plus is dropped first because std::from_chars does not accept one. "+060" gives 60; "+",
// "++5", "1.5" and "3601" give nullopt.
std::optional<std::uint32_t> read_downsampling_text(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  std::uint32_t value = 0;
  // Digits alone can still overflow: 4294967296 passes the loop, but from_chars reports it as out
  // of range.
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  if (value < 1 || value > 3600) return std::nullopt;
  return value;
}

void downsampling_combo(bool enabled, std::size_t index, ImGuiID parent, std::array<std::uint32_t, 3>& times,
                        bool& changed, const designer::FormView& form, gui::DrawArea& area) {
  if (index >= times.size()) return;
  const ImGuiID text_id = ImHashData(&index, sizeof index, ImHashStr("downsampling", 0, parent));
  // `times[index]` only seeds the text while none is stored; afterwards the stored text is what
  // shows.
  std::string text = area.memory().read<std::string>(text_id).value_or(std::to_string(times[index]));

  const std::string control = "cbDown" + std::to_string(index + 1);
  const ImRect rect = designer::control_rect(form, control);
  gui::DrawArea scope = area.child(area.rect(), area.make_id("downsampling", index));
  if (!enabled) scope.disable();

  // The text box takes the pointer first over its part of the box, so it
  // is submitted first; it is painted over the box on the upper channel.
  ImDrawList& painter = scope.painter();
  painter.ChannelsSplit(2);
  painter.ChannelsSetCurrent(1);
  wf::TextBoxStyle box;
  box.text = &text;
  box.border = false;
  box.back_colour = IM_COL32(0, 0, 0, 0);
  box.read_only = !scope.enabled();
  const ImRect edit({rect.Min.x + 2.0f, rect.Min.y + 2.0f}, {rect.Max.x - 17.0f, rect.Max.y - 2.0f});
  const gui::Response typed = wf::text_box(scope, box, edit);
  painter.ChannelsSetCurrent(0);
  const auto preset = [](std::size_t i) { return kDownsamplingPresets[i]; };
  // The list entry is matched by exact text, so "05" marks no preset although it is accepted as 5.
  const auto picked = wf::drop_down(
      scope, rect, wf::chained_id(scope, "haldora-combo", {form.name, control}), wf::combo_look(), std::string_view(),
      kDownsamplingPresets.size(), preset, [&](std::size_t i) { return kDownsamplingPresets[i] == text; },
      rect.GetWidth() - 2.0f);
  painter.ChannelsMerge();

  bool edited = typed.changed && scope.enabled();
  if (picked && scope.enabled()) {
    text = std::string(kDownsamplingPresets[*picked]);
    edited = true;
  }
  if (edited) {
    if (const auto value = read_downsampling_text(text)) {
      if (*value != times[index]) changed = true;
      times[index] = *value;
    }
  }
  // Stored even when rejected; otherwise a half-typed or emptied box would jump back to the last
  // accepted time on the next frame.
  area.memory().insert<std::string>(text_id, std::move(text));
}

}  // namespace haldora::editors::storage::look
