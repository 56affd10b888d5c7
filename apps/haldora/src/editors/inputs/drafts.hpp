#pragma once
// The input editors of a Channels interface work on drafts kept in the GUI
// context memory; a draft is made fresh whenever its editor is drawn after
// a frame in which it was not, so leaving an editor drops what was typed
// and not confirmed. The entry points own that rule, the stored draft and
// the selection clamp; the forms draw and check.

#include <imgui.h>
#include <imgui_internal.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "editors/inputs/grids.hpp"
#include "haldora/gui/draw_area.hpp"

namespace haldora::editors::inputs {

// A channel that triggers and other settings refer to: its source and the
// source's number. The input forms refuse to delete or renumber an input
// that one of them names.
enum class ChannelSource : std::uint8_t { Analog, Digital, GnssItem, ImuItem, BusSignal };
struct ProjectChannel {
  ChannelSource source = ChannelSource::Analog;
  std::uint32_t number = 0;
  friend bool operator==(const ProjectChannel&, const ProjectChannel&) = default;
};
using ProjectChannelList = std::vector<ProjectChannel>;

// What OK does with the draft: add a row, or replace row `row`.
struct DraftMode {
  enum class Kind : std::uint8_t { Add, Edit } kind = Kind::Add;
  std::size_t row = 0;
  friend bool operator==(const DraftMode&, const DraftMode&) = default;
};

struct AnalogDraft {
  DraftMode mode;
  std::string coeff_a_text;
  std::string coeff_b_text;
  std::uint16_t sampling_rate = 0;
  std::uint8_t channel = 0;
  std::optional<std::size_t> selected;
  std::string sampling_text;
  std::optional<std::string> message;         // the panel's error
  std::optional<std::string> second_message;  // the status message
  bool can_add = false;                       // the model has a channel left
  friend bool operator==(const AnalogDraft&, const AnalogDraft&) = default;
};
using AnalogEditorState = AnalogDraft;

struct DigitalDraft {
  DraftMode mode;
  std::uint16_t sampling_rate = 0;
  std::uint8_t channel = 0;
  std::optional<std::size_t> selected;
  std::string sampling_text;
  std::optional<std::string> message;
  std::optional<std::string> second_message;
  bool can_add = false;
  friend bool operator==(const DigitalDraft&, const DigitalDraft&) = default;
};
using DigitalEditorState = DigitalDraft;

AnalogDraft clone_analog_draft(const AnalogDraft& draft);
DigitalDraft clone_digital_draft(const DigitalDraft& draft);
InputSettings clone_input_settings(const InputSettings& settings);

// The smallest channel below `count` that no row uses; 0 when every one is
// used or there is none.
std::uint8_t first_free_channel(std::span<const std::uint8_t> used, std::uint8_t count);
AnalogDraft fresh_analog_draft(std::span<const AnalogInput> rows, std::uint8_t channel_count);
DigitalDraft fresh_digital_draft(std::span<const DigitalInput> rows, std::uint8_t channel_count);
// The previous selection held inside `rows` rows (row 0 when there was
// none); none for an empty list.
std::optional<std::size_t> clamp_selection(std::optional<std::size_t> selected, std::size_t rows);

struct InputEditorContext {
  std::uint8_t channel_count = 0;  // of the connected or chosen logger model
  const ProjectChannelList* channels = nullptr;
};

// The editors of a Channels interface; true when the project changed.
bool show_analog_editor(gui::DrawArea& area, std::vector<AnalogInput>& rows, const InputEditorContext& context);
bool show_digital_editor(gui::DrawArea& area, std::vector<DigitalInput>& rows, const InputEditorContext& context);
bool show_gnss_editor(gui::DrawArea& area, InputSettings& settings);

inline const ImVec2 kAnalogFormSize{508.0f, 238.0f};
inline constexpr std::uint8_t kNoToolButton = 255;

// Add, Edit and Delete under each other at `top_left`: 0, 1 or 2 for the
// button used this frame, 255 for none.
std::uint8_t row_tool_buttons(gui::DrawArea& area, ImVec2 top_left, std::string_view form_class);

// "Channel 0" … "Channel n-1"; true when another channel was chosen.
bool channel_combo(gui::DrawArea& area, const ImRect& rect, std::uint8_t channel_count, std::uint8_t& channel);

// The forms the editors draw (the analog and digital forms check and apply
// OK; the GNSS editor is in editors/inputs/gnss/editor.hpp).
namespace analog {
void show_analog_form(gui::DrawArea& area, std::vector<AnalogInput>& rows, AnalogDraft& draft,
                      std::uint8_t channel_count, const ProjectChannelList* channels, bool& changed);
}
namespace digital {
void show_digital_form(gui::DrawArea& area, std::vector<DigitalInput>& rows, ImGuiID id, bool fresh,
                       std::uint8_t channel_count, const ProjectChannelList* channels, bool& changed);
}

}  // namespace haldora::editors::inputs
