/*
 * Writes a Parquet file from front to back into a sink: the magic, the pages of each column, then
 * a footer in Thrift compact encoding that tells where everything lies. The calls must run open,
 * then begin_row_group, the columns in schema order and end_row_group for each group, then close.
 * FileWriter passes the work to its State, which counts the bytes written and collects the sizes
 * and offsets that the footer needs. Nothing already written is revisited, so an error ends the
 * writer for good and later writing calls report it as closed.
 */
#include "fenwyr_files/parquet.hpp"

#include <snappy.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>
#include <utility>

#include <fmt/format.h>

#include "fenwyr_files/thrift_compact.hpp"
#include "platform/atomic_file.hpp"
#include "platform/split_work.hpp"

namespace fenwyr_files::parquet {
namespace {

constexpr std::string_view kMagic = "PAR1";

// Format enumerations used in the metadata.
constexpr std::int32_t kPageTypeData = 0;
constexpr std::int32_t kEncodingPlain = 0;
constexpr std::int32_t kEncodingRle = 3;
constexpr std::int32_t kRepetitionRequired = 0;
constexpr std::int32_t kConvertedTimestampMillis = 9;

// Keeps a page's raw size within the signed 32-bit field of the page header, with room left for
// Snappy's worst-case growth.
constexpr std::size_t kMaxPageBytes = std::size_t{1} << 30;

// Running totals of one column in one row group, held in memory until the footer is encoded.
struct ChunkMeta {
  std::int64_t num_values = 0;
  std::int64_t uncompressed = 0;  // pages including their headers
  std::int64_t compressed = 0;
  // Position in the file of the first page's header, not of its values.
  std::int64_t data_page_offset = 0;
};

struct RowGroupMeta {
  std::vector<ChunkMeta> chunks;
  std::int64_t num_rows = 0;
  // Where the group's first page starts; check_column sets it along with the row count when column
  // 0 arrives.
  std::int64_t file_offset = 0;
};

// A view without a copy, so the characters must stay alive and unchanged while it is used.
std::span<const std::byte> bytes_of(std::string_view s) {
  return std::as_bytes(std::span(s.data(), s.size()));
}

}  // namespace

struct FileWriter::State {
  // Not owned: the sink must outlive the writer.
  OutputSink* sink = nullptr;
  std::vector<ColumnSpec> columns;
  WriterOptions options;
  // Bytes the sink has accepted so far. The footer's offsets are taken from it, so they are right
  // only if the sink started out empty.
  std::uint64_t offset = 0;
  std::vector<RowGroupMeta> groups;
  // True between begin_row_group and end_row_group; while it is set, groups.back() is the group
  // being filled.
  bool in_group = false;
  bool failed = false;
  bool closed = false;
  std::string scratch;      // little-endian values on big-endian hosts
  std::string compressed;   // one compressed page
  std::string header;       // one page header

  // The single way to the sink, which keeps offset in step with the output. After a failed write
  // the sink may hold part of the bytes, so the writer cannot go on.
  std::expected<void, Error> emit(std::span<const std::byte> bytes) {
    if (auto r = sink->write(bytes); !r) {
      failed = true;
      return std::unexpected(Error(ErrorKind::Sink, std::move(r.error())));
    }
    offset += bytes.size();
    return {};
  }

  std::expected<void, Error> usable() const {
    if (failed || closed) return std::unexpected(Error(ErrorKind::Closed, "the Parquet writer is closed"));
    return {};
  }

  // Wrong use is as final as a sink error: it sets failed, and the next call gets
  // ErrorKind::Closed instead of this message.
  std::expected<void, Error> fail(ErrorKind kind, std::string message) {
    failed = true;
    return std::unexpected(Error(kind, std::move(message)));
  }

  // The page's body in `out`: the raw bytes compressed.
  static void compress_page(std::span<const std::byte> raw, std::string& out) {
    // Snappy needs room for its worst case up front; the buffer is cut to the real length
    // afterwards.
    out.resize(snappy::MaxCompressedLength(raw.size()));
    std::size_t n = 0;
    snappy::RawCompress(reinterpret_cast<const char*>(raw.data()), raw.size(), out.data(), &n);
    out.resize(n);
  }

