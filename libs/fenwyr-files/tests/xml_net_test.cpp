// Module XML: the writer's exact text, reading back, text decodings checked
// against Python-written fixtures, the document tree and the value forms.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "fenwyr_files/xml_net.hpp"
#include "xml_net/plain.hpp"

namespace xn = fenwyr_files::xml_net;
using fenwyr_files::common::fmt_xml_error;

namespace {

const std::string kNs(xn::kModuleNamespace);

// Looks first in the source folder named by the environment variable, or in the current folder if
// it is unset, and then in the library's path below the current folder. A file found in neither
// place fails the test and gives an empty string.
std::string fixture(const std::string& name) {
  const char* root = std::getenv("HALDORA_SOURCE_DIR");
  // Under CTest the variable is set; run by hand from the library or the
  // repository folder.
  std::ifstream in;
  for (const std::string& dir : {root ? std::string(root) + "/libs/fenwyr-files/" : std::string("./"),
                                std::string("libs/fenwyr-files/")}) {
    // Binary mode keeps carriage returns and byte-order marks as they are in the file, which the
    // decoding tests depend on.
    in.open(dir + "tests/data/xml_net/" + name, std::ios::binary);
    if (in.good()) break;
    // Takes back the fail state of the unsuccessful open before the next folder is tried.
    in.clear();
  }
  // A fatal ASSERT cannot be used here, since it returns without a value and this function returns
  // a string.
  EXPECT_TRUE(in.good()) << name;
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The default namespace on the root also holds for unprefixed elements in the inner text, so the
// tests can write plain names. The inner text goes in unescaped and may be faulty on purpose.
std::string doc(const std::string& inner) { return "<ZEZARIDAD xmlns=\"" + kNs + "\">" + inner + "</ZEZARIDAD>"; }

// The error text of reading, or "ok".
std::string read_error(const std::string& text) {
  // A success and an error share one string type, so a table of cases can compare both in the same
  // way.
  auto r = xn::read_module_xml(text);
  return r ? "ok" : fmt_xml_error(r.error());
}

xn::ModuleXml read_ok(const std::string& text) {
  auto r = xn::read_module_xml(text);
  // The failure message carries the document as well as the error, because many callers pass text
  // built on the spot.
  EXPECT_TRUE(r.has_value()) << (r ? "" : fmt_xml_error(r.error())) << "\n" << text;
  // After a failure the caller goes on with a default record, so its later comparisons fail too
  // instead of reading an empty result.
  return r ? *r : xn::ModuleXml{};
}

std::string write_ok(const xn::ModuleXml& m) {
  auto w = xn::write_module_xml(m);
  EXPECT_TRUE(w.has_value());
  return w ? *w : std::string();
}

// Gives members values other than their defaults, so that one lost in writing or reading shows as
// a difference. Numbers sit at the limits of their types where sign or width could go wrong. The
// writer tests search the text made from this record, so a changed value here needs the same
// change there.
xn::ModuleXml full_module() {
  xn::ModuleXml m;
  m.can_bus = 3;
  m.guid = "{5A1B-77}";
  // Holds the characters that need escaping in element text (<, & and >), both quote marks, which
  // are written as they are, and two letters outside ASCII.
  m.name = "Engine <&> \"ECU\" 'x' Ä€";
  m.version = 2;
  m.address_size = 2;
  m.data_size = 4;
  m.dynamic_ident_start = 0xF300;
  m.dynamic_signal = 0x6B0;
  m.module_ident = 0x18DAF110;
  m.tester_ident = 0x18DA10F1;
  m.is_extended = true;
  m.is_canfd = true;
  m.config_item_list.push_back({{0x10, 0x03, 0xAB}, -5, 7, 0x7E0, 0x7E8});
  // Empty data, the smallest 64-bit delay and the largest 32-bit identifier in one item.
  m.config_item_list.push_back({{}, std::numeric_limits<std::int64_t>::min(), 255, 0xFFFFFFFF, 0});
  auto& x = m.config_ccpxcp;
  x.cro = 0x100;
  x.dto = 0x101;
  // Present but empty, which must stay distinct from an absent name when read back.
  x.name = "";
  x.station_address = 65535;
  x.max_daq = 12;
  x.max_events = 4;
  x.min_daq = 1;
  x.daq_type = xn::ModuleDaqType::Dynamic;
  x.byte_order = xn::ModuleByteOrder::Motorola;
  x.baudrate = 500000;
  x.baudrate_fd = 2000000;
  x.odt_size = 8;
  x.odt_entry_size = 7;
  x.is_extended = true;
  x.is_canfd = true;
  // Written by name and not as a number: 4 becomes SIZE_DWORD, and the resolution 9 becomes
  // UNIT_1S.
  x.timestamp = 4;
  x.timestamp_resolution = 9;
  // The largest unsigned 64-bit value would come out as -1 if it passed through a signed type,
  // while the -1 further on must keep its sign.
  x.daq_list.push_back({"DAQ 10ms", 1, 0x200, std::numeric_limits<std::uint64_t>::max(), "1", 5, -1, 7, 2, true});
  x.daq_list.push_back({});
  x.event_list.push_back({"10 ms", "e10", 3, -7, 10, 6});
  // Absent names, in contrast to the empty ones, leave no element behind.
  x.event_list.push_back({std::nullopt, std::nullopt, 0, 0, 0, 0});
  x.commands = {"CONNECT", "GET_STATUS", ""};
  // The default is true, so only false shows that the member is really written and read.
  x.is_xcp = false;
  x.synch_start_daqs = true;
  x.use_seed_key = true;
  x.seedfile_cal = "C:\\keys\\cal.dll";
  x.seedfile_daq = "daq.dll";
  x.seedfile_pgm = "";
  x.seedfile_stim = "stim";
  xn::ModulePeriodicItem p;
  p.signal.bit_count = 16;
  p.signal.data_type = xn::ModuleValueType::IEEEDouble;
  p.signal.endian = xn::ModuleByteOrder::Motorola;
  // Coefficient 1 is written as FACTOR. One third needs 17 digits in the output,
  // 0.33333333333333331.
  p.signal.conversion.coefficients[1] = 1.0 / 3.0;
  p.signal.conversion.coefficients[2] = -40.5;
  p.signal.maximum = 1e20;
  // Negative zero equals zero in a comparison of records, so only the written text, -0, shows
  // whether the sign was kept.
  p.signal.minimum = -0.0;
  p.signal.name = "n_eng";
  p.signal.service_ident = 0xF40C;
  p.signal.start_bit = 24;
  p.signal.units = "1/min";
  p.signal.mode = 0xFFFFFFFFFFFFFFFFull;
  p.mode_bit_count = 8;
  p.mode_start_bit = -3;
  p.mode_value = std::numeric_limits<std::int32_t>::min();
  m.periodic_item_list.push_back(p);
  // An item left at its defaults stands beside the filled one, so values carried over from one
  // list entry to the next would show.
  m.periodic_item_list.push_back({});
  xn::ModulePollingItem q;
  q.signal.data_type = xn::ModuleValueType::BYTES;
  q.signal.maximum = std::numeric_limits<double>::infinity();
  q.signal.minimum = -std::numeric_limits<double>::infinity();
  // Small enough for the exponent form, which is written 1E-05 with a capital E and two exponent
  // digits.
  q.signal.conversion.coefficients[1] = 0.00001;
  q.signal.uds_service_id = 0x22;
  q.delay = 250;
  q.order = 2;
  q.service = xn::ModuleService::CCP;
  q.tx_ident = 0x7E0;
  q.rx_ident = 0x7E8;
  q.short_upload = true;
  q.channel_name = "speed";
  m.polling_item_list.push_back(q);
  return m;
}

TEST(ModuleXmlWriter, EmptyModuleIsTheGoldenText) {
  const std::string x = "http://www.w3.org/2001/XMLSchema";
  // Fixes the order of elements, the two-space indent, the CR LF line ends and the missing line
  // end after the root. Identifiers are decimal, so 0x7E8 appears as 2024. An unset GUID or NAME
  // gives no element at all, whereas empty lists and empty seed file names are written as empty
  // elements.
  const std::string expected =
      "<?xml version=\"1.0\"?>\r\n"
      "<ZEZARIDAD xmlns:xsi=\"" + x + "-instance\" xmlns:xsd=\"" + x + "\" xmlns=\"" + kNs + "\">\r\n"
      "  <CONFIG>\r\n"
      "    <CAN_BUS>0</CAN_BUS>\r\n    <VERSION>0</VERSION>\r\n    <ADDRESS_SIZE>4</ADDRESS_SIZE>\r\n"
      "    <DATA_SIZE>1</DATA_SIZE>\r\n    <DYNAMIC_IDENT_START>61952</DYNAMIC_IDENT_START>\r\n"
      "    <DYNAMIC_SIGNAL>1696</DYNAMIC_SIGNAL>\r\n    <MODULE_IDENT>2024</MODULE_IDENT>\r\n"
      "    <TESTER_IDENT>2016</TESTER_IDENT>\r\n    <IS_EXTENDED>false</IS_EXTENDED>\r\n"
      "    <IS_CANFD>false</IS_CANFD>\r\n"
      "  </CONFIG>\r\n"
      "  <CONFIG_ITEM_LIST />\r\n"
      "  <CONFIG_CCPXCP>\r\n"
      "    <CRO>0</CRO>\r\n    <DTO>0</DTO>\r\n    <STATION_ADDRESS>0</STATION_ADDRESS>\r\n"
      "    <MAX_DAQ>0</MAX_DAQ>\r\n    <MAX_EVENTS>0</MAX_EVENTS>\r\n    <MIN_DAQ>0</MIN_DAQ>\r\n"
      "    <DAQ_TYPE>Static</DAQ_TYPE>\r\n    <BYTE_ORDER>Intel</BYTE_ORDER>\r\n    <BAUDRATE>0</BAUDRATE>\r\n"
      "    <BAUDRATE_FD>0</BAUDRATE_FD>\r\n    <ODT_SIZE>0</ODT_SIZE>\r\n    <ODT_ENTRY_SIZE>0</ODT_ENTRY_SIZE>\r\n"
      "    <IS_EXTENDED>false</IS_EXTENDED>\r\n    <IS_CANFD>false</IS_CANFD>\r\n"
      "    <TIMESTAMP>NO_TIMESTAMP</TIMESTAMP>\r\n    <TIMESTAMP_RESOLUTION>UNIT_1NS</TIMESTAMP_RESOLUTION>\r\n"
      "    <DAQ_LIST />\r\n    <EVENT_LIST />\r\n    <COMMANDS />\r\n"
      "    <IS_XCP>true</IS_XCP>\r\n    <SYNCH_START_DAQS>false</SYNCH_START_DAQS>\r\n"
      "    <USE_SEED_KEY>false</USE_SEED_KEY>\r\n"
      "    <SEEDFILE_CAL />\r\n    <SEEDFILE_DAQ />\r\n    <SEEDFILE_PGM />\r\n    <SEEDFILE_STIM />\r\n"
      "  </CONFIG_CCPXCP>\r\n"
      "  <PERIODIC_ITEM_LIST />\r\n"
      "  <POLLING_ITEM_LIST />\r\n"
      "</ZEZARIDAD>";
  EXPECT_EQ(write_ok(xn::ModuleXml{}), expected);
  // The same text must also read back to the default record, so the golden text binds the reader
  // as well as the writer.
  EXPECT_EQ(read_ok(expected), xn::ModuleXml{});
}

TEST(ModuleXmlReader, EmptyRootGivesEveryDefault) {
  const xn::ModuleXml m = read_ok(doc(""));
  EXPECT_EQ(m, xn::ModuleXml{});
  // The comparison with a default record would still hold if a default itself were changed, so the
  // values are also checked one by one against fixed numbers.
  EXPECT_TRUE(m.config_ccpxcp.is_xcp);
  EXPECT_EQ(m.address_size, 4);
  EXPECT_EQ(m.data_size, 1);
  EXPECT_EQ(m.module_ident, 2024u);
  EXPECT_EQ(m.tester_ident, 2016u);
  EXPECT_EQ(m.dynamic_ident_start, 61952u);
  EXPECT_EQ(m.dynamic_signal, 1696u);
  EXPECT_FALSE(m.name.has_value());
}

TEST(ModuleXmlRoundTrip, EveryMemberSetReadsBackEqual) {
  const xn::ModuleXml m = full_module();
  const std::string text = write_ok(m);
  const xn::ModuleXml back = read_ok(text);
  EXPECT_EQ(back, m);
  // Writing the record again must give the same text byte for byte. This also catches what
  // equality of records overlooks, such as the sign of a zero.
  EXPECT_EQ(write_ok(back), text);
  // The empty optional text stays present; an absent one stays absent.
  ASSERT_TRUE(back.config_ccpxcp.name.has_value());
  EXPECT_EQ(*back.config_ccpxcp.name, "");
  // An empty text that is present has an element of its own, which is how the reader can tell it
  // from an absent one.
  EXPECT_NE(text.find("<NAME />"), std::string::npos);
  EXPECT_FALSE(back.config_ccpxcp.event_list[1].name.has_value());
}

TEST(ModuleXmlWriter, ItemsAndFormsAsWritten) {
  // Searches for pieces of the full record's text and does not compare the whole, so a failure
  // names the one form that changed. Pieces that span several lines also fix the order of
  // neighbouring elements and their indent.
  const std::string text = write_ok(full_module());
  for (const char* piece : {
           "\r\n      <DAQ>\r\n        <NAME>DAQ 10ms</NAME>",  // DAQ six spaces, its members eight
           "<PRESCALE>18446744073709551615</PRESCALE>", "<FIRST_PID>-1</FIRST_PID>", "<DELAY>-5</DELAY>",
           "<DATA>1003AB</DATA>", "<DATA />", "<NAME>Engine &lt;&amp;&gt; \"ECU\" 'x' Ä€</NAME>",
           "<FACTOR>0.33333333333333331</FACTOR>", "<MAXIMUM>1E+20</MAXIMUM>", "<MINIMUM>-0</MINIMUM>",
           "<FACTOR>1E-05</FACTOR>", "<MAXIMUM>INF</MAXIMUM>", "<MINIMUM>-INF</MINIMUM>",
           "<DATA_TYPE>IEEEDOUBLE</DATA_TYPE>", "<ENDIAN>MOTOROLA</ENDIAN>", "<DATA_TYPE>BYTES</DATA_TYPE>",
           "<ENDIAN>INTEL</ENDIAN>", "<TIMESTAMP>SIZE_DWORD</TIMESTAMP>",
           "<TIMESTAMP_RESOLUTION>UNIT_1S</TIMESTAMP_RESOLUTION>", "<SERVICE>CCP</SERVICE>",
           "<DAQ_TYPE>Dynamic</DAQ_TYPE>", "<BYTE_ORDER>Motorola</BYTE_ORDER>",
           "<UDS_SERVICE_ID>34</UDS_SERVICE_ID>\r\n      <SHORT_UPLOAD>true</SHORT_UPLOAD>\r\n"
           "      <CHANNEL_NAME>speed</CHANNEL_NAME>\r\n    </POLLING_ITEM>",
           "<COMMAND>CONNECT</COMMAND>\r\n      <COMMAND>GET_STATUS</COMMAND>\r\n      <COMMAND />",
       }) {
    EXPECT_NE(text.find(piece), std::string::npos) << piece;
  }
  // The text ends with the closing root tag, as in the golden text.
  EXPECT_FALSE(text.ends_with("\n"));
}

TEST(ModuleXmlWriter, FloatsMatchPythonsShortestOfFifteenOrSeventeenDigits) {
  // Each entry of the fixture is a pair: the 64 bits of a double in hex, then the text expected
  // for it. Giving the bits avoids any rounding while the input itself is parsed.
  std::istringstream oracle(fixture("float_oracle.txt"));
  std::string bits_hex;
  std::string expected;
  int checked = 0;
  while (oracle >> bits_hex >> expected) {
    const std::uint64_t bits = std::stoull(bits_hex, nullptr, 16);
    double v = 0;
    // Copies the bit pattern into the double without converting the number.
    std::memcpy(&v, &bits, sizeof v);
    xn::ModuleXml m;
    m.periodic_item_list.emplace_back().signal.maximum = v;
    const std::string text = write_ok(m);
    // Sixteen digits are not tried: 0.3333333333333333 would already read back as one third, yet
    // the writer gives 0.33333333333333331, because fifteen digits are too few and the next step
    // is seventeen.
    EXPECT_NE(text.find("<MAXIMUM>" + expected + "</MAXIMUM>"), std::string::npos) << expected;
    // The text must lead back to the same number. The comparison uses equality, so a NaN in the
    // fixture would fail here.
    EXPECT_EQ(read_ok(text).periodic_item_list[0].signal.maximum, v) << expected;
    ++checked;
  }
  // A missing or shortened fixture would let the loop end early without a failed comparison; this
  // count makes that visible.
  EXPECT_GT(checked, 400);
}

TEST(ModuleXmlWriter, TimestampsWithoutANameAreRefused) {
  xn::ModuleXml m;
  // Sizes 2 and 4 have names (SIZE_WORD and SIZE_DWORD) but 3 has none, and the writer returns an
  // error instead of writing a bare number that the reader would refuse.
  m.config_ccpxcp.timestamp = 3;
  auto w = xn::write_module_xml(m);
  ASSERT_FALSE(w.has_value());
  EXPECT_EQ(fmt_xml_error(w.error()), "3 is not a valid value for XcpTimestamp");
  // Puts a valid size back, so the second error can only come from the resolution. The value 9 is
  // still accepted in the full record, and 10 is the first one past it.
  m.config_ccpxcp.timestamp = 2;
  m.config_ccpxcp.timestamp_resolution = 10;
  w = xn::write_module_xml(m);
  ASSERT_FALSE(w.has_value());
  EXPECT_EQ(fmt_xml_error(w.error()), "10 is not a valid value for XcpTimestampResolution");
}

TEST(ModuleXmlRoundTrip, LimitsOfWhatXmlCarries) {
  xn::ModuleXml m;
  // Text made only of blanks reads back as empty, because without xml:space the reader takes it
  // for layout.
  m.name = "  \t ";
  // Both CR LF and a single CR come back as LF, so the original line ends are lost.
  m.guid = "a\r\nb\rc";
  // NaN is not equal to itself, so this record cannot be compared as a whole after the round trip
  // and its members are checked separately.
  m.periodic_item_list.emplace_back().signal.maximum = std::nan("");
  xn::ModulePollingItem none;
  // Neither a conversion of kind None nor one that does not apply survives: both read back as the
  // default linear conversion, and the factor 5 set on them is lost.
  none.signal.conversion.kind = xn::ModuleConversionKind::None;
  none.signal.conversion.coefficients[1] = 5;
  xn::ModulePollingItem cleared;
  cleared.signal.conversion.applies = false;
  cleared.signal.conversion.coefficients[1] = 5;
  xn::ModulePollingItem other;
  other.signal.conversion.kind = xn::ModuleConversionKind::Other;
  // Only coefficients 1 and 2 are carried. From {1, 2, 3, 4, 5, 6} the values 2 and 3 come back,
  // the other places take their defaults, and the kind becomes linear.
  other.signal.conversion.coefficients = {1, 2, 3, 4, 5, 6};
  m.polling_item_list = {none, cleared, other};
  const xn::ModuleXml back = read_ok(write_ok(m));
  EXPECT_EQ(*back.name, "");
  EXPECT_EQ(*back.guid, "a\nb\nc");
  EXPECT_TRUE(std::isnan(back.periodic_item_list[0].signal.maximum));
  const xn::ModuleConversion linear_one;  // linear, applies, (0, 1, 0, 0, 0, 1)
  EXPECT_EQ(back.polling_item_list[0].signal.conversion, linear_one);
  EXPECT_EQ(back.polling_item_list[1].signal.conversion, linear_one);
  xn::ModuleConversion from_other;
  from_other.coefficients = {0, 2, 3, 0, 0, 1};
  EXPECT_EQ(back.polling_item_list[2].signal.conversion, from_other);

  // A control character is written as a reference that reading refuses.
  xn::ModuleXml control;
  control.name = std::string("a\x01", 2);
  const std::string text = write_ok(control);
  // Writing succeeds although the result cannot be read again: XML 1.0 does not allow character 1,
  // not even as a reference.
  EXPECT_NE(text.find("<NAME>a&#x1;</NAME>"), std::string::npos);
  EXPECT_EQ(read_error(text), "malformed XML: reference &#x1;");
}

TEST(ModuleXmlDecoding, OneContentInEveryEncodingReadsAlike) {
  // The UTF-8 file serves as the reference, and its name and bus are checked against fixed values
  // first. Without that, encodings that all failed alike would still compare equal.
  const xn::ModuleXml expected = read_ok(fixture("utf8.xml"));
  ASSERT_TRUE(expected.name.has_value());
  EXPECT_EQ(*expected.name, "Motor ÄÖÜ äöü ß é ±");
  EXPECT_EQ(expected.can_bus, 2);
  for (const char* f : {"utf8_bom.xml", "utf16le_bom.xml", "utf16be_bom.xml", "latin1.xml", "cp1252.xml"}) {
    EXPECT_EQ(read_ok(fixture(f)), expected) << f;
    // The byte-order mark must not remain in the decoded text, where it would stand before the XML
    // declaration.
    EXPECT_EQ(xn::decode_xml_text(fixture(f)).find("\xEF\xBB\xBF"), std::string::npos) << f;
  }
}

TEST(ModuleXmlDecoding, Windows1252UpperHalfAsBrowsersReadIt) {
  const std::string decl = "<?xml version=\"1.0\" encoding=\"latin1\"?>";
  // The label latin1 is decoded as Windows-1252, as the web's encoding rules have it, so bytes
  // 0x80 to 0x9F become printable characters. The declaration stays in the output unchanged and
  // still names latin1 although the text is now UTF-8.
  EXPECT_EQ(xn::decode_xml_text(decl + fixture("cp1252_high.bin")), decl + fixture("cp1252_high.txt"));
}

TEST(ModuleXmlDecoding, DeclarationRules) {
  const std::string e9 = "\xE9";  // é in ISO-8859-1, invalid alone in UTF-8
  struct Case {
    std::string input;
    std::string expected_tail;  // what the byte E9 became
  };
  const std::string latin = "\xC3\xA9";
  const std::string replaced = "\xEF\xBF\xBD";
  // Rows that expect the replacement character are those where the declaration is not followed and
  // the text is read as UTF-8, in which a lone E9 is invalid. One extra equals sign is tolerated,
  // but not with a blank between the two. A blank before the declaration disables it. In the row
  // with 240 blanks, 277 bytes stand before the closing ?>, and the declaration is no longer used.
  const std::vector<Case> cases = {
      {"<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><a>" + e9, latin},
      {"<?xml version='1.0' encoding = ' Latin1 '?><a>" + e9, latin},
      {"<?xml version=\"1.0\" encoding==\"latin1\"?><a>" + e9, latin},
      {"<?xml version=\"1.0\" encoding= =\"latin1\"?><a>" + e9, replaced},
      {"<?xml version=\"1.0\" encoding=\"UTF-16\"?><a>" + e9, replaced},
      {" <?xml version=\"1.0\" encoding=\"latin1\"?><a>" + e9, replaced},
      {"<?xml version=\"1.0\" encoding=\"no-such\"?><a>" + e9, replaced},
      {"<?xml version=\"1.0\" encoding=\"latin1\"" + std::string(240, ' ') + "?><a>" + e9, replaced},
      {"<?xml version=\"1.0\" encoding=\"koi8-r\"?><a>\xC1", "\xD0\xB0"},  // Cyrillic a through ICU
      {"<?xml version=\"1.0\" encoding=\"x-user-defined\"?><a>\x80", "\xEF\x9E\x80"},
      {"<?xml version=\"1.0\" encoding=\"iso-8859-16\"?><a>\xAA", "\xC8\x98"},  // S with comma below
      {"<?xml version=\"1.0\" encoding=\"windows-1250\"?><a>\x8A", "\xC5\xA0"},  // S with caron
      {"<?xml version=\"1.0\" encoding=\"shift_jis\"?><a>\x82\xA0", "\xE3\x81\x82"},  // hiragana a
  };
  for (const Case& c : cases) {
    const std::string out = xn::decode_xml_text(c.input);
    // Only the tail is compared, since the declaration before it is passed through.
    EXPECT_TRUE(out.ends_with("<a>" + c.expected_tail)) << c.input << " -> " << out;
  }
  // This label selects a decoder that gives a single replacement character for the whole input, so
  // not even the declaration is left.
  EXPECT_EQ(xn::decode_xml_text(std::string("<?xml version=\"1.0\" encoding=\"iso-2022-kr\"?>")), replaced);
  // A UTF-16 byte-order mark with an odd last byte and an unpaired surrogate.
  EXPECT_EQ(xn::decode_xml_text(std::string("\xFF\xFE" "a\0\x00\xD8" "b\0c", 9)), "a" + replaced + "b" + replaced);
}

// Every error text of reading and writing, each from a small document.
TEST(ModuleXmlErrors, EveryTextFromAFixture) {
  struct Case {
    std::string input;
    std::string text;
  };
  // Some rows sit close to valid input. An entity declared in the document type is still refused
  // when it is used. Without any namespace the error shows an empty xmlns. In the quoted value a
  // tab, a quote and a backslash are escaped, so the message stays on one line.
  const std::vector<Case> cases = {
      {doc("") + "<b/>", "malformed XML: multiple root elements"},
      {doc("<p:CONFIG/>"), "malformed XML: undeclared prefix p"},
      {doc("") + "x", "malformed XML: text outside the root element"},
      {doc("<CONFIG><NAME>a\x01</NAME></CONFIG>"), "malformed XML: invalid character 0x1"},
      {doc("<CONFIG><NAME>a\xEF\xBF\xBE</NAME></CONFIG>"), "malformed XML: invalid character 0xfffe"},
      {doc("<CONFIG><NAME>&#1;</NAME></CONFIG>"), "malformed XML: reference &#1;"},
      {doc("<CONFIG><NAME>&nbsp;</NAME></CONFIG>"), "malformed XML: reference &nbsp;"},
      {"<!DOCTYPE ZEZARIDAD [<!ENTITY nbsp '&#160;'>]>" + doc("<CONFIG><NAME>&nbsp;</NAME></CONFIG>"),
       "malformed XML: reference &nbsp;"},
      {"<ZEZARIDAD xmlns=\"" + kNs + "\"><CONFIG>", "malformed XML: unexpected end of document"},
      {"", "malformed XML: root element is missing"},
      {"<?xml version=\"1.0\"?>\r\n<!-- none -->\r\n", "malformed XML: root element is missing"},
      {"<ZEZARIDAD xmlns=\"http://example.com/other\"/>",
       "<ZEZARIDAD xmlns='http://example.com/other'> was not expected"},
      {"<ZEZARIDAD/>", "<ZEZARIDAD xmlns=''> was not expected"},
      {"<MODULE xmlns=\"" + kNs + "\"/>", "<MODULE xmlns='" + kNs + "'> was not expected"},
      {doc("<CONFIG><NAME>a<!-- c -->b</NAME></CONFIG>"), "element <NAME> must contain only text"},
      {doc("<CONFIG><CAN_BUS><x/></CAN_BUS></CONFIG>"), "element <CAN_BUS> must contain only text"},
      {doc("<CONFIG><CAN_BUS>\t-1 \"\\</CAN_BUS></CONFIG>"), "invalid value \"\\t-1 \\\"\\\\\" for <CAN_BUS>"},
      {doc("<CONFIG><CAN_BUS>256</CAN_BUS></CONFIG>"), "value out of range for <CAN_BUS>"},
  };
  for (const Case& c : cases) EXPECT_EQ(read_error(c.input), c.text) << c.input;
  // The reader's own syntax faults are Malformed with its description.
  EXPECT_TRUE(read_error(doc("<CONFIG></CONFIGX>")).starts_with("malformed XML: ")) << read_error(doc("<CONFIG></X>"));
  // For syntax faults only the prefix is compared, because the rest is the parser's own wording.
  EXPECT_TRUE(read_error("<a b=>").starts_with("malformed XML: "));
  EXPECT_TRUE(read_error(doc("<CONFIG><NAME>a & b</NAME></CONFIG>")).starts_with("malformed XML: "));
  // The length is given because a plain literal would end at the zero byte: 11 characters of
  // opening tag, the zero and 12 of closing tag make 24.
  EXPECT_TRUE(read_error(std::string("<ZEZARIDAD>\0</ZEZARIDAD>", 24)).starts_with("malformed XML: "));
  EXPECT_TRUE(read_error(doc("") + std::string("\0", 1)).starts_with("malformed XML: "));
}

// The text of one value element read as a member, or the error text.
template <class Get>
std::string value_of(const std::string& section, const std::string& element, const std::string& text, Get get) {
  // The text is not escaped, so callers can pass child elements as well as a plain value and reach
  // members one level deeper.
  const std::string xml = doc("<" + section + "><" + element + ">" + text + "</" + element + "></" + section + ">");
  auto r = xn::read_module_xml(xml);
  // The error text comes back through the same return value as a good result, so one comparison
  // covers both.
  if (!r) return fmt_xml_error(r.error());
  return get(*r);
}

TEST(ModuleXmlValues, Integers) {
  auto can_bus = [](const xn::ModuleXml& m) { return std::to_string(m.can_bus); };
  // at() throws if the list came back empty, so the test fails there instead of reading past the
  // end.
  auto tx = [](const xn::ModuleXml& m) { return std::to_string(m.config_item_list.at(0).tx_ident); };
  auto pid = [](const xn::ModuleXml& m) { return std::to_string(m.config_ccpxcp.daq_list.at(0).first_pid); };
  auto delay = [](const xn::ModuleXml& m) { return std::to_string(m.config_item_list.at(0).delay); };
  // Returns its argument unchanged, because section and element already name the list and its
  // item. The DAQ lambda has to add a level, since its list lies inside CONFIG_CCPXCP.
  auto item = [](const std::string& inner) { return inner; };
  auto daq = [](const std::string& inner) { return "<DAQ>" + inner + "</DAQ>"; };
  // Blanks around a number are dropped, while a blank between digits makes it invalid.
  EXPECT_EQ(value_of("CONFIG", "CAN_BUS", " 3 ", can_bus), "3");
  // A well-formed number that does not fit has its own error, apart from text that is no number:
  // 256 is one more than 8 bits hold.
  EXPECT_EQ(value_of("CONFIG", "CAN_BUS", "256", can_bus), "value out of range for <CAN_BUS>");
  EXPECT_EQ(value_of("CONFIG", "CAN_BUS", "-1", can_bus), "invalid value \"-1\" for <CAN_BUS>");
  // Unsigned members take no sign at all, not even a plus; the signed FIRST_PID below does accept
  // +7.
  EXPECT_EQ(value_of("CONFIG", "CAN_BUS", "+1", can_bus), "invalid value \"+1\" for <CAN_BUS>");
  EXPECT_EQ(value_of("CONFIG", "CAN_BUS", "", can_bus), "invalid value \"\" for <CAN_BUS>");
  EXPECT_EQ(value_of("CONFIG", "CAN_BUS", "1 2", can_bus), "invalid value \"1 2\" for <CAN_BUS>");
  EXPECT_EQ(value_of("CONFIG_ITEM_LIST", "CONFIG_ITEM", item("<TX_IDENT>0x7E0</TX_IDENT>"), tx),
            "invalid value \"0x7E0\" for <TX_IDENT>");
  EXPECT_EQ(value_of("CONFIG_ITEM_LIST", "CONFIG_ITEM", item("<TX_IDENT>0002016</TX_IDENT>"), tx), "2016");
  // Leading zeros do not count towards the range: 39 zeros and a 7 are forty digits and still give
  // 7.
  EXPECT_EQ(value_of("CONFIG_ITEM_LIST", "CONFIG_ITEM", item("<TX_IDENT>" + std::string(39, '0') + "7</TX_IDENT>"), tx),
            "7");
  // Thirty-one digits overflow even a 64-bit intermediate value, and this must be reported as out
  // of range and not wrap to some number that fits.
  EXPECT_EQ(value_of("CONFIG_ITEM_LIST", "CONFIG_ITEM", item("<TX_IDENT>1" + std::string(30, '0') + "</TX_IDENT>"), tx),
            "value out of range for <TX_IDENT>");
  EXPECT_EQ(value_of("CONFIG_ITEM_LIST", "CONFIG_ITEM", item("<TX_IDENT>4294967296</TX_IDENT>"), tx),
            "value out of range for <TX_IDENT>");
  // The smallest value has no positive counterpart in 64 bits, so parsing the digits first and
  // negating them later would overflow.
  EXPECT_EQ(value_of("CONFIG_ITEM_LIST", "CONFIG_ITEM", item("<DELAY>-9223372036854775808</DELAY>"), delay),
            "-9223372036854775808");
  EXPECT_EQ(value_of("CONFIG_ITEM_LIST", "CONFIG_ITEM", item("<DELAY>9223372036854775808</DELAY>"), delay),
            "value out of range for <DELAY>");
  EXPECT_EQ(value_of("CONFIG_CCPXCP", "DAQ_LIST", daq("<FIRST_PID>-1</FIRST_PID>"), pid), "-1");
  EXPECT_EQ(value_of("CONFIG_CCPXCP", "DAQ_LIST", daq("<FIRST_PID>+7</FIRST_PID>"), pid), "7");
  EXPECT_EQ(value_of("CONFIG_CCPXCP", "DAQ_LIST", daq("<FIRST_PID>32768</FIRST_PID>"), pid),
            "value out of range for <FIRST_PID>");
  EXPECT_EQ(value_of("CONFIG_CCPXCP", "DAQ_LIST", daq("<FIRST_PID>-32768</FIRST_PID>"), pid), "-32768");
  // A sign without digits is invalid and is not read as zero.
  EXPECT_EQ(value_of("CONFIG_CCPXCP", "DAQ_LIST", daq("<FIRST_PID>-</FIRST_PID>"), pid),
            "invalid value \"-\" for <FIRST_PID>");
}

TEST(ModuleXmlValues, BooleansAndExactNames) {
  auto is_xcp = [](const xn::ModuleXml& m) { return std::string(m.config_ccpxcp.is_xcp ? "true" : "false"); };
  auto daq_type = [](const xn::ModuleXml& m) { return std::to_string(int(m.config_ccpxcp.daq_type)); };
  auto timestamp = [](const xn::ModuleXml& m) { return std::to_string(int(m.config_ccpxcp.timestamp)); };
  EXPECT_EQ(value_of("CONFIG_CCPXCP", "IS_XCP", "True", is_xcp), "invalid value \"True\" for <IS_XCP>");
  // Digits 1 and 0 are accepted next to the lower-case words, and surrounding blanks are dropped.
  EXPECT_EQ(value_of("CONFIG_CCPXCP", "IS_XCP", " 1 ", is_xcp), "true");
  EXPECT_EQ(value_of("CONFIG_CCPXCP", "IS_XCP", "\n0\t", is_xcp), "false");
  EXPECT_EQ(value_of("CONFIG_CCPXCP", "IS_XCP", "false", is_xcp), "false");
  EXPECT_EQ(value_of("CONFIG_CCPXCP", "IS_XCP", "yes", is_xcp), "invalid value \"yes\" for <IS_XCP>");
  EXPECT_EQ(value_of("CONFIG_CCPXCP", "DAQ_TYPE", "dynamic", daq_type), "invalid value \"dynamic\" for <DAQ_TYPE>");
  // Names of settings are compared exactly: neither case nor a leading blank is forgiven, unlike
  // with numbers and booleans.
  EXPECT_EQ(value_of("CONFIG_CCPXCP", "DAQ_TYPE", " Dynamic", daq_type), "invalid value \" Dynamic\" for <DAQ_TYPE>");
  EXPECT_EQ(value_of("CONFIG_CCPXCP", "DAQ_TYPE", "Dynamic", daq_type), "1");
  EXPECT_EQ(value_of("CONFIG_CCPXCP", "TIMESTAMP", "SIZE_WORD", timestamp), "2");
  // The number behind a name is refused, although 2 is the very value that SIZE_WORD stands for.
  EXPECT_EQ(value_of("CONFIG_CCPXCP", "TIMESTAMP", "2", timestamp), "invalid value \"2\" for <TIMESTAMP>");
}

// Takes a plain function pointer, so the getters may not capture anything; the plus sign before a
// lambda at the call makes the conversion explicit. An error text comes back in place of the
// value, as in value_of.
std::string polling(const std::string& inner, std::string (*get)(const xn::ModulePollingItem&)) {
  auto r = xn::read_module_xml(doc("<POLLING_ITEM_LIST><POLLING_ITEM>" + inner + "</POLLING_ITEM></POLLING_ITEM_LIST>"));
  if (!r) return fmt_xml_error(r.error());
  return get(r->polling_item_list.at(0));
}

TEST(ModuleXmlValues, Floats) {
  auto factor = [](const xn::ModulePollingItem& p) {
    const double v = p.signal.conversion.coefficients[1];
    // NaN is given a fixed text here because printf may print it with a sign or in another form
    // depending on the platform.
    if (std::isnan(v)) return std::string("nan");
    char buf[64];
    // Seventeen significant digits tell any two doubles apart, so a factor wrong in its last bit
    // would show.
    std::snprintf(buf, sizeof buf, "%.17g", v);
    return std::string(buf);
  };
  // Too small a number becomes 0 without an error, but too large a one is out of range. The
  // special words count only in these spellings, so NaN and Infinity are read while nan and
  // infinity are invalid.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {".5", "0.5"}, {"5.", "5"}, {" -2.5e3 ", "-2500"}, {"+1E-2", "0.01"}, {"1e-400", "0"},
      {"NaN", "nan"}, {"INF", "inf"}, {" -INF\n", "-inf"}, {"Infinity", "inf"}, {"-Infinity", "-inf"},
      {"1e400", "value out of range for <FACTOR>"}, {"-1e400", "value out of range for <FACTOR>"},
      {"1e", "invalid value \"1e\" for <FACTOR>"}, {"infinity", "invalid value \"infinity\" for <FACTOR>"},
      {"nan", "invalid value \"nan\" for <FACTOR>"}, {".", "invalid value \".\" for <FACTOR>"},
      {"0x10", "invalid value \"0x10\" for <FACTOR>"}, {"1,5", "invalid value \"1,5\" for <FACTOR>"},
  };
  for (const auto& [text, expected] : cases) {
    EXPECT_EQ(polling("<FACTOR>" + text + "</FACTOR>", +factor), expected) << text;
  }
}

TEST(ModuleXmlValues, LenientTypeAndEndian) {
  auto type = [](const xn::ModulePollingItem& p) { return std::to_string(int(p.signal.data_type)); };
  auto endian = [](const xn::ModulePollingItem& p) { return std::to_string(int(p.signal.endian)); };
  // Names match in any case, and blanks around them, even a no-break space, are dropped. A list
  // with commas combines the numbers bit by bit: IEEEFloat (2) with Signed (1) gives 3, the number
  // of IEEEDouble. Whatever is not understood, such as 7 or a trailing comma, leaves the default 0
  // and gives no error, unlike the exact names of the CONFIG_CCPXCP section.
  const std::vector<std::pair<std::string, std::string>> types = {
      {"signed", "1"}, {" SIGNED\xC2\xA0", "1"}, {"1", "1"}, {"ieeedouble", "3"}, {"float32", "2"},
      {"Float64", "3"}, {"Unsigned,Signed", "1"}, {"IEEEFloat , Signed", "3"}, {"ascii", "4"},
      {"7", "0"}, {"-1", "0"}, {"Float", "0"}, {"", "0"}, {"Signed,", "0"},
  };
  for (const auto& [text, expected] : types) {
    EXPECT_EQ(polling("<DATA_TYPE>" + text + "</DATA_TYPE>", +type), expected) << text;
  }
  EXPECT_EQ(polling("<ENDIAN>motorola</ENDIAN>", +endian), "1");
  EXPECT_EQ(polling("<ENDIAN>2</ENDIAN>", +endian), "0");
  // float64 is known as a data type but not as a byte order, so each member has its own set of
  // names.
  EXPECT_EQ(polling("<ENDIAN>float64</ENDIAN>", +endian), "0");
  // A value left unread does not stop reading the rest.
  EXPECT_EQ(polling("<DATA_TYPE>word</DATA_TYPE><ORDER>4</ORDER>",
                    +[](const xn::ModulePollingItem& p) { return std::to_string(p.order); }),
            "4");
}

TEST(ModuleXmlValues, HexBytesAndTexts) {
  auto data = [](const xn::ModuleXml& m) {
    std::string s;
    // Prints each byte in decimal with a blank after it, which is why the expected texts end in a
    // blank and no data gives an empty text.
    for (const std::uint8_t b : m.config_item_list.at(0).data) s += std::to_string(b) + " ";
    return s;
  };
  auto item = [](const std::string& inner) { return "<DATA>" + inner + "</DATA>"; };
  EXPECT_EQ(value_of("CONFIG_ITEM_LIST", "CONFIG_ITEM", item("0a1B"), data), "10 27 ");
  // Letters past F are not refused. Counting Z on from A = 10 gives 35, and 35 * 16 + 35 = 595,
  // whose low byte is 83.
  EXPECT_EQ(value_of("CONFIG_ITEM_LIST", "CONFIG_ITEM", item("ZZ"), data), "83 ");
  // An odd number of digits is an error, since the last byte would be incomplete.
  EXPECT_EQ(value_of("CONFIG_ITEM_LIST", "CONFIG_ITEM", item("ABC"), data), "invalid value \"ABC\" for <DATA>");
  EXPECT_EQ(value_of("CONFIG_ITEM_LIST", "CONFIG_ITEM", item(""), data), "");

  // The brackets make outer blanks visible and keep an empty name apart from an absent one.
  auto name = [](const xn::ModuleXml& m) { return m.name ? "[" + *m.name + "]" : std::string("none"); };
  // Blanks next to other characters are kept, while a text of blanks alone becomes empty. A
  // comment makes the element invalid even when there is no text beside it.
  const std::vector<std::pair<std::string, std::string>> names = {
      {"x<![CDATA[&]]>y", "[x&y]"}, {"  ", "[]"}, {" a ", "[ a ]"}, {"&lt;&amp;&gt;&quot;&apos;", "[<&>\"']"},
      {"a&#32;", "[a ]"}, {"&#x41;&#66;", "[AB]"}, {"<!-- c -->", "element <NAME> must contain only text"},
      {"", "[]"},
  };
  for (const auto& [text, expected] : names) EXPECT_EQ(value_of("CONFIG", "NAME", text, name), expected) << text;
  // A blank written as a reference counts as content, so it is kept where a literal blank alone
  // would be dropped.
  EXPECT_EQ(read_ok(doc("<CONFIG><NAME>&#32;</NAME></CONFIG>")).name, " ");
  EXPECT_EQ(read_ok(doc("<CONFIG><NAME xml:space=\"preserve\">  </NAME></CONFIG>")).name, "  ");
}

TEST(ModuleXmlReader, FirstMatchWinsAndUnknownIsSkipped) {
  // The traps in this document are a second CAN_BUS with a bad value, a second CONFIG, a list item
  // outside its list, elements from another namespace and a CONFIG in other case. The list itself
  // has a prefix bound to the module namespace and must be found, because names are matched by
  // namespace and not by prefix.
  const xn::ModuleXml m = read_ok(
      "<?xml version=\"1.0\"?><!-- module --><ZEZARIDAD xmlns=\"" + kNs + "\" xmlns:o=\"urn:other\">"
      "text<CONFIG><CAN_BUS>1</CAN_BUS><CAN_BUS>bad</CAN_BUS><EXTRA><x/></EXTRA><o:NAME>n</o:NAME></CONFIG>"
      "<CONFIG><CAN_BUS>2</CAN_BUS></CONFIG>"
      "<CONFIG_ITEM><DATA>01</DATA></CONFIG_ITEM>"
      "<o:CONFIG><VERSION>9</VERSION></o:CONFIG><Config><VERSION>9</VERSION></Config>"
      "<m:CONFIG_ITEM_LIST xmlns:m=\"" + kNs + "\"><CONFIG_ITEM/><?pi x?><CONFIG_ITEM><DATA>ff</DATA></CONFIG_ITEM>"
      "</m:CONFIG_ITEM_LIST></ZEZARIDAD>\r\n<!-- after -->");
  // The repeated CAN_BUS holds no number, so this also shows that later repeats are never parsed.
  EXPECT_EQ(m.can_bus, 1);
  EXPECT_FALSE(m.name.has_value());
  // Both elements that set VERSION to 9 are named almost like CONFIG, and neither may be taken for
  // it.
  EXPECT_EQ(m.version, 0);
  // The processing instruction between the items neither ends the list nor counts as an entry, and
  // the empty item does count.
  ASSERT_EQ(m.config_item_list.size(), 2u);
  EXPECT_EQ(m.config_item_list[1].data, std::vector<std::uint8_t>{0xFF});
  EXPECT_EQ(m.config_ccpxcp, xn::ModuleXcpSettings{});
}

TEST(ModuleXmlTree, TextNodesReferencesAndSections) {
  // Each child of the root tests one rule about text. The reference and the section after the
  // root's end are accepted by the tree, whereas plain letters in that place are an error.
  auto tree = xn::build_document_tree(
      "<r xml:space='default'> <a>a&amp;b</a>\n<b>a<![CDATA[<b>]]>c</b><c xml:space='preserve'> </c>"
      "<d>&#32;</d><e>x<!--c-->y</e></r><!-- after -->&amp;<![CDATA[z]]>\n");
  ASSERT_TRUE(tree.has_value()) << fmt_xml_error(tree.error());
  const auto& r = tree->root().children();
  // Seven children: the blank before a, a itself, the line break, then b, c, d and e.
  ASSERT_EQ(r.size(), 7u);
  EXPECT_TRUE(r[0].ignorable());
  EXPECT_EQ(r[1].children().size(), 1u);
  // The reference is resolved into the text around it and does not split the node.
  EXPECT_EQ(r[1].children()[0].text(), "a&b");
  EXPECT_TRUE(r[2].ignorable());
  // A CDATA section stays a node of its own between the texts before and after it, so an element's
  // value may be spread over several text nodes.
  ASSERT_EQ(r[3].children().size(), 3u);
  EXPECT_EQ(r[3].children()[1].text(), "<b>");
  ASSERT_EQ(r[4].children().size(), 1u);
  // xml:space on the element itself makes its blank count as content.
  EXPECT_FALSE(r[4].children()[0].ignorable());
  ASSERT_EQ(r[5].children().size(), 1u);
  // A blank that comes from a reference is never layout, so it is not ignorable even without
  // xml:space.
  EXPECT_FALSE(r[5].children()[0].ignorable());
  // The comment is kept as a node of kind Other, which is what lets the reader refuse a value with
  // a comment in it.
  ASSERT_EQ(r[6].children().size(), 3u);
  EXPECT_EQ(r[6].children()[1].kind(), xn::XmlNode::Kind::Other);
  EXPECT_EQ(tree->root().namespace_uri(), "");

  auto nested = xn::build_document_tree("<p:r xmlns:p='urn:a'><q xmlns='urn:b'><p:s/></q><t/></p:r>");
  ASSERT_TRUE(nested.has_value());
  // Moving the document keeps every view valid.
  const xn::XmlDocument moved = std::move(*nested);
  const xn::XmlNode& root = moved.root();
  EXPECT_EQ(root.namespace_uri(), "urn:a");
  EXPECT_EQ(root.name(), "r");
  EXPECT_EQ(root.children()[0].namespace_uri(), "urn:b");
  // The prefix p is inherited through q, which changes only the default namespace.
  EXPECT_EQ(root.children()[0].children()[0].namespace_uri(), "urn:a");
  EXPECT_EQ(root.children()[0].children()[0].name(), "s");
  // The default namespace set on q ends with q, so its sibling t has none.
  EXPECT_EQ(root.children()[1].namespace_uri(), "");
}

TEST(ModuleXmlTree, DeepNestingIsRefusedWithoutRecursion) {
  std::string deep;
  // No element is ever closed, so the text is faulty at any depth. What matters is that 100000
  // levels come back as an error and do not use up the call stack.
  for (int i = 0; i < 100000; ++i) deep += "<a>";
  auto r = xn::build_document_tree(deep);
  ASSERT_FALSE(r.has_value());
  EXPECT_TRUE(fmt_xml_error(r.error()).starts_with("malformed XML: "));
}

// ---- The quick walk against the document tree ----

// The events of a walk, or of a tree, as one line each.
struct EventLog final : xn::detail::PlainHandler {
  std::vector<std::string> lines;
  bool start_element(std::string_view ns, std::string_view name) override {
    // Namespace and local name are logged without the prefix, so two spellings of the same name
    // give the same line.
    lines.push_back("<{" + std::string(ns) + "}" + std::string(name));
    return true;
  }
  // Ignorable texts are blank by definition; the walk gives them unnormalised.
  bool text(std::string_view text, bool ignorable) override {
    // The two forms differ even for the same blank text, so a comparison of logs also checks the
    // ignorable flag.
    lines.push_back(ignorable ? std::string("blank") : "text[" + std::string(text) + "]");
    if (ignorable) {
      EXPECT_EQ(text.find_first_not_of(" \t\r\n"), std::string_view::npos) << text;
    }
    return true;
  }
  bool end_element() override {
    lines.push_back(">");
    return true;
  }
  bool other() override {
    lines.push_back("other");
    return true;
  }
};

// Replays a tree in document order through the same methods that the walk calls, so both logs have
// one format and can be compared line by line.
void log_tree(const xn::XmlNode& n, EventLog& log) {
  if (n.kind() == xn::XmlNode::Kind::Text) {
    log.text(n.text(), n.ignorable());
    return;
  }
  if (n.kind() == xn::XmlNode::Kind::Other) {
    log.other();
    return;
  }
  log.start_element(n.namespace_uri(), n.name());
  for (const xn::XmlNode& c : n.children()) log_tree(c, log);
  log.end_element();
}

// Whether the walk took the text, and whether reading gives what the full
// way gives (the same record, or the same error).
void expect_read_as_tree(const std::string& input, bool walked) {
  // Adds the input to every failure message below, since the many cases all share these checks.
  SCOPED_TRACE(input);
  // The walk and the tree both get decoded text, whereas read_module_xml further down gets the raw
  // input and does its own decoding.
  const std::string text = xn::decode_xml_text(input);
  EventLog walk;
  // A false result only means that the walk left the text to the full way, not that the document
  // is faulty. The events logged up to that point are then not used.
  EXPECT_EQ(xn::detail::read_plain_document(text, walk), walked);
  auto tree = xn::build_document_tree(text);
  if (walked) {
    // The walk may be stricter than the tree but never more lenient; otherwise a faulty document
    // would be read without its error.
    ASSERT_TRUE(tree.has_value()) << "the walk took a text the tree refuses";
    EventLog full;
    log_tree(tree->root(), full);
    EXPECT_EQ(walk.lines, full.lines);
  }
  // The expected outcome is made from the tree alone, with the tree's error passed on where it was
  // refused.
  auto expected = tree ? xn::read_module_document(tree->root())
                       : std::expected<xn::ModuleXml, xn::ModuleXmlError>(std::unexpected(tree.error()));
  auto read = xn::read_module_xml(input);
  // The assertion fails only if exactly one of the two has a value, so the message picks the error
  // of the other one, which is sure to hold one.
  ASSERT_EQ(read.has_value(), expected.has_value()) << (read ? fmt_xml_error(expected.error()) : fmt_xml_error(read.error()));
  if (read) {
    // Compared as a plain boolean, so a difference does not print both records in full.
    EXPECT_TRUE(*read == *expected);
  } else {
    // Comparing the error texts shows that the reader reports a fault just as the full way does,
    // whether or not the walk took the text.
    EXPECT_EQ(fmt_xml_error(read.error()), fmt_xml_error(expected.error()));
  }
}

TEST(ModuleXmlQuickWalk, ReadsEveryDocumentAsTheTreeDoes) {
  struct Case {
    std::string input;
    // True if the walk is to take the text by itself. Fixing this for each case keeps the walk
    // from quietly giving up on ordinary documents, which the equal results alone would not
    // reveal.
    bool walked;
  };
  const std::string full = write_ok(full_module());
  // 300 nested unknown elements are well formed but too deep for the walk, which leaves them to
  // the full way.
  std::string deep;
  for (int i = 0; i < 300; ++i) deep += "<X>";
  for (int i = 0; i < 300; ++i) deep += "</X>";
  // Taking a text and accepting its values are separate matters: a CAN_BUS of 256 is walked to the
  // end and then refused with the same error as through the tree. Well-formed input can also be
  // left to the tree, as with CDATA sections, processing instructions, a document type, names
  // outside ASCII and references in attributes. A new row needs both answers: whether it is
  // walked, and that both ways agree on it.
  const std::vector<Case> cases = {
      // What the writer makes, also with a byte-order mark.
      {full, true},
      {"\xEF\xBB\xBF" + full, true},
      {"<?xml version='1.0' encoding = \"utf-8\" ?>" + doc(""), true},
      // Repeats: the first of each name is read, later ones are not looked at.
      {doc("<CONFIG><CAN_BUS>1</CAN_BUS><CAN_BUS>bad</CAN_BUS><CAN_BUS><x/></CAN_BUS></CONFIG>"
           "<CONFIG><CAN_BUS>2</CAN_BUS></CONFIG>"), true},
      {doc("<CONFIG_CCPXCP><DAQ_LIST><DAQ><NAME>a</NAME><NAME>b</NAME></DAQ><DAQ/></DAQ_LIST>"
           "<DAQ_LIST><DAQ><NAME>c</NAME></DAQ></DAQ_LIST><COMMANDS><COMMAND>x</COMMAND><OTHER/>"
           "<COMMAND/></COMMANDS><CRO>1</CRO><CRO>2</CRO></CONFIG_CCPXCP>"), true},
      {doc("<POLLING_ITEM_LIST><POLLING_ITEM><NAME>p</NAME><DELAY>5</DELAY><NAME>q</NAME><MODE>1</MODE>"
           "</POLLING_ITEM><PERIODIC_ITEM><NAME>r</NAME></PERIODIC_ITEM></POLLING_ITEM_LIST>"
           "<PERIODIC_ITEM_LIST><PERIODIC_ITEM><UDS_SERVICE_ID>9</UDS_SERVICE_ID><MODE_VALUE>-2</MODE_VALUE>"
           "</PERIODIC_ITEM></PERIODIC_ITEM_LIST><POLLING_ITEM_LIST><POLLING_ITEM/></POLLING_ITEM_LIST>"), true},
      // Names differing only in case are other names.
      {doc("<Config><CAN_BUS>3</CAN_BUS></Config><CONFIG><can_bus>4</can_bus><CAN_BUS>5</CAN_BUS></CONFIG>"), true},
      {doc("<CONFIG_ITEM_LIST><config_item><DATA>01</DATA></config_item><CONFIG_ITEM><data>02</data>"
           "</CONFIG_ITEM></CONFIG_ITEM_LIST>"), true},
      // Namespaces: prefixes, a default undone, scopes that end.
      {"<m:ZEZARIDAD xmlns:m=\"" + kNs + "\"><m:CONFIG><CAN_BUS>1</CAN_BUS><m:NAME>n</m:NAME></m:CONFIG></m:ZEZARIDAD>",
       true},
      {doc("<CONFIG xmlns=''><CAN_BUS>7</CAN_BUS></CONFIG><m:CONFIG xmlns:m='" + kNs +
           "'><m:CAN_BUS>8</m:CAN_BUS><CAN_BUS>9</CAN_BUS></m:CONFIG>"), true},
      {doc("<o:CONFIG xmlns:o='urn:o'><CAN_BUS>1</CAN_BUS></o:CONFIG><CONFIG xmlns:o='urn:o'>"
           "<o:CAN_BUS>2</o:CAN_BUS><CAN_BUS xmlns='urn:o'>3</CAN_BUS><VERSION>4</VERSION></CONFIG>"), true},
      {doc("<CONFIG><a:X xmlns:a='urn:a'/><a:NAME>n</a:NAME></CONFIG>"), false},
      {doc("<CONFIG xmlns:p=''><p:NAME>n</p:NAME></CONFIG>"), false},
      {"<xml:ZEZARIDAD/>", true},
      // Texts: blanks, xml:space, references, line ends.
      {doc("<CONFIG xml:space='preserve'><NAME>  </NAME><GUID xml:space='default'> \t\r\n</GUID></CONFIG>"), true},
      {doc("<CONFIG><NAME>a&lt;b&#x41;&#66;&quot;&apos;&gt;&amp;</NAME><GUID>x\r\ny\rz\r</GUID></CONFIG>"), true},
      {doc("<CONFIG><NAME>&#32;</NAME><GUID>\r\n</GUID></CONFIG>\r\n"), true},
      {doc("<CONFIG><NAME/><GUID></GUID></CONFIG>"), true},
      {doc("<CONFIG ><NAME\r\n/><GUID\t>x</GUID \n></CONFIG\t>"), true},
      {doc("<CONFIG>junk &amp; more<CAN_BUS>1</CAN_BUS>text</CONFIG>tail"), true},
      {doc("<CONFIG><NAME>\xC3\x84\xE2\x82\xAC\xEF\xBF\xBD</NAME></CONFIG>"), true},
      // Unknown elements with attributes and content are stepped over.
      {doc("<EXTRA a=\"1\" b='x>y' c=\"'\"><deep><deeper>t</deeper></deep></EXTRA><CONFIG><VERSION>2</VERSION>"
           "</CONFIG>"), true},
      // Faulty values: the walk takes the text, the record is refused.
      {doc("<CONFIG><CAN_BUS>256</CAN_BUS></CONFIG>"), true},
      {doc("<CONFIG><CAN_BUS><x/></CAN_BUS></CONFIG>"), true},
      {doc("<CONFIG_CCPXCP><DAQ_TYPE>dynamic</DAQ_TYPE></CONFIG_CCPXCP>"), true},
      {"<ZEZARIDAD/>", true},
      // Comments: between elements they say nothing, in a value they are refused.
      {"<!-- a -- b --->\r\n<?xml version='1.0'?>" + doc(""), false},
      {"<?xml version='1.0'?><!-- c -->\r\n<!---->" + doc("<!--<CONFIG>-->") + "<!-- d -->\r\n", true},
      {doc("<CONFIG>a<!-- c -->b<CAN_BUS>1</CAN_BUS><CAN_BUS>x<!-- c -->y</CAN_BUS></CONFIG>"), true},
      {doc("<CONFIG><NAME>a<!-- c -->b</NAME></CONFIG>"), true},
      {doc("<CONFIG><NAME>a<!-- c --></NAME></CONFIG>"), true},
      {doc("<CONFIG><!-- c -></CONFIG>"), false},
      {doc("<CONFIG><!- c --></CONFIG>"), false},
      {doc("<CONFIG><!-- \x01 --></CONFIG>"), true},
      {"<ZEZARIDAD xmlns=\"" + kNs + "\"><CONFIG>" + std::string("<!-- \0 -->", 10) + "</CONFIG></ZEZARIDAD>", false},
      {doc("") + "<!-- c", false},
      // Left to the full way: other markup, other names, other attribute forms.
      {doc("<CONFIG><NAME><![CDATA[a&b]]></NAME></CONFIG>"), false},
      {doc("<CONFIG><?pi x?><CAN_BUS>1</CAN_BUS></CONFIG>"), false},
      {"<!DOCTYPE ZEZARIDAD>" + doc(""), false},
      {" <?xml version='1.0'?>" + doc(""), false},
      {"<?xml version='1.0'?" + doc(""), false},
      {doc("<CONFIG><N\xC3\x84ME>x</N\xC3\x84ME><NAME>y</NAME></CONFIG>"), false},
      {doc("<CONFIG a='&amp;'><NAME>y</NAME></CONFIG>"), false},
      {doc("<CONFIG a='\t'><NAME>y</NAME></CONFIG>"), false},
      {doc("<CONFIG a='1'b='2'/>"), false},
      {doc("<a:b:c xmlns:a='urn:a'/>"), false},
      {doc(deep), false},
      // Faulty documents: the full way alone reports them.
      {doc("<CONFIG><NAME>&nbsp;</NAME></CONFIG>"), false},
      {doc("<CONFIG><NAME>a\x01</NAME></CONFIG>"), false},
      {doc("<CONFIG><NAME>a\xEF\xBF\xBF</NAME></CONFIG>"), false},
      {doc("<CONFIG><NAME>&#1;</NAME></CONFIG>"), false},
      {doc("<CONFIG><NAME>a & b</NAME></CONFIG>"), false},
      {doc("<CONFIG></CONFIGX>"), false},
      {doc("<CONFIG></CONFIG ") , false},
      {doc("") + "<b/>", false},
      {doc("") + "x", false},
      {doc("<CONFIG>"), false},
      {"<ZEZARIDAD xmlns=\"" + kNs + "\"><CONFIG>", false},
      {"", false},
      {std::string("<ZEZARIDAD>\0</ZEZARIDAD>", 24), false},
      {"<a b=>", false},
  };
  for (const Case& c : cases) expect_read_as_tree(c.input, c.walked);
}

}  // namespace
