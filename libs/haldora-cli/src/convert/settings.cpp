// The pieces convert-file and convert-folder share: option lookups, the
// conversion settings, the schema lookup, opening a log and the result line.

#include <fmt/format.h>
#include <pugixml.hpp>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <tuple>
#include <unordered_map>
#include <system_error>

#include "dbc/from_dbc.hpp"
#include "dbc/parser.hpp"
#include "fenwyr_files/common.hpp"
#include "fenwyr_files/export/selection.hpp"
#include "haldora_cli/convert.hpp"
#include "haldora_cli/interrupt.hpp"
#include "haldora_cli/text.hpp"
#include "platform/atomic_file.hpp"
#include "zvd/collectors.hpp"
#include "zvd/export.hpp"
#include "zvd/reader/stats.hpp"

namespace haldora_cli::convert {
namespace {

using fenwyr_files::data::ResampleMethod;
using fenwyr_files::data::ResampleSettings;
using fenwyr_files::data::TimeAxisStart;

bool exists_not_folder(const std::filesystem::path& p) {
  std::error_code ec;
  const auto st = std::filesystem::status(p, ec);
  return !ec && std::filesystem::exists(st) && !std::filesystem::is_directory(st);
}

std::string signal_file_text(const SignalDatabase& db) { return "Signal file " + text::path_text(db.file); }
std::string bus_text(std::uint8_t bus) { return "can" + std::to_string(bus); }

// How many chosen signals of a message lie beyond the first `length` bytes
// of its frames, where the decoding never finds them.
std::size_t signals_beyond(const fenwyr_files::export_::MessageEntry& entry, std::size_t length) {
  std::size_t n = 0;
  for (const auto& signal : entry.selected) {
    const auto layout = fenwyr_files::export_::signal_converter(signal);
    if (!layout) continue;
    if (layout->byte_offset > length || layout->byte_count > length - layout->byte_offset) ++n;
  }
  return n;
}

// The database a message entry was made from: the first on its bus holding
// a message of that type and identifier.
const SignalDatabase* database_of(const std::vector<SignalDatabase>& databases,
                                  const fenwyr_files::export_::MessageEntry& entry) {
  for (const auto& db : databases) {
    if (db.bus != entry.bus) continue;
    for (const auto& message : db.database->Messages) {
      if (message.MsgType == entry.message.MsgType && message.CANID == entry.message.CANID) return &db;
    }
  }
  return nullptr;
}

// Whether a message's frames of `length` bytes are shorter than the
// database's message and leave some of its chosen signals out.
bool frames_too_short(const fenwyr_files::export_::MessageEntry& entry, std::size_t length) {
  return entry.message.DLC > length && signals_beyond(entry, length) > 0;
}

// Such a message: the database's length, the frames' and what is lost.
std::string short_frames_text(const fenwyr_files::export_::MessageEntry& entry, std::size_t length) {
  const auto& m = entry.message;
  return fmt::format("message {} (0x{:X}) holds {} bytes, but its frames on {} hold {}: {} of its {} signal(s) are "
                     "never decoded",
                     m.Name, m.CANID, m.DLC, bus_text(entry.bus), length, signals_beyond(entry, length),
                     entry.selected.size());
}

// The parser's warnings of one database (lines it could not read, and what
// they cost), said once when the database is read: a signal that vanished
// from every output must not vanish from the console too. A file of many
// broken lines shows the first ones and counts the rest.
constexpr std::size_t kShownImportWarnings = 20;

void write_import_warnings(Console& console, const SignalDatabase& db) {
  const auto& warnings = db.database->ImportWarnings;
  for (std::size_t i = 0; i < warnings.size() && i < kShownImportWarnings; ++i) {
    console::write_line(console, "Warning: " + signal_file_text(db) + ": " + warnings[i]);
  }
  if (warnings.size() > kShownImportWarnings) {
    console::write_line(console, "Warning: " + signal_file_text(db) + ": " +
                                     std::to_string(warnings.size() - kShownImportWarnings) +
                                     " more warning(s) not shown");
  }
}

std::string needs_value(const CommandOption& o, std::string_view description) {
  return o.text + " needs a value: " + std::string(description);
}

}  // namespace

const CommandOption* find_option(std::span<const CommandOption> options, std::string_view name) {
  for (const auto& o : options) {
    if (o.name == name) return &o;
  }
  return nullptr;
}

std::expected<std::string, std::string> option_value(std::span<const CommandOption> options,
                                                     std::string_view name,
                                                     std::string_view value_description,
                                                     std::string_view missing) {
  const CommandOption* o = find_option(options, name);
  if (o == nullptr) return std::unexpected(std::string(missing));
  if (o->values.empty()) return std::unexpected(needs_value(*o, value_description));
  return o->values.front();
}

std::expected<void, std::string> check_csv_format(std::string_view lower_extension,
                                                  std::string_view format) {
  const auto f = text::to_lower(format);
  if (lower_extension == "csv" && (f == "varimo" || f == "influxdb" || f == "regional")) return {};
  return std::unexpected(std::string("Output file format not recognized"));
}

std::expected<void, std::string> check_csv_format_option(std::string_view option_text,
                                                         std::string_view lower_extension,
                                                         std::string_view format) {
  if (check_csv_format(lower_extension, format)) return {};
  // Say which part is wrong: the option, not the output's name.
  if (lower_extension != "csv") {
    return std::unexpected(std::string(option_text) + " sets the CSV format; it applies only to a .csv output");
  }
  return std::unexpected(std::string(option_text) + ": unknown CSV format \"" + std::string(format) +
                         "\" (use Varimo, InfluxDB or Regional)");
}

std::optional<std::string> resampling_ignored_warning(const ConsoleSettings& settings, std::string_view lower_extension) {
  const bool frames = lower_extension == "asc" || lower_extension == "blf" || lower_extension == "trc" ||
                      lower_extension == "cst";
  if (!frames || !settings.settings.resampling) return std::nullopt;
  return "Warning: -R is ignored: a ." + std::string(lower_extension) +
         " output holds the log's frames, not resampled signals";
}

CommandOutcome usage_text(std::string_view text) { return CommandOutcome::usage(std::string(text)); }

std::optional<std::uint8_t> parse_bus_name(std::string_view name) {
  if (name.size() < 4) return std::nullopt;
  if (text::to_lower(name.substr(0, 3)) != "can") return std::nullopt;
  auto digits = name.substr(3);
  if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
  if (digits.empty()) return std::nullopt;
  unsigned value = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<unsigned>(c - '0');
    if (value > 255) return std::nullopt;
  }
  return static_cast<std::uint8_t>(value);
}

