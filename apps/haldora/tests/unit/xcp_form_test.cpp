// The XCP editor's form body, headless: the load of an A2L connection or a
// saved module into the fields, the load refusals that keep the setup, the
// toggle and a new connection, the cells and look of both grids, the
// connection controls, and OK through the form: the real job on its own
// thread over the program's codec, the preparation applied, the written
// module and the built configuration read by xmllint.

#include <gtest/gtest.h>

#include <fmt/format.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <chrono>
#include <functional>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "app/config_codec.hpp"
#include "config_service.hpp"
#include "editors/xcp/controls.hpp"
#include "editors/xcp/editor.hpp"
#include "editors/xcp/form.hpp"
#include "editors/xcp/widgets.hpp"
#include "fenwyr_files/common.hpp"
#include "fenwyr_files/xml_net.hpp"
#include "haldora/common/forms.hpp"
#include "haldora_services/xcp/a2l_connection.hpp"
#include "haldora_model/buses.hpp"
#include "haldora_model/project/archive.hpp"
#include "haldora_model/project/xcp.hpp"
#include "testkit/config_build.hpp"
#include "testkit/gui/form_harness.hpp"
#include "testkit/python.hpp"
#include "testkit/temp_dir.hpp"

namespace xcp_form_test {

namespace fs = std::filesystem;
namespace xn = fenwyr_files::xml_net;
namespace gr = grobuf::records;
using namespace haldora::editors::xcp;
using haldora::gui::DrawArea;
using haldora_model::project::Project;

// The editor's state is kept under this id, so drawing and state() must use the same one.
constexpr std::uint64_t kId = 0x58435046;

// `size` counts bytes and has to fit the data type: 2 for a UWORD, 1 for a UBYTE.
gr::A2lItem measurement(std::string name, gr::DataType type, std::uint16_t size, std::uint32_t address) {
  gr::A2lItem it;
  it.Name = std::move(name);
  it.DataType = type;
  it.Size = size;
  it.EcuAddress = address;
  it.MinValue = 0.0;
  it.MaxValue = 1000.0;
  return it;
}

// An A2L connection with one DAQ list. The DTO is the CRO plus 1, so 0x7E0 shows in the form as
// "0x7E0" and "0x7E1". A rate of 0 stands for a connection that names none.
gr::XcpSettings xcp_connection(std::string name, std::uint32_t cro, std::uint32_t rate) {
  gr::XcpSettings s;
  s.Name = std::move(name);
  s.IsXcp = true;
  s.Cro = cro;
  s.Dto = cro + 1;
  s.StationAddress = 1;
  s.Baudrate = rate;
  s.ByteOrder = dbc::model::DbcByteOrder::Motorola;
  s.OdtSize = 7;
  gr::XcpDaqList d;
  d.DaqIndex = 0;
  d.FirstPid = 0;
  d.Ident = 0x300;
  d.MaxOdtEntries = 7;
  s.Daqs = {d};
  return s;
}

// Both measurements become rows of the editor, in this order. EngineSpeed takes 16 bits and
// CoolantTemp 8, which the layout checks below count on.
haldora_model::project::LibraryA2l a2l_entry(std::vector<gr::XcpSettings> connections) {
  haldora_model::project::LibraryA2l entry;
  entry.record.FileName = "engine.a2l";
  gr::A2lModule module;
  module.Name = "Engine";
  module.Measurements = {measurement("EngineSpeed", gr::DataType::UWORD, 2, 0x1000),
                         measurement("CoolantTemp", gr::DataType::UBYTE, 1, 0x1234)};
  module.XcpSettingsList = std::move(connections);
  entry.record.Module = std::move(module);
  return entry;
}

// The CAN bus 0 of `project` at `rate`, or no CAN bus at all.
void set_bus(Project& project, std::optional<std::uint32_t> rate) {
  // Every CAN interface goes first, so bus 0 exists at most once whatever the project held before.
  std::erase_if(project.interfaces,
                [](const auto& i) { return i.kind == haldora_model::buses::InterfaceKind::Can; });
  if (!rate) return;
  auto& iface = haldora_model::project::push_interface(project, haldora_model::buses::InterfaceKind::Can, 0);
  std::get<haldora_model::buses::BusSettings>(iface.settings).bit_rate = *rate;
}

// Drives the whole editor through a headless harness. Each drawn frame records where the form
// starts, and clicks are given relative to that point, so a frame has to be drawn before the first
// click.
struct XcpForm : ::testing::Test {
  testkit::gui::FormHarness harness{{1000.0f, 600.0f}};
  Project project = testkit::config_build::ProjectBuilder().name("Form").can_bus(0).build();
  XcpEditorArgs args;
  ImVec2 origin;

