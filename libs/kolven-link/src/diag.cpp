/*
 * Collects what a logger reports about itself and turns it into titled sections of label and value
 * rows. Gathering stores a value or an error text per item, so one failed read costs its own rows
 * and leaves the rest of the report standing. The report builders work on that gathered data and
 * do no link traffic; the NFC query is a separate exchange with its own section. The hardware page
 * is decoded through its table of field lengths, from which the position of a field is computed.
 */
#include "kolven_link/diag.hpp"

#include <algorithm>
#include <bit>
#include <cstring>
#include <ctime>

#include <fmt/format.h>

#include "fenwyr_core/unicode.hpp"
#include "fenwyr_core/utf8.hpp"
#include "kolven_link/model.hpp"

namespace kolven_link::diag {

using namespace std::chrono;

void push_row(ReportSection& section, std::string_view label, std::string_view value) {
  section.rows.push_back({std::string(label), std::string(value)});
}

void push_row_owned(ReportSection& section, std::string_view label, std::string&& value) {
  section.rows.push_back({std::string(label), std::move(value)});
}

std::string failure_text(std::string_view error) { return fmt::format("(could not be read: {})", error); }

namespace {

// Counts code points rather than bytes, so that a label with multibyte characters is padded
// correctly in print_rows.
std::size_t characters(std::string_view text) {
  std::size_t n = 0;
  for (std::size_t i = 0; i < text.size(); i += fenwyr_core::utf8::decode_at(text, i).length) ++n;
  return n;
}

std::string trimmed(std::string_view text) { return std::string(fenwyr_core::unicode::trim(text)); }

std::string date_text(sys_days day) {
  const year_month_day ymd(day);
  return fmt::format("{:04}-{:02}-{:02}", static_cast<int>(ymd.year()), static_cast<unsigned>(ymd.month()),
                     static_cast<unsigned>(ymd.day()));
}

// Keeps a row in the report whatever the outcome of its read: the value as `show` formats it, or
// the failure text in its place.
template <class T>
std::string value_or_failure(const ReadOr<T>& r, const auto& show) {
  return r ? show(*r) : failure_text(r.error());
}

}  // namespace

// ---- gathering -------------------------------------------------------------

std::int64_t unix_seconds_now() {
  // Counts from the epoch in UTC, unlike pc_clock_seconds, which counts the local wall clock.
  return duration_cast<seconds>(system_clock::now().time_since_epoch()).count();
}

// Does not fail as a whole; each read leaves its value or its error text in its own field. The
// order of the reads matters, because the status sets the link flags that the log counts need, and
// the first log count goes before the card information.
LoggerInfo gather_info(LoggerLink& link, const LoggerIdentity& identity, const UnixNow& now) {
  LoggerInfo info;
  info.is_network = link.is_network();
  info.identity = identity;
  info.pc_time = now();
  // These fields start out with the locked text, so the early return for a locked logger leaves a
  // complete record. Past that return each of them is overwritten.
  const auto locked = std::unexpected(std::string(kLockedText));
  info.clock = locked;
  info.status = locked;
  info.card = locked;
  info.config = locked;
  if (identity.locked) return info;

  if (auto c = link.read_clock()) {
    info.clock = *c;
  } else {
    info.clock = std::unexpected(c.error().text());
  }

  // At feature level 0 no status is requested. The text stored here then makes the partition count
  // below fall back to 1.
  if (identity.feature_level == 0) {
    info.status = std::unexpected(std::string("not reported before firmware 1.42"));
  } else if (auto s = link.read_status()) {
    // An answer without a record becomes a default StatusRecord and still counts as a successful
    // read.
    info.status = s->value_or(StatusRecord{});
    // The log-count reads below address partitions by this count.
    link.set_link_flags({link.get_link_flags().feature_level, info.status->partitions});
  } else {
    info.status = std::unexpected(s.error().text());
  }

  // Read over USB only. On a network link the field keeps its initial state, and info_report then
  // looks up no board type.
  if (!info.is_network) {
    // The hardware page is put together from two reads: 128 data bytes, then the 64 field lengths
    // from page 3. Either one failing gives up the whole page, as the data cannot be divided into
    // fields without the lengths.
    if (auto lengths = link.read_page(3); !lengths) {
      info.hardware_page = std::unexpected(lengths.error().text());
    } else if (auto data = link.read_hardware_page(); !data) {
      info.hardware_page = std::unexpected(data.error().text());
    } else {
      HardwarePage page;
      std::copy(data->begin(), data->end(), page.bytes.begin());
      std::copy(lengths->begin(), lengths->end(), page.bytes.begin() + 128);
      info.hardware_page = page;
    }
  }

  if (auto c = link.read_config_info()) {
    info.config = *c;
  } else {
    info.config = std::unexpected(c.error().text());
  }

  // A failed status and a partition count of 0 or 1 all mean one partition, the whole card.
  const unsigned count = info.status && info.status->partitions >= 2 ? info.status->partitions : 1;
  const auto log_count = [&](std::uint8_t partition) -> ReadOr<std::uint16_t> {
    auto r = link.read_bounded_log_count(partition);
    if (!r) return std::unexpected(r.error().text());
    return *r;
  };
  // Master's count is read before the card information because this read also selects Master. On a
  // card with several partitions its failure leaves the selection unknown, so the card is not
  // asked; with a single partition the card is read regardless.
  auto master = log_count(0);
  if (count < 2 || master) {
    if (auto c = link.read_card_info()) {
      info.card = *c;
    } else {
      info.card = std::unexpected(c.error().text());
    }
  } else {
    // The card information describes the selected partition.
    info.card = std::unexpected(std::string("Master partition could not be selected"));
  }
  // Master goes in first so that an index in log_counts is the partition number, which
  // partition_label relies on. Three partitions give the indices 0, 1 and 2, and a failed count
  // keeps its place as an error.
  info.log_counts.push_back(std::move(master));
  for (unsigned p = 1; p < count; ++p) info.log_counts.push_back(log_count(static_cast<std::uint8_t>(p)));
  return info;
}

// ---- the information report ------------------------------------------------

namespace {

std::string build_text(std::uint8_t kind) {
  switch (kind) {
    case 0:
      return "release";
    case 1:
      return "A (test build)";
    case 2:
      return "B (test build)";
    case 3:
      return "RC (release candidate)";
    default:
      return "unknown";
  }
}

std::string feature_text(std::uint8_t level) {
  switch (level) {
    case 0:
      return "0 (before 1.42: no partitions)";
    case 1:
      return "1 (partitions)";
    default:
      return "2 (partitions, lock, micro type)";
  }
}

// No value stands for a locked logger. The number is read as signed, so 0xFFFF becomes -1 and is
// shown as not reported, like 0, while 628 gives "NXP LPC54628".
std::string micro_text(const std::optional<std::uint16_t>& micro) {
  if (!micro) return std::string(kLockedText);
  const auto n = static_cast<std::int16_t>(*micro);
  return n > 0 ? fmt::format("NXP LPC54{}", n) : "not reported";
}

std::string drift_text(std::int64_t d) {
  if (d == 0) return "0 s";
  // The magnitude is formed in unsigned arithmetic because negating the smallest int64 value would
  // overflow. A drift of 7200 gives "+7200 s (2.0 h ahead)", -90000 gives "-90000 s (1.0 days
  // behind)", and below an hour just the seconds and the direction appear.
  const std::uint64_t magnitude = d < 0 ? 0 - static_cast<std::uint64_t>(d) : static_cast<std::uint64_t>(d);
  std::string extra;
  if (magnitude >= 86400) {
    extra = fmt::format("{:.1f} days ", static_cast<double>(magnitude) / 86400.0);
  } else if (magnitude >= 3600) {
    extra = fmt::format("{:.1f} h ", static_cast<double>(magnitude) / 3600.0);
  }
  return fmt::format("{:+} s ({}{})", d, extra, d > 0 ? "ahead" : "behind");
}

// clock_text takes 32 bits. A time outside that range is printed as a plain number instead of
// being cut to a wrong date.
std::string pc_time_text(std::int64_t t) {
  if (t >= 0 && t <= 0xFFFFFFFFll) return clock_text(static_cast<std::uint32_t>(t));
  return std::to_string(t);
}

// The first three groups are stored with the low byte first, the last eight bytes in reading
// order. The bytes 00 to 0f therefore print as 03020100-0504-0706-0809-0a0b0c0d0e0f.
std::string guid_text(const kvusb::types::Identifier& id) {
  const auto le = [&](std::size_t at, std::size_t n) {
    std::uint32_t v = 0;
    for (std::size_t i = 0; i < n; ++i) v |= static_cast<std::uint32_t>(id[at + i]) << (8 * i);
    return v;
  };
  std::string out = fmt::format("{:08x}-{:04x}-{:04x}-", le(0, 4), le(4, 2), le(6, 2));
  for (std::size_t i = 8; i < 16; ++i) {
    if (i == 10) out += '-';
    out += fmt::format("{:02x}", id[i]);
  }
  return out;
}

std::string partition_label(std::size_t i) {
  if (i == 0) return "Logs on Master";
  if (i <= 3) return fmt::format("Logs on Backup {}", i);
  return "Logs on Partition";
}

}  // namespace

std::vector<ReportSection> info_report(const LoggerInfo& info, std::optional<std::string_view> config_name) {
  const auto& id = info.identity;
  std::vector<ReportSection> out;

  ReportSection logger{"Logger", {}};
  // A network link keeps this initial model. Over USB the serial text and the board type decide,
  // and an unread hardware page passes no board type.
  LoggerModel m = LoggerModel::Zoz;
  if (!info.is_network) {
    std::optional<std::uint64_t> board;
    if (info.hardware_page && *info.hardware_page) board = board_type(**info.hardware_page);
    m = model::logger_model(id.serial_text, false, board);
  }
  push_row(logger, "Model", model::model_text(m));
  push_row_owned(logger, "Serial number", trimmed(id.serial_text));
  push_row_owned(logger, "Serial", trimmed(id.serial_number));
  push_row(logger, "Connection", info.is_network ? "Wi-Fi (TCP/IP)" : "USB");
  push_row(logger, "Locked", id.locked ? "yes" : "no");
  out.push_back(std::move(logger));

  ReportSection firmware{"Firmware", {}};
  push_row_owned(firmware, "Version", trimmed(id.version_text));
  push_row_owned(firmware, "Build", build_text(id.firmware.release_kind));
  push_row_owned(firmware, "Feature level", feature_text(id.feature_level));
  push_row_owned(firmware, "Microcontroller", micro_text(id.microcontroller));
  out.push_back(std::move(firmware));
  // A locked logger's report ends after the Logger and Firmware sections, as the remaining fields
  // hold nothing but the locked text.
  if (id.locked) return out;

  ReportSection clock{"Clock", {}};
  push_row_owned(clock, "Logger time", value_or_failure(info.clock, [](std::uint32_t s) { return clock_text(s); }));
  push_row_owned(clock, "PC time", pc_time_text(info.pc_time));
  // The difference is logger minus PC, so a positive drift means that the logger is ahead. A
  // failed clock read shows its error in this row as well as in the logger time row.
  push_row_owned(clock, "Logger vs PC", value_or_failure(info.clock, [&](std::uint32_t s) {
                   return drift_text(static_cast<std::int64_t>(s) - info.pc_time);
                 }));
  out.push_back(std::move(clock));

  ReportSection sd{"SD card", {}};
  if (info.log_counts.size() >= 2) push_row(sd, "Space applies to", "Master");
  if (!info.card) {
    push_row_owned(sd, "Card", failure_text(info.card.error()));
  } else {
    const auto& c = *info.card;
    push_row_owned(sd, "Type", card_name(c));
    push_row_owned(sd, "Version", std::to_string(c.version));
    push_row_owned(sd, "Block size", fmt::format("{} bytes", c.block_size));
    // 2048 sectors make one megabyte, which takes a sector as 512 bytes whatever block size the
    // card reports. 62333952 sectors give 30436 after the remainder is dropped, shown as "30,436
    // MB (29.7 GB)".
    push_row_owned(sd, "Capacity", size_text(c.total_sectors / 2048));
    std::string free = size_text(c.free_sectors / 2048);
    // A card reporting no sectors gets no percentage, which would need a division by zero.
    if (c.total_sectors != 0) {
      free += fmt::format(" ({:.0f} % free)", static_cast<double>(c.free_sectors) * 100.0 / c.total_sectors);
    }
    push_row_owned(sd, "Free space", std::move(free));
  }
  push_row_owned(sd, "Partitions", value_or_failure(info.status, [](const StatusRecord& s) {
                   return s.partitions < 2 ? std::string("1 (whole card)") : std::to_string(s.partitions);
                 }));
  for (std::size_t i = 0; i < info.log_counts.size(); ++i) {
    push_row_owned(sd, partition_label(i), value_or_failure(info.log_counts[i], [](std::uint16_t n) {
                     return fmt::format("{} {}", n, n == 1 ? "log" : "logs");
                   }));
  }
  out.push_back(std::move(sd));

  ReportSection config{"Active configuration", {}};
  if (!info.config) {
    push_row_owned(config, "Configuration", failure_text(info.config.error()));
  } else if (info.config->size == 0) {
    push_row(config, "Configuration", "none");
  } else {
    push_row(config, "Name", config_name ? *config_name : "(no log on the card carries it)");
    push_row_owned(config, "GUID", guid_text(info.config->identifier));
    push_row_owned(config, "Size", fmt::format("{} bytes", info.config->size));
  }
  out.push_back(std::move(config));
  return out;
}

std::string print_rows(std::span<const ReportSection> sections) {
  // The first pass finds the widest label over all sections, so the values line up through the
  // whole text and not just within a section. With a widest label of 8, "Type" gets four spaces of
  // padding and then the one separating space.
  std::size_t width = 0;
  for (const auto& s : sections) {
    for (const auto& r : s.rows) width = std::max(width, characters(r.label));
  }
  std::string out;
  bool first = true;
  for (const auto& s : sections) {
    if (!first) out += '\n';
    first = false;
    out += s.title;
    out += '\n';
    for (const auto& r : s.rows) {
      out += "  ";
      out += r.label;
      out += ':';
      out.append(width - characters(r.label), ' ');
      out += ' ';
      out += r.value;
      out += '\n';
    }
  }
  return out;
}

// ---- formatters ------------------------------------------------------------

std::string clock_text(std::uint32_t s) {
  // Splits the count into whole days and the rest without any time zone conversion: 86461 prints
  // as "1970-01-02 00:01:01".
  const sys_seconds t{seconds(s)};
  const auto day = floor<days>(t);
  const hh_mm_ss<seconds> time(t - day);
  return fmt::format("{} {:02}:{:02}:{:02}", date_text(day), time.hours().count(), time.minutes().count(),
                     time.seconds().count());
}

std::string size_text(std::uint32_t megabytes) {
  const std::string digits = std::to_string(megabytes);
  std::string grouped;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    // A comma goes in where the number of digits left is a multiple of three, but not at the
    // start: 15193 gets one before its third digit and becomes "15,193".
    if (i != 0 && (digits.size() - i) % 3 == 0) grouped += ',';
    grouped += digits[i];
  }
  if (megabytes < 1024) return grouped + " MB";
  return fmt::format("{} MB ({:.1f} GB)", grouped, megabytes / 1024.0);
}

