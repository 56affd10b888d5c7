#pragma once
// The converters of the console: convert-file (one log, configuration XML or
// JTD recording) and convert-folder (every log of a folder, one by one or
// merged), with the pieces they share: option lookups, the conversion
// settings, the schema lookup, opening logs, the per-file export through a
// temporary file beside the output, and the result line.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/temp_file.hpp"
#include "dbc/model.hpp"
#include "fenwyr_files/export/settings.hpp"
#include "haldora_cli/console.hpp"
#include "zvd/reader.hpp"
#include "zvd/xml_schema.hpp"
#include "zvd/zve.hpp"

namespace haldora_cli::convert {

using console::CommandOption;
using console::CommandOutcome;
using console::Console;
using console::ConsoleServices;
using fenwyr_files::export_::ConvertSettings;
using zvd::reader::ReadStats;
using zvd::reader::ZvdOpenError;
using zvd::reader::ZvdReader;
using zvd::xml::ConfigXsd;

// ---------------------------------------------------------------------------
// Results

// The result of converting one file: the log's damage counters, or a text;
// and a warning line to show with a success (empty: none).
struct FileOutcome {
  bool ok = true;
  ReadStats stats;
  std::string text;
  std::string warning;
  // The failure was a fault of the program itself: the command stops and
  // the program ends with its internal-failure code.
  bool internal = false;
  // Written, but records of the log are missing from it: `text` says how
  // many and why, on the status line's next line.
  bool lost = false;

