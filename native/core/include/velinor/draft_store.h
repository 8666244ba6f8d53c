#pragma once
// DraftStore: the recovery files that keep an unsaved draft through the program's end (a
// signal, a crash, a power cut). One file per document, in a per-user folder the platform
// chooses, named by a hash of the document's canonical path, never by a name the page gave.
// Each file records the document's path and the revision the draft was based on, so that the
// offer to recover it can tell whether the document changed on disk meanwhile.
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "velinor/expected.h"

namespace velinor {

namespace platform {
class FileSystem;
}

/// A draft found in the store: the revision of the document it was based on and its text.
struct RecoveredDraft {
  std::string revision;
  std::string content;
};

/// `{"revision":…,"content":…}`.
[[nodiscard]] std::string json_text(const RecoveredDraft& draft);

/// How long a draft waits after its last change before it is written.
inline constexpr std::chrono::milliseconds draft_quiet_time{2000};

class DraftStore {
 public:
  /// `folder` is the existing folder of the recovery files (empty: the store keeps nothing);
  /// `file_system` must outlive the store. Starts the thread that writes drafts once they have
  /// been quiet for `quiet`.
  DraftStore(platform::FileSystem& file_system, std::string folder,
             std::chrono::milliseconds quiet = draft_quiet_time);
  /// Writes what is pending, then stops the writing thread.
  ~DraftStore();
  DraftStore(const DraftStore&) = delete;
  DraftStore& operator=(const DraftStore&) = delete;

  /// Records the draft of the document at the canonical path `document`, based on `revision`;
  /// it reaches the disk `quiet` after the last call for that document, or at write_pending().
  void keep(const std::string& document, std::string revision, std::string content);

  /// Forgets the draft of `document`, pending or written. A file that cannot be removed is
  /// reported with a final text.
  [[nodiscard]] expected<void, std::string> discard(const std::string& document);

  /// The draft of `document`: the pending one, else the one on disk. A recovery file that
  /// cannot be read, is not what this store writes, or belongs to another path counts as none.
  [[nodiscard]] std::optional<RecoveredDraft> find(const std::string& document);

  /// Writes every pending draft now (any thread; the program's end calls it). Returns once
  /// they are on the disk, or failed to get there.
  void write_pending();

 private:
  struct Pending {
    RecoveredDraft draft;
    std::chrono::steady_clock::time_point due;
  };

  void run();
  void write(const std::string& document, const RecoveredDraft& draft);
  [[nodiscard]] std::string file_name(const std::string& document) const;

  platform::FileSystem& file_system_;
  const std::string folder_;
  const std::chrono::milliseconds quiet_;
  /// Held while a file is written or removed, so that a removal never precedes a late write.
  std::mutex disk_lock_;
  std::mutex pending_lock_;  ///< guards pending_ and stopping_; taken after disk_lock_
  std::condition_variable changed_;
  std::map<std::string, Pending> pending_;
  bool stopping_ = false;
  std::thread writer_;
};

}  // namespace velinor
