/*
 * Runs submitted jobs on a fixed set of threads that share one queue under mutex_. Each
 * submit_waiting job gets its own thread, which records its id in finished_ when it is done, so a
 * later submit_waiting can join it. Destruction sets stopping_, wakes every worker and joins every
 * thread.
 */
#include "velinor/worker_pool.h"

#include <algorithm>

namespace velinor {

WorkerPool::WorkerPool(std::size_t threads) {
  // A request for zero threads still gives one worker.
  const std::size_t count = std::max<std::size_t>(threads, 1);
  workers_.reserve(count);
  for (std::size_t i = 0; i < count; ++i) workers_.emplace_back([this] { work(); });
}

WorkerPool::~WorkerPool() {
  std::vector<std::thread> waiting;
  {
    const std::lock_guard lock(mutex_);
    stopping_ = true;
    waiting.swap(waiting_);
    finished_.clear();
  }
  wake_.notify_all();
  // Workers leave only once the queue is empty, so jobs queued before destruction still run before
  // these joins return.
  for (auto& thread : workers_) thread.join();
  for (auto& thread : waiting) thread.join();
}

void WorkerPool::submit(Job job) {
  {
    const std::lock_guard lock(mutex_);
    queue_.push_back(std::move(job));
  }
  wake_.notify_one();
}

void WorkerPool::submit_waiting(Job job) {
  std::vector<std::thread> done;
  {
    const std::lock_guard lock(mutex_);
    reap_finished_locked(done);
    waiting_.emplace_back([this, job = std::move(job)] {
      job();
      const std::lock_guard finished_lock(mutex_);
      finished_.push_back(std::this_thread::get_id());
    });
  }
  // Joining outside the lock: a finished thread may still be on its way out of it.
  for (auto& thread : done) thread.join();
}

// Moves the threads whose ids are in finished_ out of waiting_ for the caller to join; an id that
// is not found is skipped.
void WorkerPool::reap_finished_locked(std::vector<std::thread>& out) {
  for (const auto id : finished_) {
    const auto found = std::find_if(waiting_.begin(), waiting_.end(),
                                    [id](const std::thread& t) { return t.get_id() == id; });
    if (found == waiting_.end()) continue;
    out.push_back(std::move(*found));
    waiting_.erase(found);
  }
  finished_.clear();
}

void WorkerPool::work() {
  for (;;) {
    Job job;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
      if (queue_.empty()) return;  // stopping, and nothing left to run
      job = std::move(queue_.front());
      queue_.pop_front();
    }
    job();
  }
}

}  // namespace velinor
