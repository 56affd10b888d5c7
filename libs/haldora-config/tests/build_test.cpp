/*
 * Tests how a project is turned into a logger configuration, from the finished XML, ZVC and name
 * down to single blocks, properties and UIDs. Most tests shape a project with a chained builder,
 * assemble it with a fixed random source and read properties back by name. Others fill a build
 * context by hand and call one build step on it, which exposes the UID counter, block positions
 * and partition slots that the steps share. In such tests the order of calls matters, since a step
 * draws UIDs and appends blocks to what earlier steps left. Refused input is checked by comparing
 * typed errors or their text.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include <testkit/config_build.hpp>
#include <testkit/temp_dir.hpp>

#include "haldora_config/build.hpp"
#include "haldora_config/build/project_fields.hpp"
#include "haldora_config/rx.hpp"
#include "haldora_config/service.hpp"
#include "zvd/xml.hpp"
#include "zvd/zvd.hpp"

#include "block_checks.hpp"

namespace {

namespace b = zvd::blocks;
namespace build = haldora_config::build;
namespace rx = haldora_config::rx;
using haldora_config::ConfigBuildError;
using haldora_config::ConfigService;
using haldora_model::project::Project;
using testkit::config_build::ProjectBuilder;
using namespace haldora_config::error;

using block_checks::schema;

// Takes chance out of the builds. Successive draws from one source still have to differ, because a
// test below expects two builds by one service to get different GUIDs.
build::RandomSource fixed_random() { return testkit::config_build::FixedRandom{}.source(); }

// Takes the project by reference, so a test can look at its GUID after the build, also after a
// failed one.
build::Result<b::ZvdConfig> assemble(Project& p, bool compat = false, bool renew = false,
                                     const build::BuildOptions& options = {}) {
  return build::assemble_blocks(p, options, compat, renew, fixed_random());
}

// Works on its own copy, so the caller's project stays as it was and can be assembled again. A
// failure is recorded with EXPECT, as ASSERT cannot be used in a function that returns a value;
// the empty configuration handed back then lets the caller run on.
b::ZvdConfig assembled(Project p, bool compat = false) {
  auto r = assemble(p, compat);
  EXPECT_TRUE(r.has_value()) << (r ? "" : r.error().text());
  return r ? std::move(*r) : b::ZvdConfig{};
}

std::uint64_t u64(const b::ConfigBlock& block, std::string_view name) { return b::get_u64(block.props, name); }

// Keeps repeats and order, so a comparison also notices blocks that changed places.
std::vector<std::uint16_t> kinds(const b::ZvdConfig& c) {
  std::vector<std::uint16_t> out;
  for (const auto& block : c.blocks()) out.push_back(block.kind);
  return out;
}

// ---------------------------------------------------------------------------
// The three outputs

TEST(BuildConfig, BusLessProjectGivesAgreeingXmlZvcAndName) {
  // The trigger arguments are partition, start (0) or stop (1), post time and pre time. The
  // brackets and the hash sign are in the name to show that they are dropped.
  const Project project = ProjectBuilder().name("Fleet (A) #7").usb_live().trigger(0, 0, 30, 5).build();
  auto out = build::build_config(project, schema(), false, {}, fixed_random());
  ASSERT_TRUE(out.has_value()) << out.error().text();
  EXPECT_EQ(out->name, "Fleet A 7");

  // The ZVC stream decodes whole and re-encodes to itself.
  auto decoded = testkit::config_build::read_zvc(out->zvc);
  ASSERT_TRUE(decoded.has_value());
  // Encoding the decoded stream again and getting equal bytes shows that decoding lost nothing
  // that the encoder writes.
  auto again = zvd::zvd::encode_config(*decoded, true);
  ASSERT_TRUE(again.has_value());
  EXPECT_EQ(*again, out->zvc);

  // The XML reads back to the same configuration bytes.
  auto from_xml = zvd::xml::read_config_xml(out->xml, schema());
  ASSERT_TRUE(from_xml.has_value()) << from_xml.error().text();
  auto xml_zvc = zvd::zvd::encode_config(*from_xml, true);
  ASSERT_TRUE(xml_zvc.has_value());
  EXPECT_EQ(*xml_zvc, out->zvc);

  // The leading numbers follow the UID counter: the configuration block has 0 and the first block
  // after it gets 2, so 1 does not occur.
  EXPECT_THAT(testkit::config_build::dump(*decoded),
              testing::ElementsAre(testing::StartsWith("0 Config: GUID="),
                                   testing::StartsWith("2 SDInterface: MaxLogSize=104857600"),
                                   "3 USBInterface:", testing::StartsWith("4 Trigger: "),
                                   testing::StartsWith("5 SDMessage: ")));
}

// The first three GUID groups are stored with their bytes reversed and the last eight bytes stay
// in order: 00 11 22 33 44 55 66 77 becomes 33 22 11 00 55 44 77 66.
TEST(BuildConfig, GuidIsWrittenInTheLoggerByteLayout) {
  Project p = ProjectBuilder().build();
  // The helper assembles a copy, so p.uuid can serve as the expected value only because the
  // builder's project already has a GUID and none has to be invented.
  const auto c = assembled(p);
  const auto* guid = b::get_value(c.config_block.props, "GUID");
  ASSERT_NE(guid, nullptr);
  const b::Guid& g = *guid->get_if<b::Guid>();
  const auto& u = p.uuid;
  EXPECT_EQ(g, (b::Guid{u[3], u[2], u[1], u[0], u[5], u[4], u[7], u[6], u[8], u[9], u[10], u[11], u[12], u[13],
                        u[14], u[15]}));
}

TEST(BuildConfig, CopyBasedBuildsLeaveTheProjectAndInPlaceKeepsItsNewGuid) {
  auto service = ConfigService::from_schema_text(
      testkit::TempDir::read(testkit::source_dir() / "libs/zvd/data/ZovConfig.xsd"), false, fixed_random());
  ASSERT_TRUE(service.has_value());
  // Without a GUID each build has to invent one, which makes any write to the caller's project
  // visible in the comparisons below.
  const Project original = ProjectBuilder().no_guid().trigger(2).build();
  Project project = original;

  auto first = (*service)->build_zvc(project);
  auto second = (*service)->build_zvc(project);
  auto xml = (*service)->build_xml(project);
  ASSERT_TRUE(first && second && xml);
  EXPECT_EQ(project.uuid, original.uuid);
  EXPECT_EQ(project.name, original.name);
  EXPECT_EQ(project.triggers, original.triggers);
  EXPECT_EQ(project.interfaces, original.interfaces);
  EXPECT_EQ(project.general, original.general);
  EXPECT_EQ(project.storage, original.storage);
  // Each copy invents its own GUID.
  EXPECT_NE(*first, *second);

  // Unlike the calls above, this one works on the caller's project and stores the invented GUID in
  // it, so later builds can keep the same identity.
  auto in_place = (*service)->build_in_place(project, {});
  ASSERT_TRUE(in_place.has_value()) << in_place.error()->text();
  EXPECT_NE(project.uuid, b::Guid{});
  // These are the marks of a random UUID: the high half of byte 6 is the version, 4, and the top
  // two bits of byte 8 are 10. A byte of 0xAB passes, as 0xAB & 0xC0 is 0x80.
  EXPECT_EQ(project.uuid[6] >> 4, 4);
  EXPECT_EQ(project.uuid[8] & 0xC0, 0x80);
  auto decoded = testkit::config_build::read_zvc(in_place->zvc);
  ASSERT_TRUE(decoded);
  // The project keeps the GUID in plain byte order and only the written block has the logger's
  // layout, so the two are equal only after conversion.
  EXPECT_EQ(*b::get_value(decoded->config_block.props, "GUID")->get_if<b::Guid>(),
            build::windows_guid_layout(project.uuid));
  // Without a renewal request a GUID once there stays.
  const auto kept = project.uuid;
  ASSERT_TRUE((*service)->build_in_place(project, {}));
  EXPECT_EQ(project.uuid, kept);
  // This flag is the renewal request: with it set, the in-place build replaces a GUID that is
  // already there.
  project.configuration_edited = 1;
  ASSERT_TRUE((*service)->build_in_place(project, {}));
  EXPECT_NE(project.uuid, kept);
}

// The XML and the ZVC form of one build hold the same blocks in the same
// order: the XML read back encodes to the very bytes of the ZVC build, for
// builds whose block kinds take turns (a trigger's interface, conditions,
// trigger, SD message and LED; messages on several buses).
TEST(BuildConfig, XmlAndZvcBuildsHoldTheBlocksInOneOrder) {
  const std::string xsd_text = testkit::TempDir::read(testkit::source_dir() / "libs/zvd/data/ZovConfig.xsd");
  auto service = ConfigService::from_schema_text(xsd_text, false, fixed_random());
  ASSERT_TRUE(service.has_value());
  auto xsd = zvd::xml::load_schema(xsd_text);
  ASSERT_TRUE(xsd.has_value());
  for (const Project& project : {testkit::config_build::every_trigger_kind(), testkit::config_build::rows_on_several_buses()}) {
    auto zvc = (*service)->build_zvc(project);
    auto xml = (*service)->build_xml(project);
    ASSERT_TRUE(zvc && xml);
    auto read = zvd::xml::read_config_xml(*xml, *xsd);
    ASSERT_TRUE(read.has_value()) << read.error().text();
    auto built = testkit::config_build::read_zvc(*zvc);
    ASSERT_TRUE(built);
    std::vector<std::uint16_t> kinds;
    for (const auto& block : built->blocks()) {
      // Runs of one kind are folded into a single entry, so 16, 16, 13, 16 gives 16, 13, 16. Three
      // runs of two distinct kinds prove that a kind came back; without folding, two neighbours of
      // one kind would be enough to pass.
      if (kinds.empty() || kinds.back() != block.kind) kinds.push_back(block.kind);
    }
    // The build's kinds do take turns: some kind comes back after another.
    EXPECT_GT(kinds.size(), std::set<std::uint16_t>(kinds.begin(), kinds.end()).size());
    // A reader or writer that grouped blocks by kind would change their order here, and the bytes
    // would no longer match.
    auto again = zvd::zvd::encode_config(*read, true);
    ASSERT_TRUE(again.has_value()) << again.error().text();
    EXPECT_TRUE(*again == *zvc);
  }
}

// The project itself asks for a new GUID, but that is not enough: with the renew argument false,
// assembly keeps the one it has.
TEST(BuildConfig, CopyBasedBuildsNeverRenewAnExistingGuid) {
  Project p = ProjectBuilder().renew_guid().build();
  const auto guid = p.uuid;
  ASSERT_TRUE(assemble(p, false, false));
  EXPECT_EQ(p.uuid, guid);
}

// A random source that fails must stop the build with its own message attached, instead of leaving
// the project with an empty GUID. The second half shows that the source is asked only when a GUID
// is missing.
TEST(BuildConfig, FailingRandomSourceFailsTheBuild) {
  Project p = ProjectBuilder().no_guid().build();
  auto r = build::assemble_blocks(p, {}, false, false, testkit::config_build::failing_random("getrandom: ENOSYS"));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(), "could not retrieve random bytes for uuid: getrandom: ENOSYS");
  // With a GUID no random bytes are needed.
  Project q = ProjectBuilder().build();
  EXPECT_TRUE(build::assemble_blocks(q, {}, false, false, testkit::config_build::failing_random("x")));
}

TEST(BuildConfig, ServiceHandsFailuresOutBoxed) {
  auto service = ConfigService::from_schema_text(
      testkit::TempDir::read(testkit::source_dir() / "libs/zvd/data/ZovConfig.xsd"), false, fixed_random());
  ASSERT_TRUE(service);
  // The service returns its error behind a pointer, hence the arrow in the checks below. The
  // time-out is refused by the build itself, so no deeper error lies under it and source() is
  // null.
  auto r = (*service)->build_xml(ProjectBuilder().can_sleep(1093).build());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error()->text(), "CAN sleep timeout 1093 min exceeds the configuration limit of 1092 min");
  EXPECT_EQ(r.error()->source(), nullptr);
  EXPECT_FALSE((*service)->is_compat());
}

// A missing schema and an unreadable one end alike, in a null pointer, so a caller has to test the
// pointer before building.
TEST(ConfigServiceSetup, SchemaBesideTheProgramOrNoService) {
  testkit::TempDir dir;
  EXPECT_EQ(ConfigService::beside_program(dir.path()), nullptr);
  dir.write("ZovConfig.xsd", "<not a schema");
  EXPECT_EQ(ConfigService::beside_program(dir.path()), nullptr);
  dir.write("ZovConfig.xsd", testkit::TempDir::read(testkit::source_dir() / "libs/zvd/data/ZovConfig.xsd"));
  const auto service = ConfigService::beside_program(dir.path());
  ASSERT_NE(service, nullptr);
  EXPECT_FALSE(service->is_compat());
  EXPECT_TRUE(service->build_zvc(ProjectBuilder().build()).has_value());
}

// The override goes through the same character filter as the project's own name, so it cannot
// bring in characters that the project name may not have.
TEST(BuildConfig, NameOverrideIsCleanedAndWins) {
  build::BuildOptions options;
  options.name_override = "Over{ride}|!";
  Project p = ProjectBuilder().name("Ignored").build();
  auto r = assemble(p, false, false, options);
  ASSERT_TRUE(r);
  EXPECT_EQ(*b::get_bytes(r->config_block.props, "Name"), "Override");
}

// ---------------------------------------------------------------------------
// Time-out limits

TEST(Timeouts, CanSleepWifiAndMobileLimits) {
  // An empty error means that the build has to succeed; otherwise the exact error, with its value
  // and limit, is compared.
  struct Case {
    const char* what;
    ProjectBuilder project;
    bool compat;
    std::optional<TimeoutRange> error;
  };
  // The CAN limit holds in both modes: 1092 × 60 = 65520 s fits 16 bits, while 1093 × 60 = 65580 s
  // does not. A Wi-Fi time-out counts only when Wi-Fi is in use and the older mode is off. When
  // both are too long, the mobile one is reported, so the order of the checks is part of the
  // contract.
  const Case cases[] = {
      {"can 1092", ProjectBuilder().can_sleep(1092), false, std::nullopt},
      {"can 1093", ProjectBuilder().can_sleep(1093), false, TimeoutRange{"CAN sleep", 1093, 1092}},
      {"can 1092 compat", ProjectBuilder().can_sleep(1092), true, std::nullopt},
      // The logger's field is 16 bits of seconds: the older mode cannot
      // hold more either.
      {"can 1093 compat", ProjectBuilder().can_sleep(1093), true, TimeoutRange{"CAN sleep", 1093, 1092}},
      {"wifi 71582", ProjectBuilder().wifi(71582, true), false, std::nullopt},
      {"wifi 71583", ProjectBuilder().wifi(71583, true), false, TimeoutRange{"Wi-Fi", 71583, 71582}},
      {"wifi 71583 unused", ProjectBuilder().wifi(71583, false), false, std::nullopt},
      {"wifi 71583 compat", ProjectBuilder().wifi(71583, true), true, std::nullopt},
      {"mobile 71583", ProjectBuilder().mobile(71583, true), false, TimeoutRange{"Mobile", 71583, 71582}},
      {"mobile 71583 unused", ProjectBuilder().mobile(71583, false), false, std::nullopt},
      {"mobile before wifi", ProjectBuilder().mobile(80000, true).wifi(90000, true), false,
       TimeoutRange{"Mobile", 80000, 71582}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Project p = c.project.build();
    auto r = assemble(p, c.compat);
    if (c.error) {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error(), ConfigBuildError(*c.error));
    } else {
      ASSERT_TRUE(r) << r.error().text();
      // The project holds minutes and the block holds seconds.
      EXPECT_EQ(u64(r->config_block, "CANReceiveTimeout"), std::uint64_t{p.general.can_sleep_minutes} * 60);
    }
  }
}

// The time-outs have to be checked before a GUID is invented. In the other order a refused build
// would already have changed the caller's project.
TEST(Timeouts, FailingCheckLeavesTheGuidUntouched) {
  Project p = ProjectBuilder().no_guid().can_sleep(2000).build();
  ASSERT_FALSE(assemble(p));
  EXPECT_EQ(p.uuid, b::Guid{});
}

// ---------------------------------------------------------------------------
// The configuration block

TEST(ConfigurationBlock, FixedPropertiesAndCounts) {
  Project p = ProjectBuilder().build();
  // The two interfaces make the counted number 2, which the stored count of 7 further down can be
  // told apart from.
  haldora_model::project::push_interface(p, haldora_model::buses::InterfaceKind::Can, 0);
  haldora_model::project::push_interface(p, haldora_model::buses::InterfaceKind::Lin, 0);
  p.general.sleep_mode = 2;
  p.general.lock_device = 1;
  const auto c = assembled(p);
  const auto& cb = c.config_block;
  EXPECT_EQ(cb.uid, 0);
  EXPECT_EQ(cb.version, 8);
  EXPECT_EQ(u64(cb, "InterfaceCount"), 2u);
  EXPECT_EQ(u64(cb, "TimeStampSize"), 4u);
  EXPECT_EQ(u64(cb, "TimeStampPrecision"), 10u);
  EXPECT_EQ(u64(cb, "ConfigurationVersion"), 2u);
  EXPECT_EQ(u64(cb, "SleepMode"), 2u);
  EXPECT_EQ(u64(cb, "LockDevice"), 1u);
  EXPECT_EQ(u64(cb, "EncryptDataLog"), 0u);
  EXPECT_EQ(u64(cb, "EncryptType"), 0u);

  // A stored interface count wins, except in the older mode.
  p.loaded_interface_count = 7;
  EXPECT_EQ(u64(assembled(p).config_block, "InterfaceCount"), 7u);
  EXPECT_EQ(u64(assembled(p, true).config_block, "InterfaceCount"), 2u);
}

TEST(ConfigurationBlock, NamesAndTheirUtf16Sizes) {
  struct Case {
    std::string name;
    std::string written;
    // Length of the written name in UTF-16 units, not in bytes or characters: Über takes 5 bytes
    // in UTF-8 but counts 4.
    std::uint64_t units;
  };
  const Case cases[] = {
      {"Truck (north) #2 run", "Truck north 2 run", 17},
      {"a!@#$%^&*(){}|b", "ab", 2},
      {"Über", "Über", 4},
      {"log \xF0\x9F\x9A\x97", "log \xF0\x9F\x9A\x97", 6},  // one character outside the BMP: 2 units
      {"", "", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto cb = assembled(ProjectBuilder().name(c.name).build()).config_block;
    EXPECT_EQ(*b::get_bytes(cb.props, "Name"), c.written);
    EXPECT_EQ(u64(cb, "NameSize"), c.units);
  }
}

// The size field ends at 255. A length of 256 cut to 8 bits would be stored as 0, so the build has
// to refuse it.
TEST(ConfigurationBlock, NameBeyondItsSizeFieldIsALimitNotAWrap) {
  Project ok = ProjectBuilder().name(std::string(255, 'n')).build();
  EXPECT_TRUE(assemble(ok));
  Project p = ProjectBuilder().name(std::string(256, 'n')).build();
  auto r = assemble(p);
  ASSERT_FALSE(r);
  const auto* limit = r.error().get_if<Limit>();
  ASSERT_NE(limit, nullptr) << r.error().debug();
  // Kind 1 is the configuration block, the one that holds the name.
  EXPECT_EQ(limit->kind, 1);
  EXPECT_THAT(r.error().text(), testing::StartsWith("configuration limit: Config block 0: NameSize"));
  // 128 characters outside the BMP are 256 units.
  std::string wide;
  // Counting characters would give 128 and let this name pass; each of them is a surrogate pair in
  // UTF-16.
  for (int i = 0; i < 128; ++i) wide += "\xF0\x9F\x9A\x97";
  Project q = ProjectBuilder().name(wide).build();
  auto rq = assemble(q);
  ASSERT_FALSE(rq);
  EXPECT_NE(rq.error().get_if<Limit>(), nullptr);
}

TEST(ConfigurationBlock, EncryptionKeyGoesInAsGivenAndNeverIntoErrors) {
  const auto cb = assembled(ProjectBuilder().key("s3cr\xC3\xA9t-key").build()).config_block;
  EXPECT_EQ(u64(cb, "EncryptType"), 1u);
  // The key takes 11 bytes in UTF-8, but the accented letter counts once, so the size is 10.
  EXPECT_EQ(u64(cb, "EncryptKeySize"), 10u);
  EXPECT_EQ(*b::get_bytes(cb.props, "EncryptKey"), "s3cr\xC3\xA9t-key");

  // The key starts with a mark that is easy to search for. A limit error names the block and the
  // value at fault, so both text() and debug() are checked for not quoting the key.
  const std::string long_key = "K3Y" + std::string(70000, 'k');
  Project p = ProjectBuilder().key(long_key).build();
  auto r = assemble(p);
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().get_if<Limit>(), nullptr);
  EXPECT_EQ(r.error().text().find("K3Y"), std::string::npos);
  EXPECT_EQ(r.error().debug().find("K3Y"), std::string::npos);
}

TEST(ConfigurationBlock, WakeUpSources) {
  using haldora_model::project::LocalDateTime;
  using namespace std::chrono;
  struct Case {
    const char* what;
    std::function<void(Project&)> set;
    std::vector<std::uint64_t> types;
    std::vector<std::uint64_t> parameters;
  };
  // The parts are date, seconds into the day and nanoseconds. The 999 million nanoseconds must be
  // dropped and not rounded up, and no time zone is applied: t is midnight of that day plus 3600.
  const LocalDateTime when{year_month_day{year{2024}, month{3}, day{1}}, 3600, 999'000'000};
  const std::uint64_t t = 1709251200 + 3600;
  // Source types 0, 1 and 2 are every day, once and after sleep, and they need wake_timed as well
  // as their own flag. Type 3 is movement, which works without it, and 4 and 5 are the two CAN
  // buses. The first two carry the wake-up time, the third a period in seconds (15 min gives 900),
  // the others 0.
  const Case cases[] = {
      {"none", [](Project&) {}, {}, {}},
      {"timed flags without timed wake-up", [](Project& p) {
         p.general.wake_every_day = p.general.wake_once = p.general.wake_after_sleep = 1;
       }, {}, {}},
      {"movement alone", [](Project& p) { p.general.wake_on_movement = 1; }, {3}, {0}},
      {"all", [&](Project& p) {
         auto& g = p.general;
         g.wake_timed = g.wake_every_day = g.wake_once = g.wake_after_sleep = 1;
         g.wake_on_movement = g.wake_on_can0 = g.wake_on_can1 = 1;
         g.wake_time = when;
         g.wake_after_sleep_minutes = 15;
       }, {0, 1, 2, 3, 4, 5}, {t, t, 900, 0, 0, 0}},
      {"before 1970 counts as 0", [](Project& p) {
         p.general.wake_timed = p.general.wake_once = 1;
         // One second before the epoch would be -1, which an unsigned field cannot hold, so it is
         // clamped to 0.
         p.general.wake_time = LocalDateTime{year_month_day{year{1969}, month{12}, day{31}}, 86399, 0};
       }, {1}, {0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Project p = ProjectBuilder().build();
    c.set(p);
    const auto cb = assembled(p).config_block;
    EXPECT_EQ(u64(cb, "WakeUpSourceListSize"), c.types.size());
    std::vector<std::uint64_t> types, parameters;
    // get_if returns a pointer, so [0] is the list itself and not its first value. The types and
    // parameters are parallel lists, with entry n of one belonging to entry n of the other.
    for (const auto& v : b::get_value(cb.props, "WakeupSourceType")->get_if<b::ValueList>()[0]) {
      types.push_back(b::integer_view(v));
    }
    for (const auto& v : b::get_value(cb.props, "WakeupParameter")->get_if<b::ValueList>()[0]) {
      parameters.push_back(b::integer_view(v));
    }
    EXPECT_EQ(types, c.types);
    EXPECT_EQ(parameters, c.parameters);
  }
}

TEST(ConfigurationBlock, WakeUpParametersBeyond32BitsAreLimits) {
  using namespace std::chrono;
  Project late = ProjectBuilder().build();
  late.general.wake_timed = late.general.wake_every_day = 1;
  // 2^32 s is reached at 06:28:16 on the day before, so this midnight, 4295030400, is too large.
  // The midnight before it, 4294944000, still fits and is accepted below.
  late.general.wake_time = {year_month_day{year{2106}, month{2}, day{8}}, 0, 0};  // past 2^32 s
  auto r = assemble(late);
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().get_if<Limit>(), nullptr) << r.error().debug();
  late.general.wake_time = {year_month_day{year{2106}, month{2}, day{7}}, 0, 0};
  EXPECT_TRUE(assemble(late));

  Project periodic = ProjectBuilder().build();
  periodic.general.wake_timed = periodic.general.wake_after_sleep = 1;
  periodic.general.wake_after_sleep_minutes = 71582789;  // × 60 passes 2^32
  auto rp = assemble(periodic);
  ASSERT_FALSE(rp);
  // The message has to show the full product of 71582789 × 60. Had the sum been done in 32 bits,
  // it would have wrapped to 44 and passed unnoticed. One minute less gives 4294967280, which
  // fits.
  EXPECT_THAT(rp.error().text(), testing::HasSubstr("4294967340"));
  periodic.general.wake_after_sleep_minutes = 71582788;
  EXPECT_TRUE(assemble(periodic));
}

// ---------------------------------------------------------------------------
// Partitions and SD interface blocks

TEST(Partitions, WhichSdBlocksAreBuiltAndWhichAreSlots) {
  struct Case {
    const char* what;
    ProjectBuilder project;
    bool compat;
    std::vector<std::uint64_t> partitions;      // PartitionID of each SD block
    std::vector<std::uint64_t> initial_enable;  // InitialEnableState of each
    std::optional<ConfigBuildError> error;
  };
  // A trigger on partition 2 brings a block for partition 1 too, although nothing uses that one,
  // and it starts disabled. Once partition 1 is downsampled it counts as used and starts enabled.
  // The older mode accepts triggers on the master partition but refuses one on a backup partition.
  const Case cases[] = {
      {"no triggers", ProjectBuilder(), false, {0}, {1}, std::nullopt},
      {"partition 2 alone", ProjectBuilder().trigger(2), false, {0, 1, 2}, {1, 0, 0}, std::nullopt},
      {"partition 2, downsampled 1", ProjectBuilder().trigger(2).downsampling({5}), false, {0, 1, 2}, {1, 1, 0},
       std::nullopt},
      {"downsampling only", ProjectBuilder().downsampling({5, 6}), false, {0, 1, 2}, {1, 1, 1}, std::nullopt},
      {"partition 4", ProjectBuilder().trigger(4), false, {}, {}, ConfigBuildError(NoPartition{4})},
      {"backup in compat", ProjectBuilder().trigger(1), true, {}, {}, ConfigBuildError(PartitionTriggerInCompat{})},
      // The older mode ties every trigger to the CAN bus of its number.
      {"master in compat", ProjectBuilder().can_bus(0).trigger(0), true, {0}, {1}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Project p = c.project.build();
    // With the storage setting at 1, the master's state differs from the 0 of an unused partition.
    p.storage.initial_enable_state = 1;
    auto r = assemble(p, c.compat);
    if (c.error) {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error(), *c.error);
      continue;
    }
    ASSERT_TRUE(r) << r.error().text();
    std::vector<std::uint64_t> partitions, enable;
    for (const auto& block : r->blocks()) {
      // Kind 13 is the SD interface block.
      if (block.kind != 13) continue;
      partitions.push_back(u64(block, "PartitionID"));
      enable.push_back(u64(block, "InitialEnableState"));
    }
    EXPECT_EQ(partitions, c.partitions);
    EXPECT_EQ(enable, c.initial_enable);
  }
}

TEST(Partitions, SlotsHoldOnlyTargetedBackupPartitions) {
  Project p = ProjectBuilder().trigger(2).build();
  build::BuildOptions options;
  build::BuildContext context(options, false);
  // The steps are called by hand, in build order, because the context's slots cannot be seen in a
  // finished configuration.
  ASSERT_TRUE(build::configuration_block(context, p, p.uuid, "x"));
  ASSERT_TRUE(build::storage_blocks(context, p));
  // Slots hold positions in the block list and not UIDs: the master is at 0 with UID 2, and
  // partition 2 is at 2 with UID 4. Backup slot n belongs to partition n + 1.
  EXPECT_EQ(context.partition_slots.master, 0u);
  EXPECT_EQ(context.partition_slots.backup[0], std::nullopt);
  EXPECT_EQ(context.partition_slots.backup[1], 2u);
  EXPECT_EQ(context.partition_slots.backup[2], std::nullopt);
  // Partition 1 has a block at position 1 even though its slot above is empty, so a block's
  // existence does not make its partition a target.
  EXPECT_EQ(context.sd_blocks[1], 1u);
  EXPECT_EQ(context.uids, (std::vector<std::uint16_t>{2, 3, 4}));
}

TEST(SdInterfaceBlock, TimesComeFromTheRightTrigger) {
  struct Case {
    const char* what;
    ProjectBuilder project;
    std::uint8_t partition;
    bool partitioned;
    // In these cases continuous is 1 exactly where the post time is 0, since there is then no end
    // to count down to.
    std::uint64_t pre, post, from_enable, new_log, continuous;
  };
  const Case cases[] = {
      {"no triggers", ProjectBuilder(), 0, false, 0, 0, 1, 0, 1},
      // The master takes the first trigger even when it stops logging.
      {"master, first stops", ProjectBuilder().trigger(0, 1, 40, 4).trigger(0, 0, 50, 5), 0, true, 4, 40, 1, 0, 0},
      // A backup partition takes its first starting trigger only.
      {"backup, first starts", ProjectBuilder().trigger(1, 1, 40, 4).trigger(1, 0, 50, 5), 1, true, 5, 50, 1, 0,
       0},
      {"not partitioned: first of the list", ProjectBuilder().trigger(0, 0, 0, 9), 0, false, 9, 0, 1, 0, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Project p = c.project.build();
    build::BuildOptions options;
    build::BuildContext context(options, false);
    // The step returns a position in context.blocks, which stays right when further blocks are
    // appended.
    auto position = build::sd_interface_block(context, p, c.partition, c.partitioned);
    ASSERT_TRUE(position);
    const auto& block = context.blocks[*position];
    EXPECT_EQ(block.version, 6);
    EXPECT_EQ(u64(block, "PreLogTime"), c.pre);
    EXPECT_EQ(u64(block, "PostLogTime"), c.post);
    EXPECT_EQ(u64(block, "IsPostTimeFromEnableStart"), c.from_enable);
    EXPECT_EQ(u64(block, "IsEnableCreateNewLog"), c.new_log);
    EXPECT_EQ(u64(block, "PostLogContinuous"), c.continuous);
    EXPECT_EQ(u64(block, "PartitionID"), c.partition);
  }
}

TEST(SdInterfaceBlock, TriggerFlagsAndStorageSettings) {
  Project p = ProjectBuilder().trigger(1, 0, 10).build();
  p.triggers[0].new_log = 1;
  p.triggers[0].post_time_from_trigger = 1;
  p.triggers[0].initial_enable = 0;
  p.storage.max_log_size = 1234;
  p.storage.max_log_time = 99;
  p.storage.initial_enable_state = 0;
  build::BuildOptions options;
  build::BuildContext context(options, false);
  // Building another block appends to context.blocks and may move its elements, so each reference
  // is read out before the next block is built.
  const auto& master = context.blocks[*build::sd_interface_block(context, p, 0, true)];
  EXPECT_EQ(u64(master, "MaxLogSize"), 1234u);
  EXPECT_EQ(u64(master, "MaxLogTime"), 99u);
  EXPECT_EQ(u64(master, "InitialEnableState"), 0u);  // the storage setting
  const auto& backup = context.blocks[*build::sd_interface_block(context, p, 1, true)];
  EXPECT_EQ(u64(backup, "IsEnableCreateNewLog"), 1u);
  // The block's flag is the inverse of the trigger's: counting from the trigger (1) means not
  // counting from the enable start (0). With no trigger it is 1.
  EXPECT_EQ(u64(backup, "IsPostTimeFromEnableStart"), 0u);
  EXPECT_EQ(u64(backup, "InitialEnableState"), 0u);  // the trigger's copy
  const auto& other = context.blocks[*build::sd_interface_block(context, p, 2, true)];
  EXPECT_EQ(u64(other, "InitialEnableState"), 1u);  // no trigger of its own
}

// ---------------------------------------------------------------------------
// UIDs and blocks

TEST(Uids, CounterAdvancesAndStopsAt65535) {
  build::BuildOptions options;
  build::BuildContext context(options, false);
  // The counter holds the last UID handed out and starts at 1, so the first block gets 2.
  EXPECT_EQ(*rx::next_uid(context, 13), 2);
  context.uid_counter = 65534;
  EXPECT_EQ(*rx::next_uid(context, 13), 65535);
  auto r = rx::next_uid(context, 13);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), ConfigBuildError(Limit{13, 65535, "no block UID left after 65535"}));
  // A refused request leaves the counter at its end. Going on would wrap the 16-bit UID and hand
  // out numbers already in use.
  EXPECT_EQ(context.uid_counter, 65535);
}

TEST(Uids, RefusedBlockStillUsesItsUid) {
  build::BuildOptions options;
  build::BuildContext context(options, false);
  ASSERT_EQ(*rx::push_block(context, b::new_block(13, 6, 3)), 0u);
  // Sets the counter back so that the next UID is 3, which the block above already has.
  context.uid_counter = 2;
  auto r = build::sd_interface_block(context, ProjectBuilder().build(), 0, false);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), ConfigBuildError(DuplicateUid{3}));
  // The counter has moved on although no block was added, so a refused block leaves a gap and its
  // UID is not offered again.
  EXPECT_EQ(context.uid_counter, 3);
  EXPECT_EQ(context.blocks.size(), 1u);
}

TEST(Uids, FinishRefusesADuplicateAndKeepsOrder) {
  build::BuildOptions options;
  {
    build::BuildContext context(options, false);
    context.config_block = b::new_block(1, 8, 0);
    // The blocks are put in directly, past the check in push_block, so that finishing has to find
    // the duplicate. They differ in kind, which shows that UIDs are unique across kinds.
    context.blocks.push_back(b::new_block(16, 0, 5));
    context.blocks.push_back(b::new_block(13, 6, 5));
    auto r = build::finish_config(std::move(context));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), ConfigBuildError(DuplicateUid{5}));
  }
  build::BuildContext context(options, false);
  context.config_block = b::new_block(1, 8, 0);
  context.wifi = b::new_block(40, 0, 9);
  // The UIDs run downwards here, so sorting by UID while finishing would swap the two blocks and
  // fail the order check.
  context.blocks.push_back(b::new_block(16, 0, 3));
  context.blocks.push_back(b::new_block(13, 6, 2));
  auto r = build::finish_config(std::move(context));
  ASSERT_TRUE(r);
  EXPECT_EQ(kinds(*r), (std::vector<std::uint16_t>{16, 13}));
  EXPECT_TRUE(r->wifi.has_value());
  EXPECT_FALSE(r->ftp || r->mobile || r->s3);
  // UID 2 is at position 1 in blocks() but has index 2, so the two numbers must not be mixed.
  EXPECT_EQ(r->uid_index(2), 2u);
}

TEST(Uids, SetPropRefusesNumbersBeyondTheDeclaredKind) {
  auto block = b::new_block(13, 6, 2);
  EXPECT_TRUE(rx::set_prop(block, "PartitionID", b::PropValue::u32(255)));
  auto r = rx::set_prop(block, "PartitionID", b::PropValue::u32(256));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(), "configuration limit: SDInterface block 2: PartitionID cannot hold 256 (at most 255)");
  // A refused value leaves the earlier one in place.
  EXPECT_EQ(u64(block, "PartitionID"), 255u);
  // A negative number is refused too, and does not turn into a huge unsigned size.
  EXPECT_FALSE(rx::set_prop(block, "MaxLogSize", b::PropValue::i32(-1)));
  // An undeclared name is reported as success, so the result does not tell whether the block has
  // such a property.
  EXPECT_TRUE(rx::set_prop(block, "NoSuchProperty", b::PropValue::u32(1)));
}

// The second argument is a block position: 0 stands for the block with UID 4. UIDs are appended
// without a check for repeats, hence 4 twice in the SD list, while the USB list gets only the call
// made with streaming on.
TEST(NoteLoggedUid, UsbOnlyWhenStreaming) {
  build::BuildOptions options;
  build::BuildContext context(options, false);
  ASSERT_TRUE(rx::push_block(context, b::new_block(13, 6, 4)));
  build::note_logged_uid(context, 0);
  context.usb_live = true;
  build::note_logged_uid(context, 0);
  EXPECT_EQ(context.sd_uids, (std::vector<std::uint16_t>{4, 4}));
  EXPECT_EQ(context.usb_uids, (std::vector<std::uint16_t>{4}));
}

TEST(CustomUsesCanBus, GatewayOrCanSignalOnTheBus) {
  using haldora_model::buses::InterfaceKind;
  using haldora_model::buses::custom::CustomSettings;
  namespace pr = haldora_model::project;
  Project p = ProjectBuilder().build();
  // A plain CAN interface on bus 1 must not count as use by a custom one, so the answer for bus 1
  // stays false.
  pr::push_interface(p, InterfaceKind::Can, 1);
  // Pushed last, because the reference is used below and another push could move the interfaces.
  auto& custom = pr::push_interface(p, InterfaceKind::Custom, 0);
  auto& settings = std::get<CustomSettings>(custom.settings);
  pr::MessageLink gateway;
  // A gateway counts as use of its bus, here 2, even with no channels in the link.
  gateway.gateway = pr::GatewayRange{2, 0x100, 0x1FF, false};
  settings.links.push_back(gateway);
  pr::MessageLink signal;
  pr::MessageChannel channel;
  pr::CanSignalSource can;
  // The second way to use a bus: a channel that takes its value from a CAN signal, here on bus 3.
  can.bus = 3;
  channel.source = can;
  signal.channels.push_back(channel);
  settings.links.push_back(signal);
  EXPECT_FALSE(build::custom_uses_can_bus(p.interfaces, 1));
  EXPECT_TRUE(build::custom_uses_can_bus(p.interfaces, 2));
  EXPECT_TRUE(build::custom_uses_can_bus(p.interfaces, 3));
  // The custom interface's own number is 0, which is not a CAN bus and must not be taken for one.
  EXPECT_FALSE(build::custom_uses_can_bus(p.interfaces, 0));
}

}  // namespace
