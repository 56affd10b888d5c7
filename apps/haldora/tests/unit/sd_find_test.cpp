// Find next's search, checked against Python's own `in` on lower-cased
// texts, and the folded find bar.

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <imgui_internal.h>

#include "sd/find.hpp"
#include "testkit/gui/fake_repaint.hpp"
#include "testkit/gui/headless.hpp"

namespace sd_find_test {

namespace sd = haldora::sd;

std::string hex(std::string_view text) {
  std::string out;
  for (const unsigned char c : text) out += fmt::format("{:02x}", c);
  return out;
}

// Whether Python finds the trimmed, lower-cased query in the lower-cased text.
bool python_contains(std::string_view text, std::string_view query) {
  const std::string command =
      fmt::format("/usr/bin/python3 -c \"import sys; q=bytes.fromhex('{}').decode(); t=bytes.fromhex('{}').decode(); "
                  "print(1 if q.strip() and q.strip().lower() in t.lower() else 0)\"",
                  hex(query), hex(text));
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return false;
  char answer[8] = {};
  const bool read = std::fgets(answer, sizeof answer, pipe) != nullptr;
  pclose(pipe);
  return read && answer[0] == '1';
}

TEST(FindNextMatch, VisitsEveryTextOnceAfterTheCurrentOne) {
  const std::vector<std::string> five = {"alpha", "beta", "gamma", "delta", "epsilon"};
  const struct {
    const char* name;
    std::vector<std::string> texts;
    std::optional<std::size_t> current;
    std::string query;
    std::optional<std::size_t> found;
  } cases[] = {
      {"from position 4 of five the match at 2", five, 4, "GAM", 2},
      {"a lone match at the cursor is found again", five, 2, "gamma", 2},
      {"no current position starts at 0", five, std::nullopt, "a", 0},
      {"the next one after the current", five, 0, "ta", 1},
      {"wraps round", five, 3, "alp", 0},
      {"blanks find nothing", five, 0, "   ", std::nullopt},
      {"an empty query finds nothing", five, 0, "", std::nullopt},
      {"no match", five, 0, "zeta", std::nullopt},
      {"an empty list", {}, std::nullopt, "a", std::nullopt},
      {"blanks around upper case, lower-case text", {"abc", "x\xC3\xA4" "bcx"}, 0, " \xC3\x84" "BC ", 1},
      {"a position beyond the end wraps", five, 12, "e", 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(sd::find_next_match(c.texts, c.current, c.query), c.found);
    // The expected position must be the first Python match in visiting order.
    std::optional<std::size_t> oracle;
    const std::size_t n = c.texts.size();
    for (std::size_t k = 0; k < n && !oracle; ++k) {
      const std::size_t i = ((c.current ? (*c.current % n + 1) : 0) + k) % n;
      if (python_contains(c.texts[i], c.query)) oracle = i;
    }
    EXPECT_EQ(oracle, c.found);
  }
}

// The folded bar on a strip too narrow for the full one.
TEST(FindBar, FoldedFormFocusesOnOpeningAndStaysOpenOnEnter) {
  testkit::gui::HeadlessContext headless;
  haldora::gui::GuiContext context{headless.context(), std::make_shared<testkit::gui::FakeRepainter>()};
  std::string text;
  sd::FindBarResult last;
  ImRect button;
  auto draw = [&] {
    ImGui::SetNextWindowPos({0, 0});
    ImGui::SetNextWindowSize({400, 300});
    ImGui::Begin("strip");
    auto area = haldora::gui::DrawArea::current(context);
    const ImRect strip({10, 10}, {90, 38});
    float x = strip.Min.x + 3.0f;
    last = sd::find_bar(area, x, strip, text);
    button = ImRect({strip.Min.x, strip.Min.y}, {x, strip.Max.y});
    ImGui::End();
  };
  auto frame = [&] {
    context.begin_pass();
    headless.frame(draw);
  };
  for (int i = 0; i < 4; ++i) frame();
  EXPECT_LT(button.GetWidth(), 60.0f) << "a narrow strip folds the bar into one button";
  headless.click(button.GetCenter(), draw);
  frame();
  EXPECT_NE(GImGui->ActiveId, 0u) << "the caret is in the box at once";
  headless.type("abc");
  frame();
  EXPECT_EQ(text, "abc");
  EXPECT_TRUE(last.changed);
  headless.press_key(ImGuiKey_Enter);
  frame();
  headless.release_key(ImGuiKey_Enter);
  EXPECT_TRUE(last.find_next);
  frame();
  frame();
  EXPECT_NE(GImGui->ActiveId, 0u) << "the caret went back to the box";
  headless.type("d");
  frame();
  EXPECT_EQ(text, "abcd") << "the drop-down stayed open with the caret in the box";
}

// A click on the arrow counts as a click on the face; a disabled face ignores
// clicks and paints its arrow grey.
TEST(DropDownButton, TheArrowIsPartOfTheFaceAndADisabledFaceIgnoresClicks) {
  const struct {
    const char* name;
    bool enabled;
    bool on_arrow;
    bool clicked;
    ImU32 arrow;
  } cases[] = {
      {"a click on the arrow", true, true, true, IM_COL32(0, 0, 0, 255)},
      {"a click on the caption", true, false, true, IM_COL32(0, 0, 0, 255)},
      {"a disabled face's arrow", false, true, false, IM_COL32(0x83, 0x83, 0x83, 255)},
      {"a disabled face's caption", false, false, false, IM_COL32(0x83, 0x83, 0x83, 255)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testkit::gui::HeadlessContext headless;
    haldora::gui::GuiContext context{headless.context(), std::make_shared<testkit::gui::FakeRepainter>()};
    haldora::gui::Response face;
    float end = 0.0f;
    ImDrawList* list = nullptr;
    auto draw = [&] {
      ImGui::SetNextWindowPos({0, 0});
      ImGui::SetNextWindowSize({400, 300});
      ImGui::Begin("strip");
      auto area = haldora::gui::DrawArea::current(context);
      const ImRect strip({10, 10}, {390, 38});
      float x = strip.Min.x + 3.0f;
      face = sd::drop_down_button(area, x, strip, "Download", c.enabled);
      end = x;
      list = ImGui::GetWindowDrawList();
      ImGui::End();
    };
    bool clicked = false;
    auto frame = [&](const std::function<void()>& step) {
      context.begin_pass();
      step();
      clicked = clicked || face.clicked;
    };
    for (int i = 0; i < 3; ++i) frame([&] { headless.frame(draw); });
    ASSERT_GT(face.rect.GetWidth(), 10.0f);
    EXPECT_FLOAT_EQ(end, face.rect.Max.x) << "the running position is the arrow's right edge";
    EXPECT_FALSE(clicked);

    // The arrow's lower corner lies 4 px right of the button, at its middle
    // plus 1.5 px; the triangle's inner vertices carry the plain colour.
    const ImVec2 tip{face.rect.Max.x - 10.0f + 4.0f, face.rect.GetCenter().y + 1.5f};
    bool painted = false;
    for (const ImDrawVert& v : list->VtxBuffer)
      if (std::abs(v.pos.x - tip.x) < 1.0f && std::abs(v.pos.y - tip.y) < 1.0f && v.col == c.arrow) painted = true;
    EXPECT_TRUE(painted);

    const ImVec2 at = c.on_arrow ? ImVec2{face.rect.Max.x - 5.0f, face.rect.GetCenter().y}
                                 : ImVec2{face.rect.Min.x + 8.0f, face.rect.GetCenter().y};
    headless.move_mouse(at);
    frame([&] { headless.frame(draw); });
    headless.press_mouse();
    frame([&] { headless.frame(draw); });
    headless.release_mouse();
    frame([&] { headless.frame(draw); });
    frame([&] { headless.frame(draw); });
    EXPECT_EQ(clicked, c.clicked);
  }
}

}  // namespace sd_find_test