  // The body views either the caller's values or the shared compressed buffer, which the next page
  // overwrites, so it has to be emitted before this returns.
  std::expected<void, Error> write_page(std::span<const std::byte> raw, std::int32_t count,
                                        ChunkMeta& chunk) {
    std::span<const std::byte> body = raw;
    if (options.compression == Compression::Snappy) {
      compress_page(raw, compressed);
      body = bytes_of(compressed);
    }
    return emit_page(raw.size(), body, count, chunk);
  }

  // Writes the header and then the body of one page, and adds both to the chunk's totals. It must
  // be called in file order, from one thread at a time, since it uses the shared header buffer and
  // offset.
  std::expected<void, Error> emit_page(std::size_t raw_size, std::span<const std::byte> body, std::int32_t count,
                                       ChunkMeta& chunk) {
    if (body.size() > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()))
      return fail(ErrorKind::SizeLimit, "a Parquet page is larger than 2 GiB");

    // The buffer is reused, and header.size() below must count this page's header alone.
    header.clear();
    thrift::CompactWriter w(header);
    w.field_i32(1, kPageTypeData);
    w.field_i32(2, static_cast<std::int32_t>(raw_size));
    w.field_i32(3, static_cast<std::int32_t>(body.size()));
    w.begin_struct_field(5);
    w.field_i32(1, count);
    w.field_i32(2, kEncodingPlain);
    // These two name the encoding of the definition and repetition levels. The columns are
    // required and not nested, so no level bytes precede the values.
    w.field_i32(3, kEncodingRle);
    w.field_i32(4, kEncodingRle);
    // The first end closes the nested data page header, the second the page header itself.
    w.end_struct();
    w.end_struct();

    // Taken before emit moves the offset. A page holds at least one value, so the count is zero
    // for the first page alone.
    if (chunk.num_values == 0) chunk.data_page_offset = static_cast<std::int64_t>(offset);
    if (auto r = emit(bytes_of(header)); !r) return r;
    if (auto r = emit(body); !r) return r;
    chunk.num_values += count;
    // Both totals include the header: with a 25-byte header, 800 raw bytes and a 500-byte body
    // they grow by 825 and 525.
    chunk.uncompressed += static_cast<std::int64_t>(header.size() + raw_size);
    chunk.compressed += static_cast<std::int64_t>(header.size() + body.size());
    return {};
  }

  // Whether `values` may be the column at `index` of the open group (the
  // first sets the group's rows).
  template <typename T>
  std::expected<void, Error> check_column(std::size_t index, std::span<const T> values, PhysicalType type) {
    if (auto r = usable(); !r) return r;
    if (!in_group) return fail(ErrorKind::WrongColumn, "no Parquet row group is open");
    RowGroupMeta& group = groups.back();
    if (index >= columns.size())
      return fail(ErrorKind::WrongColumn, "more Parquet columns than the schema holds");
    if (columns[index].type != type)
      return fail(ErrorKind::WrongColumn,
                  fmt::format("Parquet column \"{}\" given values of another type", columns[index].name));
    // An empty column is refused here, which is why the page loops can rely on at least one page
    // per column.
    if (values.empty()) return fail(ErrorKind::EmptyRowGroup, "a Parquet row group needs at least one row");
    if (index == 0) {
      group.num_rows = static_cast<std::int64_t>(values.size());
      // No page of the group has been written yet, so the offset is where its first page header
      // will go.
      group.file_offset = static_cast<std::int64_t>(offset);
    } else if (static_cast<std::int64_t>(values.size()) != group.num_rows) {
      return fail(ErrorKind::RowCountMismatch,
                  fmt::format("Parquet column \"{}\" has {} values, the row group {} rows",
                              columns[index].name, values.size(), group.num_rows));
    }
    return {};
  }

  // The values of each page of a column.
  template <typename T>
  std::size_t values_per_page() const {
    // A page size of 1 MiB gives 131072 eight-byte values. The minimum of 1 matters for page sizes
    // below one value, where a step of zero would keep the page loops from advancing.
    return std::max<std::size_t>(1, options.page_bytes / sizeof(T));
  }

