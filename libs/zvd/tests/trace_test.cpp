/*
 * Checks how trace rows turn into lines of text in three formats, TRC, ASC and CST, and how
 * recorded JTD frames turn into rows. Small builders make one CAN, CAN error or LIN row, and the
 * tests compare its text with columns put together by a padding helper. The second argument of the
 * text calls is the raw flag: depending on format and row kind it changes the line, leaves it
 * alone or makes the call fail. An empty string means that a format has no line for that row,
 * which is a different result from a failure.
 */
#include "zvd/trace.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace zvd::trace;

// Pads on the left to width w, so right("0123", 10) is six spaces and 0123. Text already w or
// longer comes back uncut, so an overlong value widens its column instead of losing digits.
std::string right(const std::string& t, std::size_t w) {
  if (t.size() >= w) return t;
  std::string out(w - t.size(), ' ');
  out += t;
  return out;
}
std::string sp(const std::string& t) {
  std::string out(" ");
  out += t;
  return out;
}

// bus counts from 0 here; the TRC and ASC texts print it plus one, while CST prints it as it is.
TraceRow can_row(double time, std::uint32_t id, std::vector<std::uint8_t> data, bool fd = false,
                 bool brs = false, bool extended = false, bool tx = false, std::uint8_t bus = 0) {
  TraceRow r;
  r.time = time;
  CanFrameRow c;
  // The length has to be taken before data is moved into the row, because the vector no longer
  // holds the bytes afterwards.
  c.length = static_cast<std::uint16_t>(data.size());
  c.data = std::move(data);
  c.id = id;
  c.fd = fd;
  c.brs = brs;
  c.extended = extended;
  c.tx = tx;
  c.bus = bus;
  r.row = std::move(c);
  return r;
}

// The row is filled by position, and bus, code and counter share one type, so swapping two of them
// would still compile and only show in the expected texts.
TraceRow error_row(std::uint8_t code, std::uint8_t counter, bool tx, std::uint8_t bus = 0) {
  TraceRow r;
  r.time = 2.0;
  r.row = CanErrorRow{0, tx, bus, code, counter};
  return r;
}

// flags_bits is a sum of bits: 1 transmitted, 2 no response, 4 checksum error, 8 transmit error.
// For example 4 | 8 sets both error flags on one received frame. Bus 1 appears as L2 in the ASC
// text.
TraceRow lin_row(std::uint8_t flags_bits, std::vector<std::uint8_t> data = {0x11, 0x22}) {
  TraceRow r;
  r.time = 0.25;
  LinFrameRow l;
  l.tx = flags_bits & 1;
  l.no_response = flags_bits & 2;
  l.checksum_error = flags_bits & 4;
  l.transmit_error = flags_bits & 8;
  l.bus = 1;
  l.id = 0x21;
  l.length = static_cast<std::uint8_t>(data.size());
  l.data = std::move(data);
  r.row = std::move(l);
  return r;
}

TEST(TraceRows, ClassicStandardFrameInEveryFormat) {
  const TraceRow r = can_row(1.5, 0x123, {0x01, 0x02});
  // TRC prints the time in milliseconds with three decimals, so 1.5 s becomes 1500.000; ASC and
  // CST print seconds with six.
  EXPECT_EQ(trc_row_text(r, false), right("1500.000", 20) + "  DT  " + right("1", 5) + " " +
                                        right("0123", 10) + " " + "   Rx" + " " + right("2", 10) +
                                        "   " + " 01 02");
  // The blank after 00000123 holds the place where an extended identifier has its x, which keeps
  // the digits of both kinds aligned.
  EXPECT_EQ(asc_row_text(r, false), right("1.500000", 20) + " " + right("1", 10) + " " +
                                        right("00000123 ", 10) + "    Rx " +
                                        right("d " + right("2", 6), 14) + " 01 02");
  EXPECT_EQ(cst_row_text(r, false).value(), "1.500000,CAN 0,0x123,Rx,2,01 02");
  // The raw flag does not change a classic frame.
  EXPECT_EQ(trc_row_text(r, true), trc_row_text(r, false));
  EXPECT_EQ(asc_row_text(r, true), asc_row_text(r, false));
}

