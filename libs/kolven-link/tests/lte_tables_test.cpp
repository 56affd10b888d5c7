#include "kolven_link/lte/tables.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <fstream>
#include <sstream>

#include "testkit/python.hpp"
#include "testkit/temp_dir.hpp"

#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace kolven_link::lte {
namespace {

TEST(LteTables, CommandExplanations) {
  struct Case {
    const char* command;
    std::optional<std::string> expected;
  };
  const std::vector<Case> cases = {
      {"at+cpin?",
       "Read SIM security state: READY=usable, SIM PIN=PIN required, SIM PUK=PUK required; a CME error indicates "
       "that the SIM is missing or cannot be accessed"},
      {"AT+COPS=0", "Select operator"},
      {"ATE1", "Firmware configures command echo"},
      {"ATE0", "Firmware disabled AT command echo so replies are not duplicated"},
      {"ATI9", "Product identification information"},
      {"AT", "Firmware checks whether the modem responds"},
      {"AT+CSQ", "Read RSSI and BER; this is not LTE RSRP/RSRQ quality"},
      {"AT+CSQ?", "Read signal quality"},
      {"AT+USOST=0,\"1.2.3.4\",5", "Send UDP data"},
      {"AT+QISEND=1,0",
       "Quectel: send data; AT+QISEND=<id>,0 reads total sent, acknowledged and unacknowledged bytes"},
      {"AT+UPSND=0,0", std::nullopt},
      {"AT&F", std::nullopt},
      {"+CSQ: 20,99", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(at_command_explanation(c.command), c.expected) << c.command;
}

TEST(LteTables, NameTableRowsReadAsCatalogue) {
  // Every Quectel row begins with "Quectel: " and a lower-case verb.
  for (const char* cmd : {"AT+QCSQ", "AT+QGMR", "AT+QGPS", "AT+QGPSCFG", "AT+QICFG", "AT+QICLOSE", "AT+QICSGP",
                          "AT+QIACT", "AT+QIDEACT", "AT+QIOPEN", "AT+QISEND", "AT+QNWINFO"}) {
    auto e = at_command_explanation(std::string(cmd) + "=1");
    ASSERT_TRUE(e) << cmd;
    ASSERT_TRUE(e->starts_with("Quectel: ")) << cmd;
    EXPECT_TRUE((*e)[9] >= 'a' && (*e)[9] <= 'z') << *e;
  }
}

TEST(LteTables, ValueTextsAtScaleBoundaries) {
  struct Case {
    std::string (*fn)(std::uint32_t);
    std::uint32_t index;
    const char* text;
  };
  const std::vector<Case> cases = {
      {rsrp_text, 0, "<-140 dBm"}, {rsrp_text, 1, "-140 dBm"},  {rsrp_text, 46, "-95 dBm"},
      {rsrp_text, 96, "-45 dBm"},  {rsrp_text, 97, ">=-44 dBm"}, {rsrp_text, 254, ">=-44 dBm"},
      {rsrp_text, 255, "n/a"},     {rsrq_text, 0, "<-19.5 dB"}, {rsrq_text, 1, "-19.5 dB"},
      {rsrq_text, 2, "-19.0 dB"},  {rsrq_text, 20, "-10.0 dB"}, {rsrq_text, 33, "-3.5 dB"},
      {rsrq_text, 34, ">=-3 dB"},  {rsrq_text, 255, "n/a"},     {rscp_text, 0, "<-120 dBm"},
      {rscp_text, 1, "-120 dBm"},  {rscp_text, 95, "-26 dBm"},  {rscp_text, 96, ">=-25 dBm"},
      {rscp_text, 255, "n/a"},     {ecno_text, 0, "<-24 dB"},   {ecno_text, 1, "-24.0 dB"},
      {ecno_text, 2, "-23.5 dB"},  {ecno_text, 48, "-0.5 dB"},  {ecno_text, 49, ">=0 dB"},
      {ecno_text, 255, "n/a"},     {rxlev_text, 0, "<-110 dBm"}, {rxlev_text, 1, "-110 dBm"},
      {rxlev_text, 62, "-49 dBm"}, {rxlev_text, 63, ">=-48 dBm"}, {rxlev_text, 255, ">=-48 dBm"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.fn(c.index), c.text) << c.index << " " << c.text;
}

TEST(LteTables, SignalClasses) {
  const std::vector<std::pair<std::int64_t, std::optional<std::string>>> cases = {
      {46, "good"},     {96, "good"},      {45, "fair"},      {36, "fair"},        {35, "weak"},
      {26, "weak"},     {25, "cell edge"}, {1, "cell edge"},  {-5, "cell edge"},  {97, std::nullopt},
      {0, std::nullopt}, {255, std::nullopt}, {300, std::nullopt},
  };
  for (const auto& [i, cls] : cases) EXPECT_EQ(signal_class(i), cls) << i;
}

TEST(LteTables, ParseCesq) {
  EXPECT_EQ(parse_cesq("+CESQ: 99,99,255,255,20,40"), (CesqValues{99, 99, 255, 255, 20, 40}));
  EXPECT_EQ(parse_cesq("+cesq: 1 , 2,3,4,5,6 trailing"), (CesqValues{1, 2, 3, 4, 5, 6}));
  EXPECT_EQ(parse_cesq("+CESQ: 99,99,255,255,20,4294967295"), (CesqValues{99, 99, 255, 255, 20, 4294967295U}));
  EXPECT_EQ(parse_cesq("+CESQ: 99,99,255,255,20"), std::nullopt);
  EXPECT_EQ(parse_cesq("+CESQ: 99,99,255,255,20,4294967296"), std::nullopt);
  EXPECT_EQ(parse_cesq("OK +CESQ: 1,2,3,4,5,6"), std::nullopt);
}

TEST(LteTables, Names) {
  EXPECT_EQ(eps_registration_name("9"), "unknown (9)");
  EXPECT_EQ(eps_registration_name("99999999999"), "unknown (4294967295)");
  EXPECT_EQ(eps_registration_name("4"), "unknown");
  EXPECT_EQ(packet_registration_name("4"), "unknown / no 2G-3G coverage");
  EXPECT_EQ(eps_registration_name("5"), "roaming");
  EXPECT_EQ(eps_registration_name("8"), "emergency bearer only");
  EXPECT_EQ(access_technology_name("1"), "AcT 1");
  EXPECT_EQ(access_technology_name("7"), "LTE");
  EXPECT_EQ(access_technology_name("0"), "GSM");
  EXPECT_EQ(cause_name(36), "regular deactivation");
  EXPECT_EQ(cause_name(111), "protocol error, unspecified");
  for (std::uint32_t c : {1U, 37U, 112U}) EXPECT_EQ(cause_name(c), std::nullopt) << c;
}

TEST(LteTables, OperatorLabels) {
  EXPECT_EQ(operator_label("23415"), "Vodafone UK (23415)");
  EXPECT_EQ(operator_label("23433"), "EE (23433)");
  EXPECT_EQ(operator_label("234150"), "234150");
  EXPECT_EQ(operator_label("26201"), "26201");
  EXPECT_EQ(operator_name("2341"), std::nullopt);
}

TEST(LteTables, PatternGroupsAndAnchors) {
  auto m = search(Pattern::Cops, "+COPS: 0,0,\"EE\",7");
  ASSERT_TRUE(m);
  EXPECT_EQ(m->group(1), "0");
  EXPECT_EQ(m->group(2), "EE");
  EXPECT_EQ(m->group(3), "7");
  m = search(Pattern::Cops, "+COPS: 2");
  ASSERT_TRUE(m);
  EXPECT_EQ(m->group(2), std::nullopt);
  // `$` is the end of the whole text, not before a final newline.
  EXPECT_FALSE(search(Pattern::Cgatt, "+CGATT: 1\n"));
  EXPECT_TRUE(search(Pattern::Cgatt, "+cgatt: 1"));
  // Only FW is searched anywhere.
  m = search(Pattern::Fw, "App: connected FW=1.2 branch=3 ok");
  ASSERT_TRUE(m);
  EXPECT_EQ(m->group(1), "1.2");
  EXPECT_EQ(m->group(2), "3");
  EXPECT_FALSE(search(Pattern::Cpin, "x+CPIN: READY"));
  // USORF is case-sensitive and reads bytes that are not UTF-8.
  const std::string raw = "+USORF: 0,\"10.0.0.\xff\",53,4,\"\x80\x81";
  m = search(Pattern::Usorf, raw);
  ASSERT_TRUE(m);
  EXPECT_EQ(m->group(2), "10.0.0.\xff");
  EXPECT_EQ(m->group(4), "4");
  EXPECT_FALSE(search(Pattern::Usorf, "+usorf: 0,\"1.2.3.4\",53,4,\""));
  m = search(Pattern::Start, "###ZVD MULTIPART START bytes=100");
  ASSERT_TRUE(m);
  EXPECT_EQ(m->group(1), " bytes=100");
  EXPECT_FALSE(search(Pattern::Start, "###ZVD STARTED"));
}

TEST(LteTables, PatternsAreSharedBetweenThreads) {
  std::vector<std::thread> threads;
  std::vector<int> hits(8, 0);
  for (std::size_t t = 0; t < hits.size(); ++t) {
    threads.emplace_back([&hits, t] {
      for (int i = 0; i < 2000; ++i) {
        if (parse_cesq("+CESQ: 99,99,255,255,20," + std::to_string(i % 97)).has_value()) ++hits[t];
      }
    });
  }
  for (auto& th : threads) th.join();
  for (int h : hits) EXPECT_EQ(h, 2000);
}

}  // namespace
}  // namespace kolven_link::lte

namespace kolven_link::lte {
namespace {

// Python's re module, a second engine, runs the same patterns over a corpus
// of modem and firmware lines; both must agree on every match and group.
std::string unescape(std::string_view line) {
  std::string out;
  for (std::size_t i = 0; i < line.size(); ++i) {
    if (line[i] != '\\' || i + 1 >= line.size()) {
      out += line[i];
      continue;
    }
    const char n = line[++i];
    if (n == 'x') {
      out += static_cast<char>(std::stoi(std::string(line.substr(i + 1, 2)), nullptr, 16));
      i += 2;
    } else {
      out += n == 'r' ? '\r' : n == 'n' ? '\n' : n == 't' ? '\t' : '\\';
    }
  }
  return out;
}

std::string hex(std::string_view s) {
  std::string out;
  for (unsigned char c : s) out += fmt::format("{:02x}", c);
  return out;
}

TEST(LteTables, PatternsAgreeWithPythonRe) {
  const auto corpus = testkit::source_dir() / "libs/kolven-link/tests/lte_corpus.txt";
  std::vector<std::string> texts;
  std::ifstream in(corpus);
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line.starts_with('#')) continue;
    texts.push_back(unescape(line));
  }
  ASSERT_GE(texts.size(), 80U);

  std::vector<std::string> args{corpus.string()};
  for (std::size_t p = 0; p < kPatternCount; ++p) args.emplace_back(pattern_text(static_cast<Pattern>(p)));
  const auto run = testkit::run_python(testkit::source_dir() / "libs/kolven-link/tests/lte_pattern_reference.py", args);
  ASSERT_EQ(run.status, 0) << run.output;

  std::vector<std::string> ours;
  std::size_t matches = 0;
  for (std::size_t t = 0; t < texts.size(); ++t) {
    for (std::size_t p = 0; p < kPatternCount; ++p) {
      auto m = search(static_cast<Pattern>(p), texts[t]);
      std::string line = fmt::format("{} {} ", t, p);
      if (!m) {
        line += "-";
      } else {
        ++matches;
        for (std::size_t g = 0; g < m->groups.size(); ++g) {
          if (g > 0) line += ",";
          line += m->groups[g] ? hex(*m->groups[g]) : std::string("-");
        }
      }
      ours.push_back(line);
    }
  }
  std::vector<std::string> theirs;
  std::istringstream out(run.output);
  for (std::string line; std::getline(out, line);) theirs.push_back(line);
  ASSERT_EQ(theirs.size(), ours.size());
  for (std::size_t i = 0; i < ours.size(); ++i) EXPECT_EQ(ours[i], theirs[i]);
  // Every pattern matches somewhere in the corpus.
  EXPECT_GT(matches, kPatternCount);
}

}  // namespace
}  // namespace kolven_link::lte
