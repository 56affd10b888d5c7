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
  // The same English words in both languages.
  if (text == kWorkerStoppedUnexpectedly) return i18n::Text::verbatim(std::move(text));
  if (text.contains("failed to fill whole buffer") || text.contains("unexpected end of file"))
    return i18n::Text::tr(kTooEarly);
  if (text.starts_with(kCouldNotRead))
    return i18n::Text::trf("This file could not be read: {}", text.substr(kCouldNotRead.size()));
  return i18n::Text::known(std::move(text));
}

// The start time after a load: a time the user typed into the shown entry
// stays, written out again, while the log's times are not absolute; without
// one the file proposes it.
export_options::StartTimeEntry start_time_after_load(const ZvdLogTab& tab, bool absolute_times) {
  if (tab.start_time_field.proposed) {
    if (auto typed = normalise_start_time(tab.start_time_field.text, absolute_times))
      return {std::move(*typed), true};
  }
  return export_options::propose_start_time(tab.path, absolute_times);
}

void apply_loaded(ZvdLogTab& tab, LogLoadResult result) {
  // The log's own buses, each keeping the databases the tab held for the
  // same bus (those of the log open before it, when there was one).
  logs::BusDatabaseMap next = logs::new_bus_database_map(result.summary.can_buses, result.summary.lin_buses);
  logs::carry_over_databases(next, tab.bus_map);
  tab.bus_map = std::move(next);
  tab.start_time_field = start_time_after_load(tab, result.log && result.log->start_time_from_name);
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
  // The load decodes the logger's own channels only: databases the tab
  // kept for its buses still have to decode theirs, which the Chart and Map
  // views then do.
  tab.channels_stale = std::ranges::any_of(tab.bus_map.entries, [](const logs::BusDatabaseEntry& entry) {
    return !entry.databases.empty();
  });
}

}  // namespace

void poll_log_tab_job(ZvdLogTab& tab, gui::GuiContext* context) {
  if (!tab.job) return;
  std::optional<LogJobMessage> message;
  // A job gone without its message reads kWorkerStoppedUnexpectedly; a job
  // that never started keeps the reason it was refused.
  if (auto polled = file_picker::poll_job_text(tab.job->slot, context)) {
    if (*polled) {
      message = std::move(**polled);
    } else {
      std::string text = polled->error().english();
      if (app::worker_stopped_shown(text)) text = std::string(kWorkerStoppedUnexpectedly);
      message = LogFailed{std::move(text)};
    }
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
