// The whole import of A2L files: repairs of broken blocks, the order of the
// log, modules, connections, and the stored form of the result.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <string>
#include <vector>

#include "a2l/import.hpp"
#include "grobuf/codec.hpp"
#include "testkit/temp_dir.hpp"

namespace {

using namespace a2l::import;
using grobuf::records::ErrorType;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// A measurement over three lines; a broken one has an unknown data type on
// its first line.
std::string measurement(std::string_view name, bool broken = false, std::string_view extra = "") {
  return fmt::format("    /begin MEASUREMENT {} \"value\" {} Ident 0 0 0 100\n      ECU_ADDRESS 0x10{}\n"
                     "    /end MEASUREMENT\n",
                     name, broken ? "NOT_A_TYPE" : "UWORD", extra);
}

std::string file_with(std::string_view module_body, std::string_view header = "") {
  return fmt::format("ASAP2_VERSION 1 71\n/begin PROJECT P \"project\"\n  /begin HEADER \"h\"{} /end HEADER\n"
                     "  /begin MODULE ECU \"engine\"\n"
                     "    /begin COMPU_METHOD Ident \"identity\" IDENTICAL \"%3.0\" \"\" /end COMPU_METHOD\n"
                     "{}  /end MODULE\n/end PROJECT\n",
                     header, module_body);
}

std::vector<std::string> names(const std::vector<A2lItem>& items) {
  std::vector<std::string> out;
  for (const A2lItem& i : items) out.push_back(i.Name);
  return out;
}

// The parser's own error for a text, as the first attempt meets it.
std::string first_error(std::string_view text, const std::filesystem::path& path) {
  const auto parsed = a2l::parser::parse(text, path);
  EXPECT_FALSE(parsed.has_value());
  return parsed ? std::string() : parsed.error().text();
}

struct RepairCase {
  const char* label;
  std::string text;
  std::vector<std::string> kept;  // measurements, empty with `fails`
  std::string skipped;            // "MEASUREMENT B (lines 7-9)"; empty when the import fails
};

TEST(Import, RepairsOrFailsByWhereTheFaultIs) {
  const std::string one_broken = file_with(measurement("A") + measurement("B", true) + measurement("C"));
  const std::string nested = file_with(
      measurement("A") +
      measurement("B", false, "\n      /begin IF_DATA XCP /begin DAQ_EVENT\n      /end EVENT /end IF_DATA") +
      measurement("C"));
  const std::string header = file_with(measurement("A"), "\n  /end HEADR");
  const std::string module_line = fmt::format(
      "ASAP2_VERSION 1 71\n/begin PROJECT P \"\"\n  /begin MODULE ECU \"\"\n    /end NOT_OPEN\n{}  /end MODULE\n"
      "/end PROJECT\n",
      measurement("A"));
  const std::vector<RepairCase> cases = {
      {"one broken measurement", one_broken, {"A", "C"}, "MEASUREMENT B (lines 9-11)"},
      {"fault in an IF_DATA of a measurement", nested, {"A", "C"}, "MEASUREMENT B (lines 9-13)"},
      {"fault in the header", header, {}, ""},
      {"fault in the module's own lines", module_line, {}, ""},
  };
  for (const RepairCase& c : cases) {
    SCOPED_TRACE(c.label);
    testkit::TempDir dir;
    const auto path = dir.write("ecu.a2l", c.text);
    const std::string error = first_error(c.text, path);
    const auto imported = import_file(path);
    if (c.skipped.empty()) {
      ASSERT_FALSE(imported.has_value());
      EXPECT_TRUE(imported.error().is_a2l());
      EXPECT_EQ(imported.error().text(), error);
      continue;
    }
    ASSERT_TRUE(imported.has_value()) << imported.error().text();
    EXPECT_EQ(names(imported->Measurements), c.kept);
    ASSERT_FALSE(imported->ErrorLog.empty());
    EXPECT_EQ(imported->ErrorLog[0].Message, fmt::format("skipped {}: {}", c.skipped, error));
    EXPECT_EQ(imported->ErrorLog[0].ErrorType, ErrorType::Error);
    EXPECT_THAT(error, HasSubstr(path.string()));
  }
}

TEST(Import, FileWithIncludeIsNeverRepaired) {
  testkit::TempDir dir;
  dir.write("empty.a2l", "\n");
  const std::string text = file_with(measurement("A") + measurement("B", true) + "    /include \"empty.a2l\"\n");
  const auto path = dir.write("ecu.a2l", text);
  const auto imported = import_file(path);
  ASSERT_FALSE(imported.has_value());
  EXPECT_EQ(imported.error().text(), first_error(text, path));
  // The same text without its include is repaired.
  const std::string plain = file_with(measurement("A") + measurement("B", true));
  EXPECT_TRUE(import_file(dir.write("plain.a2l", plain)).has_value());
}

TEST(Import, GivesUpAfterOneHundredRepairs) {
  std::string body;
  for (int i = 0; i < 101; ++i) body += measurement(fmt::format("M{}", i), true);
  std::string text = file_with(body + measurement("Last"));
  testkit::TempDir dir;
  const auto path = dir.write("ecu.a2l", text);
  const auto imported = import_file(path);
  ASSERT_FALSE(imported.has_value());
  // The 100th repaired text still fails, at the 101st block.
  const auto first = a2l::parser::parse(text, path);
  ASSERT_FALSE(first.has_value());
  MessageLog log;
  const auto repaired = parse_with_recovery(text, first.error(), log);
  ASSERT_FALSE(repaired.has_value());
  ASSERT_EQ(log.size(), 100u);
  EXPECT_THAT(log.back().Message, StartsWith("skipped MEASUREMENT M99 "));
  const auto* error = repaired.error().parser_error();
  ASSERT_NE(error, nullptr);
  EXPECT_EQ(error->file, "");
  EXPECT_EQ(error->line, 6u + 3u * 100u);  // the 101st block starts there
  EXPECT_EQ(imported.error().text(), repaired.error().text());
  // One block fewer is repaired completely.
  std::string hundred;
  for (int i = 0; i < 100; ++i) hundred += measurement(fmt::format("M{}", i), true);
  const auto ok = import_file(dir.write("hundred.a2l", file_with(hundred + measurement("Last"))));
  ASSERT_TRUE(ok.has_value());
  EXPECT_THAT(names(ok->Measurements), ElementsAre("Last"));
}

TEST(Import, CrLfAndWideCharactersKeepLineNumbers) {
  // A skipped block with a two-byte character, then a second broken block:
  // its line must still be the one the file shows.
  std::string lf = file_with(measurement("A", true, " PHYS_UNIT \"\xC2\xB0" "C\"") + measurement("B") +
                             measurement("C", true) + measurement("D"));
  std::string crlf;
  for (char ch : lf) {
    if (ch == '\n') crlf += '\r';
    crlf += ch;
  }
  testkit::TempDir dir;
  const auto imported = import_file(dir.write("crlf.a2l", crlf));
  ASSERT_TRUE(imported.has_value()) << imported.error().text();
  EXPECT_THAT(names(imported->Measurements), ElementsAre("B", "D"));
  ASSERT_GE(imported->ErrorLog.size(), 2u);
  EXPECT_THAT(imported->ErrorLog[0].Message, StartsWith("skipped MEASUREMENT A (lines 6-8): "));
  EXPECT_THAT(imported->ErrorLog[1].Message, StartsWith("skipped MEASUREMENT C (lines 12-14): Parser error: :12: "));
}

TEST(Import, FaultLineIsTheFirstColonDigitsColonBlank) {
  struct Case {
    std::string_view text;
    std::optional<std::uint32_t> line;
  };
  const Case cases[] = {
      {"Parser error: a.a2l:12: bad", 12},
      {"Parser error: C:\\x:3:4: y", 4},
      {"Parser error: x:99999999999: big :7: small", 7},
      {"Parser error: x:4294967295: max", 4294967295u},
      {"Parser error: x:4294967296: over", std::nullopt},
      {"Parser error: x:12:no blank", std::nullopt},
      {"Parser error: x:: none", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(fault_line(c.text), c.line) << c.text;
}

TEST(Import, ModulesAndTheirOrder) {
  testkit::TempDir dir;
  const auto none = import_file(dir.write("none.a2l", "ASAP2_VERSION 1 71\n/begin PROJECT P \"\" /end PROJECT\n"));
  ASSERT_TRUE(none.has_value());
  EXPECT_EQ(none->Module, "");
  EXPECT_TRUE(none->Measurements.empty());
  EXPECT_TRUE(none->Characteristics.empty());
  EXPECT_TRUE(none->CompuMethods.empty());
  ASSERT_EQ(none->XcpSettingsList.size(), 1u);
  EXPECT_EQ(none->XcpSettingsList[0], XcpSettings{});

  const std::string two = fmt::format(
      "/begin PROJECT P \"\"\n  /begin MODULE First \"\"\n"
      "    /begin COMPU_METHOD Ident \"\" IDENTICAL \"%3.0\" \"\" /end COMPU_METHOD\n{}  /end MODULE\n"
      "  /begin MODULE Second \"\"\n"
      "    /begin COMPU_METHOD Lin \"\" LINEAR \"%3.0\" \"\" COEFFS_LINEAR 2 0 /end COMPU_METHOD\n"
      "    /begin MEASUREMENT Z \"\" UBYTE Ident 0 0 0 1 ECU_ADDRESS 1 /end MEASUREMENT\n"
      "    /begin MEASUREMENT Y \"\" UBYTE Lin 0 0 0 1 ECU_ADDRESS 2 /end MEASUREMENT\n  /end MODULE\n/end PROJECT\n",
      measurement("X"));
  const auto both = import_file(dir.write("two.a2l", two));
  ASSERT_TRUE(both.has_value()) << both.error().text();
  EXPECT_EQ(both->Module, "First");
  EXPECT_THAT(names(both->Measurements), ElementsAre("X", "Z", "Y"));
  ASSERT_EQ(both->CompuMethods.size(), 2u);
  EXPECT_EQ(both->CompuMethods.entries()[0].first, "Ident");
  // A later module's item finds an earlier module's conversion.
  ASSERT_NE(both->Measurements[1].CompuMethod, nullptr);
  EXPECT_EQ(both->Measurements[1].CompuMethod, both->CompuMethods.find("Ident"));
}

TEST(Import, ConnectionsOrDefault) {
  const std::string xcp_block =
      "    /begin IF_DATA XCP\n      /begin PROTOCOL_LAYER 0x0100 1 2 3 4 5 6 7 8 8 BYTE_ORDER_MSB_LAST "
      "ADDRESS_GRANULARITY_BYTE /end PROTOCOL_LAYER\n"
      "      /begin XCP_ON_CAN 0x0100 CAN_ID_MASTER 0x200 CAN_ID_SLAVE 0x201 BAUDRATE 500000 /end XCP_ON_CAN\n"
      "    /end IF_DATA\n";
  struct Case {
    const char* label;
    std::string body;
    std::size_t count;
    bool default_entry;
  };
  const Case cases[] = {
      {"no connection block", measurement("A"), 1, true},
      {"empty CCP block", "    /begin IF_DATA ASAP1B_CCP /end IF_DATA\n", 1, true},
      {"CCP without DAQ lists", "    /begin IF_DATA ASAP1B_CCP /begin TP_BLOB 0x201 0x200 0x200 /end TP_BLOB /end IF_DATA\n",
       1, true},
      {"one XCP_ON_CAN", xcp_block, 1, false},
  };
  testkit::TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const auto imported = import_file(dir.write("c.a2l", file_with(c.body)));
    ASSERT_TRUE(imported.has_value()) << imported.error().text();
    ASSERT_EQ(imported->XcpSettingsList.size(), c.count);
    if (c.default_entry) {
      EXPECT_EQ(imported->XcpSettingsList[0], XcpSettings{});
      EXPECT_EQ(imported->XcpSettingsList[0].OdtSize, 7u);
    } else {
      EXPECT_TRUE(imported->XcpSettingsList[0].IsXcp);
      EXPECT_EQ(imported->XcpSettingsList[0].Cro, 0x200u);
    }
  }
}

TEST(Import, DiagnosticsFollowTheSkippedBlocks) {
  const std::string text =
      file_with(measurement("A", false, " STRANGE_WORD 1") + measurement("B", true) +
                "    /begin MEASUREMENT M \"\" UBYTE Ident 0 0 0 1 ECU_ADDRESS 4 BIT_MASK 0x05 /end MEASUREMENT\n");
  testkit::TempDir dir;
  const auto imported = import_file(dir.write("d.a2l", text));
  ASSERT_TRUE(imported.has_value()) << imported.error().text();
  ASSERT_GE(imported->ErrorLog.size(), 3u);
  EXPECT_THAT(imported->ErrorLog[0].Message, StartsWith("skipped MEASUREMENT B "));
  EXPECT_EQ(imported->ErrorLog[1].ErrorType, ErrorType::Warning);
  EXPECT_THAT(imported->ErrorLog[1].Message, HasSubstr(":7: unknown keyword STRANGE_WORD"));
  // The record builders' messages come last: here the summary of the masks
  // kept whole.
  ASSERT_EQ(imported->ErrorLog.size(), 3u);
  std::vector<std::string> masks{"M (0x5, UBYTE)"};
  MessageLog summary;
  bit_mask_summary(masks, summary);
  ASSERT_EQ(summary.size(), 1u);
  EXPECT_EQ(imported->ErrorLog[2], summary[0]);
}

TEST(Import, ErrorTexts) {
  testkit::TempDir dir;
  const auto missing = import_file(dir / "missing.a2l");
  ASSERT_FALSE(missing.has_value());
  EXPECT_TRUE(missing.error().is_io());
  EXPECT_EQ(missing.error().text(), "I/O error: No such file or directory");
  EXPECT_EQ(A2lImportError(A2lImportError::IncludeNeedsPath{}).text(),
            "A2L /include requires a source-file path; import the file so relative includes can be resolved");
  EXPECT_EQ(A2lImportError(a2l::parser::ParserError{"f.a2l", 3, "bad"}).text(), "Parser error: f.a2l:3: bad");
}

TEST(Import, StoredEntryReadsBackEqual) {
  testkit::TempDir dir;
  const std::string text = file_with(
      measurement("A") + measurement("B", true) +
      "    /begin CHARACTERISTIC Gain \"\" VALUE 0x3000 SCALAR_UWORD 0 Ident 0 10 /end CHARACTERISTIC\n"
      "    /begin IF_DATA XCP\n      /begin PROTOCOL_LAYER 0x0100 1 2 3 4 5 6 7 8 8 BYTE_ORDER_MSB_LAST "
      "ADDRESS_GRANULARITY_BYTE /end PROTOCOL_LAYER\n"
      "      /begin XCP_ON_CAN 0x0100 CAN_ID_MASTER 0x200 CAN_ID_SLAVE 0x201 BAUDRATE 500000 /end XCP_ON_CAN\n"
      "    /end IF_DATA\n");
  auto imported = import_file(dir.write("s.a2l", text));
  ASSERT_TRUE(imported.has_value()) << imported.error().text();
  ASSERT_FALSE(imported->ErrorLog.empty());
  const std::vector<std::string> measured = names(imported->Measurements);
  grobuf::records::A2lEntry entry;
  entry.FileName = "s.a2l";
  entry.FileNameSerialized = "s.a2l";
  entry.Module = std::move(*imported).to_module();
  std::vector<std::uint8_t> bytes;
  grobuf::codec::write_value(grobuf::records::write_a2l_file(entry, nullptr), bytes);
  const auto value = grobuf::codec::from_bytes(bytes);
  ASSERT_TRUE(value.has_value());
  const auto back = grobuf::records::read_a2l_file(*value);
  ASSERT_TRUE(back.has_value());
  ASSERT_TRUE(back->Module.has_value());
  EXPECT_TRUE(grobuf::records::a2l_module_eq(*back->Module, *entry.Module));
  EXPECT_EQ(back->Module->Name, "ECU");
  EXPECT_EQ(names(back->Module->Measurements), measured);
  EXPECT_EQ(back->Module->Characteristics.size(), 1u);
  EXPECT_EQ(back->Module->XcpSettingsList.size(), 1u);
}

}  // namespace