  template <typename T>
  std::expected<void, Error> write_column(std::span<const T> values, PhysicalType type) {
    // The number of finished chunks is the index of the next column. Without an open group the 0
    // is a placeholder, as check_column then returns an error.
    const std::size_t index = in_group ? groups.back().chunks.size() : 0;
    if (auto r = check_column(index, values, type); !r) return r;
    RowGroupMeta& group = groups.back();
    ChunkMeta chunk;
    const std::size_t per_page = values_per_page<T>();
    // With 131072 values per page, 300000 values make pages of 131072, 131072 and 37856.
    for (std::size_t at = 0; at < values.size(); at += per_page) {
      const auto part = values.subspan(at, std::min(per_page, values.size() - at));
      std::span<const std::byte> raw;
      if constexpr (std::endian::native == std::endian::little) {
        raw = std::as_bytes(part);
      } else {
        scratch.resize(part.size_bytes());
        for (std::size_t i = 0; i < part.size(); ++i) {
          // Parquet stores plain values in little-endian order. The bit cast requires T to be
          // eight bytes wide.
          auto u = std::byteswap(std::bit_cast<std::uint64_t>(part[i]));
          std::memcpy(scratch.data() + i * sizeof(T), &u, sizeof(T));
        }
        raw = bytes_of(scratch);
      }
      if (auto r = write_page(raw, static_cast<std::int32_t>(part.size()), chunk); !r) return r;
    }
    // Added after the last page succeeded, since the chunk count also selects the next column.
    group.chunks.push_back(chunk);
    return {};
  }

  // Takes several double columns at once, starting at the next one in the schema, and gives the
  // same file content as calling write_column for each. The values must stay unchanged until it
  // returns, because the pages view them directly.
  std::expected<void, Error> write_columns(std::span<const std::span<const double>> values) {
    if (std::endian::native != std::endian::little || options.compression != Compression::Snappy ||
        options.threads <= 1) {
      for (const auto& column : values) {
        if (auto r = write_column(column, PhysicalType::Double); !r) return r;
      }
      return {};
    }
    const std::size_t first = in_group ? groups.back().chunks.size() : 0;
    // All columns are checked before any is compressed or written, so a mismatch in the last one
    // costs no work on the others.
    for (std::size_t k = 0; k < values.size(); ++k) {
      if (auto r = check_column(first + k, values[k], PhysicalType::Double); !r) return r;
    }
    // Every page of every column, compressed side by side, then written in
    // the order write_column writes them.
    struct Page {
      std::size_t column;
      std::span<const std::byte> raw;
      std::int32_t count;
      std::string body;
    };
    std::vector<Page> pages;
    const std::size_t per_page = values_per_page<double>();
    for (std::size_t k = 0; k < values.size(); ++k) {
      for (std::size_t at = 0; at < values[k].size(); at += per_page) {
        const auto part = values[k].subspan(at, std::min(per_page, values[k].size() - at));
        pages.push_back({k, std::as_bytes(part), static_cast<std::int32_t>(part.size()), {}});
      }
    }
    // Each call reads and fills its own entry, and the vector no longer grows, so the threads need
    // no lock.
    platform::split_work::run("Compressing the Parquet pages", pages.size(), options.threads, [&](std::size_t k) {
      // Compressed in a buffer of the thread's own and kept at its size:
      // the bound the compressor asks for is larger than the values.
      thread_local std::string scratch;
      compress_page(pages[k].raw, scratch);
      pages[k].body = scratch;
      return true;
    });
    RowGroupMeta& group = groups.back();
    // The pages were added column by column, so p moves through them once and is not reset between
    // columns.
    for (std::size_t k = 0, p = 0; k < values.size(); ++k) {
      ChunkMeta chunk;
      for (; p < pages.size() && pages[p].column == k; ++p) {
        if (auto r = emit_page(pages[p].raw.size(), bytes_of(pages[p].body), pages[p].count, chunk); !r) return r;
        // Swapping with an empty string frees the memory at once, where clear() could keep the
        // capacity until all pages are written.
        std::string().swap(pages[p].body);
      }
      group.chunks.push_back(chunk);
    }
    return {};
  }

