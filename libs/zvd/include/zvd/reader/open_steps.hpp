#pragma once
// Opening a log step by step, for a reading that starts on the data
// sectors while the passes that order and summarise them still run:
// open_reader is these three steps one after the other.
//
// A reader past open_configuration alone reads its sectors in file order
// with no time windows (no chain, no timeline); once the other two steps
// have run on a copy of it, reads_like_file_order tells whether that
// reading was already the strict one.

#include <expected>
#include <string>

#include "zvd/reader.hpp"

namespace zvd::reader {

// The configuration area and what follows from it alone.
std::expected<ZvdReader, ZvdOpenError> open_configuration(LogSource source, std::string name,
                                                          bool length_prefix);
// The pre-buffer chain, and the repaired one where sector lengths are
// damaged: the order a strict reading takes.
std::expected<void, ZvdOpenError> find_chains(ZvdReader& reader);
// The time summary of the records (and the sector windows a damaged log
// needs).
std::expected<void, ZvdOpenError> summarise_times(ZvdReader& reader);

// True when a strict reading of the opened reader takes the sectors in file
// order and checks no record against a time window.
inline bool reads_like_file_order(const ZvdReader& reader) {
  return reader.strict_jumps().empty() && reader.timeline.windows.empty();
}

}  // namespace zvd::reader
