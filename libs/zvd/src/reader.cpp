// Opening a log: the configuration area, the pre-buffer chain and the
// opening passes.

#include "zvd/reader.hpp"
#include "zvd/reader/open_steps.hpp"

#include <algorithm>
#include <unordered_set>

#include "platform/split_work.hpp"
#include "platform/time_zone.hpp"
#include "platform/worker.hpp"
#include "zvd/blocks/schema.hpp"
#include "zvd/collectors.hpp"
#include "zvd/zvd_decode.hpp"

namespace zvd::reader {

namespace {

// Compares against the ASCII range directly, so it takes a plain char of either sign and does not
// depend on the locale, as std::isdigit would.
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Each byte is widened to 32 bits before its shift; p[3] << 24 in plain int would run into the
// sign bit from 0x80 on. The bytes 10 02 00 00 (hex) give 0x210, that is 528. The caller must
// supply four readable bytes.
std::uint32_t u32_le(const std::uint8_t* p) {
  return p[0] | (std::uint32_t{p[1]} << 8) | (std::uint32_t{p[2]} << 16) |
         (std::uint32_t{p[3]} << 24);
}

// Adds the zone's UTC offset to the system clock, so the result reads as wall-clock time without a
// zone, the same form as the times taken from a log's name. It is cut to whole seconds.
LocalDateTime local_now() {
  using namespace std::chrono;
  const auto now = time_point_cast<seconds>(system_clock::now());
  const auto offset = platform::time_zone::utc_offset_at(now);
  return LocalDateTime{duration_cast<nanoseconds>(now.time_since_epoch() + offset)};
}

// Decodes one code point per round and refuses what strict UTF-8 forbids: stray continuation
// bytes, truncated sequences, overlong forms, surrogates and values above 0x10FFFF. An empty
// string passes.
bool valid_utf8(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    const auto c = static_cast<unsigned char>(s[i]);
    std::size_t n;
    std::uint32_t cp;
    if (c < 0x80) {
      ++i;
      // The two-byte leads start at 0xC2 because 0xC0 and 0xC1 could only spell values below 0x80.
      // That is why the range check further down needs no case for n == 2.
      continue;
    } else if (c >= 0xC2 && c <= 0xDF) {
      n = 2, cp = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
      n = 3, cp = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      n = 4, cp = c & 0x07;
    } else {
      return false;
    }
    // Must come before the continuation loop, which reads s[i + 1] to s[i + n - 1] without a
    // bounds check of its own.
    if (s.size() - i < n) return false;
    for (std::size_t k = 1; k < n; ++k) {
      const auto cc = static_cast<unsigned char>(s[i + k]);
      if ((cc & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (cc & 0x3F);
    }
    // The lead byte alone does not rule out overlong forms: E0 80 80 has the right shape but
    // decodes to 0, below 0x800, and is refused here.
    if ((n == 3 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) ||
        (n == 4 && (cp < 0x10000 || cp > 0x10FFFF))) {
      return false;
    }
    i += n;
  }
  return true;
}

}  // namespace

// ---------------------------------------------------------------------------
// Errors

std::string ZvdOpenError::text() const {
  switch (kind) {
    case Kind::NotFound:
      return "file does not exist";
    case Kind::Io:
      return io.text();
    case Kind::Config:
      return "error reading the configuration: " + detail;
    case Kind::NoBlocks:
      return "not a valid ZVD file (no blocks)";
    case Kind::Encrypted:
      return "encrypted logs (.zve) are not supported";
  }
  return {};
}

std::string open_error_text(const ZvdOpenError& error) { return error.text(); }

// ---------------------------------------------------------------------------
// Names

std::string serial_from_name(std::string_view name) {
  // Looks for an underscore, seven digits and an underscore, from the right, so the last match
  // wins: "AB_1234567_CD" gives "1234567". The size test keeps the unsigned subtraction from
  // wrapping, and "i-- > 0" lets the loop reach index 0 and still stop.
  if (name.size() >= 9) {
    for (std::size_t i = name.size() - 9 + 1; i-- > 0;) {
      if (name[i] != '_' || name[i + 8] != '_') continue;
      if (std::all_of(name.begin() + static_cast<std::ptrdiff_t>(i) + 1,
                      name.begin() + static_cast<std::ptrdiff_t>(i) + 8, is_digit)) {
        return std::string(name.substr(i + 1, 7));
      }
    }
  }
  // "0" stands for a name without a serial, so callers get a non-empty string in either case.
  return "0";
}

namespace {

struct NameStamp {
  // Offset of the stamp's first digit in the name; start_time_from_name uses it to look at the two
  // characters in front.
  std::size_t at = 0;
  LocalDateTime time{};
};

// The right-most "YYYYmmdd_HHMMSS" in the name that is a real date and time.
std::optional<NameStamp> rightmost_stamp(std::string_view name) {
  using namespace std::chrono;
  if (name.size() < 15) return std::nullopt;
  for (std::size_t i = name.size() - 15 + 1; i-- > 0;) {
    const std::string_view s = name.substr(i, 15);
    bool shape = s[8] == '_';
    for (std::size_t k = 0; k < 15 && shape; ++k) {
      if (k != 8 && !is_digit(s[k])) shape = false;
    }
    // The shape has to hold before num runs, since num subtracts '0' from characters it does not
    // check.
    if (!shape) continue;
    auto num = [&s](std::size_t at, std::size_t n) {
      int v = 0;
      for (std::size_t k = 0; k < n; ++k) v = v * 10 + (s[at + k] - '0');
      return v;
    };
    const year_month_day ymd{year{num(0, 4)}, month{static_cast<unsigned>(num(4, 2))},
                             day{static_cast<unsigned>(num(6, 2))}};
    const int h = num(9, 2), m = num(11, 2), sec = num(13, 2);
    // A stamp with the right shape but an impossible value does not end the search:
    // 20240231_120000 names 31 February, so the scan goes on to the left. Second 60 is refused
    // too.
    if (!ymd.ok() || h > 23 || m > 59 || sec > 59) continue;
    return NameStamp{i, LocalDateTime{local_days{ymd}} + hours{h} + minutes{m} + seconds{sec}};
  }
  return std::nullopt;
}

}  // namespace

// "A_20240101_080000__20240102_090000" gives 1 January, 08:00:00. If the part before the "__"
// holds no valid stamp, the last one counts after all. No stamp at all gives nullopt, and
// open_configuration then takes the current time.
std::optional<LocalDateTime> start_time_from_name(std::string_view name) {
  auto last = rightmost_stamp(name);
  if (!last) return std::nullopt;
  // A merged log is named "<first log>__<start of the last log>": it starts
  // with its first log, so the stamp before the "__" is its start.
  if (last->at >= 2 && name.substr(last->at - 2, 2) == "__") {
    if (auto first = rightmost_stamp(name.substr(0, last->at - 2))) return first->time;
  }
  return last->time;
}

// Compares without regard to ASCII case, so "a.ZVD" matches. A name whose only dot comes first,
// such as ".zvd", counts as having no extension. open_file uses the answer to decide whether the
// data starts with a length prefix.
bool has_zvd_extension(const std::filesystem::path& path) {
  const std::string name = path.filename().string();
  if (name == "..") return false;
  const auto dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return false;
  const std::string_view ext = std::string_view(name).substr(dot + 1);
  if (ext.size() != 3) return false;
  auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; };
  return lower(ext[0]) == 'z' && lower(ext[1]) == 'v' && lower(ext[2]) == 'd';
}

// ---------------------------------------------------------------------------
// Configuration area

std::expected<ConfigBlockRead, ConfigReadError> read_config_block(ByteReader& reader,
                                                                  std::uint64_t boundary) {
  // Reads one block from the current position and leaves the reader right behind it, so calls can
  // be chained. EndOfBlocks is a normal result; after it the reader may stand up to 8 bytes
  // further on, so a caller that needs the end of the last block must note the position before the
  // call.
  auto at = reader.position();
  if (!at) return std::unexpected(ConfigReadError{at.error()});
  const std::uint64_t p = *at;
  if (p > boundary) return std::unexpected(ConfigReadError{std::string("read past configuration boundary")});
  if (p == boundary) return EndOfBlocks{};

  // Fetches just enough to see the kind, version and length fields, and less when the boundary is
  // nearer, so this read does not run into the data sectors.
  Bytes bytes(static_cast<std::size_t>(std::min<std::uint64_t>(boundary - p, 8)));
  std::size_t got = 0;
  while (got < bytes.size()) {
    auto n = reader.read(std::span(bytes).subspan(got));
    if (!n) return std::unexpected(ConfigReadError{n.error()});
    if (*n == 0) break;
    got += *n;
  }
  bytes.resize(got);
  if (got < 2) return EndOfBlocks{};
  const std::uint16_t kind = static_cast<std::uint16_t>(bytes[0] | (bytes[1] << 8));
  // A kind above the known range is taken as the end of the blocks, not as an error.
  // open_configuration then compares where that happened with the length prefix.
  if (kind > blocks::schema::kKindCount) return EndOfBlocks{};

  if (kind != 0 && got >= 6) {
    const auto version = static_cast<std::uint16_t>(bytes[2] | (bytes[3] << 8));
    const std::size_t g = bytes[4] | (bytes[5] << 8);
    // The configuration block before version 4 has a header of 7 bytes, the others have 9. The
    // kind is tested first, so the version is looked up for the configuration block alone.
    const bool short_header =
        kind == blocks::kConfigKind && blocks::schema::schema_version(kind, version).version < 4;
    const std::size_t minimum = short_header ? 7 : 9;
    if (g < minimum) {
      return std::unexpected(ConfigReadError{"block length " + std::to_string(g) +
                                             " is shorter than its header"});
    }
    // Checked before the buffer grows to g, so a bad length cannot pull in bytes from beyond the
    // configuration area.
    if (g > boundary - p) {
      return std::unexpected(
          ConfigReadError{std::string("block extends beyond configuration boundary")});
    }
    if (got < g) {
      bytes.resize(g);
      while (got < g) {
        auto n = reader.read(std::span(bytes).subspan(got));
        if (!n) return std::unexpected(ConfigReadError{n.error()});
        // The input may end inside the block; the buffer is then cut to what arrived and
        // decode_block judges the shortened bytes.
        if (*n == 0) break;
        got += *n;
      }
      bytes.resize(got);
    } else if (got > g) {
      // Happens for a short-header block of 7 bytes: 8 were fetched, so the reader steps back by
      // 1. Without this the next call would start one byte late and misread the following block.
      auto back = reader.seek_relative(-static_cast<std::int64_t>(got - g));
      if (!back) return std::unexpected(ConfigReadError{back.error()});
      bytes.resize(g);
    }
  }
  auto decoded = blocks::decode_block(bytes);
  if (!decoded) return std::unexpected(ConfigReadError{decoded.error().text()});
  switch (decoded->outcome) {
    case blocks::DecodedBlock::Outcome::Block:
      return std::move(decoded->block);
    case blocks::DecodedBlock::Outcome::ChecksumMismatch:
      // Kind and UID are copied before the block is moved, as the elements of a braced list are
      // initialised from left to right. fields_read tells the caller whether the block is usable
      // despite its checksum.
      return DamagedBlock{decoded->block.kind, decoded->block.uid, decoded->fields_read,
                          std::move(decoded->block)};
    case blocks::DecodedBlock::Outcome::NoBlock:
      break;
  }
  return EndOfBlocks{};
}

// A kind without a name is given by number: kind 12 with UID 5 reads "the configuration block of
// kind 12 (UID 5) has a wrong checksum". The configuration block itself is shown without a UID.
std::string damaged_block_warning(const DamagedConfigBlock& b) {
  const auto kind = blocks::schema::kind_name(b.kind);
  std::string name = kind ? std::string(*kind) : "of kind " + std::to_string(b.kind);
  if (b.kind != blocks::kConfigKind) name += " (UID " + std::to_string(b.uid) + ")";
  return "Warning: the configuration block " + name + " has a wrong checksum; " +
         (b.used ? "its fields still read and were used as read"
                 : "it could not be read and was left out");
}

// The causes are tried in order and the first that applies is the one reported: a wrong
// configuration length puts the start of the sectors in doubt, so it goes ahead of the counts. An
// empty string means there is nothing to report.
std::string lost_frames_text(const ZvdReader& r, const ReadStats& s) {
  if (r.config_length_wrong) {
    return "The log's configuration length does not agree with its configuration blocks: where its data "
           "sectors start is uncertain, so frames may be missing";
  }
  if (s.unlinked > 0) {
    return std::to_string(s.unlinked) +
           " record(s) of the log could not be converted: the configuration blocks they belong to are "
           "damaged or missing";
  }
  // The comparison guards the unsigned subtraction, as the data start can lie past the end of the
  // file. A partial sector at the end is not counted.
  const std::uint64_t sectors =
      r.file_length > r.data_start ? (r.file_length - r.data_start) / kSectorSize : 0;
  if (sectors > 0 && s.empty + s.skipped >= sectors) {
    return "None of the log's records could be converted: every data sector is damaged";
  }
  return {};
}

// The table runs parallel to config.blocks(): entry i belongs to block i, so both must keep the
// same order. Bus numbers are cut to their low 8 bits, 257 becoming 1; an unresolved bus gets the
// flag and number 0.
std::vector<UidBus> build_uid_bus_table(const blocks::ZvdConfig& config) {
  std::vector<UidBus> table;
  table.reserve(config.blocks().size());
  for (const blocks::ConfigBlock& block : config.blocks()) {
    const collectors::BusNumber b = collectors::block_bus_number(config, block.uid);
    table.push_back(b.resolved ? UidBus{false, static_cast<std::uint8_t>(b.number & 0xFF)}
                               : UidBus{true, 0});
  }
  return table;
}

// ---------------------------------------------------------------------------
// Pre-buffer chain

namespace {

// A chain walk that keeps what it found: a loop in the next-sector words
// ends the chain at the link that closes it (`cyclic`), and `error` is set
// only when the device failed.
struct ChainWalk {
  PrebufferChain chain;
  bool cyclic = false;
  std::optional<IoError> error;
};

// `first`: where the data sectors start, when the source was moved on
// past sectors known to hold nothing for the walk.
ChainWalk walk_prebuffer_chain(const blocks::ZvdConfig& config, SectorSource& source,
                               bool repair, std::optional<std::uint64_t> first = std::nullopt) {
  ChainWalk walk;
  PrebufferChain& chain = walk.chain;
  source.continuation = !repair;
  // Holds the byte positions the walk has started from. With `first` given, the original data
  // start goes in, not the moved-on position, so a link back to the data start is still seen as a
  // loop.
  std::unordered_set<std::uint64_t> visited{first.value_or(source.position)};
  std::uint32_t base = 0;
  std::uint16_t last_uid = 0;
  // Needed because last_uid starts at 0, which could also be the first record's UID; the flag
  // forces a lookup for the first record.
  bool last_known = false;
  bool last_is_trigger = false;
  for (;;) {
    auto r = read_block(source);
    if (!r) {
      // The data, not the device, decides how a faulty sector is passed:
      // the file's end ends the chain as a clean end would, and a sector
      // whose used length cannot be read is one sector without records.
      // Both are damaged sectors, so the strict reading repairs the log.
      if (source.fault == SectorFault::OversizedBlock) {
        chain.all_lengths_ordinary = false;
        // Goes on with the next read from the source. The flag set just before makes find_chains
        // do a second walk with repair.
        continue;
      }
      if (source.fault == SectorFault::PartialContinuation) chain.all_lengths_ordinary = false;
      if (data_ended(source)) break;
      walk.error = r.error();
      return walk;
    }
    if (*r == BlockRead::End) break;
    std::span<std::uint8_t> sector(source.buffer.data(), kSectorSize);
    if (used_length(sector.data()) > kMaxUsedLength) chain.all_lengths_ordinary = false;
    // The repair works in place on the source's buffer, so the record walk below sees the
    // corrected bytes. A sector that still fails validation is passed over.
    if (repair) {
      collectors::repair_sector(config, sector);
      if (!collectors::validate_sector(sector)) continue;
    }
    std::optional<collectors::RecordView> trigger;
    collectors::walk_records(sector, [&](const collectors::RecordView& rec) {
      // Records of one UID mostly come in runs: the last UID's kind is kept.
      if (rec.uid != last_uid || !last_known) {
        last_uid = rec.uid;
        last_is_trigger = collectors::uid_record_kind(config, rec.uid) == collectors::kPayloadTrigger;
        last_known = true;
      }
      if (!last_is_trigger) return true;
      // Returning false stops the record walk, so at most one trigger record per sector, the
      // first, becomes a link.
      trigger = rec;
      return false;
    });
    if (!trigger) continue;

    // Assembles eight little-endian words from the record's first 32 bytes. A shorter record
    // leaves the missing bytes zero, which the tests below read as "not set".
    std::array<std::uint32_t, 8> w{};
    for (std::size_t i = 0; i < 8; ++i) {
      for (std::size_t b = 0; b < 4; ++b) {
        const std::size_t at = 4 * i + b;
        if (at < trigger->first.size()) w[i] |= std::uint32_t{trigger->first[at]} << (8 * b);
      }
    }
    // The words count sectors from an origin of their own; base is the distance to positions in
    // this file. With w[1] = 5000 while the source stands at sector 40, base is 4960 and a word of
    // 5100 becomes 140. Unsigned wrap-around keeps this right when w[1] is the smaller number.
    if (base == 0) base = w[1] - static_cast<std::uint32_t>(source.position / kSectorSize);
    PrebufferLink link{trigger->header(), w};
    // Zero marks an unset word and must stay zero, so the three are shifted together or not at
    // all. build_jump_list skips a link in which one of them is zero.
    if (w[1] != 0 && w[2] != 0 && w[3] != 0) {
      link.words[1] = w[1] - base;
      link.words[2] = w[2] - base;
      link.words[3] = w[3] - base;
    }
    if (w[4] != 0 && w[5] != 0) {
      link.words[4] = w[4] - base;
      link.words[5] = w[5] - base;
    }
    link.words[6] = w[6] != 0 ? w[6] - base : 0;
    chain.links.push_back(link);
    if (w[6] == 0) break;
    // Widened to 64 bits before multiplying, since a 32-bit product would overflow for large
    // sector numbers.
    const std::uint64_t target = std::uint64_t{link.words[6]} * kSectorSize;
    // The link was stored before this test, so the one that closes the loop stays in the chain.
    if (!visited.insert(target).second) {
      walk.cyclic = true;
      break;
    }
    auto s = source.reader.seek_start(target);
    if (!s) {
      walk.error = s.error();
      return walk;
    }
    // The reader's offset and source.position are separate state and have to move together; base
    // and the loop check rely on position.
    source.position = target;
  }

  // Stays true unless the last sector's worth of bytes was read completely and is all zero; a
  // short file or a failed read leaves it so. These seeks move the reader without updating
  // source.position, so the source must not be walked any further afterwards.
  chain.tail_nonzero = true;
  if (auto end = source.reader.seek_end(0); end && *end >= kSectorSize) {
    std::array<std::uint8_t, kSectorSize> tail{};
    if (source.reader.seek_start(*end - kSectorSize) && source.reader.read_exact(tail)) {
      chain.tail_nonzero = std::any_of(tail.begin(), tail.end(), [](auto b) { return b != 0; });
    }
  }
  return walk;
}

// Sectors below which the chain walk's run-up is not worth threads.
constexpr std::uint64_t kMinScanSectors = 8192;

// The byte position of the first whole sector from `start` on that the
// chain walk (without repair) has something to do with: one whose used
// length is not an ordinary sector's or that holds a trigger record; the
// position after the last whole sector when none does. Up to there the
// walk reads sector after sector and finds nothing, so the sectors are
// looked at in ranges on several threads. A range that cannot be read
// gives its own start: the walk then meets the failure itself.
std::uint64_t first_walk_sector(const blocks::ZvdConfig& config, const LogSource& source,
                                std::uint64_t start, std::uint64_t length) {
  const std::uint64_t sectors = length > start ? (length - start) / kSectorSize : 0;
  const unsigned threads = platform::worker::usable_cores();
  if (sectors < kMinScanSectors || threads < 2) return start;
  // Trigger blocks by the UID index's block position (0: no block).
  std::vector<char> trigger(config.blocks().size() + 1, 0);
  for (std::size_t i = 0; i < config.blocks().size(); ++i) {
    trigger[i + 1] = collectors::payload_code_of_kind(config.blocks()[i].kind) == collectors::kPayloadTrigger;
  }
  // Aims at four ranges per thread, with at least 2048 sectors in each. 100000 sectors on 8
  // threads give 3125 per range and 32 ranges.
  const std::uint64_t per_range = std::max<std::uint64_t>(2048, (sectors + 4 * threads - 1) / (4 * threads));
  const std::size_t ranges = static_cast<std::size_t>((sectors + per_range - 1) / per_range);
  // One slot per range, filled with a "nothing found" mark. Each task writes its own slot alone,
  // so no lock is needed.
  std::vector<std::uint64_t> found(ranges, ~std::uint64_t{0});
  platform::split_work::run("The log's opening scan", ranges, threads, [&](std::size_t k) {
    const std::uint64_t first = k * per_range;
    const std::uint64_t count = std::min(per_range, sectors - first);
    // A reader has a single position, so the ranges cannot share one; each opens its own.
    auto stream = open_source(source);
    if (!stream || !stream->seek_start(start + first * kSectorSize)) {
      found[k] = first;
      return false;
    }
    constexpr std::size_t kBatch = 128;
    std::vector<std::uint8_t> buffer(kBatch * kSectorSize);
    for (std::uint64_t done = 0; done < count;) {
      const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(kBatch, count - done));
      if (!stream->read_exact(std::span(buffer.data(), n * kSectorSize))) {
        // Reports the start of the failed batch, not the exact sector. That may be too early but
        // not too late, and an early start merely costs the walk some extra reads.
        found[k] = first + done;
        return false;
      }
      for (std::size_t i = 0; i < n; ++i) {
        const std::span<const std::uint8_t> sector(buffer.data() + i * kSectorSize, kSectorSize);
        bool notable = used_length(sector.data()) > kMaxUsedLength;
        if (!notable) {
          collectors::walk_records(sector, [&](const collectors::RecordView& rec) {
            // Returning false ends the record walk at the first trigger record.
            notable = trigger[config.uid_index(rec.uid)] != 0;
            return !notable;
          });
        }
        if (notable) {
          found[k] = first + done + i;
          return false;
        }
      }
      done += n;
    }
    return true;
  });
  // Slots are in file order and each holds the earliest hit of its range, so the first one set is
  // the earliest overall. An unset slot reads as "nothing here", so the result depends on the
  // ranges before the first hit having run to their end.
  const auto first = std::find_if(found.begin(), found.end(), [](std::uint64_t f) { return f != ~std::uint64_t{0}; });
  return start + (first != found.end() ? *first : sectors) * kSectorSize;
}

}  // namespace

