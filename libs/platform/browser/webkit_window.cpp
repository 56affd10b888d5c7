// The browser window's engine: a GTK window holding a WebKit view, made as
// an undecorated window and reparented into the program's X11 main window,
// moved with Xlib and shaped with the X Shape extension through GTK.
//
// GTK and WebKit belong to the thread that first set them up: the engine
// keeps one thread of its own for the life of the process, which runs their
// event loop and does every call on them. A portal's thread hands its calls
// to it and waits for each, so any number of portals, one after another,
// each from a thread of its own, meet the same engine.

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <cairo.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <array>
#include <optional>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

#include "platform/browser_window.hpp"

namespace platform::browser_window {
namespace {

// The engine's thread: set up on first use, then serving GTK until the
// process ends. Never destroyed, so that nothing it uses goes away while it
// runs at exit.
class GtkThread {
 public:
  static GtkThread& get() {
    static GtkThread* thread = new GtkThread();
    return *thread;
  }

  // Whether GTK could open the display.
  bool ready() const { return ready_; }

  // Runs `work` on the engine's thread and waits for it; false when GTK
  // could not be set up.
  bool call(const std::function<void()>& work) {
    if (std::this_thread::get_id() == id_) {
      work();
      return true;
    }
    if (!ready_) return false;
    // The caller waits until the engine's thread is through with it, so the
    // call can live on this stack.
    Call call;
    call.work = &work;
    g_main_context_invoke(nullptr, &GtkThread::run_call, &call);
    std::unique_lock lock(call.lock);
    call.finished.wait(lock, [&] { return call.done; });
    return true;
  }

 private:
  struct Call {
    const std::function<void()>* work = nullptr;
    std::mutex lock;
    std::condition_variable finished;
    bool done = false;
  };

  GtkThread() {
    std::mutex lock;
    std::condition_variable started;
    bool up = false;
    std::thread([&] {
      // The program formats numbers itself and must keep the C locale: GTK
      // would otherwise switch the whole process to the user's locale.
      gtk_disable_setlocale();
      const bool ready = gtk_init_check(nullptr, nullptr);
      // The default main context belongs to this thread from here on, so
      // that other threads' calls are queued to it.
      g_main_context_acquire(nullptr);
      GMainLoop* loop = ready ? g_main_loop_new(nullptr, FALSE) : nullptr;
      {
        // Told under the lock: the constructor's locals end as soon as it
        // sees `up`.
        std::lock_guard hold(lock);
        ready_ = ready;
        id_ = std::this_thread::get_id();
        up = true;
        started.notify_one();
      }
      if (loop != nullptr) g_main_loop_run(loop);
    }).detach();
    std::unique_lock hold(lock);
    started.wait(hold, [&] { return up; });
  }

  static gboolean run_call(gpointer data) {
    auto* call = static_cast<Call*>(data);
    (*call->work)();
    // Told under the lock: the caller's `call` ends as soon as it sees
    // `done`.
    std::lock_guard hold(call->lock);
    call->done = true;
    call->finished.notify_one();
    return G_SOURCE_REMOVE;
  }

  bool ready_ = false;
  std::thread::id id_;
};

bool on_gtk(const std::function<void()>& work) { return GtkThread::get().call(work); }

constexpr const char* kNoEngine = "no display the browser can use";

class WebKitWindow final : public BrowserWindow {
 public:
  // Made on the engine's thread.
  explicit WebKitWindow(GtkWidget* window) : window_(window) {
    g_signal_connect(window_, "delete-event", G_CALLBACK(&WebKitWindow::on_delete), this);
    g_signal_connect(window_, "destroy", G_CALLBACK(&WebKitWindow::on_destroy), this);
    g_signal_connect(window_, "button-press-event", G_CALLBACK(&WebKitWindow::on_press), this);
  }

  ~WebKitWindow() override {
    on_gtk([&] {
      if (window_ == nullptr) return;
      GtkWidget* window = window_;
      g_signal_handlers_disconnect_by_data(window, this);
      window_ = nullptr;
      view_ = nullptr;
      gtk_widget_destroy(window);
    });
  }