  static FileOutcome success(ReadStats s = {}) { return {true, s, {}, {}, false, false}; }
  static FileOutcome failure(std::string t) { return {false, {}, std::move(t), {}, false, false}; }
  static FileOutcome internal_failure(std::string t) { return {false, {}, std::move(t), {}, true, false}; }
};

// Ends the "Processing" line with the status at column 80 (" OK  ",
// "Lost " for an output written without records its log lost, "Error"); a
// failure's or loss's text, a damaged log's report and the warning go on the
// next lines. True for success, losses included.
bool print_outcome(Console& console, const FileOutcome& outcome);

// After the last output of a command was reported: a written output (true)
// is the command's outcome even when a stop signal came while it was
// completed, so the program ends with the command's exit code rather than
// by the signal. A stop that came in time cancelled the output instead.
void keep_reported_output(bool written);

// ---------------------------------------------------------------------------
// Settings

// The database of one -S option, for the bus it was given for. A file given
// for several buses is read for each and parsed once: they share it.
struct SignalDatabase {
  std::uint8_t bus = 0;
  std::filesystem::path file;
  std::shared_ptr<const dbc::model::DbcDatabase> database;
};

// The settings of one console conversion (its decoding set made from the
// -S databases) and those databases.
struct ConsoleSettings {
  ConvertSettings settings;
  std::vector<SignalDatabase> databases;
};

// The first value of the first option named `name`; "{} needs a value: {}"
// when that option has none; `missing` when there is no such option.
std::expected<std::string, std::string> option_value(std::span<const CommandOption> options,
                                                     std::string_view name,
                                                     std::string_view value_description,
                                                     std::string_view missing);
// The first option named `name`, or null.
const CommandOption* find_option(std::span<const CommandOption> options, std::string_view name);

// Accepts only a "csv" output with "varimo", "influxdb" or "regional" (any
// letter case).
std::expected<void, std::string> check_csv_format(std::string_view lower_extension,
                                                  std::string_view format);
// The same check for the -F option of convert-file, whose failure names the
// option and what is wrong with it (an output other than .csv, or a word
// that is no CSV format).
std::expected<void, std::string> check_csv_format_option(std::string_view option_text,
                                                         std::string_view lower_extension,
                                                         std::string_view format);
// The warning for -R given with an output that holds frames (ASC, BLF, TRC,
// CST), which resampling does not touch; none otherwise.
std::optional<std::string> resampling_ignored_warning(const ConsoleSettings& settings, std::string_view lower_extension);

CommandOutcome usage_text(std::string_view text);

// "duplicate" (true) or "nothing" (false) in any letter case.
std::expected<bool, std::string> parse_fill_rule(std::string_view option_text, std::string_view word);

// A bus name of -S: "can" (any case), an optional "+", decimal digits that
// fit 0..255.
std::optional<std::uint8_t> parse_bus_name(std::string_view name);
// A rate of -R: a whole number of milliseconds with an optional "+".
std::optional<std::uint64_t> parse_rate(std::string_view text);

// The MF4 compression choice of the desktop program's settings file text;
// nothing when the text is not a readable XML document (with the parser's
// reason).
std::expected<bool, std::string> mf4_compression_from_settings(std::string_view text);

// Builds the settings of a console conversion from -S, -R, -T, the locale
// and the desktop settings file. May print warnings.
// `before_databases`, when given, runs once the -S options are checked and
// before any database is read; an outcome it gives ends the command.
std::expected<ConsoleSettings, CommandOutcome> build_settings(
    std::span<const CommandOption> options, const ConsoleServices& services, Console& console,
    const std::function<std::optional<CommandOutcome>()>& before_databases = {});

// The outputs that hold decoded signals, the only ones -S changes.
bool is_signal_format(std::string_view lower_extension);
// One line for each -S database that decodes nothing from this log: its bus
// is not in the log, or none of its messages occurs on that bus.
std::vector<std::string> database_warnings(const ZvdReader& log, const ConsoleSettings& settings);

// The configuration schema: --xsd, else ZovConfig.xsd beside the program or
// in its parent folder.
std::expected<ConfigXsd, CommandOutcome> load_console_schema(std::span<const CommandOption> options,
                                                             const ConsoleServices& services);

// ---------------------------------------------------------------------------
// Other input files

// Why a database, key, settings, schema or configuration file was not read.
struct InputFileFailure {
  enum class Kind : std::uint8_t { NotAFile, TooLarge, System };
  Kind kind = Kind::System;
  std::string text;  // "it is a pipe (FIFO), not a file", ..., or the system's
  std::error_code error;
};
// The largest files of each kind the console reads.
inline constexpr std::uintmax_t kMaxDatabaseBytes = 256ull << 20;
inline constexpr std::uintmax_t kMaxSettingsBytes = 16ull << 20;
inline constexpr std::uintmax_t kMaxSchemaBytes = 16ull << 20;
inline constexpr std::uintmax_t kMaxConfigXmlBytes = 64ull << 20;
// A key blob is a few kilobytes; anything far larger is not one.
inline constexpr std::uintmax_t kMaxKeyFileBytes = 1ull << 20;
// Reads a whole regular file of at most `limit` bytes, without waiting on
// a pipe or reading a device.
std::expected<std::string, InputFileFailure> read_input_file(const std::filesystem::path& path,
                                                             std::uintmax_t limit);
// What `path` is when it is no regular file: "it is a pipe (FIFO), not a
// file", "it is a device, not a file", ...
std::string not_a_file_text(const std::filesystem::path& path);

// ---------------------------------------------------------------------------
// Logs

inline constexpr std::string_view kInputIsFolder = "the input is a folder, not a file";
inline constexpr std::string_view kInputIsEmpty = "the input file is empty";
inline constexpr std::string_view kInputNotRegular =
    "the input is not a regular file (a pipe, device or socket cannot be converted)";
// Why `path` cannot be an input file; none when it can be tried. Looked at
// without opening the file: opening a pipe would wait for a writer.
enum class InputProblem : std::uint8_t { Missing, Folder, Empty, NotRegular };
std::optional<InputProblem> input_file_problem(const std::filesystem::path& path);
// "file does not exist", or one of the two texts above.
std::string input_problem_text(InputProblem problem);
// The name a log opened from `path` gets: its file stem, bytes that are not
// UTF-8 replaced.
std::string log_name_text(const std::filesystem::path& path);

std::expected<ZvdReader, ZvdOpenError> open_log(const std::filesystem::path& path);
std::string open_error_message(const ZvdOpenError& error);

// ---------------------------------------------------------------------------
// Where the measurement-file export plugs in

// The writers that turn a decoded log into measurement files live in the
// export library; the program installs them here once at start. Without
// them the console still converts configurations and writes configuration
// XML, and a data conversion fails with a sentence that says so.
// Why a log's export failed: its text, and whether the writers themselves
// were at fault (an internal error) rather than the log or the disk.
struct ExportFailure {
  ExportFailure(std::string t, bool is_internal = false) : text(std::move(t)), internal(is_internal) {}
  std::string text;
  bool internal = false;
};

struct ExportBackend {
  // Writes `log` in the format named by `extension` (lower case: mf4, asc,
  // trc, cst, blf, csv, parquet, mat, zvd) into the open, empty file `fd`
  // (the temporary file beside the output). Gives the damage counters of
  // the pass over the log's records, or the failure.
  std::function<std::expected<ReadStats, ExportFailure>(const ZvdReader& log,
                                                 const ConsoleSettings& settings, int fd,
                                                 std::string_view extension,
                                                 std::string_view csv_layout)>
      export_log;
  // Converts a JTD recording to `output`; the error's text on failure. With
  // "-T first" every channel's grid starts at the recording's first sample
  // over all channels (the converter reads them before it resamples).
  std::function<std::expected<void, std::string>(
      const std::filesystem::path& input, const std::filesystem::path& output,
      const ConsoleSettings& settings, std::string_view csv_format)>
      convert_jtd;
};

// The writers this build has: every log format through the export driver.
ExportBackend default_export_backend();
// Replaces the writers (tests); reset_export_backend() brings back the defaults.
void install_export_backend(ExportBackend backend);
void reset_export_backend();
const ExportBackend& export_backend();

// The output formats of a log's data.
bool is_data_format(std::string_view lower_extension);
std::string export_unavailable_text(std::string_view lower_extension);
inline constexpr std::string_view kJtdUnavailable =
    "This build of haldora-cli cannot convert JTD recordings yet.";

// ---------------------------------------------------------------------------
// Temporary files and the per-file export

// A temporary file created by this process, open for writing. Unless it is
// persisted, dropping it closes and deletes it. It is either named (a file
// ".haldora-...XXXXXX" in its folder) or unnamed: created with O_TMPFILE, it
// has no name until it is complete, so a process killed while writing it
// leaves nothing behind. A named one is known to the signal handler, which
// removes it when a second signal ends the program at once.
class TempPath {
 public:
  explicit TempPath(platform::temp_file::TempFile file);
  // An unnamed file in `folder`; when persisted it is linked as `prefix`,
  // six random letters and `suffix`, and that name moved over the target.
  // The system's error (errno) when the folder's file system has no unnamed
  // files or the folder cannot be written.
  static std::expected<TempPath, int> unnamed(const std::filesystem::path& folder, std::string_view prefix,
                                              std::string_view suffix);
  TempPath(TempPath&& other) noexcept;
  TempPath& operator=(TempPath&& other) noexcept;
  TempPath(const TempPath&) = delete;
  TempPath& operator=(const TempPath&) = delete;
  ~TempPath();

