/*
 * Gives OpenGL tests a virtual X display of their own and the means to capture and measure what
 * was drawn. XvfbServer owns both the child process and the change to DISPLAY: start waits until
 * the server reports its number before it sets the variable, and the destructor stops the child
 * and puts the variable back. Images hold RGBA bytes without padding, top row first. The colour
 * measurements clip their area to the image before they read pixels, because Image::at does no
 * range check.
 */
#include "testkit/gui/screenshot.hpp"

#include <GL/gl.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stb_image.h>
#include <stb_image_write.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace testkit::gui {

// The static initialiser runs once per process, and its result is kept even when no folder had the
// driver. The handle is never closed, and RTLD_NODELETE keeps the library mapped even if others
// load and close it.
void keep_mesa_driver_loaded() {
  static const bool once = [] {
    std::vector<std::string> folders;
    if (const char* env = std::getenv("LIBGL_DRIVERS_PATH")) folders.emplace_back(env);
    folders.emplace_back("/usr/lib/x86_64-linux-gnu/dri");
    folders.emplace_back("/usr/lib/aarch64-linux-gnu/dri");
    folders.emplace_back("/usr/lib/dri");
    for (const auto& folder : folders) {
      if (::dlopen((folder + "/swrast_dri.so").c_str(), RTLD_NOW | RTLD_NODELETE) != nullptr) return true;
    }
    return false;
  }();
  (void)once;
}

