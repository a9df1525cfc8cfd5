#pragma once
// Worker threads that read a folder's items for the scan, a batch at a time.
// The scan's thread lists the items, hands the batches over in walk order
// and takes each one back, read, in that same order; it alone touches the
// seen set, the counts and the sink.
#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "detect/item_read.h"

namespace quillmere::detect {

struct ItemReadBatch {
  std::vector<ItemRead> reads;
  const ItemReadChoices* choices = nullptr;
  bool done = false;  // under the pool's lock
};

class ItemReadPool {
 public:
  // Items are no longer read once `running` is 0; they stay kNotRead.
  ItemReadPool(int threads, const std::atomic<int>& running);
  ~ItemReadPool();
  ItemReadPool(const ItemReadPool&) = delete;
  ItemReadPool& operator=(const ItemReadPool&) = delete;

  int Threads() const { return static_cast<int>(m_threads.size()); }
  // The batch must stay alive, untouched, until WaitFor has returned for it.
  void Submit(ItemReadBatch& batch);
  void WaitFor(ItemReadBatch& batch);
  bool IsDone(ItemReadBatch& batch);

 private:
  void Work();

  const std::atomic<int>& m_running;
  std::mutex m_lock;
  std::condition_variable m_work;
  std::condition_variable m_done;
  std::deque<ItemReadBatch*> m_queue;
  ItemReadBatch* m_awaited = nullptr;  // the batch WaitFor waits for
  bool m_closing = false;
  std::vector<std::thread> m_threads;
};

}  // namespace quillmere::detect
