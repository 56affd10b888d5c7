/*
 * Checks how a graphics adapter is picked. A setting becomes an order of back ends, and
 * choose_adapter applies that order to the adapters found, the window surface and the wish for
 * software rendering. It returns one of the given adapters or an error text that lists them. The
 * remaining tests cover adapter_selector, which takes the software wish from an environment
 * variable, and the sorting of OpenGL renderer names into software and other adapters.
 */
#include "haldora/graphics.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>

namespace haldora::graphics {
namespace {

using enum Backend;
using enum AdapterType;

// Adapters are shared pointers to constant objects, so a test can tell two with equal contents
// apart by their address.
std::shared_ptr<const Adapter> adapter(Backend backend, AdapterType type, std::string name, bool present = true) {
  return std::make_shared<const Adapter>(Adapter{backend, type, std::move(name), present});
}

struct Case {
  const char* what;
  const char* setting;
  bool prefer_software;
  std::vector<std::shared_ptr<const Adapter>> adapters;
  // The surface lists the back ends it can serve. Without one, the adapter's own present flag is
  // ignored as well.
  std::optional<WindowSurface> surface;
  int chosen;  // index into adapters, or -1 for the error
  std::string error;
};

TEST(ChooseAdapter, Cases) {
  const std::string none = "No graphics adapter can draw HALDORA's window (found: none).";
  // The rows fix the order of the criteria. Usability comes first, then hardware before software
  // (or the reverse on request), then the back end's place in the order, then the place in the
  // list. So an OpenGL adapter of type Other beats a DirectX 12 one of type Cpu, and an integrated
  // adapter gains nothing or loses nothing against a discrete one. The error names adapters of
  // back ends outside the order too.
  const std::vector<Case> cases = {
      {"auto prefers DirectX 12", "auto", false,
       {adapter(Vulkan, DiscreteGpu, "V"), adapter(Dx12, DiscreteGpu, "D")}, std::nullopt, 1, ""},
      {"vulkan prefers Vulkan", "vulkan", false,
       {adapter(Dx12, DiscreteGpu, "D"), adapter(Vulkan, DiscreteGpu, "V")}, std::nullopt, 1, ""},
      {"gl prefers OpenGL", "gl", false,
       {adapter(Dx12, DiscreteGpu, "D"), adapter(Gl, IntegratedGpu, "G")}, std::nullopt, 1, ""},
      {"an unknown setting counts as auto", "metal", false,
       {adapter(Vulkan, DiscreteGpu, "V"), adapter(Dx12, DiscreteGpu, "D")}, std::nullopt, 1, ""},
      {"hardware of a later back end beats software of the first", "auto", false,
       {adapter(Dx12, Cpu, "WARP"), adapter(Gl, Other, "G")}, std::nullopt, 1, ""},
      {"software requested: software first, even of the same back end", "auto", true,
       {adapter(Dx12, DiscreteGpu, "D"), adapter(Dx12, Cpu, "WARP")}, std::nullopt, 1, ""},
      {"software requested, none there: hardware", "auto", true,
       {adapter(Gl, VirtualGpu, "VM")}, std::nullopt, 0, ""},
      {"a back end outside the order is never chosen", "auto", false,
       {adapter(Metal, DiscreteGpu, "M"), adapter(Gl, Cpu, "llvmpipe")}, std::nullopt, 1, ""},
      {"the first of two equal adapters", "auto", false,
       {adapter(Dx12, DiscreteGpu, "first"), adapter(Dx12, IntegratedGpu, "second")}, std::nullopt, 0, ""},
      {"an adapter that cannot present is skipped", "auto", false,
       {adapter(Dx12, DiscreteGpu, "D", false), adapter(Vulkan, DiscreteGpu, "V")},
       WindowSurface{{Dx12, Vulkan}}, 1, ""},
      {"no surface for the back end", "auto", false,
       {adapter(Dx12, DiscreteGpu, "D"), adapter(Gl, Cpu, "llvmpipe")}, WindowSurface{{Gl}}, 1, ""},
      {"without a surface every adapter is usable", "auto", false,
       {adapter(Dx12, DiscreteGpu, "D", false)}, std::nullopt, 0, ""},
      {"nothing usable names every adapter in order", "auto", false,
       {adapter(Gl, Other, "Mesa Intel(R) UHD", false), adapter(Vulkan, DiscreteGpu, "RTX", false)},
       WindowSurface{{Gl, Vulkan}}, -1,
       "No graphics adapter can draw HALDORA's window (found: OpenGL \u2013 Mesa Intel(R) UHD, Vulkan \u2013 RTX)."},
      {"other back ends by their short names", "auto", false,
       {adapter(Metal, DiscreteGpu, "M1"), adapter(Noop, Other, "noop")}, std::nullopt, -1,
       "No graphics adapter can draw HALDORA's window (found: metal \u2013 M1, noop \u2013 noop)."},
      {"an empty list", "auto", false, {}, std::nullopt, -1, none},
      {"an empty list with software requested", "gl", true, {}, WindowSurface{{Gl}}, -1, none},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto got =
        choose_adapter(preference_order(c.setting), c.adapters, c.surface ? &*c.surface : nullptr, c.prefer_software);
    if (c.chosen < 0) {
      ASSERT_FALSE(got);
      EXPECT_EQ(got.error(), c.error);
    } else {
      ASSERT_TRUE(got) << got.error();
      // The address is compared, so the result must be the very object from the list and not an
      // equal copy.
      EXPECT_EQ(got->get(), c.adapters[c.chosen].get());
    }
  }
}

TEST(PreferenceOrder, FollowsTheSetting) {
  EXPECT_EQ(preference_order("auto"), (PreferenceOrder{Dx12, Vulkan, Gl}));
  EXPECT_EQ(preference_order("dx12"), (PreferenceOrder{Dx12, Vulkan, Gl}));
  EXPECT_EQ(preference_order("vulkan"), (PreferenceOrder{Vulkan, Dx12, Gl}));
  EXPECT_EQ(preference_order("gl"), (PreferenceOrder{Gl, Dx12, Vulkan}));
  // Settings are matched with their case, so "GL" is unknown and falls back to the same order as
  // "auto".
  EXPECT_EQ(preference_order("GL"), (PreferenceOrder{Dx12, Vulkan, Gl}));
  EXPECT_EQ(preference_order(""), (PreferenceOrder{Dx12, Vulkan, Gl}));
}

TEST(AdapterSelector, ReadsTheSoftwareVariableByPresence) {
  const std::shared_ptr<const Adapter> adapters[] = {adapter(Gl, Other, "hardware"), adapter(Gl, Cpu, "llvmpipe")};
  // The selector is built before the variable changes and gives different answers afterwards, so
  // it reads the variable at each call. Both adapters share a back end, which leaves the software
  // wish as the only thing that decides.
  const adapter_selector selector{preference_order("gl")};
  ::unsetenv("HALDORA_SOFTWARE_GPU");
  EXPECT_EQ((*selector(adapters, nullptr))->name, "hardware");
  ::setenv("HALDORA_SOFTWARE_GPU", "", 1);  // present though empty
  EXPECT_EQ((*selector(adapters, nullptr))->name, "llvmpipe");
  ::unsetenv("HALDORA_SOFTWARE_GPU");
}

TEST(AdapterFromGlRenderer, MesaSoftwareRasterisersAreCpuAdapters) {
  // The software names are recognised by their text. Other renderers become Other, since the
  // string is not used to tell discrete from integrated hardware.
  const std::pair<const char*, AdapterType> cases[] = {
      {"llvmpipe (LLVM 15.0.6, 256 bits)", Cpu},
      {"softpipe", Cpu},
      {"Software Rasterizer (swrast)", Cpu},
      {"Mesa Intel(R) UHD Graphics 620 (KBL GT2)", Other},
      {"NVIDIA GeForce RTX 3060/PCIe/SSE2", Other},
  };
  for (const auto& [renderer, type] : cases) {
    const Adapter a = adapter_from_gl_renderer(renderer);
    EXPECT_EQ(a.type, type) << renderer;
    EXPECT_EQ(a.backend, Gl);
    // The renderer string must arrive unshortened as the adapter's name, which the error text of
    // choose_adapter shows.
    EXPECT_EQ(a.name, renderer);
  }
}

}  // namespace
}  // namespace haldora::graphics
