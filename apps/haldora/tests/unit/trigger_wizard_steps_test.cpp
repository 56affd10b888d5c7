// The trigger wizard's steps and the Triggers pane's list operations,
// without drawing.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "editors/triggers/operands.hpp"
#include "editors/triggers/trigger_list.hpp"
#include "editors/triggers/wizard_steps.hpp"

namespace trigger_wizard_steps_test {

namespace tr = haldora::editors::triggers;
namespace src = haldora_model::project::trigger_source;
using haldora_model::buses::InputSettings;
using haldora_model::project::ProjectStorage;
using haldora_model::project::ProjectTrigger;
using tr::TriggerWizardState;

// Builds a trigger on CAN message 0x100, the id that shows up again in the descriptions expected
// further down. An LED number of 0xFF means no LED: the link flag is then left as ProjectTrigger
// sets it. Any other number links that LED, and 0 is a real one, because the numbers start at
// zero.
ProjectTrigger on(std::uint8_t partition, std::uint8_t action, std::uint8_t led = 0xFF) {
  ProjectTrigger t;
  t.source = src::CanMessage{{0, 0}, 0x100, 0, {}, {}};
  t.partition_id = partition;
  t.action = action;
  if (led != 0xFF) {
    t.led.linked = 1;
    t.led.number = led;
  }
  return t;
}

// Owns everything a wizard call may change. view() hands out a WizardTarget over these members, so
// a trigger stored through the view is found in `triggers` afterwards, and `selected` and
// `modified` follow in the same way. The Target has to outlive the view taken from it.
struct Target {
  std::vector<ProjectTrigger> triggers;
  ProjectStorage storage;
  InputSettings inputs;
  std::optional<std::size_t> selected;
  bool modified = false;
  tr::WizardTarget view() { return {triggers, storage, &inputs, selected, modified}; }
};

// Each row starts from a state that would pass, breaks one thing and presses Next once.
// wizard_next answers true as long as the wizard stays open, which covers a refused page as well
// as a step forward, so the message and the step tell the two apart.
TEST(TriggerWizardSteps, NextChecksEachStep) {
  struct Case {
    const char* what;
    std::uint8_t step;
    void (*change)(TriggerWizardState&);
    std::optional<std::string> message;  // none: moved on
  };
  const Case cases[] = {
      {"blank name", 0, [](TriggerWizardState& s) { s.name = "  "; }, "Please enter trigger name"},
      {"no action", 0, [](TriggerWizardState& s) { s.action = tr::kActionNone; }, "Please select trigger action"},
      {"action page done", 0, [](TriggerWizardState&) {}, std::nullopt},
      {"LED off", 1, [](TriggerWizardState& s) { s.led_number = 9; }, std::nullopt},
      {"LED past the model's", 1,
       [](TriggerWizardState& s) {
         // With `.leds = 1` in the call below, the only valid number is 0, so 1 is the first one
         // past the end.
         s.use_led = true;
         s.led_number = 1;
       },
       "Please select LED"},
      {"indication time too long", 1,
       [](TriggerWizardState& s) {
         // One second above the limit that the message names.
         s.use_led = true;
         s.led_time = 4294968;
       },
       "Indication time must be at most 4294967 s."},
      {"LED of a Stop trigger", 1,
       [](TriggerWizardState& s) {
         // LED 0 exists on this model, so the range check lets it through. It is refused because
         // the Stop trigger already in the list is linked to it.
         s.use_led = true;
         s.led_number = 0;
       },
       "This LED is already used for another trigger."},
      {"condition missing", 2, [](TriggerWizardState& s) { s.condition.can_id_text = "0x"; },
       "Please Enter CAN Message ID"},
      {"condition given", 2, [](TriggerWizardState&) {}, std::nullopt},
  };
  for (const Case& c : cases) {
    // A fresh target for each row, so nothing a row does can reach the next one.
    Target target;
    target.triggers = {on(0, tr::kActionStop, 0)};
    TriggerWizardState s = tr::new_trigger_row(1, 1);
    s.action = tr::kActionStart;
    s.condition.can_id_text = "0x7DF";
    s.step = c.step;
    // Left over from a supposed earlier refusal. The rows that move on expect no message at all,
    // which proves that a successful Next clears the old one.
    s.error_message = "earlier";
    // Runs after the valid defaults and the step are set, so that the row's fault overrides them.
    c.change(s);
    EXPECT_TRUE(tr::wizard_next(s, target.view(), {.trigger_maximum = 5, .can_buses = 2, .leds = 1})) << c.what;
    EXPECT_EQ(s.error_message, c.message) << c.what;
    EXPECT_EQ(s.step, c.message ? c.step : c.step + 1) << c.what;
    // Going from page to page stores nothing: the list keeps its one trigger until Finish.
    EXPECT_EQ(target.triggers.size(), 1u) << c.what;
  }
}

TEST(TriggerWizardSteps, FinishStoresAndCloses) {
  Target target;
  target.triggers = {on(0, tr::kActionStart), on(1, tr::kActionStart)};
  TriggerWizardState s = tr::new_trigger_row(2, 1);
  s.action = tr::kActionStop;
  s.condition.can_id_text = "0x7DF";
  s.step = 3;
  // Step 3 is the last page, so Next acts as Finish here. False tells the caller to close the
  // wizard.
  EXPECT_FALSE(tr::wizard_next(s, target.view(), {}));
  EXPECT_EQ(target.triggers.size(), 3u);
  // The new trigger goes to the end of the list and becomes the selection: index 2 of three.
  EXPECT_EQ(target.selected, 2u);
  EXPECT_TRUE(target.modified);

  // A refused Finish keeps the wizard open on its page with the message.
  TriggerWizardState more = tr::new_trigger_row(3, 1);
  more.action = tr::kActionStart;
  more.condition.can_id_text = "0x7DF";
  more.step = 3;
  // Cleared after the first Finish set it, so that the check below shows that a refusal leaves the
  // project unmodified. The list holds three triggers by now, and the maximum passed is three.
  target.modified = false;
  EXPECT_TRUE(tr::wizard_next(more, target.view(), {.trigger_maximum = 3}));
  EXPECT_EQ(more.error_message, "You have reached the maximum allowed triggers");
  EXPECT_EQ(more.step, 3);
  EXPECT_FALSE(target.modified);
}

// Going back drops the message but no input. Three calls from step 2 give 1, 0 and 0 again: the
// first page is a floor, and the step does not wrap below it.
TEST(TriggerWizardSteps, BackKeepsWhatWasEntered) {
  TriggerWizardState s = tr::new_trigger_row(0, 1);
  s.name = "Oil";
  s.step = 2;
  s.error_message = "old";
  tr::wizard_back(s);
  EXPECT_EQ(s.step, 1);
  EXPECT_FALSE(s.error_message);
  tr::wizard_back(s);
  tr::wizard_back(s);
  EXPECT_EQ(s.step, 0);
  EXPECT_EQ(s.name, "Oil");
}

TEST(TriggerWizardSteps, ActionPartitionAndLedPicks) {
  // One LED model: a new Stop trigger proposes LED 1.
  TriggerWizardState s = tr::new_trigger_row(0, 1);
  // The action is chosen before the LED is switched on, because the proposal depends on it: Stop
  // gets LED 1 for 3 seconds, and changing to Start puts the number back to 0.
  tr::choose_action(s, tr::kActionStop);
  tr::switch_led(s, true);
  EXPECT_EQ(s.led_number, 1);
  EXPECT_EQ(s.led_time, 3u);
  EXPECT_EQ(s.led_when_active, tr::LedState::On);
  tr::choose_action(s, tr::kActionStart);
  EXPECT_EQ(s.led_number, 0);
  // An edited trigger keeps its LED.
  s.mode = 1;
  // 3 and 9 differ from the proposed 1 and 3 seconds, so a proposal that overwrote an edited
  // trigger would be noticed, even after the LED is switched off and on again.
  s.led_number = 3;
  s.led_time = 9;
  tr::choose_action(s, tr::kActionStop);
  tr::switch_led(s, false);
  tr::switch_led(s, true);
  EXPECT_EQ(s.led_number, 3);
  EXPECT_EQ(s.led_time, 9u);

  const std::vector<ProjectTrigger> list = {on(2, tr::kActionStart)};
  std::vector<ProjectTrigger> backup = list;
  backup[0].initial_enable = 1;
  TriggerWizardState p = tr::new_trigger_row(1, 0);
  // A backup partition takes its initial state from a trigger already on it: partition 2 has one
  // with initial_enable 1. Partition 3 has none and falls back to 0. For partition 0 the last
  // argument decides, here 1.
  tr::choose_partition(p, 2, backup, 0);
  EXPECT_EQ(p.initial_state, 1);
  tr::choose_partition(p, 3, backup, 0);
  EXPECT_EQ(p.initial_state, 0);
  tr::choose_partition(p, 0, backup, 1);
  EXPECT_EQ(p.initial_state, 1);
}

TEST(TriggerWizardSteps, CaptionsAndOfferedTypes) {
  TriggerWizardState s = tr::new_trigger_row(0, 1);
  const std::pair<std::uint8_t, const char*> captions[] = {
      {0, "Select Trigger Action"}, {1, "Select Trigger Type"}, {2, "Define Trigger Condition"}, {3, "Finish Trigger"}};
  for (const auto& [step, want] : captions) {
    s.step = step;
    EXPECT_EQ(tr::step_caption(s), want);
  }
  // The LED page has no step number of its own. It lies over step 1, and its caption wins while
  // the flag is set.
  s.step = 1;
  s.led_page = true;
  EXPECT_EQ(tr::step_caption(s), "Customize LED");

  InputSettings none;
  InputSettings gyro;
  gyro.gyroscope = haldora_model::buses::GyroscopeSettings{};
  InputSettings digital;
  digital.digital.push_back({.input_number = 1});
  // No settings at all count the same as settings without inputs: neither type is offered. A
  // digital input alone does not bring the channel type with it.
  EXPECT_FALSE(tr::digital_type_offered(nullptr));
  EXPECT_FALSE(tr::channel_type_offered(nullptr));
  EXPECT_FALSE(tr::digital_type_offered(&none));
  EXPECT_FALSE(tr::channel_type_offered(&none));
  EXPECT_TRUE(tr::channel_type_offered(&gyro));
  EXPECT_TRUE(tr::digital_type_offered(&digital));
  EXPECT_FALSE(tr::channel_type_offered(&digital));
}

TEST(TriggerWizardSteps, CurrentTriggerSentence) {
  InputSettings inputs;
  TriggerWizardState s = tr::new_trigger_row(0, 1);
  s.partition = 1;
  s.log_time = 10;
  s.condition.can_id_text = "0x7DF";
  EXPECT_EQ(tr::operands::describe_trigger(tr::current_trigger(s, &inputs)),
            "Start Logging on Backup 1 only for 10 seconds after the FIRST trigger event");
  // The message id was entered before the first sentence too, but that one, built at step 0,
  // leaves the condition out. The Stop sentence has the condition and drops the 10 seconds of log
  // time.
  s.step = 2;
  s.action = tr::kActionStop;
  EXPECT_EQ(tr::operands::describe_trigger(tr::current_trigger(s, &inputs)),
            "Stop Logging on Backup 1 when message with ID 0x7DF is transmitted on Can0");
  // An unfinished id is no error here. The sentence simply ends before the condition.
  s.condition.can_id_text = "0x";
  EXPECT_EQ(tr::operands::describe_trigger(tr::current_trigger(s, &inputs)), "Stop Logging on Backup 1");
}

// Blank names are filled from the place in the list, counted from one, and a given name stays. A
// custom condition replaces the whole description.
TEST(TriggersPaneList, NewEditAndNames) {
  std::vector<ProjectTrigger> list(5, on(0, tr::kActionStart));
  list[1].name = "Oil";
  list[3].custom_condition = 1;
  tr::complete_triggers(list);
  EXPECT_EQ(list[0].name, "Trigger 1");
  EXPECT_EQ(list[1].name, "Oil");
  EXPECT_EQ(list[2].name, "Trigger 3");
  EXPECT_EQ(list[4].name, "Trigger 5");
  EXPECT_EQ(list[0].description, "Start Logging continuously when message with ID 0x100 is transmitted on Can0");
  EXPECT_EQ(list[3].description, "Custom condition");

  tr::TriggersPaneState pane;
  tr::new_trigger(pane, list, 5, 1);
  EXPECT_FALSE(pane.wizard);
  EXPECT_EQ(pane.message, "You have reached the maximum allowed triggers");
  // Four triggers of five leave room. The new name follows from the count, 4 + 1, and the earlier
  // refusal's message goes away.
  tr::new_trigger(pane, std::span(list).first(4), 5, 1);
  ASSERT_TRUE(pane.wizard);
  EXPECT_EQ(pane.wizard->name, "Trigger 5");
  EXPECT_FALSE(pane.message);

  // Edit needs a selection inside the list and a trigger without a custom condition. Index 3 has
  // one, and index 5 is past the end of five.
  const std::pair<std::optional<std::size_t>, bool> offered[] = {{std::nullopt, false}, {1, true}, {3, false}, {5, false}};
  for (const auto& [selected, want] : offered) {
    pane.selected = selected;
    EXPECT_EQ(tr::edit_offered(pane, list), want);
  }
  pane.selected = 1;
  tr::edit_trigger(pane, list, 1);
  ASSERT_TRUE(pane.wizard);
  EXPECT_EQ(pane.wizard->mode, 1u);
  EXPECT_EQ(pane.wizard->edit_index, 1u);
  EXPECT_EQ(pane.wizard->name, "Oil");
}

TEST(TriggersPaneList, DeleteAnswers) {
  // master_state is the storage's initial enable state after the answer. It starts at 7, a value
  // that no deletion writes, so a 7 in a row means it was not touched.
  struct Case {
    std::vector<ProjectTrigger> list;
    std::optional<std::size_t> selected;
    bool yes;
    std::size_t left;
    std::uint8_t master_state;
  };
  const Case cases[] = {
      // The only Master trigger goes: Master logs from the start.
      {{on(0, tr::kActionStart), on(1, tr::kActionStart)}, 0, true, 1, 1},
      // The first Master trigger left stops logging: Master starts logging.
      {{on(0, tr::kActionStart), on(0, tr::kActionStop), on(0, tr::kActionStart)}, 0, true, 2, 1},
      {{on(0, tr::kActionStop), on(0, tr::kActionStart)}, 0, true, 1, 0},
      // A backup trigger leaves Master as it was.
      {{on(0, tr::kActionStart), on(2, tr::kActionStart)}, 1, true, 1, 7},
      {{on(0, tr::kActionStart)}, 0, false, 1, 7},
      {{on(0, tr::kActionStart)}, 4, true, 1, 7},
  };
  for (const Case& c : cases) {
    tr::TriggersPaneState pane;
    pane.selected = c.selected;
    pane.delete_question = true;
    std::vector<ProjectTrigger> list = c.list;
    ProjectStorage storage;
    storage.initial_enable_state = 7;
    // The result has to agree with the list: true only when a trigger went. A "no" and a selection
    // past the end both give false, yet the selection and the question are cleared on every
    // answer.
    const bool removed = tr::answer_delete(pane, list, storage, c.yes);
    EXPECT_EQ(removed, list.size() != c.list.size());
    EXPECT_EQ(list.size(), c.left);
    EXPECT_EQ(storage.initial_enable_state, c.master_state);
    EXPECT_FALSE(pane.selected);
    EXPECT_FALSE(pane.delete_question);
  }
}

}  // namespace trigger_wizard_steps_test
