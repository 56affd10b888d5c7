// J1939 and hardware filters made through the bus editor's editors reach
// the logger configuration and come back from it: the configuration builder
// writes them into XML that the schema accepts (checked with xmllint), and
// the loader turns them back into the same PGNs, addresses, identifiers and
// extended flags.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "bus_editor/can_bus/hw_filters.hpp"
#include "bus_editor/filters/page.hpp"
#include "bus_editor/j1939/page.hpp"
#include "haldora_config/service.hpp"
#include "haldora_model/project.hpp"
#include "testkit/python.hpp"
#include "testkit/temp_dir.hpp"

namespace bus_editor_filter_config_test {

namespace cb = haldora::bus_editor::can_bus;
namespace j = haldora::bus_editor::j1939;
using haldora_model::buses::BusSettings;
using haldora_model::buses::InterfaceKind;
using haldora_model::project::Project;

const std::filesystem::path kSchema =
    std::filesystem::path(HALDORA_TEST_DIR) / "../../../../libs/zvd/data/ZovConfig.xsd";

std::shared_ptr<const haldora_config::ConfigService> service() {
  const auto schema = testkit::TempDir::read(kSchema);
  auto made = haldora_config::ConfigService::from_schema_text(schema, false);
  EXPECT_TRUE(made) << (made ? "" : made.error().text());
  return made ? *made : nullptr;
}

BusSettings& can(Project& project, std::uint8_t bus) {
  for (auto& i : project.interfaces) {
    if (i.kind == InterfaceKind::Can && i.index == bus) return std::get<BusSettings>(i.settings);
  }
  throw std::runtime_error("no CAN bus");
}

Project standard() {
  Project p = haldora_model::project::new_project();
  haldora_model::project::add_standard_interfaces(p);
  return p;
}

// Builds `made` into configuration XML that the schema must accept, and
// loads it into `read`.
void round_trip(const Project& made, Project& read) {
  const auto svc = service();
  ASSERT_TRUE(svc);
  const auto xml = svc->build_xml(made);
  ASSERT_TRUE(xml.has_value()) << (*xml.error()).text();
  const testkit::TempDir dir;
  const auto file = dir.write("filters.xml", *xml);
  const auto lint = testkit::run_command(
      {"/usr/bin/xmllint", "--noout", "--schema", kSchema.string(), file.string()});
  EXPECT_EQ(lint.status, 0) << lint.output;
  const auto bytes = std::span(reinterpret_cast<const std::uint8_t*>(xml->data()), xml->size());
  const auto loaded = svc->load_into(read, bytes, false);
  ASSERT_TRUE(loaded.has_value()) << (*loaded.error()).text();
}

TEST(BusEditorFilterConfig, MadeFiltersSurviveTheConfiguration) {
  Project made = standard();
  made.name = "Filters";
  // The J1939 page is reached through the bus's J1939 module.
  for (auto& i : made.interfaces) {
    if (i.kind == InterfaceKind::Can && i.index == 0) haldora_model::buses::push_bus_database(i.databases, 19);
  }
  // J1939 filters on CAN 0, as the user adds them: any message; a source
  // and a PGN; all three criteria; a destination alone.
  struct J1939Entry {
    j::CriterionField source, destination, pgn;
  };
  const J1939Entry entries[] = {
      {{}, {}, {}},
      {{true, "0x05"}, {}, {true, "0xF004"}},
      {{true, "0x00"}, {true, "0x21"}, {true, "0x1EF00"}},
      {{}, {true, "0xFE"}, {}},
  };
  auto& j1939 = can(made, 0).j1939_filters;
  j::J1939FilterEditor editor = j::open_editor(j::AddMode{}, std::nullopt);
  for (const J1939Entry& e : entries) {
    editor.source = e.source;
    editor.destination = e.destination;
    editor.pgn = e.pgn;
    ASSERT_TRUE(j::press_accept(j1939, editor).changed) << editor.message.value_or("");
  }
  // Hardware filters on CAN 1: standard, extended by its size, extended by
  // its box, one that rejects.
  BusSettings& hw = can(made, 1);
  const std::pair<const char*, bool> ids[] = {{"0x100", false}, {"0x800", false}, {"0x7E8", true}, {"0x18FEF100", false}};
  for (const auto& [text, extended] : ids) {
    cb::HwFilterEditor add = cb::new_hw_editor();
    add.text = text;
    add.extended = extended;
    ASSERT_TRUE(cb::press_accept(hw, add, 1).changed) << add.message.value_or("");
  }
  hw.hardware_filters[3].accept = 0;
  ASSERT_EQ(hw.hardware_filtering, 1);

  Project read = standard();
  ASSERT_NO_FATAL_FAILURE(round_trip(made, read));

  // The Active flag is the loader's own; PGN and addresses come back.
  const auto& back = can(read, 0).j1939_filters;
  ASSERT_EQ(back.size(), j1939.size());
  for (std::size_t i = 0; i < back.size(); ++i) {
    EXPECT_EQ(back[i].pgn, j1939[i].pgn) << i;
    EXPECT_EQ(back[i].source, j1939[i].source) << i;
    EXPECT_EQ(back[i].destination, j1939[i].destination) << i;
  }
  EXPECT_EQ(j1939[0].pgn, j::kAnyPgn);
  EXPECT_EQ(j1939[0].source, j::kAnyAddress);

  const BusSettings& hw_back = can(read, 1);
  EXPECT_EQ(hw_back.hardware_filtering, 1);
  ASSERT_EQ(hw_back.hardware_filters.size(), hw.hardware_filters.size());
  const std::uint8_t want_extended[] = {0, 1, 1, 1};
  for (std::size_t i = 0; i < hw.hardware_filters.size(); ++i) {
    EXPECT_EQ(hw_back.hardware_filters[i].from_id, hw.hardware_filters[i].from_id) << i;
    EXPECT_EQ(hw_back.hardware_filters[i].to_id, hw.hardware_filters[i].to_id) << i;
    EXPECT_EQ(hw_back.hardware_filters[i].extended, want_extended[i]) << i;
    EXPECT_EQ(hw_back.hardware_filters[i].accept, hw.hardware_filters[i].accept) << i;
  }
}

// Filters made on the CAN filters page reach the configuration and come
// back. In hardware mode each keeps its identifier, Accept and Extended; in
// common mode a filter is a receive range and only its bounds are written
// (the configuration has no place for the other two).
TEST(BusEditorFilterConfig, FiltersMadeOnThePageSurviveTheConfiguration) {
  namespace f = haldora::bus_editor::filters;
  struct Made {
    const char* from;
    const char* to;  // ignored in hardware mode
    bool accept;
    bool extended;
  };
  const Made common[] = {
      {"0x100", "0x1FF", true, false},
      {"0x7E0", "0x7EF", true, false},
      {"0x18FEF100", "0x18FEF1FF", true, true},
  };
  const Made hardware[] = {
      {"0x07F", "", true, false},
      {"0x7E8", "", false, false},
      {"0x18FEF100", "", true, true},
      {"0x100", "", true, true},
  };
  for (const bool hw : {false, true}) {
    SCOPED_TRACE(hw ? "hardware" : "common");
    Project made = standard();
    made.name = "Filters";
    BusSettings& bus = can(made, 2);
    bus.hardware_filtering = hw ? 1 : 0;
    for (const Made& m : hw ? std::span<const Made>(hardware) : std::span<const Made>(common)) {
      f::CanFilterEditor editor = f::new_editor();
      editor.first_text = m.from;
      editor.second_text = m.to;
      editor.accept = m.accept;
      editor.extended = m.extended;
      ASSERT_TRUE(f::press_add(bus.hardware_filters, editor, hw, 2).changed) << m.from << " " << editor.message.value_or("");
    }

    Project read = standard();
    ASSERT_NO_FATAL_FAILURE(round_trip(made, read));
    const BusSettings& back = can(read, 2);
    EXPECT_EQ(back.hardware_filtering, bus.hardware_filtering);
    ASSERT_EQ(back.hardware_filters.size(), bus.hardware_filters.size());
    for (std::size_t i = 0; i < back.hardware_filters.size(); ++i) {
      EXPECT_EQ(back.hardware_filters[i].from_id, bus.hardware_filters[i].from_id) << i;
      EXPECT_EQ(back.hardware_filters[i].to_id, bus.hardware_filters[i].to_id) << i;
      if (hw) {
        EXPECT_EQ(back.hardware_filters[i].accept, bus.hardware_filters[i].accept) << i;
        EXPECT_EQ(back.hardware_filters[i].extended, bus.hardware_filters[i].extended) << i;
      }
    }
  }
}

}  // namespace bus_editor_filter_config_test
