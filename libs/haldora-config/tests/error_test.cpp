#include <gtest/gtest.h>

#include <string>

#include "haldora_config/error.hpp"

namespace {

using namespace haldora_config;
using namespace haldora_config::error;

struct Row {
  ConfigBuildError error;
  std::string text;
  std::string debug;
  std::string source;  // empty: none
};

ConfigLoadError xml_parse() { return ConfigLoadError::xml("unexpected end of data"); }

zvd::reader::ZvdOpenError io_error() {
  return zvd::reader::ZvdOpenError::from_io(zvd::reader::IoError{zvd::reader::IoKind::Other, "Permission denied"});
}

std::vector<Row> rows() {
  using zvd::reader::ZvdOpenError;
  return {
      {TimeoutRange{"CAN sleep", 1093, 1092}, "CAN sleep timeout 1093 min exceeds the configuration limit of 1092 min",
       "TimeoutRange { field: \"CAN sleep\", minutes: 1093, max_minutes: 1092 }", ""},
      {DuplicateUid{0}, "two configuration blocks have uid 0", "DuplicateUid(0)", ""},
      {DuplicateUid{65535}, "two configuration blocks have uid 65535", "DuplicateUid(65535)", ""},
      {MissingBlock{7}, "configuration block 7 is missing", "MissingBlock(7)", ""},
      {MissingInterface{2}, "no CAN interface for bus 2", "MissingInterface(2)", ""},
      {NotCanInterface{9}, "block 9 is not a CAN interface", "NotCanInterface(9)", ""},
      {NotCanBus{3}, "bus 3 is not a CAN bus", "NotCanBus(3)", ""},
      {NoPartition{4}, "partition 4 has no SD interface", "NoPartition(4)", ""},
      {PartitionTriggerInCompat{}, "backup partition triggers require the current configuration mode",
       "PartitionTriggerInCompat", ""},
      {SharedPartitionTrigger{12}, "trigger 12 is assigned to multiple partitions and cannot be edited",
       "SharedPartitionTrigger(12)", ""},
      {NoSdInterface{}, "the configuration has no SD interface", "NoSdInterface", ""},
      {NoGnssInterface{}, "the configuration has GNSS channels but no GNSS interface", "NoGnssInterface", ""},
      {NoChannelBus{}, "the project has no logger channel bus", "NoChannelBus", ""},
      {TriggerWithoutCondition{"Speed"},
       "trigger \"Speed\" has no condition the editor can build (it may be on a math channel: see the project's "
       "unsupported blocks)",
       "TriggerWithoutCondition(Some(\"Speed\"))", ""},
      {TriggerWithoutBus{std::nullopt}, "trigger \"(unnamed)\" has no bus", "TriggerWithoutBus(None)", ""},
      {MissingLinkedChannel{"AIN 3"}, "a periodic message sends AIN 3, which is not configured on the Channels bus",
       "MissingLinkedChannel(\"AIN 3\")", ""},
      {ChildWithoutParent{}, "a linked output message comes before any parent message", "ChildWithoutParent", ""},
      {BrokenChain{40}, "the event message chain is broken at block 40", "BrokenChain(40)", ""},
      {Short{"InputUID"}, "InputUID has fewer elements than its count", "Short(\"InputUID\")", ""},
      {Credential{"invalid base64"}, "credentials: invalid base64", "Credential(\"invalid base64\")", ""},
      {Zvd{"block data ends early"}, "configuration: block data ends early", "Zvd(\"block data ends early\")", ""},
      {Xml{xml_parse()}, "XML: XML: unexpected end of data", "Xml(Parse(\"unexpected end of data\"))",
       "XML: unexpected end of data"},
      {Xml{ConfigLoadError::no_config()}, "XML: no CONFIG element", "Xml(NoConfig)", "no CONFIG element"},
      {Xml{ConfigLoadError::convert("CANMESSAGE", "DLC", "x\"y")},
       "XML: block CANMESSAGE: cannot convert \"x\\\"y\" for DLC",
       "Xml(Value { block: \"CANMESSAGE\", prop: \"DLC\", value: \"x\\\"y\" })",
       "block CANMESSAGE: cannot convert \"x\\\"y\" for DLC"},
      {Load{ZvdOpenError::not_found()}, "configuration file: file does not exist", "Load(NotFound)",
       "file does not exist"},
      {Load{ZvdOpenError::encrypted()}, "configuration file: encrypted logs (.zve) are not supported",
       "Load(Encrypted)", "encrypted logs (.zve) are not supported"},
      {Load{ZvdOpenError::no_blocks()}, "configuration file: not a valid ZVD file (no blocks)", "Load(Empty)",
       "not a valid ZVD file (no blocks)"},
      {Load{io_error()}, "configuration file: Permission denied", "Load(Io(\"Permission denied\"))",
       "Permission denied"},
      {Limit{1, 0, "Name is too long: its count NameSize cannot hold 256"},
       "configuration limit: Config block 0: Name is too long: its count NameSize cannot hold 256",
       "Limit { kind: 1, uid: 0, value: \"Name is too long: its count NameSize cannot hold 256\" }", ""},
      {NoRandom{"getrandom: Function not implemented"},
       "could not retrieve random bytes for uuid: getrandom: Function not implemented",
       "NoRandom(\"getrandom: Function not implemented\")", ""},
      {TriggerInputMissing{std::nullopt, "digital input 3"},
       "trigger \"(unnamed)\" is on digital input 3, which the project does not configure: add the input or "
       "change the trigger's condition",
       "TriggerInputMissing { name: None, input: \"digital input 3\" }", ""},
  };
}

TEST(ConfigBuildError, TextDebugAndSourceOfEachVariant) {
  for (const auto& row : rows()) {
    SCOPED_TRACE(row.debug);
    EXPECT_EQ(row.error.text(), row.text);
    EXPECT_EQ(row.error.debug(), row.debug);
    const ErrorObject* source = row.error.source();
    if (row.source.empty()) {
      EXPECT_EQ(source, nullptr);
    } else {
      ASSERT_NE(source, nullptr);
      EXPECT_EQ(source->text(), row.source);
    }
  }
}

TEST(ConfigBuildError, BoxedFormKeepsTextDebugAndSourceChain) {
  const auto boxed = box(Load{io_error()});
  EXPECT_EQ(boxed->text(), "configuration file: Permission denied");
  EXPECT_EQ(boxed->debug(), "Load(Io(\"Permission denied\"))");
  ASSERT_NE(boxed->source(), nullptr);
  EXPECT_EQ(boxed->source()->debug(), "Io(\"Permission denied\")");
  // The I/O failure is the source of the open error, and ends the chain.
  ASSERT_NE(boxed->source()->source(), nullptr);
  EXPECT_EQ(boxed->source()->source()->text(), "Permission denied");
  EXPECT_EQ(boxed->source()->source()->source(), nullptr);
  EXPECT_EQ(box(NoSdInterface{})->source(), nullptr);
}

TEST(ConfigBuildError, CopiesShareNothingThatOutlivesThem) {
  std::optional<ConfigBuildError> copy;
  {
    ConfigBuildError original = Xml{ConfigLoadError::no_config()};
    copy = original;
  }
  ASSERT_NE(copy->source(), nullptr);
  EXPECT_EQ(copy->source()->text(), "no CONFIG element");
}

}  // namespace
