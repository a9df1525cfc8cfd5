#pragma once
// A step that follows the scan of one file and works on the duplicates the
// scan found there, such as making a copy of the file without them. The
// front ends make it; the run driver calls it after the file's totals.
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "detect/report.h"

namespace quillmere::detect {

// A duplicate and the earlier item it repeats, by their NIDs (0 when the
// store's identifier is not one).
struct DuplicatePair {
  uint32_t nid = 0;
  uint32_t repeatsNid = 0;
  friend bool operator==(const DuplicatePair&, const DuplicatePair&) = default;
};

struct ScannedFile {
  std::string path;
  std::vector<DuplicatePair> duplicates;  // in the order the scan found them
  // Items that could not be read, folders not found, and places of the
  // folder tree that could not be read.
  uint64_t unreadableParts = 0;
};

enum class FileStepEnd { kDone, kFailed, kStopped };

class FileStep {
 public:
  virtual ~FileStep() = default;
  // Called before any file is read: the message that refuses the run, or
  // the empty text when the step can go ahead.
  virtual std::string CheckBeforeRun() = 0;
  // Called before a file's scan opens it.
  virtual void BeforeScan(const std::string& /*path*/) {}
  // Called after each file that was opened, duplicates or none. `running`
  // is the run's flag; the step polls it and ends early when it turns 0.
  virtual FileStepEnd Run(const ScannedFile& file, Reporter& reporter, std::atomic<int>& running) = 0;
};

}  // namespace quillmere::detect
