// The device panel over the logger emulator: its rows for each connection
// state (nothing, locked, network, USB), the packing of the report grid into
// columns, the actions and their guards, and the row renderer's buttons in
// headless frames.

#include <gtest/gtest.h>
#include <imgui.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "app/app.hpp"
#include "device/jobs.hpp"
#include "device/logger_info.hpp"
#include "device/panel.hpp"
#include "device_emu.hpp"
#include "dock_area_host.hpp"
#include "lte_check/pane.hpp"
#include "haldora/editors/winforms.hpp"
#include "haldora/editors/winforms/fonts.hpp"
#include "haldora/editors/winforms/painting.hpp"
#include "haldora/file_picker.hpp"
#include "haldora/i18n.hpp"
#include "haldora/icons.hpp"
#include "testkit/gui/fake_dialogs.hpp"
#include "testkit/gui/fake_repaint.hpp"
#include "testkit/gui/fake_textures.hpp"
#include "testkit/gui/headless.hpp"

namespace device_panel_test {

namespace device = haldora::device;
namespace wf = haldora::editors::winforms;
using Kind = device::LoggerInfoRow::Kind;
using device::LoggerInfoRow;

constexpr const char* kZodSerial = "ZOV03_A1_B005_SN0000003";

// An emulated ZOD whose hardware page says board type 3 (an NFC reader).
testkit::emu::EmuSetup nfc_board() {
  testkit::emu::EmuSetup setup;
  setup.page3[0] = 2;
  setup.page3[1] = 3;
  setup.page3[2] = 1;
  setup.hardware_page[5] = 3;
  return setup;
}

device::ConnectedLogger logger_record(bool locked, const char* serial = kZodSerial) {
  device::ConnectedLogger logger;
  logger.serial = std::string(" ") + serial + " ";
  logger.firmware = "3.9.1 R\t";
  logger.micro = 618;
  logger.locked = locked;
  return logger;
}

// The App over the emulator with a headless toolkit to draw the panel in.
struct Panel {
  testkit::gui::HeadlessContext headless{ImVec2(1200.0f, 800.0f)};
  device_test::Device f;
  std::shared_ptr<haldora::gui::GuiContext> context = std::make_shared<haldora::gui::GuiContext>(
      headless.context(), std::make_shared<testkit::gui::FakeRepainter>());
  float width = 1000.0f;
  bool live = false;

