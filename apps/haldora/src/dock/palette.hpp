#pragma once
// The docking area's colours, shared by its captions, tabs, strips, bars and
// windows.

#include "haldora/editors/winforms.hpp"

namespace haldora::dock::palette {

using editors::winforms::rgb;

inline constexpr ImU32 kAccent = rgb(0x1DA099);       // focused caption, active tab, focused window border
inline constexpr ImU32 kStrip = rgb(0xEFEFF2);        // strips, idle caption, leaf edges
inline constexpr ImU32 kHover = rgb(0xB4DEDB);        // hovered tab, button and bar
inline constexpr ImU32 kBorder = rgb(0xD2D2D2);       // tab, button, body and window borders
inline constexpr ImU32 kWhite = rgb(0xFFFFFF);
inline constexpr ImU32 kDocument = rgb(0xF5F5F5);     // document leaf and empty document area
inline constexpr ImU32 kDarkText = rgb(0x262626);     // caption and strip titles
inline constexpr ImU32 kWhiteVeil = IM_COL32(255, 255, 255, 70);  // hovered button on the accent

}  // namespace haldora::dock::palette
