// The web portal's embedded browser laid over its pane: a page served on a
// loopback address shows inside the pane, a floating pane over it cuts a
// hole, a menu over it is not covered, another tab in front hides it, and
// closing the pane ends the portal's thread and removes its profile.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <optional>
#include <filesystem>
#include <string>
#include <thread>

#include "dock/state.hpp"
#include "screens_fixture.hpp"
#include "web_portal/portal_job.hpp"

namespace {

using namespace screens;
using namespace testkit::gui;
using haldora::dock::PaneKind;
using haldora::dock::PaneTag;

// The portal address is port 80 of the logger's address; a loopback address
// of its own keeps the test clear of anything else on the machine.
constexpr const char* kPortalHost = "127.0.0.83";
constexpr std::array<std::uint8_t, 3> kPageBlue{0x1E, 0x90, 0xFF};

// Answers every request with one page that is blue all over.
class PageServer {
 public:
  PageServer() = default;
  // Answers with this whole reply instead (status line, headers, body).
  explicit PageServer(std::string reply) : reply_(std::move(reply)) {}
  bool start() {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd_ < 0) return false;
    int on = 1;
    ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(80);
    ::inet_pton(AF_INET, kPortalHost, &address.sin_addr);
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd_, 16) != 0) return false;
    thread_ = std::thread([this] { serve(); });
    return true;
  }
  ~PageServer() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    if (fd_ >= 0) ::close(fd_);
  }
  int requests() const { return requests_.load(); }

 private:
  void serve() {
    const std::string body =
        "<!doctype html><html><body style=\"margin:0;background:#1e90ff\">"
        "<h1 style=\"color:#fff;font-family:sans-serif\">Zoz Wi-Fi settings</h1></body></html>";
    const std::string reply =
        reply_ ? *reply_
               : "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nConnection: close\r\nContent-Length: " +
                     std::to_string(body.size()) + "\r\n\r\n" + body;
    while (!stop_) {
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, 50) <= 0) continue;
      const int client = ::accept(fd_, nullptr, nullptr);
      if (client < 0) continue;
      char buffer[4096];
      (void)::recv(client, buffer, sizeof buffer, 0);
      ++requests_;
      (void)::send(client, reply.data(), reply.size(), MSG_NOSIGNAL);
      ::close(client);
    }
  }
  std::optional<std::string> reply_;
  int fd_ = -1;
  std::atomic<bool> stop_{false};
  std::atomic<int> requests_{0};
  std::thread thread_;
};

struct PortalScreens : Screens {
  // The window as the X server shows it, the portal's child window included
  // (the OpenGL picture holds only the toolkit's own drawing).
  Image on_screen() {
    auto client = XClient::connect();
    EXPECT_TRUE(client) << client.error();
    if (!client) return {};
    auto image = client->capture(static_cast<unsigned long>(window_->x11_window().value_or(0)));
    EXPECT_TRUE(image) << image.error();
    return image ? *image : Image{};
  }
  Rect pane_body() const {
    // Empty while the pane is not drawn.
    if (app_->parts.web_portal.pane_order == 255) return {0, 0, 1600, 1000};
    const ImRect& r = app_->parts.web_portal.pane_rect;
    return {static_cast<int>(r.Min.x), static_cast<int>(r.Min.y), static_cast<int>(r.GetWidth()),
            static_cast<int>(r.GetHeight())};
  }
  // Frames, with the time the portal thread needs between them, until the
  // picture of the pane's body has `blue` share of the page's colour.
  Image until_blue(double at_least, double at_most = 1.0) {
    return until_shot([&](const Image& shot) {
      const double blue = share_near(shot, pane_body(), kPageBlue, 12);
      return blue >= at_least && blue <= at_most;
    });
  }
  // The browser draws in its own thread: the first picture that shows what
  // `done` looks for, or the last one after 10 s.
  template <class Done>
  Image until_shot(Done done) {
    Image shot;
    for (int i = 0; i < 400; ++i) {
      frame({});
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
      shot = on_screen();
      if (done(shot)) break;
    }
    return shot;
  }
  static bool profile_left() {
    std::error_code error;
    const auto temp = std::filesystem::temp_directory_path(error);
    if (error) return false;
    for (const auto& entry : std::filesystem::directory_iterator(temp, error))
      if (entry.path().filename().string().starts_with(".haldora-portal-")) return true;
    return false;
  }
};

