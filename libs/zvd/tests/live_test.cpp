/*
 * Exercises live decoding of a ZVD stream against a hand-built logger configuration, then the
 * lookup of channel positions and the rows shown for single records. The decoding tests join a
 * reader and a selection of signals into a LiveDecoder, feed it 512-byte sectors and compare the
 * values that come back. The decoder keeps state between calls, so sectors must be decoded in
 * stream order with the same object whenever a message spans two of them. The other tests need no
 * decoder: one builds a position map from a selection, the other fills in parsed records by hand
 * and looks at the rows they give.
 */
#include "zvd/live_decode.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <memory>
#include <random>

#include "values_fixture.hpp"
#include "zvd/trace.hpp"

namespace {

namespace fx = values_fixture;
using namespace zvd::live_decode;
using dbc::model::DbcMessage;
using dbc::model::DbcMsgType;
using dbc::model::DbcSignal;
using dbc::model::DbcSignalType;
using zvd::blocks::PropValue;
using zvd::live::LiveValue;

// CAN bus 0 (interface 1, message block 2), an ADC (3), a thermocouple (4),
// a CAN signal the logger computes (5), LIN bus 0 (interface 6, message 7),
// a trigger (8).
zvd::blocks::ZvdConfig live_config() {
  // The last argument of add is the block number. Records name their block by it, and blocks refer
  // to each other by it, so changing a number here also means changing the records in the tests.
  auto c = fx::base_config(10);
  fx::set(fx::add(c, 2, 1), "PhysicalNumber", PropValue::u8(0));
  fx::set(fx::add(c, 3, 2), "InterfaceUID", PropValue::u16(1));
  fx::set(fx::add(c, 10, 3), "PhysicalNumber", PropValue::u8(1));
  fx::add(c, 38, 4);
  // Ties the computed signal to message block 2, yet its samples arrive under its own number 5 and
  // are decoded like those of an analog channel.
  fx::set(fx::add(c, 4, 5), "MessageUID", PropValue::u16(2));
  fx::set(fx::add(c, 32, 6), "PhysicalNumber", PropValue::u8(0));
  fx::set(fx::add(c, 33, 7), "InterfaceID", PropValue::u16(6));
  fx::set(fx::add(c, 18, 8), "name", PropValue::text("Start"));
  return c;
}

// The mode is the multiplexor value under which a ModeDependent signal is present; for the other
// types the tests leave it at 0.
DbcSignal sig(const char* name, std::uint16_t start, std::uint16_t bits,
              DbcSignalType type = DbcSignalType::Standard, std::uint64_t mode = 0,
              double factor = 1.0) {
  DbcSignal s;
  s.Name = name;
  s.Units = "u";
  s.StartBit = start;
  s.BitCount = bits;
  s.Type = type;
  s.Mode = mode;
  // A factor of 1.0 leaves the conversion at its default, so the value is expected to equal the
  // raw number.
  if (factor != 1.0) {
    s.Conversion.Type = dbc::model::ConversionType::Formula;
    s.Conversion.Formula = dbc::model::linear_formula(factor, 0.0);
  }
  return s;
}

// The order of the calls fixes the indices the tests expect: M is message entry 0 and J entry 1,
// and within M the signals Mux, A, B and Plain are 0 to 3.
fenwyr_files::export_::ExportSelection live_selection() {
  namespace ex = fenwyr_files::export_;
  ex::ExportSelection sel;
  DbcMessage m;
  m.Name = "M";
  m.CANID = 0x100;
  // All signals of M are added through this reference before the next entry is made, so it is not
  // used once the list may have grown.
  auto& e = ex::message_entry(sel.messages, 0, m);
  ex::add_message_channels(e, sig("Mux", 0, 8, DbcSignalType::Mode));
  ex::add_message_channels(e, sig("A", 8, 8, DbcSignalType::ModeDependent, 1));
  // B lies on the same bits as A, so only the multiplexor value decides which of them a frame
  // holds: 1 gives A, 2 gives B.
  ex::add_message_channels(e, sig("B", 8, 8, DbcSignalType::ModeDependent, 2));
  ex::add_message_channels(e, sig("Plain", 16, 8));
  DbcMessage j;
  j.Name = "J";
  // The low byte FE is a source address. The test sends the same parameter group FEF1 from source
  // 3A and still expects a match, so that byte must not take part in the comparison.
  j.CANID = 0x18FEF1FE;
  j.MsgType = DbcMsgType::J1939PG;
  ex::add_message_channels(ex::message_entry(sel.messages, 0, j), sig("Speed", 8, 16, DbcSignalType::Standard, 0, 0.5));
  dbc::model::LdfMessage f;
  f.Name = "F";
  f.ID = 0x21;
  dbc::model::LdfSignal l;
  l.Name = "L";
  l.Units = "V";
  l.BitCount = 8;
  l.Conversion.Type = dbc::model::ConversionType::Formula;
  // Raw 4 becomes 4 * 0.5 + 1 = 3.0, the value expected from the LIN frame.
  l.Conversion.Formula = dbc::model::linear_formula(0.5, 1.0);
  ex::frame_entry(sel.frames, 0, f).selected.push_back(l);
  return sel;
}

// Gives the four bytes in the order the host stores them.
fx::Bytes f32(float v) {
  auto a = std::bit_cast<std::array<std::uint8_t, 4>>(v);
  return {a.begin(), a.end()};
}

TEST(LiveDecoding, StreamSplitAcrossSectors) {
  auto reader = std::make_shared<const zvd::reader::ZvdReader>(fx::bare_reader(live_config(), 1e-5));
  LiveDecoder d = build_live_decoder(reader, live_selection());
  // The work buffer is not allocated when the decoder is built; it has its full size after the
  // first decode call.
  EXPECT_TRUE(d.sector_state.work.empty());
  EXPECT_EQ(d.channels.size(), 2u);  // the ADC and the computed signal; no TC, no trigger

  // A J1939 broadcast of 9 bytes in two packets from source 0x3A: the
  // announcement and the first packet in one sector, the second in the next.
  const fx::Bytes bam{0x20, 9, 0, 2, 0xFF, 0xF1, 0xFE, 0x00};
  // The first byte is the packet number, so the message starts at 0x11. Speed begins at bit 8,
  // which is the next byte, and reads 34 12 as 0x1234.
  const fx::Bytes p1{1, 0x11, 0x34, 0x12, 4, 5, 6, 7};
  // Packet 2 supplies the last two of the 9 bytes, 8 and 9; the FF bytes only pad the frame and
  // are not part of the message.
  const fx::Bytes p2{2, 8, 9, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  // Six records give five values: the two samples of blocks 3 and 5, and Mux, A and Plain from the
  // CAN frame. The thermocouple sample of block 4 yields nothing, and neither do the announcement
  // and first packet of the unfinished broadcast.
  const auto s1 = fx::sector({fx::sample_record(3, 100, f32(1.5f)), fx::sample_record(4, 100, f32(9.0f)),
                              fx::sample_record(5, 101, f32(-2.0f)),
                              fx::can_record(2, 200, 0x100, 0, {1, 10, 7}),
                              fx::can_record(2, 201, 0x18ECFF3A, 0x01, bam),
                              fx::can_record(2, 202, 0x18EBFF3A, 0x01, p1)});
  // The two LIN records differ only in their second byte, where 0x04 marks a checksum error.
  const auto s2 = fx::sector({fx::can_record(2, 300, 0x18EBFF3A, 0x01, p2),
                              fx::five_byte_record(7, 301, {0x21, 0x00, 0, 0, 0}, {4}),
                              fx::five_byte_record(7, 302, {0x21, 0x04, 0, 0, 0}, {4}),
                              fx::can_record(2, 303, 0x100, 0, {2, 10, 7})});

  const auto v1 = decode_live_values(d, s1);
  ASSERT_EQ(d.sector_state.work.size(), kWorkBufferSize);
  // Asserted rather than expected, because the lines below index the vector and would read past
  // its end if it were shorter.
  ASSERT_EQ(v1.size(), 5u);
  EXPECT_EQ(v1[0].source, zvd::live::kSourceChannel);
  EXPECT_EQ(v1[0].uid, 3);
  EXPECT_EQ(v1[0].group, "Inputs");
  EXPECT_EQ(v1[0].name, "ADC 1");
  EXPECT_EQ(v1[0].unit, "Volt");
  EXPECT_DOUBLE_EQ(v1[0].value, 1.5);
  // A float sample is not reported as an exact raw value, while the integer CAN signal M.A below
  // is.
  EXPECT_FALSE(v1[0].raw_exact);
  EXPECT_DOUBLE_EQ(v1[0].time, 100 * 1e-5);
  EXPECT_EQ(v1[1].uid, 5);
  EXPECT_DOUBLE_EQ(v1[1].value, -2.0);
  EXPECT_EQ(v1[2].name, "M.Mux");
  EXPECT_EQ(v1[3].name, "M.A");
  EXPECT_DOUBLE_EQ(v1[3].value, 10);
  // The signal number is the index in the list of selected signals, not a count of the values this
  // frame gave.
  EXPECT_EQ(v1[3].signal, 1u);
  EXPECT_EQ(v1[3].group, "CAN0");
  EXPECT_TRUE(v1[3].raw_exact);
  EXPECT_EQ(v1[4].name, "M.Plain");
  EXPECT_DOUBLE_EQ(v1[4].value, 7);

  // Uses the same decoder as the first sector, since the announcement and packet 1 are held in its
  // state. A fresh one could not complete the broadcast.
  const auto v2 = decode_live_values(d, s2);
  ASSERT_EQ(v2.size(), 5u);
  // The source address is appended to the name in hex, which keeps the same signal from different
  // senders apart.
  EXPECT_EQ(v2[0].name, "J.Speed [SA 3A]");
  EXPECT_TRUE(v2[0].j1939);
  EXPECT_EQ(v2[0].source_address, 0x3A);
  EXPECT_EQ(v2[0].entry, 1u);
  EXPECT_DOUBLE_EQ(v2[0].raw, 0x1234);
  EXPECT_DOUBLE_EQ(v2[0].value, 0x1234 * 0.5);
  // The value carries the time of the packet that completed the message, tick 300, not that of the
  // announcement at 201.
  EXPECT_DOUBLE_EQ(v2[0].time, 300 * 1e-5);
  EXPECT_EQ(v2[1].source, zvd::live::kSourceLin);
  EXPECT_EQ(v2[1].name, "F.L");
  EXPECT_EQ(v2[1].group, "LIN0");
  EXPECT_DOUBLE_EQ(v2[1].value, 3.0);
  // The checksum error gives nothing; the second multiplexed frame gives B
  // (and the plain signal, which every frame carries).
  EXPECT_EQ(v2[2].name, "M.Mux");
  EXPECT_EQ(v2[3].name, "M.B");
  EXPECT_EQ(v2[3].signal, 2u);
  EXPECT_EQ(v2[4].name, "M.Plain");

  // Every byte after the sector stays zero.
  for (std::size_t i = 512; i < kWorkBufferSize; ++i) ASSERT_EQ(d.sector_state.work[i], 0) << i;
}

TEST(LiveDecoding, DiagnosticAnswerAssembledAcrossSectors) {
  namespace ex = fenwyr_files::export_;
  auto reader = std::make_shared<const zvd::reader::ZvdReader>(fx::bare_reader(live_config()));
  ex::ExportSelection sel;
  DbcMessage m;
  m.Name = "ECU";
  m.CANID = 0x7E8;
  auto& e = ex::message_entry(sel.messages, 0, m);
  // Takes the signal by value and returns the changed copy, so a signal passed in, such as did,
  // keeps its own setting.
  auto uds = [](DbcSignal s) {
    s.UDS = 0x22;
    return s;
  };
  DbcSignal did = sig("Mode_0x22", 15, 16, DbcSignalType::Mode);
  did.ByteOrder = dbc::model::DbcByteOrder::Motorola;
  ex::add_message_channels(e, uds(did));
  // Temp and Other share their position and differ only in the identifier they belong to, so the
  // answer for F190 must give the first and not the second.
  ex::add_message_channels(e, uds(sig("Temp", 40, 8, DbcSignalType::ModeDependent, 0xF190)));
  ex::add_message_channels(e, uds(sig("Other", 40, 8, DbcSignalType::ModeDependent, 0xF191)));
  // Not marked with a service, so it is read from each raw 0x7E8 frame and not from the assembled
  // answer.
  ex::add_message_channels(e, sig("Plain", 0, 8));
  // The selection is moved into the decoder, so sel must not be used after this line.
  LiveDecoder d = build_live_decoder(reader, std::move(sel));

  // The logger asks 22 F1 90 on 0x7E0; the answer announces 20 bytes in its
  // first frame, the logger's flow control follows, and the two
  // consecutive frames arrive in the next sector.
  const auto s1 = fx::sector({
      fx::can_record(2, 10, 0x7E0, 0x10, {0x03, 0x22, 0xF1, 0x90, 0, 0, 0, 0}),
      fx::can_record(2, 11, 0x7E8, 0x00, {0x10, 0x14, 0x62, 0xF1, 0x90, 0x41, 0x42, 0x43}),
      fx::can_record(2, 12, 0x7E0, 0x10, {0x30, 0x00, 0x00, 0, 0, 0, 0, 0}),
  });
  const auto s2 = fx::sector({
      fx::can_record(2, 13, 0x7E8, 0x00, {0x21, 1, 2, 3, 4, 5, 6, 7}),
      fx::can_record(2, 14, 0x7E8, 0x00, {0x22, 8, 9, 10, 11, 12, 13, 14}),
  });
  const auto v1 = decode_live_values(d, s1);
  // Only the 0x7E8 frame counts, as 0x7E0 is not selected. Its answer has 6 of 20 bytes so far, so
  // just Plain appears, reading the raw first byte 0x10.
  ASSERT_EQ(v1.size(), 1u);
  EXPECT_EQ(v1[0].name, "ECU.Plain");
  EXPECT_DOUBLE_EQ(v1[0].value, 0x10);

  const auto v2 = decode_live_values(d, s2);
  // Each consecutive frame gives Plain once. The second also completes the answer, 6 + 7 + 7 = 20
  // bytes, and adds Mode_0x22 and Temp after the raw values.
  ASSERT_EQ(v2.size(), 4u);
  EXPECT_EQ(v2[0].name, "ECU.Plain");
  EXPECT_EQ(v2[1].name, "ECU.Plain");
  // The assembled answer decodes only the signals of service 0x22, and of
  // those only the ones of its identifier F1 90.
  EXPECT_EQ(v2[2].name, "ECU.Mode_0x22");
  EXPECT_DOUBLE_EQ(v2[2].value, 0xF190);
  EXPECT_EQ(v2[3].name, "ECU.Temp");
  EXPECT_DOUBLE_EQ(v2[3].value, 0x41);
  EXPECT_DOUBLE_EQ(v2[3].time, 14 * 1e-5);
}

TEST(LiveDecoding, MultiplexorBeyondTheFrameLeavesOnlyPlainSignals) {
  auto reader = std::make_shared<const zvd::reader::ZvdReader>(fx::bare_reader(live_config()));
  auto sel = live_selection();
  // Move the multiplexor past the data: its group keeps no usable value.
  auto& e = sel.messages[0];
  fenwyr_files::export_::ExportSelection copy;
  // Takes over the name and CAN ID of M, but the entry starts without signals so that a different
  // multiplexor can be put in.
  auto& ne = fenwyr_files::export_::message_entry(copy.messages, 0, e.message);
  // Bit 40 lies beyond the 24 bits of the three-byte frame sent below. Without a multiplexor value
  // A cannot be chosen, even though its own byte is present.
  fenwyr_files::export_::add_message_channels(ne, sig("Mux", 40, 8, DbcSignalType::Mode));
  fenwyr_files::export_::add_message_channels(ne, sig("A", 8, 8, DbcSignalType::ModeDependent, 1));
  fenwyr_files::export_::add_message_channels(ne, sig("Plain", 16, 8));
  LiveDecoder d = build_live_decoder(reader, std::move(copy));
  const auto values = decode_live_values(d, fx::sector({fx::can_record(2, 1, 0x100, 0, {1, 10, 7})}));
  ASSERT_EQ(values.size(), 1u);
  EXPECT_EQ(values[0].name, "M.Plain");
}

TEST(LiveDecoding, RejectedSectorGivesNothing) {
  auto reader = std::make_shared<const zvd::reader::ZvdReader>(fx::bare_reader(live_config()));
  LiveDecoder d = build_live_decoder(reader, live_selection());
  // A record with a first part of 3 bytes makes the collectors drop the sector.
  auto bad = fx::sector({fx::sample_record(3, 1, f32(1.0f)), fx::record(3, {1, 2, 3}, {})});
  // The valid sample ahead of the bad record is lost too: a sector is taken as a whole or not at
  // all.
  EXPECT_TRUE(decode_live_values(d, bad).empty());
  EXPECT_TRUE(decode_live_sector(d.sector_state, *reader, bad).empty());
}

TEST(LiveDecoding, HostileSectorsStayInsideTheSelection) {
  // Random bytes behind plausible record headers: whatever the stream
  // holds, values name only entries and signals the selection has, and the
  // work buffer never grows or keeps stale bytes.
  auto reader = std::make_shared<const zvd::reader::ZvdReader>(fx::bare_reader(live_config()));
  LiveDecoder d = build_live_decoder(reader, live_selection());
  // The fixed seed makes each run produce the same sectors, so a failure can be repeated.
  std::mt19937 rng(1234);
  // Covers the CAN and LIN message blocks, both sample channels, the trigger, and 99, which has no
  // block in the configuration.
  const std::uint16_t uids[] = {2, 3, 5, 7, 8, 99};
  std::size_t values = 0;
  for (int round = 0; round < 3000; ++round) {
    fx::Bytes sector(512);
    for (auto& b : sector) b = static_cast<std::uint8_t>(rng());
    // Even rounds get a well-formed chain of records; odd rounds stay fully random, including the
    // length in the first two bytes.
    if (round % 2 == 0) {
      // A chain of records with random parts.
      std::size_t pos = 2;
      // Reserves room for the largest record, a 4-byte header with parts of 9 and 8 bytes, before
      // the sizes are drawn, so the writes stay inside the sector. The second condition ends the
      // chain early in about one case of eight.
      while (pos + 4 + 9 + 8 <= 512 && rng() % 8 != 0) {
        const std::uint16_t uid = uids[rng() % std::size(uids)];
        // Frame records have a first part of 9 bytes and samples one of 4. The size is drawn apart
        // from the block number, so many records pair a block with the wrong size.
        const std::uint8_t n1 = static_cast<std::uint8_t>(rng() % 2 ? 9 : 4);
        const std::uint8_t n2 = static_cast<std::uint8_t>(rng() % 9);
        // Only the header is written; both parts keep the random bytes already there.
        sector[pos] = static_cast<std::uint8_t>(uid);
        sector[pos + 1] = static_cast<std::uint8_t>(uid >> 8);
        sector[pos + 2] = n1;
        sector[pos + 3] = n2;
        pos += 4u + n1 + n2;
      }
      // The length is stored low byte first and leaves out its own two bytes: one record with
      // parts of 4 and 4 ends at 14 and gives 12.
      sector[0] = static_cast<std::uint8_t>(pos - 2);
      sector[1] = static_cast<std::uint8_t>((pos - 2) >> 8);
    }
    for (const LiveValue& v : decode_live_values(d, sector)) {
      ++values;
      if (v.source == zvd::live::kSourceCan) {
        ASSERT_LT(v.entry, d.selection.messages.size());
        ASSERT_LT(v.signal, d.selection.messages[v.entry].selected.size());
      } else if (v.source == zvd::live::kSourceLin) {
        ASSERT_LT(v.entry, d.selection.frames.size());
        ASSERT_LT(v.signal, d.selection.frames[v.entry].selected.size());
      } else {
        // Values from neither bus are named by block number, which must be one the decoder listed
        // when it was built.
        ASSERT_TRUE(d.channels.contains(v.uid));
      }
    }
    ASSERT_EQ(d.sector_state.work.size(), kWorkBufferSize);
  }
  for (std::size_t i = 512; i < kWorkBufferSize; ++i) ASSERT_EQ(d.sector_state.work[i], 0);
  EXPECT_GT(values, 0u);  // the records did reach the decoders
}

TEST(LiveChannelPositions, KeysAndPositions) {
  namespace ex = fenwyr_files::export_;
  EXPECT_TRUE(zvd::live::live_channel_positions({}).empty());
  ex::ExportSelection sel;
  DbcMessage empty;
  empty.CANID = 0x50;
  ex::message_entry(sel.messages, 0, empty);  // no signals, still takes position 0
  DbcMessage m;
  m.CANID = 0x21;
  auto& e = ex::message_entry(sel.messages, 0, m);
  ex::add_message_channels(e, sig("X", 0, 8));
  // A second X in the same message must not replace the first; their keys differ in the last
  // field, 0 and 1.
  ex::add_message_channels(e, sig("X", 8, 8));
  dbc::model::LdfMessage f;
  f.ID = 0x21;
  dbc::model::LdfSignal l;
  l.Name = "X";
  ex::frame_entry(sel.frames, 0, f).selected.push_back(l);
  // Same key as entry 1 (built by hand): the later position wins.
  sel.messages.push_back(sel.messages[1]);

  const auto map = zvd::live::live_channel_positions(sel);
  // Two keys come from the CAN signals and one from the LIN signal. The message without signals
  // adds none, and the copied entry reuses the two CAN keys.
  EXPECT_EQ(map.size(), 3u);
  using zvd::live::LiveChannelKey;
  using zvd::live::LiveChannelPosition;
  EXPECT_EQ(map.at(LiveChannelKey{"X", 0x21, 0, 0, 0, 0}), (LiveChannelPosition{2, 0, 0}));
  EXPECT_EQ(map.at(LiveChannelKey{"X", 0x21, 0, 0, 0, 1}), (LiveChannelPosition{2, 0, 1}));
  // Name and ID equal those of the CAN signals, but the third and fourth fields differ, so LIN and
  // CAN channels do not collide.
  EXPECT_EQ(map.at(LiveChannelKey{"X", 0x21, 1, 255, 0, 0}), (LiveChannelPosition{0, 1, 0}));
}

TEST(RecordTraceRows, ByRecordKind) {
  using namespace zvd::trace;
  const auto reader = fx::bare_reader(live_config());
  zvd::collectors::ParsedRecord can;
  // 0x1D sets bits 0, 2, 3 and 4, which come back as extended, fd, brs and tx; bit 1 is clear and
  // remote is false.
  can.head = zvd::collectors::CanFrameHead{150000, 0x123, 0x1D};
  // The top byte is the size of the second part, the next byte that of the first, and the low 16
  // bits are the block number: here 2, 9 and block 2.
  can.header = (2u << 24) | (9u << 16) | 2;
  can.data.assign(std::vector<std::uint8_t>{1, 2});
  // The row takes its bus from the record; the configuration puts block 2 on bus 0, yet 1 is
  // expected.
  can.bus = 1;
  auto rows = record_trace_rows(reader, can, 10, false);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_DOUBLE_EQ(rows[0].time, 1.5);
  EXPECT_EQ(rows[0].stamp, 150000u);
  // Refers into rows, so it must not be used once rows is assigned again further down.
  const auto& c = std::get<CanFrameRow>(rows[0].row);
  EXPECT_TRUE(c.extended && c.fd && c.brs && c.tx && !c.remote);
  EXPECT_EQ(c.bus, 1);
  EXPECT_EQ(c.data, (std::vector<std::uint8_t>{1, 2}));

  // An assembled message: hidden, its length the gathered data unless raw.
  zvd::collectors::ParsedRecord assembled = can;
  assembled.assembled = true;
  assembled.assembled_kind = zvd::collectors::kAssembledJ1939;
  assembled.header = (4u << 24) | (9u << 16) | 2;  // N2 = 20 mod 256 written as 4
  assembled.data.assign(std::vector<std::uint8_t>(20, 0xAB));
  rows = record_trace_rows(reader, assembled, 10, false);
  EXPECT_TRUE(rows[0].hidden);
  EXPECT_EQ(std::get<CanFrameRow>(rows[0].row).length, 20);
  rows = record_trace_rows(reader, assembled, 10, true);
  // With raw set, the size in the header counts: 4 of the 20 gathered bytes are kept.
  EXPECT_EQ(std::get<CanFrameRow>(rows[0].row).length, 4);
  EXPECT_EQ(std::get<CanFrameRow>(rows[0].row).data.size(), 4u);
  // Assembled diagnostic messages give no row at all, not even a hidden one.
  assembled.diagnostic = true;
  EXPECT_TRUE(record_trace_rows(reader, assembled, 10, false).empty());

  zvd::collectors::ParsedRecord err;
  // The five bytes hold a flag byte and two error slots. Bytes 1 and 3 form the first slot, here 4
  // and 7, and bytes 2 and 4 the second, which is empty because byte 2 is 0.
  err.head = zvd::collectors::CanErrorHead{10, {0x02, 4, 0, 7, 0}};
  rows = record_trace_rows(reader, err, 10, false);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(std::get<CanErrorRow>(rows[0].row), (CanErrorRow{0, true, 0, 4, 7}));
  // Both slots are filled now, so one record gives two rows; the second is numbered 1 and holds 5
  // and 3.
  err.head = zvd::collectors::CanErrorHead{10, {0x00, 4, 5, 7, 3}};
  rows = record_trace_rows(reader, err, 10, false);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(std::get<CanErrorRow>(rows[1].row), (CanErrorRow{1, false, 0, 5, 3}));
  // Bytes 1 and 2 decide whether a slot counts, so the 7 and 3 left in the other two bytes give no
  // rows.
  err.head = zvd::collectors::CanErrorHead{10, {0x00, 0, 0, 7, 3}};
  EXPECT_TRUE(record_trace_rows(reader, err, 10, false).empty());

  zvd::collectors::ParsedRecord lin;
  // 0x05 combines the sent flag with the checksum error 0x04. The trace still shows such a frame
  // with its data, whereas live decoding gives no values for it.
  lin.head = zvd::collectors::LinFrameHead{10, {0x21, 0x05, 0, 0, 0}};
  lin.header = (1u << 24) | (9u << 16) | 7;
  lin.data.assign(std::vector<std::uint8_t>{9});
  rows = record_trace_rows(reader, lin, 10, false);
  const auto& l = std::get<LinFrameRow>(rows.at(0).row);
  EXPECT_EQ(l.id, 0x21);
  EXPECT_TRUE(l.tx && l.checksum_error && !l.no_response && !l.transmit_error);
  EXPECT_EQ(l.data, (std::vector<std::uint8_t>{9}));

  zvd::collectors::ParsedRecord sample;
  sample.head = zvd::collectors::SampleHead{10};
  sample.header = (4u << 24) | (4u << 16) | 3;
  sample.data.assign(f32(2.5f));
  rows = record_trace_rows(reader, sample, 10, false);
  EXPECT_EQ(std::get<SignalValueRow>(rows.at(0).row), (SignalValueRow{"ADC 1", 2.5}));
  sample.data.assign(std::vector<std::uint8_t>{1});  // too short: the value is 0
  rows = record_trace_rows(reader, sample, 10, false);
  EXPECT_EQ(std::get<SignalValueRow>(rows.at(0).row).value, 0.0);
  sample.header = (4u << 24) | (4u << 16) | 99;  // no block
  EXPECT_TRUE(record_trace_rows(reader, sample, 10, false).empty());

  zvd::collectors::ParsedRecord trigger;
  trigger.head = zvd::collectors::TriggerHead{};
  trigger.header = (1u << 24) | (4u << 16) | 8;
  trigger.data.assign(std::vector<std::uint8_t>{3});
  rows = record_trace_rows(reader, trigger, 10, false);
  EXPECT_EQ(std::get<TriggerEventRow>(rows.at(0).row), (TriggerEventRow{"Start", 3}));
  // Only the header changes, and the data byte 3 is still there, so it is the sizes that mark the
  // record as one to leave out.
  trigger.header = (0u << 24) | (32u << 16) | 8;  // a pre-buffer chain record
  EXPECT_TRUE(record_trace_rows(reader, trigger, 10, false).empty());
}

}  // namespace
