#pragma once
// Output mode 1: after a file's scan, a copy of the file without its
// duplicates, made under a temporary name in the chosen folder, checked,
// then named `<base>-deduplicated.pst` (or -2, -3... never replacing a
// file). A stop or a failure leaves nothing behind; the source is only read.
#include <functional>
#include <string>

#include "detect/duplicate_review.h"
#include "detect/file_step.h"
#include "detect/run_sink.h"
#include "pst/messaging/pst_copier.h"

namespace quillmere::actions {

struct NewPstOptions {
  std::string folder;
  bool contentCheck = true;
  bool addToProfile = false;
  // Shown the duplicates before the copy; none: every one that passes the
  // content check is left out.
  detect::DuplicateReview* review = nullptr;
};

using CopyFunction = std::function<pst::CopyResult(const std::string& sourcePath, const std::string& destPath,
                                                   const pst::CopyPlan& plan, pst::CopyProgress* progress)>;

class NewPstStep final : public detect::FileStep {
 public:
  // `copy`: the copier; our PST library's unless a test hands another.
  NewPstStep(NewPstOptions options, detect::RunSink& sink, CopyFunction copy = pst::CopyPst);

  std::string CheckBeforeRun() override;
  detect::FileStepEnd Run(const detect::ScannedFile& file, detect::Reporter& reporter,
                          std::atomic<int>& running) override;

 private:
  detect::FileStepEnd Fail(detect::Reporter& reporter, detect::NewPstRecord& record, const std::string& cause);
  detect::FileStepEnd Stop(detect::Reporter& reporter, detect::NewPstRecord& record, const std::string& when);

  NewPstOptions m_options;
  detect::RunSink& m_sink;
  CopyFunction m_copy;
};

}  // namespace quillmere::actions