std::string card_name(const CardInfo& card) {
  std::string name;
  for (const std::uint8_t b : card.product_name) {
    // Zero bytes are skipped wherever they stand. The others are appended as code points, so a
    // byte of 0x80 or more comes out as valid UTF-8.
    if (b != 0) fenwyr_core::utf8::append(name, b);
  }
  // Compared before trimming, so a name with spaces around it does not match and is returned
  // trimmed.
  if (name == "IS016") return "EMMC";
  return trimmed(name);
}

std::int64_t pc_clock_seconds(system_clock::time_point now) {
  // Gives the local wall clock time as if it were UTC, so that clock_text, which converts nothing,
  // prints local time. In a zone two hours ahead of UTC the result is 7200 greater than the Unix
  // time.
  const std::time_t t = system_clock::to_time_t(now);
  std::tm local{};
  // localtime_r need not read the time zone setting itself, hence the explicit call. Should the
  // conversion fail, the plain Unix time is returned.
  tzset();
  if (localtime_r(&t, &local) == nullptr) return static_cast<std::int64_t>(t);
  // tm counts years from 1900 and months from 0, so both are shifted before the date is formed.
  const sys_days day{year{local.tm_year + 1900} / month{static_cast<unsigned>(local.tm_mon + 1)} /
                     static_cast<unsigned>(local.tm_mday)};
  return day.time_since_epoch().count() * 86400 + local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec;
}

