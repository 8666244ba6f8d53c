#include "win32_main_thread.h"

#include <deque>
#include <mutex>
#include <utility>

namespace velinor::host {
namespace {

struct JobQueue {
  std::mutex mutex;
  HWND window = nullptr;
  std::deque<std::function<void()>> jobs;
};

JobQueue& queue() {
  static JobQueue* jobs = new JobQueue;  // workers may post while the process ends
  return *jobs;
}

}  // namespace

void set_job_window(HWND window) {
  JobQueue& q = queue();
  std::lock_guard lock(q.mutex);
  q.window = window;
  if (window == nullptr) q.jobs.clear();
}

void post_to_window(std::function<void()> job) {
  JobQueue& q = queue();
  std::lock_guard lock(q.mutex);
  if (q.window == nullptr) return;  // dropped: a promise inside reports a broken answer
  q.jobs.push_back(std::move(job));
  // One message per job: a message that could not be posted leaves its job for the next one.
  PostMessageW(q.window, kRunJobsMessage, 0, 0);
}

void run_posted_jobs() {
  for (;;) {
    std::function<void()> job;
    {
      JobQueue& q = queue();
      std::lock_guard lock(q.mutex);
      if (q.jobs.empty()) return;
      job = std::move(q.jobs.front());
      q.jobs.pop_front();
    }
    try {
      job();
    } catch (...) {
      // A job's own failure must not end the window's loop.
    }
  }
}

}  // namespace velinor::host
