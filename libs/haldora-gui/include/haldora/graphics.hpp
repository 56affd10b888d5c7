#pragma once
// Choice of the graphics adapter that draws the window. The renderer lists
// the adapters it found; the choice walks them by a preference order of back
// ends taken from the graphics setting, hardware before software (software
// first when HALDORA_SOFTWARE_GPU is set), and names every adapter found
// when none can draw the window.

#include <array>
#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace haldora::graphics {

// Back ends the renderer knows; only the first three occur in preference
// orders, the others come from other platforms.
enum class Backend : std::uint8_t { Dx12, Vulkan, Gl, Metal, BrowserWebGpu, Noop };

// As the renderer reports it. Cpu is a software rasteriser; every other type
// counts as hardware.
enum class AdapterType : std::uint8_t { Other, IntegratedGpu, DiscreteGpu, VirtualGpu, Cpu };

struct Adapter {
  Backend backend = Backend::Gl;
  AdapterType type = AdapterType::Other;
  std::string name;
  // Whether the adapter reports presentation capabilities for the window's
  // surface (the query failing counts as false).
  bool can_present = true;
};

// The window's drawing surface: the back ends it exists for.
struct WindowSurface {
  std::vector<Backend> backends;
};

// The most preferred back end first.
using PreferenceOrder = std::array<Backend, 3>;

// The graphics setting ("auto", "dx12", "vulkan", "gl") as an order; any
// other text counts as "auto".
PreferenceOrder preference_order(std::string_view setting) noexcept;

// "Vulkan", "DirectX 12", "OpenGL", or a short name for other back ends.
std::string_view backend_name(Backend backend) noexcept;

// Presence of HALDORA_SOFTWARE_GPU (any value, also an empty one).
bool software_gpu_requested() noexcept;

// Picks one of `adapters` (enumeration order) or gives the error text that
// lists them. Without a surface every adapter counts as usable.
std::expected<std::shared_ptr<const Adapter>, std::string> choose_adapter(
    const PreferenceOrder& order, std::span<const std::shared_ptr<const Adapter>> adapters,
    const WindowSurface* surface, bool prefer_software);

// What start-up installs as the renderer's adapter selector: it holds the
// order and reads HALDORA_SOFTWARE_GPU when called.
struct adapter_selector {
  PreferenceOrder order;

  std::expected<std::shared_ptr<const Adapter>, std::string> operator()(
      std::span<const std::shared_ptr<const Adapter>> adapters, const WindowSurface* surface) const {
    return choose_adapter(order, adapters, surface, software_gpu_requested());
  }
};

// The one adapter an OpenGL context offers, described by its GL_RENDERER
// text: Mesa's software rasterisers (llvmpipe, softpipe, swrast) are CPU
// adapters, anything else hardware of unknown kind.
Adapter adapter_from_gl_renderer(std::string_view renderer);

// The process-wide description of the adapter that draws the window: the
// back end's name, " – " and the adapter's name, shown by the settings
// window. Only the first set takes; it returns whether it did.
std::string adapter_description_text(const Adapter& adapter);
bool set_adapter_description(std::string text);
// Empty until set.
std::string adapter_description();

}  // namespace haldora::graphics
