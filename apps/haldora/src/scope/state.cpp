#include "scope/state.hpp"

#include <algorithm>
#include <cmath>

namespace haldora::scope {

void set_view(ScopeState& scope, double start, double end) {
  if (!std::isfinite(start) || !std::isfinite(end)) return;
  // Two finite ends may still be too far apart for their width to be a
  // number; such a window could be neither zoomed nor panned.
  const double width = end - start;
  if (!std::isfinite(width) || !(width >= kLeastViewWidth)) return;
  scope.view = {start, end};
}

void zoom_view(ScopeState& scope, double factor) {
  const auto [w0, w1] = scope.view;
  const double d = w1 - w0;
  const double centre = (w0 + w1) * 0.5;
  const double width = std::max(d * factor, kLeastViewWidth);
  const double anchor = d > 0.0 ? (centre - w0) / d : 0.5;
  const double start = centre - anchor * width;
  set_view(scope, start, start + width);
}

void pan_view(ScopeState& scope, double fraction) {
  const auto [w0, w1] = scope.view;
  const double shift = fraction * (w1 - w0);
  set_view(scope, w0 + shift, w1 + shift);
}

void reset_view(ScopeState& scope) {
  if (scope.data_time_range) scope.view = *scope.data_time_range;
  for (ScopeChannel& channel : scope.channels) channel.fixed_range.reset();
}

}  // namespace haldora::scope
