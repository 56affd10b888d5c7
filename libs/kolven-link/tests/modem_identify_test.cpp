// Modem identification over hardware bus 1, against the emulator's scripted
// modem in simulated time.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "emu_link.hpp"
#include "kolven_link/modem.hpp"

namespace kolven_link::modem {
namespace {

using testkit::emu::EmuModem;
using testkit::emu::EmuSetup;
using namespace std::chrono_literals;
using testing::Bytes;
using Answers = std::vector<std::pair<std::string, std::string>>;

const std::string kOk = "\r\n\r\nOK\r\n";

// A UsbLink over the emulator whose pauses move the simulated clock.
struct Identify {
  explicit Identify(EmuSetup s)
      : e(std::move(s)), link(e.logger, [this](Millis d) {
          e.clock.advance(d);
          ++pauses;
        }) {}
  std::expected<ModemInfo, std::string> run() {
    return link.identify_modem([this](std::string_view t) { progress.emplace_back(t); });
  }
  testing::EmuLink e;
  usb_ops::UsbLink link;
  int pauses = 0;
  std::vector<std::string> progress;
};

EmuSetup with_modem(std::string start, Answers answers, bool echo = true) {
  EmuSetup s;
  s.hwbus.modem.start_text = std::move(start);
  s.hwbus.modem.answers = std::move(answers);
  s.hwbus.modem.echo = echo;
  return s;
}

const Answers kUblox = {
    {"ATI", "\r\nU-Blox AG\r\nLARA-R6001D\r\n" + kOk},
    {"ATI0", "\r\nLARA-R6001D\r\n" + kOk},
    {"ATI9", "\r\n02.06,A00.01\r\nL0.0.00.00.06.08\r\n" + kOk},
};
const ModemInfo kUbloxInfo{"u-blox", "LARA-R6001D", "02.06,A00.01 L0.0.00.00.06.08",
                           {{"ATI", {"U-Blox AG", "LARA-R6001D"}},
                            {"ATI0", {"LARA-R6001D"}},
                            {"ATI9", {"02.06,A00.01", "L0.0.00.00.06.08"}}}};

TEST(ModemIdentify, Transcripts) {
  struct Case {
    const char* name;
    EmuSetup setup;
    ModemInfo want;
    std::vector<std::string> commands;
  };
  const std::vector<Case> cases = {
      {"RDY without a line end", with_modem("RDY", kUblox), kUbloxInfo, {"ATI", "ATI0", "ATI9"}},
      {"only OK", with_modem("\r\nOK", kUblox), kUbloxInfo, {"ATI", "ATI0", "ATI9"}},
      {"Quectel with the revision line",
       with_modem("RDY\r\n", {{"ATI", "\r\nQUECTEL\r\nM\r\nRevision:  R\r\n" + kOk}, {"AT+QGMR", kOk}}),
       {"Quectel", "M", "R", {{"ATI", {"QUECTEL", "M", "Revision:  R"}}, {"AT+QGMR", {}}}},
       {"ATI", "AT+QGMR"}},
      {"Quectel firmware from AT+QGMR",
       with_modem("RDY\r\n", {{"ATI", "\r\nQuectel\r\nEG25\r\nRevision: old\r\n" + kOk},
                               {"AT+QGMR", "\r\nEG25GGBR07A08M2G_01.003\r\n" + kOk}}),
       {"Quectel", "EG25", "EG25GGBR07A08M2G_01.003",
        {{"ATI", {"Quectel", "EG25", "Revision: old"}}, {"AT+QGMR", {"EG25GGBR07A08M2G_01.003"}}}},
       {"ATI", "AT+QGMR"}},
      {"ATI9 ERROR leads to AT+CGMR",
       with_modem("RDY\r\n", {{"ATI", "\r\nAcme modems\r\n" + kOk},
                               {"ATI0", "\r\nsara-R410M-02B\r\n" + kOk},
                               {"ATI9", "\r\nERROR\r\n"},
                               {"AT+CGMR", "\r\nL0.0.00.00.05.06\r\nA.02.04\r\n" + kOk}}),
       {"u-blox", "sara-R410M-02B", "L0.0.00.00.05.06 A.02.04",
        {{"ATI", {"Acme modems"}}, {"ATI0", {"sara-R410M-02B"}}, {"AT+CGMR", {"L0.0.00.00.05.06", "A.02.04"}}}},
       {"ATI", "ATI0", "ATI9", "AT+CGMR"}},
      {"ATI9 without lines leads to AT+CGMR",
       with_modem("RDY\r\n", {{"ATI", "\r\nAcme\r\n" + kOk}, {"ATI0", "\r\nX1\r\n" + kOk}, {"ATI9", kOk},
                               {"AT+CGMR", kOk}}),
       {"Acme", "X1", "", {{"ATI", {"Acme"}}, {"ATI0", {"X1"}}, {"AT+CGMR", {}}}},
       {"ATI", "ATI0", "ATI9", "AT+CGMR"}},
      {"a stray OK before the echo",
       with_modem("RDY\r\n",
                  {{"ATI", "OK\r\nATI\r\r\nQuectel\r\nEG25\r\n" + kOk}, {"AT+QGMR", "AT+QGMR\r\r\nEG25X\r\n" + kOk}},
                  false),
       {"Quectel", "EG25", "EG25X", {{"ATI", {"Quectel", "EG25"}}, {"AT+QGMR", {"EG25X"}}}},
       {"ATI", "AT+QGMR"}},
      {"ERROR without echo after lines is a line",
       with_modem("RDY\r\n",
                  {{"ATI", "\r\nAcme\r\nERROR rate 0\r\n" + kOk}, {"ATI0", "\r\nX1\r\n" + kOk},
                   {"ATI9", "\r\nv1\r\n" + kOk}},
                  false),
       {"Acme", "X1", "v1", {{"ATI", {"Acme", "ERROR rate 0"}}, {"ATI0", {"X1"}}, {"ATI9", {"v1"}}}},
       {"ATI", "ATI0", "ATI9"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // However the output is cut into reads, the answer is the same.
    for (const std::size_t chunk : {std::size_t{1}, std::size_t{7}, std::size_t{1000}}) {
      SCOPED_TRACE(chunk);
      EmuSetup s = c.setup;
      s.hwbus.modem.read_chunk = chunk;
      Identify id(s);
      auto r = id.run();
      ASSERT_TRUE(r) << r.error();
      EXPECT_EQ(*r, c.want);
      EXPECT_EQ(id.e.emulator->modem_commands(), c.commands);
      EXPECT_FALSE(id.e.emulator->bus_open(1));
      EXPECT_EQ(id.progress,
                (std::vector<std::string>{"Starting the modem\u2026", "Asking the modem\u2026",
                                          "Switching the modem off\u2026"}));
    }
  }
}

TEST(ModemIdentify, Failures) {
  struct Case {
    const char* name;
    EmuSetup setup;
    std::string error;
    // Whether the logger was asked again after the switch-off.
    bool waited_for_logger;
    std::chrono::seconds at_least;
  };
  std::vector<Case> cases;
  cases.push_back({"silent modem", with_modem("", kUblox), "the modem did not start within 120 s", true, 120s});
  cases.push_back({"no OK", with_modem("RDY\r\n", {{"ATI", "\r\nAcme\r\n"}}), "the modem did not answer ATI", true,
                   5s});
  cases.push_back({"ATI error", with_modem("RDY\r\n", {{"ATI", "\r\n+CME ERROR: 10\r\n"}}),
                   "ATI: +CME ERROR: 10", true, 0s});
  {
    EmuSetup s = with_modem("RDY\r\n", kUblox);
    s.hwbus.open_result = 0;
    cases.push_back({"open refused", s, "the modem could not be reached: bus 1 refused (op=0)", false, 0s});
    s.hwbus.open_result = -3;
    cases.push_back({"open refused negative", s, "the modem could not be reached: bus 1 refused (op=-3)", false, 0s});
  }
  {
    EmuSetup s = with_modem("RDY\r\n", kUblox);
    s.hwbus.close_refusals = -1;
    cases.push_back({"switch-off refused after a good answer", s,
                     "the modem could not be switched off again (command 0x3e: device status 7)", true, 20s});
  }
  {
    EmuSetup s = with_modem("RDY\r\n", kUblox);
    s.unanswered = {0x02};
    cases.push_back({"logger silent afterwards", s,
                     "the logger did not answer afterwards (USB transfer on endpoint 0x82 failed: timed out)", true,
                     5s});
  }
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Identify id(c.setup);
    const auto start = id.e.clock.now();
    auto r = id.run();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), c.error);
    EXPECT_GE(id.e.clock.now() - start, c.at_least);
    // The bus was closed whatever happened.
    const auto calls = id.e.emulator->hwbus_calls();
    EXPECT_TRUE(std::ranges::any_of(calls, [](auto call) { return call == std::pair<std::uint16_t, std::uint16_t>{0x3e, 1}; }));
    EXPECT_EQ(!id.e.requests(0x02).empty(), c.waited_for_logger);
    EXPECT_EQ(id.progress.back(), "Switching the modem off\u2026");
  }
}

TEST(ModemIdentify, WriteLimit) {
  Identify id(with_modem("RDY\r\n", kUblox));
  const ModemPort port{*id.e.logger, [](Millis) {}};
  ASSERT_TRUE(open_modem_bus(port));
  EXPECT_TRUE(write_modem_bus(port, Bytes(65525, 'A')));
  EXPECT_EQ(write_modem_bus(port, Bytes(65526, 'A')), (ModemResult(std::unexpected("HW bus data too long"))));
  EXPECT_EQ(write_modem_bus(port, Bytes(65536, 'A')), (ModemResult(std::unexpected("HW bus data too long"))));
}

}  // namespace
}  // namespace kolven_link::modem
