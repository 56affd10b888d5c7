/*
 * Builds small projects in memory and compares what the firmware limit checks report for them,
 * then checks the parsers for microcontroller and version text and the wording of the
 * microcontroller messages. The two helpers make a snapshot file or a CAN interface with chosen
 * counts, so each test can sit exactly at a limit or one past it. Issues are compared as whole
 * lists, so their order and fields count as well as their presence.
 */
#include "haldora_model/firmware_limits.hpp"

#include <gtest/gtest.h>

#include "haldora_model/buses.hpp"

namespace {

namespace fl = haldora_model::firmware_limits;
namespace hp = haldora_model::project;
namespace hb = haldora_model::buses;

// Items and item groups are default-made, as the checks here depend on their counts and the file
// name. The two counts are added: 10 items and 3 groups weigh the same as 13 items.
hp::SnapshotFile snapshot(std::string name, std::size_t items, std::size_t groups = 0) {
  hp::SnapshotFile f;
  f.name = std::move(name);
  f.items.resize(items);
  f.item_groups.resize(groups);
  return f;
}

// Standard filters carry an ordinary range and no flag, while extended ones are marked by the flag
// alone, so each kind is counted apart.
hp::ProjectInterface can(std::uint8_t index, std::size_t standard, std::size_t extended, bool filtering = true) {
  hp::ProjectInterface i;
  i.kind = hb::InterfaceKind::Can;
  i.index = index;
  hb::BusSettings bus;
  bus.hardware_filtering = filtering ? 1 : 0;
  for (std::size_t n = 0; n < standard; ++n) bus.hardware_filters.push_back({std::nullopt, 0, 0x100, 0x1FF});
  for (std::size_t n = 0; n < extended; ++n) {
    hb::HardwareFilter f{};
    f.extended = 1;
    bus.hardware_filters.push_back(f);
  }
  i.settings = bus;
  return i;
}

TEST(FirmwareLimits, ProjectAtTheLimitsFits) {
  hp::Project p;
  p.snapshot_files.push_back(snapshot("snap", 10, 3));
  p.interfaces.push_back(can(0, 128, 64));
  p.interfaces.push_back(can(1, 128, 64));
  p.interfaces.push_back(can(2, 32, 16));
  EXPECT_TRUE(fl::check_project(p).empty());
  // One more standard filter makes 129 against 128 on interface 0. The extended count stays at its
  // limit of 64 and gives no issue.
  std::get<hb::BusSettings>(p.interfaces[0].settings).hardware_filters.push_back({std::nullopt, 0, 1, 2});
  EXPECT_EQ(fl::check_project(p),
            (std::vector<fl::FirmwareLimitIssue>{fl::issue::TooManyHardwareFilters{129, 128, 0, false}}));
}

// Snapshot issues come before filter issues, and within an interface standard comes before
// extended. File "a" with 13 still fits, while "b" reaches 7 + 7 = 14.
TEST(FirmwareLimits, IssuesInOrder) {
  hp::Project p;
  p.snapshot_files.push_back(snapshot("a", 13));
  p.snapshot_files.push_back(snapshot("b", 7, 7));
  p.interfaces.push_back(can(2, 33, 17));
  p.interfaces.push_back(can(3, 500, 500, false));  // filtering off: never counted
  EXPECT_EQ(fl::check_project(p), (std::vector<fl::FirmwareLimitIssue>{
                                      fl::issue::TooManySnapshotFiles{2},
                                      fl::issue::SnapshotTooLarge{"b", 14},
                                      fl::issue::TooManyHardwareFilters{33, 32, 2, false},
                                      fl::issue::TooManyHardwareFilters{17, 16, 2, true},
                                  }));
}

TEST(FirmwareLimits, IdentifiersFromTwoThousandFortyEightAreExtended) {
  hp::Project p;
  p.interfaces.push_back(can(2, 0, 16));
  auto& filters = std::get<hb::BusSettings>(p.interfaces[0].settings).hardware_filters;
  filters.push_back({std::nullopt, 0, 0x7FF, 0x800});  // no flag, but reaches 0x800
  const auto issues = fl::check_project(p);
  ASSERT_EQ(issues.size(), 1u);
  EXPECT_EQ(issues[0], (fl::FirmwareLimitIssue{fl::issue::TooManyHardwareFilters{17, 16, 2, true}}));
  // Ending at 0x7FF turns the last filter into a standard one, leaving 16 extended and 1 standard,
  // both within the limits of interface 2.
  filters.back().to_id = 0x7FF;
  EXPECT_TRUE(fl::check_project(p).empty());
}

// Surrounding blanks are ignored and a longer text is cut to its last three digits, but an unknown
// number such as 638 or a trailing letter gives nothing.
TEST(FirmwareLimits, MicroTypes) {
  const struct {
    const char* text;
    std::optional<std::uint16_t> micro;
  } cases[] = {
      {"628 ", 628},   {"x54628", 628}, {"54606", 606}, {"  618\t", 618}, {"608", 608},
      {"54638", std::nullopt}, {"546", std::nullopt}, {"28", std::nullopt}, {"628a", std::nullopt},
      {"", std::nullopt},      {"micro", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(fl::parse_micro_type(c.text), c.micro) << c.text;
}

// At most three places are read. A run too big for 32 bits uses up a place without giving a
// number, so "1.99999999999.2.5" stops before the 5 and yields 1, 2.
TEST(FirmwareLimits, VersionNumbers) {
  using V = std::vector<std::uint32_t>;
  const struct {
    const char* text;
    std::optional<V> numbers;
  } cases[] = {
      {"2.1.14", V{2, 1, 14}},   {"v2.10", V{2, 10}},     {"1.2.3.4", V{1, 2, 3}},
      {"99999999999.2", V{2}},   {"1.99999999999.2.5", V{1, 2}},  // the long run still counts
      {"4294967295", V{4294967295u}},
      {"", std::nullopt},        {"beta", std::nullopt},  {"..", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(fl::version_numbers(c.text), c.numbers) << c.text;
}

TEST(FirmwareLimits, MicroCheckTexts) {
  EXPECT_EQ(fl::text(fl::micro_check::NoMicroType{}),
            "The logger's Status.json does not give its microcontroller (micro_type), so the firmware can't be "
            "checked.");
  // The firmware's microcontroller comes first and the logger's second; swapping them would still
  // compile but reverse the message.
  EXPECT_EQ(fl::text(fl::micro_check::WrongMicro{606, 628}),
            "This firmware is for microcontroller 606; the logger has microcontroller 628.");
  EXPECT_EQ(fl::text(fl::micro_check::NoCloudFirmware{618}),
            "Loggers with microcontroller 618 don't fetch firmware from the cloud (only 628 does).");
}

}  // namespace