TEST(TraceRows, ExtendedTransmittedFrameOnBus2) {
  const TraceRow r = can_row(0.001, 0x18FEF100, {0xAB}, false, false, true, true, 1);
  EXPECT_EQ(trc_row_text(r, false), right("1.000", 20) + "  DT  " + right("2", 5) + " " +
                                        right("18FEF100", 10) + "    Tx " + right("1", 10) +
                                        "    AB");
  EXPECT_EQ(asc_row_text(r, false), right("0.001000", 20) + " " + right("2", 10) + " " +
                                        right("18FEF100x", 10) + "    Tx " + right("d      1", 14) + " AB");
  EXPECT_EQ(cst_row_text(r, false).value(), "0.001000,CAN 1,0x18FEF100,Tx,1,AB");
}

TEST(TraceRows, CanFdLengths) {
  const TraceRow fd64 = can_row(1.0, 0x10, std::vector<std::uint8_t>(64, 0), true, true);
  const std::string trc = trc_row_text(fd64, false);
  EXPECT_NE(trc.find(" FB "), std::string::npos);
  // The search text includes the padding, so 15 matches only as a whole right-aligned column and
  // not as part of another number.
  EXPECT_NE(trc.find(right("15", 10) + "   "), std::string::npos);
  // CAN FD lines carry the direction before the identifier.
  EXPECT_EQ(asc_row_text(fd64, false).substr(0, 69), right("1.000000", 20) + " " + right("CANFD 1", 10) +
                                                         "    Rx " + right("00000010 ", 10) + " " +
                                                         right("1 0 F 64", 14) + " 00 00");
  // Raw: " FD " with the byte count; ASC shows the code in decimal.
  EXPECT_NE(trc_row_text(fd64, true).find(" FD "), std::string::npos);
  EXPECT_NE(trc_row_text(fd64, true).find(right("64", 10) + "   "), std::string::npos);
  // Here 15 is the length code in decimal and 40 the byte count in hexadecimal: 0x40 is 64.
  EXPECT_NE(asc_row_text(fd64, true).find(right("1 0 d " + right("15 " + right("40", 3), 6), 14)),
            std::string::npos);

  // 13 bytes have no code: " DT " and 13 in TRC, F in ASC, 65535 raw.
  const TraceRow fd13 = can_row(1.0, 0x10, std::vector<std::uint8_t>(13, 0), true, false);
  EXPECT_NE(trc_row_text(fd13, false).find(" DT "), std::string::npos);
  EXPECT_NE(trc_row_text(fd13, false).find(right("13", 10) + "   "), std::string::npos);
  // F is also the code digit of a 64-byte frame, so only the byte count after it, 13 here, tells
  // the two apart.
  EXPECT_NE(asc_row_text(fd13, false).find(right("0 0 F 13", 14)), std::string::npos);
  // The raw form starts with 1 0 although this frame has no BRS; in the converted form above the
  // first digit follows the BRS flag. The final D is 13 in hexadecimal.
  EXPECT_NE(asc_row_text(fd13, true).find("1 0 d 65535   D"), std::string::npos);
  // 12 bytes without BRS: " FD " with code 9.
  const TraceRow fd12 = can_row(1.0, 0x10, std::vector<std::uint8_t>(12, 0), true, false);
  EXPECT_NE(trc_row_text(fd12, false).find(" FD "), std::string::npos);
  EXPECT_NE(trc_row_text(fd12, false).find(right("9", 10) + "   "), std::string::npos);
  EXPECT_NE(asc_row_text(fd12, false).find(right("0 0 9 12", 14)), std::string::npos);
}

