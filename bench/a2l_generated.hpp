#pragma once
// The generated A2L text of the A2L benchmarks: 100,000 measurements (some of
// them arrays) with their conversions, value tables, characteristics and
// IF_DATA blocks, about 50 MB, one XCP-on-CAN connection.
#include <sys/resource.h>

#include <cstddef>
#include <string>

#include <fmt/format.h>

namespace a2l_bench {

inline constexpr unsigned kMeasurements = 100000;
inline constexpr unsigned kArrayEvery = 50;  // every 50th measurement is a 4 x 2 array
inline constexpr unsigned kMethods = 500;

struct Generated {
  std::string text;
  std::size_t items = 0;
};

// `broken` measurements, spread evenly, carry an unknown data type, so the
// import skips each in one repair pass.
inline Generated generated_a2l(unsigned broken = 0) {
  Generated g;
  std::string& out = g.text;
  out.reserve(56u << 20);
  out += "ASAP2_VERSION 1 71\n/begin PROJECT P \"generated\"\n/begin MODULE ECU \"engine control\"\n"
         "/begin MOD_COMMON \"\" BYTE_ORDER MSB_LAST ALIGNMENT_BYTE 1 /end MOD_COMMON\n"
         "/begin IF_DATA XCP /begin PROTOCOL_LAYER 0x0100 0 0 0 0 0 0 0 8 8 BYTE_ORDER_MSB_LAST "
         "ADDRESS_GRANULARITY_BYTE /end PROTOCOL_LAYER /begin XCP_ON_CAN 0x0100 CAN_ID_MASTER 0x700 "
         "CAN_ID_SLAVE 0x701 BAUDRATE 500000 /end XCP_ON_CAN /end IF_DATA\n"
         "/begin COMPU_VTAB States \"states\" TAB_VERB 3 0 \"off\" 1 \"on\" 2 \"error\" /end COMPU_VTAB\n"
         "/begin RECORD_LAYOUT RL_F32 FNC_VALUES 1 FLOAT32_IEEE COLUMN_DIR DIRECT /end RECORD_LAYOUT\n";
  for (unsigned m = 0; m < kMethods; ++m) {
    out += fmt::format(
        "/begin COMPU_METHOD CM_{0} \"conversion {0}\" LINEAR \"%8.3\" \"unit{0}\"\n  COEFFS_LINEAR {1} {2}\n"
        "/end COMPU_METHOD\n",
        m, 0.125 * (m + 1), -40.0 + m);
  }
  for (unsigned i = 0; i < kMeasurements; ++i) {
    const bool array = i % kArrayEvery == 0;
    const bool faulty = broken != 0 && i % (kMeasurements / broken) == kMeasurements / broken / 2;
    out += fmt::format(
        "/begin MEASUREMENT Engine_Signal_{0} \"Signal {0} of the engine control, raw value with a long "
        "description that field files often carry\"\n"
        "  {4} CM_{1} 0 0 -3276.8 3276.7\n  ECU_ADDRESS 0x{2:08X}\n  BYTE_ORDER MSB_LAST\n"
        "  FORMAT \"%6.2\" DISPLAY_IDENTIFIER sig_{0} PHYS_UNIT \"\"\n{3}"
        "  /begin IF_DATA CANAPE_EXT 100 LINK_MAP \"sig{0}\" 0x{2:X} 0 0 0 1 0xCF 0 /end IF_DATA\n"
        "  /begin IF_DATA XCP /begin DAQ_EVENT VARIABLE /begin DEFAULT_EVENT_LIST EVENT 0x0001 "
        "/end DEFAULT_EVENT_LIST /end DAQ_EVENT /end IF_DATA\n"
        "/end MEASUREMENT\n",
        i, i % kMethods, 0x40000000u + 16 * i, array ? "  MATRIX_DIM 4 2\n" : "", faulty ? "NOT_A_TYPE" : "UWORD");
    if (!faulty) g.items += array ? 8 : 1;
    if (i % 10 == 0) {
      out += fmt::format(
          "/begin CHARACTERISTIC Calibration_{0} \"calibration value {0}\" VALUE 0x{1:08X} RL_F32 0 CM_{2} "
          "-100 100 EXTENDED_LIMITS -200 200 FORMAT \"%8.3\" /end CHARACTERISTIC\n",
          i, 0x50000000u + 4 * i, i % kMethods);
    }
  }
  out += "/end MODULE\n/end PROJECT\n";
  return g;
}

// The process's peak resident size.
inline double peak_rss_mib() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_maxrss) / 1024.0;
}

}  // namespace a2l_bench
