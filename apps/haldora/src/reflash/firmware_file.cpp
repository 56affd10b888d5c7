/*
 * Turns a .bin file or a .zip archive into an image for a logger of one microcontroller type, or
 * into a FirmwareError that says why not. read_firmware_file picks the reader by extension: a .bin
 * is read directly, an archive is searched for the highest version of the right type, and both
 * then meet the same size limits and modem check. load_firmware_for_logger applies this to a
 * connected logger and turns errors into English text, which FileFirmwareLoader passes on through
 * the FirmwareLoader interface. zip_firmware_images is a lighter listing that reads member heads
 * without choosing one. No state is kept between calls.
 */
#include "reflash/firmware_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

#include <fmt/format.h>

#include "fenwyr_core/unicode.hpp"

#include "kolven_link/modem.hpp"

namespace haldora::reflash {

namespace fs = std::filesystem;

namespace {

using Kind = FirmwareError::Kind;
using kolven_link::firmware_refusal::NotValidReason;


std::string unreadable(const fs::path& path, int error) { return fmt::format("{}: {}", path.string(), std::strerror(error)); }

// Up to `limit` bytes of a file; the file's whole size beside them.
struct FileHead {
  std::vector<std::uint8_t> bytes;
  std::uint64_t size = 0;
};

// Reads at most `limit` bytes but reports the full size, so a caller can refuse a huge file
// without loading it. An empty file is not an error here: it gives empty bytes and the caller
// decides.
std::expected<FileHead, FirmwareError> read_head(const fs::path& path, std::size_t limit) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(FirmwareError::with_text(Kind::Unreadable, unreadable(path, errno)));
  // Closes the descriptor on each return below, including the early error returns.
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  struct stat info {};
  if (::fstat(fd, &info) != 0) return std::unexpected(FirmwareError::with_text(Kind::Unreadable, unreadable(path, errno)));
  // Opening a folder read-only succeeds on POSIX systems, so it is caught here and given the
  // system's own "is a directory" reason.
  if (S_ISDIR(info.st_mode)) return std::unexpected(FirmwareError::with_text(Kind::Unreadable, unreadable(path, EISDIR)));
  FileHead head;
  head.bytes.resize(limit);
  std::size_t got = 0;
  while (got < limit) {
    const ssize_t n = ::read(fd, head.bytes.data() + got, limit - got);
    // A signal can interrupt the read before any byte arrives; that is no failure, so the same
    // read is tried again.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::unexpected(FirmwareError::with_text(Kind::Unreadable, unreadable(path, errno)));
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  head.bytes.resize(got);
  // The larger of the two sizes counts, because a file may grow after fstat or report a size of 0.
  // With a limit of 524289, a 700000-byte file gives 524289 bytes and a size of 700000.
  head.size = std::max<std::uint64_t>(static_cast<std::uint64_t>(info.st_size), got);
  return head;
}

struct Candidate {
  std::string name;
  std::vector<std::uint8_t> bytes;
  device::FirmwareNumbers version;
  std::uint16_t type = 0;
};

// The directory entry of a member that is a plain file: none for a folder,
// a nameless or an encrypted entry.
std::optional<zip_stat_t> file_member_stat(zip_t* archive, zip_uint64_t index) {
  zip_stat_t info;
  zip_stat_init(&info);
  // libzip marks in `valid` which fields it filled in, so each field below is used only after its
  // flag has been tested.
  if (zip_stat_index(archive, index, 0, &info) != 0) return std::nullopt;
  if ((info.valid & ZIP_STAT_NAME) == 0 || info.name == nullptr) return std::nullopt;
  const std::string_view name(info.name);
  if (name.empty() || name.back() == '/' || name.back() == '\\') return std::nullopt;
  if ((info.valid & ZIP_STAT_ENCRYPTION_METHOD) != 0 && info.encryption_method != ZIP_EM_NONE) return std::nullopt;
  return info;
}

// Reads until `bytes` is full or the member ends, and shrinks `bytes` to
// what was read; false when a read fails.
bool read_into(zip_file_t* file, std::vector<std::uint8_t>& bytes) {
  std::size_t got = 0;
  while (got < bytes.size()) {
    const zip_int64_t n = zip_fread(file, bytes.data() + got, bytes.size() - got);
    if (n < 0) return false;
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  bytes.resize(got);
  return true;
}

// A member's bytes, or nothing when it is to be skipped. The directory's
// size is not trusted: reading stops one byte past the limit.
std::optional<std::vector<std::uint8_t>> read_member(zip_t* archive, zip_uint64_t index) {
  const std::optional<zip_stat_t> info = file_member_stat(archive, index);
  if (!info) return std::nullopt;
  // A stated size over the limit saves opening the member. A missing size is no reason to skip it,
  // since the read below is bounded anyway.
  if ((info->valid & ZIP_STAT_SIZE) != 0 && info->size > kMaxMemberSize) return std::nullopt;
  zip_file_t* file = zip_fopen_index(archive, index, 0);
  if (file == nullptr) return std::nullopt;
  // The spare byte has two uses. A member of 1048577 bytes or more fills the buffer and is refused
  // below, while one of exactly 1048576 leaves room for another read, which reaches the end and so
  // gets the checksum compared.
  std::vector<std::uint8_t> bytes(kMaxMemberSize + 1);
  bool read = read_into(file, bytes);
  // The checksum is compared when the end is read; closing reports it too.
  if (zip_fclose(file) != 0) read = false;
  if (!read || bytes.size() > kMaxMemberSize) return std::nullopt;
  return bytes;
}

// Cuts at either kind of slash, since archives may hold both: "fw/a.bin" and "fw\a.bin" both give
// "a.bin", and a name without a slash is returned whole.
std::string last_component(std::string_view name) {
  const auto cut = name.find_last_of("/\\");
  return std::string(cut == std::string_view::npos ? name : name.substr(cut + 1));
}

// Keeps the member with the highest version among those whose code byte matches `type`. Members
// that cannot be read, are too short or carry another code are passed over, so one bad member does
// not spoil the archive. The image size limits and the modem check are left to read_firmware_file.
std::expected<Candidate, FirmwareError> best_archive_image(const fs::path& path, std::uint16_t type) {
  // Opening it ourselves first tells a file that cannot be read from one
  // that is not an archive.
  {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::unexpected(FirmwareError::with_text(Kind::Unreadable, unreadable(path, errno)));
    ::close(fd);
  }
  int error = 0;
  // The archive is only read, so it is released with zip_discard, which never writes anything
  // back. The deleter is not called when zip_open returns null.
  std::unique_ptr<zip_t, decltype(&zip_discard)> archive(zip_open(path.c_str(), ZIP_RDONLY, &error), &zip_discard);
  if (!archive) {
    if (error == ZIP_ER_OPEN || error == ZIP_ER_READ) {
      zip_error_t detail;
      // For system errors libzip takes the system part from the current errno, so this must come
      // before any call that could change it.
      zip_error_init_with_code(&detail, error);
      const int system = zip_error_code_system(&detail);
      zip_error_fini(&detail);
      // EIO stands in when libzip gives no system reason, so that the message does not end in the
      // text for error 0.
      return std::unexpected(FirmwareError::with_text(Kind::Unreadable, unreadable(path, system != 0 ? system : EIO)));
    }
    return std::unexpected(FirmwareError::not_valid(NotValidReason::NotAnArchive));
  }
  std::optional<Candidate> best;
  const zip_int64_t count = zip_get_num_entries(archive.get(), 0);
  for (zip_int64_t i = 0; i < count; ++i) {
    auto bytes = read_member(archive.get(), static_cast<zip_uint64_t>(i));
    // The size test must come before the code byte is read: 0x1000B bytes guarantee that index
    // 0x10009 exists.
    if (!bytes || bytes->size() < kMinCodedSize) continue;
    const auto member_type = micro_type_of_code((*bytes)[0x10009]);
    if (!member_type || *member_type != type) continue;
    const auto version = image_version(*bytes);
    // Equal versions: the later member wins.
    if (best && version < best->version) continue;
    // The name is copied out of the archive's memory, so the candidate outlives the archive. The
    // version and type were taken before the bytes are moved away.
    best = Candidate{last_component(zip_get_name(archive.get(), static_cast<zip_uint64_t>(i), 0)), std::move(*bytes),
                     version, *member_type};
  }
  if (!best) return std::unexpected(FirmwareError::of(Kind::NoImageForMicro, type));
  return std::move(*best);
}

// The first `limit` bytes of a member (fewer when it is shorter); none when
// it is a folder, encrypted or cannot be read.
std::optional<std::vector<std::uint8_t>> read_member_head(zip_t* archive, zip_uint64_t index, std::size_t limit) {
  if (!file_member_stat(archive, index)) return std::nullopt;
  zip_file_t* file = zip_fopen_index(archive, index, 0);
  if (file == nullptr) return std::nullopt;
  std::vector<std::uint8_t> bytes(limit);
  const bool read = read_into(file, bytes);
  // A member read only in part cannot have its checksum compared.
  zip_fclose(file);
  if (!read) return std::nullopt;
  return bytes;
}

}  // namespace

// Lists images of all known microcontroller types and keeps duplicates, leaving the choice to the
// caller. Being listed does not mean being accepted: neither the checksum nor the modem check has
// been applied to these members.
std::expected<std::vector<ArchiveImage>, std::string> zip_firmware_images(const fs::path& path) {
  int error = 0;
  std::unique_ptr<zip_t, decltype(&zip_discard)> archive(zip_open(path.c_str(), ZIP_RDONLY, &error), &zip_discard);
  if (!archive) {
    zip_error_t detail;
    zip_error_init_with_code(&detail, error);
    std::string text = fmt::format("{}: {}", path.string(), zip_error_strerror(&detail));
    zip_error_fini(&detail);
    return std::unexpected(std::move(text));
  }
  std::vector<ArchiveImage> images;
  const zip_int64_t count = zip_get_num_entries(archive.get(), 0);
  for (zip_int64_t i = 0; i < count; ++i) {
    const auto index = static_cast<zip_uint64_t>(i);
    // Asks for 65547 bytes, just enough for the version and the code byte. A shorter result means
    // that the member itself is shorter.
    auto head = read_member_head(archive.get(), index, kMinCodedSize);
    if (!head || head->size() < kMinCodedSize) continue;
    const auto micro = micro_type_of_code((*head)[0x10009]);
    if (!micro) continue;
    images.push_back(ArchiveImage{last_component(zip_get_name(archive.get(), index, 0)), *micro, image_version(*head)});
  }
  return images;
}

// Builds a pattern with its values instead of a finished sentence, so the language can be chosen
// later. The arguments must follow the order in which the FirmwareError was filled: for WrongMicro
// the image's type, then the logger's.
i18n::Text firmware_error_message(const FirmwareError& error) {
  using i18n::Text;
  namespace fr = kolven_link::firmware_refusal;
  switch (error.kind) {
    case Kind::NotValid:
      return Text::trf(fr::kNotValid, Text::trf(fr::reason_pattern(error.reason), error.number));
    case Kind::WrongMicro: return Text::trf(fr::kWrongMicro, error.number, error.second);
    case Kind::NoImageForMicro: return Text::trf(fr::kNoImageForMicro, error.number);
    case Kind::TooLarge: return Text::trf(fr::kTooLarge, error.number);
    case Kind::NotBinOrZip: return Text::tr(fr::kNotBinOrZip);
    case Kind::MicroUnknown: return Text::tr(fr::kMicroUnknown);
    case Kind::Damaged: return Text::trf(fr::kDamaged, error.text);
    case Kind::Unreadable: {
      // The text is the path and the system's reason.
      const auto colon = error.text.rfind(": ");
      // The cut is at the last ": ", because a path may contain one itself: "/a: b/fw.zip:
      // Permission denied" splits into "/a: b/fw.zip" and "Permission denied". Both parts come
      // from unreadable(), whose format must keep that separator.
      if (colon == std::string::npos) return Text::trf(fr::kUnreadable, error.text, "");
      return Text::trf(fr::kUnreadable, error.text.substr(0, colon), error.text.substr(colon + 2));
    }
  }
  // Reached only if `kind` holds none of the listed values. The switch has no default, so a
  // compiler can warn when a new kind is left out.
  return Text::trf(fr::kNotValid, Text::tr(fr::kNoMicroCode));
}

std::string firmware_error_text(const FirmwareError& error) { return firmware_error_message(error).english(); }

// An unknown code is treated differently by the callers: a .bin file is refused with NoMicroCode,
// while an archive member is just passed over.
std::optional<std::uint16_t> micro_type_of_code(std::uint8_t code) {
  switch (code) {
    case 1: return 628;
    case 2: return 606;
    case 3: return 608;
    case 4: return 618;
    default: return std::nullopt;
  }
}

device::FirmwareNumbers image_version(std::span<const std::uint8_t> image) {
  device::FirmwareNumbers version;
  // A shorter image gives a default version instead of a read past the end.
  if (image.size() < 0x10004) return version;
  // The major number is stored low byte first: the bytes 0x02 0x01 give 0x0102, which is 258.
  version.major = static_cast<std::uint16_t>(image[0x10000] | (image[0x10001] << 8));
  version.minor = image[0x10002];
  version.patch = image[0x10003];
  return version;
}

std::string version_text(const device::FirmwareNumbers& version) {
  return fmt::format("{}.{}.{}", version.major, version.minor, version.patch);
}

// Works for three-letter extensions only; any other length on either side gives false. "fw.BIN"
// matches "bin" and "a.tar.zip" matches "zip", but ".bin" has no extension.
bool has_extension(const fs::path& path, std::string_view extension) {
  const std::string name = path.filename().string();
  const auto dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return false;
  const std::string_view found = std::string_view(name).substr(dot + 1);
  if (found.size() != 3 || extension.size() != 3) return false;
  for (std::size_t i = 0; i < 3; ++i) {
    // Lowers A to Z by hand, so the result does not depend on the locale.
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (static_cast<unsigned char>(found[i]) >= 0x80 || lower(found[i]) != lower(extension[i])) return false;
  }
  return true;
}

// The order of the checks decides which error is reported. A 700000-byte .bin for another
// microcontroller is refused as WrongMicro, because the type is compared before the upper size
// limit.
std::expected<FirmwareImage, FirmwareError> read_firmware_file(const fs::path& path, std::uint16_t type) {
  if (type == 0) return std::unexpected(FirmwareError::of(Kind::MicroUnknown));
  FirmwareImage image;
  image.source = path;
  std::uint64_t size = 0;
  if (has_extension(path, "bin")) {
    // A file larger than any image is refused by its size; only one byte
    // past the limit is read to know that.
    auto head = read_head(path, kMaxImageSize + 1);
    if (!head) return std::unexpected(std::move(head.error()));
    if (head->bytes.empty()) return std::unexpected(FirmwareError::not_valid(NotValidReason::Empty));
    if (head->bytes.size() < kMinCodedSize)
      return std::unexpected(FirmwareError::not_valid(NotValidReason::TooShort, head->bytes.size()));
    const auto image_type = micro_type_of_code(head->bytes[0x10009]);
    if (!image_type) return std::unexpected(FirmwareError::not_valid(NotValidReason::NoMicroCode));
    if (*image_type != type) return std::unexpected(FirmwareError::of(Kind::WrongMicro, *image_type, type));
    image.version = image_version(head->bytes);
    image.micro = *image_type;
    // This is the size of the whole file, not of the cut-off buffer, so that the TooLarge message
    // can give the real number.
    size = head->size;
    image.bytes = std::move(head->bytes);
  } else if (has_extension(path, "zip")) {
    auto best = best_archive_image(path, type);
    if (!best) return std::unexpected(std::move(best.error()));
    image.member = std::move(best->name);
    image.version = best->version;
    image.micro = best->type;
    size = best->bytes.size();
    image.bytes = std::move(best->bytes);
  } else {
    return std::unexpected(FirmwareError::of(Kind::NotBinOrZip));
  }
  // Archive members need this test too, since read_member lets through up to 1048576 bytes, twice
  // the image limit.
  if (size > kMaxImageSize) return std::unexpected(FirmwareError::of(Kind::TooLarge, size));
  // Stricter than the earlier length test: a file of 65548 bytes has a code byte but ends before
  // the 65552 bytes needed here.
  if (image.bytes.size() < kMinImageSize)
    return std::unexpected(FirmwareError::not_valid(NotValidReason::TooShort, image.bytes.size()));
  if (auto fault = kolven_link::modem::check_firmware_image(image.bytes, type))
    return std::unexpected(FirmwareError::with_text(Kind::Damaged, std::move(*fault)));
  return image;
}

// Serial and status are filled in first, so that they are set even when the file is refused. Each
// path then sets `outcome` to an image or a text.
void load_firmware_for_logger(FirmwareChoice& choice, const fs::path& path, const ConnectedLogger& logger) {
  choice.serial = fenwyr_core::unicode::trim(logger.serial);
  choice.status_text = fenwyr_core::unicode::trim(logger.status_text);
  if (logger.locked) {
    choice.outcome = std::string(kLoggerLocked);
    return;
  }
  // A logger that reports no type and one that reports 0 are treated alike, and the file is not
  // opened.
  if (!logger.micro || *logger.micro == 0) {
    choice.outcome = firmware_error_text(FirmwareError::of(Kind::MicroUnknown));
    return;
  }
  auto image = read_firmware_file(path, *logger.micro);
  if (image)
    choice.outcome = std::move(*image);
  else
    choice.outcome = firmware_error_text(image.error());
}

std::expected<FirmwareImage, std::string> FileFirmwareLoader::load_firmware_for_logger(const fs::path& file,
                                                                                      const ConnectedLogger& logger) {
  FirmwareChoice choice;
  // The namespace must be spelled out: inside the class the member function of the same name hides
  // the free one.
  reflash::load_firmware_for_logger(choice, file, logger);
  if (auto* image = std::get_if<FirmwareImage>(&choice.outcome)) return std::move(*image);
  if (auto* text = std::get_if<std::string>(&choice.outcome)) return std::unexpected(std::move(*text));
  // Covers the variant's empty state, which the call above does not leave behind, so that each
  // path returns.
  return std::unexpected(std::string("Not a valid firmware!"));
}

}  // namespace haldora::reflash
