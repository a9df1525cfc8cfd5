#pragma once
// Starts the disk on the parts of a file already written, from a thread of
// its own: handing pages to the disk takes time on the calling thread and
// may wait while the disk's queue is full, and the writer should not. The
// fsync that ends the file then finds little left to write.
//
//   WritebackStarter starter(fd);
//   starter.StartUpTo(16 << 20);   // returns at once
//   ...
//   starter.Stop();                // before the fsync and the close
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

namespace quillmere::pst::ndb {

class WritebackStarter {
 public:
  explicit WritebackStarter(int fd) : fd_(fd) {}
  ~WritebackStarter() { Stop(); }
  WritebackStarter(const WritebackStarter&) = delete;
  WritebackStarter& operator=(const WritebackStarter&) = delete;

  // The bytes before `end` are written: the disk may start on them. Only
  // a start: nothing is waited for, and a file system that cannot do it
  // is left to write at the fsync.
  void StartUpTo(uint64_t end);
  // Waits for the thread to finish what it started; the descriptor is
  // not touched afterwards. Nothing is started after a stop.
  void Stop();

 private:
  void Work();

  const int fd_;
  std::mutex mutex_;
  std::condition_variable wake_;
  uint64_t asked_ = 0;    // end of what may be started
  uint64_t started_ = 0;  // end of what was started
  bool stop_ = false;
  std::thread thread_;  // made at the first start
};

}  // namespace quillmere::pst::ndb
