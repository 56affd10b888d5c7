// A project archive is outside input: any bytes must either open as entries
// that obey the reader's promises (enclosed, normalised names; members
// within the limits) or fail with a project-file error, never crash.
//
// Two kinds of input reach it. Bytes that start like a ZIP file go to the
// reader as they are, so the container checks meet hostile headers. Any
// other input is a list of members, each introduced by a line
// "@@ <member name>" and followed by its content; the harness packs them
// into a well-formed archive first. A mutated member inside a real ZIP file
// almost never gets past its CRC, so without the list the member readers
// behind the container would hardly see a changed byte. Whatever reads as
// an archive is then opened as a project: modules, databases, the
// configuration (through a small codec), reference lists and editor drafts.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "haldora_model/project.hpp"
#include "haldora_model/project/archive.hpp"
#include "haldora_model/project/codec.hpp"
#include "haldora_model/project/open.hpp"

namespace {

namespace hp = haldora_model::project;

constexpr std::string_view kMemberMark = "@@ ";

// The loader every configuration loader is: both LIN drafts cleared, then the
// table a LIN bus with schedule slots gets, so that saved drafts have
// something to agree or disagree with.
class FuzzCodec final : public hp::ConfigurationCodec {
 public:
  bool text_scan_flag() const override { return false; }
  std::expected<void, std::string> load_configuration_plain(hp::Project& project, std::span<const std::uint8_t>,
                                                            bool) override {
    project.lin_schedule_draft_1 = hp::LinScheduleDraft{"Table1", {{"F", 10, 1, 8}}};
    project.lin_schedule_draft_2.reset();
    return {};
  }
  std::expected<std::string, std::string> build_configuration_xml(hp::Project&) override {
    return std::unexpected(std::string("not built here"));
  }
  std::expected<std::string, std::string> reencode_configuration(const std::string&) override {
    return std::unexpected(std::string("not built here"));
  }
  std::expected<hp::ArchiveConfiguration, std::string> build_archive_configuration(
      hp::Project&, const hp::ArchiveBuildOptions*) override {
    return std::unexpected(std::string("not built here"));
  }
  std::expected<hp::LoadedConfiguration, std::string> load_configuration(hp::Project& project,
                                                                         std::span<const std::uint8_t> bytes,
                                                                         bool from_archive) override {
    if (auto loaded = load_configuration_plain(project, bytes, from_archive); !loaded) {
      return std::unexpected(loaded.error());
    }
    return hp::LoadedConfiguration{"Fuzz", {}};
  }
};

// The members of a member list; text before the first mark is ignored.
std::vector<hp::ProjectEntry> members_of(std::string_view text) {
  std::vector<hp::ProjectEntry> out;
  std::size_t at = text.starts_with(kMemberMark) ? 0 : text.find("\n@@ ");
  while (at != std::string_view::npos) {
    if (text[at] == '\n') ++at;
    const std::size_t name_at = at + kMemberMark.size();
    const std::size_t name_end = text.find('\n', name_at);
    const std::size_t next = name_end == std::string_view::npos ? name_end : text.find("\n@@ ", name_end);
    hp::ProjectEntry e;
    e.name = std::string(text.substr(name_at, name_end == std::string_view::npos ? name_end : name_end - name_at));
    if (name_end != std::string_view::npos) {
      const std::string_view content =
          text.substr(name_end + 1, next == std::string_view::npos ? next : next - name_end - 1);
      e.content.assign(content.begin(), content.end());
    }
    out.push_back(std::move(e));
    at = next;
  }
  return out;
}

// Opens the archive bytes as a project through a file that lives in memory.
void open_as_project(std::span<const std::uint8_t> archive, std::size_t entry_count) {
  const int fd = ::memfd_create("project.zpf", MFD_CLOEXEC);
  if (fd < 0) std::abort();
  std::size_t done = 0;
  while (done < archive.size()) {
    const ssize_t n = ::write(fd, archive.data() + done, archive.size() - done);
    if (n <= 0) std::abort();
    done += static_cast<std::size_t>(n);
  }
  hp::Project project = hp::new_project(hp::ProjectSources{[] { return hp::LocalDateTime{}; },
                                                           [](std::span<std::uint8_t> out) {
                                                             for (auto& b : out) b = 0;
                                                           }});
  hp::add_standard_interfaces(project);
  static const auto codec = std::make_shared<FuzzCodec>();
  const auto opened =
      hp::open_archive("/proc/self/fd/" + std::to_string(fd), project, hp::ProjectOpenOptions{std::nullopt, codec});
  ::close(fd);
  if (!opened) {
    (void)opened.error().text();
    return;
  }
  // The open appends to the library, never to the entries.
  if (project.entries.size() != entry_count) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Small limits keep a hostile size field from making each run slow.
  const hp::ArchiveReadLimits limits{1 << 20, 4 << 20};
  std::span<const std::uint8_t> bytes(data, size);
  std::vector<std::uint8_t> packed;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (!text.starts_with("PK")) {
    const auto members = members_of(text);
    if (members.empty()) return 0;
    std::uint64_t total = 0;
    for (const auto& m : members) total += m.content.size();
    if (total > limits.total_cap) return 0;
    auto written = hp::write_archive(members, hp::DosStamp{});
    if (!written) return 0;  // a repeated or overlong name
    packed = std::move(*written);
    bytes = packed;
  }

  const auto read = hp::read_archive(bytes, limits);
  if (!read) {
    (void)read.error().text();
    // An archive this harness packed itself always reads.
    if (!packed.empty() && read.error().kind() != hp::ProjectFileError::Kind::UnsafeEntryName) std::abort();
    return 0;
  }
  std::uint64_t total = 0;
  for (const hp::ProjectEntry& e : *read) {
    if (e.content.size() > limits.entry_cap) std::abort();
    total += e.content.size();
    if (e.name.find('\\') != std::string::npos || (!e.name.empty() && e.name.front() == '/')) std::abort();
  }
  if (total > limits.total_cap) std::abort();
  open_as_project(bytes, read->size());
  return 0;
}