  XcpEditorSeams saved_seams;
  std::vector<std::thread> workers;

  void SetUp() override {
    args.project = &project;
    args.bus = 0;
    // The seams are shared by the whole program, so they are saved here and put back in TearDown;
    // otherwise later tests would start their threads through this fixture.
    saved_seams = editor_seams();
    // The job's threads are joined before the test ends.
    editor_seams().start_thread = [this](std::function<void()> body) {
      // The thread is kept instead of detached, and true tells the editor that it has started.
      workers.emplace_back(std::move(body));
      return true;
    };
  }
  void TearDown() override {
    // Joining comes first: a job may still be running, and destroying a joinable std::thread would
    // end the program.
    for (auto& w : workers) w.join();
    editor_seams() = saved_seams;
  }
  // The closure runs later, inside harness.frame or harness.click, so `changed` must still be
  // alive then. It is overwritten on each draw and holds the last frame's result; null drops the
  // result.
  std::function<void(DrawArea&)> draw(bool* changed = nullptr) {
    return [this, changed](DrawArea& area) {
      origin = ImGui::GetCursorScreenPos();
      const bool c = show_xcp_editor(area, args, kId);
      if (changed) *changed = c;
    };
  }
  bool frame() {
    bool changed = false;
    harness.frame(draw(&changed));
    return changed;
  }
  // Refers to the state kept for the harness's context. The tests take it after a first frame and
  // hold on to it across later ones.
  XcpEditorState& state() { return *editor_state(harness.context(), kId); }
  ImVec2 at(float x, float y) const { return {origin.x + x, origin.y + y}; }
  void click(float x, float y) { harness.click(at(x, y), draw()); }
};

TEST_F(XcpForm, LoadFillsTheFieldsAndPicksTheRate) {
  struct Case {
    const char* label;
    std::uint32_t connection_rate;
    std::optional<std::uint32_t> bus_rate;
    std::optional<std::size_t> rate;
  };
  // The connection's own rate wins: 125000 gives index 4 although the bus runs at 500000. A rate
  // of 0 takes the bus's rate, or index 2 if there is no bus. A rate that is not in the table
  // leaves the field empty, and an unknown own rate does not fall back to the bus.
  const Case cases[] = {{"own rate", 125000, 500000, 4},
                        {"rate 0 on a 250 kbit/s bus", 0, 250000, 3},
                        {"rate 0 on an 800 kbit/s bus", 0, 800000, std::nullopt},
                        {"rate 0 without the bus", 0, std::nullopt, 2},
                        {"an unknown own rate", 333000, 500000, std::nullopt}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    project = haldora_model::project::new_project();
    set_bus(project, c.bus_rate);
    project.a2l_files = {a2l_entry({xcp_connection("Engine", 0x7E0, c.connection_rate)})};
    // Module numbers 0 and 1 of bus 0 are taken, in any letter case.
    project.entries.push_back({.name = "ZEZARIDAD_CAN0_MODULE0.XML", .content = {'x'}});
    // With 0 and 1 taken, the next free number is 2, which the expected file name carries.
    project.entries.push_back({.name = "zezaridad_can0_Module1.xml", .content = {'x'}});
    project.name = c.label;  // a new key: the editor starts afresh
    frame();
    const XcpEditorState& s = state();
    EXPECT_EQ(s.form.cro_text, "0x7E0");
    EXPECT_EQ(s.form.dto_text, "0x7E1");
    EXPECT_EQ(s.form.station_text, "0x1");
    EXPECT_EQ(s.form.byte_order, std::optional<std::size_t>(0));
    EXPECT_EQ(s.form.rate, c.rate);
    EXPECT_EQ(s.module_file_name, "zezaridad_can0_module2.xml");
    ASSERT_TRUE(s.form.connection);
    EXPECT_EQ(s.form.connection->items.size(), 2u);
    // `loaded` is the connection as it was read; right after a load the two must be equal. Items
    // from an A2L have no stored places yet, so keep_layout is off.
    EXPECT_EQ(s.form.loaded, s.form.connection);
    EXPECT_FALSE(s.form.keep_layout);
    EXPECT_EQ(s.message, std::nullopt);
    ASSERT_TRUE(std::holds_alternative<XcpSourceA2l>(s.source));
    // The source keeps the bytes of the A2L it was loaded from, so that a later edit of the A2L
    // can be noticed.
    EXPECT_EQ(std::get<XcpSourceA2l>(s.source).bytes, haldora_services::xcp::stored_bytes(project.a2l_files[0]));
  }
}

TEST_F(XcpForm, SavedModuleGivesItsRowsWithTheirPlaces) {
  project.a2l_files = {a2l_entry({xcp_connection("Engine", 0x7E0, 500000)})};
  frame();
  XcpEditorState& s = state();
  ASSERT_TRUE(s.form.connection);
  // The rows must be in use for the build to put them into the module. The second one is also
  // polled with a period of its own, to see both values come back.
  for (auto& item : s.form.connection->items) item.use = true;
  s.form.connection->items[1].poll = true;
  s.form.connection->items[1].polling.delay = 250;
  auto setup = build_xcp_setup(s.form);
  ASSERT_TRUE(setup) << setup.error();
  const ModuleXml saved = setup_module(*setup, 0);
  const auto text = xn::write_module_xml(saved);
  ASSERT_TRUE(text);
  project.entries.push_back({.name = "zezaridad_can0_module0.xml", .content = {text->begin(), text->end()}});
  // With the A2L gone the saved module is the one source left, so the rows below cannot have come
  // from anywhere else.
  project.a2l_files.clear();
  s.source_choice = 0;  // the saved setup is listed first
  s.connection_choice.reset();
  // Without a loaded key the next frame loads the chosen source again.
  s.loaded_key.reset();
  frame();

  EXPECT_EQ(s.message, std::nullopt);
  EXPECT_EQ(s.module_file_name, "zezaridad_can0_module0.xml");
  ASSERT_TRUE(s.form.connection);
  const auto& rows = s.form.connection->items;
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_TRUE(rows[0].use && rows[1].use);
  EXPECT_FALSE(rows[0].poll);
  EXPECT_TRUE(rows[1].poll);
  EXPECT_EQ(rows[1].polling.delay, 250);
  // A row read back from a saved module has no comment.
  EXPECT_EQ(rows[0].comment, std::nullopt);
  EXPECT_TRUE(s.form.keep_layout);
  // Loaded unchanged, the build keeps every stored place.
  auto again = build_xcp_setup(s.form);
  ASSERT_TRUE(again) << again.error();
  // keep_layout makes the build reuse the stored places, so an unedited load must give the same
  // setup again.
  EXPECT_TRUE(haldora_model::project::xcp::same_setup(setup_module(*again, 0), saved));
  ASSERT_TRUE(std::holds_alternative<XcpSourceSaved>(s.source));
  EXPECT_EQ(std::get<XcpSourceSaved>(s.source).content, project.entries.back().content);
}

// The body drawn straight, over a source list of the test's.
TEST_F(XcpForm, LoadRefusalsKeepTheSetupAndTryAgain) {
  project.a2l_files = {a2l_entry({xcp_connection("Engine", 0x7E0, 500000)})};
  project.entries.push_back({.name = "broken.xml", .content = {'<', 'a'}});
  // A state of the test's own: the form body is called directly here, without the editor that
  // would keep one in the context.
  XcpEditorState s;
  const auto body = [&](const std::vector<XcpSourceOption>& sources) {
    harness.frame([&](DrawArea& area) {
      bool ok = false;
      draw_xcp_form(area, xcp_form_view(ImGui::GetCursorScreenPos()), true, sources, s, project, 0, ok);
    });
  };
  body(xcp_source_options(project, 0));
  ASSERT_TRUE(s.form.connection);
  s.form.cro_text = "0x55";  // an edit the refusals keep
  // Taken after the edit, so comparing with it later also shows that "0x55" survived.
  const XcpSetupInputs loaded = s.form;
  const auto key = s.loaded_key;

  // An A2L entry whose Module is not set; it becomes number 1 in the list, and the CCP one after
  // it number 2.
  gr::A2lEntry bare;
  bare.FileName = "bare.a2l";
  project.a2l_files.push_back({bare, {}});
  auto ccp = xcp_connection("Ccp", 0x600, 500000);
  ccp.IsXcp = false;
  project.a2l_files.push_back(a2l_entry({ccp}));
  // The expected text comes from the same reader run on the same bytes, so the test does not fix
  // the XML library's wording.
  const auto read = xn::read_module_xml(std::span<const std::uint8_t>(project.entries.back().content));
  ASSERT_FALSE(read);
  struct Case {
    const char* label;
    XcpSourceOption option;
    std::string message;
  };
  // The numbers in the options point into the project. A2L 7 lies past the three that exist, and
  // connection 3 past the single one of A2L 2. That last case gets the "gone" text, not the CCP
  // one, since there is no connection to look at.
  const Case cases[] = {
      {"A2L gone", {"gone", std::nullopt, 7, {{0, "c"}}}, std::string(kA2lGone)},
      {"A2L without a module", {"bare", std::nullopt, 1, {{0, "c"}}}, std::string(kA2lGone)},
      {"a CCP connection", {"ccp", std::nullopt, 2, {{0, "c"}}}, std::string(haldora_services::xcp::kNotXcpOnCan)},
      {"a connection past the list", {"ccp", std::nullopt, 2, {{3, "c"}}},
       std::string(haldora_services::xcp::kConnectionGone)},
      {"saved setup gone", {"missing", "missing.xml", std::nullopt, {{0, "Saved XCP setup"}}}, std::string(kSavedGone)},
      {"saved setup not module XML", {"broken", "broken.xml", std::nullopt, {{0, "Saved XCP setup"}}},
       fenwyr_files::common::fmt_xml_error(read.error())},
  };
  // A new choice, as the source combo makes it: no connection, no loaded key.
  const auto choose = [&] {
    s.source_choice = 0;
    s.connection_choice.reset();
    s.loaded_key.reset();
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    choose();
    // Cleared before each draw, so that a message found afterwards must come from that draw.
    s.message.reset();
    body({c.option});
    EXPECT_EQ(s.message, std::optional<std::string>(c.message));
    EXPECT_EQ(s.form, loaded) << "the setup and its fields stay";
    // A refused load leaves the key empty. That is why the next frame tries again, and why the
    // message comes back after it was cleared.
    EXPECT_EQ(s.loaded_key, std::nullopt);
    s.message.reset();
    body({c.option});
    EXPECT_EQ(s.message, std::optional<std::string>(c.message)) << "tried again on the next frame";
  }
  // The A2L chosen again: it loads, and the edit is overwritten.
  choose();
  body(xcp_source_options(project, 0));
  EXPECT_EQ(s.message, std::nullopt);
  EXPECT_EQ(s.loaded_key, key);
  EXPECT_EQ(s.form.cro_text, "0x7E0");
}

TEST_F(XcpForm, ToggleKeepsEditsAnotherConnectionOverwritesThem) {
  project.a2l_files = {a2l_entry({xcp_connection("Engine", 0x7E0, 500000), xcp_connection("Gearbox", 0x7C0, 250000)})};
  frame();
  XcpEditorState& s = state();
  ASSERT_EQ(s.connection_choice, std::optional<std::size_t>(0));
  s.form.cro_text = "0x123";
  // Index 0 differs from what 500000 loads, so a reload would show in the rate as well as in the
  // CRO text.
  s.form.rate = 0;
  EXPECT_FALSE(s.show_items);
  // A point inside the toggle button, relative to the form. The button changes its label but not
  // its place, so the same click switches back.
  click(14 + 47, 411 + 14);  // "Show Items"
  EXPECT_TRUE(s.show_items);
  click(14 + 47, 411 + 14);  // "Show ODTs"
  EXPECT_FALSE(s.show_items);
  EXPECT_EQ(s.form.cro_text, "0x123");
  EXPECT_EQ(s.form.rate, std::optional<std::size_t>(0));

  // Set directly, as a pick in the combo would. The choice no longer matches the loaded key, so
  // the next frame loads the second connection over the edits.
  s.connection_choice = 1;
  frame();
  EXPECT_EQ(s.form.cro_text, "0x7C0");
  EXPECT_EQ(s.form.rate, std::optional<std::size_t>(3));
  EXPECT_EQ(s.loaded_key, (XcpLoadedKey{std::size_t{0}, 1}));
}

TEST(XcpGridCells, Texts) {
  XcpItem nameless;
  nameless.polling.signal.service_ident = 0x1234;
  EXPECT_EQ(widgets::item_name_text(nameless), "Item");
  // Without a comment the tip falls back to the address, as eight hex digits.
  EXPECT_EQ(widgets::item_tip_text(nameless), "Address 0x00001234");
  XcpItem commented = nameless;
  commented.polling.signal.name = "Speed";
  commented.comment = "engine speed";
  EXPECT_EQ(widgets::item_name_text(commented), "Speed");
  EXPECT_EQ(widgets::item_tip_text(commented), "engine speed");

  ModulePollingItem p;
  p.signal.service_ident = 0x1234;
  // The item starts at bit 6 and has 12 bits, so it reaches to bit 18 and touches 3 bytes. As a
  // short upload the start does not count, and 12 bits need 2 bytes.
  p.signal.bit_count = 12;
  p.signal.start_bit = 6;
  p.signal.uds_service_id = 3;
  p.signal.mode = 17;
  // The two cells with "3" have different origins: the first is the DAQ number from
  // uds_service_id, the second the byte count. The name cell stays empty here; the fallback "Item"
  // belongs to item_name_text.
  const std::vector<std::string> daq_row{"", "3", "17", "6", "3", "00001234"};
  for (std::size_t c = 0; c < daq_row.size(); ++c) EXPECT_EQ(widgets::odt_cell_text(p, c), daq_row[c]) << c;
  p.short_upload = true;
  EXPECT_EQ(widgets::odt_cell_text(p, 1), "Poll");
  EXPECT_EQ(widgets::odt_cell_text(p, 4), "2") << "a short upload counts its bits only";
  p.signal.bit_count = 0;
  EXPECT_EQ(widgets::odt_bytes(p), 0u);
}

TEST_F(XcpForm, ItemsGridEditsItsRows) {
  project.a2l_files = {a2l_entry({xcp_connection("Engine", 0x7E0, 500000)})};
  frame();
  XcpEditorState& s = state();
  s.show_items = true;
  frame();
  ASSERT_TRUE(s.form.connection);
  // Refers into the state's connection, so it holds as long as no frame loads another one.
  auto& rows = s.form.connection->items;
  ASSERT_FALSE(rows[0].use);
  // The middle of the first row, y = 62. Rows are 22 high, so adding 22 gives the middle of the
  // second.
  const float row0 = 28 + 23 + 11;
  click(369 + 15, row0);  // Use
  EXPECT_TRUE(rows[0].use);
  click(369 + 386 - 65 - 17, row0);  // Poll
  EXPECT_TRUE(rows[0].poll);
  // A click on the name selects the row; the clicks above went to its cells.
  click(369 + 100, row0 + 22);  // the second row's name
  EXPECT_EQ(s.grid_selection, std::optional<std::size_t>(1));
  // The look is checked by colour: the frame's draw data must hold vertices in the selection blue
  // and in the grid grey.
  const ImDrawData& drawn = harness.frame(draw());
  EXPECT_GT(testkit::gui::vertices_of(drawn, IM_COL32(0, 120, 215, 255)).count, 0) << "the selected row";
  EXPECT_GT(testkit::gui::vertices_of(drawn, IM_COL32(160, 160, 160, 255)).count, 0) << "grid lines";

  // The period drags no lower than 1.
  rows[0].polling.delay = 3;
  auto& io = harness.headless();
  io.move_mouse(at(369 + 386 - 30, row0));
  // A frame after each input step lets ImGui see the pointer over the cell before the press, and
  // the press before the movement.
  frame();
  io.press_mouse();
  frame();
  // Twenty steps of 20 pixels pull 400 pixels to the left, far more than the way from 3 down to 1,
  // so the lower limit must hold the value.
  for (int x = 0; x < 20; ++x) {
    io.move_mouse(at(369 + 386 - 30 - 20.0f * static_cast<float>(x + 1), row0));
    frame();
  }
  io.release_mouse();
  frame();
  EXPECT_EQ(rows[0].polling.delay, 1);
}

TEST_F(XcpForm, PreviewPlansTheUsedItemsOrShowsWhy) {
  project.a2l_files = {a2l_entry({xcp_connection("Engine", 0x7E0, 500000)})};
  frame();
  XcpEditorState& s = state();
  for (auto& item : s.form.connection->items) item.use = true;
  frame();
  ASSERT_TRUE(s.preview_module);
  const auto& planned = s.preview_module->polling_item_list;
  ASSERT_EQ(planned.size(), 2u);
  EXPECT_EQ(widgets::odt_cell_text(planned[0], 0), "EngineSpeed");
  // 8 bits for the PID and 16 for EngineSpeed put CoolantTemp at bit 24.
  EXPECT_EQ(widgets::odt_cell_text(planned[1], 3), "24") << "after the PID byte and the first item";
  EXPECT_EQ(widgets::odt_cell_text(planned[1], 5), "00001234");
  // The counter rises with each build of the preview. Frames are drawn all the time, so a build
  // must happen only when its input has changed.
  const std::uint64_t builds = s.preview.builds;
  frame();
  EXPECT_EQ(s.preview.builds, builds) << "an unchanged state is not built again";

  // G is no hex digit, so the CRO cannot be read. The error stays in the preview's outcome;
  // s.message is left for the loads and the OK.
  s.form.cro_text = "0xG";
  frame();
  ASSERT_FALSE(s.preview.outcome);
  EXPECT_EQ(s.preview.outcome.error(), std::string(kBadCro));
  EXPECT_EQ(s.message, std::nullopt) << "the planning error shows in the grid only";
}

TEST(XcpControls, PanelShowsWhatTheConnectionHas) {
  testkit::gui::FormHarness harness{{600.0f, 600.0f}};
  XcpConnection c;
  bool changed = false;
  ImVec2 child_min;
  // Draws one frame and measures the content of the panel's child window from ImGui's layout
  // cursor, which does not depend on how much of it is visible. It gives -1 if no such window was
  // drawn, which the first check catches.
  const auto content_height = [&] {
    harness.frame([&](DrawArea&) {
      child_min = ImGui::GetCursorScreenPos();
      changed = connection_controls(c, 400.0f);
    });
    for (ImGuiWindow* w : GImGui->Windows) {
      // ImGui builds a child window's name from its parent's name and an id, so the panel is found
      // by a part of the name.
      if (std::string_view(w->Name).find("xcp-connection") != std::string_view::npos) {
        return w->DC.CursorMaxPos.y - w->DC.CursorStartPos.y;
      }
    }
    return -1.0f;
  };
  const float plain = content_height();
  EXPECT_GT(plain, 0.0f);
  c.settings.is_canfd = true;
  EXPECT_GT(content_height(), plain) << "the data bitrate shows with CAN FD";
  c.settings.is_canfd = false;
  EXPECT_EQ(content_height(), plain);

  // "Extended IDs" stands first.
  harness.click({child_min.x + 8.0f, child_min.y + 8.0f}, [&](DrawArea&) {
    // A click draws several frames and the change shows in one of them, so the results are
    // gathered. The call stands on its own line because `changed ||` in front of it would skip the
    // drawing once a change was seen.
    const bool now = connection_controls(c, 400.0f);
    changed = changed || now;
  });
  EXPECT_TRUE(c.settings.is_extended);
  EXPECT_TRUE(changed);
}

TEST(XcpControls, DaqComboStoresThePickedNumber) {
  testkit::gui::FormHarness harness{{400.0f, 400.0f}};
  ModuleXcpSettings settings;
  // The numbers 0 and 4 differ from the positions 0 and 1, so the test can tell a stored DAQ
  // number from a stored list index.
  for (std::uint8_t n : {0, 4}) {
    xn::ModuleDaqList d;
    d.daq_index = n;
    settings.daq_list.push_back(d);
  }
  XcpItem item;
  bool changed = false;
  const auto draw = [&](DrawArea&) {
    // Pins the combo to a known place; both clicks below are worked out from it.
    ImGui::SetCursorScreenPos({20.0f, 20.0f});
    changed = item_daq_combo(3, item, settings) || changed;
  };
  harness.click({40.0f, 28.0f}, draw);  // opens the list
  // The second entry of the list below the combo.
  const float line = ImGui::GetTextLineHeightWithSpacing();
  // From the combo's top at 20: its height, the popup's padding, then one and a half lines, which
  // is the middle of the second entry.
  harness.click({30.0f, 20.0f + ImGui::GetFrameHeight() + ImGui::GetStyle().WindowPadding.y + line * 1.5f}, draw);
  EXPECT_EQ(item.daq, 4);
  EXPECT_TRUE(changed);
}

// OK through the form: the real job on its own thread over the program's
// codec; the preparation applies on this thread and asks to close; the
// module it wrote and the configuration of the project pass xmllint; a
// second OK finds nothing to change.
TEST_F(XcpForm, OkThroughTheFormWritesTheModule) {
  project.a2l_files = {a2l_entry({xcp_connection("Engine", 0x7E0, 500000)})};
  args.schema = XcpSchema{std::make_shared<haldora::app::ProgramCodec>(config_test::service()), {}};
  frame();
  XcpEditorState& s = state();
  ASSERT_TRUE(s.form.connection);
  for (auto& item : s.form.connection->items) item.use = true;
  // Built from the form before the OK, as the expected value for the module the job writes.
  const auto setup = build_xcp_setup(s.form);
  ASSERT_TRUE(setup) << setup.error();
  const Project before = project;

  const auto ok_and_wait = [&] {
    // Takes away a close request left from earlier frames, so the check after the OK sees this
    // one's.
    haldora::common::take_context_flag(harness.context());
    click(710 + 37, 417 + 11);
    bool changed = false;
    // Draws until the editor has let go of the preparation, as the result is picked up in a frame.
    // The first pass runs in any case, and the limit of 3000 keeps a stuck job from hanging the
    // test.
    for (int i = 0; i < 3000 && (s.preparation || i == 0); ++i) {
      changed = frame() || changed;
      if (s.preparation) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return changed;
  };
  EXPECT_TRUE(ok_and_wait());
  EXPECT_EQ(s.message, std::nullopt);
  EXPECT_TRUE(haldora::common::take_context_flag(harness.context())) << "the editor asks to close";
  const auto* entry = haldora_model::project::find_entry(project.entries, "zezaridad_can0_module0.xml");
  ASSERT_NE(entry, nullptr);
  // The copy taken before the OK lacks the entry, so it was the job's result that brought it in.
  EXPECT_EQ(haldora_model::project::find_entry(before.entries, "zezaridad_can0_module0.xml"), nullptr);
  auto back = xn::read_module_xml(std::span<const std::uint8_t>(entry->content));
  ASSERT_TRUE(back);
  EXPECT_TRUE(haldora_model::project::xcp::same_setup(*back, setup_module(*setup, 0)));

  const testkit::TempDir dir;
  const fs::path module_file = dir.write("module.xml", std::string(entry->content.begin(), entry->content.end()));
  const auto lint = testkit::run_command({"/usr/bin/xmllint", "--noout", module_file.string()});
  EXPECT_EQ(lint.status, 0) << lint.output;
  haldora::app::ProgramCodec codec(config_test::service());
  // The codec takes a mutable Project; the copy keeps the build from touching the project that the
  // second OK works on.
  Project for_build = project;
  auto built = codec.build_configuration_xml(for_build);
  ASSERT_TRUE(built) << built.error();
  const fs::path config_file = dir.write("config.xml", *built);
  const auto schema = testkit::run_command({"/usr/bin/xmllint", "--noout", "--schema",
                                            (testkit::source_dir() / "libs/zvd/data/ZovConfig.xsd").string(),
                                            config_file.string()});
  EXPECT_EQ(schema.status, 0) << schema.output;

  const Project applied = project;
  EXPECT_FALSE(ok_and_wait()) << "a second OK changes nothing";
  EXPECT_EQ(s.message, std::nullopt);
  // The second OK must write to the same entry; a module under the next free number would raise
  // the count.
  EXPECT_EQ(project.entries.size(), applied.entries.size());
}

}  // namespace xcp_form_test