// ---- the hardware page -----------------------------------------------------

unsigned field_count(const HardwarePage& page) {
  // Searches backwards for the last nonzero length, so zero lengths in between still count as
  // fields: 1, 4, 0, 2 followed by zeros gives 4. A page with all lengths zero has no fields.
  const auto l = page.lengths();
  for (unsigned k = 64; k > 0; --k) {
    if (l[k - 1] != 0) return k;
  }
  return 0;
}

namespace {

struct FieldSpot {
  unsigned offset = 0;
  unsigned width = 0;
};

// The offset is the sum of the stored lengths before field `k`, wrapped at 256, while the width is
// limited to between 1 and 8 bytes. With lengths 1, 4, 2, field 2 starts at 5 and is 2 wide. A
// longer field still moves its successors by its full length. `k` must be below 64.
FieldSpot field_spot(const HardwarePage& page, unsigned k) {
  const auto l = page.lengths();
  unsigned offset = 0;
  for (unsigned i = 0; i < k; ++i) offset = (offset + l[i]) % 256;
  const unsigned length = l[k];
  return {offset, length == 0 ? 1u : std::min(length, 8u)};
}

}  // namespace

// Reads the field with its low byte first, so the bytes 10 02 in hex give 528. There is no value
// for a field outside the length table or one that would run past the 128 data bytes;
// `check_count` adds the test against the last field in use.
std::optional<std::uint64_t> field_value(const HardwarePage& page, unsigned k, bool check_count) {
  if (k >= 64 || (check_count && k >= field_count(page))) return std::nullopt;
  const auto spot = field_spot(page, k);
  if (spot.offset + spot.width > 128) return std::nullopt;
  std::uint64_t v = 0;
  for (unsigned i = 0; i < spot.width; ++i) v |= static_cast<std::uint64_t>(page.data()[spot.offset + i]) << (8 * i);
  return v;
}

