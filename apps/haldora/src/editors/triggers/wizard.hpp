#pragma once
// The trigger wizard drawn over the stored trigger form: the step's caption,
// the "Current Trigger" text, the action, type, LED, condition and finish
// pages, the waiting message and the Back, Next, Cancel (or OK) buttons.
// The host decides which panels of the form show (see pane.hpp); the wizard
// draws the controls of its step at their stored places.

#include <imgui.h>
#include <imgui_internal.h>

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "dbc/model.hpp"
#include "editors/triggers/condition.hpp"
#include "editors/triggers/records.hpp"
#include "editors/triggers/wizard_steps.hpp"
#include "haldora/editors/designer/form.hpp"
#include "haldora/gui/draw_area.hpp"
#include "haldora_model/buses.hpp"

namespace haldora::editors::triggers {

// The destination partition box of the action page, which the stored form
// leaves out: its place from the page's top left corner and its size. Its
// bottom is the lowest any page's controls reach.
inline constexpr float kPartitionBoxLeft = 137.0f;
inline constexpr float kPartitionBoxTop = 311.0f;
inline constexpr float kPartitionBoxWidth = 131.0f;
inline constexpr float kPartitionBoxHeight = 21.0f;

// What the wizard reads of the project and the logger model besides the
// trigger list and the storage settings.
struct WizardInputs {
  WizardLimits limits;
  const haldora_model::buses::InputSettings* inputs = nullptr;
  std::span<const dbc::model::DbcDatabase> databases;
  LibraryView* library = nullptr;  // the condition page's tree and find strip
};

// Where the wizard drew what its checks need.
struct WizardDrawn {
  std::string description;  // the "Current Trigger" text
  ImRect description_clip;  // the rows of it that show
  bool description_cut = false;
  bool message_shown = false;
};

// One frame of the wizard. Returns whether it stays open: false after
// Cancel, or once Finish has stored the trigger (then `selected` points at
// it and `modified` is set).
bool show_trigger_wizard(gui::DrawArea& ui, const designer::FormView& form, TriggerWizardState& state,
                         std::optional<std::size_t>& selected, std::vector<ProjectTrigger>& triggers,
                         ProjectStorage& storage, const WizardInputs& in, bool& modified,
                         WizardDrawn* drawn = nullptr);

}  // namespace haldora::editors::triggers
