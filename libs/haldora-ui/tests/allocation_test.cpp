// form_font runs many times per frame; once its family is installed it
// must not allocate. The test binary's operator new counts the allocations
// of the thread while a counting scope is open.

#include <gtest/gtest.h>

#include <cstdlib>
#include <new>

#include "haldora/editors/winforms/fonts.hpp"
#include "ui_fixture.hpp"

namespace {

thread_local bool t_counting = false;
thread_local int t_allocations = 0;

void* counted_alloc(std::size_t size) {
  if (t_counting) ++t_allocations;
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}

}  // namespace

void* operator new(std::size_t size) { return counted_alloc(size); }
void* operator new[](std::size_t size) { return counted_alloc(size); }
// The non-throwing forms too (std::stable_sort takes its buffer with them):
// every block the replaced deletes free must come from malloc.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  if (t_counting) ++t_allocations;
  return std::malloc(size == 0 ? 1 : size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  if (t_counting) ++t_allocations;
  return std::malloc(size == 0 ? 1 : size);
}
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace {

namespace wf = haldora::editors::winforms;

using FormFontAllocation = ui_test::FormTest;

TEST_F(FormFontAllocation, TheInstalledPathAllocatesNothing) {
  int counted = -1;
  int during_install = -1;
  frame([&](haldora::gui::DrawArea&) {
    t_allocations = 0;
    t_counting = true;
    for (std::uint8_t f = 0; f < 5; ++f) {
      const auto id = wf::form_font(ui.context(), static_cast<wf::FormFontFamily>(f), 8.25f);
      EXPECT_FALSE(id.proportional());
    }
    t_counting = false;
    counted = t_allocations;
  });
  EXPECT_EQ(counted, 0);

  // The counter does see allocations: installing in a new context makes some.
  testkit::gui::FormHarness other;
  wf::use_font_files(other.context(), ui_test::dejavu_tables(), nullptr);
  other.frame([&](haldora::gui::DrawArea&) {
    t_allocations = 0;
    t_counting = true;
    (void)wf::form_font(other.context(), wf::FormFontFamily::MsSansSerif, 8.25f);
    t_counting = false;
    during_install = t_allocations;
  });
  EXPECT_GT(during_install, 0);
}

}  // namespace
