#include "pro_health/export.hpp"

#include <fmt/format.h>

#include "haldora/common/text.hpp"
#include "platform/atomic_file.hpp"
#include "pro_health/text.hpp"

namespace haldora::pro_health {

std::string_view level_name(ProCheckLevel level) {
  switch (level) {
    case ProCheckLevel::Good:
      return "Good";
    case ProCheckLevel::Info:
      return "Info";
    case ProCheckLevel::Warn:
      return "Warn";
    case ProCheckLevel::Bad:
      return "Bad";
  }
  return "Info";
}

std::string export_text(const ProLogExportSnapshot& snapshot) {
  char taken[64];
  const std::size_t n = std::strftime(taken, sizeof taken, "%Y-%m-%d %H:%M:%S", &snapshot.taken_at);
  std::string out = fmt::format("KOLVEN Zoz health check, {} ({})\n\n", text::trim(snapshot.address),
                                std::string_view(taken, n));
  for (const auto& row : snapshot.rows) {
    out += fmt::format("[{}] {} / {}: {}\n", level_name(row.level), row.group, row.item, row.detail);
  }
  if (snapshot.report_logs) {
    out += "\n4G modem log:\n";
    for (const auto& line : snapshot.report_logs->first) out += "  " + line + "\n";
    out += "\nWi-Fi / 4G failover log:\n";
    for (const auto& line : snapshot.report_logs->second) out += "  " + line + "\n";
  }
  out += "\nviraroz log:\n";
  for (const auto& entry : snapshot.log) {
    common::format_log_entry(common::LogEntry{entry.text, entry.time, entry.count}, out);
    out += '\n';
  }
  return out;
}

std::string default_export_name(const std::tm& local) {
  char stamp[64];
  const std::size_t n = std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H-%M-%S", &local);
  return "Kolven Zoz health " + std::string(stamp, n) + ".log";
}

namespace pane {

void export_log_job(file_picker::JobArgs<ExportInputs, ProLogExportOutcome> args) {
  auto chosen = file_picker::save_file(std::move(args.inputs.dialog));
  // Other dialogs and jobs may start while the file is written.
  if (args.busy) args.busy->release();
  ProLogExportOutcome outcome{ProLogExportOutcome::Cancelled{}};
  if (chosen) {
    const auto written = platform::atomic_file::write_file(*chosen, export_text(args.inputs.snapshot));
    if (written) {
      outcome.kind = ProLogExportOutcome::Saved{};
    } else {
      outcome.kind = ProLogExportOutcome::Failed{written.error().message()};
    }
  }
  args.ticket.release();
  (void)args.sender.send(std::move(outcome));
}

}  // namespace pane

}  // namespace haldora::pro_health
