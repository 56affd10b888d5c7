#pragma once
// Helpers to look for painted rectangles in a frame of the docking area.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <ostream>

#include "dock/area.hpp"
#include "panes/context.hpp"
#include "dock_area_host.hpp"
#include "haldora/editors/winforms.hpp"
#include "dock_fixtures.hpp"

// Exact comparisons and readable failures for the toolkit's geometry.
inline bool operator==(const ImVec2& a, const ImVec2& b) { return a.x == b.x && a.y == b.y; }
inline bool operator==(const ImRect& a, const ImRect& b) { return a.Min == b.Min && a.Max == b.Max; }
inline void PrintTo(const ImVec2& v, std::ostream* out) { *out << "(" << v.x << ", " << v.y << ")"; }
inline void PrintTo(const ImRect& r, std::ostream* out) {
  *out << "(" << r.Min.x << ", " << r.Min.y << ")-(" << r.Max.x << ", " << r.Max.y << ")";
}

namespace dock_test {

using haldora::app::PaneContext;
using haldora::app::PaneViewer;

// A vertex painted at the point in the colour (filled rectangles put one
// at each corner).
inline bool painted_at(const ImDrawData& data, ImVec2 at, ImU32 colour) {
  for (int l = 0; l < data.CmdListsCount; ++l) {
    const ImDrawList& list = *data.CmdLists[l];
    for (const ImDrawVert& v : list.VtxBuffer)
      if (v.col == colour && std::fabs(v.pos.x - at.x) < 0.01f && std::fabs(v.pos.y - at.y) < 0.01f) return true;
  }
  return false;
}

// A rectangle filled in the colour: all four corners painted.
inline bool filled(const ImDrawData& data, const ImRect& rect, ImU32 colour) {
  return painted_at(data, rect.Min, colour) && painted_at(data, rect.Max, colour) &&
         painted_at(data, ImVec2(rect.Min.x, rect.Max.y), colour) &&
         painted_at(data, ImVec2(rect.Max.x, rect.Min.y), colour);
}

constexpr ImU32 colour(std::uint32_t hex) { return haldora::editors::winforms::rgb(hex); }

}  // namespace dock_test
