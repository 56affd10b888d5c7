#pragma once
// Opening a ZVD log (or a bare configuration file): the configuration area
// at its head, the pre-buffer chain that orders its sectors, and the time
// summary of its records. An opened ZvdReader is read-only; every pass over
// its sectors opens the source again with its own SectorSource.

#include <array>
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "zvd/blocks.hpp"
#include "zvd/reader/io.hpp"
#include "zvd/reader/sectors.hpp"
#include "zvd/reader/stats.hpp"
#include "zvd/reader/timeline.hpp"

namespace zvd::reader {

// A local wall-clock date and time (no time zone attached).
using LocalDateTime = std::chrono::local_time<std::chrono::nanoseconds>;

// Which physical bus a record UID belongs to.
struct UidBus {
  bool unknown = false;  // the UID's block chain does not resolve
  std::uint8_t bus = 0;
};

// One chain sector's trigger record: its header word and its eight words
// after rebasing to file sectors (w6 the file sector of the next link, 0 at
// the end of the chain).
struct PrebufferLink {
  std::uint32_t header = 0;
  std::array<std::uint32_t, 8> words{};
  friend bool operator==(const PrebufferLink&, const PrebufferLink&) = default;
};

struct PrebufferChain {
  std::vector<PrebufferLink> links;
  bool tail_nonzero = false;          // the last 512 bytes of the file hold a non-zero byte
  bool all_lengths_ordinary = true;   // no sector with a used length above 510 was met
};

// A configuration block whose checksum did not match.
struct DamagedConfigBlock {
  std::uint16_t kind = 0;
  std::uint16_t uid = 0;
  bool used = false;  // its fields still read and were used
  friend bool operator==(const DamagedConfigBlock&, const DamagedConfigBlock&) = default;
};

// The warning that names a damaged configuration block and what became of it.
std::string damaged_block_warning(const DamagedConfigBlock& block);

struct ZvdReader {
  blocks::ZvdConfig config;
  // The bus of each listed block, in the order of config.blocks(): a UID
  // without a block never resolves, so only listed blocks need an entry and
  // opening costs nothing for the UIDs a configuration does not use.
  std::vector<UidBus> block_bus;
  std::string name;
  std::string serial;
  LocalDateTime start_time{};
  bool start_time_from_name = false;  // false: the time of opening
  LogSource source;
  double tick = 0.0;  // seconds per time-stamp tick
  PrebufferChain main_chain;
  std::optional<PrebufferChain> repaired_chain;
  std::uint64_t data_start = 0;
  std::uint64_t file_length = 0;
  std::uint64_t timestamp_range = std::uint64_t{1} << 32;
  std::uint8_t temperature_unit = 0;  // 0 none, 1 Celsius, 2 Fahrenheit, 3 Kelvin
  bool repaired_chain_failed = false;
  // The length prefix disagrees with the blocks (or claims more than the
  // file holds): where the data sectors start is uncertain.
  bool config_length_wrong = false;
  // Blocks of the configuration area left out because their checksum did not
  // match; every record pass reports them with its damage counters.
  std::uint64_t damaged_config_blocks = 0;
  // Every configuration block whose checksum did not match, in file order:
  // used as read when its fields still read, else left out.
  std::vector<DamagedConfigBlock> damaged_blocks;
  timeline::Timeline timeline;

  // The bus of a record UID, by direct indexing through the UID index.
  UidBus bus_of(std::uint16_t uid) const {
    const std::uint32_t at = config.uid_index(uid);
    return at != 0 && at <= block_bus.size() ? block_bus[at - 1] : UidBus{true, 0};
  }

  // The jump list a strict pass reads with: the repaired chain's when there
  // is one, else the main chain's.
  std::vector<SectorJump> strict_jumps() const;
  // A new pass over the data sectors with the given jump list. Strict
  // reading turns continuation blocks off; raw reading keeps them on.
  std::expected<SectorSource, IoError> open_sectors(std::vector<SectorJump> jumps,
                                                    bool continuation = true) const;
};

// ---------------------------------------------------------------------------
// Errors

struct ZvdOpenError {
  enum class Kind : std::uint8_t { NotFound, Io, Config, NoBlocks, Encrypted };
  Kind kind = Kind::Io;
  IoError io;          // for Io
  std::string detail;  // for Config: what was wrong with the configuration

  static ZvdOpenError not_found() { return {Kind::NotFound, {}, {}}; }
  static ZvdOpenError from_io(IoError e) { return {Kind::Io, std::move(e), {}}; }
  static ZvdOpenError config(std::string text) { return {Kind::Config, {}, std::move(text)}; }
  static ZvdOpenError no_blocks() { return {Kind::NoBlocks, {}, {}}; }
  static ZvdOpenError encrypted() { return {Kind::Encrypted, {}, {}}; }
  std::string text() const;
};

std::string open_error_text(const ZvdOpenError& error);

// ---------------------------------------------------------------------------
// Opening

// The serial number in a log name: the right-most run of exactly seven
// digits with an underscore on each side, else "0".
std::string serial_from_name(std::string_view name);
// The right-most "YYYYmmdd_HHMMSS" in the name that is a real date and time;
// in a merged log's name "<first log>__<start of the last log>", the one
// before the "__" when the first log's part holds one.
std::optional<LocalDateTime> start_time_from_name(std::string_view name);
// True when the file name's extension is "zvd" (any letter case).
bool has_zvd_extension(const std::filesystem::path& path);

// Why a conversion of the log that ran to its end must still not count as a
// success: records were left out because the configuration could not
// describe them, the configuration length leaves no room for data sectors,
// or every data sector was lost. Empty when the output holds what the log
// could give.
std::string lost_frames_text(const ZvdReader& reader, const ReadStats& stats);

std::expected<ZvdReader, ZvdOpenError> open_file(const std::filesystem::path& path);
std::expected<ZvdReader, ZvdOpenError> open_reader(LogSource source, std::string name,
                                                   bool length_prefix);
// The whole content of the reader's source (to copy a log unchanged).
std::expected<Bytes, IoError> read_file_bytes(const ZvdReader& reader);

// The next block of the configuration area, which ends at `boundary`.
struct EndOfBlocks {};
// A well-sized block whose checksum byte is wrong: its bytes were stepped
// over, so the blocks after it can still be read.
struct DamagedBlock {
  std::uint16_t kind = 0;
  std::uint16_t uid = 0;
  // The kind's fields filled the block exactly: `block` holds them.
  bool fields_read = false;
  blocks::ConfigBlock block;
};
using ConfigBlockRead = std::variant<blocks::ConfigBlock, EndOfBlocks, DamagedBlock>;
struct ConfigReadError {
  std::variant<IoError, std::string> what;  // an I/O failure or a configuration text
};
std::expected<ConfigBlockRead, ConfigReadError> read_config_block(ByteReader& reader,
                                                                  std::uint64_t boundary);

// The bus of every listed block of a configuration, in list order (see
// collectors::block_bus_number); ZvdReader::bus_of looks a UID up in it.
std::vector<UidBus> build_uid_bus_table(const blocks::ZvdConfig& config);

std::expected<PrebufferChain, IoError> find_prebuffer_chain(const blocks::ZvdConfig& config,
                                                            SectorSource& source, bool repair);
std::vector<SectorJump> build_jump_list(const PrebufferChain& chain);

}  // namespace zvd::reader
