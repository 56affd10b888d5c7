#include <gtest/gtest.h>

#include "app/app.hpp"

namespace program_icon_test {

// The window's icon is the program's own picture at three sizes: square
// RGBA images, a fifth of each covered by the picture at least.
TEST(ProgramIcon, ThreeSizesOfTheProgramsPicture) {
  const auto images = haldora::app::program_icon_images();
  ASSERT_EQ(images.size(), 3u);
  const int sizes[] = {16, 32, 48};
  for (std::size_t i = 0; i < images.size(); ++i) {
    const auto& image = images[i];
    EXPECT_EQ(image.size, sizes[i]);
    ASSERT_EQ(image.pixels.size(), static_cast<std::size_t>(image.size * image.size * 4));
    int opaque = 0;
    for (std::size_t p = 3; p < image.pixels.size(); p += 4) opaque += image.pixels[p] > 200 ? 1 : 0;
    EXPECT_GT(opaque, image.size * image.size / 5) << image.size;
  }
}

}  // namespace program_icon_test