// The count test is left out here, so the board type is also read from a page whose length table
// ends before field 2.
std::optional<std::uint64_t> board_type(const HardwarePage& page) { return field_value(page, 2, false); }

namespace {

constexpr std::string_view kNotInPage = "not in this page";

std::string assembly_date(const HardwarePage& page, std::uint64_t v) {
  // The stored form is recognised by its range, tried in the order yyyyMMdd, Unix seconds, OLE
  // date. The first two cannot be confused, as the largest accepted yyyyMMdd number lies far below
  // the smallest accepted seconds value.
  if (v == 0) return "not set";
  const auto n = static_cast<std::uint32_t>(v);
  const unsigned y = n / 10000;
  const unsigned m = (n / 100) % 100;
  const unsigned d = n % 100;
  // 20230517 splits into 2023, 5 and 17. The ranges are a first sieve, and ok() then rejects dates
  // that do not exist, such as 30 February or month 0.
  if (y >= 1990 && y <= 2100 && m <= 12 && d <= 31) {
    const year_month_day ymd{year{static_cast<int>(y)}, month{m}, day{d}};
    if (ymd.ok()) return date_text(sys_days(ymd)) + " (stored as yyyyMMdd)";
  }
  // Accepts the thirty years from the start of 2010 up to the start of 2040.
  if (n >= 1262304000u && n - 1262304000u < 946684800u) {
    return date_text(floor<days>(sys_seconds(seconds(n)))) + " (stored as Unix seconds)";
  }
  const auto spot = field_spot(page, 1);
  // An OLE date is an 8-byte double, so the length must be exactly 8, and an offset of at most 120
  // keeps it inside the 128 data bytes.
  if (page.lengths()[1] == 8 && spot.offset <= 120) {
    std::uint64_t raw = 0;
    for (unsigned i = 0; i < 8; ++i) raw |= static_cast<std::uint64_t>(page.data()[spot.offset + i]) << (8 * i);
    const double ole = std::bit_cast<double>(raw);
    // Days from 1990 up to the start of 2100. A NaN fails both comparisons. The cast drops the
    // time of day: 45000.5 becomes 2023-03-15.
    if (ole >= 32874.0 && ole < 73051.0) {
      const sys_days epoch{year{1899} / 12 / 30};
      return date_text(epoch + days(static_cast<int>(ole))) + " (stored as an OLE date)";
    }
  }
  return fmt::format("{} (format not known)", n);
}

std::string plural(std::uint64_t v, std::string_view one, std::string_view many) {
  return fmt::format("{} {}", v, v == 1 ? one : many);
}

std::string can_text(std::uint64_t v) {
  if (v == 0) return "not fitted";
  if (v == 1) return "integrated";
  return fmt::format("{} (unknown)", v);
}

std::string fitted_text(std::uint64_t v) { return v == 0 ? "not fitted" : fmt::format("fitted ({})", v); }

std::string gnss_text(std::uint64_t v) {
  switch (v) {
    case 0:
      return "not fitted";
    case 1:
      return "u-blox NEO-M8L";
    case 2:
      return "u-blox NEO-M8U";
    case 3:
      return "u-blox NEO-M8Q";
    default:
      return fmt::format("{} (unknown module)", v);
  }
}

std::string accelerometer_text(std::uint64_t v) {
  if (v == 0) return "not fitted";
  if (v == 1) return "ST LSM6DS33";
  return fmt::format("{} (unknown sensor)", v);
}

std::string board_text(std::uint64_t v) {
  return v == 3 ? "3 (board with NFC reader)" : fmt::format("{} (firmware pin map {})", v, v);
}

}  // namespace