  // Encodes the file metadata from the collected totals. The numbers are the field ids of
  // Parquet's Thrift definitions, and within a struct they are written in ascending order.
  void encode_footer(std::string& out) const {
    thrift::CompactWriter w(out);
    w.field_i32(1, 1);  // version
    // The schema is a flat list with the root first, hence one element more than there are
    // columns; the root's child count tells readers how many follow.
    w.begin_list_field(2, thrift::CompactType::Struct, static_cast<std::uint32_t>(columns.size() + 1));
    w.begin_struct_element();  // the root group
    w.field_binary(4, "schema");
    w.field_i32(5, static_cast<std::int32_t>(columns.size()));
    w.end_struct();
    for (const ColumnSpec& c : columns) {
      w.begin_struct_element();
      w.field_i32(1, static_cast<std::int32_t>(c.type));
      w.field_i32(3, kRepetitionRequired);
      w.field_binary(4, c.name);
      if (c.converted == ConvertedType::TimestampMillis) w.field_i32(6, kConvertedTimestampMillis);
      w.end_struct();
    }
    std::int64_t rows = 0;
    for (const RowGroupMeta& g : groups) rows += g.num_rows;
    w.field_i64(3, rows);
    w.begin_list_field(4, thrift::CompactType::Struct, static_cast<std::uint32_t>(groups.size()));
    for (const RowGroupMeta& g : groups) {
      w.begin_struct_element();
      w.begin_list_field(1, thrift::CompactType::Struct, static_cast<std::uint32_t>(g.chunks.size()));
      std::int64_t total_uncompressed = 0;
      std::int64_t total_compressed = 0;
      for (std::size_t i = 0; i < g.chunks.size(); ++i) {
        // Chunk i belongs to column i, which holds because end_row_group accepts a group only when
        // every column has been written.
        const ChunkMeta& m = g.chunks[i];
        total_uncompressed += m.uncompressed;
        total_compressed += m.compressed;
        w.begin_struct_element();
        w.field_i64(2, 0);  // file_offset: no column metadata outside the footer
        w.begin_struct_field(3);
        w.field_i32(1, static_cast<std::int32_t>(columns[i].type));
        w.begin_list_field(2, thrift::CompactType::I32, 2);
        w.element_i32(kEncodingPlain);
        w.element_i32(kEncodingRle);
        w.begin_list_field(3, thrift::CompactType::Binary, 1);
        w.element_binary(columns[i].name);
        w.field_i32(4, static_cast<std::int32_t>(options.compression));
        w.field_i64(5, m.num_values);
        w.field_i64(6, m.uncompressed);
        w.field_i64(7, m.compressed);
        w.field_i64(9, m.data_page_offset);
        w.end_struct();
        w.end_struct();
      }
      w.field_i64(2, total_uncompressed);
      w.field_i64(3, g.num_rows);
      w.field_i64(5, g.file_offset);
      w.field_i64(6, total_compressed);
      w.end_struct();
    }
    w.field_binary(6, options.created_by);
    w.end_struct();
  }
};

// Reduces the file's error to its message text, the form that emit wraps into an ErrorKind::Sink
// error.
std::expected<void, std::string> AtomicFileSink::write(std::span<const std::byte> bytes) {
  if (auto r = file_.write(bytes); !r) return std::unexpected(r.error().message());
  return {};
}

std::expected<void, Error> check_row_group_count(std::uint64_t written) {
  constexpr auto kMax = static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max());
  // The count is of groups that already exist, so the last one allowed is begun when 2147483646
  // are present.
  if (written >= kMax)
    return std::unexpected(Error(
        ErrorKind::TooManyRowGroups,
        fmt::format("Parquet does not support more than {} row groups per file (currently: {})", kMax, written)));
  return {};
}

FileWriter::FileWriter(std::unique_ptr<State> state) : state_(std::move(state)) {}
// The move operations and the destructor are defaulted here because State is a complete type at
// this point, as unique_ptr needs to delete it. A moved-from writer has no state and may only be
// assigned to or destroyed.
FileWriter::FileWriter(FileWriter&&) noexcept = default;
FileWriter& FileWriter::operator=(FileWriter&&) noexcept = default;
// Destroying the writer does not close the file: without a successful close() the output has no
// footer.
FileWriter::~FileWriter() = default;

