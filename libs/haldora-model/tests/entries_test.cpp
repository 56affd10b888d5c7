#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "haldora_model/project/entries.hpp"

namespace {

namespace hp = haldora_model::project;
using hp::EntryClass;
using hp::EntryKind;

hp::ProjectEntry entry(std::string name, std::string content = {}) {
  hp::ProjectEntry e;
  e.name = std::move(name);
  e.content.assign(content.begin(), content.end());
  return e;
}

constexpr EntryClass kConfiguration{EntryKind::Configuration, 0, 0};
constexpr EntryClass kOther{EntryKind::Other, 0, 0};
constexpr EntryClass kDatabase{EntryKind::Database, 0, 0};
constexpr EntryClass module(std::uint8_t bus, std::int32_t number = 0) { return {EntryKind::Module, bus, number}; }

}  // namespace

namespace haldora_model::project {
void PrintTo(const EntryClass& c, std::ostream* out) {
  *out << "{kind " << static_cast<int>(c.kind) << ", bus " << int(c.bus) << ", number " << c.module_number << "}";
}
}  // namespace haldora_model::project

namespace {

const std::string kConfigXml = "<?xml version=\"1.0\"?><KOLVENCONFIG version=\"5\"><Name>x</Name></KOLVENCONFIG>";

TEST(ClassifyEntry, ByFileNameThenContent) {
  // 1000 bytes of comment push a marker past the text scan's window.
  const std::string filler = "<!--" + std::string(1000, 'c') + "-->";
  struct Case {
    const char* what;
    std::string name;
    std::string content;
    EntryClass expected;
  };
  const std::vector<Case> cases = {
      {"empty name", "", kConfigXml, kOther},
      {"blank file name", "folder/  ", kConfigXml, kOther},
      {"database", "Cars/TRUCK.ISF", "", kDatabase},
      {"module by name, any case, any content", "ZezAridad_CAN2.XML", "not xml", module(2)},
      {"module with number", "zezaridad_can1_module12.xml", "", module(1, 12)},
      {"negative module number", "zezaridad_can1_module-3.xml", "", module(1, -3)},
      {"plus signs and blanks", "zezaridad_can +7 _module +4 .xml", "", module(7, 4)},
      {"bus 255", "zezaridad_can255.xml", "", module(255)},
      {"bus out of range: content decides", "zezaridad_can300.xml", kConfigXml, kConfiguration},
      {"bus out of range, content other", "zezaridad_can300.xml", "<Other/>", kOther},
      {"empty number text: content decides", "zezaridad_can1_module.xml",
       "<ZEZARIDAD><CAN_BUS>4</CAN_BUS></ZEZARIDAD>", module(4)},
      {"number beyond 32 bits", "zezaridad_can1_module2147483648.xml", "<ZEZARIDAD/>", module(0)},
      {"lowest number", "zezaridad_can1_module-2147483648.xml", "", module(1, INT32_MIN)},
      {"text is other whatever it holds", "Notes.txt", kConfigXml, kOther},
      {"folder ignored: file name decides", "archive/Logger.xml", kConfigXml, kConfiguration},
      {"backslash folder", "archive\\zezaridad_can3.xml", "", module(3)},
      {"namespace prefix", "c.xml", "<k:KOLVENCONFIG xmlns:k=\"urn:k\"/>", kConfiguration},
      {"undeclared prefix", "c.xml", "<k:KOLVENCONFIG/>", kConfiguration},
      {"root in lower case", "c.xml", "<kolvenconfig/>", kOther},
      {"other root", "c.xml", "<Project><KOLVENCONFIG/></Project>", kOther},
      {"empty module element", "m.xml", "<ZEZARIDAD/>", module(0)},
      {"CAN_BUS deep inside", "m.xml", "<ZEZARIDAD><A><B><CAN_BUS> 3 </CAN_BUS></B></A></ZEZARIDAD>", module(3)},
      {"CAN_BUS with a prefix", "m.xml", "<ZEZARIDAD xmlns:x=\"u\"><x:CAN_BUS>+6</x:CAN_BUS></ZEZARIDAD>", module(6)},
      {"CAN_BUS text in pieces", "m.xml",
       "<ZEZARIDAD><CAN_BUS>\n" + std::string(5000, ' ') + "<![CDATA[1]]><!-- c -->1\n</CAN_BUS></ZEZARIDAD>",
       module(11)},
      {"CAN_BUS not a number", "m.xml", "<ZEZARIDAD><CAN_BUS>x</CAN_BUS></ZEZARIDAD>", module(0)},
      {"CAN_BUS 300", "m.xml", "<ZEZARIDAD><CAN_BUS>300</CAN_BUS></ZEZARIDAD>", module(0)},
      {"empty CAN_BUS", "m.xml", "<ZEZARIDAD><CAN_BUS/><CAN_BUS>2</CAN_BUS></ZEZARIDAD>", module(0)},
      {"no CAN_BUS before the close", "m.xml", "<ZEZARIDAD><A/></ZEZARIDAD><CAN_BUS>2</CAN_BUS>", module(0)},
      {"first CAN_BUS wins", "m.xml", "<ZEZARIDAD><CAN_BUS>5</CAN_BUS><CAN_BUS>6</CAN_BUS></ZEZARIDAD>", module(5)},
      {"broken after CAN_BUS: reading stopped", "m.xml", "<ZEZARIDAD><CAN_BUS>8</CAN_BUS><<<", module(8)},
      {"broken before CAN_BUS", "m.xml", "<ZEZARIDAD><A></B><CAN_BUS>8</CAN_BUS></ZEZARIDAD>", module(0)},
      {"cut off inside the module", "m.xml", "<ZEZARIDAD><A>", module(0)},
      {"broken after the root opened: configuration", "c.xml", "<KOLVENCONFIG a=\"1\"><x></y>", kConfiguration},
      {"prolog skipped", "c.xml",
       "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!-- c --><?pi x?>\n<!DOCTYPE KOLVENCONFIG>\n"
       "<KOLVENCONFIG/>",
       kConfiguration},
      {"broken before the first element, marker in reach", "c.xml", "<KOLVENCONFIG a=1 b>", kConfiguration},
      {"broken, module marker and bus", "m.xml", "<ZEZARIDAD x=1 ><CAN_BUS>7</CAN_BUS>", module(7)},
      {"broken, marker only after byte 1000", "c.xml", "<a b=1>" + filler + "<KOLVENCONFIG x>", kOther},
      {"broken, no marker", "c.xml", "<<<>>>", kOther},
      {"nothing but a comment", "c.xml", "<!-- only -->", kOther},
      {"empty content", "c.xml", "", kOther},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(hp::classify_entry(entry(c.name, c.content), false), c.expected) << c.what;
  }
}

TEST(ClassifyEntry, EntitiesAreNotExpanded) {
  // An entity that would expand a billion times, defined before the root:
  // the read stops at the first element and never expands it.
  std::string doc = "<?xml version=\"1.0\"?><!DOCTYPE KOLVENCONFIG [<!ENTITY a \"aaaaaaaaaa\">";
  for (char c = 'b'; c <= 'j'; ++c) {
    doc += std::string("<!ENTITY ") + c + " \"";
    for (int i = 0; i < 10; ++i) doc += std::string("&") + static_cast<char>(c - 1) + ";";
    doc += "\">";
  }
  doc += "]><KOLVENCONFIG>&j;</KOLVENCONFIG>";
  EXPECT_EQ(hp::classify_entry(entry("c.xml", doc), false), kConfiguration);
  // Inside a module description an entity stands where the bus would be.
  const std::string module_doc =
      "<!DOCTYPE ZEZARIDAD [<!ENTITY bus \"4\">]><ZEZARIDAD><CAN_BUS>&bus;</CAN_BUS></ZEZARIDAD>";
  EXPECT_EQ(hp::classify_entry(entry("m.xml", module_doc), false), module(0));
  // An external entity is never fetched.
  const std::string external =
      "<!DOCTYPE ZEZARIDAD [<!ENTITY bus SYSTEM \"/etc/hostname\">]><ZEZARIDAD><CAN_BUS>&bus;</CAN_BUS></ZEZARIDAD>";
  EXPECT_EQ(hp::classify_entry(entry("m.xml", external), false), module(0));
}

TEST(ClassifyEntry, TextScan) {
  struct Case {
    const char* what;
    std::string content;
    EntryClass expected;
  };
  const std::vector<Case> cases = {
      {"configuration marker", "garbage <KOLVENCONFIG version=\"1\">", kConfiguration},
      {"marker needs the blank", "<KOLVENCONFIG/>", kOther},
      {"module, bus 12 gives 1", "<ZEZARIDAD v=\"1\"><CAN_BUS>12</CAN_BUS>", module(1)},
      {"module, no digit", "<ZEZARIDAD v=\"1\"><CAN_BUS> 3</CAN_BUS>", module(0)},
      {"module, no CAN_BUS", "<ZEZARIDAD v=\"1\">", module(0)},
      {"module, CAN_BUS at the very end", "<ZEZARIDAD v=\"1\"><CAN_BUS>", module(0)},
      {"configuration wins over module", "<ZEZARIDAD a><KOLVENCONFIG b>", kConfiguration},
      {"marker after byte 1000", std::string(1000, ' ') + "<KOLVENCONFIG a>", kOther},
      {"marker ending at byte 1000", std::string(986, ' ') + "<KOLVENCONFIG a>", kConfiguration},
      {"broken bytes around", "\xFF\xFE<KOLVENCONFIG \xC3", kConfiguration},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(hp::classify_entry(entry("x.xml", c.content), true), c.expected) << c.what;
  }
  // The scan applies to content only: names still decide first.
  EXPECT_EQ(hp::classify_entry(entry("zezaridad_can2.xml", "<KOLVENCONFIG a>"), true), module(2));
  EXPECT_EQ(hp::classify_entry(entry("a.txt", "<KOLVENCONFIG a>"), true), kOther);
}

TEST(EntryOrder, ByClassThenStable) {
  std::vector<hp::ProjectEntry> entries = {
      entry("configuration.xml", kConfigXml), entry("zezaridad_can1.xml"), entry("a.isf"),
      entry("zezaridad_can0_module2.xml"),    entry("zezaridad_can0.xml"),  entry("b.txt"),
      entry("zezaridad_can0_module-3.xml"),
  };
  std::vector<std::pair<EntryClass, std::string>> classified;
  for (const auto& e : entries) classified.emplace_back(hp::classify_entry(e, false), e.name);
  std::stable_sort(classified.begin(), classified.end(),
                   [](const auto& a, const auto& b) { return hp::entry_class_less(a.first, b.first); });
  std::vector<std::string> order;
  for (const auto& [c, name] : classified) order.push_back(name);
  EXPECT_EQ(order, (std::vector<std::string>{"configuration.xml", "zezaridad_can0_module-3.xml", "zezaridad_can0.xml",
                                             "zezaridad_can0_module2.xml", "zezaridad_can1.xml", "a.isf", "b.txt"}));
}

TEST(EntryOrder, ByFileName) {
  struct Case {
    const char* a;
    const char* b;
    bool less;
  };
  const std::vector<Case> cases = {
      {"B.txt", "a.txt", false},        // lower-cased first
      {"dir/z.txt", "a/y.txt", false},  // the folder does not count
      {"ab", "abc", true},              // a prefix comes first
      {"abc", "ab", false},
      {"x", "X", false},                // equal file names
      {"\u00C9", "z", false},           // bytes, not letters: é sorts after z
  };
  for (const auto& c : cases) {
    EXPECT_EQ(hp::entry_file_name_less(entry(c.a), entry(c.b)), c.less) << c.a << " < " << c.b;
  }
}

TEST(SeedKey, PrefixesAndLookup) {
  EXPECT_EQ(hp::seed_key_prefixes(0, 0, "cal"),
            (std::vector<std::string>{"can0_module0_seedkey_cal_", "can0_seedkey_cal_", "zezaridad_can0_seedkey_cal"}));
  EXPECT_EQ(hp::seed_key_prefixes(3, -2, "daq"), (std::vector<std::string>{"can3_module-2_seedkey_daq_"}));

  const auto prefixes = hp::seed_key_prefixes(0, 0, "cal");
  const std::vector<hp::ProjectEntry> entries = {
      entry("keys/can0_module0_seedkey_cal_a.dll"),  // in a folder: never
      entry("zezaridad_can0_seedkey_cal.dll"),
      entry("can0_seedkey_daq_a.dll"),
      entry("CAN0_SEEDKEY_CAL_KEY.DLL"),
  };
  const hp::ProjectEntry* found = hp::find_seed_key_entry(entries, prefixes);
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(found->name, "CAN0_SEEDKEY_CAL_KEY.DLL");  // first in file-name order among the matches
  EXPECT_EQ(hp::find_seed_key_entry(entries, {}), nullptr);
  const std::vector<std::string> upper = {"CAN0_SEEDKEY_CAL_"};
  EXPECT_EQ(hp::find_seed_key_entry(entries, upper), nullptr);  // only lower-case prefixes can match
  EXPECT_EQ(hp::find_seed_key_entry({}, prefixes), nullptr);
}

}  // namespace
