#pragma once
// Output mode 2: after a file's scan, the chosen action applied to its
// duplicates in the file itself. The file is never written in place: the
// copier writes the changed file beside it under a temporary name, it is
// checked, the original's bytes are kept as a backup (a hard link), and
// the new file is renamed over the original. At every instant the file
// holds either its original bytes or the complete, checked new file.
#include <functional>
#include <map>
#include <optional>
#include <string>

#include "actions/duplicate_action.h"
#include "actions/new_pst_step.h"
#include "actions/original_file.h"
#include "actions/plan_review.h"
#include "detect/file_step.h"
#include "detect/run_sink.h"

namespace quillmere::actions {

struct InPlaceOptions {
  DuplicateAction action = DuplicateAction::kDelete;
  std::string actionText;  // as the report quotes it; ActionText(action) when empty
  std::string subfolderName;
  bool contentCheck = true;
  int64_t startTime = 0;  // the run's start, Unix seconds: the expiry time "Mark as expire" sets
  // Asked before a file is changed, with the question's text; false leaves
  // the file as it is. None: no question (the command line).
  // With a review, its Apply is the confirmation and no question is asked.
  std::function<bool(const std::string& question)> confirm;
  // Shown the duplicates before the file is changed; none: every one that
  // passes the content check is acted on.
  detect::DuplicateReview* review = nullptr;
  // Free bytes in a folder; the system's unless a test hands another.
  std::function<std::optional<uint64_t>(const std::string& folder)> freeSpace = FreeSpaceIn;
};

class InPlaceStep final : public detect::FileStep {
 public:
  InPlaceStep(InPlaceOptions options, detect::RunSink& sink, CopyFunction copy = pst::CopyPst);

  std::string CheckBeforeRun() override;
  void BeforeScan(const std::string& path) override;
  detect::FileStepEnd Run(const detect::ScannedFile& file, detect::Reporter& reporter,
                          std::atomic<int>& running) override;

 private:
  detect::FileStepEnd Refuse(detect::Reporter& reporter, detect::InPlaceRecord& record, const std::string& cause);
  detect::FileStepEnd Stop(detect::Reporter& reporter, detect::InPlaceRecord& record, const std::string& when);
  std::string PreCheck(const detect::ScannedFile& file);

  InPlaceOptions m_options;
  detect::RunSink& m_sink;
  CopyFunction m_copy;
  std::map<std::string, std::optional<FileIdentity>> m_scanned;
};

}  // namespace quillmere::actions
