// The connection status strip (its items for each kind of connection, the
// interface menu's entries and clicks, the firmware offer) and the USB
// logger chooser in headless frames over the emulated USB bus.

#include <gtest/gtest.h>

#include <algorithm>
#include <imgui.h>

#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app/app.hpp"
#include "device/firmware.hpp"
#include "device/jobs.hpp"
#include "device/logger_actions.hpp"
#include "device/status_strip.hpp"
#include "device/usb_chooser.hpp"
#include "device_emu.hpp"
#include "dock/registry.hpp"
#include "dock/show.hpp"
#include "dock/state.hpp"
#include "haldora/common/choice_dialog.hpp"
#include "haldora/editors/winforms/modal_window.hpp"
#include "haldora/file_picker.hpp"
#include "haldora/i18n.hpp"
#include "haldora/icons.hpp"
#include "testkit/gui/fake_repaint.hpp"
#include "testkit/gui/fake_textures.hpp"
#include "testkit/gui/headless.hpp"

namespace device_strip_test {

using haldora::device::ConnectedLogger;
using haldora::device::InterfaceChoice;
using haldora::device::InterfaceMenuEntry;
using haldora::device::kConnectedUsbSlot;
using haldora::device::ShippedFirmware;
using haldora::device::StripItem;
using haldora::device::UsbLoggerEntry;
using haldora_services::imu::zvc::HousingFace;
using haldora_services::imu::zvc::ImuConfiguration;
namespace windows = haldora::device::windows;

constexpr const char* kStripSerialA = "ZOV02_A1_B005_SN0000001";
constexpr const char* kStripSerialB = "ZOV02_A1_B005_SN0000002";

std::vector<std::string> texts(const haldora::device::StatusStripView& view) {
  std::vector<std::string> out;
  for (const StripItem& item : view.items) out.push_back(item.kind == StripItem::Kind::InterfaceButton ? "[icon]" : item.text);
  return out;
}

ConnectedLogger logger(std::string serial, bool locked = false) {
  ConnectedLogger l;
  l.firmware = " 3.9.1 R ";
  l.serial = std::move(serial);
  l.micro = 628;
  l.firmware_version = {3, 9, 1, 0};
  l.locked = locked;
  return l;
}

// The strip's state with no firmware folder to list.
struct Strip {
  haldora::app::App app;
  Strip() { app.device.shipped_firmware.emplace(); }
};

TEST(StatusStrip, NoLoggerShowsUsbNotConnectedAndALoneBar) {
  Strip s;
  const auto view = haldora::device::status_strip_view(s.app);
  EXPECT_EQ(texts(view), (std::vector<std::string>{"Interface: USB ", "[icon]", "Not Connected", "|"}));
  EXPECT_FALSE(view.network);
  EXPECT_FALSE(view.menu_serial);
}

// While the LTE Check holds the ZOD's USB link the App has no link, yet the
// logger is there: the strip says where the link went, in each language.
TEST(StatusStrip, LteCheckHoldingTheUsbLinkIsNotNotConnected) {
  for (const auto language : {haldora::i18n::UiLanguage::English, haldora::i18n::UiLanguage::Chinese}) {
    const haldora::i18n::LanguageGuard speak(language);
    Strip s;
    s.app.device.connected_logger = logger(kStripSerialA);
    s.app.device.lte_handover_serial = kStripSerialA;
    const auto shown = texts(haldora::device::status_strip_view(s.app));
    ASSERT_GE(shown.size(), 3U);
    EXPECT_EQ(shown[2], language == haldora::i18n::UiLanguage::English ? "USB handed to LTE Check"
                                                                        : "USB 已交给 LTE 检查");
    // Without the hand-over the same record reads as not connected.
    s.app.device.lte_handover_serial.reset();
    EXPECT_EQ(texts(haldora::device::status_strip_view(s.app))[2], haldora::i18n::tr("Not Connected"));
  }
}

TEST(StatusStrip, UsbLoggerNamesItsSerialOnlyBesideAnotherScannedLogger) {
  device_test::UsbLogger usb;
  for (const bool other : {false, true}) {
    Strip s;
    auto& d = s.app.device;
    d.link = usb.link;
    d.connected_logger = logger(" ZOV02_A1_B005_SN0000001 ");
    d.usb_loggers = {{kStripSerialA, kConnectedUsbSlot}};
    if (other) d.usb_loggers.push_back({kStripSerialB, 0});
    const auto view = haldora::device::status_strip_view(s.app);
    const std::string interface = other ? std::string("Interface: USB (") + kStripSerialA + ") " : "Interface: USB ";
    EXPECT_EQ(texts(view), (std::vector<std::string>{interface, "[icon]", "CONNECTED", "Firmware: 3.9.1 R",
                                                     "| Micro:628", "|", std::string("SN: ") + kStripSerialA}))
        << other;
    EXPECT_EQ(view.menu_serial, std::optional<std::string>(kStripSerialA));
    if (other) {
      const haldora::i18n::LanguageGuard zh(haldora::i18n::UiLanguage::Chinese);
      EXPECT_EQ(haldora::device::status_strip_view(s.app).items.front().text,
                std::string("接口：USB (") + kStripSerialA + ") ");
    }
    // The connected logger is left out of the per-logger entries.
    const auto entries = haldora::device::interface_menu_entries(d, view.menu_serial);
    ASSERT_EQ(entries.size(), other ? 3U : 2U);
    EXPECT_EQ(entries[1].text, std::string("USB - SN: ") + kStripSerialA);
    if (other) {
      EXPECT_EQ(entries[2], (InterfaceMenuEntry{std::string("USB (") + kStripSerialB + ")", haldora::device::kUsbIcon,
                                                InterfaceChoice::None, 0U}));
    }
  }
}

TEST(StatusStrip, NetworkLoggerShowsTheSocketAndAPlainUsbEntry) {
  device_test::TcpLogger tcp;
  ASSERT_TRUE(tcp.link);
  Strip s;
  auto& d = s.app.device;
  d.link = tcp.link;
  d.connected_logger = logger("Zoz 0815");
  d.usb_loggers = {{"", 3}, {"Zoz 0815", 4}};
  const auto view = haldora::device::status_strip_view(s.app);
  EXPECT_TRUE(view.network);
  EXPECT_EQ(view.items.front().text, "Interface: Socket ");
  const auto entries = haldora::device::interface_menu_entries(d, view.menu_serial);
  ASSERT_EQ(entries.size(), 4U);
  EXPECT_EQ(entries[0].text, "TCP/IP");
  EXPECT_EQ(entries[0].icon, haldora::device::kSocketIcon);
  EXPECT_EQ(entries[1].text, "USB");
  EXPECT_EQ(entries[2].text, "USB (Unknown)");
  // A Zoz never shows its IMU, whatever its configuration holds.
  d.config_name = haldora::i18n::Text::verbatim("Track day");
  d.imu_mounting = ImuConfiguration{};
  d.imu_mounting->forward_axis = HousingFace::Front;
  d.imu_mounting->up_axis = HousingFace::Top;
  EXPECT_EQ(texts(haldora::device::status_strip_view(s.app)).back(), "Configuration: Track day");
}

TEST(StatusStrip, LockedLoggerEndsWithLockedAndNeverOffersFirmware) {
  device_test::UsbLogger usb;
  Strip s;
  auto& d = s.app.device;
  d.link = usb.link;
  d.connected_logger = logger(kStripSerialA, true);
  d.shipped_firmware = std::map<std::uint16_t, ShippedFirmware>{{628, {"/fw/628.bin", {4, 0, 0, 0}}}};
  d.config_name = haldora::i18n::Text::verbatim("Track day");
  d.imu_mounting = ImuConfiguration{};
  const auto view = haldora::device::status_strip_view(s.app);
  EXPECT_EQ(texts(view), (std::vector<std::string>{"Interface: USB ", "[icon]", "CONNECTED", "Firmware: 3.9.1 R",
                                                   "| Micro:628", "|", std::string("SN: ") + kStripSerialA, "LOCKED!!!"}));
  EXPECT_EQ(view.items.back().kind, StripItem::Kind::Locked);
  EXPECT_FALSE(view.offer);
  // Without the link a locked logger still counts as connected.
  d.link.reset();
  EXPECT_EQ(texts(haldora::device::status_strip_view(s.app))[2], "CONNECTED");
}

TEST(StatusStrip, ConfigurationAndImuTexts) {
  device_test::UsbLogger usb;
  const auto mounting = [](HousingFace forward, HousingFace up, bool tilt) {
    ImuConfiguration c;
    c.forward_axis = forward;
    c.up_axis = up;
    c.use_manual_offset = tilt;
    return c;
  };
  struct Case {
    std::optional<ImuConfiguration> imu;
    std::optional<std::string> last;
  };
  const std::vector<Case> cases = {
      {mounting(HousingFace::Top, HousingFace::Bottom, false), "| IMU: not mapped"},
      {mounting(HousingFace::Left, HousingFace::Left, false), "| IMU: not mapped"},
      {mounting(HousingFace::Default, HousingFace::Top, false), "| IMU: not mapped"},
      {mounting(HousingFace::Front, HousingFace::Top, false), "| IMU: Connector end forward, Top (label) up"},
      {mounting(HousingFace::Back, HousingFace::Right, true), "| IMU: Far end forward, Right side up, tilt corrected"},
      {std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    Strip s;
    auto& d = s.app.device;
    d.link = usb.link;
    d.connected_logger = logger(kStripSerialA);
    d.hardware_model = 3;  // a ZOD board
    d.config_name = haldora::i18n::Text::verbatim("Track day");
    d.imu_mounting = c.imu;
    const auto got = texts(haldora::device::status_strip_view(s.app));
    if (c.last) {
      EXPECT_EQ(got.back(), *c.last);
      EXPECT_EQ(got[got.size() - 2], "Configuration: Track day");
    } else {
      EXPECT_EQ(got.back(), "Configuration: Track day");
    }
  }
  // While the configuration is read, the strip ends with that.
  Strip s;
  auto& d = s.app.device;
  d.link = usb.link;
  d.connected_logger = logger(kStripSerialA);
  d.config_name = haldora::i18n::Text::verbatim("Old");
  auto running = device_test::occupy(d.logger_op_job.slot);
  EXPECT_EQ(texts(haldora::device::status_strip_view(s.app)).back(), "Configuration: reading…");
}

TEST(StatusStrip, UpdatingFirmwareWithOrWithoutTheLink) {
  device_test::UsbLogger usb;
  for (const bool with_link : {true, false}) {
    Strip s;
    auto& d = s.app.device;
    if (with_link) d.link = usb.link;
    d.connected_logger = logger(kStripSerialA);
    d.reflash.phase = haldora::device::ReflashState::Running;
    EXPECT_EQ(texts(haldora::device::status_strip_view(s.app))[2], "Updating firmware…") << with_link;
  }
}

TEST(StatusStrip, OutOfDateFirmwareIsOfferedInBothLanguages) {
  device_test::UsbLogger usb;
  Strip s;
  auto& d = s.app.device;
  d.link = usb.link;
  d.connected_logger = logger(kStripSerialA);
  d.shipped_firmware = std::map<std::uint16_t, ShippedFirmware>{{628, {"/fw/628.bin", {3, 10, 2, 0}}}};
  auto view = haldora::device::status_strip_view(s.app);
  ASSERT_EQ(view.items[3].kind, StripItem::Kind::FirmwareOffer);
  EXPECT_EQ(view.items[3].text, "Firmware: 3.9.1 R - Out of date");
  EXPECT_EQ(view.items[3].hover, "Firmware 3.10.2 is available. Double-click to update.");
  EXPECT_TRUE(view.offer_clickable);
  {
    const haldora::i18n::LanguageGuard zh(haldora::i18n::UiLanguage::Chinese);
    view = haldora::device::status_strip_view(s.app);
    EXPECT_EQ(view.items[3].text, "固件：3.9.1 R - 版本过旧");
    EXPECT_EQ(view.items[3].hover, "固件 3.10.2 可用。双击进行更新。");
    EXPECT_EQ(view.items[2].text, "已连接");
  }
  d.reflash.phase = haldora::device::ReflashState::Confirm;
  EXPECT_FALSE(haldora::device::status_strip_view(s.app).offer_clickable);
}

// A menu click on another logger connects only while nothing holds the
// device part and the poller is not quiet.
TEST(InterfaceMenu, LoggerEntryConnectsOnlyWhileNothingIsBusy) {
  struct Case {
    const char* name;
    std::function<std::shared_ptr<void>(haldora::app::App&)> hold;
    bool connects;
  };
  const std::vector<Case> cases = {
      {"free", [](haldora::app::App&) { return std::shared_ptr<void>(); }, true},
      {"quiet", [](haldora::app::App& a) { a.device.quiet = true; return std::shared_ptr<void>(); }, false},
      {"connect pending",
       [](haldora::app::App& a) {
         return std::make_shared<decltype(device_test::occupy(a.device.connect_job))>(
             device_test::occupy(a.device.connect_job));
       },
       false},
      {"update running",
       [](haldora::app::App& a) {
         a.device.reflash.phase = haldora::device::ReflashState::Running;
         return std::shared_ptr<void>();
       },
       false},
      {"job given up",
       [](haldora::app::App& a) {
         a.device.device_state = haldora::device::new_device_state();
         return std::make_shared<decltype(device_test::occupy(a.device.device_state->info_job))>(
             device_test::occupy(a.device.device_state->info_job));
       },
       false},
  };
  for (const Case& c : cases) {
    device_test::Device f;
    f.bus->plug(device_test::bus_logger(1, kStripSerialA));
    f.bus->plug(device_test::bus_logger(2, kStripSerialB));
    ASSERT_TRUE(f.scan(false)) << c.name;
    ASSERT_EQ(f.app.device.usb_loggers.size(), 2U) << c.name;
    const auto held = c.hold(f.app);
    const bool pending_before = !f.app.device.connect_job.empty();
    EXPECT_EQ(haldora::device::connect_from_menu(f.app, f.app.device.usb_loggers[1].slot), c.connects) << c.name;
    if (!pending_before) {
      EXPECT_EQ(!f.app.device.connect_job.empty(), c.connects) << c.name;
    }
    // The connect ends before the emulated bus goes.
    if (c.connects) {
      EXPECT_TRUE(f.settle()) << c.name;
    }
  }
}

// The firmware loader holds its job until released.
struct HeldLoader : haldora::reflash::FirmwareLoader {
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::atomic<int> calls{0};
  std::expected<haldora::reflash::FirmwareImage, std::string> load_firmware_for_logger(
      const std::filesystem::path&, const ConnectedLogger&) override {
    ++calls;
    released.wait();
    return std::unexpected(std::string("not a firmware file"));
  }
};

TEST(StatusStrip, FirmwareOfferTakesTheBusySlotOnceAndAlwaysAsksForTheStoragePane) {
  testkit::gui::HeadlessContext headless;
  device_test::UsbLogger usb;
  Strip s;
  s.app.context = std::make_shared<haldora::gui::GuiContext>(headless.context(),
                                                             std::make_shared<testkit::gui::FakeRepainter>());
  auto loader = std::make_shared<HeldLoader>();
  auto& d = s.app.device;
  d.transports.firmware_loader = loader;
  d.link = usb.link;
  d.connected_logger = logger(kStripSerialA);
  const ShippedFirmware offer{"/fw/628.bin", {3, 10, 2, 0}};
  EXPECT_TRUE(haldora::device::take_firmware_offer(s.app, offer));
  EXPECT_TRUE(std::exchange(d.show_storage_pane, false));
  EXPECT_FALSE(d.firmware_file_job.empty());
  {
    // The job gives the busy slot back as soon as it runs (it shows no
    // dialog), so only its label and its count are certain here: the held
    // loader keeps it counted.
    const auto shared = haldora::file_picker::shared_state(*s.app.context);
    EXPECT_EQ(shared->pending_jobs.load(), 1u);
    std::lock_guard lock(shared->label_lock);
    EXPECT_EQ(shared->busy_label, "Reflash");
  }
  // The second double-click starts nothing, and still asks for the pane.
  EXPECT_FALSE(haldora::device::take_firmware_offer(s.app, offer));
  EXPECT_TRUE(d.show_storage_pane);
  loader->release.set_value();
  ASSERT_TRUE(device_test::run_until([&] { haldora::device::apply_firmware_file_result(s.app); },
                                     [&] { return d.firmware_file_job.empty(); }));
  EXPECT_EQ(loader->calls.load(), 1);
  // The job's thread lets go of the busy slot before the context goes.
  const auto shared = haldora::file_picker::shared_state(*s.app.context);
  ASSERT_TRUE(device_test::run_until([] {}, [&] { return !shared->busy.load() && shared->pending_jobs.load() == 0; }));
  // An update waiting for its confirmation refuses the offer too.
  d.show_storage_pane = false;
  d.reflash.phase = haldora::device::ReflashState::Confirm;
  EXPECT_FALSE(haldora::device::take_firmware_offer(s.app, offer));
  EXPECT_TRUE(d.show_storage_pane);
  EXPECT_TRUE(d.firmware_file_job.empty());
}

// ---- the USB logger chooser ---------------------------------------------------

TEST(UsbChooser, RowsNameEachSerialOrUnknown) {
  const std::vector<UsbLoggerEntry> loggers = {{" ZOV1 ", kConnectedUsbSlot}, {"", 0}, {" \t ", 1}};
  EXPECT_EQ(windows::usb_chooser_rows(loggers),
            (std::vector<std::string>{"USB - SN: ZOV1", "USB - SN: Unknown", "USB - SN: Unknown"}));
}

// The chooser over the emulated bus, in headless frames of the device
// part's modal step.
struct Chooser {
  testkit::gui::HeadlessContext headless;
  device_test::Device f;
  std::shared_ptr<haldora::gui::GuiContext> context = std::make_shared<haldora::gui::GuiContext>(
      headless.context(), std::make_shared<testkit::gui::FakeRepainter>());

  Chooser() {
    f.app.context = context;
    context->set_texture_manager(std::make_shared<testkit::gui::FakeTextureManager>());
    haldora::icons::register_icon_loader(*context);
  }
  // A connect started by the chooser ends before the toolkit context goes.
  ~Chooser() { f.settle(); }
  void frame() {
    headless.frame([&] { windows::show_usb_chooser(f.app, *context); });
  }
  void key(ImGuiKey k) {
    headless.press_key(k);
    frame();
    headless.release_key(k);
    frame();
  }
  // The body's top-left corner: under the 30-px title bar inside the border.
  ImVec2 body() {
    const auto at = haldora::common::stored_dialog_position(*context, windows::kUsbChooserId);
    return at ? ImVec2(at->x + 1.0f, at->y + 31.0f) : ImVec2(-1.0f, -1.0f);
  }
  ImVec2 row(int i) {
    const ImVec2 b = body();
    const float h = 13.0f + ImGui::GetStyle().ItemSpacing.y;
    return {b.x + windows::kUsbListX + 50.0f, b.y + windows::kUsbListY + 1.0f + h * static_cast<float>(i) + 6.0f};
  }
  void click(ImVec2 at) {
    headless.move_mouse(at);
    frame();
    headless.press_mouse();
    frame();
    headless.release_mouse();
    frame();
  }
  ImVec2 ok() { return {body().x + 252.0f + 37.0f, body().y + 188.0f + 14.0f}; }
  // Two loggers on the bus, found by a scan the user asked for.
  void open_with_two() {
    f.bus->plug(device_test::bus_logger(1, kStripSerialA));
    f.bus->plug(device_test::bus_logger(2, kStripSerialB));
    ASSERT_TRUE(f.scan(true));
    ASSERT_TRUE(f.app.device.usb_choice.open);
    frame();
    frame();
  }
};

TEST(UsbChooser, EnterConnectsTheSelectedLogger) {
  Chooser c;
  c.open_with_two();
  c.key(ImGuiKey_Enter);
  EXPECT_FALSE(c.f.app.device.usb_choice.open);
  EXPECT_FALSE(c.f.app.device.connect_job.empty());
  EXPECT_FALSE(haldora::common::stored_dialog_position(*c.context, windows::kUsbChooserId));
}

TEST(UsbChooser, EscapeClosesWithTheCount) {
  Chooser c;
  c.open_with_two();
  c.key(ImGuiKey_Escape);
  EXPECT_FALSE(c.f.app.device.usb_choice.open);
  EXPECT_TRUE(c.f.app.device.connect_job.empty());
  EXPECT_EQ(c.f.app.device.status_text, "2 logger(s) found");
}

TEST(UsbChooser, ADoubleClickOnlySelects) {
  Chooser c;
  c.open_with_two();
  const ImVec2 second = c.row(1);
  c.click(second);
  c.click(second);
  EXPECT_TRUE(c.f.app.device.usb_choice.open);
  EXPECT_EQ(c.f.app.device.usb_choice.selected, 1U);
  EXPECT_TRUE(c.f.app.device.connect_job.empty());
}

TEST(UsbChooser, OkWhileTheInformationJobRunsWaitsThenConnects) {
  Chooser c;
  c.open_with_two();
  auto& d = c.f.app.device;
  d.device_state = haldora::device::new_device_state();
  {
    auto running = device_test::occupy(d.device_state->info_job);
    c.click(c.ok());
    EXPECT_EQ(d.status_text, "Wait for the logger to finish before changing the interface");
    EXPECT_TRUE(d.usb_choice.open);
    EXPECT_TRUE(d.connect_job.empty());
  }
  {
    // The information job has ended and its result was taken.
    std::lock_guard lock(d.device_state->info_job.cell().mutex);
    d.device_state->info_job.cell().job.reset();
  }
  c.click(c.ok());
  EXPECT_FALSE(d.usb_choice.open);
  EXPECT_FALSE(d.connect_job.empty());
}

TEST(UsbChooser, OkOnTheConnectedRowKeepsTheConnection) {
  Chooser c;
  auto& d = c.f.app.device;
  d.usb_loggers = {{kStripSerialA, kConnectedUsbSlot}, {kStripSerialB, 0}};
  d.usb_choice = {true, 0};
  c.frame();
  c.click(c.ok());
  EXPECT_FALSE(d.usb_choice.open);
  EXPECT_TRUE(d.connect_job.empty());
}

TEST(UsbChooser, ASelectionPastShrunkRowsMakesOkDoNothing) {
  Chooser c;
  auto& d = c.f.app.device;
  d.usb_loggers = {{kStripSerialA, kConnectedUsbSlot}, {kStripSerialB, 0}};
  d.usb_choice = {true, 1};
  d.status_text = haldora::i18n::Text::verbatim("before");
  c.frame();
  d.usb_loggers.pop_back();
  c.key(ImGuiKey_Enter);
  EXPECT_TRUE(d.usb_choice.open);
  EXPECT_EQ(d.usb_choice.selected, 1U);
  EXPECT_EQ(d.status_text, "before");
}

TEST(UsbChooser, ALongListScrollsAndKeepsItsPosition) {
  Chooser c;
  auto& d = c.f.app.device;
  for (std::uint32_t i = 0; i < 20; ++i) d.usb_loggers.push_back({"SN" + std::to_string(i), i});
  d.usb_choice = {true, 0};
  c.frame();
  c.frame();
  c.headless.move_mouse(c.row(2));
  c.headless.io().MouseWheel = -3.0f;
  c.frame();
  c.frame();
  c.click(c.row(0));
  const std::size_t top = d.usb_choice.selected;
  EXPECT_GT(top, 0U) << "the wheel moved the rows";
  c.frame();
  c.click(c.row(0));
  EXPECT_EQ(d.usb_choice.selected, top) << "the scroll position stays";
}

}  // namespace device_strip_test

namespace device_strip_test {

// The strip drawn in headless frames: its interface button opens the menu,
// whose first two entries answer their choice and close it, and whose
// per-logger entry starts nothing while the device part is busy.
struct StripFrames {
  testkit::gui::HeadlessContext headless;
  device_test::Device f;
  std::shared_ptr<haldora::gui::GuiContext> context = std::make_shared<haldora::gui::GuiContext>(
      headless.context(), std::make_shared<testkit::gui::FakeRepainter>());
  InterfaceChoice last = InterfaceChoice::None;
  ImVec2 button{};
  float line = 0.0f;

