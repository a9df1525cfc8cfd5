#pragma once
// The scan of one folder: every item's fingerprint goes into the scope's
// set; an item whose fingerprint was already there is a duplicate.
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/run_settings.h"
#include "detect/file_step.h"
#include "detect/fingerprint_set.h"
#include "detect/item_read_pool.h"
#include "detect/report.h"
#include "store/mail_store.h"

namespace quillmere::detect {

// Where the first item of each fingerprint was found; kept only for front
// ends that list duplicates.
struct FirstOccurrence {
  std::string itemId;
  std::string folderPath;
};

struct ScanTotals {
  uint64_t duplicates = 0;
  uint64_t duplicateSize = 0;
};

struct ScanContext {
  Reporter& reporter;
  std::atomic<int>& running;
  const ComparisonCriteria& criteria;
  const std::vector<DateRange>& dateRanges;
  FingerprintSet& seen;
  ScanTotals& totals;
  // Present when the sink wants duplicate details; emptied with `seen`.
  std::map<Fingerprint, FirstOccurrence>* firstOccurrences = nullptr;
  // Present when a step after the scan needs the duplicates: a folder whose
  // scan completes adds each duplicate with the item it repeats. `seen` then
  // keeps each fingerprint's first item.
  std::vector<DuplicatePair>* duplicatePairs = nullptr;
  // Present when the folder's items may be read on the pool's threads; the
  // results are still taken in walk order, so nothing of the outcome
  // depends on it.
  ItemReadPool* pool = nullptr;
};

// The NID an item identifier of our stores stands for ("%08X"); 0 when the
// text is not one.
uint32_t NidOfItemId(const std::string& itemId);

// Scans `folder`, whose path text is `folderPath`. Errors raised by the store
// while the folder is scanned end this folder's scan; the run goes on.
FolderOutcome ScanFolder(ScanContext& context, store::MailFolder& folder, const std::string& folderPath);

}  // namespace quillmere::detect
