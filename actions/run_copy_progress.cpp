/*
 * Maps a copy's done and total counts onto a progress bar of 1000 steps, and formats a NID as an
 * item identifier.
 */
#include "actions/run_copy_progress.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>

namespace quillmere::actions {
namespace {

constexpr int64_t kProgressSteps = 1000;

}  // namespace

RunCopyProgress::RunCopyProgress(detect::RunSink& sink, const std::atomic<int>& running)
    : m_sink(sink), m_running(running) {
  m_sink.SetProgressRange(0, kProgressSteps);
  m_sink.SetProgressPosition(0);
}

void RunCopyProgress::OnProgress(uint64_t done, uint64_t total) {
  if (total == 0) return;
  // For example, 3 done of 7 gives 3000/7 = 428; a done count above total is clamped to the full
  // 1000.
  const int64_t position = static_cast<int64_t>(std::min(done, total) * kProgressSteps / total);
  // Unchanged positions are not sent; because m_position starts at -1, the first report always
  // reaches the sink.
  if (position == m_position) return;
  m_position = position;
  m_sink.SetProgressPosition(position);
}

std::string ItemIdOf(uint32_t nid) {
  char text[16];
  // The identifier is uppercase and zero-padded: NID 0x8022 gives "00008022".
  std::snprintf(text, sizeof text, "%08" PRIX32, nid);
  return text;
}

}  // namespace quillmere::actions
