// The connect window's and the logger notice's bodies, headless: their
// outputs for clicks and keys, the progress line and the grid's columns.

#include <gtest/gtest.h>
#include <fmt/format.h>
#include <imgui.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "device/connect_window.hpp"
#include "haldora/editors/winforms.hpp"
#include "haldora/i18n.hpp"
#include "testkit/gui/form_harness.hpp"

namespace device_connect_window_test {

using haldora::device::DiscoveredLogger;
using namespace haldora::device::windows;
namespace wf = haldora::editors::winforms;

// The body at the harness window's top-left corner, 548 × 390.
struct ConnectBody {
  testkit::gui::FormHarness ui;
  std::string host = "10.0.0.5";
  std::vector<DiscoveredLogger> rows = {
      {"ip:10.0.0.7", "zoz-7.local", "DezudiVav A", "10.0.0.7", "02:00:00:00:00:07", ""},
      {"ts:zoz-8", "zoz-8", "DezudiVav", "100.70.0.8", "", ""},
      {"Zoz 9", "zoz-9.local", "", "", "", ""},
  };
  bool connect_enabled = true;
  // The done part of the sweep as a fraction from 0 to 1; empty means that no sweep runs and no
  // line is drawn.
  std::optional<float> progress;
  ConnectWindowOutput out;
  // The draw data of the latest frame. It belongs to the harness, is replaced by each frame() and
  // is null until the first one.
  const ImDrawData* last = nullptr;

