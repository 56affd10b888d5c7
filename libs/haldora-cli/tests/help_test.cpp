// Every help screen, byte for byte as users see it.

#include <gtest/gtest.h>

#include <string>

#include "haldora_cli/console.hpp"

namespace haldora_cli::console {
namespace {

// One row of the table: a label, the function that builds the screen and the text it must give.
// The row holds only pointers, so no screen is built before a test asks for it.
struct Screen {
  // Printed when a check fails, since the loops run over many screens and the compared text alone
  // would not say quickly which row is meant.
  const char* name;
  // A pointer to a function without arguments, so a screen can depend on nothing the caller passes
  // in. Each loop that uses the table calls it again and gets a string of its own.
  std::string (*build)();
  // Compared with the built string by content and full length: a missing space at a line's end or
  // one newline too many is a difference.
  const char* expected;
};

// The texts are raw literals that end only at )txt", so quotes and parentheses inside them stand
// for themselves. The text begins right after the opening parenthesis, and the newline before the
// closing one belongs to it. Do not let an editor strip spaces at line ends: two lines of the
// general screen end in one. The lines for --serial, --wifi and --key are the same in the seven
// logger commands, so a change of their wording touches seven rows; likewise -S, -R and -T appear
// in both convert screens. A new screen is covered by the loops below only once it has a row here.
const Screen kScreens[] = {
    {"general_help", &general_help, R"txt(HALDORA console mode help screen

   convert-file     Convert XML configuration to Zov configuration (*.zvc) or ZVD data file to other data files
                    Type "help convert-file" for help on this command
   convert-folder   Batch convert ZVD data file to other data files
                    Type "help convert-folder" for help on this command
   configure        Send configuration to KOLVEN device
                    Type "help configure" for help on this command
   reflash          Reprogram KOLVEN with new firmware
                    Type "help reflash" for help on this command
   format           Clear KOLVEN internal storage
                    Type "help format" for help on this command
   info             Show KOLVEN identity, firmware, clock, SD card and active configuration
                    Type "help info" for help on this command
   diag             Show KOLVEN hardware information and diagnostics
                    Type "help diag" for help on this command
   set-time         Set KOLVEN clock to the PC time
                    Type "help set-time" for help on this command
   download         List or download logs from KOLVEN internal storage
                    Type "help download" for help on this command
   help             Display current help screen. 
   version          Show the version of this program. 
)txt"},
    {"help_convert_file", &help_convert_file, R"txt(HALDORA console mode help screen

General convert format: convert-file -I <input file> -O <output file>
   -I <input file>          Specify input file path.
                            Supported formats are XML (for configuration) and ZVD (for data file conversion)
                            JTD (Fenwyr BRAKKEN recording) converts to .csv, .parquet, .mat, .asc, .trc, .cst or .blf
                            using its own configuration (-S does not apply)
   -O <output file>         Specify output target file path.
                            If input file is configuration (.xml), output file format should be .zvc
                            If input file is data file (.zvd), supported output formats are:
                            ASAM MDF4 file (*.mf4)
                            ASCII Logging File (*.asc)
                            Vector binary frames (*.blf)
                            Peak Can Trace File (*.trc)
                            Comma separated trace (*.cst)
                            Matlab 5.0 (*.mat)
                            Apache Parquet (*.parquet)
                            Comma separated values (*.csv)
   -F <format>              Specify desired internal file format. Applicable for CSV file type. Supported formats are:
                            Varimo - file format structured for Varimo import (default)
                            InfluxDB - file format structured for InfluxDB import
                            Regional - unofficial csv file format. This one is using local regional settings for list separator and decimal separator
   -S <bus> <signal file>   Attach signals to specific can bus. Optional parameter. Can be used multiple times for each bus.
                            Parameter <bus> should be the name of bus - can0, can1...
                            Parameter <signal file> should be the signal file path. Supported file formats are DBC only.
   -R <rate> <method>       Define resampling rate in milliseconds, and method to use to obtain values:
                            near - to use nearest sample by timestamp
                            last - last sample, which means previous
   -T <axis> <begin> <end>  Define time axis sync initial sample timestamp source
                            first - first sample in file
                            zero - zero seconds (0 sec)
                            begin and end parameters can describe what to do before initial sample in each channel, and after last sample in each channel. Optional values can be nothing or duplicate
   --xsd <schema file>      ZovConfig.xsd for XML configurations (default: next to the program, or in its parent folder).
)txt"},
    {"help_convert_folder", &help_convert_folder, R"txt(HALDORA console mode help screen

General convert format: convert-folder -I <input folder> -O <output folder>
   -I <input folder>        Specify input folder path containing ZVD files.
   -O <output folder>       Specify output target folder path.
   -C                       Set concatenation mode. When -C is used all converted data will be stored in same output file (concatenated).
   -F <type> <format>       Specify desired output type and internal file format.
                            Supported target conversion file types and formats are:
                            mf4 for ASAM MDF4 file (*.mf4)
                            asc for ASCII Logging File (*.asc)
                            blf for Vector binary frames (*.blf)
                            trc for Peak Can Trace File (*.trc)
                            cst for Comma separated trace (*.cst)
                            mat for Matlab 5.0 (*.mat)
                            parquet for Apache Parquet (*.parquet)
                            csv for Comma separated values (*.csv)
                            csv InfluxDB for CSV line protocol file (*.csv) required for InfluxDB import
                            csv Regional for unofficial CSV line protocol file (*.csv) using local regional settings for list separator and decimal separator
   -S <bus> <signal file>   Attach signals to specific can bus. Optional parameter. Can be used multiple times for each bus.
                            Parameter <bus> should be the name of bus - can0, can1...
                            Parameter <signal file> should be the signal file path. Supported file formats are DBC only.
   -E <encryption key>      Specify encryption key file. Used for decrypting .zve files.
   -R <rate> <method>       Define resampling rate in milliseconds, and method to use to obtain values:
                            near - to use nearest sample by timestamp
                            last - last sample, which means previous
   -T <axis> <begin> <end>  Define time axis sync initial sample timestamp source
                            first - first sample in file
                            zero - zero seconds (0 sec)
                            begin and end parameters can describe what to do before initial sample in each channel, and after last sample in each channel. Optional values can be nothing or duplicate
)txt"},
    {"help_configure", &help_configure, R"txt(HALDORA console mode help screen

General configure format: configure -I <input file>
   -I <input file>       Specify input file path.
                         Supported formats are:
                         Zov configuration (*.zvc)
   --serial <number>     Use the USB logger with this serial number (default: the first USB logger).
   --wifi <host>         Use the logger at this address over Wi-Fi.
   --key <key file>      Unlock a locked logger with this key (.wsk). Default over USB: the active HALDORA key.
)txt"},
    {"help_reflash", &help_reflash, R"txt(HALDORA console mode help screen

General reflash format: reflash -I <input file>
   -I <input file>       Specify input file path.
   --serial <number>     Use the USB logger with this serial number (default: the first USB logger).
   --wifi <host>         Use the logger at this address over Wi-Fi.
   --key <key file>      Unlock a locked logger with this key (.wsk). Default over USB: the active HALDORA key.
)txt"},
    {"help_format", &help_format, R"txt(HALDORA console mode help screen

General format: format
   --serial <number>     Use the USB logger with this serial number (default: the first USB logger).
   --wifi <host>         Use the logger at this address over Wi-Fi.
   --key <key file>      Unlock a locked logger with this key (.wsk). Default over USB: the active HALDORA key.
)txt"},
    {"help_info", &help_info, R"txt(HALDORA console mode help screen

General info format: info
   Shows the logger's model, serial number, firmware, microcontroller, clock (and its difference
   from the PC clock), SD card, partitions, log counts and active configuration. Nothing is changed.
   --serial <number>     Use the USB logger with this serial number (default: the first USB logger).
   --wifi <host>         Use the logger at this address over Wi-Fi.
   --key <key file>      Unlock a locked logger with this key (.wsk). Default over USB: the active HALDORA key.
)txt"},
    {"help_diag", &help_diag, R"txt(HALDORA console mode help screen

General diag format: diag [--nfc]
   Shows the logger's hardware page (EEPROM page 3): hardware version, assembly date, board type,
   CAN, LIN, digital and analog channels, GNSS module and accelerometer. USB only.
   --nfc                 Also check the NFC reader (boards of type 3 only). This briefly pauses the
                         logger's signal processing (DPGetDiagInfo) and resumes it (DPDiagModeStop).
   --serial <number>     Use the USB logger with this serial number (default: the first USB logger).
   --wifi <host>         Use the logger at this address over Wi-Fi.
   --key <key file>      Unlock a locked logger with this key (.wsk). Default over USB: the active HALDORA key.
)txt"},
    {"help_set_time", &help_set_time, R"txt(HALDORA console mode help screen

General set-time format: set-time [--time <date and time>]
   Sets the logger clock to the PC's local time, as Set Time's "Sync with PC time" does.
   --time <date and time>  Set this time instead, as dd/MM/yyyy HH:mm:ss (or yyyy-MM-dd HH:mm:ss).
   --serial <number>     Use the USB logger with this serial number (default: the first USB logger).
   --wifi <host>         Use the logger at this address over Wi-Fi.
   --key <key file>      Unlock a locked logger with this key (.wsk). Default over USB: the active HALDORA key.
)txt"},
    {"help_download", &help_download, R"txt(HALDORA console mode help screen

General download format: download --list | --all | --last <n> | --log <numbers> -O <output folder>
   --list                List the logs of the partition with their numbers. Nothing is downloaded.
   --all                 Download every log of the partition.
   --last <n>            Download the n newest logs.
   --log <numbers>       Download these logs, by number from --list: 3, "1,4,7" or a range 2-5.
   -O <output folder>    Specify output folder (created if missing). Logs are saved as ZVD (ZVE when
                         encrypted) with the names Internal Storage gives them.
   --partition <p>       0-3 or Master, Backup1, Backup2, Backup3 (default: Master).
   --overwrite           Replace files that exist (default: they are skipped).
   --serial <number>     Use the USB logger with this serial number (default: the first USB logger).
   --wifi <host>         Use the logger at this address over Wi-Fi.
   --key <key file>      Unlock a locked logger with this key (.wsk). Default over USB: the active HALDORA key.
)txt"},
};

// Scripts and users may rely on the wording, so a change to a screen has to be made twice, in the
// program and in the table above.
TEST(HelpScreens, EveryScreenIsExact) {
  for (const auto& s : kScreens) {
    // EXPECT lets the loop go on after a difference, so one run names each screen that does not
    // match. The function is called here, and its result is a string, so the plain pointer on the
    // other side is compared by its characters and not by its address.
    EXPECT_EQ(s.build(), s.expected) << s.name;
  }
}

// Guards the spaces at line ends separately from the table. If an editor stripped them from both
// the program's text and the raw literal, the two would still agree and the exact comparison would
// pass; here they are written before an escaped newline, where they cannot get lost unseen.
TEST(HelpScreens, GeneralScreenLengthAndTrailingSpaces) {
  const std::string g = general_help();
  // Counted in bytes, including every newline. Any edit to the general screen that changes its
  // length needs a new number here as well as a new row in the table, for example one more if a
  // single letter is added.
  EXPECT_EQ(g.size(), 1358u);
  // Searched for with find because this is the last line but one; the line for "version" follows
  // it.
  EXPECT_NE(g.find("Display current help screen. \n"), std::string::npos);
  // Also fixes the end of the screen: one space, then one newline, and nothing after it.
  EXPECT_TRUE(g.ends_with("Show the version of this program. \n"));
}

// Rules for the shape of a screen, checked on the built text alone. They hold even when a screen
// and its row are changed together, where the exact comparison would accept a mistake made in
// both.
TEST(HelpScreens, NoScreenEndsWithAnEmptyLine) {
  for (const auto& s : kScreens) {
    // Built once per screen and kept, so that the three checks look at the same string.
    const std::string t = s.build();
    // Without the final newline, the shell's prompt would appear on the same line as the last
    // option.
    EXPECT_TRUE(t.ends_with("\n")) << s.name;
    // Together with the check above this means exactly one newline at the end: "text\n" passes,
    // while "text" and "text\n\n" each fail one of the two.
    EXPECT_FALSE(t.ends_with("\n\n")) << s.name;
    // The title is followed by one empty line on each screen, the general one included. Two
    // newlines stand here because the first ends the title and the second makes the empty line.
    EXPECT_TRUE(t.starts_with("HALDORA console mode help screen\n\n")) << s.name;
  }
}

// The lookup takes the word exactly as it is and returns an optional, so a caller can tell a
// command without a screen from one with a screen.
TEST(HelpScreens, CommandWordsFindTheirScreens) {
  // An optional compared with a string is equal only if it holds a value, so a word that is not
  // found fails the check instead of reading an empty optional.
  EXPECT_EQ(command_help("download"), help_download());
  // The word has a dash while the function's name has an underscore; the lookup goes by the word
  // that users type.
  EXPECT_EQ(command_help("set-time"), help_set_time());
  // "help" is a command but has no screen of its own. An empty result therefore does not prove
  // that a word is unknown: the dispatcher tests expect "help HELP" to show the general screen
  // with code 0, while "help nosuch" must give code 2.
  EXPECT_FALSE(command_help("help").has_value());
  // No case folding happens here, so the word has to be in lower case before the call. On the
  // command line "help DOWNLOAD" does find its screen, as the dispatcher tests check.
  EXPECT_FALSE(command_help("DOWNLOAD").has_value());
}

}  // namespace
}  // namespace haldora_cli::console
