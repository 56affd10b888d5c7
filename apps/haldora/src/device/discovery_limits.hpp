#pragma once
// How much of one discovery row a network peer may fill.

#include <cstddef>

namespace haldora::device::discovery {

// The bytes one text of a row may hold. A peer's texts are cut to it (at a
// character boundary), and a details part that would pass it is not merged
// in, so no peer can grow a row without bound.
inline constexpr std::size_t kMaxRowText = 2048;

}  // namespace haldora::device::discovery
