#pragma once
// RecentFolders: the folders opened last (at most ten, the latest first), each with the
// document read last in it and the place in that document, kept in a file of the program's
// per-user folder. The page refers to an entry by its position in the list it was given; it
// never hands a folder's path back, so a folder is reopened only from what the native side
// recorded when that folder was opened.
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "velinor/expected.h"

namespace velinor {

namespace platform {
class FileSystem;
}

/// How many folders the list keeps.
inline constexpr std::size_t recent_folders_limit = 10;

/// One folder of the list.
struct RecentFolder {
  std::string root;                     ///< the canonical path it was opened at
  std::optional<std::string> document;  ///< the document read last, relative to the root
  std::uint64_t place = 0;              ///< how far down that document the reader was, in pixels
};

/// One folder of the list as the page sees it: `{"name","path","exists"}`.
struct RecentFolderView {
  std::string name;
  std::string path;  ///< as the user reads paths
  bool exists = false;
};

/// `[{"name":…,"path":…,"exists":…},…]`.
[[nodiscard]] std::string json_text(const std::vector<RecentFolderView>& folders);

/// The last document of a folder and the place in it: `{"path":…,"place":…}`.
struct LastPlace {
  std::string path;
  std::uint64_t place = 0;
};
[[nodiscard]] std::string json_text(const LastPlace& place);

inline constexpr std::string_view recent_folder_gone_text =
    "Esta pasta não está mais na lista de pastas recentes.";

class RecentFolders {
 public:
  /// `folder` is the existing folder of the list's file (empty: nothing is remembered);
  /// `file_system` must outlive this. Every operation may run on any thread.
  RecentFolders(platform::FileSystem& file_system, std::string folder);

  /// `root` (canonical) was opened: it moves to the top, keeping its last document.
  void opened(const std::string& root);
  /// The reader is at `place` in `document` (relative) of the folder `root`.
  void remember_place(const std::string& root, const std::string& document, std::uint64_t place);
  /// The list as the page shows it, whether each folder still exists.
  [[nodiscard]] std::vector<RecentFolderView> view();
  /// The folder at `index` of the list.
  [[nodiscard]] expected<RecentFolder, std::string> at(std::uint64_t index);
  /// The entry of `root`, when it is in the list.
  [[nodiscard]] std::optional<RecentFolder> find(const std::string& root);
  /// Removes the folder at `index`; the list as it is afterwards.
  [[nodiscard]] expected<std::vector<RecentFolderView>, std::string> forget(std::uint64_t index);

 private:
  [[nodiscard]] std::vector<RecentFolder> load();
  void store(const std::vector<RecentFolder>& folders);

  platform::FileSystem& file_system_;
  const std::string folder_;
  std::mutex lock_;  ///< one change of the file at a time
};

}  // namespace velinor
