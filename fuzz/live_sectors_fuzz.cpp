// Hostile sectors of a live stream into the live decoder, with a fixed
// configuration (fuzz/live_sectors_config.zvd: CAN buses, logger channels, a
// trigger, LIN) and the bus signals of examples/sample.dbc chosen on every
// bus. The first byte chooses raw reading; the rest is cut into sectors.
// Nothing may crash, hang or read out of bounds.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "dbc/from_dbc.hpp"
#include "dbc/parser.hpp"
#include "zvd/live_decode.hpp"
#include "zvd/reader.hpp"

namespace {

struct Setup {
  std::shared_ptr<const zvd::reader::ZvdReader> config;
  fenwyr_files::export_::ExportSelection selection;
};

const Setup& setup() {
  static const Setup s = [] {
    Setup out;
    auto log = zvd::reader::open_file(LIVE_CONFIG_LOG);
    if (!log) std::abort();
    out.config = std::make_shared<const zvd::reader::ZvdReader>(std::move(*log));

    std::ifstream in(SAMPLE_DBC, std::ios::binary);
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    auto parsed = dbc::parser::parse_bytes(text);
    if (!parsed) std::abort();
    const auto db = fenwyr_files::dbc_modes::from_dbc(*parsed);
    namespace ex = fenwyr_files::export_;
    for (std::uint8_t bus = 0; bus < 3; ++bus) {
      for (const auto& m : db.Messages) {
        auto& entry = ex::message_entry(out.selection.messages, bus, m);
        for (const auto& s : m.Items) ex::add_message_channels(entry, s);
      }
    }
    return out;
  }();
  return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace ld = zvd::live_decode;
  if (size == 0) return 0;
  const Setup& s = setup();
  ld::LiveDecoder decoder = ld::build_live_decoder(s.config, s.selection);
  decoder.sector_state.raw = (data[0] & 1) != 0;
  // Whole sectors, and a last short one as the stream may end inside it.
  for (std::size_t at = 1; at < size; at += zvd::reader::kSectorSize) {
    const std::size_t n = std::min(zvd::reader::kSectorSize, size - at);
    (void)ld::decode_live_values(decoder, std::span(data + at, n));
  }
  return 0;
}
