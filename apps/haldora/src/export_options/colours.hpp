#pragma once
// The few colours of the export window's own texts.

#include "haldora/editors/winforms.hpp"

namespace haldora::export_options {

inline constexpr ImU32 kWarningColour = editors::winforms::rgb(0xB35C00);
inline constexpr ImU32 kErrorColour = editors::winforms::rgb(0xC92A2A);
inline constexpr ImU32 kPassedColour = editors::winforms::rgb(0x2F9E44);
inline constexpr ImU32 kGreyText = editors::winforms::rgb(0x6D6D6D);

}  // namespace haldora::export_options
