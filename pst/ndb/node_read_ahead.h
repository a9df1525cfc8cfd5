#pragma once
// Reads nodes on a thread of its own ahead of the one that writes them:
// the copy hands over the nodes it will write next, in order, and takes
// each back read and checked, while the reading thread is already on the
// following ones. What is held read and not yet taken stays under a limit
// in bytes, so memory does not grow with the file.
//
//   NodeReadAhead ahead(source);
//   ahead.Push(e.bidData, e.bidSub);
//   ...
//   NodeReadAhead::Read r = ahead.Pop();   // the oldest pushed
//   ...
//   ahead.Recycle(std::move(r));           // its storage serves again
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

#include "pst/ndb/node_database.h"
#include "pst/ndb/stored_node.h"

namespace quillmere::pst::ndb {

class NodeReadAhead {
 public:
  struct Limits {
    size_t nodeBytes = 2u << 20;  // a larger node is left to be streamed
    size_t heldBytes = 4u << 20;  // read and not yet taken
    size_t queued = 256;          // pushed and not yet taken
  };

  explicit NodeReadAhead(NodeDatabase& source) : NodeReadAhead(source, Limits{}) {}
  NodeReadAhead(NodeDatabase& source, Limits limits);
  // Whatever is still queued is dropped; the thread is joined.
  ~NodeReadAhead();
  NodeReadAhead(const NodeReadAhead&) = delete;
  NodeReadAhead& operator=(const NodeReadAhead&) = delete;

  // A node to read; at most limits.queued are waiting (Full()).
  void Push(uint64_t bidData, uint64_t bidSub);
  bool Full() const { return queued_ >= limits_.queued; }
  bool Empty() const { return queued_ == 0; }

  // One node as read: `node` when it was read whole; `failure` (the
  // FormatError or whatever else ReadStoredNode raised) when it could not
  // be; neither when it is larger than limits.nodeBytes.
  struct Read {
    bool whole = false;
    StoredNode node;
    std::exception_ptr failure;
  };
  // The oldest node pushed, waiting for it when it is not read yet; only
  // when not Empty().
  Read Pop();
  // A read done with: its storage is used for a node to come (memory
  // handed between the threads stays with them instead of going back to
  // the allocator of the other).
  void Recycle(Read&& read);

 private:
  struct Slot {
    uint64_t bidData = 0;
    uint64_t bidSub = 0;
    Read read;
  };
  void Work();

  NodeDatabase& source_;
  const Limits limits_;
  size_t queued_ = 0;  // the taker's count, so Full() and Empty() need no lock

  std::mutex mutex_;
  std::condition_variable wakeTaker_;   // a slot was read
  std::condition_variable wakeReader_;  // slots to read, room to hold them, or stop
  bool takerWaits_ = false;
  bool readerWaits_ = false;
  std::deque<Slot> slots_;  // oldest first; the first `ready_` are read
  std::vector<StoredNode> spare_;
  size_t ready_ = 0;
  size_t heldBytes_ = 0;
  bool stop_ = false;
  std::thread reader_;
};

}  // namespace quillmere::pst::ndb