  StripFrames() {
    f.app.context = context;
    f.app.device.shipped_firmware.emplace();
    context->set_texture_manager(std::make_shared<testkit::gui::FakeTextureManager>());
    haldora::icons::register_icon_loader(*context);
  }
  ~StripFrames() { f.settle(); }
  void frame() {
    headless.frame([&] {
      ImGui::SetNextWindowPos({0, 0});
      ImGui::SetNextWindowSize({800, 100});
      ImGui::Begin("strip", nullptr, ImGuiWindowFlags_NoDecoration);
      const ImVec2 start = ImGui::GetCursorScreenPos();
      const float first = ImGui::CalcTextSize("Interface: USB ").x;
      button = {start.x + first + ImGui::GetStyle().ItemSpacing.x + 8.0f, start.y + 6.0f};
      line = std::max(16.0f, ImGui::GetTextLineHeight());
      const InterfaceChoice got = haldora::device::show_status_strip(f.app, *context);
      if (got != InterfaceChoice::None) last = got;
      ImGui::End();
    });
  }
  void click(ImVec2 at) {
    headless.move_mouse(at);
    frame();
    headless.press_mouse();
    frame();
    headless.release_mouse();
    frame();
  }
  // The middle of menu entry i: the menu opens under the button, each entry
  // as high as its icon with the menu's padding, one item gap apart.
  ImVec2 entry(int i) {
    const float top = button.y - 6.0f + line + ImGui::GetStyle().WindowPadding.y;
    const float h = line + 2.0f * haldora::device::kUsbMenuItemSpacing.y;
    return {button.x + 40.0f, top + (h + ImGui::GetStyle().ItemSpacing.y) * static_cast<float>(i) + h / 2.0f};
  }
  bool menu_open() { return ImGui::IsPopupOpen("##interface-menu", ImGuiPopupFlags_AnyPopupId); }
};


TEST(StatusStripFrames, TheMenuAnswersItsChoiceAndALoggerEntryWaitsForAFreeDevice) {
  for (const int pick : {0, 1}) {
    StripFrames s;
    s.frame();
    s.click(s.button);
    s.frame();
    s.click(s.entry(pick));
    EXPECT_EQ(s.last, pick == 0 ? InterfaceChoice::TcpIp : InterfaceChoice::Usb) << pick;
  }
  for (const bool busy : {true, false}) {
    StripFrames s;
    s.f.bus->plug(device_test::bus_logger(1, kStripSerialA));
    s.f.bus->plug(device_test::bus_logger(2, kStripSerialB));
    ASSERT_TRUE(s.f.scan(false));
    ASSERT_EQ(s.f.app.device.usb_loggers.size(), 2U);
    if (busy) s.f.app.device.quiet = true;
    s.frame();
    s.click(s.button);
    s.frame();
    s.click(s.entry(2));
    EXPECT_EQ(s.f.app.device.connect_job.empty(), busy) << busy;
    EXPECT_EQ(s.last, InterfaceChoice::None) << busy;
  }
}

// The frame takes the strip's request for the storage pane as it takes the
// IMU mapping's: the pane is shown and the request cleared.
TEST(StoragePaneRequest, TheFrameShowsThePaneOnceAsked) {
  testkit::gui::HeadlessContext headless;
  haldora::gui::GuiContext context(headless.context(), std::make_shared<testkit::gui::FakeRepainter>());
  haldora::app::App app;
  haldora::dock::build_default_tree(app.dock);
  const haldora::dock::PaneKind storage{haldora::dock::PaneTag::InternalStorage, 0};
  haldora::dock::set_place(app.dock, storage, haldora::dock::TabPlace::Hidden);
  const haldora::app::PaneDescription* description = nullptr;
  for (const auto& d : haldora::app::pane_registry()) {
    if (d.tag == haldora::dock::PaneTag::InternalStorage) description = &d;
  }
  ASSERT_TRUE(description && description->frame_logic);
  description->frame_logic(app, context);
  EXPECT_EQ(haldora::dock::tab_place(app.dock, storage), haldora::dock::TabPlace::Hidden) << "nothing asked";
  app.device.show_storage_pane = true;
  description->frame_logic(app, context);
  EXPECT_NE(haldora::dock::tab_place(app.dock, storage), haldora::dock::TabPlace::Hidden);
  EXPECT_FALSE(app.device.show_storage_pane);
}

// A double-click on the offer in headless frames: the first takes the busy
// slot with the firmware-file job, the second (the job still running) starts
// nothing; both ask for the storage pane.
TEST(StatusStripFrames, FirmwareDoubleClickTakesTheBusySlotOnce) {
  StripFrames s;
  device_test::UsbLogger usb;
  auto loader = std::make_shared<HeldLoader>();
  auto& d = s.f.app.device;
  d.transports.firmware_loader = loader;
  d.link = usb.link;
  d.connected_logger = logger(kStripSerialA);
  d.shipped_firmware = std::map<std::uint16_t, ShippedFirmware>{{628, {"/fw/628.bin", {3, 10, 2, 0}}}};
  s.frame();
  const ImGuiStyle& style = ImGui::GetStyle();
  // The offer follows the interface label, the 23-px button and "CONNECTED".
  const float x = s.button.x - 8.0f + 23.0f + style.ItemSpacing.x + ImGui::CalcTextSize("CONNECTED").x +
                  style.ItemSpacing.x + 30.0f;
  const ImVec2 offer{x, s.button.y - 6.0f + ImGui::GetTextLineHeight() / 2.0f};
  const auto double_click = [&] {
    s.headless.move_mouse(offer);
    // Apart from any earlier click by more than the double-click time.
    for (int i = 0; i < 40; ++i) s.frame();
    for (int i = 0; i < 2; ++i) {
      s.headless.press_mouse();
      s.frame();
      s.headless.release_mouse();
      s.frame();
    }
  };
  double_click();
  EXPECT_TRUE(std::exchange(d.show_storage_pane, false));
  EXPECT_FALSE(d.firmware_file_job.empty());
  // The job lets go of the busy slot once it runs; the held loader keeps it
  // counted.
  const auto shared = haldora::file_picker::shared_state(*s.context);
  EXPECT_EQ(shared->pending_jobs.load(), 1u);
  double_click();
  EXPECT_TRUE(d.show_storage_pane) << "asked for even when refused";
  loader->release.set_value();
  ASSERT_TRUE(device_test::run_until([&] { haldora::device::apply_firmware_file_result(s.f.app); },
                                     [&] { return d.firmware_file_job.empty(); }));
  ASSERT_TRUE(device_test::run_until([] {}, [&] { return !shared->busy.load() && shared->pending_jobs.load() == 0; }));
  EXPECT_EQ(loader->calls.load(), 1);
  d.link.reset();
}

// The row fitted to a narrow window: the IMU text goes first, then the
// configuration's name is cut with "…" (whole under the pointer); the
// serial and what comes before it stay whole; each character counts one
// unit here, so Chinese is cut between characters.
TEST(StatusStrip, ANarrowRowShortensTheMountingThenTheConfigurationNeverTheSerial) {
  const auto units = [](std::string_view text) {
    return static_cast<float>(std::ranges::count_if(text, [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
  };
  const auto width = [&](const StripItem& item) {
    return item.kind == StripItem::Kind::InterfaceButton ? 2.0f : units(item.text);
  };
  const auto row = [](std::string configuration, std::string imu) {
    std::vector<StripItem> items = {{StripItem::Kind::Label, "Interface: USB ", {}, false},
                                    {StripItem::Kind::InterfaceButton, {}, {}, false},
                                    {StripItem::Kind::Label, "CONNECTED", {}, false},
                                    {StripItem::Kind::Label, "SN: ZOV02_A1_B005_SN0000001", {}, false},
                                    {StripItem::Kind::Label, std::move(configuration), {}, true}};
    if (!imu.empty()) items.push_back({StripItem::Kind::Label, std::move(imu), {}, true});
    return items;
  };
  struct Case {
    std::string configuration, imu;
    float room;
    std::vector<std::string> expected;  // the last texts, from the configuration on
    std::string hover;                  // the configuration's hover
  };
  // Up to the serial: 15 + 2 + 9 + 27 units and three spaces between them.
  const float fixed = 56.0f;
  const std::vector<Case> cases = {
      {"Configuration: Track day", "| IMU: Connector end forward, Top (label) up", 1000.0f,
       {"Configuration: Track day", "| IMU: Connector end forward, Top (label) up"}, ""},
      // Room for the name and part of the mounting.
      {"Configuration: Track day", "| IMU: Connector end forward, Top (label) up", fixed + 1 + 24 + 1 + 20,
       {"Configuration: Track day", "| IMU: Connector en…"}, ""},
      // Too little for the mounting to read: it goes, the name stays whole.
      {"Configuration: Track day", "| IMU: Connector end forward, Top (label) up", fixed + 1 + 24 + 1 + 4,
       {"Configuration: Track day"}, ""},
      {"Configuration: Track day", "| IMU: Connector end forward, Top (label) up", fixed + 1 + 12,
       {"Configurati…"}, "Configuration: Track day"},
      {"配置：赛道日测试配置", "| IMU: 接口端朝前，顶部（标签）朝上", fixed + 1 + 10 + 1 + 12,
       {"配置：赛道日测试配置", "| IMU: 接口端朝…"}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.configuration + " in " + std::to_string(c.room));
    std::vector<StripItem> items = row(c.configuration, c.imu);
    haldora::device::fit_strip(items, c.room, 1.0f, width);
    ASSERT_GE(items.size(), 4U);
    EXPECT_EQ(items[3].text, "SN: ZOV02_A1_B005_SN0000001");
    std::vector<std::string> last;
    for (std::size_t i = 4; i < items.size(); ++i) last.push_back(items[i].text);
    EXPECT_EQ(last, c.expected);
    if (items.size() > 4) {
      EXPECT_EQ(items[4].hover, c.hover);
    }
    float total = 0.0f;
    for (std::size_t i = 0; i < items.size(); ++i) total += width(items[i]) + (i > 0 ? 1.0f : 0.0f);
    EXPECT_LE(total, c.room);
  }
}

}  // namespace device_strip_test
