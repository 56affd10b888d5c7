/*
 * Runs the portal on its own thread, from opening the browser window to deleting its profile
 * folder. portal_job calls run_portal_window, which uses a replacement runner if one is set and
 * otherwise the program's environment. The run then alternates between serving the window's events
 * and handle_portal_event, which applies the frame's waiting commands and decides whether the loop
 * goes on. Where no embedded window is possible, the address goes to the user's browser and the
 * run ends at once. The window is destroyed before its profile is removed, and only then is the
 * outcome sent.
 */
#include "web_portal/portal_job.hpp"

#include <stdlib.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <system_error>
#include <utility>

#include "app/config_codec.hpp"
#include "haldora/common/shell.hpp"
#include "haldora/i18n.hpp"
#include "haldora/i18n_format.hpp"
#include "platform/temp_folder.hpp"

namespace haldora::web_portal {

namespace bw = platform::browser_window;

namespace {
// Guards runner(), which is set from one thread and read on the portal's.
std::mutex runner_lock;
PortalRunner& runner() {
  static PortalRunner fn;
  return fn;
}

// The language the browser asks pages for: the user's message language as
// a tag ("zh_CN.UTF-8" gives "zh-CN"), English where the environment names
// none.
std::string environment_language() {
  // The first variable that is set and not empty decides. A value of C or POSIX ends the search
  // instead of passing on to the next: LC_ALL=C with LANG=de_DE.UTF-8 gives "en-US".
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = std::getenv(name);
    if (value == nullptr || *value == '\0') continue;
    std::string tag(value);
    // Cuts off the encoding and the modifier: "de_DE.UTF-8@euro" becomes "de_DE", and then "de-DE"
    // below. Without either, the whole value is kept.
    tag = tag.substr(0, tag.find_first_of(".@"));
    if (tag == "C" || tag == "POSIX" || tag.empty()) break;
    for (char& c : tag)
      if (c == '_') c = '-';
    return tag;
  }
  return "en-US";
}

// The unique profile folder; the reason when it cannot be made.
std::expected<std::filesystem::path, std::string> make_profile_folder(const std::filesystem::path& temp) {
  // An empty path joined with the name would be relative, and the profile would land in the
  // working directory.
  if (temp.empty()) return std::unexpected(std::string("there is no temporary folder"));
  std::string pattern = (temp / ".haldora-portal-XXXXXX").string();
  // mkdtemp replaces the X's in the string itself and creates the folder for this user alone, so
  // pattern holds the real name afterwards.
  if (::mkdtemp(pattern.data()) == nullptr) {
    // Saved first, since building the message could change errno.
    const int error = errno;
    return std::unexpected(std::string(std::strerror(error)) + " (" + temp.string() + ")");
  }
  return std::filesystem::path(pattern);
}

// Carries out one command on the loop's window. Failures are only noted in pending_error; the
// caller ends the loop on them.
void apply(PortalLoop& loop, const PortalCommand& command) {
  switch (command.kind) {
    case PortalCommand::Kind::Place: {
      const PortalPlacement& p = command.placement;
      // Placed before it is shown, so the window does not appear at its former position; after a
      // failed placement it is not shown at all.
      if (auto failed = loop.window->place(p.x, p.y, p.width, p.height, p.cutouts)) {
        loop.pending_error = place_failure_text(*failed);
        return;
      }
      if (auto failed = loop.window->show()) loop.pending_error = std::move(*failed);
      return;
    }
    case PortalCommand::Kind::Hide:
      if (auto failed = loop.window->hide()) loop.pending_error = std::move(*failed);
      return;
    case PortalCommand::Kind::Focus:
      loop.window->focus();
      return;
    case PortalCommand::Kind::Close:
      loop.ended = true;
      return;
  }
}

}  // namespace

std::string place_failure_text(bw::PlaceStep step) {
  switch (step) {
    case bw::PlaceStep::Region:
      return "Could not allocate the portal clip region.";
    case bw::PlaceStep::Cutout:
      return "Could not clip the portal around an overlapping pane.";
    case bw::PlaceStep::Position:
      return "Could not position the docked portal.";
    case bw::PlaceStep::Shape:
      return "Could not update the portal clip region.";
  }
  // Reached only by a value outside the enumerators, which gets the general sentence.
  return "Could not position the docked portal.";
}

// Missing details still give a full sentence: without an address it speaks of "The page", and
// without a detail the brackets are left out, as in "The page answered HTTP 404."
PortalNotice page_problem_notice(const bw::PageProblem& problem) {
  const std::string address = problem.address.empty() ? std::string(i18n::tr("The page")) : problem.address;
  switch (problem.kind) {
    case bw::PageProblem::Kind::NotShowable: {
      const std::string type = problem.detail.empty() ? std::string(i18n::tr("unknown type")) : problem.detail;
      return {i18n::tr("This page can't be shown here"),
              i18n::trf("{} is a file of type {}, not a page the portal can show. Nothing was downloaded.", address,
                        type)};
    }
    case bw::PageProblem::Kind::HttpError:
      return {i18n::tr("The logger could not give this page"),
              problem.detail.empty() ? i18n::trf("{} answered HTTP {}.", address, problem.status)
                                     : i18n::trf("{} answered HTTP {} ({}).", address, problem.status, problem.detail)};
    case bw::PageProblem::Kind::LoadFailed:
      break;
  }
  return {i18n::tr("The page could not be loaded"),
          problem.detail.empty() ? address : i18n::trf("{}: {}", address, problem.detail)};
}

