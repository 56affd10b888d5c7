#pragma once
// The condition step of the trigger wizard: the controls of the panel of
// the trigger type (the database tree with its find strip for parameter and
// message triggers, the combos and text boxes of the others, the geofence
// choices) drawn over the stored trigger form. Every change goes straight
// into the wizard's ConditionFields and the host's LibraryView; the page
// stores nothing in the project and reports no error (the check does).

#include <imgui.h>
#include <imgui_internal.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "dbc/model.hpp"
#include "editors/triggers/condition.hpp"
#include "haldora/editors/designer/form.hpp"
#include "haldora/gui/draw_area.hpp"
#include "haldora_model/buses.hpp"

namespace haldora::editors::triggers {

inline constexpr std::string_view kTriggerForm = "FormTrigger";

// Whether a condition on a geofence (which only ever carries 0, 1 or 2) can
// never hold. Equality, inequality and the change operators are never
// reported.
bool geofence_never_true(TriggerOperator op, double value1, double value2);

enum class GeofenceChoice : std::uint8_t { Inside = 0, Outside = 1, Custom = 2 };

// "=" with value 1 reading 1 is inside, reading 2 outside; anything else is
// a custom condition.
GeofenceChoice geofence_choice(TriggerOperator op, std::string_view value1_text);

// "Other: " with the operator's name and the trimmed value texts ("Other: >
// 1.5", "Other: In range 1 and 2").
std::string custom_geofence_text(TriggerOperator op, std::string_view value1_text, std::string_view value2_text);

// Takes a pick of the tree: in ByCANId a message node, in ByParameter a
// signal node, inside a message of an existing database; any other pick
// changes nothing.
void apply_pick(ConditionFields& fields, std::span<const dbc::model::DbcDatabase> databases,
                const library::tree::NodeKey& node);

// The unit of a picked signal, when its database, message and signal are
// still in the library and the unit is not empty.
std::optional<std::string_view> signal_unit(std::span<const dbc::model::DbcDatabase> databases, const SignalRef& ref);

// The page's rows of the library tree: its height, the indent of a level
// (the expander box is one indent wide) and the top of row `row` when the
// rows start at `top` before scrolling.
inline constexpr float kTreeRowHeight = 18.0f;
inline constexpr float kTreeIndent = 16.0f;
inline float tree_row_top(float top, std::size_t row) { return top + static_cast<float>(row) * kTreeRowHeight; }

// The databases as the tree's entries, made again when they changed.
const std::vector<library::LibraryEntry>& tree_entries(LibraryView& view,
                                                       std::span<const dbc::model::DbcDatabase> databases);

// The find strip: a changed find text sets the filter (trimmed and
// lower-cased, none when empty); the button removes an active filter or
// sets it from the find text.
void find_text_changed(LibraryView& view);
void find_button_clicked(LibraryView& view);

// Where the page drew what the checks of its drawing need.
struct ConditionPageDrawn {
  std::vector<ImRect> units;  // the text rectangle of each painted unit
  std::optional<ImRect> warning;  // the first line of the geofence warning
  ImRect tree_area;
  ImRect find_box;
  ImRect find_button;
  bool channel_combo_disabled = false;
};

// One frame of the page for the fields' trigger type over `form` (the
// stored trigger form as the host lays it out).
void show_condition_page(gui::DrawArea& ui, const designer::FormView& form, ConditionFields& fields, LibraryView& view,
                         std::span<const dbc::model::DbcDatabase> databases,
                         const haldora_model::buses::InputSettings* inputs, ConditionPageDrawn* drawn = nullptr);

}  // namespace haldora::editors::triggers