ReportSection hardware_page_report(const HardwarePage& page) {
  ReportSection out{"Hardware (EEPROM page 3)", {}};
  // The fixed rows appear on every page; a field that the page lacks shows kNotInPage, so the
  // layout of the section does not depend on the revision.
  const auto row = [&](unsigned k, std::string_view label, const auto& show) {
    const auto v = field_value(page, k);
    push_row_owned(out, label, v ? show(*v) : std::string(kNotInPage));
  };
  row(0, "HW version", [](std::uint64_t v) { return fmt::format("{} (hardware page revision)", v); });
  row(1, "Assembly date", [&](std::uint64_t v) { return assembly_date(page, v); });
  row(2, "Board type", board_text);
  row(3, "CAN FD channels", [](std::uint64_t v) { return plural(v, "channel", "channels"); });
  row(4, "Digital inputs", [](std::uint64_t v) { return plural(v, "input", "inputs"); });
  row(5, "Digital outputs", [](std::uint64_t v) { return plural(v, "output", "outputs"); });
  row(6, "Analog inputs", [](std::uint64_t v) { return plural(v, "input", "inputs"); });
  row(7, "CAN 0", can_text);
  row(8, "CAN 1", can_text);
  row(9, "CAN 2 (SPI controller)", fitted_text);
  row(10, "CAN 3 (SPI controller)", fitted_text);
  row(11, "LIN", fitted_text);
  row(12, "GNSS", gnss_text);
  row(13, "Accelerometer", accelerometer_text);
  // Fields from 14 on have no known label. They are listed by number when they hold something
  // other than zero.
  const unsigned count = field_count(page);
  for (unsigned k = 14; k < count; ++k) {
    if (const auto v = field_value(page, k); v && *v != 0) {
      push_row_owned(out, fmt::format("Field {}", k), fmt::format("{} (meaning not known)", *v));
    }
  }
  return out;
}