// One pass of the loop. Commands come first and the channel's state second, so commands queued
// before the frame let go are still applied in order. A Close stops the reading, and commands
// behind it are not carried out.
void handle_portal_event(PortalLoop& loop, PortalEvent event) {
  while (!loop.ended) {
    auto command = loop.commands->try_recv();
    if (!command) break;
    apply(loop, *command);
    // A failed command ends the portal; what waits behind it is dropped.
    if (loop.pending_error) loop.ended = true;
  }
  // The frame has let go of its end: nobody will ever send Close.
  if (loop.commands->drained()) loop.ended = true;
  // A page the browser cannot show would leave the pane blank: the reason
  // is shown in its place.
  if (!loop.ended) {
    if (auto problem = loop.window->take_page_problem()) {
      const PortalNotice notice = page_problem_notice(*problem);
      loop.window->show_notice(notice.heading, notice.text);
    }
  }
  // The flag is raised only on the change from no focus to focus. Raised on every pass, it would
  // make update_portal bring the tab forward again and again while the user keeps typing in the
  // portal.
  if (loop.window->has_focus()) {
    if (!loop.has_focus && loop.focus_flag != nullptr) loop.focus_flag->store(true);
    loop.has_focus = true;
  } else {
    loop.has_focus = false;
  }
  // A closed window is a normal end: unless a command failed, pending_error stays empty and the
  // frame shows no message.
  if (event == PortalEvent::WindowClosed) loop.ended = true;
}

PortalEnvironment program_environment() {
  PortalEnvironment environment;
  environment.windows = bw::engine(app::program_folder().value_or(std::filesystem::path()));
  // A folder that can't be used is still named: making the profile in it
  // fails with its name, which the portal's failure then says.
  environment.temp_folder = platform::folders::named_temp_folder();
  environment.open_in_user_browser = [](const std::string& url) { return common::run_with_desktop(url); };
  environment.language = environment_language();
  return environment;
}

// Affects runs that start later; one already going keeps the copy it took.
void set_portal_window_runner(PortalRunner fn) {
  std::lock_guard lock(runner_lock);
  runner() = std::move(fn);
}

PortalOutcome run_portal_window(PortalWindow& window, const PortalEnvironment& environment) {
  // Returns nothing when the browser was started, so the frame sees a normal end and lets the
  // portal go, although the page stays open elsewhere.
  const auto in_user_browser = [&]() -> PortalOutcome {
    if (!environment.open_in_user_browser) return "Could not start the Web Portal: no browser can be started";
    if (auto failed = environment.open_in_user_browser(window.url)) return "Could not start the Web Portal: " + *failed;
    return std::nullopt;
  };
  // Without a native main window or an engine, the address goes to the
  // user's own browser, so the portal can still be reached.
  if (!window.parent || !window.commands || !environment.windows) return in_user_browser();
  bw::WindowRequest request;
  request.parent = *window.parent;
  request.title = window.title;
  request.class_name = "Haldora.ProWebPortal";
  request.width = 1080;
  request.height = 800;
  auto opened = environment.windows(request);
  if (!opened) {
    // Only a missing engine leads to the user's browser; other failures to open the window are
    // reported.
    if (opened.error().no_engine) return in_user_browser();
    return "Could not open the portal window: " + opened.error().text;
  }
  std::unique_ptr<bw::BrowserWindow> portal = std::move(*opened);
  auto profile = make_profile_folder(environment.temp_folder);
  if (!profile) return "Could not create the portal profile: " + profile.error();
  // The error code overload keeps a failed removal from throwing; it does not change the outcome.
  const auto remove_profile = [&] {
    std::error_code ignored;
    std::filesystem::remove_all(*profile, ignored);
  };
  if (auto failed = portal->start_browser(*profile, window.url, environment.language)) {
    portal.reset();
    remove_profile();
    return "Could not start the Web Portal: " + *failed + "\n" + bw::engine_install_hint();
  }
  // The loop only borrows: the window belongs to portal, the channel end and the flag to the
  // caller's PortalWindow, and all of them outlive it.
  PortalLoop loop;
  loop.window = portal.get();
  loop.commands = &*window.commands;
  loop.focus_flag = window.focus_flag.get();
  while (!loop.ended) {
    const bool open = portal->serve_events(kPortalWake);
    handle_portal_event(loop, open ? PortalEvent::Wake : PortalEvent::WindowClosed);
  }
  PortalOutcome outcome = std::move(loop.pending_error);
  // The browser works in the profile folder, so it has to be gone before the folder is deleted.
  portal.reset();
  remove_profile();
  return outcome;
}

PortalOutcome run_portal_window(PortalWindow& window) {
  PortalRunner fn;
  {
    // Only the copy is made under the lock. Holding it through the run would block
    // set_portal_window_runner for as long as the portal is open.
    std::lock_guard lock(runner_lock);
    fn = runner();
  }
  return fn ? fn(window) : run_portal_window(window, program_environment());
}

void portal_job(fenwyr_core::channel::Sender<PortalOutcome> sender, PortalWindow window) {
  PortalOutcome outcome = run_portal_window(window);
  // Gives up the channel end and the focus flag before the frame can learn of the outcome.
  window = {};
  // A frame that no longer waits has closed its end; the outcome goes nowhere.
  (void)sender.send(std::move(outcome));
}

}  // namespace haldora::web_portal