  // On the engine's thread.
  bool realize(const WindowRequest& request, std::string& error) {
    gtk_window_set_title(GTK_WINDOW(window_), request.title.c_str());
    gtk_window_set_decorated(GTK_WINDOW(window_), FALSE);
    gtk_window_set_resizable(GTK_WINDOW(window_), FALSE);
    gtk_window_set_default_size(GTK_WINDOW(window_), request.width, request.height);
    gtk_widget_add_events(window_, GDK_BUTTON_PRESS_MASK);
    gtk_widget_realize(window_);
    GdkWindow* gdk_window = gtk_widget_get_window(window_);
    if (gdk_window == nullptr || !GDK_IS_X11_WINDOW(gdk_window)) {
      error = "the window has no X11 window";
      return false;
    }
    display_ = GDK_DISPLAY_XDISPLAY(gdk_window_get_display(gdk_window));
    xid_ = GDK_WINDOW_XID(gdk_window);
    parent_ = static_cast<Window>(request.parent);
    XClassHint hint;
    std::string name = request.class_name;
    hint.res_name = name.data();
    hint.res_class = name.data();
    // A parent that is not a window (gone, or never one) must not end the
    // process through GDK's fatal handler: the error is caught here.
    GdkDisplay* gdk_display = gdk_window_get_display(gdk_window);
    gdk_x11_display_error_trap_push(gdk_display);
    XSetClassHint(display_, xid_, &hint);
    XReparentWindow(display_, xid_, parent_, 0, 0);
    XSync(display_, False);
    if (const int code = gdk_x11_display_error_trap_pop(gdk_display); code != 0) {
      error = "the main window cannot hold it (X error " + std::to_string(code) + ")";
      return false;
    }
    return true;
  }

  std::optional<std::string> start_browser(const std::filesystem::path& profile, const std::string& address,
                                           const std::string& language) override {
    // A private browser: nothing of a portal (cookies, logins, caches,
    // the engine's own salts) outlives it, and the engine writes nothing
    // that could reappear in the profile folder after the portal removed it.
    (void)profile;
    std::optional<std::string> failure;
    const bool ran = on_gtk([&] {
      if (window_ == nullptr) {
        failure = "the portal window is gone";
        return;
      }
      WebKitWebContext* context = webkit_web_context_new_ephemeral();
      if (context == nullptr) {
        failure = "the browser could not be made";
        return;
      }
      if (!language.empty()) {
        const gchar* languages[] = {language.c_str(), nullptr};
        webkit_web_context_set_preferred_languages(context, languages);
      }
      GtkWidget* view = webkit_web_view_new_with_context(context);
      g_object_unref(context);
      if (view == nullptr) {
        failure = "the browser view could not be made";
        return;
      }
      WebKitSettings* settings = webkit_web_view_get_settings(WEBKIT_WEB_VIEW(view));
      webkit_settings_set_media_playback_requires_user_gesture(settings, FALSE);
      // Software drawing works on every display, virtual ones included.
      webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
      g_signal_connect(view, "decide-policy", G_CALLBACK(&WebKitWindow::on_decide_policy), this);
      g_signal_connect(view, "load-failed", G_CALLBACK(&WebKitWindow::on_load_failed), this);
      g_signal_connect(view, "load-changed", G_CALLBACK(&WebKitWindow::on_load_changed), this);
      gtk_container_add(GTK_CONTAINER(window_), view);
      gtk_widget_show(view);
      view_ = view;
      webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), address.c_str());
    });
    if (!ran) return std::string(kNoEngine);
    return failure;
  }

  std::optional<PageProblem> take_page_problem() override {
    std::lock_guard lock(state_lock_);
    return std::exchange(problem_, std::nullopt);
  }

