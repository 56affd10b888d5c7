/*
 * Checks how convert-file and convert-folder read their options, and what console text, exit codes
 * and output files their runs give. The first tests call the parsing helpers directly; later ones
 * call build_settings with a Console that writes into a string, or run whole command lines through
 * run_line. For damaged input, helper functions change chosen bytes of a well-formed log in
 * memory, and the tests compare the reported losses with the records found in the output. Two
 * tests replace the converters with install_export_backend and must call reset_export_backend
 * after the run, since the replacement refers to their local variables.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <sstream>

#include <cmath>

#include "fake_services.hpp"
#include "fenwyr_files/export/selection.hpp"
#include "haldora_cli/convert.hpp"
#include "log_fixtures.hpp"
#include "testkit/temp_dir.hpp"

namespace haldora_cli::convert {
namespace {

using testing::FakeServices;
using testing::run_line;
namespace fs = std::filesystem;

// A name is "can" in either case, an optional plus and a number from 0 to 255. A minus, a space,
// trailing letters or no digits at all are refused. The limit applies to the value and not to the
// number of digits, so thirteen digits that amount to 1 still give bus 1.
TEST(ConvertHelpers, BusNames) {
  struct C {
    const char* text;
    // Empty for a text that must be refused.
    std::optional<int> bus;
  };
  const C cases[] = {{"can0", 0},      {"CAN1", 1},        {"can007", 7},    {"can+5", 5},
                     {"Can255", 255},  {"can256", {}},     {"can-1", {}},    {"can", {}},
                     {"can+", {}},     {"lin0", {}},       {"can1x", {}},    {"can 1", {}},
                     {"can0000000000001", 1}};
  for (const auto& c : cases) {
    auto b = parse_bus_name(c.text);
    EXPECT_EQ(b.has_value(), c.bus.has_value()) << c.text;
    // The values are compared only when both exist, so a wrong refusal is reported as a failed
    // check and an empty optional is not read.
    if (b && c.bus) {
      EXPECT_EQ(*b, *c.bus) << c.text;
    }
  }
}

TEST(ConvertHelpers, RatesAndFillWords) {
  EXPECT_EQ(parse_rate("10"), 10u);
  EXPECT_EQ(parse_rate("+10"), 10u);
  EXPECT_EQ(parse_rate("0"), 0u);
  // This is 2^64 - 1, the largest value 64 bits can hold. The same number plus one is in the list
  // of refused texts below, so an overflow is an error and does not wrap to 0.
  EXPECT_EQ(parse_rate("18446744073709551615"), 18446744073709551615u);
  for (const char* bad : {"", "+", "-", "10.5", "ten", "18446744073709551616", "-1", " 1"}) {
    EXPECT_FALSE(parse_rate(bad).has_value()) << bad;
  }
  // True stands for duplicate and false for nothing. A result that holds an error compares unequal
  // to both, so these checks also prove that the word was accepted.
  EXPECT_EQ(parse_fill_rule("-T", "Duplicate"), true);
  EXPECT_EQ(parse_fill_rule("-T", "NOTHING"), false);
  // The error repeats the option as the user typed it, here in lower case, which is why the
  // option's spelling is passed in.
  EXPECT_EQ(parse_fill_rule("-t", "copy").error(), "-t: \"copy\" must be nothing or duplicate");
}

TEST(ConvertHelpers, CsvFormatsAndOptionValues) {
  EXPECT_TRUE(check_csv_format("csv", "VARIMO").has_value());
  EXPECT_TRUE(check_csv_format("csv", "InfluxDB").has_value());
  EXPECT_TRUE(check_csv_format("csv", "regional").has_value());
  // A CSV format is refused for any other file type, with the same text as an unknown format.
  EXPECT_EQ(check_csv_format("mf4", "influxdb").error(), "Output file format not recognized");
  EXPECT_EQ(check_csv_format("csv", "excel").error(), "Output file format not recognized");

  const std::vector<console::CommandOption> o = {{"I", "--i", {}}, {"I", "-I", {"b"}}, {"O", "-O", {"x", "y"}}};
  // The first entry of a name decides: the value "b" of the second one is not used as a
  // replacement, and the error shows the first one's spelling.
  EXPECT_EQ(option_value(o, "I", "the input file", "none").error(), "--i needs a value: the input file");
  EXPECT_EQ(option_value(o, "O", "the output file", "none"), "x");
  // An option that was not given at all yields the last argument as the error.
  EXPECT_EQ(option_value(o, "F", "f", "Output file not specified").error(), "Output file not specified");
}

// Compression is on unless the settings turn it off. An absent element gives true, but an element
// that is present gives true for exactly "Yes" and false for anything else, including an empty
// text, other capitals or surrounding spaces.
TEST(ConvertHelpers, Mf4CompressionSetting) {
  auto doc = [](const std::string& inner) {
    return "<Settings><Converter><UseMf4Compression>" + inner + "</UseMf4Compression></Converter></Settings>";
  };
  EXPECT_EQ(mf4_compression_from_settings(doc("Yes")), true);
  // Byte order marks before the document are skipped, even two of them.
  EXPECT_EQ(mf4_compression_from_settings("\xEF\xBB\xBF\xEF\xBB\xBF" + doc("Yes")), true);
  EXPECT_EQ(mf4_compression_from_settings(doc("No")), false);
  EXPECT_EQ(mf4_compression_from_settings(doc("yes")), false);
  EXPECT_EQ(mf4_compression_from_settings(doc(" Yes")), false);
  EXPECT_EQ(mf4_compression_from_settings(doc("Yes ")), false);
  EXPECT_EQ(mf4_compression_from_settings(doc("")), false);
  EXPECT_EQ(mf4_compression_from_settings("<Settings><Other/></Settings>"), true);
  // Only under Converter under Settings, and the first such element counts.
  EXPECT_EQ(mf4_compression_from_settings("<Root><Converter><UseMf4Compression>No</UseMf4Compression></Converter></Root>"), true);
  // The Settings element is found below another root as well, and the No that comes first wins
  // over the later Yes.
  EXPECT_EQ(mf4_compression_from_settings("<X><Settings><Converter><UseMf4Compression>No</UseMf4Compression>"
                                          "<UseMf4Compression>Yes</UseMf4Compression></Converter></Settings></X>"),
            false);
  // Text that cannot be parsed gives an error instead of the default, so that the caller can warn
  // about it. A document type that declares an entity is refused in the same way.
  EXPECT_FALSE(mf4_compression_from_settings("<Settings>").has_value());
  EXPECT_FALSE(mf4_compression_from_settings("<!DOCTYPE x [<!ENTITY a \"b\">]><Settings/>").has_value());
}

class ConvertFile : public ::testing::Test {
 protected:
  testkit::TempDir dir;
  FakeServices services;
  // Gives a full path below the test's folder as text, ready for a command line.
  std::string p(const std::string& name) { return (dir.path() / name).string(); }
};

// Mistakes in the command line itself end with code 2 and a pointer to the help, unlike failures
// of a run, which end with 1.
TEST_F(ConvertFile, UsageErrors) {
  struct C {
    std::vector<std::string> args;
    std::string first_line;
  };
  // This test creates none of the named files, so these errors are found before a log, database or
  // schema is needed. An option's values are checked by meaning: can0 and can00 are both bus 0 and
  // so count as given twice.
  const std::vector<C> cases = {
      {{"convert-file"}, "Input file not specified"},
      {{"convert-file", "-I"}, "-I needs a value: the input file"},
      {{"convert-file", "-I", "a.zvd"}, "Output file not specified"},
      {{"convert-file", "-I", "a.zvd", "--O"}, "--O needs a value: the output file"},
      {{"convert-file", "-I", "a.zve", "-O", "b.mf4"}, "Input file type not supported"},
      {{"convert-file", "-I", "a.jts", "-O", "b.csv"}, "Input file type not supported"},
      {{"convert-file", "-I", ".zvd", "-O", "b.csv"}, "Input file type not supported"},
      {{"convert-file", "-I", "a.zvd", "-O", "b.csv", "-F"},
       "-F needs a value: the CSV format (Varimo, InfluxDB or Regional)"},
      // -F names itself and what is wrong with it; the output's name is fine.
      {{"convert-file", "-I", "a.zvd", "-O", "b.mf4", "-F", "influxdb"},
       "-F sets the CSV format; it applies only to a .csv output"},
      {{"convert-file", "-I", "a.zvd", "-O", "b.asc", "-F", "InfluxDB"},
       "-F sets the CSV format; it applies only to a .csv output"},
      {{"convert-file", "-I", "a.zvd", "-O", "b.csv", "-F", "Bogus"},
       "-F: unknown CSV format \"Bogus\" (use Varimo, InfluxDB or Regional)"},
      {{"convert-file", "-I", "a.xml", "-O", "b.zvc", "-F", "varimo"},
       "-F sets the CSV format; it applies only to a .csv output"},
      {{"convert-file", "-I", "a.xml", "-O", "b.mf4"},
       "Output file type not recognized: an XML configuration converts to .zvc"},
      {{"convert-file", "-I", "a.zvd", "-O", "b.zvc"}, "Output file type not recognized"},
      {{"convert-file", "-I", "a.zvd", "-O", "b"}, "Output file type not recognized"},
      {{"convert-file", "-I", "a.JTD", "-O", "b.mf4"},
       "Output file type not recognized: an JTD converts to .csv, .parquet, .mat, .asc, .trc, .cst or .blf"},
      {{"convert-file", "-I", "a.zvd", "-O", "b.csv", "-S", "can0"},
       "-S needs a bus and one signal file, e.g. -S can0 engine.dbc"},
      {{"convert-file", "-I", "a.zvd", "-O", "b.csv", "-S", "lin0", "a.dbc"},
       "-S: unknown bus \"lin0\" (use can0, can1, ...)"},
      {{"convert-file", "-I", "a.zvd", "-O", "b.csv", "-S", "can0", "a.dbc", "-S", "can00", "b.dbc"},
       "-S: bus 0 is given more than once"},
      {{"convert-file", "-I", "a.zvd", "-O", "b.csv", "-S", "can0", "a.ldf"},
       "Signal file a.ldf: only .dbc files can be used with -S"},
      {{"convert-file", "-I", "a.zvd", "-O", "b.csv", "-R", "10"},
       "-R needs a rate in milliseconds and a method (near, last or interpolation), e.g. -R 10 near"},
      {{"convert-file", "-I", "a.zvd", "-O", "b.csv", "-R", "10.5", "near"},
       "-R: the rate must be a whole number of milliseconds, not \"10.5\""},
      {{"convert-file", "-I", "a.zvd", "-O", "b.csv", "-R", "10", "cubic"},
       "-R: unknown method \"cubic\" (use near, last or interpolation)"},
      {{"convert-file", "-I", "a.zvd", "-O", "b.csv", "-R", "10", "near", "-T", "first"},
       "-T needs an axis (first or zero) and what to do before and after each channel (nothing or duplicate), "
       "e.g. -T first nothing duplicate"},
      {{"convert-file", "-I", "a.zvd", "-O", "b.csv", "-R", "10", "near", "-T", "last", "nothing", "nothing"},
       "-T: unknown axis \"last\" (use first or zero)"},
      {{"convert-file", "-I", "a.zvd", "-O", "b.csv", "-R", "10", "near", "-T", "zero", "nothing", "copy"},
       "-T: \"copy\" must be nothing or duplicate"},
      {{"convert-file", "-I", "a.zvd", "-O", "b.xml", "--xsd"},
       "--xsd needs a value: the ZovConfig.xsd schema file"},
  };
  for (const auto& c : cases) {
    auto r = run_line(c.args, services);
    EXPECT_EQ(r.code, 2) << c.first_line;
    // The whole output is compared, so a usage error prints one sentence and the help line and
    // nothing else.
    EXPECT_EQ(r.out, c.first_line + "\nType \"help convert-file\" for help on this command\n");
  }
}

TEST_F(ConvertFile, FailuresOfSignalFilesAndSchema) {
  // A missing log is reported before its databases are read.
  auto r = run_line({"convert-file", "-I", p("none.zvd"), "-O", p("b.csv"), "-S", "can0", p("none.dbc")}, services);
  EXPECT_EQ(r.code, 1);
  // "Processing none.zvd" has 19 characters, so 61 spaces bring the status to column 80.
  EXPECT_EQ(r.out, "Processing none.zvd" + std::string(80 - 19, ' ') + "[ Error ]\nfile does not exist\n");
  testing::write_bytes(dir.path() / "a.zvd", testing::small_log());
  // A missing signal file is reported before a bad rate.
  r = run_line({"convert-file", "-I", p("a.zvd"), "-O", "b.csv", "-S", "can0", p("none.dbc"), "-R", "x", "near"},
               services);
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.out, "Signal file " + p("none.dbc") + ": I/O error: No such file or directory\n");

  // Without a known program folder there is no place to name, so the message has no path. In the
  // next case the folder is known but does not hold the schema, and the message shows where it was
  // expected.
  services.folder.reset();
  r = run_line({"convert-file", "-I", "a.xml", "-O", "b.zvc"}, services);
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.out, "ZovConfig.xsd not found (use --xsd <file>)\n");

  services.folder = dir.path() / "bin";
  r = run_line({"convert-file", "-I", "a.xml", "-O", "b.zvc"}, services);
  EXPECT_EQ(r.out, "ZovConfig.xsd not found: " + (dir.path() / "bin" / "ZovConfig.xsd").string() +
                       " (use --xsd <file>)\n");

  // The schema breaks off inside its first tag. Only the start of the message is checked, because
  // the rest is the parser's own text. The input a.xml is not created by this test either: the
  // schema is loaded first.
  testing::write_text(dir.path() / "bad.xsd", "<xs:schema");
  r = run_line({"convert-file", "-I", "a.xml", "-O", "b.zvc", "--xsd", p("bad.xsd")}, services);
  EXPECT_EQ(r.code, 1);
  EXPECT_TRUE(r.out.starts_with(p("bad.xsd") + ": schema: ")) << r.out;
}

// The program folder itself holds no schema here, so the search has to go on to the folder above
// it. With no options given, --xsd cannot supply the file.
TEST_F(ConvertFile, SchemaFoundInTheParentOfTheProgramFolder) {
  std::filesystem::create_directories(dir.path() / "app" / "bin");
  std::filesystem::copy_file(testing::schema_file(), dir.path() / "app" / "ZovConfig.xsd");
  services.folder = dir.path() / "app" / "bin";
  const std::vector<console::CommandOption> none;
  EXPECT_TRUE(load_console_schema(none, services).has_value());
}

TEST_F(ConvertFile, SettingsFromOptions) {
  std::ostringstream out;
  console::Console c(out);
  // The words are given in mixed case and the rate with a plus, all of which are accepted. The
  // three values of -T are the axis, the filling before the first sample and the filling after the
  // last.
  auto opts = console::parse_options(std::vector<std::string>{"-R", "+25", "Interpolation", "-T", "FIRST", "duplicate", "Nothing"});
  auto s = build_settings(opts, services, c);
  ASSERT_TRUE(s.has_value());
  ASSERT_TRUE(s->settings.resampling.has_value());
  const auto& rs = *s->settings.resampling;
  EXPECT_EQ(rs.rate_ms, 25u);
  EXPECT_EQ(rs.method, fenwyr_files::data::ResampleMethod::Linear);
  EXPECT_EQ(rs.axis, fenwyr_files::data::TimeAxisStart::FirstSampleInFile);
  // The two fillings differ on purpose: if they were swapped, both checks would fail.
  EXPECT_EQ(rs.before_first, fenwyr_files::data::kFillDuplicate);
  EXPECT_EQ(rs.after_last, fenwyr_files::data::kFillNothing);
  // No log is open while the settings are built, so the first time in the file is not known yet
  // and is held as NaN. NaN is unequal to itself, so isnan is needed for the check.
  EXPECT_TRUE(std::isnan(rs.file_first_time));
  EXPECT_FALSE(rs.previous_at_sample_time);
  EXPECT_TRUE(s->settings.use_mf4_compression);
  // The signal handlers cancel through this flag; nothing has set it.
  ASSERT_TRUE(s->settings.cancel.has_value());
  EXPECT_FALSE(s->settings.cancel->is_set());
  EXPECT_FALSE(s->settings.keep_in_memory);
  // This is 2 to the power of 20.
  EXPECT_EQ(s->settings.mf4_block_limit, 1'048'576u);
  // Without -S the selection is an empty object and not a null pointer.
  ASSERT_NE(s->settings.selection, nullptr);
  EXPECT_TRUE(s->settings.selection->messages.empty());
  EXPECT_EQ(out.str(), "");

  // Without -T each channel starts at its own first sample. A rate of 0 still fills in the
  // resampling settings; it only adds a warning.
  opts = console::parse_options(std::vector<std::string>{"-R", "0", "last"});
  s = build_settings(opts, services, c);
  ASSERT_TRUE(s.has_value());
  EXPECT_EQ(s->settings.resampling->axis, fenwyr_files::data::TimeAxisStart::OwnFirstSample);
  EXPECT_EQ(s->settings.resampling->method, fenwyr_files::data::ResampleMethod::LastValue);

  // -T without -R is not an error, and its second, empty occurrence in lower case adds no warning
  // of its own. The text compared below holds the warnings of this build and the one before it,
  // because both write to the same stream.
  opts = console::parse_options(std::vector<std::string>{"-T", "zero", "nothing", "duplicate", "-t"});
  s = build_settings(opts, services, c);
  ASSERT_TRUE(s.has_value());
  EXPECT_FALSE(s->settings.resampling.has_value());
  // A rate of 0 is taken and said to resample nothing.
  EXPECT_EQ(out.str(),
            "Warning: -R with a rate of 0 keeps every sample as recorded: nothing is resampled\n"
            "Warning: -T is ignored without -R\n");
}

TEST_F(ConvertFile, SettingsFileDecidesCompression) {
  std::ostringstream out;
  console::Console c(out);
  const auto first = dir.path() / "pd.xml";
  const auto second = dir.path() / "local.xml";
  // The order of this list is the order of the search.
  services.settings = {first, second};
  const std::vector<console::CommandOption> none;

  // Only the second file exists at this point, so it is the one that is read and its No counts.
  testing::write_text(second, "<Settings><Converter><UseMf4Compression>No</UseMf4Compression></Converter></Settings>");
  EXPECT_FALSE(build_settings(none, services, c)->settings.use_mf4_compression);

  // Only the first existing file is read, even when it is broken.
  testing::write_text(first, "<Settings>");
  // The broken first file leads to the default, compression on, and to a warning. The second file
  // still says No, so a result of true shows that it was not consulted.
  EXPECT_TRUE(build_settings(none, services, c)->settings.use_mf4_compression);
  // The stream starts with this warning, so the build before it wrote nothing.
  EXPECT_TRUE(out.str().starts_with("Warning: Settings file " + first.string() + ": ")) << out.str();

  // A folder in the first place does not count.
  std::filesystem::remove(first);
  std::filesystem::create_directory(first);
  // With a folder in its place the first entry is passed over, and the No of the second file
  // counts again.
  EXPECT_FALSE(build_settings(none, services, c)->settings.use_mf4_compression);
}

TEST_F(ConvertFile, SignalDatabasesAreReadPerBus) {
  // The extension is in capitals, which -S accepts. The database defines one message with
  // identifier 256 and one signal, and both turn up in the selection below.
  testing::write_text(dir.path() / "a.DBC",
                      "VERSION \"\"\n\nBU_: ECU\n\nBO_ 256 Engine: 8 ECU\n"
                      " SG_ Speed : 0|16@1+ (0.1,0) [0|6553.5] \"km/h\" Vector__XXX\n");
  std::ostringstream out;
  console::Console c(out);
  auto opts = console::parse_options(std::vector<std::string>{"-S", "CAN3", p("a.DBC")});
  auto s = build_settings(opts, services, c);
  ASSERT_TRUE(s.has_value()) << s.error().text;
  ASSERT_EQ(s->databases.size(), 1u);
  EXPECT_EQ(s->databases[0].bus, 3);
  ASSERT_EQ(s->databases[0].database->Messages.size(), 1u);
  EXPECT_EQ(s->databases[0].database->Messages[0].Name, "Engine");
  // The selection is built from the databases: each message appears with the bus it was given for
  // and with its signals already selected.
  ASSERT_NE(s->settings.selection, nullptr);
  ASSERT_EQ(s->settings.selection->messages.size(), 1u);
  EXPECT_EQ(s->settings.selection->messages[0].bus, 3);
  EXPECT_EQ(s->settings.selection->messages[0].identifier(), 256u);
  ASSERT_EQ(s->settings.selection->messages[0].selected.size(), 1u);
  EXPECT_EQ(s->settings.selection->messages[0].selected[0].Name, "Speed");

  // The second database fails only after the first was read.
  opts = console::parse_options(std::vector<std::string>{"-S", "can0", p("a.DBC"), "-S", "can1", p("gone.dbc")});
  s = build_settings(opts, services, c);
  ASSERT_FALSE(s.has_value());
  // The complete outcome is compared: an unreadable database is a failed run and not a usage
  // error, and no settings come back even though the first database was read.
  EXPECT_EQ(s.error(), console::CommandOutcome::failed("Signal file " + p("gone.dbc") +
                                                       ": I/O error: No such file or directory"));

  // One file for two buses, and a copy of it, are parsed once and shared;
  // a file of other bytes has its own. Every bus still gets its entries.
  std::filesystem::copy_file(dir.path() / "a.DBC", dir.path() / "copy.dbc");
  testing::write_text(dir.path() / "b.dbc", "VERSION \"\"\n\nBU_: ECU\n\nBO_ 257 Brake: 8 ECU\n");
  opts = console::parse_options(std::vector<std::string>{"-S", "can0", p("a.DBC"), "-S", "can1", p("b.dbc"), "-S",
                                                         "can2", p("a.DBC"), "-S", "can4", p("copy.dbc")});
  s = build_settings(opts, services, c);
  ASSERT_TRUE(s.has_value()) << s.error().text;
  ASSERT_EQ(s->databases.size(), 4u);
  // These checks compare the pointers and not the contents: buses 0, 2 and 4 must share one parsed
  // object, and bus 1 must have another.
  EXPECT_EQ(s->databases[0].database, s->databases[2].database);
  EXPECT_EQ(s->databases[0].database, s->databases[3].database);
  EXPECT_NE(s->databases[0].database, s->databases[1].database);
  EXPECT_EQ(s->databases[1].database->Messages.at(0).Name, "Brake");
  // Sharing the parsed object does not merge the entries: each keeps the path it was given with,
  // so messages can name the right file.
  EXPECT_EQ(s->databases[3].file, p("copy.dbc"));
  std::vector<std::pair<int, std::uint64_t>> entries;
  for (const auto& m : s->settings.selection->messages) entries.emplace_back(m.bus, m.identifier());
  // The entries stand in the order of the -S options, and message 256 appears once for each of the
  // three buses that use it.
  EXPECT_EQ(entries, (std::vector<std::pair<int, std::uint64_t>>{{0, 256}, {1, 257}, {2, 256}, {4, 256}}));
}

// Lines of a signal file that the parser cannot read cost signals in every
// output; the console names each such line once, with its number and the
// signal it held, and a long list ends with a count.
TEST_F(ConvertFile, UnreadSignalFileLinesAreWarnedOnce) {
  testing::write_bytes(dir.path() / "a_20240305_101530.zvd", testing::small_log());
  const std::string head = "BO_ 291 M: 4 E\n SG_ Good : 0|8@1+ (1,0) [0|255] \"\" E\n";
  struct Case {
    const char* what;
    std::string dbc;
    std::vector<std::string> lines;  // warned, in order
  };
  // With a decimal comma the brackets hold three numbers where a scale and an offset belong. There
  // are 25 such lines; the first 20 are warned about one by one and the other 5 only counted,
  // which makes 21 warnings.
  std::string many = head;
  for (int i = 0; i < 25; ++i) many += " SG_ S" + std::to_string(i) + " : 8|8@1+ (0,25,0) [0|1] \"\" E\n";
  const std::string sig = "Warning: Signal file " + p("a.dbc") + ": ";
  std::vector<std::string> many_lines;
  for (int i = 0; i < 20; ++i) {
    many_lines.push_back(sig + "Line " + std::to_string(i + 3) + ": the signal could not be read; it was not imported: SG_ S" +
                         std::to_string(i) + " : 8|8@1+ (0,25,0) [0|1] \"\" E");
  }
  many_lines.push_back(sig + "5 more warning(s) not shown");
  const std::vector<Case> cases = {
      {"a scale with a decimal comma", head + " SG_ Gear : 8|8@1+ (0,25,0) [0|15] \"\" E\n",
       {sig + "Line 3: the signal could not be read; it was not imported: SG_ Gear : 8|8@1+ (0,25,0) [0|15] \"\" E"}},
      {"a name with a letter outside ASCII", head + " SG_ K\xC3\xBChl : 8|8@1+ (1,0) [0|15] \"\" E\n",
       {sig + "Line 3: the signal could not be read; it was not imported: SG_ K\xC3\xBChl : 8|8@1+ (1,0) [0|15] \"\" E"}},
      {"many unreadable lines", many, many_lines},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    testing::write_text(dir.path() / "a.dbc", c.dbc);
    const auto r = run_line({"convert-file", "-I", p("a_20240305_101530.zvd"), "-O", p("a.csv"), "-S", "can0", p("a.dbc")},
                            services);
    // Signals that could not be read do not make the run fail: the conversion succeeds with
    // warnings.
    EXPECT_EQ(r.code, 0) << r.out;
    std::vector<std::string> warned;
    std::istringstream lines(r.out);
    // Only the warnings about signal files are collected, in printed order. Comparing the complete
    // list catches a line that is repeated as well as one that is absent.
    for (std::string line; std::getline(lines, line);) {
      if (line.rfind("Warning: Signal file", 0) == 0) warned.push_back(line);
    }
    EXPECT_EQ(warned, c.lines) << r.out;
  }
}

// Inputs that are no log are refused with a sentence, before anything waits
// on them: a pipe is never opened (that would wait for a writer), and a
// file too short for the length of its configuration says so.
TEST_F(ConvertFile, InputsThatAreNoLogAreRefusedWithASentence) {
  // The test cannot go on without the pipe, so this is an ASSERT. A pipe that was opened for
  // reading here would hang the test, as nothing ever writes to it.
  ASSERT_EQ(::mkfifo(p("pipe.zvd").c_str(), 0600), 0);
  // A log starts with the length of its configuration in four bytes, as length_one_sector_long
  // below reads it. One byte and three bytes both end inside that field.
  testing::write_bytes(dir.path() / "one.zvd", {0x01});
  testing::write_bytes(dir.path() / "three.zvd", {0x01, 0x02, 0x03});
  struct Case {
    std::string input;
    std::string text;
  } cases[] = {
      {"pipe.zvd", "the input is not a regular file (a pipe, device or socket cannot be converted)"},
      {"one.zvd", "the file is too short to be a log"},
      {"three.zvd", "the file is too short to be a log"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    const auto r = run_line({"convert-file", "-I", p(c.input), "-O", p("out.asc")}, services);
    EXPECT_EQ(r.code, 1);
    const std::string line = "Processing " + c.input;
    EXPECT_EQ(r.out, line + std::string(80 - line.size(), ' ') + "[ Error ]\n" + c.text + "\n");
    // A refused input must not leave an output behind, not even an empty one.
    EXPECT_FALSE(fs::exists(dir.path() / "out.asc"));
  }
}

// A raw value has at most 64 bits: a wider signal is left out of every
// output with a warning naming it, and no MF4 channel is made for it.
TEST_F(ConvertFile, SignalsWiderThan64BitsAreLeftOutWithAWarning) {
  testing::write_bytes(dir.path() / "a_20240305_101530.zvd", testing::small_log());
  // Full has exactly 64 bits and is kept, while Wide has 70 and is left out. Wide lies within the
  // 16 bytes of the message (bits 8 to 77 of 128), so its width is the only reason to refuse it.
  testing::write_text(dir.path() / "a.dbc",
                      "BO_ 291 M: 16 E\n"
                      " SG_ Narrow : 0|8@1+ (1,0) [0|255] \"\" E\n"
                      " SG_ Wide : 8|70@1+ (1,0) [0|0] \"\" E\n"
                      " SG_ Full : 0|64@1+ (1,0) [0|0] \"\" E\n");
  const std::string warning = "Warning: Signal file " + p("a.dbc") +
                              ": the signal M.Wide spans 70 bits; signals wider than 64 bits cannot be decoded and "
                              "are left out";
  for (const char* out : {"a.csv", "a.mf4"}) {
    SCOPED_TRACE(out);
    const auto r = run_line({"convert-file", "-I", p("a_20240305_101530.zvd"), "-O", p(out), "-S", "can0", p("a.dbc")},
                            services);
    EXPECT_EQ(r.code, 0) << r.out;
    EXPECT_NE(r.out.find(warning + "\n"), std::string::npos) << r.out;
    // The outputs are searched as raw bytes for the signal names, which works for the binary MF4
    // file as well as for the text.
    const std::string written = testing::read_all(dir.path() / out);
    EXPECT_NE(written.find("Narrow"), std::string::npos);
    EXPECT_NE(written.find("Full"), std::string::npos);
    EXPECT_EQ(written.find("Wide"), std::string::npos);
  }
}

// Resampling changes signal outputs only: given with an output of frames it
// is said to be ignored, as -T without -R is; with a signal output it is not.
TEST_F(ConvertFile, ResamplingWithAFrameOutputIsWarnedAbout) {
  testing::write_bytes(dir.path() / "a_20240305_101530.zvd", testing::small_log());
  struct Case {
    const char* out;
    bool warned;
  } cases[] = {{"a.asc", true}, {"a.blf", true}, {"a.trc", true}, {"a.cst", true}, {"a.csv", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.out);
    const auto r =
        run_line({"convert-file", "-I", p("a_20240305_101530.zvd"), "-O", p(c.out), "-R", "10", "near"}, services);
    EXPECT_EQ(r.code, 0) << r.out;
    // Dropping the first two characters leaves the extension: "a.asc" gives "asc".
    const std::string ext = std::string(c.out).substr(2);
    const std::string warning =
        "Warning: -R is ignored: a ." + ext + " output holds the log's frames, not resampled signals\n";
    // A position of 0 means that the warning comes before the status line. For the CSV output find
    // returns npos, which is not 0, so the comparison gives false as expected. The check after it
    // also rules out the warning at another place or with another ending.
    EXPECT_EQ(r.out.find(warning) == 0, c.warned) << r.out;
    EXPECT_EQ(r.out.find("-R is ignored") != std::string::npos, c.warned) << r.out;
  }
}

TEST_F(ConvertFile, JtdRecordingsCheckTheirOptionsAndReachTheirConverter) {
  testing::write_text(dir.path() / "rec.jtd", "x");
  // The recording holds a single letter and could not be read either, but the signal file is
  // loaded first and its error is the one reported.
  auto r = run_line({"convert-file", "-I", p("rec.jtd"), "-O", p("rec.csv"), "-S", "can0", p("none.dbc")}, services);
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.out, "Signal file " + p("none.dbc") + ": I/O error: No such file or directory\n");

  r = run_line({"convert-file", "-I", p("rec.jtd"), "-O", p("rec.csv"), "-F", "influxdb"}, services);
  EXPECT_EQ(r.code, 1);
  const std::string line = "Processing rec.jtd";
  // The recording's reader refuses a file that is not one.
  EXPECT_EQ(r.out, line + std::string(80 - line.size(), ' ') + "[ Error ]\nnot an JTD or JTS file\n");

  std::string seen_format;
  ExportBackend backend;
  backend.convert_jtd = [&](const std::filesystem::path&, const std::filesystem::path& out,
                            const ConsoleSettings& s, std::string_view format) -> std::expected<void, std::string> {
    // The format arrives as a string_view; assigning it to a string copies the text, so it can
    // still be compared after the run.
    seen_format = format;
    // Returning success from this function is enough for an OK status, so what is tested is that
    // the options given on the command line reach the converter.
    EXPECT_TRUE(s.settings.resampling.has_value());
    testing::write_text(out, "jtd");
    return {};
  };
  install_export_backend(backend);
  r = run_line({"convert-file", "-I", p("rec.jtd"), "-O", p("rec.csv"), "-F", "Regional", "-R", "5", "near"}, services);
  // The installed function refers to seen_format, a local variable of this test, so it has to be
  // removed before the test ends and before another test converts anything.
  reset_export_backend();
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.out, line + std::string(80 - line.size(), ' ') + "[  OK   ]\n");
  EXPECT_EQ(seen_format, "Regional");
  EXPECT_EQ(testing::read_all(dir.path() / "rec.csv"), "jtd");
}

// Flips bits of one byte of the first configuration block of a kind in a
// log's configuration area (`offset` counts from the block's start).
testkit::LogBytes flip_in_block(testkit::LogBytes log, std::uint16_t kind, std::size_t offset,
                                std::uint8_t mask) {
  // Blocks start after the four length bytes. Each holds its kind in bytes 0 and 1 and its length
  // in bytes 4 and 5, low byte first, and the length leads to the next block. The log is a copy
  // and comes back unchanged when no block has this kind.
  for (std::size_t at = 4; at + 6 <= log.size();) {
    const std::uint16_t k = static_cast<std::uint16_t>(log[at] | (log[at + 1] << 8));
    const std::size_t g = log[at + 4] | (log[at + 5] << 8);
    // A kind of 0 marks the end of the blocks. A length of 0 must end the walk too, or it would
    // stay at the same place forever.
    if (k == 0 || g == 0) break;
    if (k == kind) {
      // The checksum is left as it was, so it no longer matches the block. The offset is not
      // checked here: the caller has to choose one inside the block.
      log[at + offset] ^= mask;
      break;
    }
    at += g;
  }
  return log;
}

// Every data sector of a log made unreadable: a used length no sector can
// have, so that the repair empties each one.
testkit::LogBytes every_sector_damaged(testkit::LogBytes log) {
  // The data starts where the configuration of small_config ends, so this helper fits only logs
  // built with that configuration. A configuration of another size would shift the sectors.
  const std::size_t data_start = testing::cfg::config_area(testing::small_config()).size();
  for (std::size_t at = data_start; at + 512 <= log.size(); at += 512) {
    std::fill(log.begin() + static_cast<std::ptrdiff_t>(at), log.begin() + static_cast<std::ptrdiff_t>(at + 512),
              std::uint8_t{0xFF});
  }
  return log;
}

// Two CAN messages (UIDs 2 and 4) on one bus and one channel (UID 3).
testkit::LogBytes two_message_log(std::uint32_t rounds) {
  // The second message gets UID 4, beside UID 2 for the first message and UID 3 for the channel
  // that small_config already has.
  auto c = testing::small_config();
  testing::cfg::can_message(c, 4, 1);
  testkit::ZvdLogBuilder b(testing::cfg::config_area(c));
  std::vector<testkit::LogBytes> records;
  for (std::uint32_t i = 0; i < rounds; ++i) {
    // Each round adds two frames and one sample, at offsets 0, 3 and 5 of a step of 10, so the
    // times rise through the whole log. Sixty rounds give 120 frames and 60 samples, the numbers
    // that the loss reports below are checked against.
    records.push_back(testkit::can_record(2, 1000 + i * 10, 0x123, 0, {1, 2, 3, 4}));
    records.push_back(testkit::can_record(4, 1003 + i * 10, 0x456, 0, {5, 6, 7, 8}));
    records.push_back(testkit::sample_u32(3, 1005 + i * 10, i));
  }
  b.records(records);
  return b.build();
}

// The block with this UID given another UID by a flipped bit: it fails its
// checksum, its fields still read, and the records of `uid` have no block.
testkit::LogBytes block_damaged(testkit::LogBytes log, std::uint16_t uid) {
  // The walk is the one of flip_in_block, but it needs eight bytes because the UID stands in bytes
  // 6 and 7.
  for (std::size_t at = 4; at + 8 <= log.size();) {
    const std::size_t k = log[at] | (log[at + 1] << 8);
    const std::size_t g = log[at + 4] | (log[at + 5] << 8);
    if (k == 0 || g == 0) break;
    if ((log[at + 6] | (log[at + 7] << 8)) == uid) {
      // Flipping this bit adds 64 to a small UID: 4 becomes 68, the number that the warnings below
      // show. The block's length is untouched, so calls can be nested to damage several blocks one
      // after the other.
      log[at + 6] ^= 0x40;
      break;
    }
    at += g;
  }
  return log;
}

// The configuration length at the head of the log made one sector longer
// than its blocks: the first data sector is taken for configuration.
testkit::LogBytes length_one_sector_long(testkit::LogBytes log) {
  // The length is stored low byte first. The top byte is widened to unsigned before the shift,
  // because shifting a value of 128 or more by 24 would not fit a signed int.
  std::uint32_t n = log[0] | (log[1] << 8) | (log[2] << 16) | (static_cast<std::uint32_t>(log[3]) << 24);
  // Only the number changes and no bytes are inserted: a length of 1024 would become 1536, stored
  // as 00 06 00 00, and the blocks themselves stay where they are.
  n += 512;
  for (int i = 0; i < 4; ++i) log[i] = static_cast<std::uint8_t>(n >> (8 * i));
  return log;
}

// Whatever took the records, an output that would hold none of them is
// not written: the earlier file of that name stays byte for byte and the
// status says Error. One that holds some replaces it and says Lost. Every
// output kind, the traces (which take the frames only) and the channel
// tables alike.
TEST_F(ConvertFile, AnOutputWithoutAnyRecordNeverReplacesAnEarlierFile) {
  struct Log {
    const char* what;
    testkit::LogBytes bytes;
    // Whether at least one record can still be converted. It decides the status, the code and
    // whether the earlier file is replaced.
    bool any_left;
  };
  // The first log loses the blocks of all three UIDs that have records. Four rounds fit in one
  // data sector, so taking that sector for configuration leaves nothing, whereas sixty rounds fill
  // further sectors that survive. In the last log the frames of UID 2 and the samples of UID 3
  // remain, so frame traces and channel tables both have something to hold.
  const std::vector<Log> logs = {
      {"every block of its records damaged", block_damaged(block_damaged(block_damaged(two_message_log(60), 2), 4), 3),
       false},
      {"its only data sector taken for configuration", length_one_sector_long(two_message_log(4)), false},
      {"its first data sector taken for configuration", length_one_sector_long(two_message_log(60)), true},
      {"one message's block damaged", block_damaged(two_message_log(60), 4), true},
  };
  const std::string earlier = "a good conversion of an earlier log\n";
  const std::string line = "Processing a_20240305_101530.zvd";
  for (const auto& log : logs) {
    testing::write_bytes(dir.path() / "a_20240305_101530.zvd", log.bytes);
    for (const char* type : {"mf4", "asc", "blf", "trc", "cst", "csv", "parquet", "mat"}) {
      SCOPED_TRACE(std::string(log.what) + " as " + type);
      const auto output = dir.path() / (std::string("a.") + type);
      // The earlier file is written anew for each type and log, so each run starts with something
      // it could destroy.
      testing::write_text(output, earlier);
      const auto r = run_line({"convert-file", "-I", p("a_20240305_101530.zvd"), "-O", output.string()}, services);
      const std::string status = log.any_left ? "[ Lost  ]" : "[ Error ]";
      // Only the first line is compared, as the reports after it differ from log to log.
      EXPECT_EQ(r.out.substr(0, r.out.find('\n')), line + std::string(80 - line.size(), ' ') + status) << r.out;
      EXPECT_EQ(r.code, log.any_left ? console::kWrittenWithLosses : 1) << r.out;
      const std::string now = testing::read_all(output);
      if (log.any_left) {
        EXPECT_NE(now, earlier);
        // The earlier text is far shorter than 200 bytes, so the size shows that new content was
        // written and not just a header of a few bytes.
        EXPECT_GT(now.size(), 200u);
      } else {
        EXPECT_EQ(now, earlier);
      }
      for (const auto& e : fs::directory_iterator(dir.path())) {
        // The name pattern stands for working files: neither a successful nor a failed run may
        // leave one beside the output.
        EXPECT_FALSE(e.path().filename().string().starts_with(".haldora-")) << e.path();
      }
    }
  }
}

// One rule for a damaged log, and the output name already holds a good
// file: a conversion that lost records writes what it could read over it,
// says how many records are missing on its status line and ends with its
// own code; one that could read no record at all leaves the earlier file as
// it was and fails.
TEST_F(ConvertFile, DamagedLogsWriteWhatTheyReadAndKeepAGoodFileOverNothing) {
  // The lines are pieces of text that must occur somewhere in the console output. The frame count
  // is compared only where the output is replaced.
  struct Case {
    const char* what;
    testkit::LogBytes log;
    int code;
    std::vector<std::string> lines;
    bool replaced;
    std::size_t frames;
  };
  // A wrong checksum alone loses nothing, so the first log keeps its 50 frames and code 0. In the
  // second the flipped bit turns UID 2 into 6, and the 50 frames of UID 2 have no block any more.
  // A log that never held data is converted to an output without frames, with a warning; a log
  // whose data was all lost fails and leaves the earlier file alone.
  const std::vector<Case> cases = {
      {"interface block field", flip_in_block(testing::small_log(), 2, 9, 0x01), 0,
       {"[  OK   ]", "1 configuration block(s) with a wrong checksum used as read",
        "Warning: the configuration block CANInterface (UID 1) has a wrong checksum; its fields still read "
        "and were used as read"},
       true, 50},
      // Every frame lost: a trace of none of them is no output.
      {"message block UID", flip_in_block(testing::small_log(), 3, 6, 0x04), 1,
       {"[ Error ]\nNone of the log's bus frames could be converted: the configuration blocks they belong to are "
        "damaged or missing\n",
        "1 configuration block(s) with a wrong checksum used as read; 50 record(s) left out because no usable "
        "configuration block describes them",
        "Warning: the configuration block CANMessage (UID 6) has a wrong checksum; its fields still read and "
        "were used as read"},
       false, 0},
      {"configuration and no data", testing::cfg::config_area(testing::small_config()), 0,
       {"[  OK   ]\nWarning: the log holds its configuration but no data: the output holds no records\n"}, true, 0},
      {"every data sector", every_sector_damaged(testing::small_log()), 1,
       {"[ Error ]\nNone of the log's records could be converted: every data sector is damaged\n"}, false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    testing::write_bytes(dir.path() / "a_20240305_101530.zvd", c.log);
    testing::write_text(dir.path() / "a.asc", "a good conversion of an earlier log\n");
    const auto r = run_line({"convert-file", "-I", p("a_20240305_101530.zvd"), "-O", p("a.asc")}, services);
    EXPECT_EQ(r.code, c.code) << r.out;
    for (const auto& line : c.lines) EXPECT_NE(r.out.find(line), std::string::npos) << line << "\n" << r.out;
    const std::string asc = testing::read_all(dir.path() / "a.asc");
    if (!c.replaced) {
      EXPECT_EQ(asc, "a good conversion of an earlier log\n");
      continue;
    }
    EXPECT_TRUE(asc.starts_with("date ")) << asc.substr(0, 80);
    std::size_t frames = 0;
    // Counts the frame lines by their direction mark; the search goes on one character after each
    // hit, so it always moves forward.
    for (auto at = asc.find(" Rx "); at != std::string::npos; at = asc.find(" Rx ", at + 1)) ++frames;
    EXPECT_EQ(frames, c.frames);
  }
  // A folder with a log that lost records ends with the same code, one that
  // could not be read with the failure's.
  fs::create_directories(dir.path() / "logs");
  // The log that loses records comes first and a complete one follows, so the code of the folder
  // must remember the loss and not just the last result. The logs have different configurations,
  // which does not matter without -C.
  testing::write_bytes(dir.path() / "logs" / "a_20240305_101530.zvd", block_damaged(two_message_log(60), 4));
  testing::write_bytes(dir.path() / "logs" / "b_20240305_111530.zvd", testing::small_log(2));
  auto r = run_line({"convert-folder", "-I", p("logs"), "-O", p("out"), "-F", "asc"}, services);
  EXPECT_EQ(r.code, console::kWrittenWithLosses) << r.out;
  EXPECT_TRUE(fs::exists(dir.path() / "out" / "a_20240305_101530.asc"));
  // A third log that cannot be converted at all joins the other two: its failure outweighs the
  // losses, and the code becomes 1. The new output folder keeps the files of the first run out of
  // the check.
  testing::write_bytes(dir.path() / "logs" / "c_20240305_121530.zvd", every_sector_damaged(testing::small_log()));
  r = run_line({"convert-folder", "-I", p("logs"), "-O", p("out2"), "-F", "asc"}, services);
  EXPECT_EQ(r.code, 1) << r.out;
  EXPECT_FALSE(fs::exists(dir.path() / "out2" / "c_20240305_121530.asc"));
}

// One data sector of a log made unreadable (a used length no sector can
// have), and bytes after its last whole sector.
testkit::LogBytes one_sector_damaged(testkit::LogBytes log, std::size_t sector) {
  // Sectors are counted from 0 after the configuration of small_config. The log must have been
  // built with that configuration and must contain the sector, because the fill is not limited to
  // the log's size.
  const std::size_t at = testing::cfg::config_area(testing::small_config()).size() + sector * 512;
  std::fill(log.begin() + static_cast<std::ptrdiff_t>(at), log.begin() + static_cast<std::ptrdiff_t>(at + 512),
            std::uint8_t{0xFF});
  // A sector has 512 bytes, so 100 more bytes are only part of one, and the reader reports them as
  // not read.
  log.insert(log.end(), 100, std::uint8_t{0x5A});
  return log;
}

// The merge mends the later logs' sectors and keeps the first log's
// configuration only; each log's damage is still told as its own
// conversion tells it.
TEST_F(ConvertFile, MergedLogsTellEachLogsDamageAsAlone) {
  // This log has three kinds of damage at once: a wrong checksum in the interface block, its
  // second data sector unreadable, and 100 bytes after the last whole sector. The report below
  // names each of them.
  const auto damaged = one_sector_damaged(flip_in_block(testing::small_log(), 2, 9, 0x01), 1);
  testing::write_bytes(dir.path() / "b_20240305_101600.zvd", damaged);
  // The log is first converted alone. That run fixes the texts that both merges must then repeat
  // with the log's name in front.
  auto alone = run_line({"convert-file", "-I", p("b_20240305_101600.zvd"), "-O", p("b.asc")}, services);
  const std::string report =
      "1 damaged sector(s) (1 empty, 0 cut short, 0 skipped); the file ends inside a sector: its last 100 "
      "bytes were not read; 1 configuration block(s) with a wrong checksum used as read";
  const std::string block =
      "the configuration block CANInterface (UID 1) has a wrong checksum; its fields still read and were used as "
      "read";
  const std::string line = "Processing b_20240305_101600.zvd";
  EXPECT_EQ(alone.code, 0);
  EXPECT_EQ(alone.out, line + std::string(80 - line.size(), ' ') + "[  OK   ]\n" + report + "\nWarning: " + block + "\n");

  fs::create_directories(dir.path() / "logs");
  testing::write_bytes(dir.path() / "logs" / "a_20240305_101530.zvd", testing::small_log());
  testing::write_bytes(dir.path() / "logs" / "b_20240305_101600.zvd", damaged);
  // Damaged as the first log too: its own damage is told once, not again
  // as the merged log's.
  fs::create_directories(dir.path() / "logs2");
  testing::write_bytes(dir.path() / "logs2" / "a_20240305_101530.zvd", damaged);
  testing::write_bytes(dir.path() / "logs2" / "b_20240305_101600.zvd", testing::small_log());
  struct Case {
    const char* folder;
    // The log that carries the damage, which the report has to name; in the second folder it is
    // the one that comes first in the merge.
    const char* damaged_log;
  } cases[] = {{"logs", "b_20240305_101600.zvd"}, {"logs2", "a_20240305_101530.zvd"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.folder);
    const auto r = run_line({"convert-folder", "-I", p(c.folder), "-O", p("out"), "-F", "asc", "-C"}, services);
    const std::string processing = "Processing folder " + p(c.folder);
    EXPECT_EQ(r.code, 0) << r.out;
    // The complete output is compared, so a report that was told twice, or told without the log's
    // name, would fail here.
    EXPECT_EQ(r.out, processing + std::string(80 - processing.size(), ' ') + "[  OK   ]\n" + c.damaged_log + ": " +
                         report + "\nWarning: " + c.damaged_log + ": " + block + "\n");
  }
}

// The frame times of a CAN ASCII trace, in file order.
std::vector<double> frame_times(const std::string& asc) {
  std::vector<double> times;
  std::istringstream lines(asc);
  for (std::string l; std::getline(lines, l);) {
    // Reading a number from the start of the line stops at the first character that does not
    // belong to it, which leaves the time. Lines without the mark are skipped, because stod throws
    // on a line that does not start with a number.
    if (l.find(" Rx ") != std::string::npos) times.push_back(std::stod(l));
  }
  return times;
}

// A later log that loses records alone loses the same in a merge, says so
// on lines that name it, and never puts records on the first log's time
// axis where they do not belong; a log that would give the output nothing,
// or whose data start is uncertain, stays out of the merge.
TEST_F(ConvertFile, AMergedLogLosesWhatItLosesAloneAndKeepsItsTimes) {
  // The times in the names are 10:15:30 and 10:30:00, so the second log starts 14 minutes 30
  // seconds, or 870 s, after the first.
  const std::string a = "a_1234567_20240305_101530.zvd";
  const std::string b = "b_1234567_20240305_103000.zvd";
  struct Case {
    const char* what;
    testkit::LogBytes later;
    int code;
    std::vector<std::string> lines;
    std::string output;
    std::size_t later_frames;
    // The first log is undamaged unless a case replaces it; its 60 rounds hold 120 frames. Only
    // the last case sets these two members.
    testkit::LogBytes first = two_message_log(60);
    std::size_t first_frames = 120;
  };
  // Each log has 60 frames of UID 2 and 60 of UID 4. A later log without usable blocks for either,
  // or with an uncertain data start, is skipped: the output keeps the first log's plain name and
  // the code is 1. Losing UID 4 in the later log costs 60 records. Losing it in the first log
  // costs 120, 60 from each log, because the merged log has only the first log's configuration.
  const std::vector<Case> cases = {
      {"every frame of the later log lost", block_damaged(block_damaged(two_message_log(60), 2), 4), 1,
       {"Skipping " + b + ": None of the log's bus frames could be converted: the configuration blocks they belong "
        "to are damaged or missing\n" + b + ": 2 configuration block(s) with a wrong checksum used as read; 120 "
        "record(s) left out because no usable configuration block describes them\n",
        "[  OK   ]\n"},
       "a_1234567_20240305_101530.asc", 0},
      {"the later log's data start uncertain", length_one_sector_long(two_message_log(60)), 1,
       {"Skipping " + b + ": the log's configuration length does not agree with its configuration blocks, so where "
        "its data sectors start is uncertain; it is not merged with the others\n",
        "[  OK   ]\n"},
       "a_1234567_20240305_101530.asc", 0},
      {"one message of the later log lost", block_damaged(two_message_log(60), 4), console::kWrittenWithLosses,
       {"[ Lost  ]\nwritten with 60 record(s) lost (" + b +
            ": 60): the configuration blocks they belong to are damaged or missing\n" + b +
            ": 1 configuration block(s) with a wrong checksum used as read; 60 record(s) left out because no "
            "usable configuration block describes them\nWarning: " + b +
            ": the configuration block CANMessage (UID 68) has a wrong checksum; its fields still read and were "
            "used as read\n"},
       "a_1234567_20240305_101530__20240305_103000.asc", 60},
      // The merged log keeps the first log's configuration: what its
      // damaged block cannot place is lost from the later log too, and
      // told on the first log's lines.
      {"one message of the first log lost", two_message_log(60), console::kWrittenWithLosses,
       {"[ Lost  ]\nwritten with 120 record(s) lost (" + a +
            ": 120): the configuration blocks they belong to are damaged or missing\n" + a +
            ": 1 configuration block(s) with a wrong checksum used as read; 60 record(s) left out because no "
            "usable configuration block describes them\nWarning: " + a +
            ": the configuration block CANMessage (UID 68) has a wrong checksum; its fields still read and were "
            "used as read\n" + a + ": 60 record(s) of the logs merged after it left out: the merged log keeps its "
            "configuration, whose blocks for them are damaged or missing\n"},
       "a_1234567_20240305_101530__20240305_103000.asc", 60, block_damaged(two_message_log(60), 4), 60},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case has its own pair of folders, so the listing further down holds the output of this
    // case alone. The counter moves on only in the second name, which keeps the two numbers equal.
    const auto in = dir.path() / ("in" + std::to_string(n));
    const auto out = dir.path() / ("out" + std::to_string(n++));
    fs::create_directories(in);
    testing::write_bytes(in / a, c.first);
    testing::write_bytes(in / b, c.later);
    const auto r = run_line({"convert-folder", "-I", in.string(), "-O", out.string(), "-F", "asc", "-C"}, services);
    EXPECT_EQ(r.code, c.code) << r.out;
    for (const auto& line : c.lines) EXPECT_NE(r.out.find(line), std::string::npos) << line << "\n" << r.out;
    std::vector<std::string> written;
    for (const auto& e : fs::directory_iterator(out)) written.push_back(e.path().filename().string());
    // The name shows whether the later log took part, since its date is added only then. The test
    // stops if the name differs, because the file is read next.
    ASSERT_EQ(written, std::vector<std::string>{c.output});
    // The first log's frames lie within its first second; the later log
    // starts 870 s after it.
    const auto times = frame_times(testing::read_all(out / c.output));
    // Rising times show that the later log's frames follow those of the first one and were not
    // mixed into them.
    EXPECT_TRUE(std::is_sorted(times.begin(), times.end()));
    const auto later = std::count_if(times.begin(), times.end(), [](double t) { return t >= 870.0; });
    // Frames from 870 s on belong to the later log. If its records were put on the first log's
    // time axis, they would be counted among the first log's frames instead.
    EXPECT_EQ(static_cast<std::size_t>(later), c.later_frames);
    EXPECT_EQ(times.size() - static_cast<std::size_t>(later), c.first_frames);
  }
}

// A fault of the writers themselves is not an ordinary failure: the command
// stops, nothing is left behind, and the run ends with the internal-failure
// code (the report goes to standard error).
TEST_F(ConvertFile, AnInternalWriterFaultEndsTheRunWithItsOwnCode) {
  testing::write_bytes(dir.path() / "a.zvd", testing::small_log());
  fs::create_directories(dir.path() / "logs");
  testing::write_bytes(dir.path() / "logs" / "a_20240305_101530.zvd", testing::small_log());
  testing::write_bytes(dir.path() / "logs" / "b_20240305_111530.zvd", testing::small_log(2));
  struct Case {
    // Passed on to ExportFailure. It separates a fault of the writers from an ordinary failure,
    // while the text stays the same in both.
    bool internal;
    std::vector<std::string> args;
    int code;
    int calls;  // the folder stops at the first internal fault
  };
  // For a single file the flag changes only the exit code. For the folder of two logs it also
  // decides whether the run goes on: an ordinary failure still tries the second log, which makes
  // two calls, but an internal fault ends the run after one.
  const std::vector<Case> cases = {
      {true, {"convert-file", "-I", p("a.zvd"), "-O", p("a.mf4")}, console::kInternalFailure, 1},
      {false, {"convert-file", "-I", p("a.zvd"), "-O", p("a.mf4")}, 1, 1},
      {true, {"convert-folder", "-I", p("logs"), "-O", p("out"), "-F", "mf4"}, console::kInternalFailure, 1},
      {false, {"convert-folder", "-I", p("logs"), "-O", p("out"), "-F", "mf4"}, 1, 2},
  };
  // The convert-file cases do not create this folder, and is_empty throws for a path that does not
  // exist, so it is made beforehand.
  fs::create_directories(dir.path() / "out");
  for (const auto& c : cases) {
    int calls = 0;
    ExportBackend backend;
    backend.export_log = [&](const ZvdReader&, const ConsoleSettings&, int, std::string_view,
                             std::string_view) -> std::expected<ReadStats, ExportFailure> {
      // Counts the attempts of this case alone; the counter is created anew for each case and is
      // captured by reference.
      ++calls;
      return std::unexpected(ExportFailure("a record group lost its data list", c.internal));
    };
    install_export_backend(backend);
    const auto r = run_line(c.args, services);
    // Removed before the checks and before calls goes out of scope, because the installed function
    // still refers to it.
    reset_export_backend();
    EXPECT_EQ(r.code, c.code) << c.args[0] << " " << c.internal;
    EXPECT_EQ(calls, c.calls) << c.args[0] << " " << c.internal;
    EXPECT_NE(r.out.find("a record group lost its data list"), std::string::npos) << r.out;
    EXPECT_FALSE(fs::exists(dir.path() / "a.mf4"));
    EXPECT_TRUE(fs::is_empty(dir.path() / "out"));
  }
}

TEST(ConvertFolderOptions, UsageErrors) {
  testkit::TempDir dir;
  FakeServices services;
  const std::string in = dir.path().string();
  struct C {
    std::vector<std::string> args;
    std::string line;
  };
  // The options are checked in a fixed order: the type and its CSV format first, then the input,
  // the output and the key file. So "-F mdf" alone is reported for its type, though the input is
  // not given either. A CSV format is allowed after csv only, and a third value of -F is refused.
  const std::vector<C> cases = {
      {{"convert-folder", "-I", in, "-O", in}, "Desired output file type or format not specified"},
      {{"convert-folder", "-F"}, "Desired output file type or format not specified"},
      {{"convert-folder", "-F", "mdf"}, "Output file format not recognized"},
      {{"convert-folder", "-F", "mf4", "influxdb"}, "Output file format not recognized"},
      {{"convert-folder", "-F", "CSV", "excel"}, "Output file format not recognized"},
      {{"convert-folder", "-F", "csv", "influxdb", "x"}, "-F takes a file type and optionally a CSV format"},
      {{"convert-folder", "-F", "csv"}, "Input file not specified"},
      {{"convert-folder", "-F", "csv", "--I"}, "--I needs a value: the input folder"},
      {{"convert-folder", "-F", "csv", "-I", in}, "Output file not specified"},
      {{"convert-folder", "-F", "csv", "-I", in, "-O"}, "-O needs a value: the output folder"},
      {{"convert-folder", "-F", "csv", "-I", in, "-O", in, "-E"}, "-E needs a value: the encryption key file"},
  };
  for (const auto& c : cases) {
    auto r = run_line(c.args, services);
    EXPECT_EQ(r.code, 2) << c.line;
    EXPECT_EQ(r.out, c.line + "\nType \"help convert-folder\" for help on this command\n");
  }
  // This command line is complete and correct, so the absent folder is a failed run: the code is 1
  // and no help line follows.
  auto r = run_line({"convert-folder", "-F", "Csv", "InfluxDB", "-I", in + "/none", "-O", in}, services);
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.out, "Input folder does not exist\n");
}

}  // namespace
}  // namespace haldora_cli::convert
