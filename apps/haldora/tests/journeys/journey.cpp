#include "journey.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <random>
#include <set>
#include <thread>

#include <nlohmann/json.hpp>

#include "app/settings.hpp"
#include "kolven_link/socket.hpp"
#include "local_tiles.hpp"
#include "platform/folders.hpp"
#include "testkit/gui/fake_repaint.hpp"
#include "testkit/gui/fake_textures.hpp"

namespace journeys {
namespace {

// The fake zenity: it writes its arguments (each ended by a NUL) to
// <pid>.ask in the dialog folder, waits for <pid>.answer (the exit code on
// the first line, then what zenity prints), prints it and ends with that
// code, as zenity ends when the user has chosen.
constexpr std::string_view kFakeZenity = R"(#!/bin/sh
dir="$JOURNEY_DIALOGS"
: > "$dir/$$.part"
for argument in "$@"; do printf '%s\000' "$argument" >> "$dir/$$.part"; done
mv "$dir/$$.part" "$dir/$$.ask"
while [ ! -e "$dir/$$.answer" ]; do sleep 0.01; done
code=$(head -n 1 "$dir/$$.answer")
tail -n +2 "$dir/$$.answer"
exit "$code"
)";

constexpr auto kWaitingFramePause = std::chrono::milliseconds(4);

// The windows a filter names: by a part of their name, or of any text they
// show (their title, a message's sentence).
std::set<std::string> windows_named(const std::vector<testkit::gui::DrawnRun>& runs, std::string_view window) {
  std::set<std::string> names;
  for (const auto& run : runs) {
    if (run.window.find(window) != std::string::npos || run.text.find(window) != std::string::npos)
      names.insert(run.window);
  }
  return names;
}

std::string read_all(const std::filesystem::path& file) { return testkit::TempDir::read(file); }

}  // namespace

NetworkLogger::NetworkLogger(testkit::emu::EmuSetup setup)
    : emulator_(std::make_shared<testkit::emu::LoggerEmulator>(std::move(setup))) {
  // A loopback address of its own: journeys and other tests running side
  // by side each get theirs, and all use the logger's standard ports.
  std::random_device seed;
  std::mt19937 pick(seed());
  std::uniform_int_distribution<int> part(1, 254);
  for (int attempt = 0; attempt < 20 && !face_; ++attempt) {
    const std::string address = "127." + std::to_string(part(pick)) + "." + std::to_string(part(pick)) + "." +
                                std::to_string(part(pick));
    try {
      kolven_link::socket::SocketSettings standard;
      face_ = std::make_unique<testkit::emu::TcpFace>(emulator_, address, standard.command_port, standard.stream_port);
      address_ = address;
    } catch (const std::exception&) {
    }
  }
  if (!face_) ADD_FAILURE() << "no loopback address was free for the emulated logger";
}

std::string AskedDialog::option(std::string_view name) const {
  const std::string prefix = std::string(name) + "=";
  for (const std::string& argument : arguments)
    if (argument.starts_with(prefix)) return argument.substr(prefix.size());
  return {};
}

bool AskedDialog::has(std::string_view flag) const {
  return std::find(arguments.begin(), arguments.end(), flag) != arguments.end();
}

