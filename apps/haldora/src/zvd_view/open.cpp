#include "zvd_view/open.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <utility>

#include "haldora/i18n.hpp"
#include "haldora_services/log_files.hpp"
#include "haldora_services/rsa_keys.hpp"
#include "logs/bus_database_map.hpp"
#include "scope/extract.hpp"
#include "zvd/channels.hpp"
#include "zvd/collectors.hpp"
#include "zvd/export.hpp"
#include "zvd/export_driver.hpp"
#include "zvd/export_extract.hpp"
#include "zvd/trace.hpp"

namespace haldora::zvd_view {

namespace fx = fenwyr_files::export_;
namespace zc = zvd::collectors;

namespace {

constexpr std::uint16_t kCanInterfaceKind = 2;
constexpr std::uint16_t kLinInterfaceKind = 32;
// The smallest bus record: header, time stamp and one byte.
constexpr std::uint64_t kLeastBusRecordBytes = 8;

bool trace_record(std::uint8_t code) {
  return code == zc::kPayloadTrigger || code == zc::kPayloadCanFrame || code == zc::kPayloadCanError ||
         code == zc::kPayloadLinFrame;
}

// Rows the trace keeps: bus frames, bus errors and trigger events.
bool trace_row(const zvd::trace::TraceRow& row) {
  return std::holds_alternative<zvd::trace::CanFrameRow>(row.row) ||
         std::holds_alternative<zvd::trace::CanErrorRow>(row.row) ||
         std::holds_alternative<zvd::trace::LinFrameRow>(row.row) ||
         std::holds_alternative<zvd::trace::TriggerEventRow>(row.row);
}

ZvdLogTab loading_tab(const std::filesystem::path& path, bool with_channels) {
  ZvdLogTab tab;
  tab.path = path;
  tab.with_channels = with_channels;
  tab.bus_map = logs::new_bus_database_map({}, {});
  tab.job.emplace();
  tab.job->progress = std::make_shared<common::JobProgress>();
  const std::string key = path.string();
  tab.scope.scope_id = ImHashStr(key.data(), key.size(), ImHashStr("zvd_scope"));
  return tab;
}

}  // namespace

std::vector<std::uint8_t> physical_numbers(std::span<const zvd::blocks::ConfigBlock> blocks, std::uint16_t kind) {
  std::vector<std::uint8_t> numbers;
  for (const zvd::blocks::ConfigBlock& block : blocks) {
    if (block.kind != kind) continue;
    const auto at = zvd::blocks::find_prop(block.props, "PhysicalNumber");
    numbers.push_back(at ? static_cast<std::uint8_t>(zvd::blocks::integer_view(block.props[*at].value)) : 0);
  }
  std::ranges::sort(numbers);
  numbers.erase(std::unique(numbers.begin(), numbers.end()), numbers.end());
  return numbers;
}

void open_log_in_scope(ZvdViewer& viewer, const std::filesystem::path& path, bool with_channels,
                       const gui::GuiContextHandle& context) {
  std::erase_if(viewer.open_errors, [&](const OpenLogError& e) { return e.path == path; });
  for (std::size_t i = 0; i < viewer.tabs.size(); ++i) {
    if (viewer.tabs[i].path == path) {
      viewer.selected = i;
      return;
    }
  }
  if (std::ranges::any_of(viewer.opening, [&](const ZvdLogTab& tab) { return tab.path == path; })) return;
  ZvdLogTab tab = loading_tab(path, with_channels);
  // The databases chosen for the log on screen go with the next one, bus by
  // bus, so logs of one vehicle decode without choosing them again.
  if (viewer.selected < viewer.tabs.size()) {
    logs::carry_over_databases(tab.bus_map, viewer.tabs[viewer.selected].bus_map);
  }
  struct Inputs {
    std::filesystem::path path;
    bool with_channels;
    std::shared_ptr<common::JobProgress> progress;
  };
  file_picker::spawn_background_job(
      tab.job->slot, context, std::string(kOpeningLabel), true, Inputs{path, with_channels, tab.job->progress},
      [](file_picker::JobArgs<Inputs, LogJobMessage> args) {
        load_log_job(std::move(args.sender), std::move(args.inputs.path), args.inputs.with_channels,
                     std::move(args.inputs.progress), std::move(args.ticket));
      });
  viewer.opening.push_back(std::move(tab));
}

void load_log_job(fenwyr_core::channel::Sender<LogJobMessage> sender, std::filesystem::path path,
                  bool with_channels, std::shared_ptr<common::JobProgress> progress,
                  file_picker::PendingJobTicket ticket) {
  LogJobMessage message = [&]() -> LogJobMessage {
    auto opened = haldora_services::log_files::open_check(path, haldora_services::rsa_keys::user_key_store());
    if (!opened) return LogFailed{std::move(opened.error())};
    return load_opened_log(std::make_shared<const zvd::reader::ZvdReader>(std::move(*opened)), with_channels,
                           progress);
  }();
  progress.reset();
  sender.send(std::move(message));
  // The ticket goes with the sender, so the pending count falls as the
  // message becomes visible.
  ticket.release();
}

LogJobMessage load_opened_log(std::shared_ptr<const zvd::reader::ZvdReader> log, bool with_channels,
                              const std::shared_ptr<common::JobProgress>& progress) {
  const zvd::reader::ZvdReader& reader = *log;
  LogLoadResult result;
  result.summary.serial = reader.serial;
  const auto& blocks = reader.config.blocks();
  result.summary.can_buses = physical_numbers(blocks, kCanInterfaceKind);
  result.summary.lin_buses = physical_numbers(blocks, kLinInterfaceKind);
  result.summary.size = reader.file_length;
  result.summary.block_count = blocks.size();
  result.summary.start = reader.start_time;

  const std::uint64_t precision = zvd::blocks::timestamp_precision(reader.config.config_block);
  const auto precision32 = static_cast<std::uint32_t>(precision);
  // The wrap period in seconds.
  const double wrap = static_cast<double>(precision32) * static_cast<double>(reader.timestamp_range) * 1e-6;
  const std::vector<std::uint64_t> slots = zvd::zvd::uid_slot_table(reader, false);
  std::vector<double> offset(slots.size(), 0.0);
  std::vector<double> last(slots.size(), 0.0);
  for (std::size_t uid = 0; uid < slots.size(); ++uid) {
    if (slots[uid] != 0) offset[uid] = wrap;
  }

  common::set_progress_text(*progress, fx::Percent{0});
  common::set_progress_text(*progress, fx::Stage{std::string(zvd::export_::kTraceStage)});
  auto records = zvd::export_::open_records(reader, false);
  if (!records) return LogFailed{zvd::zvd::ZvdExportError::read_failed(records.error()).text()};
  const double origin = static_cast<double>(zvd::export_::first_timestamp(reader)) * reader.tick;
  // Room for as many frames as the log's bytes could hold, up to the limit:
  // pages never written are never made resident, and the list is not
  // copied while it grows.
  result.trace.reserve(static_cast<std::size_t>(
      std::min<std::uint64_t>(kTraceLimit, reader.file_length / kLeastBusRecordBytes + 1)));
  // Sectors are read and collected on a thread of their own meanwhile.
  zvd::export_::RecordBatches batches(std::move(*records), true);

  for (;;) {
    auto many = batches.next_many();
    if (!many) return LogFailed{zvd::zvd::ZvdExportError::read_failed(many.error()).text()};
    if (many->empty()) break;
    for (const zvd::export_::RecordBatches::Batch& batch : *many) {
      for (const zc::ParsedRecord& record : *batch.records) {
        const std::uint8_t code = zc::uid_record_kind(reader.config, record.uid());
        if (!trace_record(code)) continue;
        // Once the trace is full and marked so, a record changes nothing
        // that is kept: its UID's time tables serve its own frames only, and
        // the chart marks only the events of the rows kept.
        if (result.truncated) continue;
        const std::uint16_t uid = record.uid();
        for (zvd::trace::TraceRow& row : zvd::trace::record_trace_rows(reader, record, precision32, false)) {
          const double t = row.time;
          const double back = last[uid] - t;
          if (back > 0.0 && back > wrap / 2.0) offset[uid] += wrap;
          row.time = t - origin + offset[uid];
          last[uid] = t;
          if (row.hidden || !trace_row(row)) continue;
          if (result.trace.size() >= kTraceLimit) {
            result.truncated = true;
            continue;
          }
          // The events of the kept rows mark the chart.
          if (const auto* event = std::get_if<zvd::trace::TriggerEventRow>(&row.row)) {
            result.event_markers.push_back({event->name, row.time, event->value == 1});
          }
          result.trace.push(row);
        }
        if (progress->cancel.is_set()) return LogFailed{std::string(kOpeningCancelled)};
      }
      // A log with few bus records is cancelled between sectors too.
      if (progress->cancel.is_set()) return LogFailed{std::string(kOpeningCancelled)};
      common::set_progress_text(*progress, fx::Percent{batch.percent});
    }
  }
  common::set_progress_text(*progress, fx::Percent{100});
  result.read_statistics = batches.stats();

  if (with_channels) {
    auto channels = scope::data::extract_series(reader, {}, progress);
    if (!channels) return LogFailed{std::move(channels.error())};
    result.channels = std::move(*channels);
  }
  result.log = std::move(log);
  return LogLoaded{std::move(result)};
}

}  // namespace haldora::zvd_view