// The strict form of the walk: a loop is an error here, whereas find_chains takes the links found
// before it when it makes the main chain.
std::expected<PrebufferChain, IoError> find_prebuffer_chain(const blocks::ZvdConfig& config,
                                                            SectorSource& source, bool repair) {
  ChainWalk walk = walk_prebuffer_chain(config, source, repair);
  if (walk.error) return std::unexpected(std::move(*walk.error));
  if (walk.cyclic) return std::unexpected(IoError{IoKind::InvalidData, "cyclic ZVD pre-buffer chain"});
  return std::move(walk.chain);
}

// Turns links into number pairs for set_jump_list, in chain order. With e1 = 1, e2 = 100, e3 = 50,
// e4 = 90 a link gives {99, 51}, {139, 100}, {90, 99}, {91, 91}; with e1 = 0 the last two become
// {89, 99} and {90, 91}.
std::vector<SectorJump> build_jump_list(const PrebufferChain& chain) {
  std::vector<SectorJump> jumps;
  for (const PrebufferLink& link : chain.links) {
    const std::uint32_t e1 = link.words[0], e2 = link.words[1], e3 = link.words[2],
                        e4 = link.words[3], e5 = link.words[4], e6 = link.words[5];
    if (e2 == 0 || e3 == 0 || e4 == 0) continue;
    // Both alternatives need e1 == 0 and a file whose last sector is all zero. Such a link gives a
    // single pair with the highest 32-bit number as its second value, in place of the usual set.
    if (!chain.tail_nonzero && ((e5 == 0 && e1 == 0) || (e5 != 0 && e1 == 0 && e6 == 0))) {
      jumps.push_back({e2 - 1, 0xFFFFFFFFu});
      continue;
    }
    const std::uint32_t z = e1 == 0 ? 1 : 0;
    // Left out when e4 equals e3 or is smaller; the other three pairs are added regardless.
    if (e4 > e3) jumps.push_back({e2 - 1, e3 + 1});
    jumps.push_back({e2 + e4 - e3 - 1, e2});
    jumps.push_back({e4 - z, e2 - 1});
    jumps.push_back({e4 + 1 - z, e4 + 1});
  }
  return jumps;
}

