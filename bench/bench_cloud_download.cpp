// Downloading one 1 GiB log from the loopback S3 test storage: the HTTP
// client alone into a sink that drops the bytes, the whole download job
// (temporary file, streamed writes, the final rename), with the process's
// peak resident memory, which must not grow with the object, and the disk
// alone: the same amount written to the same folder in the job's direct
// writes from one buffer; and the job's own writer with no transfer: the
// same blocks and thread, fed fresh bytes in the HTTP client's chunks, which
// is what the disk takes from the job, the most the job can reach when the
// disk is slower than the transfer.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cloud_browser/log_download/mod.hpp"
#include "haldora_services/s3.hpp"
#include "haldora_services/s3/bucket.hpp"
#include "platform/direct_writer.hpp"
#include "platform/worker.hpp"
#include "testkit/python.hpp"
#include "testkit/server_process.hpp"
#include "testkit/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
namespace cb = haldora::cloud_browser;

constexpr std::uint64_t kObjectSize = 1ull << 30;
constexpr std::string_view kKey = "ZOV03_SN0001234/20261218/trip_20261218_101500.zvd";
constexpr std::string_view kAccessKey = "AKIDLOOPBACKBENCH";
constexpr std::string_view kSecretKey = "loopback/bench+Key=1";

// The object's stored name: the hexadecimal of its key.
std::string hex_name(std::string_view key) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (const char c : key) {
    out.push_back(kHex[static_cast<unsigned char>(c) >> 4]);
    out.push_back(kHex[static_cast<unsigned char>(c) & 0x0F]);
  }
  return out;
}

struct Storage {
  testkit::TempDir dir;
  std::optional<testkit::ServerProcess> server;
  haldora_model::accounts::CloudAccount account;

  Storage() {
    fs::create_directories(dir / "root" / "logs");
    {
      std::ofstream object(dir / "root" / "logs" / hex_name(kKey), std::ios::binary);
      std::vector<char> chunk(1 << 20);
      for (std::size_t i = 0; i < chunk.size(); ++i) chunk[i] = static_cast<char>(i * 31 + 7);
      for (std::uint64_t written = 0; written < kObjectSize; written += chunk.size()) {
        object.write(chunk.data(), static_cast<std::streamsize>(chunk.size()));
      }
    }
    const auto secret = dir.write("secret", kSecretKey);
    auto started = testkit::ServerProcess::start(
        {testkit::kPython3.string(), testkit::server_script("s3_server.py").string(), "--root",
         (dir / "root").string(), "--access-key", std::string(kAccessKey), "--secret-key-file", secret.string(),
         "--region", "eu-west-3", "--log", (dir / "requests.jsonl").string()});
    if (started) server.emplace(std::move(*started));
    account.s3_type = haldora_services::s3::kTypeCompatible;
    account.endpoint = "http://localhost:" + std::to_string(server ? server->port() : 9);
    account.bucket = "logs";
    account.region = "eu-west-3";
    account.access_key = std::string(kAccessKey);
    account.secret_key = std::string(kSecretKey);
  }
};

Storage& storage() {
  static Storage s;
  return s;
}

void report_memory(benchmark::State& state) {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  state.counters["peak_rss_MiB"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
}

void BM_HttpClientAlone(benchmark::State& state) {
  Storage& s = storage();
  if (!s.server) return state.SkipWithError("no test storage");
  auto client = haldora_services::s3::client_from_settings(s.account);
  if (!client) return state.SkipWithError(client.error().c_str());
  const std::atomic<bool> cancel{false};
  for (auto _ : state) {
    std::uint64_t received = 0;
    haldora_services::http::DownloadSink sink;
    sink.write = [&](std::span<const std::uint8_t> chunk) -> std::expected<void, std::string> {
      received += chunk.size();
      return {};
    };
    sink.progress = [](std::uint64_t) -> std::expected<void, std::string> { return {}; };
    auto done = haldora_services::s3::download_object(*client, kKey, sink, cancel);
    if (!done || received != kObjectSize) return state.SkipWithError("the transfer failed");
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kObjectSize));
  report_memory(state);
}

void BM_DownloadJob(benchmark::State& state) {
  Storage& s = storage();
  if (!s.server) return state.SkipWithError("no test storage");
  const fs::path out = s.dir / "out";
  for (auto _ : state) {
    cb::log_download::CloudDownloadJob job;
    job.account = s.account;
    job.destination = out;
    job.requests = {cb::CloudLogRequest{std::string(kKey), kObjectSize}};
    auto result = cb::log_download::run_download(job);
    if (!result || result->saved.size() != 1) return state.SkipWithError("the download failed");
    state.PauseTiming();
    fs::remove_all(out);
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kObjectSize));
  report_memory(state);
}

// Times writing the object's size with `write_to(fd)` into a new file of the
// bench folder, opened with `flags` besides the usual ones (`refused` when
// it cannot be), synced and removed after each run.
template <class WriteTo>
void time_file_writes(benchmark::State& state, const char* name, int flags, const char* refused,
                      WriteTo write_to) {
  const fs::path file = storage().dir / name;
  for (auto _ : state) {
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | flags, 0600);
    if (fd < 0) return state.SkipWithError(refused);
    bool ok = write_to(fd);
    ok = ::fdatasync(fd) == 0 && ok;
    ::close(fd);
    state.PauseTiming();
    fs::remove(file);
    state.ResumeTiming();
    if (!ok) return state.SkipWithError("the write failed");
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kObjectSize));
}

void BM_DiskAlone(benchmark::State& state) {
  constexpr std::size_t kBlock = cb::log_download::kDirectWriteBlock;
  void* block = nullptr;
  if (::posix_memalign(&block, 4096, kBlock) != 0) return state.SkipWithError("no memory");
  const std::unique_ptr<void, decltype(&std::free)> owned(block, &std::free);
  std::memset(block, 0x5A, kBlock);
  time_file_writes(state, "disk-alone", O_DIRECT, "no direct writes in the bench folder", [&](int fd) {
    bool ok = true;
    for (std::uint64_t written = 0; ok && written < kObjectSize; written += kBlock) {
      ok = ::write(fd, block, kBlock) == static_cast<ssize_t>(kBlock);
    }
    return ok;
  });
}

void BM_WriterAlone(benchmark::State& state) {
  // The HTTP client hands over 64 KiB at a time; the source is larger than
  // the writer's blocks, so that every block is filled from bytes not just
  // written.
  constexpr std::size_t kChunk = std::size_t{64} << 10;
  std::vector<std::uint8_t> source(std::size_t{32} << 20);
  for (std::size_t i = 0; i < source.size(); ++i) source[i] = static_cast<std::uint8_t>(i * 31 + 7);
  time_file_writes(state, "writer-alone", 0, "no file in the bench folder", [&](int fd) {
    platform::direct_writer::DirectWriter writer(fd, {.direct = true,
                                                      .background = platform::worker::usable_cores() > 1,
                                                      .block_size = cb::log_download::kDirectWriteBlock,
                                                      .blocks = cb::log_download::kDirectWriteBlocks});
    bool ok = true;
    std::size_t at = 0;
    for (std::uint64_t written = 0; ok && written < kObjectSize; written += kChunk) {
      ok = writer.write(std::span(source).subspan(at, kChunk)).has_value();
      at = (at + kChunk) % source.size();
    }
    return writer.finish().has_value() && ok;
  });
}

BENCHMARK(BM_HttpClientAlone)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_DownloadJob)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_DiskAlone)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_WriterAlone)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