Journey::Journey(JourneyOptions options)
    : home_(options.home ? options.home : std::make_shared<testkit::TempDir>()) {
  const bool again = options.home != nullptr;
  const auto folder = [&](const char* name) {
    const std::filesystem::path path = *home_ / name;
    std::filesystem::create_directories(path);
    return path.string();
  };
  const auto set = [&](const char* name, const std::string& value) {
    environment_.push_back(std::make_unique<testkit::EnvGuard>(name, value));
  };
  set("HOME", folder("home"));
  set("XDG_CONFIG_HOME", folder("config"));
  set("XDG_DATA_HOME", folder("data"));
  set("XDG_CACHE_HOME", folder("cache"));
  const std::string runtime = folder("runtime");
  ::chmod(runtime.c_str(), 0700);
  set("XDG_RUNTIME_DIR", runtime);
  // No update server is ever asked; clocks show UTC.
  set("HALDORA_UPDATE_URL", "");
  set("TZ", "UTC");
  ::tzset();
  // The fake dialog program comes first on PATH.
  const std::filesystem::path bin = folder("bin");
  {
    std::ofstream script(bin / "zenity");
    script << kFakeZenity;
  }
  std::filesystem::permissions(bin / "zenity", std::filesystem::perms::owner_all);
  set("JOURNEY_DIALOGS", folder("dialogs"));
  const char* path = std::getenv("PATH");
  set("PATH", bin.string() + ":" + (path != nullptr ? path : "/usr/bin:/bin"));
  haldora_tests::use_local_tiles();

  // The settings a user has after the first start; a start again finds
  // what the earlier one wrote.
  if (auto config = haldora::app::config_dir(platform::folders::system_folders()); config && !again) {
    std::filesystem::create_directories(*config);
    nlohmann::json settings = nlohmann::json::object();
    if (options.licence_accepted) settings["LicenceAccepted"] = true;
    settings["Language"] = std::string(haldora::i18n::language_setting(options.language));
    std::ofstream(*config / haldora::app::kSettingsFileName) << settings.dump();
  }

  options_ = options;
  start_program();
}

void Journey::start_program() {
  gui_ = std::make_unique<testkit::gui::HeadlessContext>(options_.display);
  ImGuiIO& io = gui_->io();
  io.Fonts->Clear();
  haldora::app::install_fonts(*io.Fonts, 16.0f);
  unsigned char* pixels = nullptr;
  int width = 0, height = 0;
  io.Fonts->GetTexDataAsRGBA32(&pixels, &width, &height);
  io.Fonts->SetTexID(nullptr);

  // The program's own start-up, as main() and the window loop run it.
  app_.emplace(haldora::app::create_app());
  if (options_.usb_bus) app_->device.transports.usb = options_.usb_bus;
  app_->monitor_points = options_.monitor_points;
  haldora::app::attach_gui(*app_, {gui_->context(), std::make_shared<testkit::gui::FakeRepainter>(),
                                   std::make_shared<testkit::gui::FakeTextureManager>()});
  if (options_.fonts_in_background) haldora::app::build_fonts_in_background(*app_);
  // A window is hidden in its first frame and laid out in the next ones.
  frames(3);
}

void Journey::restart() {
  exit();
  drawn_.clear();
  gui_.reset();
  start_program();
}

void Journey::cancel_open_dialogs() {
  for (const AskedDialog& dialog : dialogs_asked()) {
    if (!std::filesystem::exists(dialog_folder() / (dialog.id + ".answer"))) answer(dialog, std::nullopt);
  }
}

Journey::~Journey() {
  if (app_) {
    // Dialogs still open are cancelled so that their threads end.
    cancel_open_dialogs();
    // Not the program's exit step: it arms a watchdog that ends the
    // process a few seconds later, which would end the test binary too.
    app_.reset();
  }
}

void Journey::exit() {
  if (!app_) return;
  cancel_open_dialogs();
  haldora::app::on_exit(*app_, [] {});
  app_.reset();
}

std::filesystem::path Journey::data_folder() const { return *home_ / "data"; }
std::filesystem::path Journey::dialog_folder() const { return *home_ / "dialogs"; }

void Journey::frame() {
  haldora::app::App& app = *app_;
  // As the window loop does: fonts the last frame installed take effect
  // before this one begins.
  if (app.context && app.context->begin_pass()) {
    unsigned char* pixels = nullptr;
    int width = 0, height = 0;
    gui_->io().Fonts->GetTexDataAsRGBA32(&pixels, &width, &height);
    gui_->io().Fonts->SetTexID(nullptr);
  }
  ImDrawData& data = gui_->frame([&] {
    haldora::app::app_frame(app, std::nullopt, false, [&] {
      ImGui::EndFrame();
      if (app.context->begin_pass()) {
        unsigned char* pixels = nullptr;
        int width = 0, height = 0;
        gui_->io().Fonts->GetTexDataAsRGBA32(&pixels, &width, &height);
        gui_->io().Fonts->SetTexID(nullptr);
      }
      ImGui::NewFrame();
    });
  });
  drawn_ = testkit::gui::drawn_runs(data);
}

