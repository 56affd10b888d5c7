#pragma once
// Value formatters of the logger reports.

#include <string>

#include "kolven_link/link.hpp"

namespace kolven_link::diag {

// The card's product name: its bytes without zero bytes as Latin-1
// characters, trimmed of white space; "IS016" is an embedded card, "EMMC".
std::string card_name(const CardInfo& card);

}  // namespace kolven_link::diag
