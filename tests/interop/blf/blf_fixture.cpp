// Writes the BLF files that read_blf.py checks. Frame i (0-based) follows
// formulas the script computes on its own:
//   time i * 0.00025 + 0.001 s; bus i % 4; kind by i % 10:
//   0-5 classic CAN: extended when i % 3 == 0 (id (i * 104729) & 0x1FFFFFFF,
//       else (i * 7919) % 0x800), remote when i % 17 == 0 (no data), DLC i % 9,
//       data (i + j) & 0xFF, transmitted when i is odd;
//   6-7 CAN FD: byte count [0,1,5,8,12,13,20,33,64][i % 9], bit-rate switch
//       when i % 4 == 0, extended when i % 5 == 0 (ids as above), data
//       (3i + j) & 0xFF, transmitted when i is odd, remote flag when
//       i % 17 == 0 (kept as the record had it);
//   8   CAN error: code i % 7, error flag when (i / 10) % 2 == 1;
//   9   LIN: id i % 64, DLC (i / 10) % 10, data (0x40 + i + j) & 0xFF for
//       min(DLC, 8) bytes, variant (i / 10) % 4: plain, checksum error,
//       no response, second error bit only; transmitted when (i / 10) % 3 == 0.
// With "classic" every frame is of kind 0.

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "fenwyr_files/blf.hpp"
#include "fenwyr_files/export/cancel.hpp"

namespace blf = fenwyr_files::blf;

namespace {

std::uint32_t can_id(std::uint32_t i, bool extended) {
  return extended ? (i * 104729u) & 0x1FFFFFFFu : (i * 7919u) % 0x800u;
}

bool write(const std::filesystem::path& path, std::uint32_t n, bool legacy, bool classic) {
  using namespace std::chrono;
  const blf::DateTime start = local_days{year{2026} / 12 / 16} + hours{13} + minutes{45} + seconds{30} + milliseconds{250};
  // The export's own output: a temporary file beside the target behind the
  // cancellable writer, renamed into place on commit.
  auto stream = fenwyr_files::export_::create_cancellable_writer(path, fenwyr_files::export_::ExportCancel());
  if (!stream) return false;
  auto w = blf::BlfWriter<fenwyr_files::export_::CancellableWriter>::open(std::move(*stream), start, legacy);
  if (!w) return false;
  blf::FrameEncoder enc(legacy);
  static constexpr std::uint8_t kFdLengths[9] = {0, 1, 5, 8, 12, 13, 20, 33, 64};
  std::vector<std::uint8_t> data;
  for (std::uint32_t i = 0; i < n; ++i) {
    const double t = static_cast<double>(i) * 0.00025 + 0.001;
    const std::uint64_t ts = blf::frame_timestamp_ns(t, legacy);
    const auto bus = static_cast<std::uint8_t>(i % 4);
    const std::uint32_t kind = classic ? 0 : i % 10;
    blf::BusFrame frame;
    data.clear();
    if (kind <= 5) {
      blf::CanFrame f;
      f.extended = i % 3 == 0;
      f.id = can_id(i, f.extended);
      f.remote = i % 17 == 0;
      f.length = static_cast<std::uint8_t>(i % 9);
      f.transmitted = i % 2 == 1;
      f.bus = bus;
      if (!f.remote)
        for (std::uint32_t j = 0; j < f.length; ++j) data.push_back(static_cast<std::uint8_t>((i + j) & 0xFF));
      f.data = data;
      frame = f;
    } else if (kind <= 7) {
      blf::CanFrame f;
      f.fd = true;
      f.length = kFdLengths[i % 9];
      f.bit_rate_switch = i % 4 == 0;
      f.extended = i % 5 == 0;
      f.id = can_id(i, f.extended);
      f.remote = i % 17 == 0;
      f.transmitted = i % 2 == 1;
      f.bus = bus;
      for (std::uint32_t j = 0; j < f.length; ++j) data.push_back(static_cast<std::uint8_t>((3 * i + j) & 0xFF));
      f.data = data;
      frame = f;
    } else if (kind == 8) {
      frame = blf::CanErrorFrame{bus, (i / 10) % 2 == 1, static_cast<std::uint8_t>(i % 7)};
    } else {
      blf::LinFrame f;
      f.id = static_cast<std::uint8_t>(i % 64);
      f.dlc = static_cast<std::uint8_t>((i / 10) % 10);
      f.bus = bus;
      const std::uint32_t variant = (i / 10) % 4;
      f.checksum_error = variant == 1;
      f.no_response = variant == 2;
      f.second_error = variant == 3;
      f.transmitted = (i / 10) % 3 == 0;
      for (std::uint32_t j = 0; j < f.dlc && j < 8; ++j) data.push_back(static_cast<std::uint8_t>((0x40 + i + j) & 0xFF));
      f.data = data;
      frame = f;
    }
    const auto object = enc.encode(frame, ts);
    if (object.empty()) continue;
    if (!w->append_object(object, ts)) return false;
  }
  auto done = std::move(*w).finish();
  if (!done) return false;
  return static_cast<bool>(done->commit());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: blf_fixture <folder>\n");
    return 2;
  }
  const std::filesystem::path dir = argv[1];
  const bool ok = write(dir / "padded.blf", 2000, false, false) && write(dir / "legacy.blf", 2000, true, false) &&
                  write(dir / "large.blf", 230000, false, true) && write(dir / "empty.blf", 0, false, false);
  if (!ok) {
    std::fprintf(stderr, "blf_fixture: writing failed\n");
    return 1;
  }
  return 0;
}
