#pragma once
// Threads for the blocking work of the commands, so the window's thread never waits on the
// disk or on a dialog.
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace velinor {

class WorkerPool {
 public:
  using Job = std::function<void()>;

  /// Starts `threads` workers (at least one) for ordinary jobs.
  explicit WorkerPool(std::size_t threads);
  /// Runs every job already submitted, then joins all threads. Must not be called from a job.
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  /// Queues a job for the next free worker. Jobs must not throw.
  void submit(Job job);

  /// Runs a job on a thread of its own that ends with it. For jobs that wait on the window's
  /// thread (a dialog the user may keep open for minutes): however many of them wait, the
  /// workers stay free for the other calls.
  void submit_waiting(Job job);

 private:
  void work();
  void reap_finished_locked(std::vector<std::thread>& out);

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Job> queue_;
  bool stopping_ = false;
  std::vector<std::thread> workers_;
  std::vector<std::thread> waiting_;
  std::vector<std::thread::id> finished_;
};

}  // namespace velinor
