#pragma once
// The Triggers pane: the trigger list (tool strip and grid) at the left,
// while a trigger is made or edited the wizard panel at the right and the
// "Current Trigger" text under the list, and the pane's two message boxes
// (the list's message and the delete question).

#include <imgui.h>
#include <imgui_internal.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "dbc/model.hpp"
#include "editors/triggers/trigger_list.hpp"
#include "editors/triggers/wizard.hpp"
#include "haldora/editors/designer/form.hpp"
#include "haldora/gui/draw_area.hpp"
#include "haldora_model/buses.hpp"

namespace haldora::editors::triggers {

// The width of the wizard panel and the height of the "Current Trigger"
// panel under the list.
inline constexpr float kWizardWidth = 284.0f;
inline constexpr float kCurrentTriggerHeight = 58.0f;

// What the pane works on each frame.
struct TriggersPaneInput {
  std::vector<ProjectTrigger>& triggers;
  ProjectStorage& storage;
  bool& modified;
  const haldora_model::buses::InputSettings* inputs = nullptr;
  std::span<const dbc::model::DbcDatabase> databases;
  WizardLimits limits;
};

// The stored trigger form laid into `area` for the pane's state: the panels
// of the wizard's step shown, the others hidden, and the texts and
// visibilities the condition fields decide.
designer::FormView triggers_form_view(const ImRect& area, const TriggersPaneState& pane,
                                      const haldora_model::buses::InputSettings* inputs);

// One frame of the list: New, Edit and Delete and the grid, drawn disabled
// and inert unless `enabled`.
void show_trigger_list(gui::DrawArea& ui, const designer::FormView& form, TriggersPaneState& pane,
                       std::vector<ProjectTrigger>& triggers, std::size_t trigger_maximum, std::uint8_t master_state,
                       bool& modified, bool enabled);

// The least room the pane lays its form out in. The wizard's pages keep
// their controls at the stored places from the top while its button row
// keeps to the bottom, so a shorter pane would lay Back, Next and Cancel
// over the action page's lowest boxes (which, drawn first, would take
// their clicks), and a narrower one would cut the wizard. While the wizard
// is open that is the wizard's width and the height at which the lowest
// box of any page still ends above the buttons; the list alone fits any
// room (its grid scrolls).
ImVec2 triggers_pane_least_size(const TriggersPaneState& pane);

// One frame of the whole pane in `ui`'s rectangle; a rectangle smaller than
// the pane's least size scrolls over the form laid out at that size.
void show_triggers_pane(gui::DrawArea& ui, TriggersPaneState& pane, const TriggersPaneInput& in,
                        WizardDrawn* drawn = nullptr);

}  // namespace haldora::editors::triggers

namespace haldora::editors::triggers {

// What the program keeps for the pane: its state, and the library's
// databases as the condition page reads them, taken again when the project,
// its database count or its database revision changes.
struct TriggersFamily {
  TriggersPaneState pane;
  std::vector<dbc::model::DbcDatabase> databases;
  std::uint64_t generation = ~std::uint64_t{0};
  std::uint64_t revision = ~std::uint64_t{0};
  std::size_t count = 0;
  // The project the pane state belongs to: another project starts afresh.
  std::uint64_t pane_generation = 0;
};

}  // namespace haldora::editors::triggers
