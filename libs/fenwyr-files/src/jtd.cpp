/*
 * Parses a JTD recording held in memory and turns its records into channel samples, GPS positions
 * and CAN frames. JtdFile::open loads the bytes, from_bytes walks the header, DAQ list, tables and
 * configuration block in file order, and read_recording then decodes the data sectors. Names,
 * units and scaling come from descriptor records that scan_descriptors finds in the header, while
 * the DAQ list says which bytes of which message part hold a value. Entry i of the DAQ list and
 * output channel i belong together throughout.
 */
#include "fenwyr_files/jtd.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <map>
#include <string_view>

#include <fmt/format.h>

namespace fenwyr_files::jtd {

namespace {

using Bytes = std::span<const std::uint8_t>;

// High byte first, so 03 00 gives 0x0300. The be helpers do not check bounds; the caller must know
// that the last byte read is inside the span.
std::uint16_t be16(Bytes b, std::uint64_t at) {
  return static_cast<std::uint16_t>((b[at] << 8) | b[at + 1]);
}
std::uint32_t be24(Bytes b, std::uint64_t at) {
  return (std::uint32_t{b[at]} << 16) | (std::uint32_t{b[at + 1]} << 8) | b[at + 2];
}
// Bytes are widened to unsigned 32 bits before the shift, because a byte promoted to int and
// shifted by 24 could reach the sign bit.
std::uint32_t be32(Bytes b, std::uint64_t at) {
  return (std::uint32_t{b[at]} << 24) | (std::uint32_t{b[at + 1]} << 16) | (std::uint32_t{b[at + 2]} << 8) |
         b[at + 3];
}
float be_f32(Bytes b, std::uint64_t at) { return std::bit_cast<float>(be32(b, at)); }

// Little-endian helpers over a record's eight data bytes.
std::int16_t le_i16(const std::array<std::uint8_t, 8>& d, std::size_t at) {
  // The inner cast keeps the bit pattern and the outer one gives it a sign: bytes FE FF form
  // 0xFFFE and come out as -2.
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(d[at] | (d[at + 1] << 8)));
}
std::uint32_t le_u32(const std::array<std::uint8_t, 8>& d, std::size_t at) {
  return std::uint32_t{d[at]} | (std::uint32_t{d[at + 1]} << 8) | (std::uint32_t{d[at + 2]} << 16) |
         (std::uint32_t{d[at + 3]} << 24);
}
float le_f32(const std::array<std::uint8_t, 8>& d, std::size_t at) { return std::bit_cast<float>(le_u32(d, at)); }

// Writes one Latin-1 character as UTF-8. Values from 0x80 up need two bytes: 0xB0 becomes C2 B0.
void append_latin1(std::string& out, std::uint8_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

// Reads the whole file; the error code of the failing call otherwise.
std::expected<std::vector<std::uint8_t>, std::error_code> read_whole(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(std::error_code(errno, std::generic_category()));
  std::vector<std::uint8_t> out;
  struct stat st{};
  // The size is just a hint for the reserve. The loop below reads until end of file, so a file
  // that reports no size is still read to its end.
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) out.reserve(static_cast<std::size_t>(st.st_size));
  std::uint8_t chunk[65536];
  for (;;) {
    const ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n < 0) {
      if (errno == EINTR) continue;
      // errno is copied before close, which may overwrite it.
      const std::error_code ec(errno, std::generic_category());
      ::close(fd);
      return std::unexpected(ec);
    }
    if (n == 0) break;
    out.insert(out.end(), chunk, chunk + n);
  }
  ::close(fd);
  return out;
}

