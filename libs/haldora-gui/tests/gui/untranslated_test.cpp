// The check for English words left in the Chinese program, over the texts
// read back from a frame's draw lists.

#include "testkit/gui/untranslated.hpp"

#include <gtest/gtest.h>
#include <imgui.h>

#include <filesystem>
#include <initializer_list>
#include <set>
#include <string>
#include <vector>

#include "testkit/gui/headless.hpp"
#include "testkit/temp_dir.hpp"

namespace {

using testkit::gui::HeadlessContext;
using testkit::gui::untranslated_words;

// A word is a run of Latin letters, and a single letter is not reported: "X 轴" passes, and
// "(file(s))" yields "file" without the "s". Tokens that read as data pass too, such as units,
// file names, paths, and identifiers with an inner capital or a digit.
TEST(UntranslatedWords, FindsTheEnglishRunsAndPassesDataUnitsAndNames) {
  struct Case {
    const char* text;
    std::vector<std::string> words;
  };
  // Pairs of hex digits pass only when the whole text consists of them. "FF AB" gives nothing, but
  // the "ok" in "FF 00 ok" makes "FF" a word again. A change from Chinese to Latin letters starts
  // a word without a space, as in "速度Current".
  const Case cases[] = {
      {"导出数据", {}},
      {"Export data", {"Export", "data"}},
      {"上次在线 just now", {"just", "now"}},
      {"Mo Tu We", {"Mo", "Tu", "We"}},
      {"已保存 2 个文件，跳过 1 个 (file(s))", {"file"}},
      {"CAN1 总线 500 kbit/s，CAN FD", {}},
      {"导出为 MF4、CSV 或 MATLAB", {}},
      {"Trip_1234567_20240305_101530.zvd 已下载", {}},
      {"/home/ana/logs/x.zvd", {}},
      {"标识符 0x18FEF100 与 7E8h", {}},
      {"X 轴 Y 轴", {}},
      {"HALDORA 与 KOLVEN Zoz", {}},
      {"信号 EngineSpeed 与 nEngine", {}},
      {"SN0000042 型号 EG915U", {}},
      {"FF 00 00 FF FF FF FF FF", {}},
      {"FF AB", {}},
      {"FF 00 ok", {"FF", "ok"}},
      {"AB CD EF 12 is", {"AB", "CD", "EF", "is"}},
      {"Engine Speed", {"Engine", "Speed"}},
      {"500 MB free of 2.0 GB", {"free", "of"}},
      {"当前 CAN 速度Current CAN Speed", {"Current", "Speed"}},
      {"\xE2\x80\x9C" "Select Items" "\xE2\x80\x9D", {"Select", "Items"}},
  };
  // Comparing the vectors checks the order and the spelling of the words as well as which ones are
  // found.
  for (const auto& c : cases) EXPECT_EQ(untranslated_words(c.text), c.words) << c.text;
}

TEST(UntranslatedWords, WordsTheSceneAllowsAreData) {
  EXPECT_EQ(untranslated_words("车间 Workshop"), std::vector<std::string>{"Workshop"});
  // The second argument lists words to let through for this call alone; the call above shows the
  // same text reported without it.
  EXPECT_TRUE(untranslated_words("车间 Workshop", {"Workshop"}).empty());
}

TEST(UntranslatedTexts, ReportsEachTextOnceBetweenPictures) {
  HeadlessContext ui;
  testkit::gui::UntranslatedTexts check;
  // The four allowances differ in reach. The word passes by itself, "Connected to " also covers
  // the "as root" that follows it, the line has to be the entire text, so "none received yet" is
  // still found, and the last one matches in the middle of a text, after the time stamp.
  check.allow("Workshop");
  check.allow_text("Connected to ");
  check.allow_line("none");
  check.allow_within("[Modem] +CME ERROR");
  const auto draw = [] {
    ImGui::SetNextWindowPos({0, 0});
    ImGui::SetNextWindowSize({300, 200});
    ImGui::Begin("w", nullptr, ImGuiWindowFlags_NoDecoration);
    ImGui::TextUnformatted("Last seen just now");
    ImGui::TextUnformatted("12 km/h");
    ImGui::TextUnformatted("Workshop");
    ImGui::TextUnformatted("Connected to 10.0.0.7 as root");
    ImGui::TextUnformatted("none");
    ImGui::TextUnformatted("none received yet");
    ImGui::TextUnformatted("05:22:15.630 [Modem] +CME ERROR: 30");
    ImGui::TextUnformatted("05:22:15.630 [Modem] CME ERROR");
    ImGui::End();
  };
  ui.frame(draw);
  // The same texts are collected from three frames, yet each finding is expected once, as the
  // whole text and in the order drawn. The modem line without the plus sign does not contain the
  // allowed piece and stays a finding.
  for (int i = 0; i < 3; ++i) check.collect(ui.frame(draw), *ImGui::GetIO().Fonts);
  EXPECT_EQ(check.take_findings(), (std::vector<std::string>{"Last seen just now", "none received yet", "05:22:15.630 [Modem] CME ERROR"}));
  EXPECT_TRUE(check.take_findings().empty()) << "taken once";
}

// The screenshot scenes' check: English of the program's own texts, four
// letters or more, in any case; names the program never wrote pass.
TEST(EnglishWords, AreTheProgramsWordsOfFourLettersOrMore) {
  // The vocabulary is in lower case and drawn words are looked up without regard to case, while
  // the result keeps the spelling on screen: "EXPORT" matches "export" and is returned as
  // "EXPORT".
  const std::set<std::string, std::less<>> english{"export", "data", "save", "project", "trip", "speed"};
  struct Case {
    const char* text;
    std::vector<std::string> words;
  };
  // A hyphen separates words, but a digit, an underscore or an inner capital makes one identifier
  // of the whole token. So "trip-data" gives two words, while "Speed2" and "VehicleSpeed" give
  // none although "speed" is in the vocabulary.
  const Case cases[] = {
      {"导出 Export data", {"Export", "data"}},
      {"EXPORT 项目", {"EXPORT"}},
      {"保存 Save Project…", {"Save", "Project"}},
      {"车间 Workshop", {}},                 // not a word of the program
      {"Add 与 OK", {}},                     // shorter than four letters
      {"Trip_1234567.zvd 已下载", {}},       // a file name
      {"信号 VehicleSpeed", {}},             // an identifier
      {"Speed2 与 trip-data", {"trip", "data"}},
      {"\xE2\x80\x9C" "Speed" "\xE2\x80\x9D", {"Speed"}},
      {"FF 00 1A 7E", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(testkit::gui::english_words(c.text, english), c.words) << c.text;
}

TEST(EnglishWords, ComeFromTheSourcesLiteralsAndTheCatalogsKeys) {
  testkit::TempDir dir;
  // Each line is a trap for the literal scanner. The escape \n has to separate words, or "nNow"
  // would count as one of four letters. The quote in '"' and the digit separator in 1'000 must not
  // open a literal, and the quotes inside the raw string must not end it.
  dir.write("a.cpp", "// \"Commented words\" stay out\n"
                     "/* \"Blocked words\" too */\n"
                     "const char* t = \"Save Project\\nNow\";\n"
                     "char q = '\"'; int n = 1'000;\n"
                     "auto r = R\"x(Raw \"quoted\" text)x\";\n"
                     "auto f = fn(\"Third\");\n");
  // Only the key counts: "catalog" is expected, "key" is too short, and the words of the value
  // stay out.
  dir.write("catalog.json", "{\n  \"Catalog key\": \"Value words\"\n}\n");
  dir.write("notes.txt", "\"Ignored file\"");
  const std::filesystem::path roots[] = {dir.path()};
  const auto words = testkit::gui::english_words_of(roots);
  // The words arrive in lower case. "Now" and "Raw" are missing because they have three letters,
  // and the text file adds nothing.
  EXPECT_EQ(words, (std::set<std::string, std::less<>>{"save", "project", "quoted", "text", "third", "catalog"}));
}

// Each of `lines` as a text of one undecorated window at the top left.
void draw_lines(std::initializer_list<const char*> lines) {
  ImGui::SetNextWindowPos({0, 0});
  ImGui::SetNextWindowSize({400, 300});
  // Without decoration there is no title bar, so the window's name is not drawn among the texts to
  // be checked.
  ImGui::Begin("w", nullptr, ImGuiWindowFlags_NoDecoration);
  for (const char* line : lines) ImGui::TextUnformatted(line);
  ImGui::End();
}

TEST(DrawnEnglish, RowsLetTextsThroughInTheirScenesAndAreMarkedUsed) {
  using testkit::gui::AllowedAs;
  // A row holds the scene, the way it matches, the text to let through and a reason. Its position
  // matters, since the marks of use come back in the same order.
  const std::vector<testkit::gui::AllowRow> rows{
      {"device_", AllowedAs::word, "Fleet", "a name the scene gave"},
      {"device_", AllowedAs::start, "Model: ", "shown as written"},
      {"device_", AllowedAs::line, "Slow", "shown as written"},
      {"sd_list", AllowedAs::within, "[Modem]", "logger data"},
      {"device_", AllowedAs::line, "Never drawn", "stale"},
  };
  testkit::gui::DrawnEnglish check(rows, {"fleet", "model", "slow", "modem", "error", "save", "never", "drawn"});
  HeadlessContext ui;
  const auto draw = [] {
    draw_lines({"Fleet 7", "Model: ZOD", "Slow", "Slow down", "05:22 [Modem] ERROR", "Fleet Save"});
  };
  ui.frame(draw);
  check.collect(ui.frame(draw), *ImGui::GetIO().Fonts);
  // The picture's name is first given here, after collecting, so it is at this point that the rows
  // of its scene can apply. "Fleet 7" passes by its word, but "Fleet Save" keeps "Save" and is
  // reported whole. The modem line is found because its row belongs to another scene.
  EXPECT_EQ(check.take_findings("device_info_zh.png"),
            (std::vector<std::string>{"Slow down", "05:22 [Modem] ERROR", "Fleet Save"}));
  EXPECT_EQ(check.used(), (std::vector<bool>{true, true, true, false, false}));
  check.collect(ui.frame(draw), *ImGui::GetIO().Fonts);
  EXPECT_EQ(check.take_findings("sd_list_zh.png"),
            (std::vector<std::string>{"Fleet 7", "Model: ZOD", "Slow", "Slow down", "Fleet Save"}))
      << "a row of another scene lets nothing through";
  // Marks add up over pictures: the first three rows stay used although they let nothing through
  // in this one, and the fourth is now used as well. Only the row whose text was never drawn
  // remains false, which is how a stale row shows.
  EXPECT_EQ(check.used(), (std::vector<bool>{true, true, true, true, false}));
  EXPECT_TRUE(check.take_findings("sd_list_zh.png").empty()) << "taken once";
}

// A row stands for the pictures whose names begin with whole words of its
// scene; one without a scene stands for none, so a text planted in a picture
// no row names is always a finding.
TEST(DrawnEnglish, ARowStandsForWholeWordsOfThePictureNames) {
  using testkit::gui::AllowedAs;
  struct Case {
    const char* row_scene;
    const char* picture;
    bool let_through;
  };
  // After the scene the picture's name has to end or go on with a separator, so "41_export" covers
  // "41_export_window" but not "41_exports", and "8" does not cover "80". A scene that itself ends
  // in an underscore may be followed by anything. "*" stands for every picture tried here.
  const Case cases[] = {
      {"72_live_list", "72_live_list_zh.png", true},
      {"72_live_list", "72_live_list", true},
      {"72_live_list", "72_live_list.png", true},
      {"41_export", "41_export_window_general_zh.png", true},
      {"41_export", "41_exports_zh.png", false},
      {"31_cloud_settings_", "31_cloud_settings_s3_zh.png", true},
      {"8", "80_xcp_editor_preview_zh.png", false},
      {"8", "8_zh.png", true},
      {"", "72_live_list_zh.png", false},
      {"", "", false},
      {"*", "72_live_list_zh.png", true},
      {"*", "8_zh.png", true},
      {"72_live_list", "71_live_imu_zh.png", false},
      {"72_live_list_zh.png", "72_live_list_zh.png", true},
  };
  HeadlessContext ui;
  const auto draw = [] { draw_lines({"Fast"}); };
  ui.frame(draw);
  for (const Case& c : cases) {
    const std::vector<testkit::gui::AllowRow> rows{{c.row_scene, AllowedAs::line, "Fast", "shown as written"}};
    // A new checker for each case starts with its row unused, so the mark read below comes from
    // this picture alone.
    testkit::gui::DrawnEnglish check(rows, {"fast"});
    check.collect(ui.frame(draw), *ImGui::GetIO().Fonts);
    const auto findings = check.take_findings(c.picture);
    EXPECT_EQ(findings.empty(), c.let_through) << "row \"" << c.row_scene << "\", picture \"" << c.picture << "\"";
    EXPECT_EQ(check.used().front(), c.let_through) << "row \"" << c.row_scene << "\", picture \"" << c.picture << "\"";
  }
}

}  // namespace

