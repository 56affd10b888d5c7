/*
 * Runs a graphical program as a child process and deals with its windows through Xlib. A test
 * starts the program, waits until a window with its title is on screen, reads that window's pixels
 * or asks it to close, and then collects the exit code. The process id and the display connection
 * each have one owner: a move empties the source, and the destructor kills the child or closes the
 * connection. The last part checks for the helper tools, then brings up a virtual display and a
 * client connected to it.
 */
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>
#include <utility>

#include "testkit/gui/screenshot.hpp"
#include "testkit/server_process.hpp"

namespace testkit::gui {

std::expected<RunningProgram, std::string> RunningProgram::start(const std::vector<std::string>& argv,
                                                                const std::vector<std::string>& environment) {
  if (argv.empty()) return std::unexpected("no program given");
  // A program under test never asks the real update server: a blank update
  // address switches the check off unless the test names one.
  std::vector<std::string> with_update = {"HALDORA_UPDATE_URL="};
  with_update.insert(with_update.end(), environment.begin(), environment.end());
  const auto pid = testkit::start_program(argv, with_update);
  if (!pid) return std::unexpected(pid.error());
  RunningProgram program;
  program.pid_ = *pid;
  return program;
}

// The source is left with -1, so its destructor returns early and the child is not killed by the
// move out of start().
RunningProgram::RunningProgram(RunningProgram&& other) noexcept : pid_(std::exchange(other.pid_, -1)) {}

RunningProgram::~RunningProgram() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGKILL);
  int status = 0;
  // Waiting after the kill reaps the child, which would otherwise stay a zombie. A signal that
  // interrupts the wait only repeats it.
  while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
}

// Polls every 10 ms and looks once before checking the deadline, so a timeout of 0 still notices a
// child that has already ended. After a timeout pid_ is kept, and the destructor still kills the
// program.
int RunningProgram::wait_for_exit(int timeout_ms) {
  if (pid_ <= 0) return -1;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (true) {
    int status = 0;
    const pid_t r = ::waitpid(pid_, &status, WNOHANG);
    if (r == pid_) {
      // The child is reaped here and the system may reuse its number, so it must not be signalled
      // again.
      pid_ = -1;
      if (WIFEXITED(status)) return WEXITSTATUS(status);
      // Death by a signal is reported as a shell does: SIGKILL, 9, gives 137.
      if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
      return -1;
    }
    if (std::chrono::steady_clock::now() >= deadline) return -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

bool RunningProgram::running() { return pid_ > 0 && ::waitpid(pid_, nullptr, WNOHANG) == 0; }

namespace {

Display* as_display(void* d) { return static_cast<Display*>(d); }

bool titled(Display* d, Window w, const std::string& title) {
  char* name = nullptr;
  if (XFetchName(d, w, &name) == 0 || name == nullptr) return false;
  const bool same = title == name;
  XFree(name);
  return same;
}

// Searches depth first and returns 0 when nothing matches. A window counts only while it is
// viewable, so one created but not yet mapped is passed over.
Window find_window(Display* d, Window parent, const std::string& title) {
  Window root = 0;
  Window up = 0;
  Window* children = nullptr;
  unsigned int count = 0;
  if (XQueryTree(d, parent, &root, &up, &children, &count) == 0) return 0;
  Window found = 0;
  for (unsigned int i = 0; i < count && found == 0; ++i) {
    XWindowAttributes attributes;
    if (XGetWindowAttributes(d, children[i], &attributes) != 0 && attributes.map_state == IsViewable &&
        titled(d, children[i], title)) {
      found = children[i];
    }
    // Goes down into children that do not match too, since a window manager may put a program's
    // window inside a frame of its own.
    if (found == 0) found = find_window(d, children[i], title);
  }
  if (children != nullptr) XFree(children);
  return found;
}

}  // namespace

std::expected<XClient, std::string> XClient::connect() {
  // A null name makes Xlib take the display from the DISPLAY environment variable.
  Display* d = XOpenDisplay(nullptr);
  if (d == nullptr) return std::unexpected("cannot open the X display");
  XClient client;
  client.display_ = d;
  return client;
}

XClient::XClient(XClient&& other) noexcept : display_(std::exchange(other.display_, nullptr)) {}

XClient::~XClient() {
  if (display_ != nullptr) XCloseDisplay(as_display(display_));
}

unsigned long XClient::wait_for_window(const std::string& title, int timeout_ms) {
  Display* d = as_display(display_);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (std::chrono::steady_clock::now() < deadline) {
    XSync(d, False);
    if (const Window w = find_window(d, DefaultRootWindow(d), title)) return w;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return 0;
}

std::expected<Image, std::string> XClient::capture(unsigned long window) {
  Display* d = as_display(display_);
  XWindowAttributes attributes;
  if (XGetWindowAttributes(d, window, &attributes) == 0) return std::unexpected("the window is gone");
  XImage* shot = XGetImage(d, window, 0, 0, attributes.width, attributes.height, AllPlanes, ZPixmap);
  if (shot == nullptr) return std::unexpected("the window's picture cannot be read");
  Image image;
  image.width = attributes.width;
  image.height = attributes.height;
  image.rgba.reserve(static_cast<std::size_t>(image.width) * image.height * 4);
  for (int y = 0; y < image.height; ++y) {
    for (int x = 0; x < image.width; ++x) {
      const unsigned long pixel = XGetPixel(shot, x, y);
      // Each mask is shifted down by its trailing zero bits: with mask 0xFF00, pixel 0x123456
      // gives 0x3400, then 0x34. The bytes come out as red, green, blue and a fixed opaque alpha.
      for (const unsigned long mask : {shot->red_mask, shot->green_mask, shot->blue_mask}) {
        image.rgba.push_back(static_cast<std::uint8_t>((pixel & mask) >> std::countr_zero(mask)));
      }
      image.rgba.push_back(255);
    }
  }
  XDestroyImage(shot);
  return image;
}

bool XClient::request_close(unsigned long window) {
  Display* d = as_display(display_);
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(d, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  // With an empty event mask the message goes to the client that created the window. True means
  // only that it was sent; the program may still refuse to close.
  const bool sent = XSendEvent(d, window, False, NoEventMask, &event) != 0;
  XFlush(d);
  return sent;
}

bool xdotool(std::vector<std::string> args) {
  args.insert(args.begin(), "/usr/bin/xdotool");
  const auto run = testkit::run_program(std::move(args));
  return run && *run == 0;
}

std::expected<DialogDesk, std::string> DialogDesk::start(int width, int height) {
  const std::pair<const char*, const char*> programs[] = {{"/usr/bin/zenity", "--version"},
                                                          {"/usr/bin/xdotool", "version"}};
  // Only whether each tool can be run matters here; its exit code is not looked at.
  for (const auto& [program, ask] : programs) {
    const auto run = testkit::run_program({program, ask});
    if (!run) return std::unexpected(std::string(program) + " is missing (scripts/install-deps)");
  }
  // The server has to come first, because the client connects to a display that must already
  // exist.
  auto server = XvfbServer::start(width, height);
  if (!server) return std::unexpected(server.error());
  auto client = XClient::connect();
  if (!client) return std::unexpected(client.error());
  return DialogDesk{std::move(*server), std::move(*client)};
}

}  // namespace testkit::gui