// Decodes the start time from the configuration block at p, whose fit in the file the caller has
// checked. The bytes run day, month, year, second, minute, hour: 15, 6, 23, 30, 45, 12 is 15 June
// 2023, 12:45:30, as local time. An impossible date or time gives nullopt, which leaves the
// recording without a start but does not fail the file.
std::optional<DateTime> start_of(Bytes b, std::uint64_t p) {
  using namespace std::chrono;
  const unsigned day = b[p + 505];
  const unsigned month = b[p + 506];
  const int year = 2000 + b[p + 507];
  const unsigned second = b[p + 508];
  const unsigned minute = b[p + 509];
  const unsigned hour = b[p + 510];
  const year_month_day ymd{std::chrono::year{year}, std::chrono::month{month}, std::chrono::day{day}};
  if (!ymd.ok() || hour >= 24 || minute >= 60 || second >= 60) return std::nullopt;
  return DateTime{local_days{ymd}} + hours{hour} + minutes{minute} + seconds{second};
}

// Unpacks a two-byte key, a four-byte time and eight data bytes. The index must be below
// kRecordsPerSector and the span a full sector.
JtdRecord record_at(Bytes sector, std::size_t index) {
  const std::size_t at = index * kRecordSize;
  JtdRecord r;
  r.message_key = be16(sector, at);
  r.time = be32(sector, at + 2);
  for (std::size_t i = 0; i < 8; ++i) r.data[i] = sector[at + 6 + i];
  // The last record's final byte sits at the end of the sector, past the
  // bytes the logger keeps for itself.
  if (index == kRecordsPerSector - 1) r.data[7] = sector[kSectorSize - 1];
  return r;
}

bool all_equal(Bytes sector, std::uint8_t v) {
  return std::all_of(sector.begin(), sector.end(), [v](std::uint8_t b) { return b == v; });
}

// Tests raw bytes: controls, 0x7F to 0xA0 and the soft hyphen 0xAD are refused, while an empty
// name passes. scan_descriptors uses it to drop marker hits that are not real names.
bool printable_name(const std::string& text_latin1) {
  for (const unsigned char c : text_latin1) {
    const bool ok = (c >= 0x20 && c <= 0x7E) || (c >= 0xA1 && c != 0xAD);
    if (!ok) return false;
  }
  return true;
}

// The raw Latin-1 bytes of a short text (for the printable check).
std::string raw_short_text(Bytes bytes, std::uint64_t limit, std::uint64_t position) {
  // Reads the length byte unchecked, so position must lie below limit. The check needs the raw
  // bytes because UTF-8 would fail it for valid letters: 0xC0 becomes C3 80, and 80 counts as
  // unprintable.
  const std::uint64_t n = bytes[position];
  const std::uint64_t end = std::min(position + 1 + n, limit);
  return std::string(bytes.begin() + static_cast<std::ptrdiff_t>(position + 1),
                     bytes.begin() + static_cast<std::ptrdiff_t>(end));
}

// gps_channel_ids looks for exactly this text in the header; without a match no channel is decoded
// as GPS.
constexpr std::string_view kGpsProtocol = "GPS and Accelerometer Protocol";

}  // namespace

std::string JtdError::text() const {
  switch (kind) {
    case JtdErrorKind::NotJtd:
      return "not an JTD or JTS file";
    case JtdErrorKind::Truncated:
      return "the file ends inside the " + part;
    case JtdErrorKind::UnsupportedVersion:
      return fmt::format(
          "JTD data-block version {:#x} is not supported (R-Tam: \"Elder versions of JTD data block are no longer "
          "supported\")",
          version);
    case JtdErrorKind::Io:
      return io.message();
  }
  return {};
}

std::expected<JtdFile, JtdError> JtdFile::open(const std::filesystem::path& path) {
  auto bytes = read_whole(path);
  if (!bytes) return std::unexpected(JtdError::read_failed(bytes.error()));
  return from_bytes(std::move(*bytes));
}

