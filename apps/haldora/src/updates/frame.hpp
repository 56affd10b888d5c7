#pragma once
// The frame's side of the update check: when to check, the notice it opens
// for a newer version, and what the notice's buttons do.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "updates/check.hpp"
#include "updates/windows.hpp"

namespace haldora::app {
struct App;
}
namespace haldora::gui {
class GuiContext;
}

namespace haldora::updates {

// The open update notice.
struct UpdateNotice {
  UpdateInfo info;
  ChildFrame frame;
  WhatsNewState content;
};

struct UpdatesFamily {
  UpdateState state;
  std::optional<UpdateNotice> notice;
  // Automatic checks run only in the program the user started (create_app
  // sets it): an App made for a test asks no server unless told to.
  bool scheduled = false;
};

// The automatic check's switch: the user's setting when it was ever set,
// else the machine's policy.
bool automatic_checks(const app::App& app);

// The notice for an offered version: the headline (the offer, then the
// notes) and its change lines, the list closed.
UpdateNotice compose_notice(const UpdateInfo& info, std::string_view running_version);

// The settings window's line for the phase.
std::string update_status_text(const UpdatePhase& phase, bool automatic);

// Once per frame before drawing: a finished check's result (a newer version
// opens the notice), and an automatic check when one is due.
void update_frame_step(app::App& app, std::chrono::steady_clock::time_point now);

// The settings window's "Check now".
void check_now(app::App& app);

// The open notice, sized to its text; then what its buttons asked: "Update
// now" hands the offered address to the desktop's browser, and a closing
// with "Don't ask again" ticked turns automatic checks off.
void update_windows(app::App& app, gui::GuiContext& context);

}  // namespace haldora::updates