  // The file's name; for an unnamed file its folder.
  const std::filesystem::path& path() const { return file_ ? file_->path() : folder_; }
  int fd() const { return file_ ? file_->fd() : fd_; }
  bool kept() const { return file_ ? file_->kept() : fd_ < 0; }
  bool named() const { return file_.has_value(); }

  // Writes everything (interrupted writes repeated).
  std::expected<void, std::string> write_all(std::span<const std::uint8_t> bytes);
  // Flushes to disk, gives the file the usual permissions, checks that the
  // name still names this file, and moves it over `target`.
  std::expected<void, std::string> persist(const std::filesystem::path& target);

 private:
  TempPath() = default;
  void release();

  std::optional<platform::temp_file::TempFile> file_;
  // Unnamed: its descriptor, folder and the parts of the name it gets.
  int fd_ = -1;
  std::filesystem::path folder_;
  std::string prefix_;
  std::string suffix_;
  int tracked_ = -1;  // the signal handler's slot of a named file
};

inline constexpr std::string_view kTempNameAlphabet = platform::temp_file::kNameAlphabet;
inline constexpr std::size_t kTempNameAttempts = 65536;

// Creates a new file prefix + 6 random letters or digits + suffix in
// `folder`, exclusively and owner-only. The failure text is the reason:
// the system's error text (or "too many temporary files exist") followed by
// " at path " and the path in double quotes.
std::expected<TempPath, std::string> create_temp_file(const std::filesystem::path& folder,
                                                      std::string_view prefix,
                                                      std::string_view suffix);
// The same for a folder (owner-only); the caller removes it.
std::expected<std::filesystem::path, std::string> create_temp_folder(const std::filesystem::path& parent,
                                                                     std::string_view prefix);

// The export's temporary file beside the output: unnamed where the file
// system allows, else ".haldora-export-XXXXXX.<ext>"; failure: the folder,
// ": " and the reason. `allow_unnamed` false always gives the named file.
std::expected<TempPath, std::string> export_temp_path(const std::filesystem::path& output,
                                                      std::string_view lower_extension,
                                                      bool allow_unnamed = true);

// Replaces `target` with `bytes` through a ".tmpXXXXXX" file in its folder.
std::expected<void, std::string> write_file_atomically(const std::filesystem::path& target,
                                                       std::span<const std::uint8_t> bytes);

inline constexpr std::string_view kOutputIsInput = "The output is the input file";

// Whether an output path names the input: the same components, or (when
// the output exists) the same canonical file.
bool same_file(const std::filesystem::path& input, const std::filesystem::path& output);

// The warning for a log whose name holds no start time: its times count
// from the moment it was opened.
std::string unknown_start_warning(const ZvdReader& log);

// What a conversion lost of its log: nothing, some records (the output is
// written and its status line says so), or every record (no output).
struct LostRecords {
  enum class Kind : std::uint8_t { None, Some, Nothing };
  Kind kind = Kind::None;
  std::string text;
};
LostRecords lost_records(const ZvdReader& log, const ReadStats& stats);
// The same for an output of this (lower-cased) type: records lost, and none
// left of the kinds the output takes (a trace takes bus frames only), is
// every record lost. Reads the log once more only when records were lost,
// and only up to the first record the output takes; `stop` ends that
// reading (the answer is then Some).
LostRecords lost_in_output(const ZvdReader& log, const ReadStats& stats, std::string_view lower_extension,
                           const std::function<bool()>& stop = {});

// Adds a warning for every configuration block of the log with a wrong
// checksum, marks the outcome as written with losses when records were
// lost, and turns it into a failure when no record reached the output.
void mark_configuration_damage(const ZvdReader& log, FileOutcome& outcome, std::string_view lower_extension,
                               const std::function<bool()>& stop = {});

// One opened log into one output file (configuration XML for ".xml", the
// log's data otherwise). Prints nothing; a data output of a log without a
// start time in its name carries unknown_start_warning.
FileOutcome export_zvd_file(const ZvdReader& log, const std::optional<std::filesystem::path>& input,
                            const std::filesystem::path& output, const ConsoleSettings& settings,
                            std::string_view csv_format, const ConfigXsd* schema);

// A configuration XML file into ZVC bytes (zvc) or a configuration-only ZVD.
std::expected<void, std::string> convert_config_xml(const std::filesystem::path& input,
                                                    const std::filesystem::path& output,
                                                    const ConfigXsd& schema, bool zvc);

// ---------------------------------------------------------------------------
// convert-folder pieces

std::filesystem::path output_file_path(const std::filesystem::path& folder, std::string_view name,
                                       std::string_view type);
// The logs directly inside `folder`: ZVD files, and ZVE files when `with_zve`,
// sorted by their lower-cased names. `skipped_zve`, when given, receives the
// number of ZVE files left out.
std::expected<std::vector<std::filesystem::path>, std::error_code> collect_log_files(
    const std::filesystem::path& folder, bool with_zve, std::size_t* skipped_zve = nullptr);
// The name a log's output gets before its type: the log's file stem exactly
// as the file system holds it (a name that is not UTF-8 stays as it is).
std::string output_stem(const std::filesystem::path& log);
void sort_log_files(std::vector<std::filesystem::path>& files);

// Opens one listed log; a ZVE log is decrypted in memory with the key.
std::expected<ZvdReader, std::string> open_folder_log(const std::filesystem::path& path,
                                                      const zvd::zve::RsaPrivateKey* key);

// For each listed log, the sentence that stops it because its output path
// is also another log's output or another listed log; empty when the log's
// output is its own.
std::vector<std::string> output_clashes(std::span<const std::filesystem::path> files,
                                        const std::filesystem::path& output_folder,
                                        std::string_view type);

// ---------------------------------------------------------------------------
// The handlers

CommandOutcome convert_file(std::span<const CommandOption> options, const ConsoleServices& services,
                            Console& console);
CommandOutcome convert_folder(std::span<const CommandOption> options,
                              const ConsoleServices& services, Console& console);

}  // namespace haldora_cli::convert