// Records where the blocks are without decoding data sectors. Each position follows from the
// length of the block before it, so the steps cannot be reordered. A bad first byte or header
// length gives not_jtd(); a later block that runs past the end gives truncated().
std::expected<JtdFile, JtdError> JtdFile::from_bytes(std::vector<std::uint8_t> data) {
  JtdFile f;
  f.bytes = std::move(data);
  const Bytes b(f.bytes);
  const std::uint64_t len = b.size();
  if (len == 0) return std::unexpected(JtdError::not_jtd());
  std::uint64_t h = 0;
  // The first byte sets the width of the header length after it: two bytes for 0x0A, four for
  // 0x0B.
  if (b[0] == 0x0A) {
    if (len < 3) return std::unexpected(JtdError::not_jtd());
    h = be16(b, 1);
  } else if (b[0] == 0x0B) {
    if (len < 5) return std::unexpected(JtdError::not_jtd());
    h = be32(b, 1);
  } else {
    return std::unexpected(JtdError::not_jtd());
  }
  if (h < 5 || h > len) return std::unexpected(JtdError::not_jtd());
  f.header_length = h;
  // A file that is all header is accepted. Its configuration stays unset, so read_recording finds
  // no records in it.
  if (h == len) return f;

  // DAQ list.
  std::uint64_t end = 0;
  std::uint64_t entries_at = 0;
  std::uint64_t list_length = 0;
  // These two list types have a fixed size, with entries right after the type byte. Others store a
  // length that counts from h + 3, and their entries start at h + 4: with h = 100 and length 23
  // the list ends at 126 and the first entry is at 104.
  if (b[h] == 0x10 || b[h] == 0x11) {
    list_length = kFixedDaqListSize;
    end = h + kFixedDaqListSize;
    entries_at = h + 1;
  } else {
    if (h + 3 > len) return std::unexpected(JtdError::truncated("DAQ list"));
    list_length = be16(b, h + 1);
    end = h + 3 + list_length;
    entries_at = h + 4;
  }
  if (end > len) return std::unexpected(JtdError::truncated("DAQ list"));
  const std::uint64_t count = list_length / kDaqEntrySize;
  f.daq.reserve(count);
  for (std::uint64_t i = 0; i < count; ++i) {
    const std::uint64_t at = entries_at + i * kDaqEntrySize;
    // The bytes read (up to +10) always lie below the list's end.
    DaqEntry e;
    e.channel_id = be16(b, at);
    e.message_key = be16(b, at + 2);
    e.byte_offset = b[at + 4];
    e.value_type = b[at + 5];
    e.flags = b[at + 9];
    e.byte_count = b[at + 10];
    f.daq.push_back(e);
  }

  // Broadcast tables.
  while (end < len && b[end] == 0x08) {
    if (end + 6 > len) return std::unexpected(JtdError::truncated("broadcast table"));
    ++f.broadcast_tables;
    end += 7 + 10 * std::uint64_t{be16(b, end + 4)};
  }

  // Event tables and the pre-trigger block, from the next sector boundary.
  std::uint64_t p = (end + kSectorSize - 1) / kSectorSize * kSectorSize;
  while (p < len) {
    if (b[p] == 0x33) {
      if (p + 1 >= len) return std::unexpected(JtdError::truncated("event table"));
      std::uint64_t step = kSectorSize;
      // Types 0 and 1 fill one sector; others carry their own length. Zero is refused because p
      // would stand still and the loop would not end.
      if (b[p + 1] != 0 && b[p + 1] != 1) {
        if (p + 4 > len || be16(b, p + 2) == 0) return std::unexpected(JtdError::truncated("event table"));
        step = be16(b, p + 2);
      }
      ++f.event_tables;
      p += step;
      continue;
    }
    // At most one pre-trigger block is taken, as the break below follows it. Any other byte at p
    // is treated as the start of the configuration block.
    if (b[p] == 0x55 && p + 5 < len && b[p + 5] == 0x66) {
      f.pre_trigger = p;
      const std::uint64_t length = be16(b, p + 2);
      if (length == 0) return std::unexpected(JtdError::truncated("pre-trigger block"));
      p += length;
    }
    break;
  }

  // Must come before the version read and start_of, which index into the block without checks.
  if (p + kConfigurationSize > len) return std::unexpected(JtdError::truncated("data-block configuration"));
  f.configuration = p;
  f.version = be24(b, p + 496);
  f.start = start_of(b, p);
  // The division rounds down, so a p anywhere inside sector 4 gives 5 as the first data sector.
  f.first_data_sector = p / kSectorSize + 1;
  return f;
}

