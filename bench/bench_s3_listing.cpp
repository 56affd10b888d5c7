// Reading ListObjectsV2 answers: one page of 1000 entries (about 300 KB of
// answer text), and a synthetic listing of 1000 such pages read into one
// list of a million objects, with the memory that list takes.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "haldora_services/s3/bucket.hpp"

namespace s3 = haldora_services::s3;

namespace {

// One page as S3 writes it: keys of a logger folder with dates and sizes.
std::string listing_page(int page) {
  std::string out =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<ListBucketResult xmlns=\"http://s3.amazonaws.com/doc/2006-03-01/\">"
      "<Name>fleet-logs</Name><Prefix>TRUCK_0042_SN1234567/</Prefix><KeyCount>1000</KeyCount><MaxKeys>1000</MaxKeys>"
      "<IsTruncated>true</IsTruncated>";
  for (int i = 0; i < 1000; ++i) {
    const std::string n = std::to_string(page * 1000 + i);
    out += "<Contents><Key>TRUCK_0042_SN1234567/2026/12/17/20261217_0830" + n +
           "_log &amp; trace.zvd</Key><LastModified>2026-12-17T08:30:00.000Z</LastModified>"
           "<ETag>&quot;9b2cf535f27731c974343645a3985328&quot;</ETag><ChecksumAlgorithm>CRC32</ChecksumAlgorithm>"
           "<Size>" + std::to_string(1048576 + i) +
           "</Size><Owner><ID>75aa57f09aa0c8caeab4f8c24e99d10f8e7faeebf76c078efc7c6caea54ba06a</ID></Owner>"
           "<StorageClass>STANDARD</StorageClass></Contents>";
  }
  out += "<NextContinuationToken>1ueGcxLPRx1Tr/XYExHnhbYLgveDs2J/wm36Hy4vbOwM=</NextContinuationToken></ListBucketResult>";
  return out;
}

std::uint64_t rss_kib() {
  std::ifstream in("/proc/self/status");
  for (std::string line; std::getline(in, line);) {
    if (line.starts_with("VmRSS:")) return std::strtoull(line.c_str() + 6, nullptr, 10);
  }
  return 0;
}

void BM_ReadOnePage(benchmark::State& state) {
  const std::string page = listing_page(0);
  std::vector<s3::S3Object> objects;
  objects.reserve(1000);
  for (auto _ : state) {
    objects.clear();
    s3::read_contents(page, "TRUCK_0042_SN1234567/", objects);
    benchmark::DoNotOptimize(objects.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * page.size()));
  state.counters["page_KB"] = static_cast<double>(page.size()) / 1000.0;
  state.counters["entries"] = static_cast<double>(objects.size());
}
BENCHMARK(BM_ReadOnePage)->Unit(benchmark::kMicrosecond);

void BM_ReadThousandPages(benchmark::State& state) {
  // The pages differ only in their numbers; ten distinct texts stand for the
  // thousand so that building them does not dominate.
  std::vector<std::string> pages;
  for (int p = 0; p < 10; ++p) pages.push_back(listing_page(p));
  std::uint64_t bytes = 0;
  double million_mib = 0;
  for (auto _ : state) {
    const std::uint64_t before = rss_kib();
    std::vector<s3::S3Object> objects;
    for (int p = 0; p < 1000; ++p) {
      const std::string& page = pages[static_cast<std::size_t>(p % 10)];
      s3::read_contents(page, "TRUCK_0042_SN1234567/", objects);
      bytes += page.size();
    }
    objects.shrink_to_fit();
    million_mib = static_cast<double>(rss_kib() - before) / 1024.0;
    benchmark::DoNotOptimize(objects.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
  state.counters["million_objects_MiB"] = million_mib;
  state.counters["sizeof_S3Object"] = static_cast<double>(sizeof(s3::S3Object));
}
BENCHMARK(BM_ReadThousandPages)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
