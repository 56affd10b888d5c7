// Writes a CAN ASCII, a PCAN and a comma-separated trace file of a fixed
// set of rows the way the log export does: the header lines of
// fenwyr_files::trace::header_text, then every row text through
// fenwyr_files::trace::write_row, all through the export's cancellable
// writer, committed at the end. Also writes the list of frames they hold,
// one per line, for check_trace_writer.py.
//
// Usage: trace_writer_sample <folder>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "fenwyr_core/netfmt.hpp"
#include "fenwyr_files/export/cancel.hpp"
#include "fenwyr_files/text_trace.hpp"
#include "zvd/trace.hpp"

namespace {

using namespace zvd::trace;
namespace ft = fenwyr_files::trace;

TraceRow frame(double time, std::uint32_t id, std::vector<std::uint8_t> data, bool extended, bool fd, bool brs,
               bool tx, std::uint8_t bus) {
  TraceRow r;
  r.time = time;
  CanFrameRow c;
  c.length = static_cast<std::uint16_t>(data.size());
  c.data = std::move(data);
  c.id = id;
  c.extended = extended;
  c.fd = fd;
  c.brs = brs;
  c.tx = tx;
  c.bus = bus;
  r.row = std::move(c);
  return r;
}

std::vector<std::uint8_t> counting(std::size_t n) {
  std::vector<std::uint8_t> v(n);
  for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<std::uint8_t>(i * 11 + 3);
  return v;
}

template <class RowText>
bool write_trace(const std::filesystem::path& path, ft::TraceMode mode, ft::DateTime start,
                 const std::vector<TraceRow>& rows, RowText text) {
  auto stream = fenwyr_files::export_::create_cancellable_writer(path, fenwyr_files::export_::ExportCancel());
  if (!stream) return false;
  if (!stream->write_all(ft::header_text(mode, start))) return false;
  ft::TraceWriter writer(*stream, start, mode);
  for (const TraceRow& r : rows) {
    // As the export does: a row with no text in this format is left out.
    const std::string t = text(r);
    if (t.empty()) continue;
    if (!ft::write_row(writer, t)) return false;
  }
  return static_cast<bool>(stream->commit());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: trace_writer_sample <folder>\n");
    return 2;
  }
  const std::filesystem::path dir = argv[1];
  using namespace std::chrono;
  // 2021-03-05 14:07:09.250 local time.
  const ft::DateTime start = local_days{year{2021} / 3 / 5} + hours{14} + minutes{7} + seconds{9} + milliseconds{250};

  std::vector<TraceRow> rows = {
      frame(0.000125, 0x123, {0x01, 0x02}, false, false, false, false, 0),
      frame(1.5, 0x7FF, counting(8), false, false, false, true, 1),
      frame(2.25, 0x18FEF100, {0xAB, 0xCD, 0xEF}, true, false, false, false, 0),
      frame(3.0, 0x0, {}, false, false, false, false, 3),
      frame(4.0, 0x1ABCDEF0, counting(64), true, true, true, false, 0),
      frame(5.0, 0x10, counting(12), false, true, false, true, 1),
      frame(61.0, 0x11, counting(5), false, true, true, false, 0),
      frame(3600.5, 0x12, {0x55}, false, false, false, true, 2),
  };
  TraceRow err;
  err.time = 7.0;
  err.row = CanErrorRow{0, false, 1, 4, 7};
  rows.push_back(err);
  TraceRow trigger;
  trigger.time = 8.0;
  trigger.row = TriggerEventRow{"Start", 1};
  rows.push_back(trigger);

  const bool ok =
      write_trace(dir / "writer.asc", ft::TraceMode::CanAscii, start, rows,
                  [](const TraceRow& r) { return asc_row_text(r, false); }) &&
      write_trace(dir / "writer.trc", ft::TraceMode::PcanTrace, start, rows,
                  [](const TraceRow& r) { return trc_row_text(r, false); }) &&
      write_trace(dir / "writer.cst", ft::TraceMode::CommaSeparated, start, rows,
                  [](const TraceRow& r) { return cst_row_text(r, false).value_or(std::string()); });
  if (!ok) {
    std::fprintf(stderr, "trace_writer_sample: writing failed\n");
    return 1;
  }

  // kind time id extended fd brs tx bus hex-data
  std::ofstream list(dir / "frames.txt", std::ios::binary);
  for (const TraceRow& r : rows) {
    if (const auto* c = std::get_if<CanFrameRow>(&r.row)) {
      list << "frame " << fenwyr_core::netfmt::format_double(r.time) << ' ' << c->id << ' ' << c->extended << ' '
           << c->fd << ' ' << c->brs << ' ' << c->tx << ' ' << c->remote << ' ' << c->length << ' ' << int(c->bus)
           << ' '
           << (c->data.empty() ? "-" : hex_bytes_text(c->data)) << '\n';
    } else if (const auto* e = std::get_if<CanErrorRow>(&r.row)) {
      list << "error " << fenwyr_core::netfmt::format_double(r.time) << ' ' << int(e->bus) << '\n';
    }
  }
  return list ? 0 : 1;
}
