// The XCP editor loaded from an A2L connection: the ODT preview with a
// selected row, and the items grid, in English and Chinese.

#include "screens_fixture.hpp"

#include <algorithm>

#include "editors/xcp/editor.hpp"
#include "editors/xcp/form.hpp"
#include "grobuf/records/a2l.hpp"
#include "testkit/config_build.hpp"
#include "testkit/gui/drawn_text.hpp"
#include "haldora/i18n.hpp"

namespace {

using namespace screens;
namespace gr = grobuf::records;
using namespace haldora::editors::xcp;

// Builds the library entry in memory, with no A2L text to parse: eight measurements, one XCP
// settings block and one DAQ list. The item sizes add up to 12, more than the OdtSize of 7.
haldora_model::project::LibraryA2l engine_a2l() {
  haldora_model::project::LibraryA2l entry;
  entry.record.FileName = "engine.a2l";
  gr::A2lModule module;
  module.Name = "Engine";
  const struct {
    const char* name;
    gr::DataType type;
    std::uint16_t size;
  } items[] = {{"EngineSpeed", gr::DataType::UWORD, 2},   {"CoolantTemp", gr::DataType::UBYTE, 1},
               {"ThrottlePos", gr::DataType::UBYTE, 1},   {"VehicleSpeed", gr::DataType::UWORD, 2},
               {"OilPressure", gr::DataType::UBYTE, 1},   {"FuelRate", gr::DataType::UWORD, 2},
               {"IntakeAirTemp", gr::DataType::UBYTE, 1}, {"BatteryVoltage", gr::DataType::UWORD, 2}};
  // Addresses go up by 4 whatever the item's size, from 0x1000 to 0x101C for the eighth, so these
  // one- and two-byte items never overlap.
  std::uint32_t address = 0x1000;
  for (const auto& i : items) {
    gr::A2lItem it;
    it.Name = i.name;
    it.DataType = i.type;
    it.Size = i.size;
    it.EcuAddress = address;
    it.MaxValue = 1000.0;
    address += 4;
    module.Measurements.push_back(std::move(it));
  }
  gr::XcpSettings s;
  s.Name = "Engine ECU";
  s.IsXcp = true;
  s.Cro = 0x7E0;
  s.Dto = 0x7E8;
  s.StationAddress = 1;
  s.Baudrate = 500000;
  s.ByteOrder = dbc::model::DbcByteOrder::Motorola;
  s.OdtSize = 7;
  gr::XcpDaqList d;
  d.DaqIndex = 0;
  d.FirstPid = 0;
  d.Ident = 0x300;
  s.Daqs = {d};
  module.XcpSettingsList = {s};
  entry.record.Module = std::move(module);
  return entry;
}

struct XcpScene {
  const char* english;
  const char* chinese;
  bool show_items;
};

// Runs four passes, two scenes in two languages, each with a new project, and takes and checks one
// picture in each.
TEST_F(Screens, XcpEditorLoadedFromAnA2l) {
  const XcpScene scenes[] = {{"80_xcp_editor_preview.png", "80_xcp_editor_preview_zh.png", false},
                             {"81_xcp_editor_items.png", "81_xcp_editor_items_zh.png", true}};
  for (const XcpScene& scene : scenes) {
    for (const auto& [language, name] : {std::pair{haldora::i18n::UiLanguage::English, scene.english},
                                         std::pair{haldora::i18n::UiLanguage::Chinese, scene.chinese}}) {
      auto project = testkit::config_build::ProjectBuilder().name("Engine bench").can_bus(0).build();
      project.a2l_files = {engine_a2l()};
      XcpEditorArgs args;
      args.project = &project;
      // The two terms give the ids 0x5843500 to 0x5843503, one for each pass, so no pass asks for
      // the editor state of another.
      const std::uint64_t id = 0x5843500 + (scene.show_items ? 1 : 0) + (language == haldora::i18n::UiLanguage::Chinese ? 2 : 0);
      ImVec2 origin;
      bool prepared = false;
      const Image shot = window_frames("XCP", {800.0f, 450.0f}, language, [&](haldora::gui::DrawArea& area) {
        origin = ImGui::GetCursorScreenPos();
        XcpEditorState& s = *editor_state(area.context(), id);
        show_xcp_editor(area, args, id);
        // The state is changed after the draw call, once the form has its connection, so the
        // changes show from the next frame on. The flag keeps later frames from applying them
        // again.
        if (!prepared && s.form.connection) {
          for (std::size_t i = 0; i < s.form.connection->items.size(); ++i) s.form.connection->items[i].use = i != 2;
          s.form.connection->items[3].poll = true;
          s.show_items = scene.show_items;
          s.grid_selection = 1;
          prepared = true;
        }
      }, 6);
      keep(shot, name);
      // Stops here if the connection never appeared; the pixel checks below would otherwise look
      // at an editor without the selected row.
      ASSERT_TRUE(prepared) << name;
      // The second row selected (past its name), the grid line under the
      // first row: its one (160, 160, 160) point lands on two pixels, each
      // between that grey and the white it crosses.
      EXPECT_TRUE(patch_is(shot, {origin.x + 369.0f + 110.0f, origin.y + 28.0f + 23.0f + 22.0f + 11.0f}, 0x0078D7, 3))
          << name;
      // Seven pixel rows are tried and the best share is kept, as rounding decides where the line
      // lands. 0xB8 is 184, and 26 either way is 158 to 210, which takes in 160 and leaves out
      // white at 255.
      double line = 0.0;
      for (int dy = 19; dy <= 25; ++dy) {
        line = std::max(line, share_near(shot, {static_cast<int>(origin.x) + 380, static_cast<int>(origin.y) + 28 + 23 + dy,
                                                300, 1}, rgb(0xB8B8B8), 26));
      }
      EXPECT_GT(line, 0.8) << name;
      // OK reads as the hint beside it names it, in both languages; Cancel
      // is translated.
      const auto runs = testkit::gui::drawn_runs(*ImGui::GetDrawData());
      // A run has to equal the text in full; a longer run that contains it does not count.
      const auto drawn = [&](std::string_view text) {
        return std::ranges::any_of(runs, [&](const testkit::gui::DrawnRun& run) { return run.text == text; });
      };
      EXPECT_TRUE(drawn("OK")) << name << "\n" << testkit::gui::describe(runs);
      // tr is called here outside window_frames, so the guard picks the language in which the
      // expected label is looked up.
      const haldora::i18n::LanguageGuard shown_language(language);
      EXPECT_TRUE(drawn(haldora::i18n::tr("Cancel"))) << name << "\n" << testkit::gui::describe(runs);
    }
  }
}

}  // namespace
