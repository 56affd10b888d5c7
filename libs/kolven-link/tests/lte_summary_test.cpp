#include "kolven_link/lte/summary.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace kolven_link::lte {
namespace {

using F = LteSummary::Field;

struct RuleCase {
  const char* line;
  LteSource source;
  F field;
  std::optional<std::string> expected;
};

TEST(LteSummary, EachRuleSetsItsField) {
  const std::vector<RuleCase> cases = {
      {"+CPIN: READY ", LteSource::Modem, F::Sim, "READY"},
      {"+COPS: 0,0,\"EE\",7", LteSource::Modem, F::OperatorRat, "EE / LTE"},
      {"+COPS: 0,0,\"X\",1", LteSource::Modem, F::OperatorRat, "X / AcT 1"},
      {"+COPS: 2", LteSource::Modem, F::OperatorRat, "deregistered"},
      {"+COPS: 0", LteSource::Modem, F::OperatorRat, std::nullopt},
      {"+CEREG: 2,5", LteSource::Modem, F::EpsRegistration, "roaming"},
      {"+CEREG: 9", LteSource::Modem, F::EpsRegistration, "unknown (9)"},
      {"+CGREG: 4", LteSource::Modem, F::PacketRegistration, "unknown / no 2G-3G coverage"},
      {"+CEER: 1,36", LteSource::Modem, F::RejectCause, "36 regular deactivation (category 1)"},
      {"+CEER: 1,99", LteSource::Modem, F::RejectCause, "99 unlisted cause (category 1)"},
      {"+CEER: 1,99999999999", LteSource::Modem, F::RejectCause, "4294967295 unlisted cause (category 1)"},
      {"+CEER: \"EMM\", 15, \"no suitable cells\"", LteSource::Modem, F::RejectCause,
       "15 no suitable cells (EMM)"},
      {"+CEER: \"No report available\"", LteSource::Modem, F::RejectCause, "No report available"},
      {"+QNWINFO: \"FDD LTE\",\"23415\",\"LTE BAND 20\",6300", LteSource::Modem, F::OperatorRat,
       "Vodafone UK (23415) / FDD LTE, LTE BAND 20"},
      {"+QNWINFO: No Service", LteSource::Modem, F::OperatorRat, "No Service"},
      {"+QIACT: 1,1,1,\"10.1.2.3\"", LteSource::Modem, F::PacketAttach, "attached (context 1 active)"},
      {"+QIACT: 1,1,3,\"10.1.2.3\"", LteSource::Modem, F::PdpTypeCid, "CID 1: IPv4v6"},
      {"+QIACT: 1,1,9,\"\"", LteSource::Modem, F::PdpTypeCid, "CID 1: 9"},
      {"+QIACT: 1,1,1,\"\"", LteSource::Modem, F::PdpIp, "-"},
      {"+QIACT: 1,0,1,\"10.1.2.3\"", LteSource::Modem, F::PacketAttach, std::nullopt},
      {"AT+QICSGP=1,1,\"internet\",\"\",\"\",0", LteSource::Kolven, F::Apn, "internet"},
      {"AT+QICSGP=1,1,\"\"", LteSource::Kolven, F::Apn, "-"},
      {"AT+QICSGP=1,1,\"internet\"", LteSource::Modem, F::Apn, std::nullopt},
      {"AT+QIDEACT=1", LteSource::Kolven, F::PacketAttach, "context deactivated"},
      {"AT+QIDEACT=1", LteSource::Kolven, F::PdpIp, "-"},
      {"+QCSQ: \"LTE\",-70,-100,150,-10", LteSource::Modem, F::Signal, "LTE RSRP -100 dBm / RSRQ -10 dB (fair)"},
      {"+QCSQ: \"GSM\",-80", LteSource::Modem, F::Signal, "GSM RSSI -80 dBm"},
      {"+QCSQ: \"NOSERVICE\"", LteSource::Modem, F::Signal, "unknown (NOSERVICE)"},
      {"+CGATT: 1", LteSource::Modem, F::PacketAttach, "attached"},
      {"+CGATT: 0", LteSource::Modem, F::PacketAttach, "detached"},
      {"+CSQ: 20,99", LteSource::Modem, F::CsqRssiBer, "20,99"},
      {"+CSQ: 20,99", LteSource::Modem, F::Signal, "RSSI -73 dBm (from CSQ)"},
      {"+CSQ: 99,99", LteSource::Modem, F::Signal, "unknown (CSQ 99)"},
      {"+CESQ: 99,99,255,255,20,40", LteSource::Modem, F::Signal, "LTE RSRP -101 dBm / RSRQ -10.0 dB (fair)"},
      {"+CESQ: 30,0,40,20,255,255", LteSource::Modem, F::Signal,
       "UMTS RSCP -81 dBm / EcNo -14.5 dB; RSSI -81 dBm"},
      {"+CESQ: 99,99,255,255,255,255", LteSource::Modem, F::Signal, "unknown (out of service)"},
      {"+CESQ: 99,99,255,255,20,4294967296", LteSource::Modem, F::Signal, std::nullopt},
      {"+CGDCONT: 1,\"IP\",\"internet\",\"10.0.0.5\"", LteSource::Modem, F::PdpTypeCid, "CID 1: IP"},
      {"+CGDCONT: 1,\"IP\",\"\",\"10.0.0.5\"", LteSource::Modem, F::Apn, "-"},
      {"+CGDCONT: 1,\"IP\",\"internet\",\"0.0.0.0\"", LteSource::Modem, F::PdpIp, std::nullopt},
      {"+CGDCONT: 1,\"IP\",\"internet\",\"\"", LteSource::Modem, F::Apn, std::nullopt},
      {"LARA-R6001D-01B", LteSource::Modem, F::ModemModel, "LARA-R6001D-01B"},
      {"LARA-R6001D-01B", LteSource::Kolven, F::ModemModel, std::nullopt},
      {"EG25GGBR07A08M2G", LteSource::Modem, F::ModemModel, "Quectel EG25 (EG25GGBR07A08M2G)"},
      {"Revision: eg25ggbr07a08m2g", LteSource::Modem, F::ModemModel, "Quectel EG25 (eg25ggbr07a08m2g)"},
      {"App: connected, FW=1.2 branch=3", LteSource::App, F::Firmware, "FW=1.2 branch=3"},
  };
  for (const auto& c : cases) {
    LteSummary s;
    update_summary(s, c.line, c.source);
    EXPECT_EQ(s[c.field], c.expected) << c.line;
  }
}

TEST(LteSummary, OneLineChangesOnlyItsOwnFields) {
  LteSummary s;
  update_summary(s, "+QIACT: 1,0,1,\"10.1.2.3\"", LteSource::Modem);
  update_summary(s, "+COPS: 0", LteSource::Modem);
  update_summary(s, "+CGDCONT: 1,\"IP\",\"internet\",\"0.0.0.0\"", LteSource::Modem);
  for (const auto& f : s.fields) EXPECT_EQ(f, std::nullopt);
  EXPECT_FALSE(s.signal_from_quality_report);

  update_summary(s, "+CEREG: 1", LteSource::Modem);
  update_summary(s, "+COPS: 0", LteSource::Modem);
  EXPECT_EQ(s[F::EpsRegistration], "registered home");
  EXPECT_EQ(s[F::OperatorRat], std::nullopt);
}

TEST(LteSummary, CsqStopsSettingSignalAfterQualityReport) {
  LteSummary s;
  update_summary(s, "+CSQ: 20,99", LteSource::Modem);
  EXPECT_EQ(s[F::Signal], "RSSI -73 dBm (from CSQ)");
  update_summary(s, "+CESQ: 99,99,255,255,20,46", LteSource::Modem);
  const std::string after = "LTE RSRP -95 dBm / RSRQ -10.0 dB (good)";
  EXPECT_EQ(s[F::Signal], after);
  update_summary(s, "+CSQ: 10,0", LteSource::Modem);
  EXPECT_EQ(s[F::Signal], after);
  EXPECT_EQ(s[F::CsqRssiBer], "10,0");

  LteSummary q;
  update_summary(q, "+QCSQ: \"NOSERVICE\"", LteSource::Modem);
  update_summary(q, "+CSQ: 20,99", LteSource::Modem);
  EXPECT_EQ(q[F::Signal], "unknown (NOSERVICE)");
}

TEST(LteSummary, QuectelRevisionTwiceKeepsModel) {
  LteSummary s;
  update_summary(s, "EG25GGBR07A08M2G", LteSource::Modem);
  update_summary(s, "Revision: EG25GGBR07A08M2G", LteSource::Modem);
  EXPECT_EQ(s[F::ModemModel], "Quectel EG25 (EG25GGBR07A08M2G)");
  update_summary(s, "EC21EFAR06A01M4G", LteSource::Modem);
  EXPECT_EQ(s[F::ModemModel], "Quectel EC21 (EC21EFAR06A01M4G)");
}

TEST(LteSummary, FirmwareLineStillAppliesTheOtherRules) {
  LteSummary s;
  update_summary(s, "+CPIN: READY FW=2.10 branch=4", LteSource::Modem);
  EXPECT_EQ(s[F::Firmware], "FW=2.10 branch=4");
  EXPECT_EQ(s[F::Sim], "READY FW=2.10 branch=4");
}

}  // namespace
}  // namespace kolven_link::lte