  void show_notice(const std::string& heading, const std::string& text) override {
    on_gtk([&] {
      if (view_ == nullptr) return;
      const std::string page =
          "<!doctype html><html><head><meta charset=\"utf-8\"></head>"
          "<body style=\"margin:0;background:#f0f0f0;font-family:sans-serif;color:#202020\">"
          "<div style=\"margin:32px;padding:16px 20px;background:#fff;border:1px solid #c8c8c8;border-left:6px solid "
          "#e69614\"><h2 style=\"margin:0 0 8px 0;font-size:16px\">" +
          escaped(heading) + "</h2><p style=\"margin:0;white-space:pre-wrap;font-size:13px\">" + escaped(text) +
          "</p></div></body></html>";
      // The notice is a page of its own: what its loading reports is not a
      // problem of the portal's.
      showing_notice_ = true;
      const gchar* address = webkit_web_view_get_uri(WEBKIT_WEB_VIEW(view_));
      webkit_web_view_load_alternate_html(WEBKIT_WEB_VIEW(view_), page.c_str(),
                                          address != nullptr ? address : "about:blank", nullptr);
    });
  }

  std::optional<PlaceStep> place(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height,
                                 std::span<const PixelRect> cutouts) override {
    std::optional<PlaceStep> failure;
    if (!on_gtk([&] { failure = place_here(x, y, width, height, cutouts); })) return PlaceStep::Position;
    return failure;
  }

  std::optional<std::string> show() override {
    std::optional<std::string> failure;
    const bool ran = on_gtk([&] {
      if (window_ == nullptr) {
        failure = "the portal window is gone";
        return;
      }
      if (view_ != nullptr) gtk_widget_show(view_);
      gtk_widget_show(window_);
      if (geometry_) {
        const auto [x, y, width, height] = *geometry_;
        XMoveResizeWindow(display_, xid_, x, y, static_cast<unsigned>(width), static_cast<unsigned>(height));
      }
      XFlush(display_);
    });
    if (!ran) return std::string(kNoEngine);
    return failure;
  }

  std::optional<std::string> hide() override {
    std::optional<std::string> failure;
    const bool ran = on_gtk([&] {
      if (window_ == nullptr) {
        failure = "the portal window is gone";
        return;
      }
      if (view_ != nullptr) gtk_widget_hide(view_);
      gtk_widget_hide(window_);
      XFlush(display_);
    });
    if (!ran) return std::string(kNoEngine);
    return failure;
  }

  void focus() override {
    on_gtk([&] {
      if (window_ == nullptr || !gtk_widget_get_visible(window_)) return;
      XRaiseWindow(display_, xid_);
      XSetInputFocus(display_, xid_, RevertToParent, CurrentTime);
      XFlush(display_);
    });
  }

  bool has_focus() override {
    bool inside = false;
    on_gtk([&] { inside = has_focus_here(); });
    return inside;
  }

  bool serve_events(std::chrono::milliseconds wait) override {
    // The engine's thread serves the events; this waits for the time given
    // or until the window was asked to close or went away.
    std::unique_lock lock(state_lock_);
    state_changed_.wait_for(lock, std::max(wait, std::chrono::milliseconds(1)), [&] { return closing_; });
    return !closing_;
  }

