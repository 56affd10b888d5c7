// The browser window's engine: a GTK window holding a WebKit view, made as
// an undecorated window and reparented into the program's X11 main window,
// moved with Xlib and shaped with the X Shape extension through GTK.
//
// GTK is set up once per process and then served by one thread at a time:
// the window holds a process-wide lock from its making to its end, so a
// portal that is still ending finishes before the next one starts.

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <cairo.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <string>

#include "platform/browser_window.hpp"

namespace platform::browser_window {
namespace {

std::mutex& gtk_lock() {
  static std::mutex lock;
  return lock;
}

// Whether GTK could open the display; tried once, under the lock.
bool gtk_ready() {
  static int state = -1;
  if (state < 0) {
    // The program formats numbers itself and must keep the C locale: GTK
    // would otherwise switch the whole process to the user's locale.
    gtk_disable_setlocale();
    state = gtk_init_check(nullptr, nullptr) ? 1 : 0;
  }
  return state == 1;
}

class WebKitWindow final : public BrowserWindow {
 public:
  WebKitWindow(std::unique_lock<std::mutex> hold, GtkWidget* window) : hold_(std::move(hold)), window_(window) {
    g_signal_connect(window_, "delete-event", G_CALLBACK(&WebKitWindow::on_delete), this);
    g_signal_connect(window_, "destroy", G_CALLBACK(&WebKitWindow::on_destroy), this);
    g_signal_connect(window_, "button-press-event", G_CALLBACK(&WebKitWindow::on_press), this);
  }

  ~WebKitWindow() override {
    if (window_ != nullptr) {
      GtkWidget* window = window_;
      g_signal_handlers_disconnect_by_data(window, this);
      window_ = nullptr;
      gtk_widget_destroy(window);
    }
    // Lets the engine finish what the destruction queued before the next
    // window may use GTK.
    for (int i = 0; i < 100 && g_main_context_iteration(nullptr, FALSE); ++i) {
    }
  }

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
    const std::string data = (profile / "data").string();
    const std::string cache = (profile / "cache").string();
    WebKitWebsiteDataManager* manager = webkit_website_data_manager_new(
        "base-data-directory", data.c_str(), "base-cache-directory", cache.c_str(), nullptr);
    if (manager == nullptr) return std::string("the browser's data store could not be made");
    WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(manager);
    g_object_unref(manager);
    if (context == nullptr) return std::string("the browser could not be made");
    WebKitCookieManager* cookies = webkit_web_context_get_cookie_manager(context);
    const std::string cookie_file = (profile / "cookies.sqlite").string();
    webkit_cookie_manager_set_persistent_storage(cookies, cookie_file.c_str(),
                                                 WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
    if (!language.empty()) {
      const gchar* languages[] = {language.c_str(), nullptr};
      webkit_web_context_set_preferred_languages(context, languages);
    }
    GtkWidget* view = webkit_web_view_new_with_context(context);
    g_object_unref(context);
    if (view == nullptr) return std::string("the browser view could not be made");
    WebKitSettings* settings = webkit_web_view_get_settings(WEBKIT_WEB_VIEW(view));
    webkit_settings_set_media_playback_requires_user_gesture(settings, FALSE);
    // Software drawing works on every display, virtual ones included.
    webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    gtk_container_add(GTK_CONTAINER(window_), view);
    gtk_widget_show(view);
    view_ = view;
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), address.c_str());
    return std::nullopt;
  }

  std::optional<PlaceStep> place(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height,
                                 std::span<const PixelRect> cutouts) override {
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
    gtk_widget_set_size_request(window_, width, height);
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

  std::optional<std::string> show() override {
    if (window_ == nullptr) return std::string("the portal window is gone");
    if (view_ != nullptr) gtk_widget_show(view_);
    gtk_widget_show(window_);
    XFlush(display_);
    return std::nullopt;
  }

  std::optional<std::string> hide() override {
    if (window_ == nullptr) return std::string("the portal window is gone");
    if (view_ != nullptr) gtk_widget_hide(view_);
    gtk_widget_hide(window_);
    XFlush(display_);
    return std::nullopt;
  }

  void focus() override {
    if (window_ == nullptr || !gtk_widget_get_visible(window_)) return;
    XRaiseWindow(display_, xid_);
    XSetInputFocus(display_, xid_, RevertToParent, CurrentTime);
    XFlush(display_);
  }

  bool has_focus() override {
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

  bool serve_events(std::chrono::milliseconds wait) override {
    bool woken = false;
    const guint timer = g_timeout_add(static_cast<guint>(std::max<std::int64_t>(wait.count(), 1)),
                                      &WebKitWindow::on_timer, &woken);
    // Waits for the first event (the timer at the latest), then serves
    // whatever else is ready.
    g_main_context_iteration(nullptr, TRUE);
    if (!woken) g_source_remove(timer);
    for (int i = 0; i < 1000 && g_main_context_iteration(nullptr, FALSE); ++i) {
    }
    return window_ != nullptr && !close_asked_;
  }

 private:
  static gboolean on_timer(gpointer data) {
    *static_cast<bool*>(data) = true;
    return G_SOURCE_REMOVE;
  }
  static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer self) {
    static_cast<WebKitWindow*>(self)->close_asked_ = true;
    // The portal's own end destroys the window.
    return TRUE;
  }
  static void on_destroy(GtkWidget*, gpointer self) {
    auto* window = static_cast<WebKitWindow*>(self);
    window->window_ = nullptr;
    window->view_ = nullptr;
  }
  // A child window gets no keyboard focus from a click by itself: the click
  // gives it, as a click into any part of a window does.
  static gboolean on_press(GtkWidget*, GdkEvent*, gpointer self) {
    auto* window = static_cast<WebKitWindow*>(self);
    if (window->window_ != nullptr) XSetInputFocus(window->display_, window->xid_, RevertToParent, CurrentTime);
    return FALSE;
  }

  std::unique_lock<std::mutex> hold_;
  GtkWidget* window_ = nullptr;
  GtkWidget* view_ = nullptr;
  Display* display_ = nullptr;
  Window xid_ = 0;
  Window parent_ = 0;
  bool close_asked_ = false;
};

}  // namespace
}  // namespace platform::browser_window

extern "C" __attribute__((visibility("default"))) platform::browser_window::BrowserWindow* haldora_browser_open(
    const platform::browser_window::WindowRequest* request, platform::browser_window::OpenFailure* failure) {
  using namespace platform::browser_window;
  std::unique_lock hold(gtk_lock());
  if (!gtk_ready()) {
    *failure = {true, "no display the browser can use"};
    return nullptr;
  }
  GdkDisplay* display = gdk_display_get_default();
  if (display == nullptr || !GDK_IS_X11_DISPLAY(display)) {
    *failure = {true, "the browser needs an X11 display"};
    return nullptr;
  }
  // A pop-up window: no window manager frames or moves it.
  GtkWidget* gtk_window = gtk_window_new(GTK_WINDOW_POPUP);
  if (gtk_window == nullptr) {
    *failure = {false, "GTK could not make a window"};
    return nullptr;
  }
  auto* window = new WebKitWindow(std::move(hold), gtk_window);
  std::string error;
  if (!window->realize(*request, error)) {
    delete window;
    *failure = {false, error};
    return nullptr;
  }
  return window;
}
