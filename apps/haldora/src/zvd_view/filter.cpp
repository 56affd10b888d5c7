#include "zvd_view/filter.hpp"

#include <algorithm>
#include <utility>

#include "live/texts.hpp"

namespace haldora::zvd_view {

bool filter_trace_rows_step(ZvdLogTab& tab) {
  TraceFilter& filter = tab.filter;
  std::optional<std::string> pattern = std::exchange(filter.pending, std::nullopt);
  if (!pattern) return false;
  if (!filter.matches) filter.matches.emplace();
  const std::size_t total = tab.trace.size();
  const std::size_t end = std::min(total, filter.resume + kFilterStepRows);
  for (std::size_t i = filter.resume; i < end; ++i) {
    if (live::row_matches(live::format_trace_row(tab.trace, i), *pattern))
      filter.matches->push_back(static_cast<std::uint32_t>(i));
  }
  if (end < total) {
    filter.pending = std::move(pattern);
    filter.resume = end;
    return true;
  }
  return false;
}

}  // namespace haldora::zvd_view

namespace haldora::live {

void set_trace_filter(zvd_view::ZvdLogTab& tab) {
  std::string pattern = filter_pattern(tab.filter.text);
  if (pattern.empty()) {
    tab.filter.matches.reset();
    tab.filter.pending.reset();
    return;
  }
  tab.filter.matches.emplace();
  tab.filter.pending = std::move(pattern);
  tab.filter.resume = 0;
  zvd_view::filter_trace_rows_step(tab);
}

}  // namespace haldora::live