void Journey::frames(int count) {
  for (int i = 0; i < count; ++i) frame();
}

::testing::AssertionResult Journey::frames_until(const std::function<bool()>& done, std::string_view what,
                                                 int max_frames) {
  // The far ends' threads keep their own time: a wait lasts its frames and
  // no less than 20 ms of real time for each, however fast frames come.
  const auto least = std::chrono::steady_clock::now() + std::chrono::milliseconds(20) * max_frames;
  for (int i = 0; i < max_frames || std::chrono::steady_clock::now() < least; ++i) {
    if (done()) return ::testing::AssertionSuccess();
    std::this_thread::sleep_for(kWaitingFramePause);
    frame();
  }
  if (done()) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "after " << max_frames << " frames still not: " << what
                                       << "\nThe window shows:\n"
                                       << shown();
}

::testing::AssertionResult Journey::until_shown(std::string_view text, std::string_view window, int max_frames) {
  return frames_until([&] { return shows(text, window); },
                      "\"" + std::string(text) + "\" shown" + (window.empty() ? "" : " in " + std::string(window)),
                      max_frames);
}

::testing::AssertionResult Journey::until_gone(std::string_view text, std::string_view window, int max_frames) {
  return frames_until([&] { return !shows(text, window); }, "\"" + std::string(text) + "\" gone", max_frames);
}

bool Journey::shows(std::string_view text, std::string_view window) const {
  const std::set<std::string> named = windows_named(drawn_, window);
  return std::any_of(drawn_.begin(), drawn_.end(), [&](const testkit::gui::DrawnRun& run) {
    return (window.empty() || named.contains(run.window)) && run.text.find(text) != std::string::npos;
  });
}

std::vector<std::string> Journey::texts(std::string_view window) const {
  const std::set<std::string> named = windows_named(drawn_, window);
  std::vector<std::string> out;
  for (const auto& run : drawn_)
    if (window.empty() || named.contains(run.window)) out.push_back(run.text);
  return out;
}

std::vector<std::string> Journey::windows() const {
  std::vector<std::string> out;
  for (const auto& run : drawn_)
    if (std::find(out.begin(), out.end(), run.window) == out.end()) out.push_back(run.window);
  return out;
}

std::optional<ImVec2> Journey::find(std::string_view text, std::string_view window) const {
  // The front-most run: draw lists come back to front. An exact run wins
  // over one that merely contains the text.
  const std::set<std::string> named = windows_named(drawn_, window);
  std::optional<ImVec2> contained;
  for (auto run = drawn_.rbegin(); run != drawn_.rend(); ++run) {
    if (!window.empty() && !named.contains(run->window)) continue;
    if (run->text == text) return run->piece_centre(0, run->text.size());
    const auto at = run->text.find(text);
    if (at != std::string::npos && !contained) contained = run->piece_centre(at, text.size());
  }
  return contained;
}

void Journey::click_at(ImVec2 position, int button, int held_frames) {
  // The pointer arrives, the button goes down and stays down for a few
  // frames, then comes up: buttons that act on release see a whole click.
  gui_->move_mouse(position);
  frame();
  gui_->press_mouse(button);
  frames(held_frames);
  gui_->release_mouse(button);
  frames(2);
}

void Journey::drop(const std::vector<std::filesystem::path>& paths, ImVec2 position) {
  point_at(position);
  haldora::app::take_dropped_files(*app_, paths, position);
  frames(2);
}

void Journey::point_at(ImVec2 position) {
  gui_->move_mouse(position);
  frame();
}