  // Clears the output before drawing, so `out` tells what happened in the latest frame alone. The
  // function captures `this`, so the body must stay in place while it is in use.
  std::function<void(haldora::gui::DrawArea&)> drawer() {
    return [this](haldora::gui::DrawArea& area) {
      haldora::gui::DrawArea body = area.child(ImRect({0, 0}, {kConnectWidth, kConnectHeight}), area.make_id("body"));
      out = {};
      const ConnectWindowInput input{host, connect_enabled, true, "Status: Not connected", progress, rows, std::nullopt};
      connect_window(body, input, out);
    };
  }
  void frame() { last = &ui.frame(drawer()); }
  // Move, press and release get a frame each, because the window has to see the mouse over an item
  // before the button goes down. Afterwards `out` holds the result of the release frame.
  void click(ImVec2 at) {
    ui.headless().move_mouse(at);
    frame();
    ui.headless().press_mouse();
    frame();
    ui.headless().release_mouse();
    frame();
  }
  // The middle of row `i` of the grid, in the Name column.
  static ImVec2 on_row(std::size_t i) { return {60.0f, kConnectTopArea + 21.0f + 24.0f * static_cast<float>(i) + 12.0f}; }
};

TEST(ConnectWindow, EnterInTheHostBoxConnectsOnlyWhenConnectIsEnabled) {
  for (const bool enabled : {false, true}) {
    ConnectBody w;
    w.connect_enabled = enabled;
    w.frame();
    w.click({100, 43});  // into the host box
    // The click just gives the box the keyboard; it must not connect by itself.
    EXPECT_FALSE(w.out.connect);
    w.ui.headless().press_key(ImGuiKey_Enter);
    w.frame();
    // Read before the release frame is drawn, since that frame clears the output.
    const bool asked = w.out.connect;
    w.ui.headless().release_key(ImGuiKey_Enter);
    w.frame();
    EXPECT_EQ(asked, enabled) << "enabled " << enabled;
    EXPECT_FALSE(w.out.connect);
  }
}

TEST(ConnectWindow, ButtonsReportTheirClicksAndDisabledOnesNothing) {
  struct Case {
    ImVec2 at;
    bool enabled;
    bool ConnectWindowOutput::*flag;
  };
  // The same spot appears enabled and disabled, so a click that reports nothing is due to the
  // state and not to a missed button.
  const std::vector<Case> cases = {
      {{488, 42}, true, &ConnectWindowOutput::connect},       {{488, 42}, false, &ConnectWindowOutput::connect},
      {{488, 67}, true, &ConnectWindowOutput::disconnect},    {{100, 92}, true, &ConnectWindowOutput::wifi_direct},
      {{100, 92}, false, &ConnectWindowOutput::wifi_direct},  {{488, 92}, false, &ConnectWindowOutput::scan},
  };
  for (const Case& c : cases) {
    ConnectBody w;
    w.connect_enabled = c.enabled;
    w.frame();
    w.ui.headless().move_mouse(c.at);
    w.frame();
    w.ui.headless().press_mouse();
    w.frame();
    w.ui.headless().release_mouse();
    w.frame();
    // Scan never depends on connect being enabled.
    const bool expected = c.enabled || c.flag == &ConnectWindowOutput::scan;
    EXPECT_EQ(w.out.*c.flag, expected) << c.at.x << "," << c.at.y << " enabled " << c.enabled;
  }
}

TEST(ConnectWindow, ADoubleClickBeatsTheClickOfTheSameFrame) {
  ConnectBody w;
  w.frame();
  // Row 1's middle lies 21 + 24 + 12 = 57 pixels below kConnectTopArea.
  w.click(ConnectBody::on_row(1));
  // The pair holds the row index and whether it was a double click.
  EXPECT_EQ(w.out.row, std::optional(std::pair<std::size_t, bool>{1, false}));
  w.frame();
  EXPECT_FALSE(w.out.row) << "outputs last one frame";
  // The mouse has not moved since the first click, so this second press completes a double click.
  // The release frame must then report true, and not a second single click.
  w.ui.headless().press_mouse();
  w.frame();
  w.ui.headless().release_mouse();
  w.frame();
  EXPECT_EQ(w.out.row, std::optional(std::pair<std::size_t, bool>{1, true}));
}

TEST(ConnectWindow, TheProgressLineOnlyWhileTheSweepRuns) {
  // The two colours pick the line out of the draw data: teal for the done part, the paler one for
  // the track beneath it.
  const ImU32 teal = wf::rgb(0x1DA099);
  const ImU32 track = wf::rgb(0xB4DEDB);
  ConnectBody w;
  w.frame();
  w.frame();
  EXPECT_EQ(testkit::gui::vertices_of(*w.last, teal).count, 0);
  EXPECT_EQ(testkit::gui::vertices_of(*w.last, track).count, 0);
  w.progress = 0.25f;
  w.frame();
  const auto done = testkit::gui::vertices_of(*w.last, teal);
  const auto all = testkit::gui::vertices_of(*w.last, track);
  ASSERT_GT(done.count, 0);
  EXPECT_FLOAT_EQ(all.min.x, 8.0f);
  EXPECT_FLOAT_EQ(all.max.x, kConnectWidth - 8.0f);
  EXPECT_FLOAT_EQ(all.min.y, kConnectTopArea - 4.0f);
  EXPECT_FLOAT_EQ(all.max.y, kConnectTopArea - 1.0f);
  EXPECT_FLOAT_EQ(done.min.x, 8.0f);
  // At a width of 548 the track is 548 - 16 = 532 pixels long, so a quarter is 133 and the teal
  // part ends at x = 141.
  EXPECT_FLOAT_EQ(done.max.x, 8.0f + (kConnectWidth - 16.0f) * 0.25f);
  w.progress = 3.0f;  // clamped to the whole width
  w.frame();
  EXPECT_FLOAT_EQ(testkit::gui::vertices_of(*w.last, teal).max.x, kConnectWidth - 8.0f);
}

TEST(ConnectWindow, ColumnsDeviceIpAndMacAreFixedAndNameTakesTheRest) {
  ConnectBody w;
  w.frame();
  w.frame();
  // The grid lines of the rows' band: the vertical ones stand at the column
  // edges.
  std::set<int> edges;
  for (int i = 0; i < w.last->CmdListsCount; ++i) {
    for (const auto& v : w.last->CmdLists[i]->VtxBuffer) {
      // The band starts below the header, which takes 21 pixels, and stops short of the window's
      // lower edge, so lines found there belong to the rows.
      if (v.col == wf::rgb(0xA0A0A0) && v.pos.y > kConnectTopArea + 30.0f && v.pos.y < kConnectHeight - 2.0f) {
        edges.insert(static_cast<int>(std::lround(v.pos.x)));
      }
    }
  }
  // 548 - 340 leaves 208 pixels for Name, so the inner edges are expected at 208, 308 and 428.
  const float name = kConnectWidth - 100.0f - 120.0f - 120.0f;
  for (const float edge : {name, name + 100.0f, name + 220.0f}) {
    const bool near = std::ranges::any_of(edges, [&](int x) { return std::abs(static_cast<float>(x) - edge) <= 1.0f; });
    EXPECT_TRUE(near) << "an edge near " << edge;
  }
  // Rows taller than the grid take a scroll bar's 17 pixels off the Name column.
  for (int i = 0; i < 20; ++i) w.rows.push_back({fmt::format("k{}", i), "n", "", "", "", ""});
  w.frame();
  w.frame();
  // The edges of the earlier layout must go, or the check below could find an old one.
  edges.clear();
  for (int i = 0; i < w.last->CmdListsCount; ++i) {
    for (const auto& v : w.last->CmdLists[i]->VtxBuffer) {
      if (v.col == wf::rgb(0xA0A0A0) && v.pos.y > kConnectTopArea + 30.0f && v.pos.y < kConnectHeight - 2.0f) {
        edges.insert(static_cast<int>(std::lround(v.pos.x)));
      }
    }
  }
  // 208 - 17 = 191. One pixel of tolerance absorbs the rounding of the line positions.
  EXPECT_TRUE(std::ranges::any_of(edges, [&](int x) { return std::abs(static_cast<float>(x) - (name - 17.0f)) <= 1.0f; }));
}

TEST(ConnectWindow, TheWifiDirectTextFollowsTheUiLanguage) {
  {
    // The inner scope ends this guard before the Chinese one is made, so the two do not overlap.
    const haldora::i18n::LanguageGuard english(haldora::i18n::UiLanguage::English);
    EXPECT_EQ(wifi_direct_text(), "Wi-Fi Direct (192.168.51.1)");
  }
  const haldora::i18n::LanguageGuard chinese(haldora::i18n::UiLanguage::Chinese);
  EXPECT_EQ(wifi_direct_text(), "Wi-Fi 直连 (192.168.51.1)");
  EXPECT_EQ(std::string(haldora::i18n::tr("Scan")), "扫描");
  EXPECT_EQ(std::string(haldora::i18n::tr("Host / IP")), "主机 / IP");
}

TEST(LoggerNotice, OkOrEnterConfirmsAndTheBoxFlipsItsFlag) {
  testkit::gui::FormHarness ui;
  bool dont_show = false;
  bool confirmed = false;
  const auto draw = [&](haldora::gui::DrawArea& area) {
    haldora::gui::DrawArea body = area.child(ImRect({0, 0}, {kNoticeWidth, kNoticeHeight}), area.make_id("notice"));
    logger_notice_window(body, "The modem did not respond.", dont_show, confirmed);
  };
  ui.frame(draw);
  // Both click positions are measured from the notice's lower edge, so they follow a change of
  // kNoticeHeight.
  ui.click({24, kNoticeHeight - 66 + 8}, draw);
  EXPECT_TRUE(dont_show);
  EXPECT_FALSE(confirmed);
  ui.click({kNoticeWidth - 56, kNoticeHeight - 27}, draw);
  EXPECT_TRUE(confirmed);
  // Reset by hand, so that the check after Enter cannot pass on the earlier click.
  confirmed = false;
  // Moves the mouse off the OK button first, so that what confirms is the key and not a hovered
  // button.
  ui.headless().move_mouse({300, 20});
  ui.frame(draw);
  ui.headless().press_key(ImGuiKey_Enter);
  ui.frame(draw);
  ui.headless().release_key(ImGuiKey_Enter);
  EXPECT_TRUE(confirmed);
  EXPECT_TRUE(dont_show);
}

}  // namespace device_connect_window_test