TEST(TraceRows, ErrorFrames) {
  // Received CRC error, counter 7: TRC data 08 01 08 07 00.
  const TraceRow crc = error_row(4, 7, false);
  // The counter sits in the fourth data byte for a received error and in the fifth for a
  // transmitted one. The second byte, 01 or 00, shows the direction as well.
  EXPECT_EQ(trc_row_text(crc, false), right("2000.000", 20) + "  ER  " + right("1", 5) + " " +
                                          right("-", 10) + "    Rx " + right("5", 10) +
                                          "    08 01 08 07 00");
  // Transmitted acknowledgment error, counter 3: 08 00 19 00 03.
  EXPECT_NE(trc_row_text(error_row(5, 3, true), false).find("   08 00 19 00 03"), std::string::npos);
  // Raw TRC error frame: code 0x80 + t with t = 4 for CRC.
  EXPECT_EQ(trc_row_text(crc, true), right("2000.000", 20) + " " + right("1", 10) +
                                         " ErrorFrame Flags = 0x2 CodeExt = 0x2120 Code = 0x84 "
                                         "ID = 0 DLC = 0 Position = 0 Length = 0");

  // ASC bit error: received 0x80 / 0x2020, transmitted 0xC0 / 0x3000, raw 0x80 / 0x2020.
  const std::string rx = asc_row_text(error_row(1, 0, false), false);
  EXPECT_EQ(rx, right("2.000000", 20) + " " + right("1", 10) +
                    " ErrorFrame Flags = 0x2 CodeExt = 0x2020 Code = 0x80 ID = 0 DLC = 0 "
                    "Position = 0 Length = 0");
  EXPECT_NE(asc_row_text(error_row(1, 0, true), false).find("CodeExt = 0x3000 Code = 0xC0"),
            std::string::npos);
  // With the raw flag the direction no longer matters: the transmitted error gets the same numbers
  // as the received one.
  EXPECT_NE(asc_row_text(error_row(1, 0, true), true).find("CodeExt = 0x2020 Code = 0x80"),
            std::string::npos);
  // Codes 6 and above count as code 0 (t = 3).
  EXPECT_NE(asc_row_text(error_row(9, 0, false), false).find("Code = 0x83"), std::string::npos);

  // CST: named errors; the raw flag makes it a failure.
  EXPECT_EQ(cst_row_text(error_row(1, 5, false), false).value(),
            "2.000000,CAN 0,,Rx,0,Bit Error; Code: 1; Count: 5");
  // CST keeps the real number of an unknown code, 7 here, whereas ASC folds such codes into code
  // 0.
  EXPECT_EQ(cst_row_text(error_row(7, 2, true), false).value(),
            "2.000000,CAN 0,,Tx,0,Unknown; Code: 7; Count: 2");
  EXPECT_FALSE(cst_row_text(error_row(1, 5, false), true).has_value());
}

TEST(TraceRows, LinFrames) {
  const std::string plain = asc_row_text(lin_row(0), false);
  EXPECT_EQ(plain, right("0.250000", 20) + " " + right("L2", 10) + " " + right("21", 10) +
                       "    Rx " + right(sp(right("2", 6)), 14) + " 11 22  checksum = 0");
  // Checksum error (also with a transmit error): CSErr as the fourth column.
  const std::string cs = asc_row_text(lin_row(4 | 8), false);
  EXPECT_EQ(cs, right("0.250000", 20) + " " + right("L2", 10) + " " + right("21", 10) + " " +
                    right("CSErr", 15) + "    Rx " + right(sp(right("2", 6)), 14) +
                    " 11 22  checksum = 0");
  // A transmit error alone ends the line after its name, with no direction, length or data.
  EXPECT_EQ(asc_row_text(lin_row(8), false),
            right("0.250000", 20) + " " + right("L2", 10) + " " + right("21", 10) + " " +
                right("TransmErr", 15));
  EXPECT_EQ(asc_row_text(lin_row(2), false), "");
  // LIN frames have no TRC or CST form.
  EXPECT_EQ(trc_row_text(lin_row(0), false), "");
  // value() throws on a failure, so this also proves that the call succeeded with an empty text.
  EXPECT_EQ(cst_row_text(lin_row(0), false).value(), "");
}

TEST(TraceRows, TriggerValueAndHiddenRows) {
  TraceRow t;
  t.time = 3.0;
  t.row = TriggerEventRow{"Start", 2};
  EXPECT_EQ(trc_row_text(t, false), right("3000.000", 20) + "  EV  " + right("-", 5) +
                                        " Trigger Start = 2");
  // A trigger event has a TRC line only without the raw flag.
  EXPECT_EQ(trc_row_text(t, true), "");
  EXPECT_EQ(asc_row_text(t, false), "");
  EXPECT_EQ(cst_row_text(t, false).value(), "");
  TraceRow v;
  v.row = SignalValueRow{"ADC 1", 1.0};
  EXPECT_EQ(asc_row_text(v, false), "");
  EXPECT_EQ(trc_row_text(v, false), "");

  // The same kind of frame prints in all three formats when visible, so the empty texts below come
  // from the hidden flag alone.
  TraceRow hidden = can_row(1.0, 0x123, {1});
  hidden.hidden = true;
  EXPECT_EQ(asc_row_text(hidden, false), "");
  EXPECT_EQ(trc_row_text(hidden, false), "");
  EXPECT_EQ(cst_row_text(hidden, false).value(), "");
}