void Journey::scroll_at(ImVec2 position, float notches) {
  point_at(position);
  // The toolkit reads the turn at the next frame and clears it after.
  gui_->io().MouseWheel = notches;
  frames(3);
}

void Journey::drag_at(ImVec2 from, ImVec2 to) {
  point_at(from);
  frame();
  gui_->press_mouse();
  frame();
  // Past the toolkit's drag threshold before the way to the target.
  point_at({from.x + 8.0f, from.y + 8.0f});
  constexpr int kSteps = 6;
  for (int step = 1; step <= kSteps; ++step) {
    const float t = static_cast<float>(step) / kSteps;
    point_at({from.x + (to.x - from.x) * t, from.y + (to.y - from.y) * t});
  }
  frames(2);
  gui_->release_mouse();
  frames(3);
}

::testing::AssertionResult Journey::click(std::string_view text, std::string_view window) {
  const auto at = find(text, window);
  if (!at) {
    return ::testing::AssertionFailure() << "nothing shows \"" << text << "\""
                                         << (window.empty() ? "" : " in " + std::string(window))
                                         << " to click\nThe window shows:\n"
                                         << shown();
  }
  click_at(*at);
  return ::testing::AssertionSuccess();
}

::testing::AssertionResult Journey::double_click(std::string_view text, std::string_view window) {
  const auto at = find(text, window);
  if (!at) return ::testing::AssertionFailure() << "nothing shows \"" << text << "\" to click\n" << shown();
  gui_->move_mouse(*at);
  frame();
  for (int i = 0; i < 2; ++i) {
    gui_->press_mouse();
    frame();
    gui_->release_mouse();
    frame();
  }
  frames(2);
  return ::testing::AssertionSuccess();
}

::testing::AssertionResult Journey::click_near(std::string_view text, ImVec2 offset, std::string_view window) {
  const auto at = find(text, window);
  if (!at) return ::testing::AssertionFailure() << "nothing shows \"" << text << "\" to click near\n" << shown();
  click_at(ImVec2(at->x + offset.x, at->y + offset.y));
  return ::testing::AssertionSuccess();
}

void Journey::type(std::string_view utf8) {
  gui_->type(std::string(utf8).c_str());
  frames(2);
}

void Journey::press(ImGuiKey key, bool ctrl) {
  gui_->io().KeyCtrl = ctrl;
  gui_->press_key(key);
  frame();
  gui_->release_key(key);
  gui_->io().KeyCtrl = false;
  frames(2);
}

void Journey::command(haldora::app::MenuActionKind kind) { command(haldora::app::menu_action(kind)); }

void Journey::command(const haldora::app::MenuAction& action) {
  // As the menus hand it over: taken up after the next frame is drawn.
  app_->commands.push_back(action);
  frames(2);
}

::testing::AssertionResult Journey::menu(std::string_view caption, std::string_view entry) {
  if (auto opened = click(caption, "haldora_frame"); !opened) return opened;
  if (!until_shown(entry, {}, 30)) {
    return ::testing::AssertionFailure() << "the menu \"" << caption << "\" shows no entry \"" << entry
                                         << "\"\nThe window shows:\n"
                                         << shown();
  }
  // The entry of the open menu's popup, not a caption elsewhere.
  for (auto run = drawn_.rbegin(); run != drawn_.rend(); ++run) {
    if (run->text.find(entry) == std::string::npos || run->window == "##haldora_frame") continue;
    const auto at = run->text.find(entry);
    click_at(run->piece_centre(at, entry.size()));
    return ::testing::AssertionSuccess();
  }
  return click(entry);
}

std::vector<AskedDialog> Journey::dialogs_asked() const {
  std::vector<std::pair<std::filesystem::file_time_type, AskedDialog>> found;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(dialog_folder(), error)) {
    if (entry.path().extension() != ".ask") continue;
    AskedDialog dialog;
    dialog.id = entry.path().stem().string();
    const std::string bytes = read_all(entry.path());
    std::size_t start = 0;
    while (start < bytes.size()) {
      const std::size_t end = bytes.find('\0', start);
      if (end == std::string::npos) break;
      dialog.arguments.push_back(bytes.substr(start, end - start));
      start = end + 1;
    }
    found.emplace_back(entry.last_write_time(error), std::move(dialog));
  }
  std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<AskedDialog> out;
  for (auto& [time, dialog] : found) out.push_back(std::move(dialog));
  return out;
}

