/*
 * Splits [0, count) into contiguous shares of about equal summed weight, runs share 0 on the
 * calling thread and each other share on a std::jthread of its own, and rethrows the fault of the
 * lowest failing share once every share has stopped. A share whose thread cannot be created is run
 * on the calling thread after share 0.
 */
#include "pst/ndb/ordered_shares.h"

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <exception>
#include <system_error>
#include <thread>
#include <vector>

namespace quillmere::pst::ndb {

int UsableCores(int cap) {
  int cores = 0;
  cpu_set_t set;
  CPU_ZERO(&set);
  // The affinity mask is used first; hardware_concurrency may report 0, which the clamp raises to
  // 1.
  if (sched_getaffinity(0, sizeof set, &set) == 0) cores = CPU_COUNT(&set);
  if (cores <= 0) cores = int(std::thread::hardware_concurrency());
  return std::clamp(cores, 1, std::max(cap, 1));
}

void VisitInOrderedShares(size_t count, int threads, const std::function<uint64_t(size_t)>& weight,
                          const std::function<void(size_t)>& visit) {
  const size_t shares = std::clamp<size_t>(size_t(std::max(threads, 1)), 1, std::max<size_t>(count, 1));
  // Share k begins at the first index where the weight before it reaches
  // k/shares of the whole.
  std::vector<size_t> begin(shares + 1, count);
  begin[0] = 0;
  if (shares > 1) {
    uint64_t total = 0;
    for (size_t i = 0; i < count; ++i) total += weight(i);
    uint64_t before = 0;
    size_t k = 1;
    // Weights 4,4,4,4 in two shares: total 16, threshold 8, reached before index 2, so begin[1] =
    // 2.
    for (size_t i = 0; i < count && k < shares; ++i) {
      while (k < shares && before >= total / shares * k) begin[k++] = i;
      before += weight(i);
    }
  }

  std::vector<std::exception_ptr> faults(shares);
  std::atomic<size_t> firstFailed{shares};
  const auto run = [&](size_t k) {
    for (size_t i = begin[k]; i < begin[k + 1]; ++i) {
      if (firstFailed.load(std::memory_order_relaxed) < k) return;
      try {
        visit(i);
      } catch (...) {
        faults[k] = std::current_exception();
        size_t seen = firstFailed.load();
        // Lowers firstFailed to k only when k is smaller, so it ends at the lowest failing share.
        while (k < seen && !firstFailed.compare_exchange_weak(seen, k)) {
        }
        return;
      }
    }
  };
  {
    // A share no thread could be made for is worked through here after the
    // first.
    std::vector<size_t> leftOver;
    std::vector<std::jthread> workers;
    for (size_t k = 1; k < shares; ++k) {
      try {
        workers.emplace_back(run, k);
      } catch (const std::system_error&) {
        leftOver.push_back(k);
      }
    }
    run(0);
    // The jthreads join at the end of this scope, before faults is read.
    for (size_t k : leftOver) run(k);
  }
  for (const auto& fault : faults)
    if (fault) std::rethrow_exception(fault);
}

}  // namespace quillmere::pst::ndb
