// The cloud settings editor's windows: the one-time password of an exported
// account file over the frame, in the form look, and its "Copy" reaching
// the X clipboard.

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <thread>

#include "editors/cloud/look/transfer_dialogs.hpp"
#include "haldora/common/choice_dialog.hpp"
#include "screens_fixture.hpp"

namespace {

using namespace screens;
using namespace testkit::gui;
namespace dialogs = haldora::editors::cloud::look::transfer_dialogs;

// What `xclip` reads from the clipboard of the test's X server. The
// clipboard's owner is this program's window, which answers xclip's request
// only while it takes its events: `pump` keeps frames coming until xclip
// has written everything (or 10 s pass).
std::string clipboard_text(const std::function<void()>& pump) {
  FILE* pipe = ::popen("/usr/bin/xclip -o -selection clipboard", "r");
  if (pipe == nullptr) return "(xclip did not start)";
  const int fd = ::fileno(pipe);
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
  std::string out;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  for (;;) {
    char buffer[256];
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n > 0) {
      out.append(buffer, static_cast<std::size_t>(n));
      continue;
    }
    if (n == 0 || std::chrono::steady_clock::now() > deadline) break;
    pump();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ::pclose(pipe);
  return out;
}

TEST_F(Screens, OneTimePasswordWindow) {
  const std::string password = "Qm7r-Xk2p-Lv9w-Hd4t";
  constexpr std::uint64_t kId = 0x5151;
  for (const auto& [language, name] :
       {std::pair{haldora::i18n::UiLanguage::English, "26_one_time_password.png"},
        std::pair{haldora::i18n::UiLanguage::Chinese, "26_one_time_password_zh.png"}}) {
    bool closed = false;
    const Image shot = own_frames(language, [&] { dialogs::password_display(*app_->context, kId, password, closed); });
    keep(shot, name);
    const auto at = haldora::common::stored_dialog_position(*app_->context, kId);
    ASSERT_TRUE(at) << name;
    const int x = static_cast<int>(at->x), y = static_cast<int>(at->y);
    // The white title bar, the grey button strip at the bottom of the
    // 400 × 210 content, the white content above it, the grey border.
    EXPECT_GT(share_near(shot, {x + 150, y + 4, 100, 6}, {255, 255, 255}, 3), 0.95) << name;
    const int content_top = y + 1 + 30;
    EXPECT_GT(share_near(shot, {x + 20, content_top + 210 - 40, 60, 8}, {0xF0, 0xF0, 0xF0}, 3), 0.95) << name;
    EXPECT_GT(share_near(shot, {x + 150, content_top + 168, 60, 4}, {0xF0, 0xF0, 0xF0}, 3), 0.95) << name;
    EXPECT_GT(share_near(shot, {x + 20, content_top + 150, 40, 6}, {255, 255, 255}, 3), 0.95) << name;
    EXPECT_GT(share_near(shot, {x, y + 60, 1, 60}, {0x80, 0x80, 0x80}, 3), 0.95) << name << ": left border";
  }

  // "Copy" through the window's own clipboard: xclip reads the password.
  const auto at = haldora::common::stored_dialog_position(*app_->context, kId);
  ASSERT_TRUE(at);
  const ImVec2 copy{at->x + 1 + 314 + 35, at->y + 1 + 30 + 38 + 14};
  bool closed = false;
  std::vector<ScriptedInput> inputs{{copy, {false, false, false}, {}},
                                    {copy, {true, false, false}, {}},
                                    {copy, {false, false, false}, {}}};
  own_frames(haldora::i18n::UiLanguage::English,
             [&] { dialogs::password_display(*app_->context, kId, password, closed); }, 6, inputs);
  EXPECT_EQ(clipboard_text([&] {
              own_frames(haldora::i18n::UiLanguage::English,
                         [&] { dialogs::password_display(*app_->context, kId, password, closed); }, 1);
            }),
            password);
}

}  // namespace