 private:
  std::optional<PlaceStep> place_here(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height,
                                      std::span<const PixelRect> cutouts) {
    if (window_ == nullptr) return PlaceStep::Position;
    const cairo_rectangle_int_t whole{0, 0, width, height};
    cairo_region_t* region = cairo_region_create_rectangle(&whole);
    if (cairo_region_status(region) != CAIRO_STATUS_SUCCESS) {
      cairo_region_destroy(region);
      return PlaceStep::Region;
    }
    for (const PixelRect& cut : cutouts) {
      const cairo_rectangle_int_t hole{cut.left, cut.top, cut.right - cut.left, cut.bottom - cut.top};
      if (hole.width <= 0 || hole.height <= 0) continue;
      if (cairo_region_subtract_rectangle(region, &hole) != CAIRO_STATUS_SUCCESS) {
        cairo_region_destroy(region);
        return PlaceStep::Cutout;
      }
    }
    if (width <= 0 || height <= 0) {
      cairo_region_destroy(region);
      return PlaceStep::Position;
    }
    // GTK is told the geometry as well: it applies its own idea of it
    // again whenever the window is shown, and the window was reparented, so
    // its coordinates are the main window's.
    geometry_ = {x, y, width, height};
    gtk_widget_set_size_request(window_, width, height);
    gtk_window_move(GTK_WINDOW(window_), x, y);
    gtk_window_resize(GTK_WINDOW(window_), width, height);
    XMoveResizeWindow(display_, xid_, x, y, static_cast<unsigned>(width), static_cast<unsigned>(height));
    // Both the painted and the input shape: the parts cut away neither show
    // the page nor take the pointer, which reaches the main window there.
    gtk_widget_shape_combine_region(window_, region);
    gtk_widget_input_shape_combine_region(window_, region);
    cairo_region_destroy(region);
    XFlush(display_);
    return std::nullopt;
  }

  bool has_focus_here() {
    if (window_ == nullptr) return false;
    Window focused = 0;
    int revert = 0;
    XGetInputFocus(display_, &focused, &revert);
    // Up the focused window's ancestors to the root; the focused window may
    // be another program's and vanish meanwhile.
    GdkDisplay* gdk_display = gtk_widget_get_display(window_);
    gdk_x11_display_error_trap_push(gdk_display);
    bool inside = false;
    for (int depth = 0; depth < 64 && focused != 0 && focused != PointerRoot; ++depth) {
      if (focused == xid_) {
        inside = true;
        break;
      }
      Window root = 0, parent = 0;
      Window* children = nullptr;
      unsigned count = 0;
      if (XQueryTree(display_, focused, &root, &parent, &children, &count) == 0) break;
      if (children != nullptr) XFree(children);
      if (parent == root || parent == 0) break;
      focused = parent;
    }
    gdk_x11_display_error_trap_pop_ignored(gdk_display);
    return inside;
  }

  void set_closing() {
    {
      std::lock_guard lock(state_lock_);
      closing_ = true;
    }
    state_changed_.notify_all();
  }