  Panel() {
    f.app.context = context;
    context->set_texture_manager(std::make_shared<testkit::gui::FakeTextureManager>());
    haldora::icons::register_icon_loader(*context);
    d().usb_watch_paused = true;
  }
  ~Panel() {
    d().logger_op_job.cancel->store(true);
    device_test::run_until([&] { f.poll(); }, [&] { return !device::is_busy(d()) && !device::is_logger_busy(d()); });
  }
  device::DeviceFields& d() { return f.app.device; }
  void connect(const device::Link& link, device::ConnectedLogger logger) {
    device::take_over_identity(d(), {std::move(logger), link, std::nullopt});
    ASSERT_TRUE(f.settle());
  }
  // Opens the information section and waits for its read.
  void read_information() {
    device::refresh_logger_info(f.app);
    ASSERT_TRUE(device_test::run_until([&] { f.poll(); }, [&] {
      return d().device_state && d().device_state->info_job.empty() &&
             (d().device_state->info || d().device_state->info_error);
    }));
  }
  std::vector<LoggerInfoRow> rows() {
    const device::PanelFrame frame = device::panel_frame(f.app, live);
    return device::panel_rows(f.app, frame, width);
  }
  void frame() {
    headless.frame([&] {
      ImGui::SetNextWindowPos({0, 0});
      ImGui::SetNextWindowSize({width, 780});
      ImGui::Begin("panel", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
      haldora::gui::DrawArea area = haldora::gui::DrawArea::current(*context);
      device::show_device_panel(f.app, area, live);
      ImGui::End();
    });
  }
};

std::vector<Kind> kinds(const std::vector<LoggerInfoRow>& rows) {
  std::vector<Kind> out;
  for (const auto& row : rows) out.push_back(row.kind);
  return out;
}

bool has_line(const std::vector<LoggerInfoRow>& rows, std::string_view text, std::uint32_t colour) {
  return std::ranges::any_of(rows, [&](const LoggerInfoRow& row) {
    return row.kind == Kind::Line && row.text == text && row.colour == colour;
  });
}

const LoggerInfoRow* find(const std::vector<LoggerInfoRow>& rows, Kind kind) {
  const auto it = std::ranges::find(rows, kind, &LoggerInfoRow::kind);
  return it == rows.end() ? nullptr : &*it;
}

bool has_section(const LoggerInfoRow& grid, std::string_view title) {
  for (const auto& column : grid.columns)
    for (const auto& section : column)
      if (section.title == title) return true;
  return false;
}

// ---- the rows ------------------------------------------------------------------------

TEST(DevicePanelRows, NothingConnected) {
  Panel p;
  EXPECT_EQ(kinds(p.rows()), (std::vector<Kind>{Kind::Caption, Kind::Line}));
  EXPECT_EQ(p.rows()[0].text, "Not connected");
  EXPECT_TRUE(has_line(p.rows(), "Connect a logger: USB looks for loggers on USB, TCP/IP opens KOLVEN Connect.",
                       device::kRowGrey));
  p.d().reflash.phase = device::ReflashState::Running;
  EXPECT_TRUE(has_line(p.rows(), "The logger is being updated. Keep it connected.", device::kRowGrey));
  p.d().reflash.phase = device::ReflashState::Idle;
}

TEST(DevicePanelRows, LockedLoggerOffersOnlyTheUnlocks) {
  device_test::UsbLogger usb(nfc_board());
  Panel p;
  p.connect(usb.link, logger_record(true));
  // Even an asked-for information section stays away from a locked logger.
  p.d().device_state = device::new_device_state();
  device::start_logger_information(p.f.app);
  EXPECT_TRUE(p.d().device_state->info_job.empty());
  const auto rows = p.rows();
  EXPECT_EQ(kinds(rows), (std::vector<Kind>{Kind::Caption, Kind::Line, Kind::Line, Kind::UnlockButtons}));
  EXPECT_EQ(rows[1].text,
            "Model: KOLVEN ZOD     SN: ZOV03_A1_B005_SN0000003     Firmware: 3.9.1 R     Micro: 618     Locked: yes");
  EXPECT_TRUE(has_line(rows, device::kLockedLine, device::kRowCrimsonColour));
  EXPECT_FALSE(find(rows, Kind::FirmwareWarning));
  EXPECT_FALSE(device::panel_frame(p.f.app, false).usable);
}

// A locked logger that no key was offered for shows no "Unlock failed":
// no unlock was tried. One that was tried and stayed locked says so, in
// the language shown.
TEST(DevicePanelRows, UnlockFailedOnlyAfterAnUnlockWasTried) {
  struct Case {
    const char* name;
    std::vector<std::string> notes;
    bool failure_shown;
  };
  const std::vector<Case> cases = {
      {"found locked", {"Unlock failed"}, false},
      {"tried and still locked", {"Device is locked! Attempting to unlock device.", "Unlock failed"}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    device_test::UsbLogger usb(nfc_board());
    Panel p;
    device::ConnectedLogger logger = logger_record(true);
    logger.notes = c.notes;
    p.connect(usb.link, logger);
    EXPECT_EQ(has_line(p.rows(), "Unlock failed", device::kRowGrey), c.failure_shown);
    EXPECT_TRUE(has_line(p.rows(), device::kLockedLine, device::kRowCrimsonColour));
  }
}

TEST(DevicePanelRows, NetworkInformationSaysUsbOnlyAndOffersNoNfcOrModem) {
  device_test::TcpLogger tcp(nfc_board());
  Panel p;
  ASSERT_TRUE(tcp.link);
  p.connect(tcp.link, logger_record(false));
  p.read_information();
  const auto rows = p.rows();
  const LoggerInfoRow* header = find(rows, Kind::InfoHeader);
  ASSERT_TRUE(header);
  EXPECT_FALSE(header->nfc);
  EXPECT_FALSE(header->modem);
  EXPECT_TRUE(header->enabled);
  EXPECT_TRUE(has_line(rows, device::kNotOverUsbLine, device::kRowGrey));
  EXPECT_EQ(rows[1].text.substr(0, 18), "Model: KOLVEN Zoz ") << "a network link is a Zoz";
  const LoggerInfoRow* grid = find(rows, Kind::Grid);
  ASSERT_TRUE(grid);
  EXPECT_FALSE(has_section(*grid, "Diagnostics (NFC reader)"));
  EXPECT_FALSE(has_line(rows, device::kWaitingLine, device::kRowGrey));
}

TEST(DevicePanelRows, UsbInformationWithHardwarePageNfcAndModem) {
  device_test::UsbLogger usb(nfc_board());
  Panel p;
  p.connect(usb.link, logger_record(false));
  p.read_information();
  auto rows = p.rows();
  const LoggerInfoRow* header = find(rows, Kind::InfoHeader);
  ASSERT_TRUE(header);
  EXPECT_TRUE(header->nfc) << "board type 3";
  EXPECT_TRUE(header->modem) << "a ZOD over USB";
  EXPECT_FALSE(header->busy);
  const LoggerInfoRow* grid = find(rows, Kind::Grid);
  ASSERT_TRUE(grid);
  EXPECT_TRUE(has_section(*grid, "Hardware (EEPROM page 3)"));
  EXPECT_TRUE(has_section(*grid, "Diagnostics (NFC reader)"));
  EXPECT_FALSE(has_line(rows, device::kNotOverUsbLine, device::kRowGrey));
  EXPECT_TRUE(has_line(rows, "Configuration: " + (p.d().config_name ? p.d().config_name->str() : std::string()) + "     Logger time: " +
                                 haldora::sd::logger_time_text(*p.d().logger_time),
                       0x000000));

  // The NFC check and the modem read run through the panel's actions; the
  // header shows them busy and its buttons disabled meanwhile.
  device::carry_out_action(p.f.app, device::panel_frame(p.f.app, false), 7);
  ASSERT_FALSE(p.d().device_state->nfc_job.empty());
  rows = p.rows();
  EXPECT_TRUE(find(rows, Kind::InfoHeader)->busy);
  EXPECT_FALSE(find(rows, Kind::InfoHeader)->enabled);
  EXPECT_FALSE(has_line(rows, device::kWaitingLine, device::kRowGrey));
  ASSERT_TRUE(device_test::run_until([&] { p.f.poll(); }, [&] { return p.d().device_state->nfc_job.empty(); }));
  EXPECT_FALSE(std::holds_alternative<device::NfcCheck::NotChecked>(p.d().device_state->nfc_check.state));

  // A failed hardware page and a modem answer are sections of their own.
  p.d().device_state->info->hardware_page = std::string("reply timed out");
  kolven_link::modem::ModemInfo modem;
  modem.vendor = "Quectel";
  p.d().device_state->modem = std::pair{device::JobOutcome<device::ModemInfo>(modem), std::string("2026-12-19 10:00:00")};
  rows = p.rows();
  grid = find(rows, Kind::Grid);
  ASSERT_TRUE(grid);
  bool found_page = false, found_modem = false;
  for (const auto& column : grid->columns) {
    for (const auto& section : column) {
      if (section.title == "Hardware page") {
        found_page = true;
        EXPECT_EQ(section.entries, (std::vector<device::InfoGridEntry>{
                                       {"Hardware (EEPROM page 3)", "(could not be read: reply timed out)"}}));
      }
      if (section.title == "Modem (LTE)") {
        found_modem = true;
        EXPECT_EQ(section.entries, (std::vector<device::InfoGridEntry>{{"Maker", "Quectel"},
                                                                       {"Model", "-"},
                                                                       {"Firmware", "-"},
                                                                       {"Read", "2026-12-19 10:00:00"}}));
      }
    }
  }
  EXPECT_TRUE(found_page);
  EXPECT_TRUE(found_modem);
  EXPECT_FALSE(find(rows, Kind::InfoHeader)->nfc) << "no page, no NFC button";

  // Reading the modem drops the earlier answer while the new read runs.
  device::carry_out_action(p.f.app, device::panel_frame(p.f.app, false), 8);
  EXPECT_FALSE(p.d().device_state->modem_job.empty());
  EXPECT_FALSE(p.d().device_state->modem);
  EXPECT_TRUE(p.d().device_state->modem_started);
  ASSERT_TRUE(device_test::run_until([&] { p.f.poll(); }, [&] { return p.d().device_state->modem_job.empty(); }));
}

// The NFC check and the modem read refuse a logger that is not known to be
// unlocked, a network link (the modem) and a busy device part.
TEST(DevicePanelActions, NfcAndModemGuards) {
  device_test::UsbLogger usb(nfc_board());
  Panel p;
  p.connect(usb.link, logger_record(false));
  p.read_information();
  struct Case {
    const char* name;
    std::function<void(device::PanelFrame&)> change;
  };
  std::vector<fenwyr_core::channel::Sender<device::TextOr<std::uint32_t>>> held;
  const std::vector<Case> cases = {
      {"no logger record", [](device::PanelFrame& f) { f.logger.reset(); }},
      {"locked", [](device::PanelFrame& f) { f.logger->locked = true; }},
      {"no link", [](device::PanelFrame& f) { f.link.reset(); }},
      {"live data", [](device::PanelFrame& f) { f.live_running = true; }},
      {"busy", [&](device::PanelFrame&) { held.push_back(device_test::occupy(p.d().set_time_job)); }},
  };
  for (const Case& c : cases) {
    device::PanelFrame frame = device::panel_frame(p.f.app, false);
    c.change(frame);
    for (device::DeviceAction action : {device::DeviceAction{7}, device::DeviceAction{8}}) {
      device::carry_out_action(p.f.app, frame, action);
      EXPECT_TRUE(p.d().device_state->nfc_job.empty()) << c.name;
      EXPECT_TRUE(p.d().device_state->modem_job.empty()) << c.name;
    }
    held.clear();
    p.f.poll();
  }
  device_test::TcpLogger tcp;
  ASSERT_TRUE(tcp.link);
  p.connect(tcp.link, logger_record(false));
  p.d().device_state = device::new_device_state();
  device::carry_out_action(p.f.app, device::panel_frame(p.f.app, false), 8);
  EXPECT_TRUE(p.d().device_state->modem_job.empty()) << "no modem read over the network";
}

TEST(DevicePanelRows, LiveDataAndTheErrorLine) {
  device_test::UsbLogger usb;
  Panel p;
  p.connect(usb.link, logger_record(false, "ZOV02_A1_B005_SN0000002"));
  p.d().device_state = device::new_device_state();
  p.d().device_state->info_error = haldora::i18n::Text::verbatim("device disconnected");
  p.live = true;
  const auto rows = p.rows();
  EXPECT_TRUE(has_line(rows, "Stop live data to use these.", device::kRowGrey));
  EXPECT_TRUE(has_line(rows, "The logger could not be read: device disconnected", device::kRowCrimsonColour));
  ASSERT_TRUE(find(rows, Kind::InfoHeader));
  EXPECT_FALSE(find(rows, Kind::InfoHeader)->enabled) << "live data runs";
  EXPECT_FALSE(find(rows, Kind::InfoHeader)->modem) << "not a ZOD";
}

// ---- the grid's columns ------------------------------------------------------------

TEST(DevicePanelGrid, ColumnsByWidthAndShortestColumnFirst) {
  struct Case {
    float width;
    std::size_t columns;
  };
  for (const Case& c : {Case{100.0f, 1}, Case{759.0f, 1}, Case{760.0f, 2}, Case{1131.0f, 2}, Case{1132.0f, 3}}) {
    EXPECT_EQ(device::grid_column_count(c.width), c.columns) << c.width;
  }
  const auto section = [](const char* title, int entries) {
    device::InfoGridSection s{title, {}};
    for (int i = 0; i < entries; ++i) s.entries.push_back({"a", "b"});
    return s;
  };
  // Heights 24 + 16 n: A 88, B 40, C 56 -> C goes under B, D beside A? No:
  // columns after A, B: 88, 40; C to the second (96); D to the first (88 < 96).
  const LoggerInfoRow row = device::grid_row({section("A", 4), section("B", 1), section("C", 2), section("D", 0)}, 760);
  ASSERT_EQ(row.columns.size(), 2u);
  EXPECT_EQ(row.columns[0].size(), 2u);
  EXPECT_EQ(row.columns[0][1].title, "D");
  EXPECT_EQ(row.columns[1][1].title, "C");
  EXPECT_FLOAT_EQ(row.height, 112.0f);
  // Empty columns go.
  const LoggerInfoRow one = device::grid_row({section("A", 1)}, 1132);
  EXPECT_EQ(one.columns.size(), 1u);
  EXPECT_FLOAT_EQ(one.height, 40.0f);
}

TEST(DevicePanelGrid, LabelsTranslatedOrLeftInEnglishWithAColon) {
  const haldora::i18n::LanguageGuard chinese(haldora::i18n::UiLanguage::Chinese);
  EXPECT_EQ(device::grid_label_text("Firmware"), "固件:");
  EXPECT_EQ(device::grid_label_text("No such label here"), "No such label here:");
}

// ---- the actions ---------------------------------------------------------------------

TEST(DevicePanelActions, StorageAnswerTogglesTheSectionAndARefreshReads) {
  device_test::UsbLogger usb;
  Panel p;
  p.connect(usb.link, logger_record(false));
  p.read_information();
  const auto frame = device::panel_frame(p.f.app, false);
  device::carry_out_action(p.f.app, frame, 5);
  EXPECT_FALSE(p.d().device_state) << "open: 5 closes it";
  device::carry_out_action(p.f.app, frame, 5);
  ASSERT_TRUE(p.d().device_state) << "closed: 5 opens it";
  EXPECT_FALSE(p.d().device_state->info_job.empty()) << "and starts a read";
}

TEST(DevicePanelActions, StopCancelsTheConfigurationRead) {
  Panel p;
  auto job = device_test::occupy(p.d().logger_op_job.slot);
  device::carry_out_action(p.f.app, device::panel_frame(p.f.app, false), 1);
  EXPECT_TRUE(p.d().logger_op_job.cancel->load());
}

// The key-file dialog starts only for a connected, locked logger while
// nothing else runs, and keeps the link and logger it was for.
TEST(DevicePanelActions, KeyFileJobOnlyUnderAllItsConditions) {
  auto dialogs = std::make_shared<testkit::gui::FakeDialogs>();
  haldora::file_picker::set_dialog_backend(dialogs);
  struct Case {
    const char* name;
    bool locked;
    std::function<void(Panel&)> set;
    bool starts;
  };
  std::vector<fenwyr_core::channel::Sender<device::TextOr<std::uint32_t>>> held;
  std::size_t shown = 0;
  const std::vector<Case> cases = {
      {"locked and free", true, [](Panel&) {}, true},
      {"unlocked", false, [](Panel&) {}, false},
      {"live data", true, [](Panel& p) { p.live = true; }, false},
      {"operations blocked", true, [](Panel& p) { p.d().device_op_blocked = true; }, false},
      {"device busy", true, [&](Panel& p) { held.push_back(device_test::occupy(p.d().set_time_job)); }, false},
      {"logger busy", true, [](Panel& p) { p.d().reflash.phase = device::ReflashState::Running; }, false},
  };
  for (const Case& c : cases) {
    device_test::UsbLogger usb;
    Panel p;
    p.connect(usb.link, logger_record(c.locked));
    c.set(p);
    device::carry_out_action(p.f.app, device::panel_frame(p.f.app, p.live), 3);
    EXPECT_EQ(!p.d().key_file_job.empty(), c.starts) << c.name;
    EXPECT_EQ(p.d().key_file_job_link == usb.link, c.starts) << c.name;
    EXPECT_EQ(p.d().key_file_job_logger.has_value(), c.starts) << c.name;
    p.d().reflash.phase = device::ReflashState::Idle;
    held.clear();
    if (c.starts) {
      ASSERT_TRUE(dialogs->wait_shown(++shown)) << c.name;
      const auto dialog = dialogs->shown().back().dialog;
      ASSERT_EQ(dialog.filters.size(), 1u);
      EXPECT_EQ(dialog.filters[0].extensions, (std::vector<std::string>{"wsk", "pem"}));
      dialogs->answer(std::nullopt);
      // The cancelled dialog answers "no choice".
      std::optional<std::expected<std::optional<std::filesystem::path>, std::string>> answer;
      ASSERT_TRUE(device_test::run_until([] {}, [&] {
        answer = haldora::file_picker::poll_job(p.d().key_file_job, nullptr);
        return answer.has_value();
      }));
      ASSERT_TRUE(*answer);
      EXPECT_FALSE(**answer);
    }
  }
  // Another dialog holds the single busy slot: nothing starts.
  {
    device_test::UsbLogger usb;
    Panel p;
    p.connect(usb.link, logger_record(true));
    auto guard = haldora::file_picker::begin_job(p.context, "another dialog");
    ASSERT_TRUE(guard);
    device::carry_out_action(p.f.app, device::panel_frame(p.f.app, false), 3);
    EXPECT_TRUE(p.d().key_file_job.empty());
    EXPECT_FALSE(p.d().key_file_job_link);
  }
  haldora::file_picker::set_dialog_backend(nullptr);
}

// ---- the row renderer in frames --------------------------------------------------------

struct Rows {
  testkit::gui::HeadlessContext headless{ImVec2(900.0f, 300.0f)};
  device_test::Device f;
  std::shared_ptr<haldora::gui::GuiContext> context = std::make_shared<haldora::gui::GuiContext>(
      headless.context(), std::make_shared<testkit::gui::FakeRepainter>());
  device::InfoRowAction last;
  Rows() { f.app.context = context; }
  void frame(const std::vector<LoggerInfoRow>& rows, bool enabled = true) {
    headless.frame([&] {
      ImGui::SetNextWindowPos({0, 0});
      ImGui::SetNextWindowSize({900, 300});
      ImGui::Begin("rows", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
      haldora::gui::DrawArea area = haldora::gui::DrawArea::current(*context);
      last = device::show_info_rows(f.app, area, rows, 10.0f, 20.0f, enabled);
      ImGui::End();
    });
  }
  device::InfoRowAction click(const std::vector<LoggerInfoRow>& rows, ImVec2 at, bool enabled = true) {
    headless.move_mouse(at);
    frame(rows, enabled);
    headless.press_mouse();
    frame(rows, enabled);
    headless.release_mouse();
    frame(rows, enabled);
    return last;
  }
  float heading_width() {
    float width = 0.0f;
    headless.frame([&] {
      const auto font = wf::form_font(*context, wf::FormFontFamily::MsSansSerifBold, 8.25f);
      width = wf::layout_text(*context, haldora::i18n::tr("Logger information"), font, 0, false, 0.0f).size.x;
    });
    return width;
  }
};

TEST(DeviceInfoRows, ModemButtonSits81PixelsRightOfRefreshWithoutNfc) {
  Rows r;
  const float refresh_left = 10.0f + r.heading_width() + 10.0f;
  // Rows above the header move it down by their heights: 18 + 27.
  const std::vector<LoggerInfoRow> rows = {device::caption_row("Connected"),
                                           device::plain_row(Kind::ReadingConfiguration),
                                           device::info_header_row(false, true, false, true)};
  const float header_top = 20.0f + 18.0f + 27.0f;
  EXPECT_EQ(r.click(rows, {refresh_left + 81.0f + 3.0f, header_top + 11.0f}), std::uint8_t{8});
  EXPECT_EQ(r.click(rows, {refresh_left + 81.0f - 3.0f, header_top + 11.0f}), std::nullopt) << "the gap";
  EXPECT_EQ(r.click(rows, {refresh_left + 3.0f, header_top + 11.0f}), std::uint8_t{6});
  // With the NFC button the modem button moves 126 further.
  const std::vector<LoggerInfoRow> both = {device::info_header_row(false, true, true, true)};
  EXPECT_EQ(r.click(both, {refresh_left + 81.0f + 3.0f, 31.0f}), std::uint8_t{7});
  EXPECT_EQ(r.click(both, {refresh_left + 81.0f + 126.0f + 3.0f, 31.0f}), std::uint8_t{8});
  // The header's own flag disables its buttons, whatever the renderer's.
  const std::vector<LoggerInfoRow> off = {device::info_header_row(true, false, true, true)};
  EXPECT_EQ(r.click(off, {refresh_left + 3.0f, 31.0f}, true), std::nullopt);
  const std::vector<LoggerInfoRow> on = {device::info_header_row(false, true, true, true)};
  EXPECT_EQ(r.click(on, {refresh_left + 3.0f, 31.0f}, false), std::uint8_t{6});
}

TEST(DeviceInfoRows, UnlockStopAndUpdateButtons) {
  Rows r;
  const std::vector<LoggerInfoRow> unlock = {device::plain_row(Kind::UnlockButtons)};
  EXPECT_EQ(r.click(unlock, {15.0f, 30.0f}), std::uint8_t{2});
  EXPECT_EQ(r.click(unlock, {10.0f + 166.0f + 5.0f, 30.0f}), std::uint8_t{3});
  EXPECT_EQ(r.click(unlock, {15.0f, 30.0f}, false), std::nullopt);
  const std::vector<LoggerInfoRow> reading = {device::plain_row(Kind::ReadingConfiguration)};
  EXPECT_EQ(r.click(reading, {10.0f + 230.0f, 30.0f}), std::uint8_t{1});

  // "Update to latest…" right of the warning; greyed while an update runs
  // or waits for its confirmation.
  const std::vector<LoggerInfoRow> warning = {device::firmware_warning_row("")};
  EXPECT_EQ(r.click(warning, {10.0f + 8.0f + 10.0f, 30.0f}), std::uint8_t{4});
  for (auto phase : {device::ReflashState::Running, device::ReflashState::Prepared}) {
    r.f.app.device.reflash.phase = phase;
    EXPECT_EQ(r.click(warning, {10.0f + 8.0f + 10.0f, 30.0f}), std::nullopt);
  }
  r.f.app.device.reflash.phase = device::ReflashState::Idle;
}

TEST(DevicePanelFrames, UnlockButtonOfTheStatusRowsStartsTheUnlock) {
  device_test::UsbLogger usb;
  Panel p;
  p.connect(usb.link, logger_record(true));
  // A locked logger: the status rows' unlock buttons; the Disconnect strip
  // above them. Clicking the stored-key button starts the unlock.
  p.frame();
  p.frame();
  const float strip = 31.0f + 1.0f;
  const float unlock_top = strip + 4.0f + 18.0f * 3.0f;
  p.headless.move_mouse({8.0f + 20.0f, unlock_top + 10.0f});
  p.frame();
  p.headless.press_mouse();
  p.frame();
  p.headless.release_mouse();
  p.frame();
  EXPECT_FALSE(p.d().unlock_job.empty());
}

// ---- through the dock's dispatcher ---------------------------------------------------

// The dispatcher's bodies of the two panes draw the App's panel and pane:
// the device panel takes the stream flag as its live flag and polls the
// device jobs; a stop the dispatcher asks of the LTE Check pane drops a
// pending hand-over.
TEST(DevicePanelDispatcher, BodiesOfTheDevicePanelAndTheLteCheck) {
  device_test::UsbLogger usb;
  dock_test::AreaHarness area({1000.0f, 700.0f});
  device_test::Device f;
  f.app.context = std::shared_ptr<haldora::gui::GuiContext>(&area.gui, [](auto*) {});
  f.app.device.usb_watch_paused = true;
  area.context.app = &f.app;
  device::take_over_identity(f.app.device, {logger_record(false), usb.link, std::nullopt});
  const auto body = [&](haldora::dock::PaneTag tag) {
    area.ui.frame([&] {
      ImGui::SetNextWindowPos({0, 0});
      ImGui::SetNextWindowSize({900, 650});
      ImGui::Begin("pane", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
      haldora::app::pane_body(area.viewer, haldora::dock::PaneKind{tag, 0});
      ImGui::End();
    });
  };
  area.context.stream_holds_logger = true;
  body(haldora::dock::PaneTag::InternalStorage);
  EXPECT_TRUE(f.app.device.live_running);
  area.context.stream_holds_logger = false;
  ASSERT_TRUE(device_test::run_until([&] { body(haldora::dock::PaneTag::InternalStorage); },
                                     [&] { return !device::is_busy(f.app.device); }));
  device::refresh_logger_info(f.app);
  ASSERT_FALSE(f.app.device.device_state->info_job.empty());
  ASSERT_TRUE(device_test::run_until([&] { body(haldora::dock::PaneTag::InternalStorage); },
                                     [&] { return f.app.device.device_state->info.has_value(); }))
      << "the panel's own frames take the information read's result";
  EXPECT_FALSE(f.app.device.live_running);

  f.app.lte_check.wait = haldora::lte_check::HandoverWait{kZodSerial, {}, {}};
  f.app.device.lte_handover_serial = kZodSerial;
  area.lte.running = true;
  area.lte.stop_requested = true;
  body(haldora::dock::PaneTag::LteCheck);
  EXPECT_FALSE(area.lte.stop_requested);
  EXPECT_FALSE(f.app.lte_check.wait);
  EXPECT_FALSE(f.app.device.lte_handover_serial) << "the program looks for the ZOD again";
  f.app.device.logger_op_job.cancel->store(true);
  device_test::run_until([&] { f.poll(); }, [&] { return !device::is_busy(f.app.device); });
}

}  // namespace device_panel_test
