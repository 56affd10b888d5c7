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
#include "haldora_model/project.hpp"

namespace haldora::editors::inputs {

// The project's triggers: the editors refuse to delete or renumber an input
// that one of them watches.
using haldora_model::project::ProjectTrigger;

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
  bool can_add = false;                       // the add/edit panel is open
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
  std::span<const ProjectTrigger> triggers;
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

// The editors' forms: the grid with its tool buttons and status line, and
// the add/edit panel with its checks. The analog form works on a state its
// caller keeps; the digital form keeps its own under `id`. The GNSS editor
// is in editors/inputs/gnss/editor.hpp.
inline const ImVec2 kDigitalFormSize{498.0f, 264.0f};

namespace analog {
// The grid's columns: picture, channel and sampling sharing the free
// width, the two coefficients fixed.
std::span<const winforms::GridColumn> grid_columns();
void show_analog_editor(gui::DrawArea& area, std::vector<AnalogInput>& rows, AnalogEditorState& state,
                        std::uint8_t channel_count, std::span<const ProjectTrigger> triggers, bool& changed);
}
namespace digital {
std::span<const winforms::GridColumn> grid_columns();
struct DigitalEditorInput {
  bool fresh = false;
  std::vector<DigitalInput>& rows;
  std::uint8_t channel_count = 0;
  std::span<const ProjectTrigger> triggers;
};
bool show_digital_editor(gui::DrawArea& area, ImGuiID id, const DigitalEditorInput& input);
}

// Whether a trigger watches analog input `channel` (an internal-channel
// condition on the analog inputs) or digital input `channel`.
bool watches_analog(std::span<const ProjectTrigger> triggers, std::uint8_t channel);
bool watches_digital(std::span<const ProjectTrigger> triggers, std::uint8_t channel);

// A sampling text as an unsigned 16-bit number (trimmed, one leading "+",
// digits only); 0 for anything else.
std::uint16_t read_sampling_text(std::string_view text);
// A coefficient text as a 32-bit float: trimmed, a finite decimal number of
// magnitude at most the largest float.
std::optional<float> read_coefficient(std::string_view text);

// The column widths of an input grid `width` wide: fixed columns keep
// theirs, share columns get at least their minimum of what is left once the
// row header, the scroll bar (when shown) and the fixed columns are taken.
std::vector<float> input_column_widths(std::span<const winforms::GridColumn> columns, float width,
                                       float row_header_width, bool scroll_bar);

}  // namespace haldora::editors::inputs
