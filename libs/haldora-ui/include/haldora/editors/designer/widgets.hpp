#pragma once
// The simple widgets drawn straight from a stored form: everything that is
// only painted (panels, tab pages, tool strips, separators, pictures and
// labels), labels, check boxes, radio buttons, text boxes, the face of a
// read-only combo box, list boxes and split containers. Each takes the view
// and a control name; the caller owns the values and decides what a click
// means.

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "haldora/editors/designer/form.hpp"
#include "haldora/editors/designer/readers.hpp"
#include "haldora/editors/winforms/choices.hpp"
#include "haldora/gui/draw_area.hpp"

namespace haldora::editors::designer {

// Paints the visible painted-only controls of the form, or of `container`
// and everything under it: parents before children.
void static_controls(const FormView& view, gui::DrawArea& area, std::optional<std::string_view> container);

// The names `static_controls` paints, in the order it paints them.
std::vector<std::string_view> static_control_order(const FormView& view, std::optional<std::string_view> container);

// The colour a painted container is filled with.
ImU32 container_back_colour(const FormView& view, std::string_view control_name);

void label(const FormView& view, gui::DrawArea& area, std::string_view control_name, std::string_view text);

// True when the flag changed in this frame.
bool check_box(const FormView& view, gui::DrawArea& area, std::string_view control_name, bool& flag);

// Checked while `choice == value`; a click on it while unchecked stores
// `value`.
template <class Choice>
void radio_button_choice(const FormView& view, gui::DrawArea& area, std::string_view control_name, Choice& choice,
                         Choice value) {
  winforms::radio_button_choice(area, control_rect(view, control_name), choice, value,
                                control_text_label(view, control_name));
}

template <class Choice>
void radio_button_choice_ref(const FormView& view, gui::DrawArea& area, std::string_view control_name,
                             std::reference_wrapper<Choice> choice, Choice value) {
  winforms::radio_button_choice_c(area, control_rect(view, control_name), choice.get(), value,
                                  control_text_label(view, control_name));
}

// The form's text box: its "MaxLength" limits the text, "Multiline" "true"
// makes it multi-line, `masked` hides the characters, `secret` marks a
// password or key also while it shows in clear (see TextBoxStyle::secret).
gui::Response text_box(const FormView& view, gui::DrawArea& area, std::string_view control_name, std::string& text,
                       bool masked, bool secret = false);

// The closed face of a read-only combo box; nothing in a disabled area.
void combo_box_face(const FormView& view, gui::DrawArea& area, std::string_view control_name, std::string_view text);

// A list box over the caller's items; a click selects a row. Flagged rows
// are red. True when a row was double-clicked in this frame.
bool list_box_style(const FormView& view, gui::DrawArea& area, std::string_view control_name,
                    std::span<const std::string> items, std::optional<std::size_t>& selection,
                    const std::vector<bool>& flags);

// Where a split container lays its bar out this frame: given the distance
// the user dragged to (or the stored one) and the room of both panels (the
// container's width less the bar), the first panel's width; 0 or less
// leaves the first panel out, with no bar, and gives the second the whole
// container. The dragged distance stays as the user left it, so a
// container that grows wide again gets it back.
using SplitFit = std::function<float(float distance, float room)>;

// Draws the bar of a split container and records the rectangles of its two
// panels in the view's rectangle overrides. The dragged distance is kept
// for the run of the program.
FormView split_container(FormView view, gui::DrawArea& area, std::string_view control_name,
                         const SplitFit& fit = {});

// The key under which a split container's dragged distance is kept.
std::uint64_t split_distance_key(const FormView& view, const gui::DrawArea& area, std::string_view control_name);

}  // namespace haldora::editors::designer
