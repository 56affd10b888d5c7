// The device windows over the frame: the "KOLVEN Connect" window with a
// running scan and three found loggers, and the logger notice, in both
// languages.

#include <string>
#include <vector>

#include "device/connect_window.hpp"
#include "haldora/common/choice_dialog.hpp"
#include "screens_fixture.hpp"

namespace {

using namespace screens;
using namespace testkit::gui;
namespace windows = haldora::device::windows;
using haldora::device::DiscoveredLogger;

TEST_F(Screens, ConnectWindowWithThreeFoundLoggers) {
  constexpr std::uint64_t kId = 0x4C31;
  const std::vector<DiscoveredLogger> rows = {
      {"ip:192.168.1.40", "zoz-4711.local", "DezudiVav A", "192.168.1.40", "02:42:ac:11:00:28", ""},
      {"ts:zoz-2203", "zoz-2203", "DezudiVav", "100.70.12.3", "", ""},
      {"Zoz 0815", "zoz-0815.local", "DezudiVav B", "192.168.1.52", "02-42-AC-11-00-34", ""},
  };
  for (const auto& [language, name] : {std::pair{haldora::i18n::UiLanguage::English, "40_connect_window.png"},
                                       std::pair{haldora::i18n::UiLanguage::Chinese, "40_connect_window_zh.png"}}) {
    std::string host = "192.168.1.40";
    windows::ConnectWindowOutput out;
    const Image shot = own_frames(language, [&] {
      out = {};
      const windows::ConnectWindowInput input{host, true, false, "Status: Not connected", 0.4f, rows, 0};
      windows::show_connect_window(*app_->context, kId, input, out);
    });
    keep(shot, name);
    EXPECT_FALSE(out.closed) << name;
    const auto at = haldora::common::stored_dialog_position(*app_->context, kId);
    ASSERT_TRUE(at) << name;
    const int x = static_cast<int>(at->x), y = static_cast<int>(at->y);
    const int body = y + 1 + 30;
    // The teal title bar and frame, the white body.
    EXPECT_GT(share_near(shot, {x + 200, y + 4, 100, 4}, {0x1D, 0xA0, 0x99}, 3), 0.95) << name;
    EXPECT_GT(share_near(shot, {x, body + 100, 1, 80}, {0x1D, 0xA0, 0x99}, 3), 0.95) << name << ": left border";
    EXPECT_GT(share_near(shot, {x + 300, body + 5, 100, 8}, {255, 255, 255}, 3), 0.95) << name;
    // The progress line: 40 % teal, then its pale track.
    const int line = body + 110 - 3;
    EXPECT_GT(share_near(shot, {x + 1 + 20, line, 150, 1}, {0x1D, 0xA0, 0x99}, 3), 0.95) << name;
    EXPECT_GT(share_near(shot, {x + 1 + 300, line, 150, 1}, {0xB4, 0xDE, 0xDB}, 3), 0.95) << name;
    // The selected first row in pale turquoise, the second grey, the third
    // white.
    const int first_row = body + 110 + 21;
    EXPECT_GT(share_near(shot, {x + 1 + 250, first_row + 3, 8, 4}, {0xAF, 0xEE, 0xEE}, 3), 0.9) << name;
    EXPECT_GT(share_near(shot, {x + 1 + 150, first_row + 24 + 3, 40, 4}, {0xF0, 0xF0, 0xF0}, 3), 0.9) << name;
    EXPECT_GT(share_near(shot, {x + 1 + 150, first_row + 48 + 3, 40, 4}, {255, 255, 255}, 3), 0.9) << name;
    // Text in the Name cells (dark pixels inside the rows).
    EXPECT_LT(share_near(shot, {x + 1 + 4, first_row + 4, 90, 16}, {0xAF, 0xEE, 0xEE}, 3), 0.95) << name;
  }
  haldora::editors::winforms::forget_window_position(*app_->context, kId);
}

TEST_F(Screens, LoggerNotice) {
  constexpr std::uint64_t kId = 0x4C32;
  for (const auto& [language, name, message] :
       {std::tuple{haldora::i18n::UiLanguage::English, "41_logger_notice.png",
                   "The modem or GNSS board of the ZOD (SN 2041) did not respond. Power-cycle the logger; if it "
                   "stays silent, contact support."},
        std::tuple{haldora::i18n::UiLanguage::Chinese, "41_logger_notice_zh.png",
                   "ZOD（SN 2041）的调制解调器或 GNSS 板没有响应。请将记录仪断电重启；如仍无响应，请联系技术支持。"}}) {
    bool dont_show = true;
    bool confirmed = false;
    const Image shot =
        own_frames(language, [&] { windows::show_logger_notice(*app_->context, kId, message, dont_show, confirmed); });
    keep(shot, name);
    EXPECT_FALSE(confirmed) << name;
    const auto at = haldora::common::stored_dialog_position(*app_->context, kId);
    ASSERT_TRUE(at) << name;
    const int x = static_cast<int>(at->x), y = static_cast<int>(at->y);
    const int body = y + 1 + 30;
    // The yellow warning triangle at (16, 16).
    EXPECT_GT(share_near(shot, {x + 1 + 22, body + 40, 4, 3}, {0xFC, 0xE1, 0x00}, 3), 0.9) << name;
    EXPECT_GT(share_near(shot, {x + 1 + 200, body + 150, 100, 8}, {255, 255, 255}, 3), 0.95) << name;
  }
  haldora::editors::winforms::forget_window_position(*app_->context, kId);
}

}  // namespace
