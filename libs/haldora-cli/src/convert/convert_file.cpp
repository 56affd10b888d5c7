// convert-file: one log, configuration XML or JTD recording into one output,
// chosen by the extensions of the input and output names.

#include <array>

#include "haldora_cli/convert.hpp"
#include "haldora_cli/interrupt.hpp"
#include "haldora_cli/text.hpp"
#include "platform/atomic_file.hpp"
#include "zvd/xml.hpp"
#include "zvd/zvd.hpp"

namespace haldora_cli::convert {
namespace {

enum class InputKind { ConfigXml, ZvdLog, Jtd };

constexpr std::array<std::string_view, 2> kXmlOutputs = {"zvc", "zvd"};
constexpr std::array<std::string_view, 10> kZvdOutputs = {"mf4", "asc", "blf", "trc", "cst",
                                                          "mat", "csv", "parquet", "zvd", "xml"};
constexpr std::array<std::string_view, 7> kJtdOutputs = {"csv", "parquet", "mat", "asc",
                                                         "trc", "cst", "blf"};

template <std::size_t N>
bool listed(const std::array<std::string_view, N>& list, const std::optional<std::string>& ext) {
  if (!ext) return false;
  for (auto e : list) {
    if (e == *ext) return true;
  }
  return false;
}

}  // namespace

void keep_reported_output(bool written) {
  // A stop that came once the output could no longer be given up: the file
  // is in place and its line says so, and the exit code must not say
  // otherwise.
  if (written) interrupt::keep_outcome();
}

std::expected<void, std::string> convert_config_xml(const std::filesystem::path& input,
                                                    const std::filesystem::path& output,
                                                    const ConfigXsd& schema, bool zvc) {
  auto content = read_input_file(input, kMaxConfigXmlBytes);
  if (!content) return std::unexpected(content.error().text);
  auto config = zvd::xml::read_config_xml(*content, schema);
  if (!config) return std::unexpected(config.error().text());
  auto bytes = zvd::zvd::encode_config(*config, zvc);
  if (!bytes) return std::unexpected(bytes.error().text());
  return write_file_atomically(output, *bytes);
}

CommandOutcome convert_file(std::span<const CommandOption> options, const ConsoleServices& services,
                            Console& console) {
  auto input = option_value(options, "I", "the input file", "Input file not specified");
  if (!input) return usage_text(input.error());
  auto output = option_value(options, "O", "the output file", "Output file not specified");
  if (!output) return usage_text(output.error());

  const std::filesystem::path in_path(*input);
  const std::filesystem::path out_path(*output);
  const auto in_ext = text::lower_extension(in_path);
  InputKind kind;
  if (in_ext == "xml") {
    kind = InputKind::ConfigXml;
  } else if (in_ext == "zvd") {
    kind = InputKind::ZvdLog;
  } else if (in_ext == "jtd") {
    kind = InputKind::Jtd;
  } else {
    return usage_text("Input file type not supported");
  }
  const auto out_ext = text::lower_extension(out_path);

  std::string csv_format;
  if (const CommandOption* f = find_option(options, "F")) {
    if (f->values.empty()) {
      return usage_text(f->text + " needs a value: the CSV format (Varimo, InfluxDB or Regional)");
    }
    if (auto ok = check_csv_format_option(f->text, out_ext.value_or(""), f->values.front()); !ok) {
      return usage_text(ok.error());
    }
    csv_format = f->values.front();
  }

  switch (kind) {
    case InputKind::ConfigXml:
      if (!listed(kXmlOutputs, out_ext)) {
        return usage_text("Output file type not recognized: an XML configuration converts to .zvc");
      }
      break;
    case InputKind::ZvdLog:
      if (!listed(kZvdOutputs, out_ext)) return usage_text("Output file type not recognized");
      break;
    case InputKind::Jtd:
      if (!listed(kJtdOutputs, out_ext)) {
        return usage_text(
            "Output file type not recognized: an JTD converts to .csv, .parquet, .mat, .asc, .trc, .cst or .blf");
      }
      break;
  }

  // A missing or unusable input is told before any database is read: it is
  // the first thing to mend, and a large database would only delay it.
  auto input_first = [&]() -> std::optional<CommandOutcome> {
    const auto problem = input_file_problem(in_path);
    if (!problem) return std::nullopt;
    console::write(console, "Processing " + text::file_name_text(in_path));
    return CommandOutcome::done(print_outcome(console, FileOutcome::failure(input_problem_text(*problem))));
  };
  auto settings = build_settings(options, services, console, input_first);
  interrupt::end_now_if_stopped();
  if (!settings) return settings.error();
  if (auto w = resampling_ignored_warning(*settings, out_ext.value_or(""))) console::write_line(console, *w);

  std::optional<ConfigXsd> schema;
  if (kind == InputKind::ConfigXml || out_ext == "xml") {
    auto loaded = load_console_schema(options, services);
    if (!loaded) return loaded.error();
    schema = std::move(*loaded);
  }

  console::write(console, "Processing " + text::file_name_text(in_path));

  // A folder or an empty file is named as such rather than by what a
  // parser makes of it (open_log does the same for logs).
  if (kind != InputKind::ZvdLog) {
    if (const auto problem = input_file_problem(in_path)) {
      return CommandOutcome::done(print_outcome(console, FileOutcome::failure(input_problem_text(*problem))));
    }
  }

  FileOutcome outcome;
  switch (kind) {
    case InputKind::ConfigXml: {
      auto r = convert_config_xml(in_path, out_path, *schema, out_ext == "zvc");
      outcome = r ? FileOutcome::success() : FileOutcome::failure(r.error());
      break;
    }
    case InputKind::Jtd: {
      const auto& backend = export_backend();
      if (!backend.convert_jtd) {
        outcome = FileOutcome::failure(std::string(kJtdUnavailable));
        break;
      }
      auto r = backend.convert_jtd(in_path, out_path, *settings, csv_format);
      outcome = r ? FileOutcome::success() : FileOutcome::failure(r.error());
      break;
    }
    case InputKind::ZvdLog: {
      auto log = open_log(in_path);
      if (!log) {
        outcome = FileOutcome::failure(open_error_message(log.error()));
        break;
      }
      outcome = export_zvd_file(*log, in_path, out_path, *settings, csv_format,
                                schema ? &*schema : nullptr);
      // The status is told first, as convert-folder tells it: a stop that
      // came after the output was written must not leave the file without
      // its line. The export's temporary file is gone: nothing is left to
      // tidy, and the program ends without freeing what it built.
      const bool ok = print_outcome(console, outcome);
      if (outcome.internal) return CommandOutcome::internal(outcome.text);
      keep_reported_output(ok);
      interrupt::end_now_if_stopped();
      if (is_signal_format(out_ext.value_or(""))) {
        for (const auto& line : database_warnings(*log, *settings)) console::write_line(console, line);
      }
      return CommandOutcome::done(ok, outcome.lost);
    }
  }
  const bool ok = print_outcome(console, outcome);
  keep_reported_output(ok);
  return CommandOutcome::done(ok);
}

}  // namespace haldora_cli::convert