std::optional<std::uint64_t> parse_rate(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::expected<bool, std::string> mf4_compression_from_settings(std::string_view text) {
  // Byte-order marks in front of the document are skipped.
  constexpr std::string_view kBom = "\xEF\xBB\xBF";
  while (text.starts_with(kBom)) text.remove_prefix(kBom.size());
  pugi::xml_document doc;
  const auto parsed = doc.load_buffer(text.data(), text.size(),
                                      pugi::parse_default | pugi::parse_doctype, pugi::encoding_utf8);
  if (!parsed) return std::unexpected(std::string(parsed.description()));
  for (auto n : doc.children()) {
    // A settings file has no business declaring entities.
    if (n.type() == pugi::node_doctype) return std::unexpected(std::string("a DOCTYPE is not allowed"));
  }
  struct Finder : pugi::xml_tree_walker {
    pugi::xml_node found;
    bool for_each(pugi::xml_node& node) override {
      if (node.type() != pugi::node_element) return true;
      if (std::string_view(node.name()) != "UseMf4Compression") return true;
      const auto parent = node.parent();
      const auto grand = parent.parent();
      if (parent.type() == pugi::node_element && std::string_view(parent.name()) == "Converter" &&
          grand.type() == pugi::node_element && std::string_view(grand.name()) == "Settings") {
        found = node;
        return false;
      }
      return true;
    }
  } finder;
  doc.traverse(finder);
  if (!finder.found) return true;
  return std::string_view(finder.found.child_value()) == "Yes";
}

std::expected<ConsoleSettings, CommandOutcome> build_settings(
    std::span<const CommandOption> options, const ConsoleServices& services, Console& console,
    const std::function<std::optional<CommandOutcome>()>& before_databases) {
  ConsoleSettings out;

  // 1. The -S bus entries, all checked before any database is read.
  struct BusEntry {
    std::uint8_t bus;
    std::string file;
  };
  std::vector<BusEntry> entries;
  for (const auto& o : options) {
    if (o.name != "S") continue;
    if (o.values.size() != 2) {
      return std::unexpected(CommandOutcome::usage(o.text + " needs a bus and one signal file, e.g. " +
                                                   o.text + " can0 engine.dbc"));
    }
    auto bus = parse_bus_name(o.values[0]);
    if (!bus) {
      return std::unexpected(CommandOutcome::usage(o.text + ": unknown bus \"" + o.values[0] +
                                                   "\" (use can0, can1, ...)"));
    }
    for (const auto& e : entries) {
      if (e.bus == *bus) {
        return std::unexpected(CommandOutcome::usage(o.text + ": bus " + std::to_string(*bus) +
                                                     " is given more than once"));
      }
    }
    entries.push_back({*bus, o.values[1]});
  }

  // 2. The databases, in order; a file that is no .dbc is refused before
  // any is read.
  for (const auto& e : entries) {
    const auto ext = text::lower_extension(e.file);
    if (!ext || *ext != "dbc") {
      return std::unexpected(
          CommandOutcome::usage("Signal file " + e.file + ": only .dbc files can be used with -S"));
    }
  }
  if (!entries.empty() && before_databases) {
    if (auto stop = before_databases()) return std::unexpected(std::move(*stop));
  }
  // A stop asked while the databases are read and parsed ends the program
  // at once, from a thread of its own: nothing is written yet and nothing
  // is to be tidied, and a database of many megabytes would otherwise be
  // parsed to its end first. The callers end it the same way once this
  // returns; this thread writes nothing meanwhile.
  std::optional<interrupt::StopOnSignal> end_on_stop;
  if (!entries.empty()) end_on_stop.emplace([] { interrupt::end_now_if_stopped(); });
  // The bytes of each file read so far: a file given again (one database
  // for several buses) shares the database parsed from the same bytes.
  std::vector<std::pair<std::string, std::shared_ptr<const dbc::model::DbcDatabase>>> parsed_files;
  for (const auto& e : entries) {
    // Stopped before a large database is read and parsed.
    if (interrupt::received_signal() != 0) return std::unexpected(CommandOutcome::done(false));
    auto bytes = read_input_file(e.file, kMaxDatabaseBytes);
    if (!bytes) {
      const auto& f = bytes.error();
      return std::unexpected(CommandOutcome::failed(
          "Signal file " + text::path_text(e.file) + ": " +
          (f.kind == InputFileFailure::Kind::System ? dbc::net::DbcError::io(f.error).text() : f.text)));
    }
    auto same = std::find_if(parsed_files.begin(), parsed_files.end(),
                             [&](const auto& earlier) { return earlier.first == *bytes; });
    if (same != parsed_files.end()) {
      out.databases.push_back({e.bus, e.file, same->second});
      continue;
    }
    auto parsed = dbc::parser::parse_bytes(std::string_view(*bytes));
    if (!parsed) {
      return std::unexpected(CommandOutcome::failed("Signal file " + e.file + ": " + parsed.error().text()));
    }
    auto database = std::make_shared<const dbc::model::DbcDatabase>(fenwyr_files::dbc_modes::from_dbc(*parsed));
    parsed_files.emplace_back(std::move(*bytes), database);
    out.databases.push_back({e.bus, e.file, std::move(database)});
  }
  end_on_stop.reset();
  // A file given for several buses is one database: its warnings are said
  // once, and the buses it decodes nothing on are named together.
  for (std::size_t i = 0; i < out.databases.size(); ++i) {
    const auto& db = out.databases[i];
    const auto same = [&db](const SignalDatabase& other) { return other.database == db.database; };
    if (std::any_of(out.databases.begin(), out.databases.begin() + static_cast<std::ptrdiff_t>(i), same)) continue;
    write_import_warnings(console, db);
    if (db.database->Messages.empty()) {
      std::string buses;
      for (std::size_t j = i; j < out.databases.size(); ++j) {
        if (!same(out.databases[j])) continue;
        buses += (buses.empty() ? "" : ", ") + bus_text(out.databases[j].bus);
      }
      console::write_line(console, "Warning: " + signal_file_text(db) +
                                       ": no message was found in the file; nothing is decoded on " + buses);
    }
  }

  // 3. -R, and 4. -T with it.
  if (const CommandOption* r = find_option(options, "R")) {
    if (r->values.size() != 2) {
      return std::unexpected(CommandOutcome::usage(
          r->text + " needs a rate in milliseconds and a method (near, last or interpolation), e.g. " +
          r->text + " 10 near"));
    }
    auto rate = parse_rate(r->values[0]);
    if (!rate) {
      // A whole number too large for any clock is told as such, not as a
      // number that is not whole.
      const auto digits = std::string_view(r->values[0]).substr(r->values[0].starts_with('+') ? 1 : 0);
      if (!digits.empty() && std::ranges::all_of(digits, [](char c) { return c >= '0' && c <= '9'; })) {
        return std::unexpected(CommandOutcome::usage(r->text + ": the rate \"" + r->values[0] +
                                                     "\" is too large (at most " +
                                                     std::to_string(std::numeric_limits<std::uint64_t>::max()) +
                                                     " milliseconds)"));
      }
      return std::unexpected(CommandOutcome::usage(
          r->text + ": the rate must be a whole number of milliseconds, not \"" + r->values[0] + "\""));
    }
    if (*rate == 0) {
      console::write_line(console, "Warning: " + r->text + " with a rate of 0 keeps every sample as recorded: nothing is resampled");
    }
    const auto method_word = text::to_lower(r->values[1]);
    ResampleSettings rs;
    rs.file_first_time = std::numeric_limits<double>::quiet_NaN();
    rs.rate_ms = *rate;
    if (method_word == "last") {
      rs.method = ResampleMethod::LastValue;
    } else if (method_word == "near") {
      rs.method = ResampleMethod::Nearest;
    } else if (method_word == "interpolation") {
      rs.method = ResampleMethod::Linear;
    } else {
      return std::unexpected(CommandOutcome::usage(r->text + ": unknown method \"" + r->values[1] +
                                                   "\" (use near, last or interpolation)"));
    }
    rs.axis = TimeAxisStart::OwnFirstSample;
    if (const CommandOption* t = find_option(options, "T")) {
      if (t->values.size() != 3) {
        return std::unexpected(CommandOutcome::usage(
            t->text +
            " needs an axis (first or zero) and what to do before and after each channel (nothing or "
            "duplicate), e.g. " +
            t->text + " first nothing duplicate"));
      }
      const auto axis = text::to_lower(t->values[0]);
      if (axis == "zero") {
        rs.axis = TimeAxisStart::Zero;
      } else if (axis == "first") {
        // The grid starts at the first sample of the whole file; the
        // extraction fills file_first_time once it knows it (for a JTD
        // recording: the first sample over all its channels).
        rs.axis = TimeAxisStart::FirstSampleInFile;
      } else {
        return std::unexpected(CommandOutcome::usage(t->text + ": unknown axis \"" + t->values[0] +
                                                     "\" (use first or zero)"));
      }
      auto before = parse_fill_rule(t->text, t->values[1]);
      if (!before) return std::unexpected(CommandOutcome::usage(before.error()));
      auto after = parse_fill_rule(t->text, t->values[2]);
      if (!after) return std::unexpected(CommandOutcome::usage(after.error()));
      rs.before_first = *before ? fenwyr_files::data::kFillDuplicate : fenwyr_files::data::kFillNothing;
      rs.after_last = *after ? fenwyr_files::data::kFillDuplicate : fenwyr_files::data::kFillNothing;
    }
    rs.previous_at_sample_time = false;
    out.settings.resampling = rs;
  } else if (find_option(options, "T") != nullptr) {
    // 5.
    console::write_line(console, "Warning: -T is ignored without -R");
  }

  // 6. The regional separators.
  using fenwyr_files::common::LocaleItem;
  out.settings.list_separator = fenwyr_files::common::locale_char(LocaleItem::ListSeparator).value_or(U',');
  out.settings.decimal_separator =
      fenwyr_files::common::locale_char(LocaleItem::DecimalSeparator).value_or(U'.');

  // 7. MF4 compression from the first settings file that exists.
  out.settings.use_mf4_compression = true;
  for (const auto& candidate : services.settings_file_candidates()) {
    if (!exists_not_folder(candidate)) continue;
    auto content = read_input_file(candidate, kMaxSettingsBytes);
    if (!content) {
      console::write_line(console, "Warning: Settings file " + text::path_text(candidate) + ": " + content.error().text);
    } else if (auto choice = mf4_compression_from_settings(*content); !choice) {
      console::write_line(console, "Warning: Settings file " + text::path_text(candidate) + ": " + choice.error());
    } else {
      out.settings.use_mf4_compression = *choice;
    }
    break;
  }

  // 8. The rest of the record.
  std::error_code ec;
  out.settings.temp_folder = std::filesystem::temp_directory_path(ec);
  if (ec) out.settings.temp_folder = "/tmp";
  out.settings.block_uids.reset();
  out.settings.mf4_block_limit = 1'048'576;
  // Ctrl-C and the termination signals cancel the running conversion.
  out.settings.cancel = interrupt::export_cancel();
  out.settings.keep_in_memory = false;
  out.settings.keep_raw_states = false;
  out.settings.legacy_mode = false;
  auto selection = std::make_shared<fenwyr_files::export_::ExportSelection>();
  // The entries by bus, frame type and identifier: looking each message up
  // in the list would make a database of many messages cost their square.
  struct EntryKeyHash {
    std::size_t operator()(const std::tuple<std::uint8_t, int, std::uint64_t>& k) const {
      const auto [bus, type, id] = k;
      return std::hash<std::uint64_t>{}(id ^ (std::uint64_t{bus} << 40) ^ (static_cast<std::uint64_t>(type) << 48));
    }
  };
  std::size_t messages = 0;
  for (const auto& db : out.databases) messages += db.database->Messages.size();
  std::unordered_map<std::tuple<std::uint8_t, int, std::uint64_t>, std::size_t, EntryKeyHash> entry_of;
  entry_of.reserve(messages);
  selection->messages.reserve(messages);
  for (const auto& db : out.databases) {
    std::size_t since_asked = 0;
    for (const auto& message : db.database->Messages) {
      if (++since_asked == 1024) {
        since_asked = 0;
        if (interrupt::received_signal() != 0) return std::unexpected(CommandOutcome::done(false));
      }
      const auto key = std::make_tuple(db.bus, static_cast<int>(message.MsgType), static_cast<std::uint64_t>(message.CANID));
      auto [at, added] = entry_of.try_emplace(key, selection->messages.size());
      if (added) {
        // A new entry, made as the selection makes it.
        std::vector<fenwyr_files::export_::MessageEntry> one;
        fenwyr_files::export_::message_entry(one, db.bus, message);
        selection->messages.push_back(std::move(one.front()));
      }
      auto& entry = selection->messages[at->second];
      for (const auto& signal : message.Items) {
        // A raw value is at most 64 bits: a wider signal would give an
        // always-empty column, and an integer channel no reader takes.
        if (signal.BitCount > 64) {
          console::write_line(console, "Warning: " + signal_file_text(db) + ": the signal " + message.Name + "." +
                                           signal.Name + " spans " + std::to_string(signal.BitCount) +
                                           " bits; signals wider than 64 bits cannot be decoded and are left out");
          continue;
        }
        fenwyr_files::export_::add_message_channels(entry, signal);
      }
    }
  }
  out.settings.selection = std::move(selection);
  return out;
}

std::expected<ConfigXsd, CommandOutcome> load_console_schema(std::span<const CommandOption> options,
                                                             const ConsoleServices& services) {
  std::filesystem::path path;
  if (const CommandOption* x = find_option(options, "XSD")) {
    if (x->values.empty()) return std::unexpected(CommandOutcome::usage(needs_value(*x, "the ZovConfig.xsd schema file")));
    path = x->values.front();
  } else {
    auto folder = services.program_folder();
    if (!folder) return std::unexpected(CommandOutcome::failed("ZovConfig.xsd not found (use --xsd <file>)"));
    const std::string name(zvd::xml::kSchemaFileName);
    const auto beside = *folder / name;
    const auto above = folder->parent_path() / name;
    if (exists_not_folder(beside)) {
      path = beside;
    } else if (exists_not_folder(above)) {
      path = above;
    } else {
      path = beside;
    }
  }
  if (!exists_not_folder(path)) {
    return std::unexpected(
        CommandOutcome::failed("ZovConfig.xsd not found: " + text::path_text(path) + " (use --xsd <file>)"));
  }
  auto content = read_input_file(path, kMaxSchemaBytes);
  if (!content) {
    return std::unexpected(CommandOutcome::failed(text::path_text(path) + ": schema: " + content.error().text));
  }
  auto schema = zvd::xml::load_schema(*content);
  if (!schema) return std::unexpected(CommandOutcome::failed(text::path_text(path) + ": " + schema.error().text()));
  return std::move(*schema);
}

std::optional<InputProblem> input_file_problem(const std::filesystem::path& path) {
  std::error_code ec;
  const auto st = std::filesystem::status(path, ec);
  if (ec || !std::filesystem::exists(st)) return InputProblem::Missing;
  if (std::filesystem::is_directory(st)) return InputProblem::Folder;
  if (!std::filesystem::is_regular_file(st)) return InputProblem::NotRegular;
  if (std::filesystem::file_size(path, ec) == 0 && !ec) return InputProblem::Empty;
  return std::nullopt;
}

std::string input_problem_text(InputProblem problem) {
  switch (problem) {
    case InputProblem::Missing:
      return ZvdOpenError::not_found().text();
    case InputProblem::Folder:
      return std::string(kInputIsFolder);
    case InputProblem::Empty:
      return std::string(kInputIsEmpty);
    case InputProblem::NotRegular:
      return std::string(kInputNotRegular);
  }
  return {};
}

std::string log_name_text(const std::filesystem::path& path) {
  // The name carries the serial number and the start time; bytes that are
  // not UTF-8 are replaced so that the digits around them still count.
  return text::lossy_utf8(path.stem().native());
}

std::expected<ZvdReader, ZvdOpenError> open_log(const std::filesystem::path& path) {
  if (const auto problem = input_file_problem(path)) {
    if (*problem == InputProblem::Missing) return std::unexpected(ZvdOpenError::not_found());
    return std::unexpected(ZvdOpenError::from_io({zvd::reader::IoKind::Other, input_problem_text(*problem)}));
  }
  const auto ext = text::lower_extension(path);
  if (ext && *ext == "zve") return std::unexpected(ZvdOpenError::encrypted());
  return zvd::reader::open_reader(zvd::reader::LogSource::file(path), log_name_text(path),
                                  ext && *ext == "zvd");
}

std::string open_error_message(const ZvdOpenError& error) { return zvd::reader::open_error_text(error); }

bool is_signal_format(std::string_view lower_extension) {
  return lower_extension == "mf4" || lower_extension == "csv" || lower_extension == "parquet" ||
         lower_extension == "mat";
}

std::vector<std::string> database_warnings(const ZvdReader& log, const ConsoleSettings& settings) {
  std::vector<std::string> lines;
  const auto& cancel = settings.settings.cancel;
  auto stop_asked = [&] { return cancel && cancel->is_set(); };
  if (settings.databases.empty() || !settings.settings.selection || stop_asked()) return lines;

  std::set<std::uint64_t> buses;
  for (const auto& block : log.config.blocks()) {
    if (block.kind != zvd::collectors::kinds::kCanInterface) continue;
    const auto bus = zvd::collectors::block_bus_number(log.config, block.uid);
    if (bus.resolved) buses.insert(bus.number);
  }
  // The databases whose bus the log has; each is looked for in the records
  // until one of its messages turns up.
  std::map<std::uint8_t, const SignalDatabase*> pending;
  for (const auto& db : settings.databases) {
    if (db.database->Messages.empty()) continue;  // said once, before the first log
    if (!buses.contains(db.bus)) {
      lines.push_back("Warning: " + signal_file_text(db) + ": the log has no bus " + bus_text(db.bus));
    } else {
      pending.emplace(db.bus, &db);
    }
  }
  if (pending.empty()) return lines;

  // Most logs show a frame of every database within their first sectors, so
  // the pass ends early; only a database that matches nothing, or a message
  // whose frames are all too short for some of its signals, reads the whole
  // log (a longer frame of that message later on still decodes them).
  const auto& selection = *settings.settings.selection;
  const auto index = zvd::export_::message_index(selection);
  auto records = zvd::export_::open_records(log, false);
  if (!records) return lines;  // the export reports the log's own problems
  std::vector<std::size_t> longest(selection.messages.size(), 0);
  std::vector<bool> seen(selection.messages.size(), false);
  std::set<std::size_t> short_frames;  // messages seen whose frames leave signals out so far
  for (;;) {
    const auto batch = zvd::export_::next_record(*records);
    if (!batch || *batch == nullptr) break;
    for (const auto& record : **batch) {
      const auto found = zvd::export_::decoders_for_record(index, record);
      if (found.kind != zvd::export_::RecordDecoder::Kind::Message) continue;
      const std::size_t at = found.position;
      pending.erase(selection.messages[at].bus);
      const std::size_t length = record.data.size();
      if (seen[at] && length <= longest[at]) continue;
      seen[at] = true;
      longest[at] = length;
      if (frames_too_short(selection.messages[at], length)) {
        short_frames.insert(at);
      } else {
        short_frames.erase(at);
      }
    }
    if (pending.empty() && short_frames.empty()) break;
    if (stop_asked()) return {};
  }
  for (const auto& [bus, db] : pending) {
    lines.push_back("Warning: " + signal_file_text(*db) + ": none of its messages occurs on " + bus_text(bus));
  }
  for (const std::size_t at : short_frames) {
    const auto& entry = selection.messages[at];
    const SignalDatabase* db = database_of(settings.databases, entry);
    if (db == nullptr) continue;
    lines.push_back("Warning: " + signal_file_text(*db) + ": " + short_frames_text(entry, longest[at]));
  }
  return lines;
}

bool print_outcome(Console& console, const FileOutcome& outcome) {
  if (!outcome.ok) {
    console::status_line(console, console::kStatusError, console::kFileStatusColumn);
    console::write_line(console, outcome.text);
    // A conversion that ran but lost frames tells what was damaged too.
    if (outcome.stats != ReadStats{}) console::write_line(console, zvd::reader::damage_report(outcome.stats));
    if (!outcome.warning.empty()) console::write_line(console, outcome.warning);
    return false;
  }
  console::status_line(console, outcome.lost ? console::kStatusLost : console::kStatusOk, console::kFileStatusColumn);
  if (outcome.lost) console::write_line(console, outcome.text);
  if (outcome.stats != ReadStats{}) console::write_line(console, zvd::reader::damage_report(outcome.stats));
  if (!outcome.warning.empty()) console::write_line(console, outcome.warning);
  return true;
}

}  // namespace haldora_cli::convert
