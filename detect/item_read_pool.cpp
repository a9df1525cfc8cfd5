/*
 * A fixed set of threads shares one queue of batch pointers under one lock. Submit queues a batch
 * and wakes one thread, which reads the whole batch outside the lock and then marks it done under
 * the lock. WaitFor records the batch it blocks on, so a thread signals only when that batch
 * finishes. The destructor sets closing, wakes every thread and joins them.
 */
#include "detect/item_read_pool.h"

namespace quillmere::detect {

ItemReadPool::ItemReadPool(int threads, const std::atomic<int>& running) : m_running(running) {
  m_threads.reserve(static_cast<size_t>(threads));
  for (int t = 0; t < threads; ++t) m_threads.emplace_back([this] { Work(); });
}

ItemReadPool::~ItemReadPool() {
  {
    std::lock_guard<std::mutex> lock(m_lock);
    m_closing = true;
  }
  m_work.notify_all();
  for (std::thread& thread : m_threads) thread.join();
}

void ItemReadPool::Submit(ItemReadBatch& batch) {
  {
    std::lock_guard<std::mutex> lock(m_lock);
    batch.done = false;
    m_queue.push_back(&batch);
  }
  m_work.notify_one();
}

void ItemReadPool::WaitFor(ItemReadBatch& batch) {
  std::unique_lock<std::mutex> lock(m_lock);
  // A finished batch returns at once, without touching m_awaited; it holds one pointer, so only
  // one caller may wait at a time.
  if (batch.done) return;
  m_awaited = &batch;
  m_done.wait(lock, [&] { return batch.done; });
  m_awaited = nullptr;
}

bool ItemReadPool::IsDone(ItemReadBatch& batch) {
  std::lock_guard<std::mutex> lock(m_lock);
  return batch.done;
}

void ItemReadPool::Work() {
  // Each thread hashes with its own MD5 context.
  FingerprintHasher hasher;
  std::unique_lock<std::mutex> lock(m_lock);
  for (;;) {
    m_work.wait(lock, [&] { return m_closing || !m_queue.empty(); });
    // Closing wakes a thread, but it returns only once the queue is empty, so the batches already
    // queued are still taken and marked done.
    if (m_queue.empty()) return;
    ItemReadBatch* batch = m_queue.front();
    m_queue.pop_front();
    lock.unlock();
    for (ItemRead& read : batch->reads) {
      // After a stop the remaining reads stay kNotRead, yet the batch is still marked done below,
      // so a waiting caller wakes.
      if (m_running.load(std::memory_order_relaxed) == 0) break;
      ReadItemForScan(read, *batch->choices, hasher);
    }
    lock.lock();
    batch->done = true;
    // Only the batch the scan's thread waits for wakes it.
    if (batch == m_awaited) m_done.notify_one();
  }
}

}  // namespace quillmere::detect
