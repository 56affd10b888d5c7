/*
 * Turns a command line into one command run and an exit code. The first argument, lower-cased, is
 * the command word; the rest are grouped into options, checked against the names the command table
 * allows for that word, and handed to its handler. Help and version words are answered before the
 * table is searched. The handler's outcome becomes the closing message and the code: 0 for
 * success, 1 for failure, 2 for wrong usage, with codes of their own for an internal error and for
 * output written with losses.
 */
#include <iostream>
#include <array>
#include <string>

#include "haldora_cli/console.hpp"
#include "haldora_cli/convert.hpp"
#include "haldora_cli/logger.hpp"
#include "haldora_cli/text.hpp"

namespace haldora_cli::console {
namespace {

constexpr std::array<std::string_view, 4> kHelpWords = {"help", "--help", "-h", "/?"};
constexpr std::array<std::string_view, 3> kVersionWords = {"version", "--version", "-v"};

// The sizes of these lists are set by hand: one above the number of names leaves an empty name at
// the end, which would accept a bare "-" as a known option.
constexpr std::array<std::string_view, 7> kConvertFileOptions = {"I", "O", "F", "S", "R", "T", "XSD"};
constexpr std::array<std::string_view, 9> kConvertFolderOptions = {"I", "O", "F", "C", "S",
                                                                   "E", "R", "T", "XSD"};
constexpr std::array<std::string_view, 4> kSendOptions = {"I", "SERIAL", "WIFI", "KEY"};
constexpr std::array<std::string_view, 3> kLoggerOptions = {"SERIAL", "WIFI", "KEY"};
constexpr std::array<std::string_view, 4> kDiagOptions = {"SERIAL", "WIFI", "KEY", "NFC"};
constexpr std::array<std::string_view, 4> kSetTimeOptions = {"SERIAL", "WIFI", "KEY", "TIME"};
constexpr std::array<std::string_view, 10> kDownloadOptions = {
    "SERIAL", "WIFI", "KEY", "O", "LIST", "ALL", "LAST", "LOG", "PARTITION", "OVERWRITE"};

// The last field decides what an unknown option does: true stops the command, false only prints a
// warning. It is true for the four commands that change the logger.
const std::array<CommandEntry, 9> kCommands = {{
    {"convert-file", &convert::convert_file, kConvertFileOptions, false},
    {"convert-folder", &convert::convert_folder, kConvertFolderOptions, false},
    {"configure", &logger::configure_command, kSendOptions, true},
    {"reflash", &logger::reflash_command, kSendOptions, true},
    {"format", &logger::format_command, kLoggerOptions, true},
    {"info", &logger::info_command, kLoggerOptions, false},
    {"diag", &logger::diag_command, kDiagOptions, false},
    {"set-time", &logger::set_time_command, kSetTimeOptions, true},
    {"download", &logger::download_command, kDownloadOptions, false},
}};

template <std::size_t N>
bool contains(const std::array<std::string_view, N>& words, std::string_view w) {
  for (auto x : words) {
    if (x == w) return true;
  }
  return false;
}

std::string help_hint(std::string_view lower_word) {
  return "Type \"help " + std::string(lower_word) + "\" for help on this command";
}

}  // namespace

// An argument that starts with a hyphen opens a new option and the others become values of the
// latest one, so "-S can0 a.dbc -S can1 b.dbc" gives two options named S with two values each. A
// value therefore cannot start with a hyphen, and words before the first option are dropped.
std::vector<CommandOption> parse_options(std::span<const std::string> arguments) {
  std::vector<CommandOption> options;
  for (const auto& arg : arguments) {
    if (!arg.empty() && arg.front() == '-') {
      const auto first = arg.find_first_not_of('-');
      CommandOption o;
      // One or more leading hyphens count alike: "-serial" and "--serial" both become SERIAL. An
      // argument of hyphens only gets an empty name.
      o.name = first == std::string::npos ? std::string() : text::to_upper(arg.substr(first));
      o.text = arg;
      options.push_back(std::move(o));
    } else if (!options.empty()) {
      options.back().values.push_back(arg);
    }
  }
  return options;
}

std::span<const CommandEntry> command_table() { return kCommands; }

const CommandEntry* find_command(std::string_view lower_word) {
  for (const auto& c : kCommands) {
    if (c.word == lower_word) return &c;
  }
  return nullptr;
}

std::uint8_t run(std::span<const std::string> arguments, Console& console,
                 const ConsoleServices& services) {
  if (arguments.empty()) {
    write(console, general_help());
    return 0;
  }
  const auto options = parse_options(arguments.subspan(1));
  const std::string word = text::to_lower(arguments[0]);

  // Help words count only as the first argument; in "info --help" the second word is an ordinary
  // unknown option.
  if (contains(kHelpWords, word)) {
    if (arguments.size() == 1) {
      write(console, general_help());
      return 0;
    }
    const std::string asked = text::to_lower(arguments[1]);
    if (auto screen = command_help(asked)) {
      write(console, *screen);
      return 0;
    }
    // The help and version words are on the general screen itself.
    if (contains(kHelpWords, asked) || contains(kVersionWords, asked)) {
      write(console, general_help());
      return 0;
    }
    // A mistyped command word must not look like help that was found: a
    // script that asks for a command's help learns the word is wrong.
    write_line(console, "Unknown command \"" + text::visible(arguments[1]) + "\"");
    write_line(console, "Type \"help\" for the list of commands");
    return 2;
  }
  if (contains(kVersionWords, word)) {
    write_line(console, kVersionLine);
    return 0;
  }
  const CommandEntry* command = find_command(word);
  if (command == nullptr) {
    write_line(console, "Unrecognized command");
    return 2;
  }

  // These views point into the texts held by options, so options must stay unchanged until the
  // last message is printed.
  std::vector<std::string_view> unknown;
  for (const auto& o : options) {
    bool known = false;
    for (auto a : command->allowed) known = known || a == o.name;
    if (!known) unknown.push_back(o.text);
  }
  // The refusal has to come before the handler is called: if "format --serail 12" only lost its
  // mistyped option, the first USB logger would be cleared instead of number 12.
  if (command->refuses_unknown && !unknown.empty()) {
    for (auto u : unknown) write_line(console, "Unknown option " + std::string(u));
    write_line(console, "Nothing was sent to the logger.");
    write_line(console, help_hint(word));
    return 2;
  }
  for (auto u : unknown) write_line(console, "Unknown option " + std::string(u) + " ignored");

  const CommandOutcome outcome = command->handler(options, services, console);
  switch (outcome.kind) {
    case CommandOutcome::Kind::Usage:
      write_line(console, outcome.text);
      write_line(console, help_hint(word));
      return 2;
    case CommandOutcome::Kind::Failed:
      write_line(console, outcome.text);
      return 1;
    case CommandOutcome::Kind::Internal:
      // Standard output is already flushed (every write flushes); the
      // report goes where a closed or redirected output cannot hide it.
      std::cerr << "haldora-cli: internal error: " << outcome.text << std::endl;
      return kInternalFailure;
    case CommandOutcome::Kind::Done:
      break;
  }
  // Only a Done outcome gets here, and it can still carry ok == false; the losses are looked at
  // only when ok is true.
  if (!outcome.ok) return 1;
  return outcome.lost ? kWrittenWithLosses : 0;
}

std::uint8_t run(std::span<const std::string> arguments, Console& console) {
  static const SystemConsoleServices services;
  return run(arguments, console, services);
}

}  // namespace haldora_cli::console