// ---------------------------------------------------------------------------
// The reader

std::vector<SectorJump> ZvdReader::strict_jumps() const {
  // The main chain serves both when no repair was needed and when the repair walk failed, as
  // repaired_chain is empty in both cases.
  return build_jump_list(repaired_chain ? *repaired_chain : main_chain);
}

// Opens the source anew, so each caller has its own position and the reader object stays const. It
// needs data_start, which open_configuration sets at its end; an empty jump list is what
// find_chains passes for its walks.
std::expected<SectorSource, IoError> ZvdReader::open_sectors(std::vector<SectorJump> jumps,
                                                             bool continuation) const {
  auto stream = open_source(source);
  if (!stream) return std::unexpected(stream.error());
  auto s = new_sector_source(std::move(*stream), data_start);
  if (!s) return s;
  set_jump_list(*s, std::move(jumps));
  s->continuation = continuation;
  return s;
}

// Returns the whole source from byte 0, length prefix and configuration included, held in memory
// at once.
std::expected<Bytes, IoError> read_file_bytes(const ZvdReader& reader) {
  auto stream = open_source(reader.source);
  if (!stream) return std::unexpected(stream.error());
  return stream->read_to_end();
}

std::expected<ZvdReader, ZvdOpenError> open_file(const std::filesystem::path& path) {
  std::string name;
  const std::string stem = path.stem().string();
  // A stem that is not valid UTF-8 gives an empty name.
  if (valid_utf8(stem)) name = stem;
  // The name without its extension supplies the serial and the start time. When it is empty, the
  // serial is "0" and the start time is the moment of opening.
  return open_reader(LogSource::file(path), std::move(name), has_zvd_extension(path));
}

