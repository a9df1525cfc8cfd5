#include "pst/ndb/node_read_ahead.h"

namespace quillmere::pst::ndb {

// Waking a thread costs a system call on both sides, more than reading a
// small node: each side wakes the other only when a batch of work or room
// is there for it, or when it waits itself.
NodeReadAhead::NodeReadAhead(NodeDatabase& source, Limits limits)
    : source_(source), limits_(limits), reader_([this] { Work(); }) {}

NodeReadAhead::~NodeReadAhead() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  wakeReader_.notify_one();
  reader_.join();
}

void NodeReadAhead::Push(uint64_t bidData, uint64_t bidSub) {
  bool wake = false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    slots_.push_back({bidData, bidSub, {}});
    wake = readerWaits_ && slots_.size() - ready_ >= limits_.queued / 2;
  }
  ++queued_;
  if (wake) wakeReader_.notify_one();
}

NodeReadAhead::Read NodeReadAhead::Pop() {
  Read read;
  bool wake = false;
  {
    std::unique_lock<std::mutex> lock(mutex_);
    while (ready_ == 0) {
      if (readerWaits_) wakeReader_.notify_one();
      takerWaits_ = true;
      wakeTaker_.wait(lock);
      takerWaits_ = false;
    }
    Slot& front = slots_.front();
    heldBytes_ -= front.read.node.bytes.size();
    read = std::move(front.read);
    slots_.pop_front();
    --ready_;
    wake = readerWaits_ && ready_ < slots_.size() && heldBytes_ <= limits_.heldBytes / 2 &&
           ready_ <= limits_.queued / 2;
  }
  --queued_;
  if (wake) wakeReader_.notify_one();
  return read;
}

void NodeReadAhead::Recycle(Read&& read) {
  // Large ones are let go: the spares stay small.
  constexpr size_t kLargestSpare = 64u << 10;
  constexpr size_t kSpares = 64;
  if (read.node.bytes.capacity() > kLargestSpare) return;
  std::lock_guard<std::mutex> lock(mutex_);
  if (spare_.size() < kSpares) spare_.push_back(std::move(read.node));
}

void NodeReadAhead::Work() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    // Bytes are only held by slots already read, so a taker waiting for
    // the oldest slot never waits on a reader that waits for room.
    while (!stop_ && (ready_ == slots_.size() || heldBytes_ >= limits_.heldBytes)) {
      readerWaits_ = true;
      wakeReader_.wait(lock);
      readerWaits_ = false;
    }
    if (stop_) return;
    const uint64_t bidData = slots_[ready_].bidData;
    const uint64_t bidSub = slots_[ready_].bidSub;
    Read read;
    if (!spare_.empty()) {
      read.node = std::move(spare_.back());
      spare_.pop_back();
    }
    lock.unlock();
    try {
      read.whole = ReadStoredNode(source_, bidData, bidSub, limits_.nodeBytes, read.node);
    } catch (...) {
      read.failure = std::current_exception();
    }
    if (!read.whole) read.node.Clear();
    lock.lock();
    // The taker only removes slots already read, so the one read is still
    // the first unread.
    heldBytes_ += read.node.bytes.size();
    slots_[ready_].read = std::move(read);
    ++ready_;
    if (takerWaits_) wakeTaker_.notify_one();
  }
}

}  // namespace quillmere::pst::ndb
