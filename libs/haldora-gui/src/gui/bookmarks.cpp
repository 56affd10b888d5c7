#include "haldora/zvd_view/bookmarks.hpp"

#include <algorithm>

#include "haldora/project/library.hpp"
#include "platform/atomic_file.hpp"

namespace haldora::project::library {
namespace {
std::string folder_key(std::string_view text) {
  while (!text.empty() && (text.back() == '\\' || text.back() == '/')) text.remove_suffix(1);
  std::string key(text);
  std::transform(key.begin(), key.end(), key.begin(),
                 [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c); });
  return key;
}
}  // namespace

bool same_folder_path(std::string_view folder, const std::filesystem::path& path) {
  return folder_key(folder) == folder_key(path.string());
}

}  // namespace haldora::project::library

namespace haldora::zvd_view {

BookmarkResult add_bookmark(std::vector<std::string> bookmarks, std::filesystem::path folder,
                            std::optional<std::filesystem::path> bookmarks_file) {
  BookmarkResult result{std::move(bookmarks), std::move(folder), std::move(bookmarks_file), std::nullopt};
  for (const auto& mark : result.bookmarks) {
    if (project::library::same_folder_path(mark, result.folder)) return result;
  }
  result.bookmarks.push_back(result.folder.string());
  if (result.bookmarks_file) {
    std::string text;
    for (const auto& mark : result.bookmarks) text += mark + "\n";
    if (auto written = platform::atomic_file::write_file(*result.bookmarks_file, text); !written) {
      result.failure = "Bookmarks: " + written.error().message();
    }
  }
  return result;
}

void bookmark_folder_job(file_picker::JobArgs<BookmarkInputs, BookmarkOutcome> args) {
  auto folder = file_picker::pick_folder(std::move(args.inputs.dialog));
  args.busy.reset();
  BookmarkOutcome outcome;
  if (folder) {
    outcome = add_bookmark(std::move(args.inputs.bookmarks), std::move(*folder), std::move(args.inputs.bookmarks_file));
  }
  args.ticket.release();
  args.sender.send(std::move(outcome));
}

}  // namespace haldora::zvd_view
