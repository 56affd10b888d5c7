// The help screens, word for word and space for space as users have always
// seen them; tests compare them byte for byte.

#include <array>
#include <string>
#include <string_view>

#include "haldora_cli/console.hpp"

namespace haldora_cli::console {
namespace {

// Ends in an empty line, so a screen that starts with it can go straight on with its own first
// line.
constexpr std::string_view kHeader = "HALDORA console mode help screen\n\n";

// The output formats of a ZVD log, as file-dialog filters.
constexpr std::array<std::string_view, 8> kOutputFormats = {
    "ASAM MDF4 file (*.mf4)|*.mf4",
    "ASCII Logging File (*.asc)|*.asc",
    "Vector binary frames (*.blf)|*.blf",
    "Peak Can Trace File (*.trc)|*.trc",
    "Comma separated trace (*.cst)|*.cst",
    "Matlab 5.0 (*.mat)|*.mat",
    "Apache Parquet (*.parquet)|*.parquet",
    "Comma separated values (*.csv)|*.csv",
};

// Blanks up to where the option descriptions start on the two convert screens: 3 of indent, 15 of
// "-I <input file>" and 10 of padding make 28. The literal texts below keep the same column by
// hand.
constexpr std::string_view kIndent28 = "                            ";

// The part before the bar: "Matlab 5.0 (*.mat)|*.mat" gives "Matlab 5.0 (*.mat)". A row without a
// bar comes back whole, since find then returns npos.
std::string_view description_of(std::string_view row) { return row.substr(0, row.find('|')); }

// Takes the pattern after the bar, then what follows its last dot: "*.mf4" gives "mf4". A row must
// hold a single pattern, since of a list such as "*.a;*.b" only the last extension would remain.
std::string_view extension_of_row(std::string_view row) {
  const auto pattern = row.substr(row.find('|') + 1);
  return pattern.substr(pattern.rfind('.') + 1);
}

}  // namespace

// Shared by the seven screens of the commands that talk to a logger, so that these options read
// alike on them. Descriptions start after 25 characters here, not 28, and the -I lines of
// configure and reflash are padded to match: 3 + 15 + 7.
std::string logger_options_help() {
  return "   --serial <number>     Use the USB logger with this serial number (default: the first USB logger).\n"
         "   --wifi <host>         Use the logger at this address over Wi-Fi.\n"
         "   --key <key file>      Unlock a locked logger with this key (.wsk). Default over USB: the active HALDORA key.\n";
}

// Shared by both convert screens. The option takes two values, a bus and a file, and parse_options
// keeps each repeated -S as an entry of its own, so several buses fit in one call.
std::string signal_option_help() {
  return "   -S <bus> <signal file>   Attach signals to specific can bus. Optional parameter. Can be used multiple times for each bus.\n"
         "                            Parameter <bus> should be the name of bus - can0, can1...\n"
         "                            Parameter <signal file> should be the signal file path. Supported file formats are DBC only.\n";
}

std::string resample_options_help() {
  return "   -R <rate> <method>       Define resampling rate in milliseconds, and method to use to obtain values:\n"
         "                            near - to use nearest sample by timestamp\n"
         "                            last - last sample, which means previous\n"
         "   -T <axis> <begin> <end>  Define time axis sync initial sample timestamp source\n"
         "                            first - first sample in file\n"
         "                            zero - zero seconds (0 sec)\n"
         "                            begin and end parameters can describe what to do before initial sample in each channel, and after last sample in each channel. Optional values can be nothing or duplicate\n";
}

// The screen for no arguments, for a help word alone and for help on a help or version word. Its
// command list is separate from the dispatcher's table: a command added there appears here only
// when a line is added too.
std::string general_help() {
  struct Line {
    std::string_view word;
    std::string_view description;
  };
  // The size must equal the number of entries: with a larger one the spare lines have empty words
  // and would be printed as blank commands.
  constexpr std::array<Line, 9> commands = {{
      {"convert-file", "Convert XML configuration to Zov configuration (*.zvc) or ZVD data file to other data files"},
      {"convert-folder", "Batch convert ZVD data file to other data files"},
      {"configure", "Send configuration to KOLVEN device"},
      {"reflash", "Reprogram KOLVEN with new firmware"},
      {"format", "Clear KOLVEN internal storage"},
      {"info", "Show KOLVEN identity, firmware, clock, SD card and active configuration"},
      {"diag", "Show KOLVEN hardware information and diagnostics"},
      {"set-time", "Set KOLVEN clock to the PC time"},
      {"download", "List or download logs from KOLVEN internal storage"},
  }};
  std::string s(kHeader);
  for (const auto& c : commands) {
    std::string word(c.word);
    // Together with the 3 blanks put before it, the padded word ends at 20 characters, where the
    // hint line below starts too: "info" gets 13 blanks. A word longer than 17 would be cut off;
    // the longest, "convert-folder", has 14.
    word.resize(17, ' ');
    s += "   " + word + std::string(c.description) + "\n";
    s += std::string(20, ' ') + "Type \"help " + std::string(c.word) + "\" for help on this command\n";
  }
  // These two words are not in the command table and have no screen of their own, so they stand
  // outside the loop, padded by hand to the same column. The blank before each line end is part of
  // the text that tests compare.
  s += "   help             Display current help screen. \n";
  s += "   version          Show the version of this program. \n";
  return s;
}

std::string help_convert_file() {
  std::string s(kHeader);
  s += "General convert format: convert-file -I <input file> -O <output file>\n"
       "   -I <input file>          Specify input file path.\n"
       "                            Supported formats are XML (for configuration) and ZVD (for data file conversion)\n"
       "                            JTD (Fenwyr BRAKKEN recording) converts to .csv, .parquet, .mat, .asc, .trc, .cst or .blf\n"
       "                            using its own configuration (-S does not apply)\n"
       "   -O <output file>         Specify output target file path.\n"
       "                            If input file is configuration (.xml), output file format should be .zvc\n"
       "                            If input file is data file (.zvd), supported output formats are:\n";
  // Adds one line per row, such as 28 blanks and "ASCII Logging File (*.asc)". A row added to
  // kOutputFormats shows up on both convert screens.
  for (auto row : kOutputFormats) {
    s += kIndent28;
    s += description_of(row);
    s += '\n';
  }
  s += "   -F <format>              Specify desired internal file format. Applicable for CSV file type. Supported formats are:\n"
       "                            Varimo - file format structured for Varimo import (default)\n"
       "                            InfluxDB - file format structured for InfluxDB import\n"
       "                            Regional - unofficial csv file format. This one is using local regional settings for list separator and decimal separator\n";
  s += signal_option_help();
  s += resample_options_help();
  s += "   --xsd <schema file>      ZovConfig.xsd for XML configurations (default: next to the program, or in its parent folder).\n";
  return s;
}

std::string help_convert_folder() {
  std::string s(kHeader);
  s += "General convert format: convert-folder -I <input folder> -O <output folder>\n"
       "   -I <input folder>        Specify input folder path containing ZVD files.\n"
       "   -O <output folder>       Specify output target folder path.\n"
       "   -C                       Set concatenation mode. When -C is used all converted data will be stored in same output file (concatenated).\n"
       "   -F <type> <format>       Specify desired output type and internal file format.\n"
       "                            Supported target conversion file types and formats are:\n";
  // Puts the extension first, as it is the <type> given to -F: the first line reads "mf4 for ASAM
  // MDF4 file (*.mf4)".
  for (auto row : kOutputFormats) {
    s += kIndent28;
    s += extension_of_row(row);
    s += " for ";
    s += description_of(row);
    s += '\n';
  }
  // The table has a single csv row, so the two further csv formats are written out here as the
  // pair of values that -F takes.
  s += "                            csv InfluxDB for CSV line protocol file (*.csv) required for InfluxDB import\n"
       "                            csv Regional for unofficial CSV line protocol file (*.csv) using local regional settings for list separator and decimal separator\n";
  s += signal_option_help();
  s += "   -E <encryption key>      Specify encryption key file. Used for decrypting .zve files.\n";
  s += resample_options_help();
  return s;
}

std::string help_configure() {
  std::string s(kHeader);
  s += "General configure format: configure -I <input file>\n"
       "   -I <input file>       Specify input file path.\n"
       "                         Supported formats are:\n"
       "                         Zov configuration (*.zvc)\n";
  return s + logger_options_help();
}

std::string help_reflash() {
  std::string s(kHeader);
  s += "General reflash format: reflash -I <input file>\n"
       "   -I <input file>       Specify input file path.\n";
  return s + logger_options_help();
}

std::string help_format() {
  std::string s(kHeader);
  s += "General format: format\n";
  return s + logger_options_help();
}

std::string help_info() {
  std::string s(kHeader);
  s += "General info format: info\n"
       "   Shows the logger's model, serial number, firmware, microcontroller, clock (and its difference\n"
       "   from the PC clock), SD card, partitions, log counts and active configuration. Nothing is changed.\n";
  return s + logger_options_help();
}

std::string help_diag() {
  std::string s(kHeader);
  s += "General diag format: diag [--nfc]\n"
       "   Shows the logger's hardware page (EEPROM page 3): hardware version, assembly date, board type,\n"
       "   CAN, LIN, digital and analog channels, GNSS module and accelerometer. USB only.\n"
       "   --nfc                 Also check the NFC reader (boards of type 3 only). This briefly pauses the\n"
       "                         logger's signal processing (DPGetDiagInfo) and resumes it (DPDiagModeStop).\n";
  return s + logger_options_help();
}

std::string help_set_time() {
  std::string s(kHeader);
  s += "General set-time format: set-time [--time <date and time>]\n"
       "   Sets the logger clock to the PC's local time, as Set Time's \"Sync with PC time\" does.\n"
       "   --time <date and time>  Set this time instead, as dd/MM/yyyy HH:mm:ss (or yyyy-MM-dd HH:mm:ss).\n";
  return s + logger_options_help();
}

// A range such as 2-5 can be given as a value because parse_options looks for a hyphen only at the
// first character.
std::string help_download() {
  std::string s(kHeader);
  s += "General download format: download --list | --all | --last <n> | --log <numbers> -O <output folder>\n"
       "   --list                List the logs of the partition with their numbers. Nothing is downloaded.\n"
       "   --all                 Download every log of the partition.\n"
       "   --last <n>            Download the n newest logs.\n"
       "   --log <numbers>       Download these logs, by number from --list: 3, \"1,4,7\" or a range 2-5.\n"
       "   -O <output folder>    Specify output folder (created if missing). Logs are saved as ZVD (ZVE when\n"
       "                         encrypted) with the names Internal Storage gives them.\n"
       "   --partition <p>       0-3 or Master, Backup1, Backup2, Backup3 (default: Master).\n"
       "   --overwrite           Replace files that exist (default: they are skipped).\n";
  return s + logger_options_help();
}

// Compares exactly, so the caller passes the word in lower case, as run does. None comes back for
// an unknown word and for the help and version words alike; run tells them apart afterwards. The
// words must match those of the command table, or "help" followed by a working command would call
// it unknown.
std::optional<std::string> command_help(std::string_view w) {
  if (w == "convert-file") return help_convert_file();
  if (w == "convert-folder") return help_convert_folder();
  if (w == "configure") return help_configure();
  if (w == "reflash") return help_reflash();
  if (w == "format") return help_format();
  if (w == "info") return help_info();
  if (w == "diag") return help_diag();
  if (w == "set-time") return help_set_time();
  if (w == "download") return help_download();
  return std::nullopt;
}

}  // namespace haldora_cli::console