std::expected<FileWriter, Error> FileWriter::open(OutputSink& sink, std::vector<ColumnSpec> columns,
                                                  WriterOptions options) {
  if (columns.empty())
    return std::unexpected(Error(ErrorKind::WrongColumn, "a Parquet file needs at least one column"));
  auto state = std::make_unique<State>();
  state->sink = &sink;
  state->columns = std::move(columns);
  // The lower bound rules out a page size of zero, the upper one keeps page sizes encodable.
  options.page_bytes = std::clamp<std::size_t>(options.page_bytes, 1, kMaxPageBytes);
  state->options = std::move(options);
  // The magic is written at once, so a sink that cannot be written to fails here, and the first
  // page starts at offset 4.
  if (auto r = state->emit(bytes_of(kMagic)); !r) return std::unexpected(r.error());
  return FileWriter(std::move(state));
}

std::expected<void, Error> FileWriter::begin_row_group() {
  State& s = *state_;
  if (auto r = s.usable(); !r) return r;
  if (s.in_group) return s.fail(ErrorKind::WrongColumn, "a Parquet row group is already open");
  if (auto r = check_row_group_count(s.groups.size()); !r) {
    // The check is a free function without access to the state, so the failure has to be recorded
    // here.
    s.failed = true;
    return r;
  }
  s.groups.emplace_back();
  s.groups.back().chunks.reserve(s.columns.size());
  s.in_group = true;
  return {};
}

std::expected<void, Error> FileWriter::write_column(std::span<const double> values) {
  return state_->write_column(values, PhysicalType::Double);
}

// The overloads differ in the physical type they pass on; check_column refuses the values if the
// schema gives the column another one.
std::expected<void, Error> FileWriter::write_column(std::span<const std::int64_t> values) {
  return state_->write_column(values, PhysicalType::Int64);
}

std::expected<void, Error> FileWriter::write_columns(std::span<const std::span<const double>> columns) {
  return state_->write_columns(columns);
}

std::expected<void, Error> FileWriter::end_row_group() {
  State& s = *state_;
  if (auto r = s.usable(); !r) return r;
  if (!s.in_group) return s.fail(ErrorKind::WrongColumn, "no Parquet row group is open");
  if (s.columns.empty() || s.groups.back().chunks.size() != s.columns.size())
    return s.fail(ErrorKind::EmptyRowGroup,
                  fmt::format("a Parquet row group needs all {} columns, {} were written", s.columns.size(),
                              s.groups.back().chunks.size()));
  // The group stays in the list for the footer; clearing the flag just allows the next group or
  // close().
  s.in_group = false;
  return {};
}

// Needs the last group to be ended. A file without any row group is allowed and holds the schema
// with zero rows.
std::expected<void, Error> FileWriter::close() {
  State& s = *state_;
  if (auto r = s.usable(); !r) return r;
  if (s.in_group) return s.fail(ErrorKind::EmptyRowGroup, "a Parquet row group is still open");
  std::string footer;
  s.encode_footer(footer);
  if (footer.size() > std::numeric_limits<std::uint32_t>::max())
    return s.fail(ErrorKind::SizeLimit, "the Parquet footer is larger than 4 GiB");
  const auto n = static_cast<std::uint32_t>(footer.size());
  // The footer is followed by its length, lowest byte first, and the magic again: 0x0123 bytes
  // give 23 01 00 00. Readers start from the end of the file and use this to find the footer.
  for (int i = 0; i < 4; ++i) footer.push_back(static_cast<char>((n >> (8 * i)) & 0xFF));
  footer.append(kMagic);
  if (auto r = s.emit(bytes_of(footer)); !r) return r;
  s.closed = true;
  return {};
}

const std::vector<ColumnSpec>& FileWriter::columns() const { return state_->columns; }
// Includes the magic and page headers, and after close() the footer as well.
std::uint64_t FileWriter::bytes_written() const { return state_->offset; }
// Counts a group from begin_row_group on, so one that is still open is included.
std::uint64_t FileWriter::row_group_count() const { return state_->groups.size(); }

}  // namespace fenwyr_files::parquet
