// Exports the sample log of the BLF export tests (every bus record kind the
// export writes, and some it passes over) with write_blf, as a log export
// does: through the cancellable writer into a temporary file that replaces
// the target on commit. Writes export.blf and export_legacy.blf.
//
// Usage: blf_records_export <folder>

#include <cstdio>
#include <filesystem>
#include <string>

#include "blf_records_fixture.hpp"
#include "fenwyr_files/blf_records.hpp"
#include "fenwyr_files/export/cancel.hpp"
#include "zvd/reader.hpp"

namespace {

bool write(const zvd::reader::ZvdReader& reader, const std::filesystem::path& path, bool legacy) {
  auto stream = fenwyr_files::export_::create_cancellable_writer(path, fenwyr_files::export_::ExportCancel());
  if (!stream) return false;
  auto done = fenwyr_files::blf::write_blf(reader, std::move(*stream), legacy);
  if (!done) {
    std::fprintf(stderr, "blf_records_export: %s\n", done.error().text().c_str());
    return false;
  }
  return static_cast<bool>(done->commit());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: blf_records_export <folder>\n");
    return 2;
  }
  const std::filesystem::path dir = argv[1];
  auto reader = zvd::reader::open_reader(zvd::reader::LogSource::memory(blf_records_fixture::sample_log()),
                                         "log_20261216_134530", true);
  if (!reader) {
    std::fprintf(stderr, "blf_records_export: %s\n", reader.error().text().c_str());
    return 1;
  }
  if (!write(*reader, dir / "export.blf", false) || !write(*reader, dir / "export_legacy.blf", true)) return 1;
  return 0;
}
