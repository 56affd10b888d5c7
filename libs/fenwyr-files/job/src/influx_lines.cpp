// A channel store sent to an InfluxDB server as line protocol: one line per
// finite value, "<measurement>,signal=<channel> measurement=<value> <ns>".

#include <charconv>
#include <cmath>
#include <limits>

#include "fenwyr_core/netfmt.hpp"
#include "fenwyr_core/unicode.hpp"
#include "fenwyr_files/common.hpp"
#include "fenwyr_files/data/export_job.hpp"
#include "fenwyr_files/export/selection.hpp"
#include "fenwyr_files/parquet_store.hpp"
#include "platform/time_zone.hpp"

namespace fenwyr_files::data::writers {

namespace {

using Limits = std::numeric_limits<std::int64_t>;

// The text is a view into the batch's buffer, so the buffer may be cleared only after the sender
// returns. It is emptied on failure too: the lines of a refused batch are not kept for another
// attempt.
std::expected<void, std::string> send(const BatchSender& sender, InfluxDbBatch& batch) {
  const std::string_view text(reinterpret_cast<const char*>(batch.buffer.data()), batch.buffer.size());
  auto sent = sender ? sender(batch, text, batch.pending_lines)
                     : haldora_services::influxdb::send_batch(batch, text, batch.pending_lines);
  batch.buffer.clear();
  batch.pending_lines = 0;
  return sent;
}

}  // namespace

// Looks ahead in the original name, not in the changed copy, so an earlier replacement does not
// influence a later one. Of two backslashes before "b", the first becomes "/" because a backslash
// follows it, and the second stays.
std::string sendable_name(std::string_view name) {
  std::string out(name);
  for (std::size_t i = 0; i < out.size(); ++i) {
    if (out[i] != '\\') continue;
    const bool last = i + 1 == name.size();
    const auto next = last ? 0u : static_cast<unsigned char>(name[i + 1]);
    // Besides the ASCII controls this catches U+0080 to U+009F, which UTF-8 writes as 0xC2
    // followed by 0x80 to 0x9F.
    const bool control = next < 0x20 || next == 0x7F ||
                         (next == 0xC2 && i + 2 < name.size() && static_cast<unsigned char>(name[i + 2]) >= 0x80 &&
                          static_cast<unsigned char>(name[i + 2]) <= 0x9F);
    if (last || control || next == ' ' || next == ',' || next == '=' || next == '\\') out[i] = '/';
  }
  return out;
}

std::expected<std::int64_t, std::string> start_instant_ns(fenwyr_core::date::DateTime local) {
  namespace tz = platform::time_zone;
  using namespace std::chrono;
  // The offset is looked up for whole seconds, rounded down also before 1970; the fraction stays
  // in `local` and reaches the result.
  const auto whole = floor<seconds>(local);
  const local_seconds wall{whole.time_since_epoch()};
  seconds offset{0};
  if (const tz::LocalLookup r = tz::lookup_local(wall); r.count > 0) {
    offset = r.instants[0].offset;  // the earlier of two instants
  } else if (const tz::LocalLookup before = tz::lookup_local(wall - hours{3}); before.count > 0) {
    offset = before.instants[0].offset;
  }
  std::int64_t shift = 0;
  std::int64_t ns = 0;
  // Local time is UTC plus the offset, so the offset is subtracted: 12:00 at +2 h gives 10:00 UTC.
  // The builtins return true on overflow.
  if (__builtin_mul_overflow(static_cast<std::int64_t>(offset.count()), std::int64_t{1'000'000'000}, &shift) ||
      __builtin_sub_overflow(static_cast<std::int64_t>(local.time_since_epoch().count()), shift, &ns)) {
    return std::unexpected(std::string(kStartOutOfRange));
  }
  return ns;
}

std::int64_t row_time_ns(std::int64_t start_ns, double seconds) {
  const double product = seconds * 1e9;
  std::int64_t delta = 0;
  if (std::isnan(product)) {
    delta = 0;
  } else if (product >= 9.223372036854775807e18) {
    delta = Limits::max();
  } else if (product <= -9.223372036854775808e18) {
    delta = Limits::min();
  } else {
    delta = static_cast<std::int64_t>(std::round(product));
  }
  std::int64_t sum = 0;
  // A sum overflows only when both parts have the same sign, so the sign of the delta tells which
  // limit was passed.
  if (__builtin_add_overflow(start_ns, delta, &sum)) return delta > 0 ? Limits::max() : Limits::min();
  return sum;
}

std::expected<std::uint64_t, std::string> send_to_influxdb(ChannelStore& store, InfluxDbBatch& batch,
                                                           const ExportProgress& progress, const BatchSender& sender) {
  progress.report(export_::Stage{std::string(kSendingStage)});
  progress.report(export_::Percent{0});
  if (auto r = start_reading(store); !r) return std::unexpected(r.error().text());

  const std::string_view trimmed = fenwyr_core::unicode::trim(store.measurement);
  const std::string measurement = trimmed.empty() ? std::string(kDefaultMeasurement)
                                                  : common::escape_line_protocol(sendable_name(trimmed), false);
  // Each channel's line head up to the value. Names are made unique as they
  // are sent: two channels of one name would otherwise be one series on the
  // server, their values at a shared time overwriting each other.
  std::vector<std::string> heads;
  export_::UniqueNames names;
  for (const std::size_t index : row_order(store)) {
    const std::string name =
        index < store.channels.size() ? sendable_name(store.channels[index].name) : std::string();
    // Made unique after sendable_name, which can make names equal: a name "a" ending in a
    // backslash and the name "a/" both come out as "a/".
    const std::string escaped = common::escape_line_protocol(export_::insert_unique_name(name, names), true);
    // Line protocol does not allow an empty tag value, so the whole tag is left out when there is
    // no name.
    heads.push_back(measurement + (escaped.empty() ? std::string() : ",signal=" + escaped) + " measurement=");
  }

  auto start = start_instant_ns(store.start);
  if (!start) return std::unexpected(start.error());

  std::vector<double> row;
  std::string line;
  char time_text[24];
  std::int32_t reported = 0;
  for (;;) {
    auto more = next_row(store, row);
    if (!more) return std::unexpected(more.error().text());
    if (!*more) break;
    // A 64-bit number takes at most 20 characters, so the conversion fits the 24 bytes. One stamp
    // serves all values of the row.
    const auto [end, ec] = std::to_chars(time_text, time_text + sizeof time_text, row_time_ns(*start, row[0]));
    const std::string_view time(time_text, static_cast<std::size_t>(end - time_text));
    // Column 0 holds the row's seconds, so the value in column c belongs to head c - 1.
    for (std::size_t c = 1; c < row.size() && c <= heads.size(); ++c) {
      const double v = row[c];
      // Line protocol has no form for NaN or infinity, so such cells give no line.
      if (!std::isfinite(v)) continue;
      if (batch.cancel && batch.cancel->is_set()) return std::unexpected(std::string(export_::kExportCancelled));
      line.assign(heads[c - 1]);
      fenwyr_core::netfmt::append_general(line, v, 15);
      line.push_back(' ');
      line.append(time);
      line.push_back('\n');
      batch.buffer.insert(batch.buffer.end(), line.begin(), line.end());
      ++batch.pending_lines;
      // Tested after the line is added, so a batch can exceed max_bytes by part of its last line.
      if (batch.pending_lines >= batch.max_lines || batch.buffer.size() >= batch.max_bytes) {
        if (auto s = send(sender, batch); !s) return std::unexpected(s.error());
      }
    }
    const std::int32_t percent = parquet_export::progress_percent(read_progress(store));
    if (percent != reported) {
      progress.report(export_::Percent{percent});
      reported = percent;
    }
  }
  progress.report(export_::Percent{100});
  // Sends the remainder that reached neither limit; a store without finite values sends nothing.
  if (batch.pending_lines > 0) {
    if (auto s = send(sender, batch); !s) return std::unexpected(s.error());
  }
  return batch.lines_written;
}

}  // namespace fenwyr_files::data::writers