// Reads a length byte and that many Latin-1 bytes, and returns the text as UTF-8 with the position
// after it. Text past limit is cut, but the returned position is not: length 5 at position 10
// gives 16 even if limit is 14. Reading the next text from there then yields nullopt.
std::optional<std::pair<std::string, std::uint64_t>> read_short_text(std::span<const std::uint8_t> bytes,
                                                                     std::uint64_t limit,
                                                                     std::uint64_t position) {
  limit = std::min<std::uint64_t>(limit, bytes.size());
  if (position >= limit) return std::nullopt;
  const std::uint64_t n = bytes[position];
  const std::uint64_t end = std::min(position + 1 + n, limit);
  std::string text;
  text.reserve(n);
  for (std::uint64_t i = position + 1; i < end; ++i) append_latin1(text, bytes[i]);
  return std::pair{std::move(text), position + 1 + n};
}

// Scans for the marker 0A 07, which is followed by name, unit, a third text, factor and offset.
// The channel id and sub index come from the nearest 0A 05 record before it. Hits that fail a
// check are skipped without an error, and if two hits carry the same id, the later one wins.
DescriptorMap scan_descriptors(std::span<const std::uint8_t> b, std::uint64_t h) {
  DescriptorMap out;
  h = std::min<std::uint64_t>(h, b.size());
  std::uint64_t d = 0;
  while (d + 1 < h) {
    if (b[d] != 0x0A || b[d + 1] != 0x07) {
      ++d;
      continue;
    }
    const std::uint64_t at = d;
    // Steps over the marker only, not the whole record, so a chance hit cannot hide a real record
    // that begins inside the bytes it seemed to cover.
    d += 2;
    auto name = read_short_text(b, h, at + 2);
    if (!name) continue;
    auto unit = read_short_text(b, h, name->second);
    if (!unit) continue;
    auto third = read_short_text(b, h, unit->second);
    if (!third) continue;
    if (!printable_name(raw_short_text(b, h, at + 2))) continue;
    const std::uint64_t e = third->second;
    // Also catches a third text that was cut, since e then lies past h.
    if (e + 24 > h) continue;
    const float factor = be_f32(b, e);
    const float offset = be_f32(b, e + 4);
    // The nearest descriptor record before the name record; one more than
    // 64 bytes back belongs to another channel.
    if (at < 2) continue;
    std::optional<std::uint64_t> m;
    const std::uint64_t lowest = at > 64 ? at - 64 : 0;
    // The test runs before the decrement takes effect, so lowest itself is still tried and the
    // unsigned k is not used after wrapping. With at = 100 it tries 98 down to 36.
    for (std::uint64_t k = at - 2 + 1; k-- > lowest;) {
      if (b[k] == 0x0A && b[k + 1] == 0x05) {
        m = k;
        break;
      }
    }
    if (!m) continue;
    // The sub index at +10 is the furthest byte read from this record, so the test covers the id
    // at +2 as well.
    if (*m + 10 >= h) continue;
    ChannelDescriptor desc;
    desc.name = std::move(name->first);
    desc.unit = std::move(unit->first);
    desc.factor = factor;
    desc.offset = offset;
    desc.sub_index = b[*m + 10];
    out[be16(b, *m + 2)] = std::move(desc);
  }
  return out;
}

