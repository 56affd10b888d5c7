// A scope layout file is outside input: any text either fails with a
// message or reads to a layout that, written from a scope that holds it,
// reads back to the same view, cursors, time axis and channels (names with
// a carriage return take a blank for it, as the writer keeps each name on
// its line).
#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include "scope/layout_file.hpp"

namespace {

bool same_bits(double x, double y) { return std::bit_cast<std::uint64_t>(x) == std::bit_cast<std::uint64_t>(y); }

bool same_cursor(const std::optional<double>& x, const std::optional<double>& y) {
  return x.has_value() == y.has_value() && (!x || same_bits(*x, *y));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace sc = haldora::scope;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto layout = sc::parse_layout_text(text);
  if (!layout) {
    if (layout.error().empty()) std::abort();
    return 0;
  }
  sc::ScopeState scope;
  if (layout->view) scope.view = *layout->view;
  scope.cursors.a = layout->cursor_a;
  scope.cursors.b = layout->cursor_b;
  scope.time_axis = layout->time_axis;
  for (const auto& entry : layout->channels) {
    auto series = std::make_shared<sc::ChannelSeries>();
    series->name = entry.display_name;
    scope.channels.push_back({std::nullopt, series, entry.colour, entry.visible});
  }
  const auto again = sc::parse_layout_text(sc::save_layout_text(scope));
  if (!again || !again->view) std::abort();
  if (!same_bits(again->view->first, scope.view.first) || !same_bits(again->view->second, scope.view.second)) {
    std::abort();
  }
  if (!same_cursor(again->cursor_a, layout->cursor_a) || !same_cursor(again->cursor_b, layout->cursor_b)) std::abort();
  if (again->time_axis != layout->time_axis || again->channels.size() != layout->channels.size()) std::abort();
  for (std::size_t k = 0; k < layout->channels.size(); ++k) {
    std::string name = layout->channels[k].display_name;
    std::replace(name.begin(), name.end(), '\r', ' ');
    const auto& back = again->channels[k];
    if (back.display_name != name || back.visible != layout->channels[k].visible ||
        back.colour != layout->channels[k].colour) {
      std::abort();
    }
  }
  return 0;
}
