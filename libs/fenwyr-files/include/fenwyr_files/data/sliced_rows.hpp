#pragma once
// A started store's rows read on several threads: the table writers take
// their rows from here instead of next_row when they may use threads.

#include <cstddef>
#include <expected>
#include <memory>
#include <vector>

#include "fenwyr_files/data/store.hpp"

namespace fenwyr_files::data::writers {

// The values (rows x channels) of one block of rows handed between threads.
inline constexpr std::size_t kValuesPerBlock = 1 << 16;

// The rows of a started store read in slices of its channels, each on a
// thread of its own, and merged by time here: the rows next_row gives, with
// less work left on the thread that takes them. A slice thread reads at
// most a few blocks of rows ahead.
class SlicedRows {
 public:
  SlicedRows(ChannelStore& store, std::size_t slices);
  ~SlicedRows();
  SlicedRows(const SlicedRows&) = delete;
  SlicedRows& operator=(const SlicedRows&) = delete;

  // Starts the slice threads; false when one cannot start (those that did
  // are stopped, possibly after reading some rows: read the store again
  // from its start).
  bool start();
  // The next row into `row`, which has room for the store's row width.
  std::expected<bool, IoError> next(double* row);

  // The next row left where the slices hold it, for gather() to build on
  // another thread: its time and, per slice (streams() of them), where that
  // slice's part of the row is, or null where the slice has no value in it.
  // The blocks those parts are in are added to `pins` (once per block and
  // per begin_pins()) and stay unchanged until the last pin on them is
  // dropped; a slice thread reads ahead of the pinned blocks, so the rows
  // taken and not yet gathered are bounded by the caller alone. Without
  // `pins` the parts hold until the next call.
  std::expected<bool, IoError> next_parts(double& time, const double** parts,
                                          std::vector<std::shared_ptr<const void>>* pins);
  // The pins of the next next_parts() calls go to a new list.
  void begin_pins();
  std::size_t streams() const;
  // The row of `time` and `parts` (from next_parts) into `row`, which has
  // room for the store's row width; safe on any thread while the parts are
  // pinned.
  void gather(double time, const double* const* parts, double* row) const;
  // The values slice `stream` holds of `rows` rows of parts (rows x
  // streams(), from next_parts) written into its channels' `columns` (the
  // start of one per value of a row, in row order) from row `first_row` on,
  // NaN where the slice has no part: slices have channels of their own, so
  // different slices' values may be written on different threads at once.
  // With `first` and `last`, only the slice's channels from its first-th to
  // before its last-th: the channels of one slice may go to several threads
  // too.
  void append_stream(std::size_t stream, const double* const* parts, std::size_t rows,
                     std::span<double* const> columns, std::size_t first_row, std::size_t first = 0,
                     std::size_t last = static_cast<std::size_t>(-1)) const;
  // The channels slice `stream` holds.
  std::size_t stream_width(std::size_t stream) const;
  // read_progress as of the rows taken so far.
  double progress() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Slices of the channels read on threads of their own when a store is
// written on `threads` threads: two thirds of them (at most ten) read, the
// rest format or fill columns (texts of repeated values are found again, so
// formatting a row takes less than reading it); a slice keeps at least four
// channels. Slices take whole time groups, so the busiest slice sets the
// pace: more slices shorten it only while they divide the groups finer,
// and each one more adds to the merge of every row on the taking thread.
std::size_t row_slices(const ChannelStore& store);

// The rows of a started store on its slice threads, where row_slices gives
// more than one; null where it does not, or where a slice thread could not
// start (then the store is started again, to be read with next_row).
std::expected<std::unique_ptr<SlicedRows>, IoError> sliced_rows(ChannelStore& store);

}  // namespace fenwyr_files::data::writers