// Collects the channel ids that follow the GPS protocol text. Their sub indices must count 1, 2, 3
// and so on; the first that breaks the count ends the search, so 1, 2, 3, 7 yields three ids. Ids
// without a descriptor are passed over and do not advance the count.
std::unordered_set<std::uint16_t> gps_channel_ids(std::span<const std::uint8_t> b, std::uint64_t h,
                                                  const DescriptorMap& descriptors) {
  std::unordered_set<std::uint16_t> ids;
  h = std::min<std::uint64_t>(h, b.size());
  if (descriptors.empty() || h < kGpsProtocol.size()) return ids;
  const std::string_view header(reinterpret_cast<const char*>(b.data()), h);
  const std::size_t g = header.find(kGpsProtocol);
  if (g == std::string_view::npos) return ids;
  unsigned expected = 1;
  std::uint64_t q = g;
  while (q + 1 < h) {
    if (b[q] != 0x0A || b[q + 1] != 0x05) {
      ++q;
      continue;
    }
    if (q + 4 > h || q + 10 >= h) break;
    const std::uint16_t id = be16(b, q + 2);
    const std::uint8_t sub = b[q + 10];
    if (descriptors.contains(id)) {
      if (sub != expected) break;
      ids.insert(id);
      ++expected;
    }
    q += 2;
  }
  return ids;
}

// Pairs DAQ index and sub index, so that a decoded value can go straight to the channel of that
// index. A channel listed twice gets two pairs.
std::vector<std::pair<std::size_t, std::uint8_t>> gps_channel_types(std::span<const DaqEntry> daq,
                                                                    const DescriptorMap& descriptors,
                                                                    const std::unordered_set<std::uint16_t>& gps_ids) {
  std::vector<std::pair<std::size_t, std::uint8_t>> out;
  for (std::size_t i = 0; i < daq.size(); ++i) {
    if (!gps_ids.contains(daq[i].channel_id)) continue;
    const auto it = descriptors.find(daq[i].channel_id);
    if (it == descriptors.end()) continue;
    out.emplace_back(i, it->second.sub_index);
  }
  return out;
}

// Removes the error a float shows once widened to double: 0.1f is about 0.1000000015, which times
// ten million rounds to 1000000 and comes back as 0.1.
double cut_to_7_decimals(float value) {
  // Half away from zero on both sides: trunc(x + 0.5) alone would turn an
  // offset of -40 into -39.9999999.
  return std::round(static_cast<double>(value) * 10'000'000.0) / 10'000'000.0;
}

// Decodes one GPS field from a single record. sub fixes the part and the byte positions, and a
// record of another part gives nullopt. Fields 7 to 9 are returned without factor and offset.
std::optional<double> gps_field_value(std::uint8_t sub, const ChannelDescriptor& desc, const JtdRecord& r) {
  const auto& d = r.data;
  const std::uint8_t part = r.part_index();
  const double factor = cut_to_7_decimals(desc.factor);
  const double offset = cut_to_7_decimals(desc.offset);
  const auto scaled = [&](double raw) { return raw * factor + offset; };
  switch (sub) {
    case 1:
    case 2:
    case 3: {
      if (part != 3 || d[0] != 0xFE) return std::nullopt;
      double scale = 0;
      switch (d[1]) {
        case 2: scale = 0.061; break;
        case 4: scale = 0.122; break;
        case 8: scale = 0.244; break;
        case 16: scale = 0.488; break;
        default: return std::nullopt;
      }
      // sub 1, 2 and 3 read the pairs at bytes 2, 4 and 6. With scale 0.061 a raw 1000 becomes
      // 0.061 before factor and offset.
      return scaled(le_i16(d, 2 * std::size_t{sub}) * scale / 1000.0);
    }
    case 4:
      if (part != 5) return std::nullopt;
      return scaled(le_f32(d, 0));
    case 5:
      if (part != 6) return std::nullopt;
      return scaled(le_f32(d, 0));
    case 6:
      if (part != 5) return std::nullopt;
      return scaled(le_u32(d, 4));
    case 7:
      if (part != 1) return std::nullopt;
      // Whole units in byte 7, tenths in the high nibble of byte 6: 12 and 0x50 give 12.5.
      return static_cast<double>(d[7]) + static_cast<double>(d[6] >> 4) / 10.0;
    case 8:
      if (part != 1) return std::nullopt;
      return static_cast<double>(d[3] & 0x0F);
    case 9:
      if (part != 1) return std::nullopt;
      return static_cast<double>(d[3] >> 4);
    case 10:
      if (part != 6) return std::nullopt;
      return scaled(le_f32(d, 4));
    case 11:
      if (part != 4) return std::nullopt;
      return scaled(le_f32(d, 4));
    case 12:
      if (part != 4) return std::nullopt;
      return scaled(le_f32(d, 0));
    case 13:
      if (part != 7) return std::nullopt;
      return scaled(le_f32(d, 0));
    case 14:
    case 15:
    case 16:
      if (part != 8) return std::nullopt;
      return le_i16(d, 2 * (std::size_t{sub} - 13)) * factor / 1000.0 + offset;
    default:
      return std::nullopt;
  }
}