std::expected<ZvdReader, ZvdOpenError> open_reader(LogSource source, std::string name,
                                                   bool length_prefix) {
  // The order matters: find_chains needs the configuration and data_start from the first step, and
  // the timeline is built from a reader whose chains are already filled in.
  auto r = open_configuration(std::move(source), std::move(name), length_prefix);
  if (!r) return r;
  if (auto chains = find_chains(*r); !chains) return std::unexpected(std::move(chains.error()));
  if (auto times = summarise_times(*r); !times) return std::unexpected(std::move(times.error()));
  return r;
}

std::expected<ZvdReader, ZvdOpenError> open_configuration(LogSource source, std::string name,
                                                          bool length_prefix) {
  ZvdReader r;
  r.serial = serial_from_name(name);
  if (auto t = start_time_from_name(name)) {
    r.start_time = *t;
    r.start_time_from_name = true;
  } else {
    r.start_time = local_now();
  }
  r.name = std::move(name);
  r.source = std::move(source);

  auto stream = open_source(r.source);
  if (!stream) return std::unexpected(ZvdOpenError::from_io(stream.error()));
  auto length = stream->seek_end(0);
  if (!length) return std::unexpected(ZvdOpenError::from_io(length.error()));
  r.file_length = *length;
  if (auto s = stream->seek_start(0); !s) return std::unexpected(ZvdOpenError::from_io(s.error()));

  // Without a prefix the whole input counts as configuration. The data start computed below then
  // lies past the end of the input, so no data sectors are found.
  std::uint64_t config_length = r.file_length;
  std::uint64_t boundary = r.file_length;
  if (length_prefix) {
    if (r.file_length < 4) {
      return std::unexpected(ZvdOpenError::from_io({IoKind::UnexpectedEnd, "the file is too short to be a log"}));
    }
    std::array<std::uint8_t, 4> prefix{};
    if (auto e = stream->read_exact(prefix); !e) {
      return std::unexpected(ZvdOpenError::from_io(e.error()));
    }
    config_length = u32_le(prefix.data());
    // config_length is 64 bits wide, so adding the 4 prefix bytes cannot wrap. A prefix of 2000 in
    // a file of 1000 bytes gives the boundary 1000 and sets the flag; opening goes on with the
    // blocks that are there.
    boundary = std::min(r.file_length, config_length + 4);
    r.config_length_wrong = config_length + 4 > r.file_length;
  }

  // Flattens both forms of error to text. Past the first block even a device error is reported as
  // a configuration error; for the first block the two kinds are kept apart.
  auto config_error = [](const ConfigReadError& e) {
    if (const auto* io = std::get_if<IoError>(&e.what)) return io->text();
    return std::get<std::string>(e.what);
  };
  auto first = read_config_block(*stream, boundary);
  if (!first) {
    if (const auto* io = std::get_if<IoError>(&first.error().what)) {
      return std::unexpected(ZvdOpenError::from_io(*io));
    }
    return std::unexpected(ZvdOpenError::config(std::get<std::string>(first.error().what)));
  }
  if (auto* damaged = std::get_if<DamagedBlock>(&*first)) {
    // Without its own block the log has no time base: nothing can be read.
    if (!damaged->fields_read) return std::unexpected(ZvdOpenError::config("block checksum does not match"));
    r.damaged_blocks.push_back({damaged->kind, damaged->uid, true});
    blocks::ConfigBlock taken = std::move(damaged->block);  // out of the variant before it changes
    *first = std::move(taken);
  }
  auto* config_block = std::get_if<blocks::ConfigBlock>(&*first);
  if (config_block == nullptr) return std::unexpected(ZvdOpenError::config("no configuration block"));
  if (config_block->kind != blocks::kConfigKind) {
    return std::unexpected(ZvdOpenError::config("first block is not the configuration"));
  }

  // The timestamp precision is required because tick, the factor stored for time stamps, is
  // derived from it: a precision of 5000 gives 0.005.
  const auto precision = collectors::find_prop_u64(config_block->props, "TimeStampPrecision");
  if (!precision) {
    return std::unexpected(ZvdOpenError::config("configuration has no timestamp precision"));
  }
  r.tick = static_cast<double>(*precision) * 0.000001;
  const blocks::PropValue* guid = blocks::get_value(config_block->props, "GUID");
  const auto* guid_bytes = guid != nullptr ? guid->get_if<blocks::Guid>() : nullptr;
  // A missing GUID, one of another type and one of zeros only all end in the same error.
  if (guid_bytes == nullptr ||
      std::all_of(guid_bytes->begin(), guid_bytes->end(), [](auto b) { return b == 0; })) {
    return std::unexpected(ZvdOpenError::config("configuration GUID is empty"));
  }

  r.config = blocks::ZvdConfig(std::move(*config_block));
  for (;;) {
    // Taken before the read because the read moves on even when it finds no block. The check
    // further down needs the end of the last good block.
    auto at = stream->position();
    if (!at) return std::unexpected(ZvdOpenError::from_io(at.error()));
    if (*at == boundary) break;
    auto next = read_config_block(*stream, boundary);
    if (!next) return std::unexpected(ZvdOpenError::config(config_error(next.error())));
    if (auto* damaged = std::get_if<DamagedBlock>(&*next)) {
      // A block whose fields still read is used (with a warning); one that
      // does not is left out and counted. Either way the rest of the
      // configuration still decodes the channels it describes.
      r.damaged_blocks.push_back({damaged->kind, damaged->uid, damaged->fields_read});
      if (!damaged->fields_read) {
        ++r.damaged_config_blocks;
        continue;
      }
      blocks::ConfigBlock taken = std::move(damaged->block);
      *next = std::move(taken);
    }
    auto* block = std::get_if<blocks::ConfigBlock>(&*next);
    if (block == nullptr) {
      // The blocks end here: a length prefix that puts the data sectors
      // elsewhere than right after them has been damaged.
      if (length_prefix && ((*at - 4 + 515) & ~std::uint64_t{511}) != ((config_length + 515) & ~std::uint64_t{511})) {
        r.config_length_wrong = true;
      }
      break;
    }
    if (auto added = r.config.add_block(std::move(*block)); !added) {
      return std::unexpected(ZvdOpenError::config(added.error().text()));
    }
  }
  { ByteReader done = std::move(*stream); }  // the configuration is read: close the file

  // L is at most 2^32 - 1 here, so the data start cannot overflow.
  r.data_start = (config_length + 515) & ~std::uint64_t{511};

  // The single-instance blocks (FTP, mobile, S3, Wi-Fi) describe no
  // channel: a configuration holding only those has nothing to log.
  if (r.config.blocks().empty()) return std::unexpected(ZvdOpenError::no_blocks());
  // Comes after the last add_block, because the table has one entry for each block present at this
  // moment.
  r.block_bus = build_uid_bus_table(r.config);
  return r;
}

