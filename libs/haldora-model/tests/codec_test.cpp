#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "haldora_model/project.hpp"
#include "testkit/configuration_codec.hpp"

namespace {

namespace hp = haldora_model::project;
namespace hb = haldora_model::buses;

std::vector<std::uint8_t> bytes(std::string_view text) { return {text.begin(), text.end()}; }

// The two load operations draw from one queue and the two build operations from another, so
// answers must be queued in the order of the calls, whichever variant is called. Here the first
// load succeeds and the plain one gets "bad block".
TEST(ScriptedCodec, AnswersInOrderAndRecordsEveryCall) {
  testkit::ScriptedCodec codec;
  codec.scan_flag = true;
  codec.loaded_name = "Truck";
  codec.loads.push_back(testkit::ScriptedCodec::loader([](hp::Project& p) {
    auto& itf = hp::push_interface(p, hp::InterfaceKind::Can, 0);
    hp::EcuCommand unlock;
    unlock.name = "unlock";
    // std::get throws if the new interface holds another kind of settings, so this line relies on
    // a Can interface carrying BusSettings.
    std::get<hb::BusSettings>(itf.settings).ecu_commands_a.push_back(unlock);
    p.lin_schedule_draft_1 = hp::LinScheduleDraft{"Table1", {}};
  }));
  codec.loads.push_back(testkit::ScriptedCodec::failing("bad block"));
  codec.builds = {std::string("<KOLVENCONFIG />"), std::unexpected(std::string("no interfaces"))};
  codec.reencodes = {std::string("<KOLVENCONFIG v=\"2\" />")};

  hp::ConfigurationCodec& c = codec;
  hp::Project p = hp::new_project();
  // Planted so that the check after loading can tell a cleared draft from one that was never set.
  p.lin_schedule_draft_2 = hp::LinScheduleDraft{"Old", {}};
  EXPECT_TRUE(c.text_scan_flag());

  const auto config = bytes("<KOLVENCONFIG a/>");
  auto loaded = c.load_configuration(p, config, true);
  ASSERT_TRUE(loaded);
  EXPECT_EQ(loaded->name, "Truck");
  // The loader cleared both drafts before filling the project.
  EXPECT_FALSE(p.lin_schedule_draft_2);
  EXPECT_EQ(p.lin_schedule_draft_1->table_name, "Table1");
  ASSERT_EQ(p.interfaces.size(), 1u);

  EXPECT_EQ(c.load_configuration_plain(p, config, false).error(), "bad block");
  EXPECT_EQ(*c.build_configuration_xml(p), "<KOLVENCONFIG />");
  EXPECT_EQ(c.build_archive_configuration(p, nullptr).error(), "no interfaces");
  EXPECT_EQ(*c.reencode_configuration("<old/>"), "<KOLVENCONFIG v=\"2\" />");
  // Nothing left to answer: the failure names the operation.
  EXPECT_EQ(c.load_configuration(p, config, true).error(), "no scripted answer for load_configuration");
  EXPECT_EQ(c.reencode_configuration("x").error(), "no scripted answer for reencode_configuration");

  using Call = testkit::ScriptedCodec::Call;
  // Calls that fail are logged too, including the two that found an empty queue. The build calls
  // take no text and log an empty one; the flag is false for operations that have none.
  EXPECT_EQ(codec.calls, (std::vector<Call>{
                             {"load_configuration", "<KOLVENCONFIG a/>", true},
                             {"load_configuration_plain", "<KOLVENCONFIG a/>", false},
                             {"build_configuration_xml", "", false},
                             {"build_archive_configuration", "", false},
                             {"reencode_configuration", "<old/>", false},
                             {"load_configuration", "<KOLVENCONFIG a/>", true},
                             {"reencode_configuration", "x", false},
                         }));
}

}  // namespace