// Decodes the listed DAQ entries from one message group and appends at most one sample for each.
// parts[p] must be the record of part p. An entry whose bytes are not all there is skipped, so a
// short group still yields the values it holds.
void decode_group(std::span<const JtdRecord> parts, std::span<const std::size_t> entries,
                  std::span<const DaqEntry> daq, const DescriptorMap& descriptors, const TimeBase& base,
                  std::vector<JtdChannel>& channels) {
  for (const std::size_t index : entries) {
    if (index >= daq.size() || index >= channels.size()) continue;
    const DaqEntry& e = daq[index];
    std::size_t j = e.part_index();
    const std::size_t o = e.byte_offset;
    const std::size_t c = e.byte_count;
    if (j >= parts.size()) continue;

    // Gather the value's bytes: from its own part first, then from byte 1
    // on of each following part (byte 0 of a continuation part is its
    // sequence byte, not data).
    std::array<std::uint8_t, 4> gathered{};
    std::size_t kept = 0;  // at most 4 bytes matter for any value type
    std::size_t got = 0;
    const auto take = [&](std::uint8_t v) {
      if (kept < gathered.size()) gathered[kept++] = v;
      ++got;
    };
    // Offset 6 with 4 bytes takes bytes 6 and 7 here, then bytes 1 and 2 of the next part.
    for (std::size_t i = o; i < std::min<std::size_t>(o + c, 8); ++i) take(parts[j].data[i]);
    bool complete = true;
    while (got < c) {
      if (j + 1 >= parts.size()) {
        complete = false;
        break;
      }
      ++j;
      for (std::size_t i = 1; i < 8 && got < c; ++i) take(parts[j].data[i]);
    }
    if (!complete) continue;
    // j is now the last part used, so the sample carries the time at which its value was complete.
    const std::uint32_t stamp = parts[j].time;
    // Values stamped with the latest time in the recording are left out. The GPS loop in
    // read_recording makes the same cut.
    if (stamp >= base.latest) continue;

    std::size_t width = 4;
    if (e.value_type == 4 || e.value_type == 5) width = 1;
    if (e.value_type == 6 || e.value_type == 7) width = 2;
    std::uint32_t raw = 0;
    if (c != 0) {
      // An entry may have fewer bytes than its type, so n stops at what was gathered. Bytes 12 34
      // give 0x1234 as big-endian and 0x3412 as little-endian.
      const std::size_t n = std::min(kept, width);
      if (e.big_endian()) {
        for (std::size_t i = 0; i < n; ++i) raw = (raw << 8) | gathered[i];
      } else {
        for (std::size_t i = 0; i < n; ++i) raw |= std::uint32_t{gathered[i]} << (8 * i);
      }
    }
    double value = 0;
    // Narrowing comes before the sign: raw 0xFF is 255 for type 4 and -1 for type 5. Unlisted
    // types count as unsigned 32-bit.
    switch (e.value_type) {
      case 4: value = static_cast<std::uint8_t>(raw); break;
      case 5: value = static_cast<std::int8_t>(static_cast<std::uint8_t>(raw)); break;
      case 6: value = static_cast<std::uint16_t>(raw); break;
      case 7: value = static_cast<std::int16_t>(static_cast<std::uint16_t>(raw)); break;
      case 9: value = static_cast<std::int32_t>(raw); break;
      case 10: value = std::bit_cast<float>(raw); break;
      default: value = raw; break;
    }
    if (const auto it = descriptors.find(e.channel_id); it != descriptors.end()) {
      value = cut_to_7_decimals(it->second.offset) + value * cut_to_7_decimals(it->second.factor);
    }
    channels[index].samples.emplace_back(base.seconds(stamp), value);
  }
}