TEST(TraceRows, NegativeTimes) {
  const TraceRow r = can_row(-0.5, 0x1, {});
  // Converted TRC clamps a time before zero to 0.000, while raw TRC and ASC keep the sign. Only
  // the 20-character time column is compared.
  EXPECT_EQ(trc_row_text(r, false).substr(0, 20), right("0.000", 20));
  EXPECT_EQ(trc_row_text(r, true).substr(0, 20), right("-500.000", 20));
  EXPECT_EQ(asc_row_text(r, false).substr(0, 20), right("-0.500000", 20));
}

TEST(TraceRows, HexBytesAndDlcCodes) {
  EXPECT_EQ(hex_bytes_text(std::vector<std::uint8_t>{}), "");
  EXPECT_EQ(hex_bytes_text(std::vector<std::uint8_t>{0x0F}), "0F");
  EXPECT_EQ(hex_bytes_text(std::vector<std::uint8_t>{0x0A, 0x1B}), "0A 1B");
  // A code of -1 marks a length without a code. CAN FD has no lengths between 8 and 12 or above
  // 64, so 9, 10 and 65 must give no value.
  const std::pair<std::size_t, int> codes[] = {{0, 0},   {8, 8},   {9, -1},  {10, -1}, {12, 9},
                                               {16, 10}, {20, 11}, {24, 12}, {32, 13}, {48, 14},
                                               {64, 15}, {65, -1}};
  for (auto [len, code] : codes) {
    auto c = fd_dlc_code(len);
    if (code < 0) {
      EXPECT_FALSE(c) << len;
    } else {
      EXPECT_EQ(c, code) << len;
    }
  }
}

TEST(TraceRows, JtdFrames) {
  // The fields are data, time in milliseconds, identifier, bus and length. 0x7FF and 0x800 lie on
  // either side of the 11-bit limit, and 0x80000123 has its top bit set, which marks it as
  // extended although 0x123 would fit 11 bits.
  const std::vector<JtdCanFrame> frames = {
      {{1, 2}, 1500, 0x123, 0, 2},
      {{}, 0, 0x1ABCDE, 1, 0},
      {{}, 0, 0x8000'0123u, 0, 0},
      {{}, 0, 0x7FF, 0, 0},
      {{}, 0, 0x800, 0, 0},
      {{1, 2, 3}, 0, 0x10, 0, 15},
  };
  const auto rows = jtd_frame_rows(frames);
  // Stops the test on a wrong count, since the lines below index rows directly.
  ASSERT_EQ(rows.size(), frames.size());
  const auto& first = std::get<CanFrameRow>(rows[0].row);
  EXPECT_EQ(first.id, 0x123u);
  EXPECT_EQ(first.length, 2);
  EXPECT_EQ(first.bus, 0);
  EXPECT_FALSE(first.extended || first.fd || first.tx || first.brs || first.remote);
  EXPECT_DOUBLE_EQ(rows[0].time, 1.5);
  EXPECT_EQ(rows[0].stamp, 1500u);
  EXPECT_TRUE(std::get<CanFrameRow>(rows[1].row).extended);
  EXPECT_EQ(std::get<CanFrameRow>(rows[1].row).bus, 1);
  EXPECT_EQ(std::get<CanFrameRow>(rows[2].row).id, 0x123u);
  EXPECT_TRUE(std::get<CanFrameRow>(rows[2].row).extended);
  EXPECT_FALSE(std::get<CanFrameRow>(rows[3].row).extended);
  EXPECT_TRUE(std::get<CanFrameRow>(rows[4].row).extended);
  // A length of 15 is capped at 8, yet the data keeps its three bytes, so length and data.size()
  // may differ in these rows.
  EXPECT_EQ(std::get<CanFrameRow>(rows[5].row).length, 8);
  EXPECT_EQ(std::get<CanFrameRow>(rows[5].row).data.size(), 3u);
  EXPECT_TRUE(jtd_frame_rows({}).empty());
}

}  // namespace
