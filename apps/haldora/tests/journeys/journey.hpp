#pragma once
// Journeys: the real program, started as main() starts it, driven the way a
// user drives it, and judged by what the user sees.
//
// A Journey makes a fresh home (HOME and the XDG config, data, cache and
// runtime folders in a temporary folder, TZ=UTC, no update server), starts
// the App through create_app() and attach_gui() on a headless toolkit
// context with the program's own fonts, and then draws frames of
// app_frame(), the window loop's own frame. Nothing inside the program is
// replaced; only the far ends are: a logger emulator on a loopback address
// at the standard ports (NetworkLogger below), the local S3
// server (libs/haldora-services/tests/s3_storage.hpp), an emulated USB bus
// in place of the machine's (JourneyOptions::usb_bus) and the map tiles
// (local_tiles.hpp, installed for every journey). File dialogs are the fake
// `zenity` this harness puts first on PATH: the program starts it like the
// real one, and the journey reads what it was asked and answers it.
//
// Writing a journey:
//   TEST(SomeJourney, WhatTheUserDoes) {
//     journeys::NetworkLogger logger;          // the far end
//     journeys::Journey j;                     // the program, first frames drawn
//     j.command(haldora::app::MenuActionKind::ConnectNetwork);   // or j.menu("File", "Open Project…")
//     ASSERT_TRUE(j.until_shown("KOLVEN Connect"));
//     ASSERT_TRUE(j.click_near("Host / IP", {0, 24}));          // into the box under the caption
//     j.type(logger.address());
//     ASSERT_TRUE(j.click("Connect", "KOLVEN Connect"));
//     ASSERT_TRUE(j.until_shown("SN: 1234567"));
//     EXPECT_TRUE(j.shows("Firmware: 3.7.2"));
//   }
// Rules of thumb: act only through what the user can reach (the program's
// commands, menu entries, clicks on drawn texts, typing, file dialogs);
// read the App's state only where the user would look at a file or at the
// far end instead; wait with until_shown / frames_until (both give up after
// a frame cap and list what the window shows), never with fixed sleeps.
// Every failure message lists the drawn texts, so a failing journey says
// what the user saw instead.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/app.hpp"
#include "app/start.hpp"
#include "app/commands.hpp"
#include "haldora/i18n.hpp"
#include "kvusb/devices.hpp"
#include "testkit/emu/logger_emulator.hpp"
#include "testkit/emu/tcp_face.hpp"
#include "testkit/env_guard.hpp"
#include "testkit/gui/drawn_text.hpp"
#include "testkit/gui/headless.hpp"
#include "testkit/temp_dir.hpp"

namespace journeys {

// Frames a wait draws at least, and 20 ms of real time for each (each
// waiting frame sleeps a little so that the program's jobs can run).
inline constexpr int kFrameCap = 1500;

// A logger on the network: the emulator serving a loopback address of its
// own (127.x.y.z) at the logger's standard command and stream ports, so the
// program reaches it exactly as it reaches a logger on the LAN.
class NetworkLogger {
 public:
  explicit NetworkLogger(testkit::emu::EmuSetup setup = {});
  const std::string& address() const { return address_; }
  testkit::emu::LoggerEmulator& emulator() { return *emulator_; }
  testkit::emu::TcpFace& face() { return *face_; }

 private:
  std::shared_ptr<testkit::emu::LoggerEmulator> emulator_;
  std::unique_ptr<testkit::emu::TcpFace> face_;
  std::string address_;
};

// A networked logger's setup with its production record: firmware 3.7.2,
// micro 618, and the serial text "ZOV04_A1_B005_SN" and the number, by
// which the device part knows it.
testkit::emu::EmuSetup zoz_logger(std::uint32_t serial);

// One file dialog the program opened (the fake zenity's command line).
struct AskedDialog {
  std::string id;
  std::vector<std::string> arguments;
  // The value of an argument "--name=value", empty when absent.
  std::string option(std::string_view name) const;
  bool has(std::string_view flag) const;
  std::string title() const { return option("--title"); }
  // The file name the dialog was started on (--filename).
  std::string filename() const { return option("--filename"); }
  bool saves() const { return has("--save"); }
  bool picks_folder() const { return has("--directory"); }
};

struct JourneyOptions {
  ImVec2 display{1400.0f, 900.0f};
  // As after the first start: the licence was accepted once.
  bool licence_accepted = true;
  haldora::i18n::UiLanguage language = haldora::i18n::UiLanguage::English;
  // The machine's USB bus, where a journey plugs and unplugs emulated
  // loggers (testkit/emu/usb_bus.hpp); none: the machine's own.
  std::shared_ptr<kvusb::devices::DeviceSource> usb_bus;
  // Fonts as the window loop builds them: a size asked for is rasterised
  // on a worker thread while the frames draw the default font scaled to it,
  // and the finished atlas is taken in between two frames. Off: each size
  // is built between frames at once, as the other journeys want it.
  bool fonts_in_background = false;
  // The width in points of the monitor the window stands on, as the window
  // reports it to the program (none: the window reports none); the dock's
  // first arrangement depends on it.
  std::optional<float> monitor_points;
  // The home of an earlier start (Journey::home_folder()): the program
  // starts again on what that start left behind, settings included.
  std::shared_ptr<testkit::TempDir> home;
};

class Journey;

// KOLVEN Connect over TCP/IP as a user does it: the address typed into the
// host box, Connect, the success box answered.
void connect_over_tcp(Journey& j, const NetworkLogger& logger);

class Journey {
 public:
  explicit Journey(JourneyOptions options = {});
  ~Journey();
  Journey(const Journey&) = delete;
  Journey& operator=(const Journey&) = delete;