std::optional<AskedDialog> Journey::until_dialog(int max_frames) {
  std::optional<AskedDialog> open;
  const auto found = frames_until(
      [&] {
        for (AskedDialog& dialog : dialogs_asked()) {
          if (std::filesystem::exists(dialog_folder() / (dialog.id + ".answer"))) continue;
          open = std::move(dialog);
          return true;
        }
        return false;
      },
      "a file dialog open", max_frames);
  if (!found) ADD_FAILURE() << found.message();
  return open;
}

void Journey::answer(const AskedDialog& dialog, const std::optional<std::filesystem::path>& path) {
  if (path) {
    answer(dialog, std::vector<std::filesystem::path>{*path});
  } else {
    answer(dialog, std::vector<std::filesystem::path>{});
  }
}

void Journey::answer(const AskedDialog& dialog, const std::vector<std::filesystem::path>& paths) {
  const std::filesystem::path part = dialog_folder() / (dialog.id + ".answer.part");
  {
    // The program asks for one path a line; no path at all is Cancel.
    std::ofstream out(part);
    out << (paths.empty() ? "1\n" : "0\n");
    for (const std::filesystem::path& path : paths) out << path.string() << "\n";
  }
  std::filesystem::rename(part, dialog_folder() / (dialog.id + ".answer"));
}

testkit::emu::EmuSetup zoz_logger(std::uint32_t serial) {
  testkit::emu::EmuSetup setup;
  setup.serial = serial;
  setup.version = {3, 7, 2, 0, 4711};
  setup.micro_type = 4;  // part 618
  testkit::emu::EmuSerialRecord record;
  record.model = 4;
  record.serial = serial;
  record.serial_text = "ZOV04_A1_B005_SN" + std::to_string(serial);
  testkit::emu::set_serial_record(setup, record);
  return setup;
}

void connect_over_tcp(Journey& j, const NetworkLogger& logger) {
  j.command(haldora::app::MenuActionKind::ConnectNetwork);
  ASSERT_TRUE(j.until_shown("Host / IP", "KOLVEN Connect"));
  // The host box lies under its caption.
  ASSERT_TRUE(j.click_near("Host / IP", {0.0f, 24.0f}, "KOLVEN Connect"));
  j.press(ImGuiKey_A, true);
  j.type(logger.address());
  ASSERT_TRUE(j.until_shown(logger.address(), "KOLVEN Connect"));
  ASSERT_TRUE(j.click("Connect", "KOLVEN Connect"));
  ASSERT_TRUE(j.until_shown("You have connected to KOLVEN"));
  ASSERT_TRUE(j.click("OK", "Success"));
  ASSERT_TRUE(j.until_gone("You have connected to KOLVEN"));
}

std::optional<AskedDialog> ask_zvd_download(Journey& j, std::string_view pane, std::string_view log,
                                            std::string_view download) {
  const std::string title(pane);
  const std::function<::testing::AssertionResult()> steps[] = {
      [&] { return j.click(pane, "haldora_frame"); }, [&] { return j.until_shown(log, title); },
      [&] { return j.click(log, title); },            [&] { return j.click(download, title); },
      [&] { return j.find("Zov 数据 (zvd)") ? j.click("Zov 数据 (zvd)") : j.click("Zov data (zvd)"); }};
  for (const auto& step : steps) {
    if (auto done = step(); !done) {
      ADD_FAILURE() << done.message();
      return std::nullopt;
    }
  }
  auto dialog = j.until_dialog();
  if (!dialog) ADD_FAILURE() << "no save dialog opened\n" << j.shown();
  return dialog;
}

}  // namespace journeys
