#include "platform/browser_window.hpp"

#include <dlfcn.h>

#include <mutex>
#include <string>

namespace platform::browser_window {

namespace {

// The module's one entry: a window, or nothing with `failure` filled.
using OpenFn = BrowserWindow* (*)(const WindowRequest* request, OpenFailure* failure);

struct LoadedEngine {
  OpenFn open = nullptr;
  std::string error;
};

// Loaded once and never unloaded: the engine keeps threads and handlers of
// its own for the rest of the process.
const LoadedEngine& load(const std::filesystem::path& folder) {
  static std::once_flag once;
  static LoadedEngine loaded;
  std::call_once(once, [&] {
    const std::filesystem::path file = folder / kEngineModule;
    void* handle = ::dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
      const char* why = ::dlerror();
      loaded.error = why != nullptr ? why : file.string() + " could not be loaded";
      return;
    }
    auto* entry = ::dlsym(handle, "haldora_browser_open");
    if (entry == nullptr) {
      loaded.error = file.string() + " has no browser entry";
      return;
    }
    loaded.open = reinterpret_cast<OpenFn>(entry);
  });
  return loaded;
}

}  // namespace

WindowFactory engine(const std::filesystem::path& module_folder) {
  return [module_folder](const WindowRequest& request) -> std::expected<std::unique_ptr<BrowserWindow>, OpenFailure> {
    const LoadedEngine& loaded = load(module_folder);
    if (loaded.open == nullptr) return std::unexpected(OpenFailure{true, loaded.error});
    OpenFailure failure;
    BrowserWindow* window = loaded.open(&request, &failure);
    if (window == nullptr) return std::unexpected(std::move(failure));
    return std::unique_ptr<BrowserWindow>(window);
  };
}

std::string engine_install_hint() { return "WebKitGTK 4.1 (the package libwebkit2gtk-4.1-0) must be installed."; }

}  // namespace platform::browser_window
