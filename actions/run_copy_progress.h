#pragma once
// What the run's front end sees of a copy: its progress on the progress bar
// and the run's Stop; and the item identifier text of a message's NID.
#include <atomic>
#include <cstdint>
#include <string>

#include "detect/run_sink.h"
#include "pst/messaging/pst_copier.h"

namespace quillmere::actions {

class RunCopyProgress final : public pst::CopyProgress {
 public:
  RunCopyProgress(detect::RunSink& sink, const std::atomic<int>& running);
  void OnProgress(uint64_t done, uint64_t total) override;
  bool StopRequested() override { return m_running.load() == 0; }

 private:
  detect::RunSink& m_sink;
  const std::atomic<int>& m_running;
  int64_t m_position = -1;
};

// The text the stores give as an item's identifier: its NID in 8 hex digits.
std::string ItemIdOf(uint32_t nid);

}  // namespace quillmere::actions