  haldora::app::App& app() { return *app_; }
  // The program exits and starts again in the same home, as a user closes
  // it and opens it again: only what it keeps in files is there.
  void restart();
  const testkit::TempDir& home() const { return *home_; }
  // The home, kept for a later start after this one has ended.
  std::shared_ptr<testkit::TempDir> home_folder() const { return home_; }
  // The window is closed: the program's own exit step runs (without the
  // watchdog that would end the test binary) and the App is gone. Nothing
  // may be drawn afterwards.
  void exit();
  // The program's data folder (logs, backups, layouts live under it).
  std::filesystem::path data_folder() const;

  // Drawing. Each frame is the window loop's frame; frames_until and the
  // waits sleep a few milliseconds between frames for the jobs' threads.
  void frames(int count = 1);
  ::testing::AssertionResult frames_until(const std::function<bool()>& done, std::string_view what,
                                          int max_frames = kFrameCap);
  // Until a drawn run contains `text`, or until none does. A `window`,
  // when given, keeps to the windows whose name or any of whose texts
  // contains it: "KOLVEN Connect" is the window of that title, "Saved 1
  // file(s)" the message box that says so.
  ::testing::AssertionResult until_shown(std::string_view text, std::string_view window = {},
                                         int max_frames = kFrameCap);
  ::testing::AssertionResult until_gone(std::string_view text, std::string_view window = {},
                                        int max_frames = kFrameCap);

  // What the last frame drew.
  const std::vector<testkit::gui::DrawnRun>& drawn() const { return drawn_; }
  bool shows(std::string_view text, std::string_view window = {}) const;
  // The drawn runs of windows whose name contains `window`, in order.
  std::vector<std::string> texts(std::string_view window = {}) const;
  // Every drawn run as "window: text" lines.
  std::string shown() const { return testkit::gui::describe(drawn_); }
  // The names of the windows drawn in the last frame that drew any text.
  std::vector<std::string> windows() const;

  // The program's own commands, as its menus and tool strip give them.
  void command(haldora::app::MenuActionKind kind);
  void command(const haldora::app::MenuAction& action);
  // Opens a main menu by its caption and clicks one of its entries.
  ::testing::AssertionResult menu(std::string_view caption, std::string_view entry);
  // A left click on the drawn text (the front-most one when several windows
  // show it; only in `window` when given): the pointer moves there, the
  // button is held for a few frames and released, as a hand does.
  ::testing::AssertionResult click(std::string_view text, std::string_view window = {});
  ::testing::AssertionResult double_click(std::string_view text, std::string_view window = {});
  // A click at an offset from the drawn text's middle (a text box under its
  // caption, a check box left of its label).
  ::testing::AssertionResult click_near(std::string_view text, ImVec2 offset, std::string_view window = {});
  // `held_frames`: how long the button stays down (a person's ordinary
  // click is a sixth of a second or so: ten frames).
  void click_at(ImVec2 position, int button = 0, int held_frames = 3);
  // The pointer moves there and rests for a frame (hover texts, submenus).
  void point_at(ImVec2 position);
  // A drag with the primary button, as a hand does it: pressed on `from`,
  // moved a few points so that the toolkit sees a drag begin, carried to
  // `to` over several frames, rested there and released.
  void drag_at(ImVec2 from, ImVec2 to);
  // The pointer rests at `position` and the wheel turns `notches` (negative:
  // towards the user, which scrolls a list down).
  void scroll_at(ImVec2 position, float notches);
  // Types text into the focused box; presses a key for one frame (with
  // Ctrl held: press(ImGuiKey_A, true) selects a box's whole text).
  void type(std::string_view utf8);
  void press(ImGuiKey key, bool ctrl = false);
  // Files dragged from the desktop and dropped on the window at `position`,
  // handed to the program as the window's drop callback hands them.
  void drop(const std::vector<std::filesystem::path>& paths, ImVec2 position = {700.0f, 450.0f});
  // Where the drawn text's middle is.
  std::optional<ImVec2> find(std::string_view text, std::string_view window = {}) const;

  // File dialogs: waits (drawing frames) for the next dialog the program
  // started and not yet answered, then closes it with `path` (none: Cancel).
  std::optional<AskedDialog> until_dialog(int max_frames = kFrameCap);
  void answer(const AskedDialog& dialog, const std::optional<std::filesystem::path>& path);
  // Several files picked together in a dialog that allows it (--multiple).
  void answer(const AskedDialog& dialog, const std::vector<std::filesystem::path>& paths);
  std::vector<AskedDialog> dialogs_asked() const;
  // Every dialog the program started and nobody answered yet is cancelled.
  void cancel_open_dialogs();

 private:
  void frame();
  void start_program();
  std::filesystem::path dialog_folder() const;

  JourneyOptions options_;
  std::shared_ptr<testkit::TempDir> home_;
  std::vector<std::unique_ptr<testkit::EnvGuard>> environment_;
  std::unique_ptr<testkit::gui::HeadlessContext> gui_;
  std::optional<haldora::app::App> app_;
  std::vector<testkit::gui::DrawnRun> drawn_;
};

// The storage pane (`pane`, its title in the language shown) opened from the
// frame, the log `log` picked and its download as Zov data asked for with
// the `download` button: the save dialog that opens. None, with the step
// that failed reported, when a step cannot be done.
std::optional<AskedDialog> ask_zvd_download(Journey& j, std::string_view pane, std::string_view log,
                                            std::string_view download);

}  // namespace journeys
