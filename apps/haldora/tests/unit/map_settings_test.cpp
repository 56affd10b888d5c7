// The map tile service settings: reading Map.json, the store rule with its
// generation counter, the two configuration messages, and the settings
// window's map fields in headless frames.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "app/app.hpp"
#include "app/windows.hpp"
#include "map/settings.hpp"
#include "testkit/gui/form_harness.hpp"
#include "testkit/temp_dir.hpp"

namespace map_settings_test {

using haldora::map::MapProvider;
using haldora::map::MapSettings;

// One row of the parse table: the JSON text as it would stand in Map.json and the settings
// expected from it. The name is used only to label a failure.
struct ParseCase {
  const char* name;
  const char* json;
  MapSettings expected;
};

TEST(MapSettingsFile, ReadsWhatItCanAndDefaultsTheRest) {
  // Fields fall back one by one, a bad root as a whole. With provider 1 and key 42 both have the
  // wrong type and take their defaults, while url keeps "u"; an array root, plain text or an empty
  // file gives the full defaults. The key " k " keeps its spaces, and names are matched by case,
  // so "OpenStreetMap" is unknown.
  const ParseCase cases[] = {
      {"all four", R"({"provider":"tianditu","key":" k ","url":"u","attribution":"a"})",
       {MapProvider::Tianditu, " k ", "u", "a"}},
      {"any key order and spacing", "{ \"url\" : \"x\",\n\"provider\":\"custom\" }", {MapProvider::Custom, "", "x", ""}},
      {"capitalised name", R"({"provider":"OpenStreetMap"})", {}},
      {"key and provider as numbers", R"({"provider":1,"key":42,"url":"u"})", {MapProvider::OpenFreeMap, "", "u", ""}},
      {"array root", R"([{"provider":"custom"}])", {}},
      {"not JSON", "provider=custom", {}},
      {"empty file", "", {}},
  };
  for (const ParseCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(haldora::map::parse_map_settings(c.json), c.expected);
  }
}

TEST(MapSettingsFile, WrittenSortedWithTwoSpacesAndReadBack) {
  const MapSettings s{MapProvider::Custom, "key", "https://t/{z}/{x}/{y}.png", "© someone"};
  const std::string json = haldora::map::map_settings_json(s);
  // The exact text matters: keys in alphabetical order, two spaces of indent, no newline at the
  // end, and the © sign written as plain UTF-8 rather than as an escape.
  EXPECT_EQ(json,
            "{\n  \"attribution\": \"© someone\",\n  \"key\": \"key\",\n  \"provider\": \"custom\",\n"
            "  \"url\": \"https://t/{z}/{x}/{y}.png\"\n}");
  EXPECT_EQ(haldora::map::parse_map_settings(json), s);
}

TEST(MapSettingsMessages, KeyOfSpacesAndAddressWithoutY) {
  struct Case {
    MapSettings settings;
    // Empty when the settings can be used as they are; otherwise the message for the chosen
    // service.
    std::optional<std::string_view> message;
  };
  // A key made of a space, a tab and U+3000 (the bytes E3 80 80, the wide space of Chinese text)
  // counts as missing. Placeholders are matched by case, so {Y} does not stand in for {y}, while
  // spaces around a whole address do no harm.
  const Case cases[] = {
      {{MapProvider::Tianditu, " \t\xE3\x80\x80", "", ""}, haldora::map::kTiandituKeyMessage},
      {{MapProvider::Tianditu, " k", "", ""}, std::nullopt},
      {{MapProvider::Custom, "", "https://t/{z}/{x}.png", ""}, haldora::map::kCustomAddressMessage},
      {{MapProvider::Custom, "", "https://t/{z}/{x}/{Y}.png", ""}, haldora::map::kCustomAddressMessage},
      {{MapProvider::Custom, "", " https://t/{z}/{x}/{y}.png ", ""}, std::nullopt},
      // The key and the address only matter to their own services.
      {{MapProvider::OpenStreetMap, "", "nothing", ""}, std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(haldora::map::map_settings_problem(c.settings), c.message) << c.settings.url;
  EXPECT_EQ(haldora::map::kTiandituKeyMessage, "Tianditu needs a key (File → Settings → Language and display)");
}

// A cache of its own over a temp folder and a counter of its own.
struct Store {
  // Declared first and so destroyed last: the cache below holds this object's address in its
  // lambda and a pointer to the counter, and goes away before either of them.
  testkit::TempDir dir;
  std::atomic<std::uint64_t> generation{0};
  // The data folder is only named here, not made, so a fresh Store begins with neither folder nor
  // file.
  haldora::map::MapSettingsCache cache{[this] { return std::optional(dir.path() / "data"); }, &generation};
  std::filesystem::path file() const { return dir.path() / "data" / "Map.json"; }
};

TEST(MapSettingsStore, NoFileGivesTheDefaultsAndTheFirstReadStays) {
  Store s;
  EXPECT_EQ(s.cache.load(), MapSettings{});
  // Edited by hand while the program runs: seen at the next start only.
  s.dir.write("data/Map.json", R"({"provider":"tianditu"})");
  // OpenFreeMap is the default provider, so getting it here shows that the second load() answers
  // from memory and not from the file just written.
  EXPECT_EQ(s.cache.load().provider, MapProvider::OpenFreeMap);
}

TEST(MapSettingsStore, AnUnchangedApplyWritesNothingAndKeepsTheCounter) {
  Store s;
  std::filesystem::create_directories(s.dir.path() / "data");
  s.dir.write("data/Map.json", R"({"provider": "openstreetmap", "extra": 1})");
  // No load() comes first, so store() itself has to take the file's settings as the ones in force.
  // Compared with the plain defaults, OpenStreetMap would count as a change.
  const auto stored = s.cache.store({MapProvider::OpenStreetMap, "", "", ""});
  EXPECT_FALSE(stored.changed);
  EXPECT_EQ(s.generation.load(), 0u);
  // The unknown "extra" entry and the one-line layout would both be lost if the file were written
  // again from the four settings.
  EXPECT_EQ(testkit::TempDir::read(s.file()), R"({"provider": "openstreetmap", "extra": 1})");
}

TEST(MapSettingsStore, ASwitchBumpsTheCounterOnceAndWritesAnOwnerOnlyFile) {
  Store s;
  const MapSettings tianditu{MapProvider::Tianditu, "   ", "", ""};
  // Nothing has made the data folder yet, so store() must create it before it can write the file.
  const auto stored = s.cache.store(tianditu);
  EXPECT_TRUE(stored.changed);
  EXPECT_FALSE(stored.failed_path);
  EXPECT_EQ(s.generation.load(), 1u);
  EXPECT_EQ(s.cache.load(), tianditu);
  // The key of spaces is kept as typed, and gives the key message.
  const MapSettings read = haldora::map::parse_map_settings(testkit::TempDir::read(s.file()));
  // Read from the disk and not through the cache, which would give the right answer even if the
  // file were wrong.
  EXPECT_EQ(read, tianditu);
  EXPECT_EQ(haldora::map::map_settings_problem(read), haldora::map::kTiandituKeyMessage);
  struct stat st{};
  ASSERT_EQ(::stat(s.file().c_str(), &st), 0);
  // The mask leaves the permission bits alone: read and write for the owner and nothing for
  // others, as the file can hold a service key.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // The same settings again: nothing more.
  EXPECT_FALSE(s.cache.store(tianditu).changed);
  EXPECT_EQ(s.generation.load(), 1u);
}

TEST(MapSettingsStore, WithoutADataFolderTheSettingsStillChange) {
  std::atomic<std::uint64_t> generation{0};
  // A folder function that returns nothing means there is no place to save. The change then lives
  // in memory only, and since no write is tried, there is no failed path to report.
  haldora::map::MapSettingsCache cache([] { return std::optional<std::filesystem::path>(); }, &generation);
  const auto stored = cache.store({MapProvider::Custom, "", "u", ""});
  EXPECT_TRUE(stored.changed);
  EXPECT_FALSE(stored.failed_path);
  EXPECT_EQ(generation.load(), 1u);
  EXPECT_EQ(cache.load().provider, MapProvider::Custom);
}

// The settings window over the process's cache, its folder a temp dir.
struct Window {
  // The body runs after the members are built, so dir exists by now. The folder belongs to the
  // whole process; the destructor lets go of it before dir is destroyed, so later tests do not
  // inherit a path that is gone.
  Window() { haldora::map::use_map_settings_folder(dir.path() / "data"); }
  ~Window() { haldora::map::use_map_settings_folder(std::nullopt); }
  testkit::TempDir dir;
  testkit::gui::FormHarness harness{{1000.0f, 700.0f}};
  haldora::app::App app = haldora::app::new_app({dir.path() / "settings.json", dir.path() / "data"});

  // Draws one frame and returns what the view reports. The settings window must be open, since
  // app.settings_window is dereferenced without a check.
  haldora::app::SettingsViewResult draw() {
    haldora::app::SettingsViewResult result;
    harness.frame([&](haldora::gui::DrawArea&) { result = settings_view(harness.context(), *app.settings_window, ""); });
    return result;
  }
  // OK at the bottom right of the window's content.
  bool click_ok() {
    // The position is read before this method draws its own frames; both callers draw one frame
    // first.
    const ImVec2 at = app.settings_window->position;
    // Measured from the view's size constants, so the point moves with them: 168 - 37 = 131 points
    // in from the right edge and 35 - 11 = 24 up from the bottom one.
    const ImVec2 ok{at.x + 1.0f + haldora::app::kSettingsViewWidth - 168.0f + 37.0f,
                    at.y + 31.0f + haldora::app::kSettingsViewHeight - 35.0f + 11.0f};
    // Move, press and release each get a frame of their own, because ImGui sees the mouse state
    // once a frame. The results are joined, so it does not matter which frame reports the click.
    bool saved = false;
    harness.headless().move_mouse(ok);
    saved |= draw().save;
    harness.headless().press_mouse();
    saved |= draw().save;
    harness.headless().release_mouse();
    saved |= draw().save;
    // The view only reports that OK was pressed; the settings are applied and written by this
    // call.
    if (saved) haldora::app::save_settings_view(app, *app.settings_window);
    return saved;
  }
};

TEST(MapSettingsWindow, OpensOnTheSettingsInForceAndAppliesTheEditedFields) {
  Window w;
  w.dir.write("data/Map.json", R"({"provider":"custom","url":"https://a/{z}/{x}/{y}","attribution":"A"})");
  haldora::app::open_settings_view(w.app);
  EXPECT_EQ(w.app.settings_window->map, (MapSettings{MapProvider::Custom, "", "https://a/{z}/{x}/{y}", "A"}));
  w.draw();
  // The counter is shared by the whole process and may have moved in earlier tests, so only
  // differences from this value are checked.
  const std::uint64_t before = haldora::map::map_settings_generation().load();
  // OK without a change rewrites nothing.
  std::filesystem::remove(w.dir.path() / "data" / "Map.json");
  ASSERT_TRUE(w.click_ok());
  EXPECT_FALSE(std::filesystem::exists(w.dir.path() / "data" / "Map.json"));
  EXPECT_EQ(haldora::map::map_settings_generation().load(), before);

  haldora::app::open_settings_view(w.app);
  w.app.settings_window->map.provider = MapProvider::OpenStreetMap;
  w.draw();
  ASSERT_TRUE(w.click_ok());
  EXPECT_EQ(haldora::map::map_settings_generation().load(), before + 1);
  EXPECT_EQ(haldora::map::load_map_settings().provider, MapProvider::OpenStreetMap);
  // The address of the custom service is still saved after the switch to OpenStreetMap, which does
  // not use it, so switching back loses nothing.
  EXPECT_EQ(haldora::map::parse_map_settings(testkit::TempDir::read(w.dir.path() / "data" / "Map.json")).url,
            "https://a/{z}/{x}/{y}");
  EXPECT_FALSE(w.app.message);
}

struct FailureCase {
  haldora::i18n::UiLanguage language;
  const char* title;
  const char* lead;
};

TEST(MapSettingsWindow, AFailedWriteShowsThePathAndTheSystemTextAndTheSettingsStay) {
  const FailureCase cases[] = {
      {haldora::i18n::UiLanguage::English, "Settings", "The map setting could not be saved: "},
      {haldora::i18n::UiLanguage::Chinese, "设置", "无法保存地图设置："},
  };
  for (const FailureCase& c : cases) {
    Window w;
    // A regular file where the data folder should be.
    const auto blocker = w.dir.write("blocker", "x");
    // Replaces the folder set by Window. A path below a regular file fails with "Not a directory"
    // even for root, whom missing write permission would not stop.
    haldora::map::use_map_settings_folder(blocker / "data");
    haldora::app::open_settings_view(w.app);
    w.app.settings_window->language = c.language;
    w.app.settings_window->map = {MapProvider::Tianditu, "secret-key", "", ""};
    const std::uint64_t before = haldora::map::map_settings_generation().load();
    haldora::app::save_settings_view(w.app, *w.app.settings_window);
    ASSERT_TRUE(w.app.message);
    EXPECT_EQ(w.app.message->title, c.title);
    // The title and the lead follow the language picked in the window being saved, while the
    // system's own text after the path is the same in both rows.
    EXPECT_EQ(w.app.message->message,
              std::string(c.lead) + (blocker / "data" / "Map.json").string() + ": Not a directory");
    EXPECT_EQ(w.app.message->message.find("secret-key"), std::string::npos);
    // The failed write does not undo the change: the new settings are in force and the counter
    // moves once, just as after a successful save.
    EXPECT_EQ(haldora::map::load_map_settings(), (MapSettings{MapProvider::Tianditu, "secret-key", "", ""}));
    EXPECT_EQ(haldora::map::map_settings_generation().load(), before + 1);
  }
}

}  // namespace map_settings_test
