// Configurations that come back as they were: a project built, loaded back
// and built again gives the same ZVC bytes and the same XML, and what a
// load makes builds to a configuration that loads to the same project.
// Fixtures for each case, then a seeded run over random projects made of
// the same features.

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <tuple>
#include <string>
#include <vector>

#include <testkit/config_build.hpp>

#include "haldora_config/build.hpp"
#include "haldora_config/load.hpp"
#include "zvd/xml.hpp"

#include "block_checks.hpp"

namespace {

namespace build = haldora_config::build;
namespace load = haldora_config::load;
namespace hp = haldora_model::project;
namespace src = hp::trigger_source;
namespace channel = hp::channel_source;
using haldora_model::buses::InterfaceKind;
using hp::Project;
using testkit::config_build::emptied;
using testkit::config_build::FixedRandom;
using testkit::config_build::ProjectBuilder;

// Both outputs of one build, kept together so that round_trip can compare the bytes and the text
// and can feed either of them back into a load.
struct Built {
  std::string xml;
  std::vector<std::uint8_t> zvc;
};

// Returns what went wrong, empty when nothing did.
std::string build_into(const Project& project, const build::BuildOptions& options, Built& out) {
  // A new FixedRandom goes into each build, so nothing carries over from an earlier one.
  // round_trip compares two builds byte for byte, which works only when both draw the same values.
  auto r = build::build_config(project, block_checks::schema(), false, options, FixedRandom{}.source());
  if (!r) return "build: " + r.error().text();
  out = {std::move(r->xml), std::move(r->zvc)};
  return {};
}

// Takes ZVC bytes or XML text through the same call. The skeleton gives the load its interfaces,
// and what went wrong comes back as text, empty on success. The summary is optional and is written
// only when the load succeeds.
std::string load_into(const Project& skeleton, std::span<const std::uint8_t> bytes, Project& out,
                      load::LoadSummary* summary = nullptr) {
  // Replaced before the load starts, so nothing of an earlier project in out can leak into the
  // result, and a failed load still leaves out changed.
  out = emptied(skeleton);
  auto r = load::load_project(block_checks::schema(), false, out, bytes, false);
  if (!r) return "load: " + r.error().text();
  if (summary) *summary = std::move(*r);
  return {};
}

// Explains a byte mismatch in terms of blocks: both sides are decoded and dumped to one line per
// block, and the first pair of lines that differs is returned.
std::string first_difference(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b) {
  const auto x = testkit::config_build::read_zvc(a), y = testkit::config_build::read_zvc(b);
  if (!x || !y) return "a configuration does not decode";
  const auto lines_a = testkit::config_build::dump(*x), lines_b = testkit::config_build::dump(*y);
  // Runs to the longer dump, so a block that one side lacks is reported too: with 5 lines against
  // 6, index 5 compares "(none)" with the sixth line.
  for (std::size_t i = 0; i < std::max(lines_a.size(), lines_b.size()); ++i) {
    const std::string p = i < lines_a.size() ? lines_a[i] : "(none)", q = i < lines_b.size() ? lines_b[i] : "(none)";
    if (p != q) return "block " + std::to_string(i) + ":\n  first:  " + p + "\n  second: " + q;
  }
  // Reached when the dumps agree line for line, so the difference lies in something the dump does
  // not show.
  return "same blocks, other bytes";
}

// The project built and loaded back into its own interfaces.
std::string build_and_load(const Project& project, Project& loaded, load::LoadSummary* summary = nullptr) {
  // Builds with default options. A case that needs others, such as GNSS over USB, has to call
  // build_into and load_into itself.
  Built b;
  if (auto e = build_into(project, {}, b); !e.empty()) return e;
  return load_into(project, b.zvc, loaded, summary);
}

// Build, load (from ZVC and from XML), build again; then what the load
// made, built and loaded again. Empty when everything agrees.
std::string round_trip(const Project& project, const build::BuildOptions& options = {}) {
  // The first build is the reference for all that follows. Both builds must get the same options,
  // and the original project serves as the skeleton of each load, so a difference can come only
  // from what the load read.
  Built first, second, third;
  if (auto e = build_into(project, options, first); !e.empty()) return e;
  Project loaded, from_xml, reloaded;
  if (auto e = load_into(project, first.zvc, loaded); !e.empty()) return "first " + e;
  if (auto e = build_into(loaded, options, second); !e.empty()) return "second " + e;
  // ZVC is compared before XML because a mismatch here can be narrowed down to a block, while the
  // XML check can only say that the texts differ.
  if (second.zvc != first.zvc) return "build, load, build: other ZVC\n" + first_difference(first.zvc, second.zvc);
  if (second.xml != first.xml) return "build, load, build: other XML";
  // The loader takes a span of bytes, so the XML text is copied into a byte vector. No flag names
  // the format; load_into is called just as it is for ZVC.
  const std::vector<std::uint8_t> xml_bytes(first.xml.begin(), first.xml.end());
  if (auto e = load_into(project, xml_bytes, from_xml); !e.empty()) return "XML " + e;
  // Only the first difference is reported, which keeps a failure short when one cause shows up in
  // many fields.
  if (const auto d = testkit::config_build::project_differences(loaded, from_xml); !d.empty()) {
    return "the XML loads to another project: " + d.front();
  }
  if (auto e = load_into(project, second.zvc, reloaded); !e.empty()) return "second " + e;
  if (const auto d = testkit::config_build::project_differences(loaded, reloaded); !d.empty()) {
    return "load, build, load: another project: " + d.front();
  }
  return {};
}

// The device input as the Output bus and Device channels editors keep it
// in the Custom interface: hardware-information messages sent on two buses
// when their request comes in, and the logger's clock as its own record.
Project device_input_on_two_buses() {
  namespace custom_ns = haldora_model::buses::custom;
  ProjectBuilder b = testkit::config_build::with_buses();
  haldora_model::buses::CustomSettings custom;
  custom_ns::InternalParameterMessage firmware;
  firmware.name = "Firmware";
  firmware.trigger_identifier = 0x101;
  firmware.identifier = 0x201;
  firmware.can0 = true;
  firmware.can2 = true;
  // FW_Minor starts at bit 16, right behind the 16 bits of FW_Major. The last number of each entry
  // is the parameter type that the load test compares.
  firmware.channels = {{"FW_Major", 0, 16, 0, 1000, 2, 7}, {"FW_Minor", 16, 8, 0, 1000, 2, 8}};
  // Copied for its bus flags: Serial also goes out on buses 0 and 2. Name, both identifiers and
  // channels must then be replaced, or the two messages would clash.
  custom_ns::InternalParameterMessage serial = firmware;
  serial.name = "Serial";
  serial.trigger_identifier = 0x102;
  serial.identifier = 0x202;
  serial.channels = {{"Serial", 32, 32, 0, 1000, 4, 12}};
  custom.triggered_messages = {firmware, serial};
  // Has neither identifiers nor bus flags, because it is a record of its own that no request
  // triggers. That is why it goes into the other list.
  custom_ns::InternalParameterMessage rtc;
  rtc.name = "RTC";
  rtc.channels = {{"RTC", 0, 32, 0, 1000, 4, 11}};
  custom.internal_parameter_messages = {rtc};
  // The tests find these settings through interfaces.back(), so no interface may be pushed after
  // this one in the fixture.
  hp::push_interface(b.project(), InterfaceKind::Custom, 0).settings = std::move(custom);
  // The two buses carry explicit bit timings, bus 2 as CAN FD.
  for (auto& i : b.project().interfaces) {
    auto* bus = std::get_if<haldora_model::buses::BusSettings>(&i.settings);
    // Picks the same two buses that the messages above are flagged for. The null check also covers
    // a CAN interface whose settings hold another type.
    if (i.kind != InterfaceKind::Can || bus == nullptr || (i.index != 0 && i.index != 2)) continue;
    bus->bit_timing_mode = 1;
    // The order is tseg1, tseg2, sjw, prescaler. LoadedProjectsHoldTheCasesAsBuilt repeats these
    // numbers, so the two places must change together.
    std::tie(bus->can_tseg1, bus->can_tseg2, bus->can_sjw, bus->can_prescaler) = std::tuple(13, 2, 1, 10);
    if (i.index == 2) {
      bus->can_fd = 1;
      std::tie(bus->fd_tseg1, bus->fd_tseg2, bus->fd_sjw, bus->fd_prescaler) = std::tuple(7, 2, 2, 1);
    }
  }
  return b.build();
}

TEST(RoundTrip, FixturesComeBackAsTheyWere) {
  struct Case {
    const char* what;
    Project project;
    build::BuildOptions options;
  };
  build::BuildOptions fed;
  // Travels with its case into round_trip, since the second build has to use the option as well to
  // arrive at the same bytes.
  fed.gnss_over_usb = true;
  const Case cases[] = {
      {"triggers of every kind, CAN bus 0 used only by them", testkit::config_build::every_trigger_kind(), {}},
      {"unresolved triggers with an LED", testkit::config_build::unresolved_triggers(), {}},
      {"rows sent on several buses", testkit::config_build::rows_on_several_buses(), {}},
      {"clock values in every place, live data off", testkit::config_build::clock_values(), {}},
      {"custom outputs with live data", testkit::config_build::custom_outputs_project(), {}},
      {"GNSS fed over USB", testkit::config_build::with_buses().usb_live().build(), fed},
      {"device input sent on two buses", device_input_on_two_buses(), {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The cases are const, and the loop below may add interfaces, so it works on a copy.
    Project project = c.project;
    // A load leaves CAN buses 0 to 3; every fixture has them.
    for (std::uint8_t bus = 0; bus < 4; ++bus) {
      const bool held = std::any_of(project.interfaces.begin(), project.interfaces.end(), [&](const auto& i) {
        return i.kind == InterfaceKind::Can && i.index == bus;
      });
      // Added before the first build. Otherwise the loaded project could have a bus that the first
      // build never saw, and the second build could differ for that reason alone.
      if (!held) hp::push_interface(project, InterfaceKind::Can, bus);
    }
    // Compared with an empty string rather than tested for emptiness, so that gtest prints the
    // reason when it fails.
    EXPECT_EQ(round_trip(project, c.options), "");
  }
}

// What each fixture comes back as, beyond the bytes agreeing.
TEST(RoundTrip, LoadedProjectsHoldTheCasesAsBuilt) {
  {
    SCOPED_TRACE("unresolved triggers: kept, listed, with their LED");
    const Project p = testkit::config_build::unresolved_triggers();
    Project loaded;
    load::LoadSummary summary;
    ASSERT_EQ(build_and_load(p, loaded, &summary), "");
    // An ASSERT, because the elements are indexed below. A failure leaves the whole test, so the
    // later scopes do not run either.
    ASSERT_EQ(loaded.triggers.size(), 2u);
    for (const auto& t : loaded.triggers) {
      EXPECT_EQ(t.unresolved, 1);
      EXPECT_TRUE(std::holds_alternative<src::None>(t.source));
    }
    // The operator survives although the source is None: an unresolved trigger loses its
    // condition's source but not the rest of its settings.
    EXPECT_EQ(loaded.triggers[0].operator_, 3);
    // The LED as the project set it; the build fills in the trigger's UID
    // and the assignment it writes.
    const auto& led = loaded.triggers[1].led;
    const auto& set = p.triggers[1].led;
    EXPECT_EQ(std::tie(led.on_time, led.off_time, led.number, led.when_active, led.when_inactive, led.when_not_active,
                       led.linked),
              std::tie(set.on_time, set.off_time, set.number, set.when_active, set.when_inactive, set.when_not_active,
                       set.linked));
    EXPECT_EQ(loaded.triggers[1].partition_id, 1);
    // Counts summary lines by a phrase of the loader's text, one for each of the two triggers.
    // Rewording that message breaks this check.
    const auto listed = std::count_if(summary.unsupported.begin(), summary.unsupported.end(), [](const std::string& l) {
      return l.find("(its condition is on nothing)") != std::string::npos;
    });
    EXPECT_EQ(listed, 2);
  }
  {
    SCOPED_TRACE("a bus used only by triggers stays trigger-only");
    Project loaded;
    ASSERT_EQ(build_and_load(testkit::config_build::every_trigger_kind(), loaded), "");
    // A message that only a trigger needs must not come back as a database on the bus, nor as a
    // bus that logs everything.
    const auto& bus0 = loaded.interfaces[0];
    EXPECT_TRUE(bus0.databases.empty());
    EXPECT_EQ(std::get<haldora_model::buses::BusSettings>(bus0.settings).log_all, 0);
  }
  {
    SCOPED_TRACE("rows on several buses: one row each, bus order kept");
    Project loaded;
    ASSERT_EQ(build_and_load(testkit::config_build::rows_on_several_buses(), loaded), "");
    const auto& custom = std::get<haldora_model::buses::CustomSettings>(loaded.interfaces.back().settings);
    std::vector<std::string> rows;
    for (const auto& r : custom.messages) {
      // Folds a row into its name plus the digits of its buses, so one comparison covers names,
      // flags and order: "parent02" is the row parent sent on buses 0 and 2. A child has no flags
      // of its own and shows its bare name.
      rows.push_back(r.name + (r.can0 ? "0" : "") + (r.can1 ? "1" : "") + (r.can2 ? "2" : "") + (r.can3 ? "3" : ""));
    }
    // Every bus keeps its order (bus 2 sends "lone" before the parent); the
    // copies on other buses are gone.
    EXPECT_EQ(rows, (std::vector<std::string>{"logged13", "lone2", "parent02", "child"}));
    EXPECT_EQ(custom.links.size(), 2u);
  }
  {
    SCOPED_TRACE("device input: every flagged bus sends it, the load gives one record each");
    const Project p = device_input_on_two_buses();
    // Built and loaded in two steps here, because the blocks are examined before the same bytes
    // are loaded.
    Built b;
    ASSERT_EQ(build_into(p, {}, b), "");
    const auto config = testkit::config_build::read_zvc(b.zvc);
    ASSERT_TRUE(config);
    std::vector<std::uint64_t> sent_on;
    for (const auto& block : config->blocks()) {
      // A nonzero TriggeringMessageUniqueID marks a message that is sent on request. Its
      // InterfaceUID tells which bus the block belongs to.
      if (block.kind == 3 && zvd::blocks::get_u64(block.props, "TriggeringMessageUniqueID") != 0)
        sent_on.push_back(zvd::blocks::get_u64(block.props, "InterfaceUID"));
    }
    // The build writes one block per message and bus: 2 messages times 2 buses gives 4. The ASSERT
    // also guards the two indexes below.
    ASSERT_EQ(sent_on.size(), 4u) << "two messages, each on two buses";
    EXPECT_NE(sent_on[0], sent_on[1]);
    Project loaded;
    ASSERT_EQ(load_into(p, b.zvc, loaded), "");
    const auto& built = std::get<haldora_model::buses::CustomSettings>(p.interfaces.back().settings);
    const auto& custom = std::get<haldora_model::buses::CustomSettings>(loaded.interfaces.back().settings);
    ASSERT_EQ(custom.triggered_messages.size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
      const auto& m = custom.triggered_messages[i];
      const auto& e = built.triggered_messages[i];
      EXPECT_EQ(m.name, e.name);
      EXPECT_EQ(std::tie(m.identifier, m.trigger_identifier), std::tie(e.identifier, e.trigger_identifier));
      // The blocks on separate buses have folded back into one message with two flags, and the
      // buses that were not flagged stay off.
      EXPECT_TRUE(m.can0 && !m.can1 && m.can2 && !m.can3) << i;
      // If the blocks of both buses added their channels, Firmware would come back with 4 instead
      // of 2.
      ASSERT_EQ(m.channels.size(), e.channels.size()) << "a copy's channels are not read twice";
      for (std::size_t k = 0; k < m.channels.size(); ++k) {
        EXPECT_EQ(m.channels[k].parameter_type, e.channels[k].parameter_type);
        EXPECT_EQ(m.channels[k].start_bit, e.channels[k].start_bit);
      }
    }
    ASSERT_EQ(custom.internal_parameter_messages.size(), 1u);
    EXPECT_EQ(custom.internal_parameter_messages[0].name, "RTC");
    // The registers of the chosen bit timings come back on their buses.
    for (const auto& i : loaded.interfaces) {
      const auto* bus = std::get_if<haldora_model::buses::BusSettings>(&i.settings);
      if (i.kind != InterfaceKind::Can || bus == nullptr || (i.index != 0 && i.index != 2)) continue;
      SCOPED_TRACE(int(i.index));
      EXPECT_EQ(bus->bit_timing_mode, 1);
      EXPECT_EQ(std::tie(bus->can_tseg1, bus->can_tseg2, bus->can_sjw, bus->can_prescaler),
                std::make_tuple(std::uint8_t{13}, std::uint8_t{2}, std::uint8_t{1}, std::uint8_t{10}));
      // Only bus 2 was given the FD registers, so there is nothing to compare for bus 0.
      if (i.index == 2) {
        EXPECT_EQ(bus->can_fd, 1);
        EXPECT_EQ(std::tie(bus->fd_tseg1, bus->fd_tseg2, bus->fd_sjw, bus->fd_prescaler),
                  std::make_tuple(std::uint8_t{7}, std::uint8_t{2}, std::uint8_t{2}, std::uint8_t{1}));
      }
    }
  }
  {
    SCOPED_TRACE("clock values: no extra record, no live data");
    Project loaded;
    ASSERT_EQ(build_and_load(testkit::config_build::clock_values(), loaded), "");
    EXPECT_EQ(loaded.general.live_all_can_to_usb, 0);
    const auto& custom = std::get<haldora_model::buses::CustomSettings>(loaded.interfaces.back().settings);
    // Exactly the two records that stand on their own. The clock values used in the triggered
    // message and in the link must not add a third.
    ASSERT_EQ(custom.internal_parameter_messages.size(), 2u);
    EXPECT_EQ(custom.internal_parameter_messages[0].name, "RTC");
    EXPECT_EQ(custom.internal_parameter_messages[1].name, "MCU Temperature");
    ASSERT_EQ(custom.triggered_messages.size(), 1u);
    EXPECT_EQ(custom.triggered_messages[0].channels.size(), 2u);
    ASSERT_EQ(custom.links.size(), 1u);
    EXPECT_EQ(custom.links[0].params.size(), 1u);
  }
  {
    SCOPED_TRACE("GNSS fed over USB: each message recorded once");
    build::BuildOptions fed;
    fed.gnss_over_usb = true;
    // The temporary project lives until the end of this statement. The blocks are used after that,
    // so they must not point into it.
    auto config = build::assemble_blocks(*std::make_unique<Project>(testkit::config_build::with_buses().build()), fed,
                                         false, false, FixedRandom{}.source());
    ASSERT_TRUE(config) << config.error().text();
    std::vector<std::uint64_t> recorded;
    for (const auto& block : config->blocks()) {
      // Kind 14 blocks name the message they record. They are all gathered first, so the check
      // below does not depend on where they stand relative to the GNSS messages.
      if (block.kind == 14) recorded.push_back(zvd::blocks::get_u64(block.props, "InputMessageUID"));
    }
    for (const auto& block : config->blocks()) {
      if (block.kind != 27) continue;
      // Exactly one: 0 would mean that the message is not recorded, 2 that feeding it over USB
      // added a second record.
      EXPECT_EQ(std::count(recorded.begin(), recorded.end(), block.uid), 1) << "GNSS message " << block.uid;
    }
  }
}

// The document is written straight from the blocks; it must be the text of
// the element tree each block gives, laid out as the document lays it out.
std::string document_from_tree(const zvd::blocks::ZvdConfig& config) {
  namespace x = zvd::xml;
  const auto& xsd = block_checks::schema();
  x::XmlElement root;
  root.name = std::string(x::kRootName);
  // The result is compared as text, so the order of the attributes matters as much as their
  // values.
  root.attributes = {{"xmlns:xsi", std::string(x::kSchemaInstanceNamespace)},
                     {"xsi:schemaLocation", std::string(x::kConfigNamespace) + " " + std::string(x::kSchemaFileName)},
                     {"xmlns", std::string(x::kConfigNamespace)}};
  x::XmlElement version;
  version.name = std::string(x::kVersionName);
  version.text = std::string(x::kVersionText);
  root.children.push_back(version);
  root.children.push_back(x::block_element(config.config_block, xsd));
  // The loop variable points to an optional block: *slot asks whether it is set, **slot is the
  // block. The order of this list is the order in the document.
  for (const auto* slot : {&config.ftp, &config.mobile, &config.s3, &config.wifi}) {
    if (*slot) root.children.push_back(x::block_element(**slot, xsd));
  }
  x::XmlElement all;
  all.name = std::string(x::kBlocksName);
  // The blocks in their build order, a wrapper for each run of one kind.
  for (const auto& b : config.blocks()) {
    const std::string name = x::element_name(b.kind) + std::string(x::kListSuffix);
    // Only the last wrapper is looked at, so a kind that returns later opens a new one: kinds A,
    // A, B, A give three wrappers holding 2, 1 and 1 blocks.
    if (all.children.empty() || all.children.back().name != name) {
      x::XmlElement wrapper;
      wrapper.name = name;
      all.children.push_back(std::move(wrapper));
    }
    all.children.back().children.push_back(x::block_element(b, xsd));
  }
  root.children.push_back(std::move(all));
  // The UTF-8 byte order mark, then the declaration with a CRLF. The hex escape ends at the "<",
  // which is not a hex digit.
  std::string out = "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n";
  x::serialize_element(root, out, 0);
  // Drops the last two characters, the line break after the closing root tag, because the written
  // document ends without one.
  out.resize(out.size() - 2);
  return out;
}

TEST(RoundTrip, XmlDocumentIsTheTextOfItsBlockTrees) {
  // The default Project covers a configuration with next to nothing in it, beside three that are
  // rich in blocks.
  for (const Project& p : {testkit::config_build::every_trigger_kind(), testkit::config_build::clock_values(),
                           testkit::config_build::rows_on_several_buses(), Project{}}) {
    // The elements of the braced list are const, so the blocks are assembled from a copy that may
    // be modified.
    Project copy = p;
    auto config = build::assemble_blocks(copy, {}, false, false, FixedRandom{}.source());
    ASSERT_TRUE(config) << config.error().text();
    // Both texts come from the same assembled blocks, so random values in them cannot cause a
    // difference.
    EXPECT_EQ(zvd::xml::write_config_xml(*config, block_checks::schema()), document_from_tree(*config));
  }
}

// ---------------------------------------------------------------------------
// Random projects from the same features

class Maker {
 public:
  // The seed is the only input. Adding, removing or reordering a draw changes the project that a
  // given seed makes from that point on.
  explicit Maker(std::uint32_t seed) : rng_(seed) {}

  // Buses are set up first, then triggers, then the custom outputs. The order matters: trigger()
  // reads the inputs through inputs_, and custom() pushes another interface.
  Project project() {
    const std::uint8_t mode = pick(3);
    ProjectBuilder b = testkit::config_build::with_buses(mode);
    if (chance(2)) b.usb_live();
    Project& p = b.project();
    // Points into the project being built, at the inputs that with_buses put at index 4. It is
    // used only by trigger(), before custom() pushes an interface and may move the elements.
    inputs_ = &std::get<haldora_model::buses::InputSettings>(p.interfaces[4].settings);
    for (std::size_t bus = 0; bus < 4; ++bus) {
      auto& can = std::get<haldora_model::buses::BusSettings>(p.interfaces[bus].settings);
      if (chance(4)) can.log_all = 1;
      if (chance(5)) can.log_can_errors = 1;
      if (chance(4)) can.can_fd = 1;
    }
    // 0 to 4 triggers, so projects without a trigger come up as well.
    const std::size_t triggers = pick(5);
    for (std::size_t i = 0; i < triggers; ++i) trigger(b, i);
    custom(p);
    return b.build();
  }

 private:
  // Gives 0 to n - 1. n must be at least 1, as 0 would wrap around to the full range, and at most
  // 256 to fit the return type. The standard leaves the distribution's algorithm open, so a seed
  // may give another project with another standard library.
  std::uint8_t pick(std::uint32_t n) { return static_cast<std::uint8_t>(std::uniform_int_distribution<std::uint32_t>(0, n - 1)(rng_)); }
  // True about once in one_in calls: chance(3) is true when pick(3) gives 0.
  bool chance(std::uint32_t one_in) { return pick(one_in) == 0; }
  std::uint8_t bus() { return pick(4); }

  void trigger(ProjectBuilder& b, std::size_t i) {
    // The compiler may evaluate these arguments in any order, so which draw lands in which
    // argument can differ between compilers. Draws within braces run from left to right.
    b.trigger(pick(2), pick(2), pick(3) * 10u, pick(3));
    auto& t = b.project().triggers.back();
    t.hold_off = pick(4) * 100u;
    // The bus is drawn even when the chosen case does not use it, so the draws up to the switch
    // are the same for every kind of trigger.
    const hp::TriggerBus can{0, bus()};
    const hp::TriggerBus channels{static_cast<std::uint8_t>(InterfaceKind::Channels), 0};
    t.unresolved = 0;
    switch (pick(7)) {
      // The index makes the identifier unique among the triggers: 0x300 to 0x304. That range is
      // apart from those custom() uses for its rows and triggered messages.
      case 0: t.source = src::CanMessage{can, 0x300u + static_cast<std::uint32_t>(i), 0, std::nullopt, std::nullopt}; break;
      case 1: t.source = src::RawSignal{can, pick(15), 2.0 * pick(10), 50.0}; break;
      case 2: t.source = src::Dm1{can, pick(255), pick(3)}; break;
      case 3: t.source = src::Digital{channels, pick(2) == 0 ? std::uint8_t{1} : std::uint8_t{3}, pick(2)}; break;
      case 4: t.source = src::Internal{channels, 0, 0, pick(15), 1.5, 9.0}; break;
      case 5:
        // A condition on the accelerometer is made only when the inputs have it switched on, which
        // depends on the mode drawn in project(). Otherwise another internal source takes its
        // place.
        if (inputs_->accelerometer) {
          t.source = src::Internal{channels, 2, pick(3), pick(15), -4.0, 4.0};
        } else {
          t.source = src::Internal{channels, 4, 4, pick(15), 1.0, 3.0};
        }
        break;
      default:
        // No source is assigned here, only an operator from 0 to 14, which covers triggers that
        // must come back unresolved with their operator intact.
        t.unresolved = 1;
        t.operator_ = pick(15);
        break;
    }
    if (chance(3)) t.led = {pick(9) + 1u, pick(9), 0, 0, pick(4), 0, pick(3), pick(3), pick(3), 1};
  }

  hp::MessageChannel mapping(std::size_t n) {
    hp::MessageChannel m;
    m.name = "m" + std::to_string(n);
    // Starts at bit 0, 8 and so on up to 56, so 8 bits always fit into 8 bytes: 56 + 8 = 64.
    // Starts are drawn independently, so two mappings of one row may share a byte.
    m.start_bit = static_cast<std::uint16_t>(8 * pick(8));
    m.bit_count = 8;
    m.intel = chance(2);
    m.factor = chance(2) ? 0.5 : 2.0;
    m.offset = chance(2) ? 0.0 : -1.0;
    switch (pick(4)) {
      case 0: m.source = channel::Digital{pick(2) == 0 ? std::uint8_t{1} : std::uint8_t{3}}; break;
      case 1: m.source = channel::Gnss{pick(2) == 0 ? std::uint8_t{1} : std::uint8_t{4}}; break;
      case 2: m.source = channel::Internal{13}; break;
      default:
        // Few identifiers (0x100 to 0x103) and few names (s0 to s2) on four buses, so that several
        // mappings can draw on the same message or signal.
        m.source = hp::CanSignalSource{bus(), 0x100u + pick(4), false, "s" + std::to_string(pick(3)), 8, 16, true, 0,
                                       0.1, 0.0};
        break;
    }
    return m;
  }

  void custom(Project& p) {
    // About one project in three gets no Custom interface at all.
    if (chance(3)) return;
    haldora_model::buses::CustomSettings custom;
    const std::size_t rows = 1 + pick(5);
    // Counts from 1 and gives each row its own number, which is how a link finds its row.
    std::uint16_t uid = 1;
    for (std::size_t i = 0; i < rows; ++i) {
      hp::OutputMessageRow r;
      r.name = "row" + std::to_string(i);
      r.uid = uid++;
      r.can_id = 0x600u + static_cast<std::uint32_t>(i);
      r.dlc = 8;
      r.period = 10u * (1 + pick(10));
      // 0 to 8 bytes, all set to the row's index, so the data can be shorter than the dlc of 8 or
      // empty.
      r.data = std::vector<std::uint8_t>(pick(9), static_cast<std::uint8_t>(i));
      r.log_tx = chance(3);
      // The first row is never a child, since no row stands before it. For i = 0 the && also skips
      // the draw.
      r.is_child = r.linked = i > 0 && chance(3);
      if (!r.is_child) {
        // Repeats until at least one bus is set; one try in 16 sets none. Child rows skip this and
        // keep no flags of their own.
        do {
          r.can0 = chance(2);
          r.can1 = chance(2);
          r.can2 = chance(2);
          r.can3 = chance(2);
        } while (!(r.can0 || r.can1 || r.can2 || r.can3));
      }
      hp::MessageLink link;
      link.message_uid = r.uid;
      const std::size_t maps = pick(3);
      for (std::size_t m = 0; m < maps; ++m) link.channels.push_back(mapping(m));
      if (chance(4)) link.gateway = hp::GatewayRange{bus(), 0x700u + static_cast<std::uint32_t>(i), 0x70Fu, false};
      if (chance(4)) {
        link.params = {testkit::config_build::copied_parameter("copy" + std::to_string(i),
                                                               chance(2) ? std::uint8_t{11} : std::uint8_t{12}, 1000)};
      }
      // A row without mappings, gateway or parameters gets no link. The row itself is moved
      // afterwards, once its uid has been read.
      if (!link.channels.empty() || link.gateway || !link.params.empty()) custom.links.push_back(std::move(link));
      custom.messages.push_back(std::move(r));
    }
    const std::size_t triggered = pick(3);
    for (std::size_t i = 0; i < triggered; ++i) {
      haldora_model::buses::custom::InternalParameterMessage m;
      m.name = "trig" + std::to_string(i);
      // Request and reply share the index: trig1 is asked for with 0x101 and answers with 0x201.
      m.trigger_identifier = 0x100u + static_cast<std::uint32_t>(i);
      m.identifier = 0x200u + static_cast<std::uint32_t>(i);
      (pick(2) == 0 ? m.can0 : m.can2) = true;
      m.channels = {{"c" + std::to_string(i), 0, 32, 0, 100, 4, chance(2) ? std::uint8_t{11} : std::uint8_t{12}}};
      custom.triggered_messages.push_back(std::move(m));
    }
    struct Own {
      const char* message;
      const char* channel;
      std::uint8_t type;
      std::uint8_t value_type;
    };
    // Names and types belong together: type 11 goes with value type 4, types 15 and 16 with value
    // type 6. Each record is then included about one time in three.
    for (const Own& own : {Own{"RTC", "RTC", 11, 4}, Own{"IMU Temperature", "IMU_Temperature", 15, 6},
                           Own{"MCU Temperature", "MCU_Temperature", 16, 6}}) {
      if (!chance(3)) continue;
      haldora_model::buses::custom::InternalParameterMessage m;
      m.name = own.message;
      // The rate field gets 100 to 500 in steps of 100; the cast is needed because narrowing is
      // not allowed inside braces.
      m.channels = {{own.channel, 0, 32, pick(3), static_cast<std::uint16_t>(100 * (1 + pick(5))), own.value_type,
                     own.type}};
      custom.internal_parameter_messages.push_back(std::move(m));
    }
    // Pushed last, after the buses and the triggers are in place.
    hp::push_interface(p, InterfaceKind::Custom, 0).settings = std::move(custom);
  }

  std::mt19937 rng_;
  // Null until project() sets it, so trigger() must not run before that.
  haldora_model::buses::InputSettings* inputs_ = nullptr;
};

// Each seed gets a Maker of its own, so a failing project can be made again without running the
// seeds before it.
TEST(RoundTrip, RandomProjectsComeBackAsTheyWere) {
  // A fixed start, so a failure names a seed that fails again.
  constexpr std::uint32_t kFirstSeed = 9500;
  constexpr std::uint32_t kProjects = 300;
  std::size_t failures = 0;
  // Covers seeds 9500 to 9799 but stops after three failures, so that one broken feature does not
  // fill the log.
  for (std::uint32_t seed = kFirstSeed; seed < kFirstSeed + kProjects && failures < 3; ++seed) {
    const Project project = Maker(seed).project();
    const std::string why = round_trip(project);
    if (!why.empty()) {
      ++failures;
      ADD_FAILURE() << "seed " << seed << ": " << why;
    }
  }
}

}  // namespace