TEST_F(PortalScreens, ThePageShowsInsideThePaneWithHolesWhereOthersCoverIt) {
#if defined(__SANITIZE_ADDRESS__)
  // GTK and WebKit keep allocations for the life of the process by design;
  // the leak check would name them at exit.
  GTEST_SKIP() << "the browser engine is not run under the address sanitizer";
#endif
  if (!std::filesystem::exists(std::filesystem::path(HALDORA_APP_BINARY_DIR) / "haldora-browser.so"))
    GTEST_SKIP() << "the browser engine module was not built (WebKitGTK 4.1 missing)";
  PageServer server;
  if (!server.start()) GTEST_SKIP() << "port 80 of " << kPortalHost << " cannot be served here";
  for (const auto& [language, suffix] : {std::pair{haldora::i18n::UiLanguage::English, ""},
                                         std::pair{haldora::i18n::UiLanguage::Chinese, "_zh"}}) {
    SCOPED_TRACE(suffix);
    app_->settings.language = language;
    app_->device.connected_logger = haldora::device::ConnectedLogger{};
    app_->device.hardware_model = 18;
    app_->device.logger_ip = kPortalHost;
    const PaneKind web{PaneTag::WebPortal, 0};
    app_->commands.push_back(haldora::app::show_pane_command(PaneTag::WebPortal));
    settle();
    ASSERT_TRUE(app_->parts.web_portal.open());
    EXPECT_FALSE(app_->message) << (app_->message ? app_->message->message : "");
    Image page = until_blue(0.9);
    keep(page, std::string("15_web_portal_page") + suffix + ".png");
    EXPECT_GT(share_near(page, pane_body(), kPageBlue, 12), 0.9) << "the page fills the pane";
    EXPECT_GE(server.requests(), 1);
    // Outside the pane the frame is the toolkit's own.
    const ImRect& body = app_->parts.web_portal.pane_rect;
    EXPECT_LT(share_near(page, {0, 0, static_cast<int>(body.Min.x) - 2, 40}, kPageBlue, 12), 0.01);

    // A floating pane over the lower right quarter: a hole there, the page
    // elsewhere.
    const PaneKind live{PaneTag::Live, 0};
    app_->commands.push_back(haldora::app::show_pane_command(PaneTag::Live));
    settle();
    const ImVec2 corner{body.Min.x + body.GetWidth() * 0.5f, body.Min.y + body.GetHeight() * 0.5f};
    // Exactly that quarter: a floating pane stays whole inside the dock, so a
    // larger one would be pulled up over the rest of the page.
    app_->dock.floating_rects[live] = ImRect(corner, body.Max);
    settle();
    ASSERT_EQ(app_->parts.web_portal.last_placement.has_value(), true);
    ASSERT_FALSE(app_->parts.web_portal.last_placement->cutouts.empty());
    const Rect top_left{static_cast<int>(body.Min.x) + 4, static_cast<int>(body.Min.y) + 60,
                        static_cast<int>(body.GetWidth() * 0.5f) - 8, static_cast<int>(body.GetHeight() * 0.4f)};
    const Rect under_live{static_cast<int>(corner.x) + 10, static_cast<int>(corner.y) + 40,
                          static_cast<int>(body.Max.x - corner.x) - 20, static_cast<int>(body.Max.y - corner.y) - 50};
    // The hole follows the pane to its new place once the browser has
    // taken the new cut-outs; a picture taken before shows the old one.
    Image covered = until_shot([&](const Image& shot) {
      const double blue = share_near(shot, pane_body(), kPageBlue, 12);
      return blue >= 0.3 && blue <= 0.85 && share_near(shot, under_live, kPageBlue, 12) < 0.02;
    });
    keep(covered, std::string("15_web_portal_cutout") + suffix + ".png");
    EXPECT_GT(share_near(covered, top_left, kPageBlue, 12), 0.95);
    EXPECT_LT(share_near(covered, under_live, kPageBlue, 12), 0.02) << "the floating pane shows through the hole";
    haldora::dock::set_place(app_->dock, live, haldora::dock::TabPlace::Hidden);
    settle();

    // A menu opened over the pane: the page gives way while it is open.
    const ImRect& view_menu = app_->menu_bar_items[2];
    frame({view_menu.GetCenter(), {false, false, false}, {}});
    frame({view_menu.GetCenter(), {true, false, false}, {}});
    frame({view_menu.GetCenter(), {false, false, false}, {}});
    Image menu = until_blue(0.0, 0.05);
    keep(menu, std::string("15_web_portal_menu") + suffix + ".png");
    EXPECT_LT(share_near(menu, pane_body(), kPageBlue, 12), 0.05);
    EXPECT_FALSE(app_->parts.web_portal.last_placement) << "hidden while the menu is open";
    frame({ImVec2(2.0f, 600.0f), {false, false, false}, {}});
    frame({ImVec2(2.0f, 600.0f), {true, false, false}, {}});
    frame({ImVec2(2.0f, 600.0f), {false, false, false}, {}});
    until_blue(0.9);

    // The pane slid away into the auto-hide strip: its body is not drawn and
    // the portal hides; back afloat, it shows again.
    haldora::dock::set_place(app_->dock, web, haldora::dock::TabPlace::AutoHide);
    Image slid = until_blue(0.0, 0.0);
    EXPECT_FALSE(app_->parts.web_portal.last_placement);
    EXPECT_LT(share_near(slid, {0, 0, 1600, 1000}, kPageBlue, 12), 0.01);
    EXPECT_TRUE(app_->parts.web_portal.open()) << "a hidden portal keeps running";
    haldora::dock::set_place(app_->dock, web, haldora::dock::TabPlace::Floating);
    Image afloat = until_blue(0.9);
    keep(afloat, std::string("15_web_portal_floating") + suffix + ".png");
    EXPECT_GT(share_near(afloat, pane_body(), kPageBlue, 12), 0.9) << "back afloat, the page fills the pane again";

    // Closing the pane ends the portal; its thread removes the profile.
    haldora::dock::set_place(app_->dock, web, haldora::dock::TabPlace::Hidden);
    settle();
    EXPECT_FALSE(app_->parts.web_portal.open());
    for (int i = 0; i < 200 && profile_left(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_FALSE(profile_left()) << "the portal's thread ended and removed its profile";
    settle();
    EXPECT_LT(share_near(on_screen(), {0, 0, 1600, 1000}, kPageBlue, 12), 0.01) << "no page left on screen";
    app_->device.connected_logger.reset();
    app_->device.logger_ip.reset();
    settle();
  }
}

// Pages the browser cannot show: a file to download, and an error answer
// with no body. Each would leave the pane blank; the reason shows instead,
// in the language the portal was opened in.
TEST_F(PortalScreens, APageTheBrowserCannotShowGivesItsReasonInThePane) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the browser engine is not run under the address sanitizer";
#endif
  if (!std::filesystem::exists(std::filesystem::path(HALDORA_APP_BINARY_DIR) / "haldora-browser.so"))
    GTEST_SKIP() << "the browser engine module was not built (WebKitGTK 4.1 missing)";
  constexpr std::array<std::uint8_t, 3> kNoticeGrey{0xF0, 0xF0, 0xF0};
  const std::string body(2048, 'x');
  const std::pair<const char*, std::string> replies[] = {
      {"download", "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nContent-Disposition: attachment; "
                   "filename=\"kolvend.log\"\r\nConnection: close\r\nContent-Length: " +
                       std::to_string(body.size()) + "\r\n\r\n" + body},
      {"error", "HTTP/1.1 500 Internal Server Error\r\nContent-Type: text/html\r\nConnection: close\r\n"
                "Content-Length: 0\r\n\r\n"},
  };
  for (const auto& [what, reply] : replies) {
    PageServer server(reply);
    if (!server.start()) GTEST_SKIP() << "port 80 of " << kPortalHost << " cannot be served here";
    for (const auto& [language, suffix] : {std::pair{haldora::i18n::UiLanguage::English, ""},
                                           std::pair{haldora::i18n::UiLanguage::Chinese, "_zh"}}) {
      SCOPED_TRACE(std::string(what) + suffix);
      app_->settings.language = language;
      app_->device.connected_logger = haldora::device::ConnectedLogger{};
      app_->device.hardware_model = 18;
      app_->device.logger_ip = kPortalHost;
      const PaneKind web{PaneTag::WebPortal, 0};
      app_->commands.push_back(haldora::app::show_pane_command(PaneTag::WebPortal));
      settle();
      ASSERT_TRUE(app_->parts.web_portal.open());
      Image shot;
      for (int i = 0; i < 400; ++i) {
        frame({});
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
        shot = on_screen();
        if (share_near(shot, pane_body(), kNoticeGrey, 3) > 0.5) break;
      }
      keep(shot, std::string("15_web_portal_") + what + suffix + ".png");
      // The notice's grey page with its white box and dark text, not a
      // blank white pane.
      EXPECT_GT(share_near(shot, pane_body(), kNoticeGrey, 3), 0.5);
      EXPECT_GT(share_dark(shot, pane_body()), 0.001) << "the reason is written";
      EXPECT_GE(server.requests(), 1);
      haldora::dock::set_place(app_->dock, web, haldora::dock::TabPlace::Hidden);
      settle();
      EXPECT_FALSE(app_->parts.web_portal.open());
      app_->device.connected_logger.reset();
      app_->device.logger_ip.reset();
      settle();
    }
  }
}

}  // namespace
