// Reading the drawn texts back from a frame's draw lists, and the check for
// English words left in the Chinese program.

#include "testkit/gui/drawn_text.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <imgui.h>

#include <algorithm>
#include <string>
#include <vector>

#include "testkit/gui/headless.hpp"

namespace {

using testkit::gui::drawn_texts;
using testkit::gui::HeadlessContext;
using testkit::gui::untranslated_words;

std::vector<std::string> texts_of(const ImDrawData& data) {
  std::vector<std::string> out;
  for (const auto& t : drawn_texts(data, *ImGui::GetIO().Fonts)) out.push_back(t.text);
  return out;
}

bool holds(const std::vector<std::string>& texts, const std::string& text) {
  return std::find(texts.begin(), texts.end(), text) != texts.end();
}

TEST(DrawnTexts, ReadsBackEveryLineWithItsSpacesAndFormattedParts) {
  HeadlessContext ui;
  std::vector<std::string> texts;
  for (int i = 0; i < 2; ++i) {
    texts = texts_of(ui.frame([] {
      ImGui::SetNextWindowPos({10, 10});
      ImGui::SetNextWindowSize({400, 300});
      ImGui::Begin("Snapshots");
      ImGui::TextUnformatted("Export data");
      ImGui::Text("%s", fmt::format("Saved {} file(s), skipped {}", 2, 1).c_str());
      ImGui::TextUnformatted("CAN");
      ImGui::SameLine();
      ImGui::TextUnformatted("Speed");
      ImGui::Button("Start Logging");
      ImGui::End();
    }));
  }
  EXPECT_TRUE(holds(texts, "Snapshots")) << "the window title";
  EXPECT_TRUE(holds(texts, "Export data"));
  EXPECT_TRUE(holds(texts, "Saved 2 file(s), skipped 1"));
  // Two widgets on one line read as one line with a space between.
  EXPECT_TRUE(holds(texts, "CAN Speed"));
  EXPECT_TRUE(holds(texts, "Start Logging")) << "a button's caption";
  // Lines below each other stay apart.
  EXPECT_FALSE(holds(texts, "Export dataSaved 2 file(s), skipped 1"));
}

TEST(DrawnTexts, AClippedTextKeepsItsVisibleGlyphs) {
  HeadlessContext ui;
  std::vector<std::string> texts;
  for (int i = 0; i < 2; ++i) {
    texts = texts_of(ui.frame([] {
      ImGui::SetNextWindowPos({0, 0});
      ImGui::SetNextWindowSize({300, 200});
      ImGui::Begin("w", nullptr, ImGuiWindowFlags_NoDecoration);
      const ImVec2 at = ImGui::GetCursorScreenPos();
      const float cut = ImGui::CalcTextSize("Arbitr").x + 3.0f;  // inside the "a"
      ImGui::GetWindowDrawList()->PushClipRect(at, {at.x + cut, at.y + 40.0f}, true);
      ImGui::GetWindowDrawList()->AddText(ImGui::GetFont(), ImGui::GetFontSize(), at, IM_COL32_WHITE,
                                          "Arbitration Phase", nullptr, 0.0f, nullptr);
      ImGui::GetWindowDrawList()->PopClipRect();
      ImGui::End();
    }));
  }
  EXPECT_TRUE(holds(texts, "Arbitra")) << "the glyph cut in half is read as well";
}

TEST(UntranslatedWords, FindsTheEnglishRunsAndPassesDataUnitsAndNames) {
  struct Case {
    const char* text;
    std::vector<std::string> words;
  };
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
      {"500 MB free of 2.0 GB", {"free", "of"}},
      {"当前 CAN 速度Current CAN Speed", {"Current", "Speed"}},
      {"\xE2\x80\x9C" "Select Items" "\xE2\x80\x9D", {"Select", "Items"}},
  };
  for (const auto& c : cases) EXPECT_EQ(untranslated_words(c.text), c.words) << c.text;
}

TEST(UntranslatedWords, WordsTheSceneAllowsAreData) {
  EXPECT_EQ(untranslated_words("信号 EngineSpeed"), std::vector<std::string>{"EngineSpeed"});
  EXPECT_TRUE(untranslated_words("信号 EngineSpeed", {"EngineSpeed"}).empty());
}

TEST(UntranslatedTexts, ReportsEachTextOnceBetweenPictures) {
  HeadlessContext ui;
  testkit::gui::UntranslatedTexts check;
  check.allow("Workshop");
  check.allow_text("Connected to ");
  const auto draw = [] {
    ImGui::SetNextWindowPos({0, 0});
    ImGui::SetNextWindowSize({300, 200});
    ImGui::Begin("w", nullptr, ImGuiWindowFlags_NoDecoration);
    ImGui::TextUnformatted("Last seen just now");
    ImGui::TextUnformatted("12 km/h");
    ImGui::TextUnformatted("Workshop");
    ImGui::TextUnformatted("Connected to 10.0.0.7 as root");
    ImGui::End();
  };
  ui.frame(draw);
  for (int i = 0; i < 3; ++i) check.collect(ui.frame(draw), *ImGui::GetIO().Fonts);
  EXPECT_EQ(check.take_findings(), std::vector<std::string>{"Last seen just now"});
  EXPECT_TRUE(check.take_findings().empty()) << "taken once";
}

}  // namespace
