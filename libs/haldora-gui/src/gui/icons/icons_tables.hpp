#pragma once
// The tables written by the icon_pack build step.

#include <cstddef>

#include "haldora/icons.hpp"

namespace haldora::icons::tables {

using Row = PictureRow;
extern const Row kSvgRows[];
extern const std::size_t kSvgRowCount;
extern const Row kRasterRows[];
extern const std::size_t kRasterRowCount;

}  // namespace haldora::icons::tables
