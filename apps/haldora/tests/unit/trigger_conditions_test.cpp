// Trigger conditions without a window: the internal channel lists, the
// operator table, the value reader, the condition checks and the geofence
// test.

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "editors/triggers/checks.hpp"
#include "editors/triggers/condition.hpp"
#include "editors/triggers/condition_page.hpp"
#include "editors/triggers/operands.hpp"
#include "testkit/python.hpp"

namespace trigger_conditions_test {

namespace tr = haldora::editors::triggers;
using haldora_model::buses::InputSettings;
using tr::InternalChannelType;
using tr::operands::ChannelEntry;

// Each number becomes one row in the order given, duplicates included, so a test can hand the code
// under test an unsorted list. Members that are not set here keep their defaults.
InputSettings inputs_with(std::vector<std::uint8_t> analog, std::vector<std::uint8_t> gnss) {
  InputSettings inputs;
  for (auto n : analog) inputs.analog.push_back({.input_number = n});
  for (auto n : gnss) inputs.gnss_items.push_back({.item = n});
  return inputs;
}

TEST(TriggerChannelLists, EntriesPerType) {
  // Both lists are unsorted and repeat a number. The expected rows below are ascending and unique:
  // 3, 0, 3 gives channels 0 and 3.
  const InputSettings numbered = inputs_with({3, 0, 3}, {26, 0, 26, 31});
  // A default-constructed settings object is enough to count as configured: its presence gives the
  // three axis rows, not its contents.
  InputSettings gyro_only;
  gyro_only.gyroscope = haldora_model::buses::GyroscopeSettings{};
  InputSettings imu = gyro_only;
  imu.accelerometer = haldora_model::buses::AccelerometerSettings{};
  imu.orientation = haldora_model::buses::OrientationSettings{};
  const std::vector<ChannelEntry> xyz = {{0, "X"}, {1, "Y"}, {2, "Z"}};
  // Points to the settings rather than copying them, so the objects above must outlive the table.
  struct Case {
    const InputSettings* inputs;
    InternalChannelType type;
    std::vector<ChannelEntry> want;
  };
  // GNSS item 31 has no name of its own and shows as its bare number, while 26 reads "Geofence 2".
  // The type None gives no rows even when all three motion sensors are present.
  const Case cases[] = {
      {&numbered, InternalChannelType::ADC, {{0, "Channel 0"}, {3, "Channel 3"}}},
      {&numbered, InternalChannelType::GNSS, {{0, "Latitude"}, {26, "Geofence 2"}, {31, "31"}}},
      {&numbered, InternalChannelType::Orientation, {}},
      {&gyro_only, InternalChannelType::Accelerometer, {}},
      {&gyro_only, InternalChannelType::Gyroscope, xyz},
      {&imu, InternalChannelType::Accelerometer, xyz},
      {&imu, InternalChannelType::Orientation, {{0, "Pitch"}, {1, "Roll"}, {2, "Yaw"}}},
      {&imu, InternalChannelType::None, {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(tr::operands::channel_names(c.inputs, c.type), c.want) << static_cast<int>(c.type);
  }
  // Without a Channels interface every list is empty, even for the types
  // that need no rows.
  for (auto type : tr::kInternalTypes) EXPECT_TRUE(tr::operands::channel_names(nullptr, type).empty());
  EXPECT_EQ(tr::operands::axis_names(), xyz);
}

TEST(TriggerOperators, TableKeepsTwoBlanksAndOffersTen) {
  // Code 15 lies outside the table and gives a null pointer. The loop below dereferences its
  // result unchecked, so it relies on every code up to kLastOperator having an entry.
  ASSERT_EQ(tr::operator_texts(15), nullptr);
  EXPECT_EQ(tr::operator_texts(3)->list, ">=  greater than or equal to");
  EXPECT_EQ(tr::operator_texts(3)->face, ">=  at least");
  EXPECT_EQ(tr::operator_texts(5)->face, "<>  not equal");
  EXPECT_EQ(tr::operator_texts(13)->face, "Between, incl.");
  EXPECT_EQ(tr::operator_texts(14)->name, "Not in range (inclusive)");
  // Each code has a face text, but list and help texts exist for exactly the offered codes. An
  // operator added to the table must therefore keep its texts and kOfferedOperators in step.
  for (tr::TriggerOperator code = 0; code <= tr::kLastOperator; ++code) {
    const bool offered = std::find(tr::kOfferedOperators.begin(), tr::kOfferedOperators.end(), code) !=
                         tr::kOfferedOperators.end();
    const auto* texts = tr::operator_texts(code);
    EXPECT_EQ(!texts->list.empty(), offered) << int(code);
    EXPECT_EQ(!texts->help.empty(), offered) << int(code);
    EXPECT_FALSE(texts->face.empty()) << int(code);
    // A sign and its words are two blanks apart.
    if (code <= 5) {
      EXPECT_NE(texts->list.find("  "), std::string_view::npos) << int(code);
    }
  }
}

// Bus 2 differs from the interface index 0 expected for digital inputs, so the tests can tell a
// CAN condition, which takes its index from the field, from a Channels condition, which does not.
tr::ConditionFields fields_of(tr::TriggerType type) {
  tr::ConditionFields fields;
  fields.trigger_type = type;
  fields.can_bus = 2;
  return fields;
}

TEST(TriggerChecks, CanIdentifiers) {
  // A row has either an id or a message. The message stays null for accepted texts, and is read
  // only when the id is absent.
  struct Case {
    const char* text;
    std::optional<std::uint32_t> id;
    const char* message;
  };
  // The prefix is optional, its case does not matter and outer blanks are dropped. 0x20000000 is
  // one above the largest 29-bit identifier and gets the limit message. 0x100000000 no longer fits
  // 32 bits and gets the same message as unreadable text, as do a lone prefix, an inner blank and
  // a sign.
  const Case cases[] = {
      {"1fffffff", 0x1FFFFFFF, nullptr},
      {"0x1FFFFFFF", 0x1FFFFFFF, nullptr},
      {" 0X7df ", 0x7DF, nullptr},
      {"0x20000000", std::nullopt, "CAN identifiers are at most 0x1FFFFFFF."},
      {"", std::nullopt, "Please Enter CAN Message ID"},
      {"0x", std::nullopt, "Please Enter CAN Message ID"},
      {"12 34", std::nullopt, "Please Enter CAN Message ID"},
      {"+7", std::nullopt, "Please Enter CAN Message ID"},
      {"0x100000000", std::nullopt, "Please Enter CAN Message ID"},
  };
  for (const auto& c : cases) {
    auto fields = fields_of(tr::TriggerType::ByCANId);
    fields.can_id_text = c.text;
    const auto checked = tr::check_condition(fields, nullptr);
    if (c.id) {
      ASSERT_TRUE(checked) << c.text << ": " << checked.error();
      // The whole operand is compared, so this also proves that no message reference appears when
      // none was picked.
      EXPECT_EQ(checked->operand, tr::TriggerOperand(tr::operand::CanIdentifier{*c.id, std::nullopt})) << c.text;
      EXPECT_EQ(checked->interface_kind, tr::kInterfaceCan);
      EXPECT_EQ(checked->interface_index, 2);
    } else {
      ASSERT_FALSE(checked) << c.text;
      EXPECT_EQ(checked.error(), c.message) << c.text;
    }
  }
}

TEST(TriggerChecks, PickedMessageKeptOnlyForItsIdentifier) {
  auto fields = fields_of(tr::TriggerType::ByCANId);
  fields.picked_message = tr::MessageRef{"engine.dbc", 0x18FEF100, 1};
  // The same fields serve both passes and only the text changes. An identifier one higher than the
  // picked message's is still accepted, but the stale reference is dropped and the condition
  // carries the bare number.
  for (const auto& [text, kept] : {std::pair{"0x18FEF100", true}, std::pair{"0x18FEF101", false}}) {
    fields.can_id_text = text;
    const auto checked = tr::check_condition(fields, nullptr);
    ASSERT_TRUE(checked);
    const auto& id = std::get<tr::operand::CanIdentifier>(checked->operand);
    EXPECT_EQ(id.message.has_value(), kept) << text;
    if (kept) {
      EXPECT_EQ(*id.message, *fields.picked_message);
    }
  }
}

TEST(TriggerChecks, SourceAddresses) {
  struct Case {
    bool ticked;
    const char* text;
    std::optional<std::uint8_t> address;
  };
  // With the box ticked the text must be a hex byte: FF passes with or without prefix, 0x100 is
  // one too many and an empty text fails. With the box clear the text is ignored, even "zz", and
  // the address becomes 0xFF.
  const Case cases[] = {
      {true, "FF", 0xFF}, {true, "0x00", 0x00}, {true, "0x100", std::nullopt},
      {true, "", std::nullopt}, {false, "", 0xFF}, {false, "zz", 0xFF},
  };
  for (const auto& c : cases) {
    auto fields = fields_of(tr::TriggerType::ByDM1);
    fields.source_address_enabled = c.ticked;
    fields.source_address_text = c.text;
    fields.dm1_condition = tr::kChanges;
    const auto checked = tr::check_condition(fields, nullptr);
    // Tests whether an address is expected, not its value, so the 0x00 row counts as accepted.
    if (c.address) {
      ASSERT_TRUE(checked) << c.text;
      EXPECT_EQ(checked->operand, tr::TriggerOperand(tr::operand::Dm1{tr::kChanges, *c.address})) << c.text;
      EXPECT_EQ(checked->interface_index, 2);
    } else {
      ASSERT_FALSE(checked) << c.text;
      EXPECT_EQ(checked.error(), "Source Address must be hex 0x00..0xFF");
    }
  }
}

TEST(TriggerChecks, Values) {
  // The messages are spelled out here in full, so a change of wording in the checks has to be
  // repeated in this test.
  constexpr const char* kValue = "Please enter value (a number, '.' for decimals)";
  constexpr const char* kValue2 = "Please enter Value 2 (a number, '.' for decimals)";
  constexpr const char* kRange = "The value is out of range (at most 1E+18 either way).";
  constexpr const char* kOrder = "Value 1 must not be greater than Value 2.";
  struct Case {
    const char* v1;
    const char* v2;
    tr::TriggerOperator op;
    std::optional<tr::ConditionValues> want;
    const char* message;
  };
  // The limit of 1e18 is inclusive either way. 1.000001e18 is readable but too large and gets the
  // range message, whereas 1e400 overflows a double and counts as unreadable. Operators 11 to 14
  // read Value 2 and accept equal bounds. The pair 1 and -2e18 is also in the wrong order, yet
  // reports the range, so the range is checked before the order.
  const Case cases[] = {
      {" 12.5 ", "", 0, tr::ConditionValues{12.5, 0.0}, nullptr},
      {"-3e2", "", 1, tr::ConditionValues{-300.0, 0.0}, nullptr},
      {"12,5", "", 0, std::nullopt, kValue},
      {"inf", "", 0, std::nullopt, kValue},
      {"-infinity", "", 0, std::nullopt, kValue},
      {"nan", "", 0, std::nullopt, kValue},
      {"", "", 0, std::nullopt, kValue},
      {"1e18", "", 0, tr::ConditionValues{1e18, 0.0}, nullptr},
      {"-1E+18", "", 0, tr::ConditionValues{-1e18, 0.0}, nullptr},
      {"1.000001e18", "", 0, std::nullopt, kRange},
      {"1e400", "", 0, std::nullopt, kValue},
      // Value 2 is not read for one-value operators.
      {"5", "not a number", 0, tr::ConditionValues{5.0, 0.0}, nullptr},
      {"20", "10", 11, std::nullopt, kOrder},
      {"10", "10", 11, tr::ConditionValues{10.0, 10.0}, nullptr},
      {"1", "", 14, std::nullopt, kValue2},
      {"1", "-2e18", 12, std::nullopt, kRange},
      {"-1", " 2.5", 13, tr::ConditionValues{-1.0, 2.5}, nullptr},
  };
  for (const auto& c : cases) {
    // Both texts go in untrimmed. For a one-value operator the second result must be 0.0 whatever
    // its text says.
    const auto got = tr::parse_condition_values(c.v1, c.v2, c.op);
    if (c.want) {
      ASSERT_TRUE(got) << c.v1 << " / " << c.v2 << ": " << got.error();
      EXPECT_EQ(*got, *c.want) << c.v1;
    } else {
      ASSERT_FALSE(got) << c.v1 << " / " << c.v2;
      EXPECT_EQ(got.error(), c.message) << c.v1 << " / " << c.v2;
    }
  }
}

// The accepted texts are those Python's float() reads as a finite number
// (over ASCII texts without "inf", "nan" and "_", which float() treats on
// its own terms).
TEST(TriggerChecks, ValueReaderAgreesWithPython) {
  // The long texts separate the size of the digits from the size of the number. 400 nines overflow
  // and are refused, but a 1 with 400 zeros and e-420 is 1e-20 and must be read. Underflow, as in
  // 1e-400, gives zero, which is finite and therefore accepted.
  const std::vector<std::string> texts = {
      " 12.5 ", "-3e2", "12,5", "+7", "+-7", "-+7", "++7", "1e", "e5", ".5", "5.", ".", "-.5", "+.5", "1E+18",
      "1e-400", "-1e-400", "1e400", "-1e400", "0x10", "00012", "1.2.3", "", "  ", "\t3\n", "1 2", "--1", "1e+",
      "3e-2", "0e0", "1e0000000000000000000005", "1e-99999999999999999999", std::string(400, '9'),
      "0." + std::string(400, '0') + "1", "1" + std::string(400, '0') + "e-420", "0.5e-322", "2.2250738585072014e-308",
      "1.7976931348623157e308", "1.8e308", "5 ", " -0", "1e5.5", "1.e3", "-", "+", "0x", "1f", "1.5E-3"};
  // The script's path comes from the build through HALDORA_TEST_DIR. The test fails, rather than
  // being skipped, when the script does not end with status 0.
  const auto run = testkit::run_python(std::filesystem::path(HALDORA_TEST_DIR) / "trigger_float_oracle.py", texts);
  ASSERT_EQ(run.status, 0) << run.output;
  std::istringstream lines(run.output);
  for (const auto& text : texts) {
    std::string line;
    // Answers are matched to texts by position alone, so a missing line ends the test instead of
    // shifting the pairs.
    ASSERT_TRUE(std::getline(lines, line)) << run.output;
    // This compares acceptance, not the number read. The Values test covers the numbers.
    EXPECT_EQ(tr::read_decimal(text).has_value(), line == "1") << "'" << text << "'";
  }
}

// Fills in one field at a time to pin the order of the checks: parameter first, then operator,
// then value.
TEST(TriggerChecks, ParameterSteps) {
  auto fields = fields_of(tr::TriggerType::ByParameter);
  // A valid value is set from the start, so the first two errors can come only from the missing
  // parameter and operator.
  fields.value1_text = "3";
  EXPECT_EQ(tr::check_condition(fields, nullptr).error(), "Please select Parameter");
  const tr::SignalRef ref{"gone.dbc", 0x100, 0, "Speed"};
  fields.parameter = ref;
  EXPECT_EQ(tr::check_condition(fields, nullptr).error(), "Please select operand");
  fields.parameter_operator = 2;
  // The database of the pick need not be in the library any more.
  auto checked = tr::check_condition(fields, nullptr);
  ASSERT_TRUE(checked);
  EXPECT_EQ(checked->operand, tr::TriggerOperand(tr::operand::Parameter{ref, 2, 3.0, 0.0}));
  EXPECT_EQ(checked->interface_kind, tr::kInterfaceCan);
  EXPECT_EQ(checked->interface_index, 2);
  // A parameter may also be a bare name without database or message. It passes the same checks and
  // is stored as that alternative of the variant.
  fields.parameter = tr::BareName{"RPM"};
  checked = tr::check_condition(fields, nullptr);
  ASSERT_TRUE(checked);
  EXPECT_EQ(std::get<tr::operand::Parameter>(checked->operand).signal,
            (std::variant<tr::SignalRef, tr::BareName>(tr::BareName{"RPM"})));
  // Parameter and operator are still valid here, so the check gets as far as the value and reports
  // it.
  fields.value1_text = "x";
  EXPECT_EQ(tr::check_condition(fields, nullptr).error(), "Please enter value (a number, '.' for decimals)");
}

TEST(TriggerChecks, DigitalInputs) {
  InputSettings inputs;
  // Input 1 is the sole digital input. Channel 3 is refused with the same message whether the
  // settings lack it or there are no settings at all.
  inputs.digital.push_back({.input_number = 1});
  auto fields = fields_of(tr::TriggerType::ByDigital);
  fields.digital_channel = 3;
  fields.digital_condition = tr::kDecreases;
  EXPECT_EQ(tr::check_condition(fields, &inputs).error(), "Digital channel 3 is not configured.");
  EXPECT_EQ(tr::check_condition(fields, nullptr).error(), "Digital channel 3 is not configured.");
  fields.digital_channel = 1;
  const auto checked = tr::check_condition(fields, &inputs);
  ASSERT_TRUE(checked);
  EXPECT_EQ(checked->operand, tr::TriggerOperand(tr::operand::Digital{tr::kDecreases, 1}));
  EXPECT_EQ(checked->interface_kind, tr::kInterfaceChannels);
  // The bus number 2 set by fields_of must not leak into a Channels condition.
  EXPECT_EQ(checked->interface_index, 0);
}

TEST(TriggerChecks, InternalChannels) {
  const InputSettings empty;
  struct Case {
    InternalChannelType type;
    const char* message;
  };
  // The settings exist but are empty, so each type must name what is lacking. None is the
  // exception: it asks for a type before looking at the settings.
  const Case cases[] = {
      {InternalChannelType::None, "Select internal channel type first."},
      {InternalChannelType::ADC, "No ADC channels are configured in ChannelBus."},
      {InternalChannelType::Orientation, "Orientation is not configured in ChannelBus."},
      {InternalChannelType::Accelerometer, "Accelerometer is not configured in ChannelBus."},
      {InternalChannelType::Gyroscope, "Gyroscope is not configured in ChannelBus."},
      {InternalChannelType::GNSS, "No GNSS items are configured in ChannelBus."},
  };
  for (const auto& c : cases) {
    auto fields = fields_of(tr::TriggerType::ByInternalChannel);
    fields.internal_type = c.type;
    // A readable value keeps the value check from being the cause of the error.
    fields.internal_value1_text = "1";
    EXPECT_EQ(tr::check_condition(fields, &empty).error(), c.message);
  }

  const InputSettings gnss = inputs_with({}, {0, 26});
  auto fields = fields_of(tr::TriggerType::ByInternalChannel);
  fields.internal_type = InternalChannelType::GNSS;
  // Item 5 is not among the configured items 0 and 26. Having some GNSS items is not enough: the
  // chosen one must be in the list.
  fields.internal_channel = 5;
  fields.internal_value1_text = "1";
  EXPECT_EQ(tr::check_condition(fields, &gnss).error(), "Please select channel");
  // A geofence condition that can never hold still passes.
  fields.internal_channel = 26;
  // Operator 1 is "greater than", so the condition reads "geofence value > 7", while the values
  // are 0, 1 and 2. The check judges whether the input is complete, not whether it can come true.
  fields.internal_operator = 1;
  fields.internal_value1_text = "7";
  const auto checked = tr::check_condition(fields, &gnss);
  ASSERT_TRUE(checked);
  EXPECT_EQ(checked->operand,
            tr::TriggerOperand(tr::operand::InternalChannel{InternalChannelType::GNSS, 26, 1, 7.0, 0.0}));
  EXPECT_EQ(checked->interface_kind, tr::kInterfaceChannels);
}

// The geofence test against every geofence value: a condition can never
// hold when none of 0, 1 and 2 satisfies it.
TEST(TriggerGeofence, NeverTrueEqualsBruteForce) {
  // A second, plain statement of the operators to compare with. 11 excludes its bounds and 13
  // includes them; 12 is the exact opposite of 13, and 14 of 11. With bounds 1 and 2, the value 1
  // satisfies 13 and 14 but not 11 or 12.
  const auto holds = [](tr::TriggerOperator op, double k, double v1, double v2) {
    switch (op) {
      case 0: return k == v1;
      case 1: return k > v1;
      case 2: return k < v1;
      case 3: return k >= v1;
      case 4: return k <= v1;
      case 5: return k != v1;
      case 11: return v1 < k && k < v2;
      case 12: return k < v1 || k > v2;
      case 13: return v1 <= k && k <= v2;
      case 14: return k <= v1 || k >= v2;
      default: return true;  // the change operators are never reported
    }
  };
  std::vector<double> grid;
  // Runs from -3 to 6 in halves, so bounds fall on, between and outside the values 0, 1 and 2.
  // Halves are exact in binary, which keeps the equality comparisons reliable.
  for (int i = -6; i <= 12; ++i) grid.push_back(i * 0.5);
  grid.push_back(-1e18);
  grid.push_back(1e18);
  for (tr::TriggerOperator op = 0; op <= tr::kLastOperator; ++op) {
    for (double v1 : grid) {
      // All ordered pairs are tried, including reversed bounds, which the value check would
      // refuse. For one-value operators the second value must make no difference.
      for (double v2 : grid) {
        const bool brute = !holds(op, 0.0, v1, v2) && !holds(op, 1.0, v1, v2) && !holds(op, 2.0, v1, v2);
        ASSERT_EQ(tr::geofence_never_true(op, v1, v2), brute) << int(op) << " " << v1 << " " << v2;
      }
    }
  }
  struct Case {
    tr::TriggerOperator op;
    double v1, v2;
    bool warns;
  };
  // "> 1.5" still holds for 2, but "> 2" holds for none. Between 1 and 2 without the bounds there
  // is no geofence value, and with them there are two.
  const Case named[] = {{1, 1.5, 0, false}, {1, 2, 0, true}, {5, 7, 0, false}, {11, 1, 2, true}, {13, 1, 2, false}};
  for (const auto& c : named) EXPECT_EQ(tr::geofence_never_true(c.op, c.v1, c.v2), c.warns) << int(c.op);
}

TEST(TriggerGeofence, ChoicesAndCustomText) {
  // The text is compared as a number, so blanks and "2.0" still match a choice. Unreadable text
  // gives Custom, not an error.
  EXPECT_EQ(tr::geofence_choice(0, " 1 "), tr::GeofenceChoice::Inside);
  EXPECT_EQ(tr::geofence_choice(0, "2.0"), tr::GeofenceChoice::Outside);
  EXPECT_EQ(tr::geofence_choice(0, "3"), tr::GeofenceChoice::Custom);
  EXPECT_EQ(tr::geofence_choice(0, "one"), tr::GeofenceChoice::Custom);
  // The value 1 means Inside only together with operator 0; any other pairing must stay visible as
  // custom.
  EXPECT_EQ(tr::geofence_choice(1, "1"), tr::GeofenceChoice::Custom);
  // Operator 1 takes one value, so the "9" left in the second box must not show up.
  EXPECT_EQ(tr::custom_geofence_text(1, " 1.5 ", "9"), "Other: > 1.5");
  EXPECT_EQ(tr::custom_geofence_text(11, "1", " 2 "), "Other: In range 1 and 2");
  // Short identifiers are padded to two hex digits; longer ones keep their length.
  EXPECT_EQ(tr::can_id_text(5), "0x05");
  EXPECT_EQ(tr::can_id_text(0x18FEF100), "0x18FEF100");
}

}  // namespace trigger_conditions_test
