#pragma once
// The console output every command writes through lives with the logger
// flows that print through it; the commands keep their short names.

#include <string_view>

#include "kolven_link/console.hpp"

namespace haldora_cli::console {

using kolven_link::console::Console;
using kolven_link::console::status_line;
using kolven_link::console::write;
using kolven_link::console::write_line;

using kolven_link::console::kFileStatusColumn;
using kolven_link::console::kStatusError;
using kolven_link::console::kStatusOk;
using kolven_link::console::kStatusWait;
// An output written without records its log lost.
inline constexpr std::string_view kStatusLost = "Lost ";

}  // namespace haldora_cli::console
