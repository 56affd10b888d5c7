#include "live/log_tab_job.hpp"

#include <algorithm>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

#include <fmt/format.h>

#include "app/job_texts.hpp"
#include "export_options/start_time.hpp"
#include "haldora/file_picker.hpp"
#include "haldora/i18n.hpp"
#include "haldora/i18n_format.hpp"
#include "logs/bus_database_map.hpp"
#include "scope/apply.hpp"
#include "zvd/reader/stats.hpp"
#include "zvd_view/damage_text.hpp"
#include "zvd_view/filter.hpp"
#include "zvd_view/poll.hpp"
#include "zvd_view/status.hpp"

namespace haldora::live {

using namespace zvd_view;

namespace {

constexpr std::string_view kTooEarly =
    "This file ends too early to be a Zov data log. It may be damaged or still being written.";
constexpr std::string_view kCouldNotRead = "This file could not be read: ";

// A failed job's text as the tab shows it. The reading thread's texts are
// English sentences of the readers: the known ones are looked up when drawn,
// and the system's reason after "This file could not be read: " stays as
// given inside the translated frame.
i18n::Text failure_text(std::string text) {
  if (text.starts_with("Raw-state cache")) return i18n::Text::verbatim(std::move(text));
  if (auto stopped = app::worker_stopped_shown(text)) return std::move(*stopped);
  if (text.contains("failed to fill whole buffer") || text.contains("unexpected end of file"))
    return i18n::Text::tr(kTooEarly);
  if (text.starts_with(kCouldNotRead))
    return i18n::Text::trf("This file could not be read: {}", text.substr(kCouldNotRead.size()));
  return i18n::Text::known(std::move(text));
}

void apply_loaded(ZvdLogTab& tab, LogLoadResult result) {
  // A tab loads its log once: the assignment starts empty for its buses.
  tab.bus_map = logs::new_bus_database_map(result.summary.can_buses, result.summary.lin_buses);
  tab.start_time_field =
      export_options::propose_start_time(tab.path, result.log && result.log->start_time_from_name);
  zvd_view::set_counted_status(tab, "{} trace rows", result.trace.size());
  tab.messages.clear();
  tab.selected_row.reset();
  if (auto note = damage_note(result.read_statistics)) tab.messages.push_back(std::move(*note));
  tab.trace_jump = trace_time_jump(result.trace);
  tab.log = std::move(result.log);
  tab.summary = std::move(result.summary);
  tab.trace = std::move(result.trace);
  tab.trace_truncated = result.truncated;
  tab.trace_events = std::move(result.event_markers);
  live::set_trace_filter(tab);
  if (result.channels) scope::apply_channels(tab, std::move(*result.channels));
  const bool any = std::ranges::any_of(tab.scope.channels, [](const scope::ScopeChannel& channel) {
    return channel.series && channel.series->size() != 0;
  });
  if (any) tab.view = LogView::Chart;
}

}  // namespace

void poll_log_tab_job(ZvdLogTab& tab, gui::GuiContext* context) {
  if (!tab.job) return;
  std::optional<LogJobMessage> message;
  // A job gone without its message reads "{label}: worker stopped", kept in
  // English like the reading thread's texts, which the tab looks up when drawn.
  if (auto polled = file_picker::poll_job_text(tab.job->slot, context)) {
    message = *polled ? std::move(**polled) : LogJobMessage(LogFailed{polled->error().english()});
  } else {
    return;
  }
  const bool cancelled = tab.job->progress && tab.job->progress->cancel.is_set();
  const bool decoding = tab.job->kind == TabJobKind::Decoding;
  tab.job.reset();
  std::visit(
      [&](auto& m) {
        using M = std::decay_t<decltype(m)>;
        if constexpr (std::is_same_v<M, LogChannels>) {
          zvd_view::set_counted_status(tab, "{} channels decoded", m.extraction.series.size());
          scope::apply_channels(tab, std::move(m.extraction));
        } else if constexpr (std::is_same_v<M, LogExported>) {
          zvd_view::set_status(tab, std::move(m.text));
        } else if constexpr (std::is_same_v<M, LogFailed>) {
          zvd_view::set_status(tab, failure_text(std::move(m.text)));
          // A cancelled job's error is shown, but the tab is not failed.
          if (!cancelled) tab.status_is_error = true;
          // Kept until the user asks again, so a log that cannot decode is
          // not decoded again on every frame.
          if (decoding) tab.decoding_failed = true;
        } else {
          apply_loaded(tab, std::move(m.result));
        }
      },
      *message);
}

}  // namespace haldora::live