  static std::string escaped(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
      switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        default: out += c;
      }
    }
    return out;
  }

  void report(PageProblem problem) {
    std::lock_guard lock(state_lock_);
    problem_ = std::move(problem);
  }

  // An answer the browser would not show (a download, a type it has no
  // viewer for) is not fetched: the user is told what it was instead.
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                   gpointer self) {
    if (type != WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
    auto* response_decision = WEBKIT_RESPONSE_POLICY_DECISION(decision);
    if (!webkit_response_policy_decision_is_main_frame_main_resource(response_decision)) return FALSE;
    if (webkit_response_policy_decision_is_mime_type_supported(response_decision)) return FALSE;
    WebKitURIResponse* response = webkit_response_policy_decision_get_response(response_decision);
    PageProblem problem;
    problem.kind = PageProblem::Kind::NotShowable;
    if (const gchar* uri = webkit_uri_response_get_uri(response)) problem.address = uri;
    if (const gchar* mime = webkit_uri_response_get_mime_type(response)) problem.detail = mime;
    problem.status = static_cast<int>(webkit_uri_response_get_status_code(response));
    webkit_policy_decision_ignore(decision);
    static_cast<WebKitWindow*>(self)->report(std::move(problem));
    return TRUE;
  }

  static gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error, gpointer self) {
    auto* window = static_cast<WebKitWindow*>(self);
    if (window->showing_notice_) return FALSE;
    // A load the user or a refused answer broke off is no failure to report.
    if (error != nullptr && (g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED) ||
                             g_error_matches(error, WEBKIT_POLICY_ERROR,
                                             WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE)))
      return FALSE;
    PageProblem problem;
    problem.kind = PageProblem::Kind::LoadFailed;
    if (uri != nullptr) problem.address = uri;
    if (error != nullptr && error->message != nullptr) problem.detail = error->message;
    window->report(std::move(problem));
    // The notice takes the place of the engine's own error page.
    return TRUE;
  }

  static void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer self) {
    auto* window = static_cast<WebKitWindow*>(self);
    if (event == WEBKIT_LOAD_STARTED) return;
    if (window->showing_notice_) {
      if (event == WEBKIT_LOAD_FINISHED) window->showing_notice_ = false;
      return;
    }
    if (event != WEBKIT_LOAD_COMMITTED) return;
    WebKitWebResource* resource = webkit_web_view_get_main_resource(view);
    WebKitURIResponse* response = resource != nullptr ? webkit_web_resource_get_response(resource) : nullptr;
    if (response == nullptr) return;
    const guint status = webkit_uri_response_get_status_code(response);
    if (status < 400) return;
    PageProblem problem;
    problem.kind = PageProblem::Kind::HttpError;
    problem.status = static_cast<int>(status);
    if (const gchar* uri = webkit_uri_response_get_uri(response)) problem.address = uri;
    if (const char* phrase = soup_status_get_phrase(status)) problem.detail = phrase;
    window->report(std::move(problem));
  }

  static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer self) {
    static_cast<WebKitWindow*>(self)->set_closing();
    // The portal's own end destroys the window.
    return TRUE;
  }
  static void on_destroy(GtkWidget*, gpointer self) {
    auto* window = static_cast<WebKitWindow*>(self);
    window->window_ = nullptr;
    window->view_ = nullptr;
    window->set_closing();
  }
  // A child window gets no keyboard focus from a click by itself: the click
  // gives it, as a click into any part of a window does.
  static gboolean on_press(GtkWidget*, GdkEvent*, gpointer self) {
    auto* window = static_cast<WebKitWindow*>(self);
    if (window->window_ != nullptr) XSetInputFocus(window->display_, window->xid_, RevertToParent, CurrentTime);
    return FALSE;
  }

  // Touched on the engine's thread only.
  GtkWidget* window_ = nullptr;
  GtkWidget* view_ = nullptr;
  Display* display_ = nullptr;
  Window xid_ = 0;
  Window parent_ = 0;
  // The last placement in the main window: x, y, width, height.
  std::optional<std::array<std::int32_t, 4>> geometry_;
  // Set on the engine's thread, waited for on the portal's.
  std::mutex state_lock_;
  std::condition_variable state_changed_;
  bool closing_ = false;
  std::optional<PageProblem> problem_;
  // A notice is loading: its own load events are not the portal's.
  bool showing_notice_ = false;
};

}  // namespace
}  // namespace platform::browser_window

extern "C" __attribute__((visibility("default"))) platform::browser_window::BrowserWindow* haldora_browser_open(
    const platform::browser_window::WindowRequest* request, platform::browser_window::OpenFailure* failure) {
  using namespace platform::browser_window;
  if (!GtkThread::get().ready()) {
    *failure = {true, "no display the browser can use"};
    return nullptr;
  }
  WebKitWindow* window = nullptr;
  const bool ran = on_gtk([&] {
    GdkDisplay* display = gdk_display_get_default();
    if (display == nullptr || !GDK_IS_X11_DISPLAY(display)) {
      *failure = {true, "the browser needs an X11 display"};
      return;
    }
    // A pop-up window: no window manager frames or moves it.
    GtkWidget* gtk_window = gtk_window_new(GTK_WINDOW_POPUP);
    if (gtk_window == nullptr) {
      *failure = {false, "GTK could not make a window"};
      return;
    }
    window = new WebKitWindow(gtk_window);
    std::string error;
    if (!window->realize(*request, error)) {
      *failure = {false, error};
      delete window;  // on this thread already: its end runs here directly
      window = nullptr;
    }
  });
  if (!ran) {
    *failure = {false, kNoEngine};
    return nullptr;
  }
  return window;
}
