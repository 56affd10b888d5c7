// Trigger records without a window: the trigger's sentence, the wizard
// state made new or loaded from a stored trigger, the partition and LED
// rules, storing, and a project's triggers through a configuration build
// and load into the wizard and back.

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "editors/triggers/operands.hpp"
#include "editors/triggers/records.hpp"
#include "haldora_config/service.hpp"
#include "testkit/config_build.hpp"
#include "testkit/python.hpp"
#include "testkit/temp_dir.hpp"

namespace trigger_records_test {

namespace tr = haldora::editors::triggers;
namespace src = haldora_model::project::trigger_source;
using haldora_model::buses::InputSettings;
using haldora_model::project::ProjectStorage;
using haldora_model::project::ProjectTrigger;
using haldora_model::project::TriggerBus;
using tr::LedState;
using tr::TriggerWizardState;

// The first number picks the bus family and the second the bus in it: {0, 1} is written as Can1 in
// a sentence, {1, 1} as CANFD1, and a default TriggerBus gets no bus text. {5, 0} goes with
// digital and internal sources, whose sentences name a channel instead of a bus.
constexpr TriggerBus kCan0{0, 0};
constexpr TriggerBus kCan1{0, 1};
constexpr TriggerBus kChannels{5, 0};

// Sets just the source, action and partition, so a test that depends on another field has to
// assign it itself. Action 0 starts logging and 1 stops it; partition 0 is Master and 1 to 3 are
// the backups.
ProjectTrigger trigger(haldora_model::project::TriggerSource source, std::uint8_t action = 0,
                       std::uint8_t partition = 0) {
  ProjectTrigger t;
  t.source = std::move(source);
  t.action = action;
  t.partition_id = partition;
  return t;
}

// Compares whole sentences, blanks included, because the text is joined from pieces that bring
// their own blanks. A doubled blank, as in "DM1 Count  Increases  on Can0", is expected output and
// must not be tidied in the table.
TEST(TriggerDescription, Sentences) {
  struct Case {
    ProjectTrigger trigger;
    std::string want;
  };
  // The custom flag wins over everything else: the CAN identifier and the 10 second log time set
  // here leave no trace in the wanted text.
  ProjectTrigger custom = trigger(src::CanMessage{kCan0, 0x100, 0, {}, {}});
  custom.custom_condition = 1;
  custom.post_log_time = 10;
  // Partition 1 gives "on Backup 1", while Master is not mentioned at all. post_time_from_trigger
  // keeps its default here, which selects the "only for ... after the FIRST" wording.
  ProjectTrigger backup = trigger(src::CanSignal{kCan0, "Engine", 0x100, 0, "EngineSpeed", 1, 1500, 0}, 0, 1);
  backup.post_log_time = 10;
  backup.pre_log_time = 5;
  // Same log time as the case before, but post_time_from_trigger is 1, so the seconds count from
  // the LAST event. A None source also drops the "when" part.
  ProjectTrigger after_last = trigger(src::None{}, 0, 3);
  after_last.post_log_time = 10;
  after_last.post_time_from_trigger = 1;
  // A stop trigger has no log duration, so the 50 must not show up in the sentence, whereas the
  // pre-trigger time still does.
  ProjectTrigger stop = trigger(src::None{}, 1);
  stop.post_log_time = 50;
  stop.pre_log_time = 3;
  // Varies only the operator and its two limits. Codes 11 to 14 are the range operators and use
  // both values; the others print the first and ignore b.
  const auto oil = [](std::uint8_t op, double a, double b) {
    return trigger(src::CanSignal{kCan0, "Engine", 0x100, 0, "Oil", op, a, b});
  };
  // The kind selects the channel group: 0 ADC, 1 Orientation, 2 Accelerometer, 3 Gyroscope, 4
  // GNSS. The channel is then looked up in that group's names, and an index without a name is
  // printed as its number, as in "Orientation 5" and "GNSS 31".
  const auto internal = [](std::uint8_t kind, std::uint8_t channel, std::uint8_t op, double a, double b = 0) {
    return trigger(src::Internal{kChannels, kind, channel, op, a, b});
  };
  // Identifiers are printed in hexadecimal with at least two digits, so 5 becomes 0x05. Source
  // address 0xFF leaves out the "with SA=" part. GNSS channels 25 and up are geofences: with "=",
  // value 1 reads as inside and 2 as outside, so channel 26 with value 2 is "outside Geofence 2".
  // Value 3, or another operator, falls back to the plain form "GNSS GEOFENCE_2 = 3".
  const Case cases[] = {
      {custom, "Custom condition"},
      {trigger(src::None{}), "Start Logging continuously"},
      {backup,
       "Start Logging on Backup 1 only for 10 seconds after the FIRST trigger event, use 5 seconds Pre-trigger "
       "when EngineSpeed > 1500"},
      {after_last, "Start Logging on Backup 3 on first trigger event and stop 10 seconds after the LAST trigger event"},
      {stop, "Stop Logging, use 3 seconds Pre-trigger"},
      {oil(11, 10, 20), "Start Logging continuously when Oil between 10 and 20 (not including the limits)"},
      {oil(12, 10, 20), "Start Logging continuously when Oil outside 10 to 20 (not including the limits)"},
      {oil(13, -1.5, 2), "Start Logging continuously when Oil between -1.5 and 2 (including the limits)"},
      {oil(14, 0.5, 2.5), "Start Logging continuously when Oil outside 0.5 to 2.5 (including the limits)"},
      {oil(5, 1e20, 0), "Start Logging continuously when Oil <> 1E+20"},
      {oil(4, 0.00001, 0), "Start Logging continuously when Oil <= 1E-05"},
      {oil(7, 0, 0), "Start Logging continuously when Oil Increases 0"},
      {oil(6, 0.1, 0), "Start Logging continuously when Oil 0.1"},
      // A code no stored trigger should hold has no text, and nothing fails.
      {oil(40, 2.5, 0), "Start Logging continuously when Oil2.5"},
      {trigger(src::CanMessage{kCan1, 0x18FECA00, 0, {}, {}}),
       "Start Logging continuously when message with ID 0x18FECA00 is transmitted on Can1"},
      {trigger(src::CanMessage{kCan0, 5, 0, {}, {}}),
       "Start Logging continuously when message with ID 0x05 is transmitted on Can0"},
      {trigger(src::CanMessage{TriggerBus{}, 0x7DF, 0, {}, {}}),
       "Start Logging continuously when message with ID 0x7DF is transmitted on"},
      {trigger(src::CanMessage{TriggerBus{1, 1}, 0x7DF, 0, {}, {}}),
       "Start Logging continuously when message with ID 0x7DF is transmitted on CANFD1"},
      {trigger(src::Dm1{kCan0, 0x03, 9}), "Start Logging continuously when DM1 Counter with SA=0x03  Changes  on Can0"},
      {trigger(src::Dm1{kCan0, 0xFF, 7}), "Start Logging continuously when DM1 Count  Increases  on Can0"},
      {trigger(src::Digital{kChannels, 1, 9}), "Start Logging continuously when Digital Channel 1  Changes"},
      {trigger(src::Digital{kChannels, 2, 7}), "Start Logging continuously when Digital Channel 2 Raises"},
      {trigger(src::Digital{kChannels, 2, 8}), "Start Logging continuously when Digital Channel 2 Falls"},
      {internal(4, 26, 0, 2), "Start Logging continuously when the logger is outside Geofence 2"},
      {internal(4, 25, 0, 1), "Start Logging continuously when the logger is inside Geofence 1"},
      {internal(4, 26, 0, 3), "Start Logging continuously when GNSS GEOFENCE_2 = 3"},
      {internal(4, 28, 1, 1), "Start Logging continuously when GNSS GEOFENCE_4 > 1"},
      {internal(4, 0, 11, 1, 3), "Start Logging continuously when GNSS LATITUDE between 1 and 3 (not including the limits)"},
      {internal(4, 31, 2, 4), "Start Logging continuously when GNSS 31 < 4"},
      {internal(0, 3, 3, 2.5), "Start Logging continuously when ADC Channel 3 >= 2.5"},
      {internal(1, 1, 1, 10), "Start Logging continuously when Orientation Roll > 10"},
      {internal(1, 5, 1, 10), "Start Logging continuously when Orientation 5 > 10"},
      {internal(2, 2, 2, 4), "Start Logging continuously when Accelerometer Z < 4"},
      {internal(3, 0, 10, 4), "Start Logging continuously when Gyroscope X Stays the same 4"},
      // A parameter whose signal is not named leaves the condition empty.
      {trigger(src::RawSignal{kCan0, 1, 5, 0}), "Start Logging continuously when "},
  };
  // EXPECT rather than ASSERT, so one wrong sentence does not hide the results of the rows after
  // it.
  for (const Case& c : cases) EXPECT_EQ(tr::operands::describe_trigger(c.trigger), c.want);
}

// The second argument selects the wording for digital channels, where 7 and 8 become Raises and
// Falls without surrounding blanks. Code 14 is the last one with a text; 15 and 0xFF give an empty
// string. That is why operator 40 with value 2.5 joins up as "Oil2.5" in the sentence test.
TEST(TriggerDescription, OperatorTextsKeepTheirBlanks) {
  EXPECT_EQ(tr::operands::operator_sentence_text(0, false), " = ");
  EXPECT_EQ(tr::operands::operator_sentence_text(6, false), " ");
  EXPECT_EQ(tr::operands::operator_sentence_text(7, false), " Increases ");
  EXPECT_EQ(tr::operands::operator_sentence_text(7, true), "Raises");
  EXPECT_EQ(tr::operands::operator_sentence_text(8, true), "Falls");
  EXPECT_EQ(tr::operands::operator_sentence_text(14, true), " Not in range (inclusive) ");
  EXPECT_EQ(tr::operands::operator_sentence_text(15, false), "");
  EXPECT_EQ(tr::operands::operator_sentence_text(0xFF, true), "");
}

// Values in sentences and in the wizard's boxes agree with Python's
// '%.15G' over doubles of every size. Values of at most fifteen significant
// digits (what users type) agree with it exactly; a full-precision double
// may differ from it in the last digit, because the program's number format
// rounds to 17 digits first and then half up to 15, which the script also
// computes on its own.
TEST(TriggerDescription, NumbersAgreeWithPython) {
  // typed marks values of at most fifteen significant digits. Only for these must the one-step and
  // two-step roundings give the same text.
  struct Value {
    double x;
    bool typed;
  };
  std::vector<Value> values;
  // These sit around the points where the notation changes: 1e14 is still written out in full
  // while 1e15 turns into 1E+15, and 0.0001 stays decimal while 1e-5 becomes 1E-05.
  // 123456789012345 uses all fifteen digits.
  for (double x : {1e20, 1e-5, 0.1, 2.5, 1e15, 1e14, 123456789012345.0, 0.0001, 0.00012345, -7.25, 1e18, -1e18}) {
    values.push_back({x, true});
  }
  // Full-precision values and the ends of the double range, from the smallest subnormal to the
  // largest finite number. They are not marked typed, so a last-digit difference between the two
  // roundings is allowed.
  for (double x : {1.0 / 3.0, 2.0 / 3.0, 1e-300, 4.9e-324, 1.7976931348623157e308}) values.push_back({x, false});
  // The fixed seed makes a failure repeatable with the same standard library, since the generator
  // then delivers the same values in each run.
  std::mt19937_64 random(156);
  std::uniform_int_distribution<int> exponent(-30, 30);
  std::uniform_real_distribution<double> mantissa(1.0, 10.0);
  // The upper limit is the largest integer with fifteen digits; a sixteenth digit would break the
  // promise made by typed.
  std::uniform_int_distribution<std::int64_t> digits(1, 999'999'999'999'999);
  // Each round adds one full-precision value, with alternating sign, and one typed value. With the
  // 17 fixed ones that makes 3017 values.
  for (int i = 0; i < 1500; ++i) {
    values.push_back({(i % 2 ? -1 : 1) * mantissa(random) * std::pow(10.0, exponent(random)), false});
    values.push_back({static_cast<double>(digits(random)) * std::pow(10.0, exponent(random) - 7), true});
  }
  std::vector<std::string> args;
  // Seventeen significant digits are enough to read back exactly the same double, so Python
  // formats the very value under test and not a rounded neighbour. The longest such text, with
  // sign, point and a three-digit exponent, fits well within 40 characters.
  for (const Value& v : values) {
    char text[40];
    std::snprintf(text, sizeof text, "%.17g", v.x);
    args.emplace_back(text);
  }
  // All values go to one Python process, as starting one for each value would be far slower. The
  // answers come back in the order of the arguments.
  const auto run =
      testkit::run_python(std::filesystem::path(HALDORA_TEST_DIR) / "trigger_general_oracle.py", args);
  // Without a successful run there is nothing to compare, so the test stops here and shows the
  // script's output.
  ASSERT_EQ(run.status, 0) << run.output;
  std::istringstream lines(run.output);
  std::size_t mismatches = 0;
  // Reads two words for each value: the text from rounding once to 15 digits, then the one from
  // rounding to 17 and then to 15. Values and answers are paired by position alone, so a missing
  // word must end the test.
  for (const Value& v : values) {
    std::string once, twice;
    ASSERT_TRUE(lines >> once >> twice);
    // Kind 0, channel 1 and operator 0 give the fixed lead "ADC Channel 1 = ", which leaves the
    // number as the only varying part of the sentence.
    const ProjectTrigger t = trigger(src::Internal{kChannels, 0, 1, 0, v.x, 0});
    const std::string sentence = tr::operands::describe_trigger(t);
    tr::ConditionFields fields;
    tr::load_condition(fields, t.source);
    // The sentence and the wizard's box must both show the two-step text, since they are meant to
    // share one number format. The one-step text takes part only for typed values.
    const bool agrees = sentence == "Start Logging continuously when ADC Channel 1 = " + twice &&
                        fields.internal_value1_text == twice && (!v.typed || once == twice);
    if (!agrees) {
      // v is a reference into values, so its distance from the start of the vector is the index of
      // the matching argument.
      ADD_FAILURE() << "value " << args[&v - values.data()] << ": Python " << once << " / " << twice << ", sentence "
                    << sentence << ", box " << fields.internal_value1_text;
      // A broken number format would fail for thousands of values; the loop gives up at the
      // eleventh mismatch to keep the log readable.
      if (++mismatches > 10) break;
    }
  }
}

// ---------------------------------------------------------------------------
// Wizard states and storing.

InputSettings digital_inputs() {
  // Only channels 1 and 2 exist, so a digital trigger on any other channel, such as 7, is refused
  // when these inputs are given to the store.
  InputSettings inputs;
  inputs.digital.push_back({.input_number = 1});
  inputs.digital.push_back({.input_number = 2});
  return inputs;
}

// A state that stores as it is: a CAN identifier condition.
TriggerWizardState ready(std::uint8_t action, std::uint64_t partition = 0, std::size_t count = 0) {
  // A new row alone would be refused, because its action is None and its identifier box holds just
  // "0x"; both are filled in here. count should be the current length of the list: it gives the
  // default name, so 2 yields "Trigger 3". The mode stays 0, which makes the store append.
  TriggerWizardState s = tr::new_trigger_row(count, 1);
  s.action = action;
  s.partition = partition;
  s.condition.can_id_text = "0x100";
  return s;
}

// The first argument is the number of triggers already present and the second the initial state of
// Master, which the row takes over unchanged. The identifier box starts with the bare prefix "0x",
// which storing treats as not filled in.
TEST(TriggerRecords, NewState) {
  const TriggerWizardState s = tr::new_trigger_row(2, 0);
  EXPECT_EQ(s.mode, 0u);
  EXPECT_EQ(s.step, 0u);
  EXPECT_FALSE(s.led_page);
  EXPECT_FALSE(s.error_message);
  EXPECT_EQ(s.name, "Trigger 3");
  EXPECT_EQ(s.action, tr::kActionNone);
  EXPECT_EQ(s.led_time, 3u);
  EXPECT_EQ(s.led_when_active, LedState::On);
  EXPECT_EQ(s.led_default, LedState::Off);
  EXPECT_EQ(s.initial_state, 0);
  EXPECT_EQ(tr::new_trigger_row(0, 1).initial_state, 1);
  EXPECT_EQ(s.condition.trigger_type, tr::TriggerType::ByCANId);
  EXPECT_EQ(s.condition.can_id_text, "0x");
  EXPECT_EQ(s.condition.value1_text, "0");
  EXPECT_EQ(s.condition.internal_value2_text, "0");
}

// Each state departs from a storable one in a single respect, so the wanted message can come from
// one rule only. A refusal must leave both the list and the storage settings as they were.
TEST(TriggerRecords, StoreRefusesWithOneMessageAndChangesNothing) {
  // Five entries fill the list up to kTriggerMaximum, so one more new trigger is refused.
  std::vector<ProjectTrigger> five(5, trigger(src::CanMessage{kCan0, 1, 0, {}, {}}));
  struct Case {
    TriggerWizardState state;
    std::vector<ProjectTrigger> list;
    std::string want;
  };
  // A name made of blanks and tabs counts as empty, because the name is trimmed before the check.
  TriggerWizardState blank = ready(0);
  blank.name = " \t ";
  TriggerWizardState no_action = ready(tr::kActionNone);
  TriggerWizardState no_id = ready(0);
  no_id.condition.can_id_text = "0x";
  // Edits index 5 of a list of five, one past the end. The list is full as well, yet the message
  // is about the missing trigger: the maximum applies to new triggers, not to edits.
  TriggerWizardState gone = ready(0);
  gone.mode = 1;
  gone.edit_index = 5;
  // Partitions run from 0 to 3, so 4 is the first number out of range.
  TriggerWizardState partition = ready(0, 4);
  TriggerWizardState digital = ready(0);
  digital.condition.trigger_type = tr::TriggerType::ByDigital;
  digital.condition.digital_channel = 7;
  const Case cases[] = {
      {blank, {}, "Please enter trigger name"},
      {no_action, {}, "Please select trigger action"},
      {no_id, {}, "Please Enter CAN Message ID"},
      {ready(0, 0, 5), five, "You have reached the maximum allowed triggers"},
      {gone, five, "The trigger no longer exists."},
      {partition, {}, "Select a valid destination partition."},
      {digital, {}, "Digital channel 7 is not configured."},
  };
  const InputSettings inputs = digital_inputs();
  for (const Case& c : cases) {
    // The store works on a copy, which leaves c.list untouched as the reference for the comparison
    // below.
    std::vector<ProjectTrigger> list = c.list;
    ProjectStorage storage;
    storage.initial_enable_state = 0;
    const auto stored = tr::store_trigger(c.state, list, storage, tr::kTriggerMaximum, &inputs);
    // ASSERT, because error() may be read only when the result holds an error.
    ASSERT_FALSE(stored) << c.want;
    EXPECT_EQ(stored.error(), c.want);
    EXPECT_EQ(list, c.list);
    EXPECT_EQ(storage.initial_enable_state, 0);
  }
}

// Fills nearly every field with its own value, so that a mix-up between two fields shows as a
// wrong number. The condition is a parameter with a range operator, which needs both value texts.
TEST(TriggerRecords, StoreNewTrigger) {
  TriggerWizardState s = ready(tr::kActionStart, 2);
  s.name = "  Oil high \n";
  s.log_time = 30;
  s.pre_trigger_time = 4;
  s.debounce_time = 250;
  s.after_last = 1;
  s.new_log = true;
  s.use_led = true;
  s.led_number = 2;
  s.led_when_active = LedState::FastBlink;
  s.led_default = LedState::SlowBlink;
  s.led_time = 9;
  s.condition.trigger_type = tr::TriggerType::ByParameter;
  s.condition.parameter = tr::SignalRef{"Engine", 0x123, 1, "Oil"};
  s.condition.parameter_operator = 11;
  s.condition.value1_text = "10";
  s.condition.value2_text = "20";
  s.condition.can_bus = 1;
  s.condition.picked_file_name = "C:\\dbc\\engine.dbc";
  s.condition.picked_file_name_serialized = "Engine";
  std::vector<ProjectTrigger> list;
  ProjectStorage storage;
  const TriggerWizardState before = s;
  // The result is the index of the stored trigger, 0 for the first. Passing null for the inputs is
  // fine for a parameter condition; they matter for a digital channel.
  ASSERT_EQ(tr::store_trigger(s, list, storage, tr::kTriggerMaximum, nullptr), 0u);
  // The wizard's state is input only: the trimmed name, for example, goes into the trigger and not
  // back into the state.
  EXPECT_EQ(s, before);
  ASSERT_EQ(list.size(), 1u);
  const ProjectTrigger& t = list[0];
  EXPECT_EQ(t.name, "Oil high");
  EXPECT_EQ(t.enabled, 1);
  EXPECT_EQ(t.partition_id, 2);
  EXPECT_EQ(t.initial_enable, 0);  // the first Start Logging trigger on Backup 2
  EXPECT_EQ(t.post_log_time, 30u);
  EXPECT_EQ(t.pre_log_time, 4u);
  EXPECT_EQ(t.hold_off, 250u);
  EXPECT_EQ(t.post_time_from_trigger, 1);
  EXPECT_EQ(t.new_log, 1);
  // A start trigger puts its LED time in the first field, a stop trigger in the second. The fifth
  // is the LED number. The seventh and eighth are the states for start and stop: the trigger's own
  // action gets the active state, here 3 for FastBlink, and the other gets the default, 4 for
  // SlowBlink, which the ninth repeats. The final 1 says the LED is in use.
  EXPECT_EQ(t.led, (haldora_model::project::LedSettings{9, 0, 0, 0, 2, 0, 3, 4, 4, 1}));
  // The texts "10" and "20" arrive as numbers, and can_bus 1 becomes the second CAN bus.
  EXPECT_EQ(t.source, haldora_model::project::TriggerSource(src::CanSignal{kCan1, "Engine", 0x123, 1, "Oil", 11, 10, 20}));
  EXPECT_EQ(t.operator_, 11);
  // The serialized name is stored twice, in database_name and text_3, while the picked path goes
  // unchanged into database_file_name.
  EXPECT_EQ(t.database_name, "Engine");
  EXPECT_EQ(t.text_3, "Engine");
  EXPECT_EQ(t.database_file_name, "C:\\dbc\\engine.dbc");
  EXPECT_EQ(t.description,
            "Start Logging on Backup 2 on first trigger event and stop 30 seconds after the LAST trigger event, use 4 "
            "seconds Pre-trigger when Oil between 10 and 20 (not including the limits)");
}

// Everything that applies to starting is filled in on purpose, so the zeros below show that the
// store drops it for a stop trigger, instead of merely finding it empty.
TEST(TriggerRecords, StoreStopAndZeroLogTime) {
  TriggerWizardState s = ready(tr::kActionStop);
  s.log_time = 30;
  s.pre_trigger_time = 4;
  s.debounce_time = 250;
  s.after_last = 1;
  s.new_log = true;
  s.use_led = true;
  s.led_number = 1;
  s.led_when_active = LedState::FastBlink;
  s.led_default = LedState::On;
  s.led_time = 7;
  // A message picked, then another identifier typed: no database.
  s.condition.picked_message = tr::MessageRef{"Engine", 0x200, 0};
  // The database name is set, but the picked message has identifier 0x200 while the box says
  // 0x100. The typed identifier wins, so the pick no longer describes the message and its database
  // must not be stored.
  s.condition.picked_file_name_serialized = "Engine";
  std::vector<ProjectTrigger> list;
  ProjectStorage storage;
  storage.initial_enable_state = 0;
  ASSERT_EQ(tr::store_trigger(s, list, storage, tr::kTriggerMaximum, nullptr), 0u);
  const ProjectTrigger& t = list[0];
  EXPECT_EQ(t.post_log_time, 0u);
  EXPECT_EQ(t.pre_log_time, 0u);
  EXPECT_EQ(t.hold_off, 0u);
  EXPECT_EQ(t.post_time_from_trigger, 0);
  EXPECT_EQ(t.new_log, 0);
  // The mirror image of a start trigger: the time 7 is in the second field, the eighth holds the
  // active FastBlink (3), and the start state and the default are both On (1).
  EXPECT_EQ(t.led, (haldora_model::project::LedSettings{0, 7, 0, 0, 1, 0, 1, 3, 1, 1}));
  EXPECT_FALSE(t.database_name);
  EXPECT_FALSE(t.text_3);
  EXPECT_FALSE(t.database_file_name);
  // The first trigger on Master sets its state from the action.
  EXPECT_EQ(storage.initial_enable_state, 1);
  // Master's state is kept in the storage settings, so the trigger's own field stays 0 although
  // the action asked for 1.
  EXPECT_EQ(t.initial_enable, 0);

  // With a log time of 0 there is no period to count from the last event, so after_last is
  // ignored. The picked message now matches the typed 0x100, so its database and its third number,
  // 2, are kept.
  TriggerWizardState zero = ready(tr::kActionStart);
  zero.after_last = 1;
  zero.log_time = 0;
  zero.condition.picked_message = tr::MessageRef{"Engine", 0x100, 2};
  zero.condition.picked_file_name_serialized = "Engine";
  // Appending may move the list's elements, which would leave the reference t from above dangling;
  // the checks from here on index the list again.
  ASSERT_EQ(tr::store_trigger(zero, list, storage, tr::kTriggerMaximum, nullptr), 1u);
  EXPECT_EQ(list[1].post_time_from_trigger, 0);
  EXPECT_EQ(list[1].database_name, "Engine");
  EXPECT_EQ(list[1].source,
            haldora_model::project::TriggerSource(src::CanMessage{kCan0, 0x100, 2, std::string("Engine"), {}}));
}

// The list is already full, so this also shows that replacing a trigger passes where adding one
// would be refused. The length stays 5 and the result is the edited index.
TEST(TriggerRecords, StoreEditedTrigger) {
  std::vector<ProjectTrigger> list(5, trigger(src::CanMessage{kCan0, 1, 0, {}, {}}));
  list[3].custom_condition = 1;
  list[3].enabled = 0;
  // The last 0 means that the LED is not in use. The other values are mostly unusual ones, so that
  // resetting them to defaults would be noticed.
  list[3].led = {1, 2, 30, 31, 3, 1, 2, 2, 2, 0};
  list[3].source = src::CanMessage{kCan0, 0x100, 0, std::string("Engine"), std::string("EngineData")};
  list[3].database_name = "Engine";
  TriggerWizardState s = tr::wizard_state_from_trigger(list, 3, 1);
  s.action = 0;
  s.condition.picked_file_name_serialized = "Engine";
  ProjectStorage storage;
  ASSERT_EQ(tr::store_trigger(s, list, storage, tr::kTriggerMaximum, nullptr), 3u);
  EXPECT_EQ(list.size(), 5u);
  EXPECT_EQ(list[3].enabled, 1);
  EXPECT_EQ(list[3].custom_condition, 0);
  // The number in a default name is the index plus one, so index 3 gives "Trigger 4".
  EXPECT_EQ(list[3].name, "Trigger 4");
  // LED off: the other LED fields stay as they were.
  EXPECT_EQ(list[3].led, (haldora_model::project::LedSettings{1, 2, 30, 31, 3, 1, 2, 2, 2, 0}));
  // The same message keeps its name.
  EXPECT_EQ(list[3].source, haldora_model::project::TriggerSource(
                                src::CanMessage{kCan0, 0x100, 0, std::string("Engine"), std::string("EngineData")}));
}

// The initial state belongs to a partition, not to a trigger. Backups keep it in each of their
// triggers, which must agree, and Master keeps it in the storage settings. The steps build on one
// another through list and storage, so their order matters.
TEST(TriggerRecords, PartitionStates) {
  std::vector<ProjectTrigger> list;
  ProjectStorage storage;
  storage.initial_enable_state = 0;
  // The first trigger on Backup 2 starts logging: "Not Logging".
  ASSERT_TRUE(tr::store_trigger(ready(0, 2), list, storage, tr::kTriggerMaximum, nullptr));
  // The stored state carried initial_state 1, but for the first trigger on a partition the action
  // decides: starting implies not logging beforehand, hence 0.
  EXPECT_EQ(list[0].initial_enable, 0);
  // For a backup the answer comes from its triggers. An unused backup gives 0 even when 1 is
  // passed as Master's state, and that argument is returned for partition 0 alone.
  EXPECT_EQ(tr::partition_initial_state(list, 2, 0), 0);
  EXPECT_EQ(tr::partition_initial_state(list, 1, 1), 0);
  EXPECT_EQ(tr::partition_initial_state(list, 0, 1), 1);
  // A later one on Backup 2 set to "Logging" moves the whole partition.
  TriggerWizardState second = ready(0, 2, 1);
  // Backup 2 is already in use, so this time the wizard's choice counts instead of the action, and
  // the store copies it to the earlier trigger too.
  second.initial_state = 1;
  ASSERT_TRUE(tr::store_trigger(second, list, storage, tr::kTriggerMaximum, nullptr));
  EXPECT_EQ(list[0].initial_enable, 1);
  EXPECT_EQ(list[1].initial_enable, 1);
  EXPECT_EQ(tr::partition_initial_state(list, 2, 0), 1);
  // A change on a backup must not reach Master.
  EXPECT_EQ(storage.initial_enable_state, 0);

  // The only trigger on Master moves to Backup 1: Master logs from the start.
  ASSERT_TRUE(tr::store_trigger(ready(0, 0, 2), list, storage, tr::kTriggerMaximum, nullptr));
  // The first start trigger on Master sets its state to 0, by the same rule as for a backup.
  EXPECT_EQ(storage.initial_enable_state, 0);
  // The state has to come from the stored trigger, so that it carries the edit mode and index 2
  // and the store moves that trigger instead of adding a fourth.
  TriggerWizardState moved = tr::wizard_state_from_trigger(list, 2, storage.initial_enable_state);
  moved.partition = 1;
  ASSERT_TRUE(tr::store_trigger(moved, list, storage, tr::kTriggerMaximum, nullptr));
  EXPECT_EQ(storage.initial_enable_state, 1);
  EXPECT_EQ(list[2].partition_id, 1);

  // With another trigger left on Master the state stays.
  std::vector<ProjectTrigger> two = {trigger(src::None{}, 0, 0), trigger(src::None{}, 0, 0)};
  // Starts from 0, so a wrong switch to logging from the start would show as 1.
  ProjectStorage kept;
  kept.initial_enable_state = 0;
  TriggerWizardState away = ready(0, 1);
  // Mode 1 with index 0 turns a new row into an edit of the first trigger. The second one remains
  // on Master, which therefore keeps its state.
  away.mode = 1;
  away.edit_index = 0;
  ASSERT_TRUE(tr::store_trigger(away, two, kept, tr::kTriggerMaximum, nullptr));
  EXPECT_EQ(kept.initial_enable_state, 0);
}

// Choosing an action presets the initial state as long as no other trigger uses the partition:
// stop gives 1, start gives 0. Without an action, or on a used partition, the state is left alone.
TEST(TriggerRecords, ActionInitialState) {
  // One trigger on Backup 1 is enough to make that partition used and the others free.
  const std::vector<ProjectTrigger> list = {trigger(src::None{}, 0, 1)};
  struct Case {
    std::uint8_t action;
    std::uint64_t partition;
    std::uint64_t mode;
    std::uint8_t want;
  };
  const Case cases[] = {
      {tr::kActionStop, 2, 0, 1},    // alone on Backup 2
      {tr::kActionStart, 2, 0, 0},
      {tr::kActionStop, 1, 0, 7},    // Backup 1 already used: unchanged
      {tr::kActionStop, 1, 1, 1},    // the edited trigger itself does not count
      {tr::kActionNone, 2, 0, 7},
  };
  for (const Case& c : cases) {
    TriggerWizardState s = tr::new_trigger_row(1, 0);
    s.action = c.action;
    s.partition = c.partition;
    // In mode 1 the default edit index refers to trigger 0, the only one in the list, so that
    // trigger is left out of the search and Backup 1 counts as free.
    s.mode = c.mode;
    // 7 is neither of the two real states, so finding it afterwards proves that the function did
    // not write.
    s.initial_state = 7;
    tr::apply_action_initial_state(s, list);
    EXPECT_EQ(s.initial_state, c.want) << int(c.action) << " " << c.partition << " " << c.mode;
    // Only the third row is on Backup 1 without editing the trigger that occupies it.
    EXPECT_EQ(tr::partition_used_by_others(s, list), c.partition == 1 && c.mode == 0);
  }
}

// One LED can't signal both a start and a stop. A conflict needs another trigger with the opposite
// action, the same LED number and its LED in use.
TEST(TriggerRecords, LedConflictOnlyAcrossActions) {
  ProjectTrigger start = trigger(src::None{}, 0);
  start.led.linked = 1;
  start.led.number = 0;
  // A stop trigger with LED number 0 but the LED not in use. It must not count, otherwise the
  // start row on LED 0 would report a conflict.
  ProjectTrigger unlit = trigger(src::None{}, 1);
  unlit.led.number = 0;
  const std::vector<ProjectTrigger> list = {start, unlit};
  struct Case {
    std::uint8_t action;
    std::uint8_t led;
    bool use;
    std::uint64_t mode;
    bool want;
  };
  const Case cases[] = {
      {tr::kActionStop, 0, true, 0, true},
      {tr::kActionStart, 0, true, 0, false},
      {tr::kActionStop, 1, true, 0, false},
      {tr::kActionStop, 0, false, 0, false},
      {tr::kActionStop, 0, true, 1, false},  // editing trigger 0 itself
  };
  // Each row changes one condition of the conflicting first row: the action, the LED number, the
  // use of the LED, or the edit mode, which leaves out trigger 0 itself.
  for (const Case& c : cases) {
    TriggerWizardState s = tr::new_trigger_row(2, 0);
    s.action = c.action;
    s.led_number = c.led;
    s.use_led = c.use;
    s.mode = c.mode;
    EXPECT_EQ(tr::led_conflict(s, list), c.want) << int(c.action) << " " << int(c.led) << " " << c.mode;
  }
}

// The reverse of storing: a backup trigger with its LED in use, and a Master trigger with few
// fields set, so that the defaults show.
TEST(TriggerRecords, LoadedState) {
  ProjectTrigger stop = trigger(src::Dm1{kCan1, 5, 8}, tr::kActionStop, 3);
  // Both times are set, 4 for start and 7 for stop. As this is a stop trigger, the wizard must
  // show 7, and it takes the active state from the eighth field (3, FastBlink).
  stop.led = {4, 7, 0, 0, 2, 1, 1, 3, 4, 1};
  stop.initial_enable = 1;
  stop.post_log_time = 12;
  stop.pre_log_time = 2;
  stop.post_time_from_trigger = 1;
  stop.hold_off = 40;
  stop.new_log = 1;
  stop.database_name = "Engine";
  stop.database_file_name = "engine.dbc";
  ProjectTrigger unnamed = trigger(src::CanMessage{kCan0, 0x123, 1, std::string("Engine"), {}});
  unnamed.name.reset();
  // Only text_3 names the database here, while the other trigger has only database_name; either
  // one is enough to fill the wizard's serialized name.
  unnamed.text_3 = "Engine";
  const std::vector<ProjectTrigger> list = {unnamed, stop};

  const TriggerWizardState s = tr::wizard_state_from_trigger(list, 1, 0);
  EXPECT_EQ(s.mode, 1u);
  EXPECT_EQ(s.edit_index, 1u);
  EXPECT_EQ(s.step, 0);
  EXPECT_EQ(s.name, "Trigger 2");
  EXPECT_EQ(s.action, tr::kActionStop);
  EXPECT_EQ(s.partition, 3u);
  // On a backup the trigger's own value counts, so the 0 passed in as Master's state is ignored.
  EXPECT_EQ(s.initial_state, 1);
  EXPECT_EQ(s.log_time, 12u);
  EXPECT_EQ(s.pre_trigger_time, 2u);
  EXPECT_EQ(s.after_last, 1);
  EXPECT_EQ(s.debounce_time, 40u);
  EXPECT_TRUE(s.new_log);
  EXPECT_TRUE(s.use_led);
  EXPECT_EQ(s.led_number, 2);
  EXPECT_EQ(s.led_when_active, LedState::FastBlink);
  EXPECT_EQ(s.led_default, LedState::SlowBlink);
  EXPECT_EQ(s.led_time, 7u);
  EXPECT_EQ(s.condition.picked_file_name, "engine.dbc");
  EXPECT_EQ(s.condition.picked_file_name_serialized, "Engine");
  EXPECT_EQ(s.condition.trigger_type, tr::TriggerType::ByDM1);
  EXPECT_EQ(s.condition.can_bus, 1);
  // Any address other than 0xFF switches the address box on and fills it in hexadecimal, 5 as
  // "0x05". With 0xFF the box stays off.
  EXPECT_TRUE(s.condition.source_address_enabled);
  EXPECT_EQ(s.condition.source_address_text, "0x05");
  EXPECT_EQ(s.condition.dm1_condition, 8);

  const TriggerWizardState m = tr::wizard_state_from_trigger(list, 0, 1);
  EXPECT_EQ(m.name, "Trigger 1");
  EXPECT_EQ(m.initial_state, 1);  // Master keeps the storage settings' state
  EXPECT_FALSE(m.use_led);
  // With the LED not in use, the wizard shows the preset of a new row instead of the stored time.
  EXPECT_EQ(m.led_time, 3u);
  EXPECT_EQ(m.condition.can_id_text, "0x123");
  // The message counts as picked because its source names a database.
  EXPECT_EQ(m.condition.picked_message, (tr::MessageRef{"Engine", 0x123, 1}));
  EXPECT_EQ(m.condition.picked_file_name_serialized, "Engine");
}

// Loading writes only the fields that belong to the source's type. Comparing the whole structure
// therefore also shows that the boxes of the other types keep their values.
TEST(TriggerRecords, LoadedConditions) {
  struct Case {
    haldora_model::project::TriggerSource source;
    tr::ConditionFields want;
  };
  tr::ConditionFields base = tr::new_trigger_row(0, 0).condition;
  // Works on a copy of base, so each row lists just the fields its source is expected to change.
  const auto with = [&](auto change) {
    tr::ConditionFields f = base;
    change(f);
    return f;
  };
  // Some rows pin down edges. A raw signal has no name, so the parameter becomes a BareName. A
  // message on family 5 is not on a CAN bus, so its bus number 2 is not taken over and can_bus
  // keeps its preset. An internal kind of 9 is unknown and loads as None, but its channel,
  // operator and value are still kept.
  const Case cases[] = {
      {src::None{}, base},
      {src::CanSignal{kCan1, "Engine", 0x18FEF100, 3, "Rpm", 13, 0.1, 2.5e20},
       with([](auto& f) {
         f.trigger_type = tr::TriggerType::ByParameter;
         f.parameter = tr::SignalRef{"Engine", 0x18FEF100, 3, "Rpm"};
         f.parameter_operator = 13;
         f.value1_text = "0.1";
         f.value2_text = "2.5E+20";
         f.can_bus = 1;
       })},
      {src::RawSignal{TriggerBus{1, 3}, 2, -4, 0},
       with([](auto& f) {
         f.trigger_type = tr::TriggerType::ByParameter;
         f.parameter = tr::BareName{};
         f.parameter_operator = 2;
         f.value1_text = "-4";
         f.can_bus = 3;
       })},
      {src::CanMessage{TriggerBus{5, 2}, 0x7, 0, {}, {}},
       with([](auto& f) { f.can_id_text = "0x07"; })},
      {src::Dm1{kCan0, 0xFF, 9},
       with([](auto& f) {
         f.trigger_type = tr::TriggerType::ByDM1;
         f.dm1_condition = 9;
       })},
      {src::Digital{kChannels, 2, 8},
       with([](auto& f) {
         f.trigger_type = tr::TriggerType::ByDigital;
         f.digital_channel = 2;
         f.digital_condition = 8;
       })},
      {src::Internal{kChannels, 4, 26, 0, 1e-5, 0},
       with([](auto& f) {
         f.trigger_type = tr::TriggerType::ByInternalChannel;
         f.internal_type = tr::InternalChannelType::GNSS;
         f.internal_channel = 26;
         f.internal_operator = 0;
         f.internal_value1_text = "1E-05";
       })},
      {src::Internal{kChannels, 9, 1, 1, 2, 0},
       with([](auto& f) {
         f.trigger_type = tr::TriggerType::ByInternalChannel;
         f.internal_type = tr::InternalChannelType::None;
         f.internal_channel = 1;
         f.internal_operator = 1;
         f.internal_value1_text = "2";
       })},
  };
  for (const Case& c : cases) {
    tr::ConditionFields fields = base;
    tr::load_condition(fields, c.source);
    // The index tells which source type failed; the two internal rows, and likewise other rows of
    // one type, share a number.
    EXPECT_EQ(fields, c.want) << c.source.index();
  }
}

// The original is changed after copying, once in the name and once inside the source, to show that
// the copy shares no text with it.
TEST(TriggerRecords, CloneIsAFullCopy) {
  ProjectTrigger t = trigger(src::CanSignal{kCan0, "Engine", 0x100, 0, "Oil", 1, 2, 0}, 1, 2);
  t.name = "Oil";
  t.description = "Stop Logging on Backup 2 when Oil > 2";
  t.database_file_name = "engine.dbc";
  const ProjectTrigger copy = tr::clone_trigger(t);
  EXPECT_EQ(copy, t);
  t.name->append("!");
  std::get<src::CanSignal>(t.source).signal_name = "Fuel";
  EXPECT_EQ(copy.name, "Oil");
  EXPECT_EQ(std::get<src::CanSignal>(copy.source).signal_name, "Oil");
}

// ---------------------------------------------------------------------------
// A project's triggers through the configuration library and the wizard.

const InputSettings* channel_inputs(const haldora_model::project::Project& project) {
  // Returns the first interface whose settings are input settings, or null if the project has
  // none. The pointer refers into the project, so it is valid only while the interfaces are not
  // changed.
  for (const auto& interface : project.interfaces) {
    if (const auto* inputs = std::get_if<InputSettings>(&interface.settings)) return inputs;
  }
  return nullptr;
}

// The names of the fields in which two triggers differ.
std::string differences(const ProjectTrigger& a, const ProjectTrigger& b) {
  std::string out;
  // Comparing field by field lets a failure name the fields instead of just reporting two unequal
  // triggers. A field added to ProjectTrigger needs a line here as well, or a difference in it
  // goes unnoticed.
  const auto note = [&](bool same, const char* name) {
    if (!same) out += std::string(out.empty() ? "" : ", ") + name;
  };
  note(a.name == b.name, "name");
  note(a.database_name == b.database_name, "database_name");
  note(a.text_3 == b.text_3, "text_3");
  note(a.text_4 == b.text_4, "text_4");
  note(a.source == b.source, "source");
  note(a.operator_ == b.operator_, "operator_");
  note(a.led == b.led, "led");
  note(a.post_log_time == b.post_log_time, "post_log_time");
  note(a.pre_log_time == b.pre_log_time, "pre_log_time");
  note(a.hold_off == b.hold_off, "hold_off");
  note(a.enabled == b.enabled, "enabled");
  note(a.initial_enable == b.initial_enable, "initial_enable");
  note(a.post_time_from_trigger == b.post_time_from_trigger, "post_time_from_trigger");
  note(a.action == b.action, "action");
  note(a.new_log == b.new_log, "new_log");
  note(a.listed_to_stop == b.listed_to_stop, "listed_to_stop");
  note(a.partition_id == b.partition_id, "partition_id");
  note(a.unresolved == b.unresolved, "unresolved");
  note(a.database_file_name == b.database_file_name, "database_file_name");
  note(a.description == b.description, "description");
  note(a.custom_condition == b.custom_condition, "custom_condition");
  return out;
}

// Every trigger of the project loaded into the wizard and stored back in
// its place; empty when each store passed, else the first message.
std::string store_each(haldora_model::project::Project& project) {
  // Every store is an edit of the same index, so the list keeps its length and the loop visits
  // each trigger once. The storage state is read anew for each trigger, because an earlier store
  // may have changed it.
  for (std::size_t i = 0; i < project.triggers.size(); ++i) {
    const auto state = tr::wizard_state_from_trigger(project.triggers, i, project.storage.initial_enable_state);
    const auto stored = tr::store_trigger(state, project.triggers, project.storage, tr::kTriggerMaximum,
                                          channel_inputs(project));
    // Stops at the first refusal; the triggers before it have already been replaced by then.
    if (!stored) return "trigger " + std::to_string(i) + ": " + stored.error();
  }
  return {};
}

// The order is: store once to bring the project into the wizard's shape, build and load it, then
// store the loaded triggers again and compare. The first pass has to come before the build, so
// that differences at the end come from the round trip and not from the test data.
TEST(TriggerRecords, RoundTripThroughConfiguration) {
  // One trigger of each type and internal channel kind, with LEDs on both
  // actions, in the shape the wizard stores.
  haldora_model::project::Project project = testkit::config_build::every_trigger_kind();
  // By reference, since the change has to reach the project itself.
  for (auto& t : project.triggers) {
    // The wizard offers the accelerometer's three axes only.
    if (auto* internal = std::get_if<src::Internal>(&t.source); internal && internal->channel_kind == 2) {
      internal->channel_index = 2;
    }
  }
  // An LED for a start trigger: time 4 in the first field, the active state 3 in the seventh, and
  // both the stop state and the default at 0.
  project.triggers[1].led = {4, 0, 0, 0, 0, 0, 3, 0, 0, 1};
  ASSERT_EQ(store_each(project), "");

  const auto schema = testkit::TempDir::read(testkit::source_dir() / "libs/zvd/data/ZovConfig.xsd");
  auto service = haldora_config::ConfigService::from_schema_text(schema, false);
  ASSERT_TRUE(service) << service.error().text();
  auto built = (*service)->build_zvc(project);
  ASSERT_TRUE(built) << (*built.error()).text();
  // The load fills an emptied copy, so project stays as it was for comparing the number of
  // triggers.
  haldora_model::project::Project loaded = testkit::config_build::emptied(project);
  auto read = (*service)->load_into(loaded, *built, false);
  ASSERT_TRUE(read) << (*read.error()).text();
  // The loop below indexes both lists with the same counter, so differing lengths have to end the
  // test here.
  ASSERT_EQ(loaded.triggers.size(), project.triggers.size());

  // Storing changes the triggers in place; the copy keeps loaded as the record of what the
  // configuration gave.
  haldora_model::project::Project stored = loaded;
  ASSERT_EQ(store_each(stored), "");
  for (std::size_t i = 0; i < loaded.triggers.size(); ++i) {
    SCOPED_TRACE("trigger " + std::to_string(i));
    ProjectTrigger want = loaded.triggers[i];
    // What storing always sets: active on, no custom condition, the
    // sentence; and the database only for a signal or a message that
    // names one (the load gives every trigger the bus's database).
    want.enabled = 1;
    want.custom_condition = 0;
    // A signal always belongs to a database, but a message may be given by its bare identifier, so
    // for a message the source has to be asked.
    const bool names_database =
        std::holds_alternative<src::CanSignal>(want.source) || std::holds_alternative<src::RawSignal>(want.source) ||
        (std::holds_alternative<src::CanMessage>(want.source) &&
         std::get<src::CanMessage>(want.source).database_name.has_value());
    // The file name becomes an empty text, not an absent one, because the wizard had no file name
    // to store. Without a database only database_name is cleared, and the other fields are
    // expected as loaded.
    if (names_database) {
      want.text_3 = want.database_name;
      want.database_file_name = std::string();
    } else {
      want.database_name.reset();
    }
    // Has to come after the custom flag is cleared above, since with the flag set the sentence
    // would be just "Custom condition".
    want.description = tr::operands::describe_trigger(want);
    EXPECT_EQ(differences(stored.triggers[i], want), "");
  }
  // Storing each trigger without changing its partition or initial state must leave Master's
  // state, and the rest of the storage settings, as loaded.
  EXPECT_EQ(stored.storage, loaded.storage);
}

}  // namespace trigger_records_test