// Changes the environment of the whole process, so windows meant for this display must be opened
// after it returns.
std::expected<XvfbServer, std::string> XvfbServer::start(int width, int height) {
  keep_mesa_driver_loaded();
  int fds[2];
  if (::pipe(fds) != 0) return std::unexpected(std::string("pipe: ") + std::strerror(errno));
  // The child inherits the pipe's write end under the same number, since pipe() sets no
  // close-on-exec flag; Xvfb can therefore be told it as text.
  const std::string fd_text = std::to_string(fds[1]);
  const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";

  const pid_t parent = ::getpid();
  const pid_t pid = ::fork();
  if (pid < 0) {
    ::close(fds[0]);
    ::close(fds[1]);
    return std::unexpected(std::string("fork: ") + std::strerror(errno));
  }
  if (pid == 0) {
    ::close(fds[0]);
    const int null = ::open("/dev/null", O_RDWR);
    if (null >= 0) {
      ::dup2(null, STDIN_FILENO);
      ::dup2(null, STDOUT_FILENO);
      ::dup2(null, STDERR_FILENO);
    }
    // Ends with the test process even when the test is killed.
    ::setpgid(0, 0);
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    // The death signal covers only a parent that ends after prctl. If it ended between fork and
    // prctl, the parent id has already changed and the child leaves by itself.
    if (::getppid() != parent) ::_exit(127);
    ::execlp("Xvfb", "Xvfb", "-displayfd", fd_text.c_str(), "-screen", "0", screen.c_str(), "-nolisten",
             "tcp", "-noreset", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(fds[1]);

  XvfbServer server;
  // Set before the error return below, so that the destructor stops and reaps the child there too.
  server.pid_ = pid;
  // The server writes its display number once it accepts clients.
  std::string number;
  pollfd p{fds[0], POLLIN, 0};
  while (true) {
    // Up to 30 seconds for each byte. If Xvfb can't be run, the wait ends early: the child's exit
    // closes the last write end and read returns 0.
    const int ready = ::poll(&p, 1, 30000);
    if (ready <= 0) break;
    char c = 0;
    const ssize_t n = ::read(fds[0], &c, 1);
    if (n <= 0 || c == '\n') break;
    number.push_back(c);
  }
  ::close(fds[0]);
  // The empty case needs its own test, as all_of is true for an empty string.
  if (number.empty() || !std::all_of(number.begin(), number.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return std::unexpected("Xvfb did not report a display (is the xvfb package installed?)");
  }
  server.display_ = ":" + number;
  // Copied into a string, because the pointer from getenv may not survive the setenv below.
  if (const char* previous = std::getenv("DISPLAY")) {
    server.had_display_ = true;
    server.previous_display_ = previous;
  }
  ::setenv("DISPLAY", server.display_.c_str(), 1);
  ::setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
  return server;
}

// Leaves -1 in the source, so that only one object stops the server and restores DISPLAY.
XvfbServer::XvfbServer(XvfbServer&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)),
      display_(std::move(other.display_)),
      previous_display_(std::move(other.previous_display_)),
      had_display_(other.had_display_) {}

XvfbServer::~XvfbServer() {
  // Also keeps kill from getting -1 or 0, which would signal many processes instead of one.
  if (pid_ <= 0) return;
  ::kill(pid_, SIGTERM);
  int status = 0;
  // Waits again when a signal interrupts, so the child is reaped before DISPLAY is put back.
  while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  if (had_display_) {
    ::setenv("DISPLAY", previous_display_.c_str(), 1);
  } else {
    ::unsetenv("DISPLAY");
  }
}

// Needs 0 <= x < width and 0 <= y < height. In an image 100 wide, pixel (3, 2) starts at byte (200
// + 3) * 4 = 812.
std::array<std::uint8_t, 4> Image::at(int x, int y) const {
  const auto* p = &rgba[(static_cast<std::size_t>(y) * width + x) * 4];
  return {p[0], p[1], p[2], p[3]};
}

// Needs a current OpenGL context, and reads from whichever framebuffer is bound for reading.
Image read_framebuffer(int width, int height) {
  Image image;
  image.width = width;
  image.height = height;
  image.rgba.resize(static_cast<std::size_t>(width) * height * 4);
  std::vector<std::uint8_t> upside_down(image.rgba.size());
  // Rows then follow each other without padding, as the buffer size assumes. The setting stays in
  // the context afterwards.
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, upside_down.data());
  const std::size_t row = static_cast<std::size_t>(width) * 4;
  for (int y = 0; y < height; ++y) {
    // OpenGL delivers the bottom row first: with a height of 3, rows 0, 1, 2 are taken from 2, 1,
    // 0.
    std::memcpy(&image.rgba[y * row], &upside_down[(height - 1 - y) * row], row);
  }
  return image;
}

bool write_png(const Image& image, const std::filesystem::path& file) {
  return stbi_write_png(file.c_str(), image.width, image.height, 4, image.rgba.data(), image.width * 4) != 0;
}

std::expected<Image, std::string> read_png(const std::filesystem::path& file) {
  int width = 0;
  int height = 0;
  int channels = 0;
  // The last argument asks for four channels whatever the file holds, so the size below is right
  // for grey or RGB files too.
  unsigned char* data = stbi_load(file.c_str(), &width, &height, &channels, 4);
  if (data == nullptr) return std::unexpected(std::string(stbi_failure_reason()));
  Image image{width, height, std::vector<std::uint8_t>(data, data + static_cast<std::size_t>(width) * height * 4)};
  stbi_image_free(data);
  return image;
}

// Only the overlap remains: x = -10 with width 30 becomes x = 0 with width 20. An area outside the
// image, or with a negative size, ends up with size 0.
Rect clip(const Image& image, Rect r) {
  const int x0 = std::clamp(r.x, 0, image.width);
  const int y0 = std::clamp(r.y, 0, image.height);
  const int x1 = std::clamp(r.x + r.width, 0, image.width);
  const int y1 = std::clamp(r.y + r.height, 0, image.height);
  return {x0, y0, std::max(0, x1 - x0), std::max(0, y1 - y0)};
}

// Averages red, green and blue on the 0 to 255 scale and ignores alpha. An empty area gives zeros,
// the same as black.
std::array<double, 3> mean_colour(const Image& image, Rect area) {
  const Rect r = clip(image, area);
  std::array<double, 3> sum{};
  for (int y = r.y; y < r.y + r.height; ++y) {
    for (int x = r.x; x < r.x + r.width; ++x) {
      const auto px = image.at(x, y);
      for (int c = 0; c < 3; ++c) sum[c] += px[c];
    }
  }
  const double n = static_cast<double>(r.width) * r.height;
  if (n > 0) {
    for (auto& s : sum) s /= n;
  }
  return sum;
}

// The fraction, 0 to 1, of pixels whose red, green and blue each lie within the tolerance: with 8,
// a channel of 200 accepts 192 to 208. An empty area gives 0.
double share_near(const Image& image, Rect area, std::array<std::uint8_t, 3> colour, int tolerance) {
  const Rect r = clip(image, area);
  std::size_t near = 0;
  for (int y = r.y; y < r.y + r.height; ++y) {
    for (int x = r.x; x < r.x + r.width; ++x) {
      const auto px = image.at(x, y);
      bool close = true;
      for (int c = 0; c < 3; ++c) close = close && std::abs(int(px[c]) - int(colour[c])) <= tolerance;
      near += close ? 1 : 0;
    }
  }
  const double n = static_cast<double>(r.width) * r.height;
  return n > 0 ? static_cast<double>(near) / n : 0.0;
}

// A variable that is set but empty counts as unset. Failure to create the folder is not reported,
// so the returned path may not exist.
std::filesystem::path artifact_dir(const std::filesystem::path& fallback) {
  const char* env = std::getenv("HALDORA_ARTIFACT_DIR");
  std::filesystem::path dir = env != nullptr && *env != '\0' ? std::filesystem::path(env) : fallback;
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  return dir;
}

}  // namespace testkit::gui
