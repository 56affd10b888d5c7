/*
 * Picks the graphics adapter that draws the window and keeps a description of one for the rest of
 * the process. A setting becomes an order of back ends, choose_adapter searches the offered
 * adapters by that order, and a description can be stored once and read later from any thread.
 */
#include "haldora/graphics.hpp"

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <optional>

namespace haldora::graphics {

// Matches the exact lower-case text, so Vulkan with a capital letter falls to the default order.
PreferenceOrder preference_order(std::string_view setting) noexcept {
  if (setting == "vulkan") return {Backend::Vulkan, Backend::Dx12, Backend::Gl};
  if (setting == "gl") return {Backend::Gl, Backend::Dx12, Backend::Vulkan};
  return {Backend::Dx12, Backend::Vulkan, Backend::Gl};  // "auto", "dx12" and anything else
}

std::string_view backend_name(Backend backend) noexcept {
  switch (backend) {
    case Backend::Vulkan: return "Vulkan";
    case Backend::Dx12: return "DirectX 12";
    case Backend::Gl: return "OpenGL";
    case Backend::Metal: return "metal";
    case Backend::BrowserWebGpu: return "webgpu";
    case Backend::Noop: return "noop";
  }
  return "unknown";
}

// Only the variable's presence counts: a value of 0 requests software rendering too.
bool software_gpu_requested() noexcept { return std::getenv("HALDORA_SOFTWARE_GPU") != nullptr; }

std::expected<std::shared_ptr<const Adapter>, std::string> choose_adapter(
    const PreferenceOrder& order, std::span<const std::shared_ptr<const Adapter>> adapters,
    const WindowSurface* surface, bool prefer_software) {
  const auto usable = [surface](const Adapter& a) {
    if (surface == nullptr) return true;
    return std::ranges::find(surface->backends, a.backend) != surface->backends.end() && a.can_present;
  };
  // Six passes: each kind (hardware, software; reversed on request) over the
  // three preferred back ends, each pass in enumeration order.
  for (int kind = 0; kind < 2; ++kind) {
    // Without prefer_software, kind 0 gives false and searches hardware first; with it, kind 0
    // gives true. Kind is the outer loop, so hardware on the last back end still beats software on
    // the first.
    const bool software = (kind == 0) == prefer_software;
    for (const Backend backend : order) {
      for (const auto& adapter : adapters) {
        if (adapter && adapter->backend == backend && (adapter->type == AdapterType::Cpu) == software &&
            usable(*adapter)) {
          return adapter;
        }
      }
    }
  }

  std::string found;
  for (const auto& adapter : adapters) {
    if (!adapter) continue;
    if (!found.empty()) found += ", ";
    found += backend_name(adapter->backend);
    found += " \u2013 ";
    found += adapter->name;
  }
  if (found.empty()) found = "none";
  return std::unexpected("No graphics adapter can draw HALDORA's window (found: " + found + ").");
}

Adapter adapter_from_gl_renderer(std::string_view renderer) {
  Adapter adapter;
  adapter.backend = Backend::Gl;
  adapter.name = std::string(renderer);
  for (std::string_view software : {"llvmpipe", "softpipe", "swrast"}) {
    // The renderer name decides: llvmpipe, softpipe and swrast are Mesa's CPU rasterisers. Other
    // names keep the type a new Adapter starts with.
    if (renderer.find(software) != std::string_view::npos) adapter.type = AdapterType::Cpu;
  }
  return adapter;
}

namespace {
std::mutex description_mutex;
std::optional<std::string> description;
}  // namespace

std::string adapter_description_text(const Adapter& adapter) {
  return std::string(backend_name(adapter.backend)) + " \u2013 " + adapter.name;
}

bool set_adapter_description(std::string text) {
  std::lock_guard lock(description_mutex);
  // The first description wins; later calls change nothing and get false.
  if (description) return false;
  description = std::move(text);
  return true;
}

std::string adapter_description() {
  std::lock_guard lock(description_mutex);
  return description.value_or(std::string());
}

}  // namespace haldora::graphics