// Collects the records first and then walks them several times, because decoding needs the time
// range of the whole recording. The file is taken by value, as the views below point into its
// bytes.
std::expected<JtdRecording, JtdError> read_recording(JtdFile file) {
  if (file.configuration && file.version != 0 && file.version != 0x300) {
    return std::unexpected(JtdError::unsupported_version(file.version));
  }
  const Bytes b(file.bytes);
  const std::uint64_t h = file.header_length;

  // Records of the data sectors, in file order.
  std::vector<JtdRecord> records;
  if (file.configuration && file.first_data_sector) {
    const std::uint64_t sectors = b.size() / kSectorSize;
    for (std::uint64_t k = *file.first_data_sector; k < sectors; ++k) {
      const Bytes sector = b.subspan(k * kSectorSize, kSectorSize);
      // Such sectors are skipped because their bytes would decode to records with time 0xFFFFFFFF
      // or 0 and spoil the time range.
      if (all_equal(sector, 0xFF) || all_equal(sector, 0x00)) continue;
      for (std::size_t i = 0; i < kRecordsPerSector; ++i) records.push_back(record_at(sector, i));
    }
  }

  JtdRecording out;
  // Title: up to 32 bytes from offset 63, ended by a zero byte.
  for (std::uint64_t i = 63; i < std::min<std::uint64_t>(h, 95); ++i) {
    if (b[i] == 0) break;
    append_latin1(out.title, b[i]);
  }
  out.start = file.start;

  const DescriptorMap descriptors = scan_descriptors(b, h);
  const auto gps_ids = gps_channel_ids(b, h, descriptors);
  const std::span<const DaqEntry> daq(file.daq);

  std::unordered_set<std::uint16_t> gps_messages;
  for (const DaqEntry& e : daq) {
    if (gps_ids.contains(e.channel_id)) gps_messages.insert(e.message_id());
  }
  std::unordered_map<std::uint16_t, std::vector<std::size_t>> message_map;
  for (std::size_t i = 0; i < daq.size(); ++i) {
    // A message with a GPS channel is kept out of the group path as a whole, so its entries are
    // not decoded twice.
    if (!gps_messages.contains(daq[i].message_id())) message_map[daq[i].message_id()].push_back(i);
  }

  TimeBase base;
  if (!records.empty()) {
    base.earliest = UINT32_MAX;
    for (const JtdRecord& r : records) {
      base.earliest = std::min(base.earliest, r.time);
      base.latest = std::max(base.latest, r.time);
    }
  }

  // Sized up front, because both decoding paths address channels by DAQ index.
  out.channels.resize(daq.size());

  // Message groups: part 0 opens a group, part p joins it only as its
  // (p+1)-th part. Only messages with DAQ entries need groups.
  std::unordered_map<std::uint16_t, std::vector<JtdRecord>> open;
  for (const JtdRecord& r : records) {
    const std::uint16_t id = r.message_id();
    const auto listed = message_map.find(id);
    if (listed == message_map.end()) continue;
    const std::uint8_t p = r.part_index();
    // A group holding parts 0 and 1 has size 2 and accepts part 2 next. If part 2 never arrives,
    // part 3 is dropped and the group stays short.
    if (p == 0) {
      auto& group = open[id];
      if (!group.empty()) decode_group(group, listed->second, daq, descriptors, base, out.channels);
      group.clear();
      group.push_back(r);
    } else if (const auto g = open.find(id); g != open.end() && g->second.size() == p) {
      g->second.push_back(r);
    }
  }
  // The last group of a message has no following part 0 to close it. Map order does not matter,
  // since each message feeds its own channels.
  for (const auto& [id, group] : open) {
    if (!group.empty()) decode_group(group, message_map[id], daq, descriptors, base, out.channels);
  }

  // GPS fields and position.
  std::vector<std::pair<double, double>> latitude;
  std::vector<std::pair<double, double>> longitude;
  if (!gps_messages.empty()) {
    const auto types = gps_channel_types(daq, descriptors, gps_ids);
    for (const JtdRecord& r : records) {
      if (!gps_messages.contains(r.message_id()) || r.time >= base.latest) continue;
      const double t = base.seconds(r.time);
      for (const auto& [index, sub] : types) {
        const auto& desc = descriptors.at(daq[index].channel_id);
        if (const auto v = gps_field_value(sub, desc, r)) out.channels[index].samples.emplace_back(t, *v);
      }
      if (r.part_index() == 0) {
        const auto& d = r.data;
        // Degrees, minutes, then hundredths and ten-thousandths of a minute, with the sign in the
        // top bit of the minutes byte. Bytes 52, 30, 15, 0 give 30.15 minutes and so 52.5025.
        // Longitude uses bytes 4 to 7 the same way.
        double lat = d[0] + (d[3] / 10000.0 + (d[2] / 100.0 + (d[1] & 0x7F))) / 60.0;
        if (d[1] & 0x80) lat = -lat;
        double lon = d[4] + (d[7] / 10000.0 + (d[6] / 100.0 + (d[5] & 0x7F))) / 60.0;
        if (d[5] & 0x80) lon = -lon;
        latitude.emplace_back(t, lat);
        longitude.emplace_back(t, lon);
      }
    }
  }

  // CAN frames: a part-0 record holds the bytes, the part-1 record of the
  // same slot the identifier and DLC.
  std::map<std::uint8_t, JtdRecord> pending;
  for (const JtdRecord& r : records) {
    // The slot is the middle hex digit of the key: 0x831 belongs to slot 3.
    if (r.message_key < 0x800 || r.message_key > 0x8FF) continue;
    const auto slot = static_cast<std::uint8_t>((r.message_key >> 4) & 0x0F);
    if (r.part_index() == 0) {
      // A newer part 0 replaces one still waiting in the same slot.
      pending[slot] = r;
    } else if (r.part_index() == 1) {
      const auto it = pending.find(slot);
      if (it == pending.end()) continue;
      JtdFrame frame;
      frame.dlc = r.data[4];
      // The DLC is kept as stored, but the data stops at the eight bytes a record holds.
      const std::size_t n = std::min<std::size_t>(frame.dlc, 8);
      frame.data.assign(it->second.data.begin(), it->second.data.begin() + static_cast<std::ptrdiff_t>(n));
      frame.time = it->second.time - base.earliest;
      frame.identifier = (std::uint32_t{r.data[0]} << 24) | (std::uint32_t{r.data[1]} << 16) |
                         (std::uint32_t{r.data[2]} << 8) | r.data[3];
      frame.slot = slot;
      out.frames.push_back(std::move(frame));
      // Removing the entry means a repeated part 1 does not produce a second frame.
      pending.erase(it);
    }
  }

  for (std::size_t i = 0; i < daq.size(); ++i) {
    JtdChannel& ch = out.channels[i];
    ch.channel_id = daq[i].channel_id;
    if (const auto it = descriptors.find(daq[i].channel_id); it != descriptors.end()) {
      ch.name = it->second.name;
      ch.unit = it->second.unit;
    } else {
      ch.name = fmt::format("DAQ{}", daq[i].channel_id);
    }
  }
  if (!gps_messages.empty()) {
    out.channels.push_back(JtdChannel{"GPS Latitude", "Degrees", std::move(latitude), std::nullopt});
    out.channels.push_back(JtdChannel{"GPS Longitude", "Degrees", std::move(longitude), std::nullopt});
  }
  return out;
}

}  // namespace fenwyr_files::jtd
