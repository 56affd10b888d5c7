#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <testkit/config_build.hpp>
#include <testkit/temp_dir.hpp>
#include <testkit/zvc_fixture.hpp>
#include <testkit/zvd_config.hpp>

#include "haldora_config/load.hpp"
#include "haldora_config/service.hpp"
#include "zvd/xml.hpp"
#include "zvd/zvd.hpp"

#include "block_checks.hpp"

namespace {

namespace b = zvd::blocks;
namespace load = haldora_config::load;
namespace zc = testkit::zvd_config;
using haldora_config::ConfigBuildError;
using haldora_config::ConfigService;
using haldora_model::buses::BusSettings;
using haldora_model::buses::InterfaceKind;
using haldora_model::buses::LinSettings;
using haldora_model::project::Project;
using testkit::Bytes;
using testkit::ZvcBlockBuilder;
using namespace haldora_config::error;

using block_checks::schema;

std::shared_ptr<const ConfigService> service(bool compat = false) {
  return std::make_shared<const ConfigService>(schema(), compat, testkit::config_build::FixedRandom{}.source());
}

Bytes as_bytes(std::string_view s) { return Bytes(s.begin(), s.end()); }

Bytes encode(b::ZvdConfig config) {
  auto bytes = zvd::zvd::encode_config(config, true);
  EXPECT_TRUE(bytes.has_value());
  return bytes ? *bytes : Bytes{};
}

// A project with the given interfaces, numbered within their kind.
Project project_with(std::initializer_list<std::pair<InterfaceKind, std::uint8_t>> interfaces) {
  Project p;
  for (const auto& [kind, index] : interfaces) haldora_model::project::push_interface(p, kind, index);
  return p;
}

BusSettings& can_of(Project& p, std::size_t i) { return std::get<BusSettings>(p.interfaces.at(i).settings); }

// Stores a value as it stands, without the conversion and count keeping of
// set_named: what a hand-edited or foreign configuration may hold.
void raw(b::ConfigBlock& block, std::string_view name, b::PropValue value) {
  const auto at = b::find_prop(block.props, name);
  ASSERT_TRUE(at.has_value()) << name;
  block.props[*at].value = std::move(value);
}

// A "Name" outside the kind's schema, as the XML reader keeps it.
void extra_name(b::ConfigBlock& block, std::string name) {
  b::Property p;
  p.key = "name";
  p.name = "Name";
  p.kind = b::kText;
  p.value = b::PropValue::text(std::move(name));
  block.extra.push_back(std::move(p));
}

std::string error_text(const load::Result<std::vector<std::uint8_t>>& r) {
  return r ? std::string("(ok)") : r.error().text();
}

// ---------------------------------------------------------------------------
// Telling XML from ZVC

TEST(LoadEntry, TellsXmlFromZvc) {
  struct Case {
    Bytes input;
    bool xml;
  };
  const std::vector<Case> cases = {
      {as_bytes("<x/>"), true},
      {as_bytes(" \t\r\n\f<x/>"), true},
      {{0xEF, 0xBB, 0xBF, 'a'}, true},
      {{' ', 0xEF, 0xBB, 0xBF}, true},
      {{0xEF, 0xBB}, false},
      {{0x0B, '<'}, false},  // vertical tab is not white space here
      {{0x01, 0x00, 0x08}, false},
      {{}, false},
  };
  for (const auto& c : cases) EXPECT_EQ(load::is_xml(c.input), c.xml) << testing::PrintToString(c.input);
}

TEST(LoadEntry, ContainsU16) {
  const std::vector<std::uint16_t> list = {3, 65535, 0};
  EXPECT_TRUE(load::contains_u16(65535, list));
  EXPECT_TRUE(load::contains_u16(0, list));
  EXPECT_FALSE(load::contains_u16(4, list));
  EXPECT_FALSE(load::contains_u16(0, {}));
}

// ---------------------------------------------------------------------------
// The strict ZVC check

// A configuration block (version 8, 8-byte header) as the encoder writes it.
Bytes config_block_bytes() { return encode(zc::log_config()); }

Bytes can_interface_bytes(std::uint16_t uid) {
  b::ZvdConfig c = zc::log_config();
  zc::can_interface(c, uid, 0);
  Bytes all = encode(c);
  return Bytes(all.begin() + static_cast<std::ptrdiff_t>(config_block_bytes().size()), all.end());
}

// The block with its checksum made right again after a change.
Bytes rechecksum(Bytes block) {
  std::uint8_t sum = 0;
  for (std::size_t i = 0; i + 1 < block.size(); ++i) sum = static_cast<std::uint8_t>(sum + block[i]);
  block.back() = sum;
  return block;
}

Bytes with_header(Bytes block, std::uint16_t type, std::uint16_t version) {
  block[0] = static_cast<std::uint8_t>(type);
  block[1] = static_cast<std::uint8_t>(type >> 8);
  block[2] = static_cast<std::uint8_t>(version);
  block[3] = static_cast<std::uint8_t>(version >> 8);
  return rechecksum(std::move(block));
}

TEST(StrictZvc, BlockChecks) {
  const Bytes head = config_block_bytes();
  const Bytes can = can_interface_bytes(2);
  const std::string at_second = std::to_string(head.size());
  const std::string prefix = "configuration: external ZVC block at byte ";

  Bytes bad_sum = can;
  bad_sum.back() = static_cast<std::uint8_t>(bad_sum.back() + 1);
  Bytes extra = can;  // one payload byte more, length and checksum fixed
  extra.insert(extra.end() - 1, 0);
  extra[4] = static_cast<std::uint8_t>(extra.size());
  extra = rechecksum(extra);
  Bytes short_fields = can;  // one payload byte fewer
  short_fields.erase(short_fields.end() - 2);
  short_fields[4] = static_cast<std::uint8_t>(short_fields.size());
  short_fields = rechecksum(short_fields);

  // A version-3 configuration block: the 6-byte header; under a version-4
  // or version-0 label the same payload would need the 8-byte header.
  b::ConfigBlock old = b::new_block(b::kConfigKind, 3, 0);
  (void)b::set_named(old.props, "TimeStampPrecision", b::PropValue::u32(10));
  (void)b::set_named(old.props, "GUID", b::PropValue::guid(zc::guid_of(1)));
  const Bytes v3 = zvd::zvd::encode_block(old).value_or(Bytes{});
  ASSERT_EQ(v3.size() >= 6 ? v3[4] | (v3[5] << 8) : 0, static_cast<int>(v3.size()));

  struct Case {
    std::string name;
    Bytes input;
    std::string text;  // empty: passes
  };
  const std::vector<Case> cases = {
      {"empty", {}, "configuration: external ZVC is empty"},
      {"valid", testkit::zvc_file({head, can}), ""},
      {"version-3 configuration block, 6-byte header", testkit::zvc_file({v3, can}), ""},
      {"version-3 payload labelled 4", testkit::zvc_file({with_header(v3, 1, 4), can}),
       prefix + "0: block fields are incomplete or have extra data"},
      {"version-3 payload labelled 0", testkit::zvc_file({with_header(v3, 1, 0), can}),
       prefix + "0: block fields are incomplete or have extra data"},
      {"only the configuration block: the log reader finds no blocks", head,
       "configuration file: not a valid ZVD file (no blocks)"},
      {"first block not the configuration", can, prefix + "0: configuration block must appear once, at the start"},
      {"second configuration block", testkit::zvc_file({head, head}),
       prefix + at_second + ": configuration block must appear once, at the start"},
      {"four trailing bytes", testkit::zvc_file({head, can, {1, 2, 3, 4}}),
       prefix + std::to_string(head.size() + can.size()) + ": incomplete header or trailing bytes"},
      {"checksum off by one", testkit::zvc_file({head, bad_sum}), prefix + at_second + ": checksum mismatch"},
      {"type 0", testkit::zvc_file({head, with_header(can, 0, 0)}),
       prefix + at_second + ": unsupported block version"},
      {"type 48", testkit::zvc_file({head, with_header(can, 48, 1)}), prefix + at_second + ": unsupported block type"},
      {"version 0 passes", testkit::zvc_file({head, with_header(can, 2, 0)}), ""},
      {"version outside the list", testkit::zvc_file({head, with_header(can, 2, 6)}),
       prefix + at_second + ": unsupported block version"},
      {"length 8 with an 8-byte header", testkit::zvc_file({head, ZvcBlockBuilder(2, 0, 5).length(8).build()}),
       prefix + at_second + ": incomplete block or invalid length"},
      {"length past the end", testkit::zvc_file({head, ZvcBlockBuilder(2, 0, 5).length(200).build()}),
       prefix + at_second + ": incomplete block or invalid length"},
      {"extra payload", testkit::zvc_file({head, extra}),
       prefix + at_second + ": block fields are incomplete or have extra data"},
      {"short payload", testkit::zvc_file({head, short_fields}),
       prefix + at_second + ": block fields are incomplete or have extra data"},
  };
  for (const auto& c : cases) {
    const auto r = load::to_zvc(schema(), false, c.input);
    if (c.text.empty()) {
      ASSERT_TRUE(r.has_value()) << c.name << ": " << r.error().text();
      EXPECT_EQ(*r, c.input) << c.name;
    } else {
      EXPECT_EQ(error_text(r), c.text) << c.name;
    }
  }
}

TEST(StrictZvc, ConfigurationBlockHeaderFollowsItsVersion) {
  // Version 3 is written with the 6-byte header: the same payload under a
  // version-4 label (8-byte header expected) no longer fits its fields.
  b::ConfigBlock old = b::new_block(b::kConfigKind, 3, 0);
  (void)b::set_named(old.props, "TimeStampPrecision", b::PropValue::u32(10));
  (void)b::set_named(old.props, "GUID", b::PropValue::guid(zc::guid_of(1)));
  auto bytes = zvd::zvd::encode_block(old);
  ASSERT_TRUE(bytes.has_value()) << bytes.error().text();
  EXPECT_TRUE(load::check_zvc_blocks(*bytes).has_value());
  const auto relabelled = load::check_zvc_blocks(with_header(*bytes, 1, 4));
  ASSERT_FALSE(relabelled.has_value());
  EXPECT_EQ(relabelled.error().text(),
            "configuration: external ZVC block at byte 0: block fields are incomplete or have extra data");
}

TEST(StrictZvc, EmptyInputAndReaderRefusal) {
  EXPECT_EQ(error_text(load::to_zvc(schema(), false, {})), "configuration: external ZVC is empty");
  // Blocks that pass the check but that the log reader refuses (no GUID).
  const Bytes no_guid = encode(zc::log_config(10, 0));
  const auto r = load::to_zvc(schema(), false, no_guid);
  ASSERT_FALSE(r.has_value());
  EXPECT_NE(r.error().get_if<Load>(), nullptr);
}

// ---------------------------------------------------------------------------
// Conversions

TEST(Conversions, ToZvcRefusesXmlWithACONFIGElementAmongTheListBlocks) {
  b::ZvdConfig config = zc::log_config();
  zc::can_interface(config, 2, 1);
  const std::string xml = zvd::xml::write_config_xml(config, schema());
  const std::string blocks_end = "</BLOCKS>";
  const auto at = xml.find(blocks_end);
  ASSERT_NE(at, std::string::npos);
  for (const char* listed : {R"(<L><CONFIG UID="5"/></L>)", R"(<CONFIG_LIST><CONFIG UID="0"/></CONFIG_LIST>)"}) {
    std::string hostile = xml;
    hostile.insert(at, listed);
    // Reading keeps the element as a listed kind-1 block ...
    auto read = load::read_configuration(schema(), as_bytes(hostile));
    ASSERT_TRUE(read.has_value()) << listed;
    ASSERT_FALSE(read->blocks().empty());
    EXPECT_EQ(read->blocks().back().kind, 1) << listed;
    // ... but no stream with a second configuration block is written.
    EXPECT_EQ(error_text(load::to_zvc(schema(), false, as_bytes(hostile))),
              "configuration: a configuration block with UID 0 stands among the listed blocks; the "
              "configuration block must appear once, at the start")
        << listed;
  }
}

TEST(Conversions, ToZvcReencodesXmlAndCompatInput) {
  b::ZvdConfig config = zc::log_config();
  zc::can_interface(config, 2, 1);
  const Bytes zvc = encode(config);
  const std::string xml = zvd::xml::write_config_xml(config, schema());

  auto from_xml = service()->to_zvc(as_bytes(xml));
  ASSERT_TRUE(from_xml.has_value()) << (*from_xml.error()).text();
  EXPECT_EQ(*from_xml, zvc);

  // A trailing byte the strict check refuses: the older mode re-encodes.
  Bytes trailing = zvc;
  trailing.push_back(0);
  EXPECT_FALSE(service()->to_zvc(trailing).has_value());
  auto compat = service(true)->to_zvc(trailing);
  ASSERT_TRUE(compat.has_value()) << (*compat.error()).text();
  EXPECT_EQ(*compat, zvc);
}

TEST(Conversions, ToXml) {
  b::ZvdConfig config = zc::log_config();
  zc::can_interface(config, 2, 1);
  const std::string xml = zvd::xml::write_config_xml(config, schema());
  auto from_zvc = service()->to_xml(encode(config));
  ASSERT_TRUE(from_zvc.has_value()) << (*from_zvc.error()).text();
  EXPECT_EQ(*from_zvc, xml);

  const std::string spaced = "  \r\n" + xml;
  auto same = service()->to_xml(as_bytes(spaced));
  ASSERT_TRUE(same.has_value()) << (*same.error()).text();
  EXPECT_EQ(*same, spaced);

  auto broken = service()->to_xml(as_bytes("<KOLVENCONFIG"));
  ASSERT_FALSE(broken.has_value());
  EXPECT_THAT((*broken.error()).text(), testing::StartsWith("XML: "));
}

TEST(Conversions, ReaderErrorsAreWrappedWhole) {
  const auto r = load::read_configuration(schema(), Bytes{0x01, 0x00});
  ASSERT_FALSE(r.has_value());
  ASSERT_NE(r.error().get_if<Load>(), nullptr);
  const auto x = load::read_configuration(schema(), as_bytes("<a/>"));
  ASSERT_FALSE(x.has_value());
  EXPECT_NE(x.error().get_if<Xml>(), nullptr);
}

TEST(Conversions, OversizedXmlIsRefusedBeforeItIsRepaired) {
  // Broken bytes would each grow into a three-byte U+FFFD: the cap holds
  // for the bytes as given.
  Bytes big(zvd::xml::kMaxXmlBytes + 1, 0xFF);
  big[0] = '<';
  const auto r = load::read_configuration(schema(), big);
  ASSERT_FALSE(r.has_value());
  const auto* xml = r.error().get_if<Xml>();
  ASSERT_NE(xml, nullptr);
  EXPECT_EQ(xml->error.kind, haldora_config::ConfigLoadError::Kind::TooLarge);
}

TEST(Conversions, SecretValuesAreHiddenInErrors) {
  using E = haldora_config::ConfigLoadError;
  const struct {
    const char* property;
    bool hidden;
  } cases[] = {{"Pass", true}, {"PSK", true}, {"secretkey", true}, {"EncryptKey", true}, {"PIN", true},
               {"PassSize", false}, {"Name", false}};
  for (const auto& c : cases) {
    const ConfigBuildError e = load::xml_load_error(E::convert("CONFIG_FTP", c.property, "hunter2"));
    EXPECT_EQ(e.text().find("hunter2") == std::string::npos, c.hidden) << c.property << ": " << e.text();
    if (c.hidden) {
      EXPECT_THAT(e.text(), testing::HasSubstr("\"(hidden)\""));
    }
  }
}

// ---------------------------------------------------------------------------
// Loading through the service

TEST(LoadService, KeepsSourceBytesAndNamesOnlyAfterSuccess) {
  b::ZvdConfig config = zc::log_config();
  zc::set(config.config_block, "Name", b::PropValue::text("Fleet"));
  zc::can_interface(config, 2, 0);
  const Bytes zvc = encode(config);

  Project p;
  p.name = "Before";
  ASSERT_TRUE(service()->load_named(p, zvc).has_value());
  EXPECT_EQ(p.name, "Fleet");
  ASSERT_TRUE(p.preserved_configuration.has_value());
  EXPECT_EQ(p.preserved_configuration->text, std::string(zvc.begin(), zvc.end()));

  // A failing load leaves the name (and the kept bytes) as they were.
  b::ZvdConfig failing = zc::log_config();
  zc::set(failing.config_block, "Name", b::PropValue::text("Other"));
  zc::can_interface(failing, 2, 0);
  auto& err = zc::add(failing, 15, 9);  // a CAN error block on no interface
  zc::set(err, "InterfaceID", b::PropValue::u16(77));
  auto r = service()->load_named(p, encode(failing));
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ((*r.error()).text(), "configuration block 77 is missing");
  EXPECT_EQ(p.name, "Fleet");
  EXPECT_EQ(p.preserved_configuration->text, std::string(zvc.begin(), zvc.end()));

  // Without a "Name" the project's name becomes empty.
  b::ZvdConfig unnamed = zc::log_config();
  zc::can_interface(unnamed, 2, 0);
  ASSERT_TRUE(service()->load_named(p, encode(unnamed)).has_value());
  EXPECT_EQ(p.name, "");
}

TEST(LoadService, XmlInputWithSpacesOrMarkAndSummary) {
  b::ZvdConfig config = zc::log_config();
  zc::set(config.config_block, "Name", b::PropValue::text("Bench"));
  zc::add(config, 6, 12);
  const std::string xml = zvd::xml::write_config_xml(config, schema());
  for (const std::string& input : {"   " + xml, xml}) {
    Project p;
    auto summary = service()->load_with_summary(p, as_bytes(input), false);
    ASSERT_TRUE(summary.has_value()) << (*summary.error()).text();
    EXPECT_EQ(summary->name, "Bench");
    EXPECT_EQ(summary->unsupported, std::vector<std::string>{"Counter 12"});
    EXPECT_EQ(summary->uuid, load::uuid_from_stored(zc::guid_of(1)));
    ASSERT_TRUE(p.preserved_configuration.has_value());
    EXPECT_EQ(p.preserved_configuration->text, input);
    EXPECT_EQ(p.preserved_configuration->unshown_items, summary->unsupported);
  }
}

TEST(LoadService, XmlWithBrokenByteSequencesLoadsTheRepairedText) {
  // Well-formed names load as written; each byte that starts no well-formed
  // sequence becomes one U+FFFD, while the kept source is the bytes as given.
  const struct {
    std::string written;
    std::string loaded;
  } cases[] = {
      {"Fleet \xC3\xA9t\xC3\xA9", "Fleet \xC3\xA9t\xC3\xA9"},
      {"Br\xFFke", "Br\xEF\xBF\xBDke"},
      {"Cut \xE2\x82", "Cut \xEF\xBF\xBD\xEF\xBF\xBD"},
      {"\xC0\xAF Over", "\xEF\xBF\xBD\xEF\xBF\xBD Over"},
  };
  for (const auto& c : cases) {
    b::ZvdConfig config = zc::log_config();
    zc::set(config.config_block, "Name", b::PropValue::text("NAME_HERE"));
    std::string xml = zvd::xml::write_config_xml(config, schema());
    const auto at = xml.find("NAME_HERE");
    ASSERT_NE(at, std::string::npos);
    xml.replace(at, 9, c.written);
    Project p;
    auto summary = service()->load_with_summary(p, as_bytes(xml), false);
    ASSERT_TRUE(summary.has_value()) << (*summary.error()).text();
    EXPECT_EQ(summary->name, c.loaded) << c.written;
    ASSERT_TRUE(p.preserved_configuration.has_value());
    EXPECT_EQ(p.preserved_configuration->text, xml);
  }
}

TEST(LoadService, BrokenXmlLeavesTheProjectUntouched) {
  Project p;
  p.storage.max_log_size = 5;
  const Project before = p;
  auto r = service()->load_into(p, as_bytes("<KOLVENCONFIG><BLOCKS>"), false);
  ASSERT_FALSE(r.has_value());
  EXPECT_THAT((*r.error()).text(), testing::StartsWith("XML: "));
  EXPECT_EQ(p.storage, before.storage);
  EXPECT_FALSE(p.preserved_configuration.has_value());
}

// ---------------------------------------------------------------------------
// The driver: unsupported lines

TEST(LoadDriver, UnsupportedLines) {
  b::ZvdConfig c = zc::log_config();
  extra_name(zc::add(c, 6, 12), "Speed");
  zc::add(c, 20, 13);  // a Timer without a name
  zc::add(c, 21, 14);  // a digital input: a trigger on it is fine
  zc::add(c, 13, 15);  // the master SD interface the triggers need
  auto& t1 = zc::trigger(c, 30);
  zc::set(t1, "Name", b::PropValue::text("T1"));
  zc::set(t1, "InputUID1", b::PropValue::u16(12));
  zc::set(zc::trigger(c, 31), "InputUID1", b::PropValue::u16(0));
  zc::set(zc::trigger(c, 32), "InputUID1", b::PropValue::u16(14));
  const std::vector<std::string> want = {
      "Counter 12 \"Speed\"",
      "Timer 13",
      "Trigger 30 \"T1\" (its condition is on Counter 12 \"Speed\")",
      "Trigger 31 (its condition is on nothing)",
  };
  Project p;
  haldora_model::project::push_interface(p, InterfaceKind::Channels, 0);
  auto summary = load::apply_configuration(false, p, c, false);
  ASSERT_TRUE(summary.has_value()) << summary.error().text();
  EXPECT_EQ(summary->unsupported, want);
}

TEST(LoadDriver, ConfigurationWithoutBlocksSetsOnlyTheInterfaceCount) {
  b::ConfigBlock none;  // no configuration block was stored
  none.props = b::new_block(b::kConfigKind, 8, 0).props;
  (void)b::set_named(none.props, "InterfaceCount", b::PropValue::u16(3));
  (void)b::set_named(none.props, "GUID", b::PropValue::guid(zc::guid_of(4)));
  (void)b::set_named(none.props, "SleepMode", b::PropValue::u8(2));
  none.kind = 0;
  Project p;
  const auto uuid = p.uuid;
  auto summary = load::apply_configuration(false, p, b::ZvdConfig(std::move(none)), false);
  ASSERT_TRUE(summary.has_value());
  EXPECT_EQ(p.loaded_interface_count, std::optional<std::uint16_t>(3));
  EXPECT_EQ(p.uuid, uuid);
  EXPECT_EQ(p.general.sleep_mode, Project{}.general.sleep_mode);
}

// ---------------------------------------------------------------------------
// Configuration-block settings

b::ZvdConfig config_with(std::initializer_list<std::pair<const char*, b::PropValue>> props,
                         std::uint16_t version = 8) {
  b::ConfigBlock cb = b::new_block(b::kConfigKind, version, 0);
  for (const auto& [name, value] : props) (void)b::set_named(cb.props, name, value);
  return b::ZvdConfig(std::move(cb));
}

Project loaded(const b::ZvdConfig& c, Project p = {}) {
  auto r = load::apply_configuration(false, p, c, false);
  EXPECT_TRUE(r.has_value()) << (r ? "" : r.error().text());
  return p;
}

b::PropValue u32_list(std::initializer_list<std::uint32_t> values) {
  b::ValueList out;
  for (const auto v : values) out.push_back(b::PropValue::u32(v));
  return b::PropValue::list(std::move(out));
}

TEST(ConfigBlockSettings, InterfaceCount) {
  b::ZvdConfig wide = config_with({});
  raw(wide.config_block, "InterfaceCount", b::PropValue::u32(70000));
  EXPECT_EQ(loaded(wide).loaded_interface_count, std::nullopt);
  EXPECT_EQ(loaded(config_with({{"InterfaceCount", b::PropValue::u32(4)}})).loaded_interface_count,
            std::optional<std::uint16_t>(4));
  b::ZvdConfig absent = config_with({});
  b::PropertyList& props = absent.config_block.props;
  if (auto at = b::find_prop(props, "InterfaceCount")) props.erase(props.begin() + static_cast<std::ptrdiff_t>(*at));
  EXPECT_EQ(loaded(absent).loaded_interface_count, std::nullopt);
}

TEST(ConfigBlockSettings, GuidIsSwappedIntoUuidOrder) {
  b::Guid stored{};
  for (std::size_t i = 0; i < 16; ++i) stored[i] = static_cast<std::uint8_t>(i * 0x11);
  const std::array<std::uint8_t, 16> want = {0x33, 0x22, 0x11, 0x00, 0x55, 0x44, 0x77, 0x66,
                                             0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF};
  EXPECT_EQ(loaded(config_with({{"GUID", b::PropValue::guid(stored)}})).uuid, want);
  // No GUID (and a configuration block): the all-zero UUID.
  Project p;
  p.uuid[0] = 9;
  b::ZvdConfig c = config_with({});
  b::PropertyList& props = c.config_block.props;
  if (auto at = b::find_prop(props, "GUID")) props.erase(props.begin() + static_cast<std::ptrdiff_t>(*at));
  EXPECT_EQ(loaded(c, p).uuid, (std::array<std::uint8_t, 16>{}));
}

TEST(ConfigBlockSettings, SleepTimeoutRoundsDown) {
  EXPECT_EQ(loaded(config_with({{"CANReceiveTimeout", b::PropValue::u32(119)}})).general.can_sleep_minutes, 1);
  EXPECT_EQ(loaded(config_with({{"CANReceiveTimeout", b::PropValue::u32(120)}})).general.can_sleep_minutes, 2);
  EXPECT_EQ(loaded(config_with({{"SleepMode", b::PropValue::u8(2)}})).general.sleep_mode, 2);
}

TEST(ConfigBlockSettings, WakeUpSources) {
  using namespace std::chrono;
  Project start;
  start.general.wake_time.date = year_month_day{year{2024}, January, day{2}};
  start.general.wake_time.seconds_of_day = 77;
  const auto& before = start.general.wake_time;

  const Project two = loaded(config_with({{"WakeupSourceType", u32_list({0, 2})},
                                          {"WakeupParameter", u32_list({3600, 600})}}),
                             start);
  EXPECT_EQ(two.general.wake_every_day, 1);
  EXPECT_EQ(two.general.wake_after_sleep, 1);
  EXPECT_EQ(two.general.wake_once, 0);
  EXPECT_EQ(two.general.wake_timed, 1);
  EXPECT_EQ(two.general.wake_time.date, (year_month_day{year{1970}, January, day{1}}));
  EXPECT_EQ(two.general.wake_time.seconds_of_day, 3600u);
  EXPECT_EQ(two.general.wake_after_sleep_minutes, 10u);

  b::ZvdConfig no_parameter = config_with({});
  raw(no_parameter.config_block, "WakeupSourceType", u32_list({0}));
  raw(no_parameter.config_block, "WakeupParameter", u32_list({}));
  const Project bare = loaded(no_parameter, start);
  EXPECT_EQ(bare.general.wake_every_day, 1);
  EXPECT_EQ(bare.general.wake_timed, 1);
  EXPECT_EQ(bare.general.wake_time, before);

  // Sources 3 to 5 set their flags only; type 6 is ignored; flags already
  // set stay set.
  Project set = start;
  set.general.wake_once = 1;
  const Project others = loaded(config_with({{"WakeupSourceType", u32_list({3, 4, 5, 6})}}), set);
  EXPECT_EQ(others.general.wake_on_movement, 1);
  EXPECT_EQ(others.general.wake_on_can0, 1);
  EXPECT_EQ(others.general.wake_on_can1, 1);
  EXPECT_EQ(others.general.wake_once, 1);
  EXPECT_EQ(others.general.wake_timed, 1);

  // A parameter past the calendar the project holds (a float saturates to
  // 2^64 - 1 seconds) leaves the time as it was.
  b::ZvdConfig huge = config_with({});
  raw(huge.config_block, "WakeupSourceType", u32_list({1}));
  raw(huge.config_block, "WakeupParameter", b::PropValue::list({b::PropValue::f64(1e30)}));
  const Project far = loaded(huge, start);
  EXPECT_EQ(far.general.wake_once, 1);
  EXPECT_EQ(far.general.wake_time, before);
}

TEST(ConfigBlockSettings, EncryptionOnlyFromVersionSeven) {
  Project start;
  start.general.encryption_key = "mine";
  for (const std::uint16_t version : {6, 7, 8}) {
    const Project p = loaded(config_with({{"EncryptKey", b::PropValue::text("theirs")},
                                          {"EncryptType", b::PropValue::u8(3)},
                                          {"LockDevice", b::PropValue::u8(1)},
                                          {"EncryptDataLog", b::PropValue::u8(1)}},
                                         version),
                             start);
    SCOPED_TRACE(version);
    ASSERT_EQ(b::new_block(b::kConfigKind, version, 0).version, version);
    const bool taken = version >= 7;
    EXPECT_EQ(p.general.encryption_key, taken ? "theirs" : "mine");
    EXPECT_EQ(p.general.encrypt_type, taken ? 3 : 0);
    EXPECT_EQ(p.general.lock_device, taken ? 1 : 0);
    EXPECT_EQ(p.general.encrypt_data_log, taken ? 1 : 0);
  }
}

// ---------------------------------------------------------------------------
// Interface settings

TEST(InterfaceSettings, CanInterfaceBlocks) {
  struct Case {
    std::string name;
    bool compat;
    std::uint8_t physical;
    std::optional<std::uint64_t> use_timing;
    std::size_t changed;  // position of the interface changed, or npos
    std::string error;
  };
  constexpr auto none = std::string::npos;
  const std::vector<Case> cases = {
      {"number matches the second CAN bus", false, 1, 1, 2, ""},
      {"no CAN bus numbered 2", false, 2, 1, none, ""},
      {"compat: position 0", true, 0, std::nullopt, 0, ""},
      {"compat: past the end", true, 5, 1, none, ""},
      {"compat: position of a LIN bus", true, 1, 1, none, "bus 1 is not a CAN bus"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Project p = project_with({{InterfaceKind::Can, 0}, {InterfaceKind::Lin, 0}, {InterfaceKind::Can, 1}});
    const Project before = p;
    b::ZvdConfig config = zc::log_config();
    auto& block = zc::can_interface(config, 2, c.physical, 1);
    zc::set(block, "CANFDNonISO", b::PropValue::u8(1));
    zc::set(block, "SilentMode", b::PropValue::u8(1));
    zc::set(block, "CANBusSpeed", b::PropValue::u32(250000));
    zc::set(block, "CANFDBusSpeed", b::PropValue::u32(2000000));
    zc::set(block, "TSeg1", b::PropValue::u32(300));
    zc::set(block, "TSeg2FD", b::PropValue::u32(7));
    if (c.use_timing) zc::set(block, "UseBitTiming", b::PropValue::u8(static_cast<std::uint8_t>(*c.use_timing)));
    auto r = load::apply_configuration(c.compat, p, config, false);
    if (!c.error.empty()) {
      ASSERT_FALSE(r.has_value());
      EXPECT_EQ(r.error().text(), c.error);
      continue;
    }
    ASSERT_TRUE(r.has_value()) << r.error().text();
    // The load appends the custom interface and CAN buses 2 and 3 after
    // the interfaces the project had.
    ASSERT_EQ(p.interfaces.size(), before.interfaces.size() + 3);
    for (std::size_t i = 0; i < before.interfaces.size(); ++i) {
      if (i != c.changed) {
        EXPECT_EQ(p.interfaces[i], before.interfaces[i]) << i;
      }
    }
    if (c.changed == none) continue;
    const BusSettings& can = can_of(p, c.changed);
    EXPECT_EQ(can.can_fd, 1);
    EXPECT_EQ(can.fd_non_iso, 1);
    EXPECT_EQ(can.silent_mode, 1);
    EXPECT_EQ(can.autodetect, 0);
    EXPECT_EQ(can.bit_rate, 250000u);
    EXPECT_EQ(can.fd_bit_rate, 2000000u);
    EXPECT_EQ(can.bit_timing_mode, c.use_timing.value_or(0) != 0 ? 1 : 0);
    EXPECT_EQ(can.can_tseg1, c.use_timing ? 44 : 0);  // 300 keeps its low 8 bits
    EXPECT_EQ(can.fd_tseg2, c.use_timing ? 7 : 0);
  }
}

TEST(InterfaceSettings, SdInterfaceBlocksAndTheMaster) {
  b::ZvdConfig config = zc::log_config();
  auto& master = zc::add(config, 13, 2);
  zc::set(master, "PartitionID", b::PropValue::u8(0));
  zc::set(master, "MaxLogSize", b::PropValue::u32(100));
  zc::set(master, "InitialEnableState", b::PropValue::u8(1));
  auto& backup = zc::add(config, 13, 3);
  zc::set(backup, "PartitionID", b::PropValue::u8(1));
  zc::set(backup, "MaxLogSize", b::PropValue::u32(200));
  zc::set(backup, "MaxLogTime", b::PropValue::u32(60));
  zc::set(backup, "InitialEnableState", b::PropValue::u8(0));

  Project p;
  load::LoadRun run;
  run.config = &config;
  load::apply_sd_interfaces(run, p);
  EXPECT_EQ(p.storage.max_log_size, 200u);
  EXPECT_EQ(p.storage.max_log_time, 60u);
  EXPECT_EQ(p.storage.initial_enable_state, 0);
  ASSERT_NE(run.master_sd, nullptr);
  EXPECT_EQ(run.master_sd->uid, 2);
}

TEST(InterfaceSettings, LinInterfaceBlocks) {
  Project p = project_with({{InterfaceKind::Can, 0}, {InterfaceKind::Lin, 0}});
  b::ZvdConfig config = zc::log_config();
  auto& existing = zc::add(config, 32, 2);
  zc::set(existing, "PhysicalNumber", b::PropValue::u8(0));
  zc::set(existing, "BitRate", b::PropValue::u32(19200));
  zc::set(existing, "ProtocolVersion", b::PropValue::u8(2));
  zc::set(existing, "Time_Base", b::PropValue::u16(10));
  zc::set(existing, "Time_Jitter", b::PropValue::u16(3));
  zc::set(existing, "MasterMode", b::PropValue::u8(1));
  zc::set(zc::add(config, 32, 3), "PhysicalNumber", b::PropValue::u8(3));
  ASSERT_TRUE(load::apply_configuration(false, p, config, false).has_value());

  // Then the custom interface, CAN buses 1 to 3 and the new LIN bus 3.
  ASSERT_EQ(p.interfaces.size(), 7u);
  EXPECT_EQ(p.interfaces[2].kind, InterfaceKind::Custom);
  const auto& lin0 = std::get<LinSettings>(p.interfaces[1].settings);
  EXPECT_EQ(lin0.lin_bit_rate, 19200);
  EXPECT_EQ(lin0.protocol_version, 2);
  EXPECT_EQ(lin0.time_base, 10);
  EXPECT_EQ(lin0.time_jitter, 3);
  EXPECT_EQ(lin0.master_mode, 1);
  EXPECT_EQ(p.interfaces[6].kind, InterfaceKind::Lin);
  EXPECT_EQ(p.interfaces[6].index, 3);
  EXPECT_EQ(p.interfaces[6].label, std::optional<std::string>("Lin3"));
  const auto& lin3 = std::get<LinSettings>(p.interfaces[6].settings);
  EXPECT_EQ(lin3.lin_bit_rate, 0);  // no "BitRate": written as 0
}

TEST(InterfaceSettings, CanErrorBlocks) {
  struct Case {
    std::string name;
    bool compat;
    std::uint8_t physical;
    std::uint16_t interface_uid;
    std::size_t logged;  // interface that logs errors, or npos
    std::string error;
  };
  constexpr auto none = std::string::npos;
  const std::vector<Case> cases = {
      {"two blocks, one entry", false, 1, 2, 2, ""},
      {"unresolved interface", false, 1, 99, none, "configuration block 99 is missing"},
      {"bus number past the interfaces", false, 7, 2, none, ""},
      {"compat: position of a LIN bus", true, 1, 2, none, "bus 1 is not a CAN bus"},
      {"compat: position 2", true, 2, 2, 2, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Project p = project_with({{InterfaceKind::Can, 0}, {InterfaceKind::Lin, 0}, {InterfaceKind::Can, 1}});
    b::ZvdConfig config = zc::log_config();
    zc::can_interface(config, 2, c.physical);
    for (const std::uint16_t uid : {10, 11}) {
      zc::set(zc::add(config, 15, uid), "InterfaceID", b::PropValue::u16(c.interface_uid));
    }
    load::LoadRun run;
    run.compat = c.compat;
    run.config = &config;
    run.bus_table = zvd::reader::build_uid_bus_table(config);
    auto r = load::apply_can_errors(run, p);
    if (!c.error.empty()) {
      ASSERT_FALSE(r.has_value());
      EXPECT_EQ(r.error().text(), c.error);
      continue;
    }
    ASSERT_TRUE(r.has_value()) << r.error().text();
    for (std::size_t i = 0; i < p.interfaces.size(); ++i) {
      const auto* can = std::get_if<BusSettings>(&p.interfaces[i].settings);
      const auto& entries = p.interfaces[i].databases;
      const auto count = std::count_if(entries.begin(), entries.end(), [](const auto& e) { return e.flag == 17; });
      EXPECT_EQ(count, i == c.logged ? 1 : 0) << i;
      if (can) {
        EXPECT_EQ(can->log_can_errors, i == c.logged ? 1 : 0) << i;
      }
    }
  }
}

TEST(InterfaceSettings, UsbStreamingFlag) {
  struct Case {
    std::string name;
    std::vector<std::uint16_t> kinds;  // blocks in stored order
    bool compat;
    bool streaming;
  };
  const std::vector<Case> cases = {
      {"USB message with direction 2, last", {2, 16, 17}, false, true},
      {"USB message with direction 2, first", {17, 2}, true, true},
      {"USB interface before any CAN interface", {16, 2}, false, true},
      {"USB interface after a CAN interface", {2, 16}, false, false},
      {"USB interface after a GNSS interface", {26, 16}, false, false},
      {"the last USB interface decides", {16, 2, 16}, false, false},
      {"older mode ignores the interface order", {16, 2}, true, false},
      {"nothing", {2}, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    b::ZvdConfig config = zc::log_config();
    std::uint16_t uid = 2;
    for (const auto kind : c.kinds) {
      auto& block = zc::add(config, kind, uid++);
      if (kind == 17) zc::set(block, "Direction", b::PropValue::u8(2));
    }
    Project p;
    p.general.live_all_can_to_usb = c.streaming ? 0 : 1;
    load::LoadRun run;
    run.compat = c.compat;
    run.config = &config;
    load::apply_usb_streaming(run, p);
    EXPECT_EQ(p.general.live_all_can_to_usb, c.streaming ? 1 : 0);
  }
}

}  // namespace

namespace {

// The configuration area of the sample log, without its length and padding.
Bytes sample_configuration() {
  const std::string log = testkit::TempDir::read(
      testkit::source_dir() / "examples/sample_1234567_20240305_101530.zvd");
  EXPECT_GE(log.size(), 4u);
  if (log.size() < 4) return {};
  const auto* p = reinterpret_cast<const std::uint8_t*>(log.data());
  const std::size_t length = p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::size_t>(p[3]) << 24);
  EXPECT_LE(length, log.size() - 4);
  return Bytes(p + 4, p + 4 + std::min(length, log.size() - 4));
}

TEST(SampleLog, ConfigurationLoadsAndComesBackUnchanged) {
  const Bytes area = sample_configuration();
  auto same = service()->to_zvc(area);
  ASSERT_TRUE(same.has_value()) << (*same.error()).text();
  EXPECT_EQ(*same, area);

  Project p = project_with({{InterfaceKind::Can, 0}, {InterfaceKind::Can, 1}, {InterfaceKind::Can, 2}});
  auto summary = service()->load_with_summary(p, area, false);
  ASSERT_TRUE(summary.has_value()) << (*summary.error()).text();
  EXPECT_NE(summary->uuid, (std::array<std::uint8_t, 16>{}));
  EXPECT_EQ(p.uuid, summary->uuid);
  ASSERT_TRUE(p.preserved_configuration.has_value());
  EXPECT_EQ(p.preserved_configuration->text, std::string(area.begin(), area.end()));
}

}  // namespace