// Fills main_chain from a walk without repair and, if that met an unusual sector length, tries a
// second walk with repair. Device errors in the first walk stop the open; the second cannot.
std::expected<void, ZvdOpenError> find_chains(ZvdReader& r) {
  {
    auto sectors = r.open_sectors({});
    if (!sectors) return std::unexpected(ZvdOpenError::from_io(sectors.error()));
    // Only the configuration area may stop an open: a chain that loops back
    // keeps the links found before the loop, and damaged data sectors are
    // left to the strict reading's repair.
    // The walk itself starts at the first sector it has anything to do with.
    const std::uint64_t from = first_walk_sector(r.config, r.source, r.data_start, r.file_length);
    // Seeks the reader and sets position as a pair, and moves forward only.
    if (from > sectors->position) {
      if (auto at = sectors->reader.seek_start(from); !at) return std::unexpected(ZvdOpenError::from_io(at.error()));
      sectors->position = from;
    }
    ChainWalk walk = walk_prebuffer_chain(r.config, *sectors, false, r.data_start);
    if (walk.error) return std::unexpected(ZvdOpenError::from_io(std::move(*walk.error)));
    r.main_chain = std::move(walk.chain);
  }
  if (!r.main_chain.all_lengths_ordinary) {
    // The first source was used up by its walk, so the repair walk starts on a fresh one at the
    // data start. A failure here, a loop included, is recorded in the flag, and strict_jumps falls
    // back to the main chain.
    auto sectors = r.open_sectors({});
    auto chain = sectors ? find_prebuffer_chain(r.config, *sectors, true)
                         : std::expected<PrebufferChain, IoError>(std::unexpected(sectors.error()));
    if (chain) {
      r.repaired_chain = std::move(*chain);
    } else {
      r.repaired_chain_failed = true;
    }
  }

  return {};
}

std::expected<void, ZvdOpenError> summarise_times(ZvdReader& r) {
  // Works on the finished reader, so it has to be the last opening step. On failure r.timeline is
  // left as it was.
  auto timeline = timeline::build_timeline(r);
  if (!timeline) return std::unexpected(ZvdOpenError::from_io(timeline.error()));
  r.timeline = std::move(*timeline);
  return {};
}

}  // namespace zvd::reader
