/*
 * Adds a picked folder to the bookmark list and rewrites the bookmarks file. The job runs the
 * picker, hands the choice to add_bookmark and sends one outcome back, a default one when no
 * folder was picked.
 */
#include "haldora/zvd_view/bookmarks.hpp"

#include "haldora/project/files.hpp"
#include "platform/atomic_file.hpp"

namespace haldora::zvd_view {

BookmarkResult add_bookmark(std::vector<std::string> bookmarks, std::filesystem::path folder,
                            std::optional<std::filesystem::path> bookmarks_file) {
  BookmarkResult result{std::move(bookmarks), std::move(folder), std::move(bookmarks_file), std::nullopt};
  for (const auto& mark : result.bookmarks) {
    // A folder already listed returns early, so nothing is written.
    if (project::library::same_folder_path(mark, result.folder.string())) return result;
  }
  result.bookmarks.push_back(result.folder.string());
  if (result.bookmarks_file) {
    std::string text;
    for (const auto& mark : result.bookmarks) text += mark + "\n";
    // On a failed write the new mark stays in the returned list, and failure carries the reason.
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
