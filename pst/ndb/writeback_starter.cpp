/*
 * Hands parts of the file that are already written to the disk from a worker thread. StartUpTo
 * raises asked_ and wakes the thread, which is made at the first call; the thread passes
 * [started_, asked_) to sync_file_range with the lock released. Stop sets stop_ and joins the
 * thread.
 */
#include "pst/ndb/writeback_starter.h"

#include <fcntl.h>

namespace quillmere::pst::ndb {

void WritebackStarter::StartUpTo(uint64_t end) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (stop_ || end <= asked_) return;
    asked_ = end;
    if (!thread_.joinable()) thread_ = std::thread([this] { Work(); });
  }
  wake_.notify_one();
}

void WritebackStarter::Stop() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  wake_.notify_one();
  if (thread_.joinable()) thread_.join();
}

void WritebackStarter::Work() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    wake_.wait(lock, [&] { return stop_ || asked_ > started_; });
    if (stop_) return;
    const uint64_t from = started_, to = asked_;
    lock.unlock();
    ::sync_file_range(fd_, off_t(from), off_t(to - from), SYNC_FILE_RANGE_WRITE);
    lock.lock();
    started_ = to;
  }
}

}  // namespace quillmere::pst::ndb