// ---- the NFC reader --------------------------------------------------------

NfcState classify_nfc(std::span<const std::uint8_t, 6> state) {
  // The view carries its length, so the six bytes need no terminator and must match exactly.
  // Anything else is kept as text with a dot for each byte outside printable ASCII.
  const std::string_view raw(reinterpret_cast<const char*>(state.data()), state.size());
  if (raw == "NFC OK") return {NfcState::Kind::Answered, {}};
  if (raw == "NO NFC") return {NfcState::Kind::NotFound, {}};
  std::string text;
  for (const std::uint8_t b : state) text += (b >= 32 && b <= 126) ? static_cast<char>(b) : '.';
  return {NfcState::Kind::Other, std::move(text)};
}

Result<NfcState> read_nfc_state(LoggerLink& link) {
  auto info = link.get_diag_info();
  // The question pauses the logger's signal processing: always resume it.
  auto stopped = link.diag_mode_stop();
  // When both calls fail, the error of the query is the one returned.
  if (!info) return std::unexpected(info.error());
  if (!stopped) return std::unexpected(stopped.error());
  // The reader's state is the last six bytes, 4 to 9, of the ten-byte answer.
  return classify_nfc(std::span<const std::uint8_t, 6>(info->data() + 4, 6));
}

// `nfc` has three levels: absent when the reader was not asked, an error when the question failed,
// or the state. When it is absent, the board type explains why, and a null page counts as not
// read.
ReportSection nfc_reader_rows(const HardwarePage* page, const std::optional<ReadOr<NfcState>>& nfc) {
  ReportSection out{"Diagnostics (NFC reader)", {}};
  std::string value;
  if (!nfc) {
    const auto board = page ? board_type(*page) : std::nullopt;
    if (!board) {
      value = "not checked (hardware page not read)";
    } else if (*board == 3) {
      value = "not checked";
    } else {
      value = fmt::format("none on this board (board type {})", *board);
    }
  } else if (!*nfc) {
    value = failure_text(nfc->error());
  } else {
    switch ((*nfc)->kind) {
      case NfcState::Kind::Answered:
        value = "OK (the reader answered at start-up)";
        break;
      case NfcState::Kind::NotFound:
        value = "not found (no reader answered at start-up)";
        break;
      case NfcState::Kind::Other:
        value = fmt::format("not reported by this firmware (\"{}\")", (*nfc)->text);
        break;
    }
  }
  push_row_owned(out, "NFC reader", std::move(value));
  return out;
}

}  // namespace kolven_link::diag
