#pragma once
// What one duplicate search examines and how.
#include <optional>
#include <string>
#include <vector>

#include "app/run_settings.h"
#include "detect/run_choices.h"

namespace quillmere::detect {

struct RunTarget {
  std::string path;
  std::string sizeText;  // as the file list shows it
  // The folder path texts to scan in order; none: every folder of the file
  // in walk order (depth-first, root first).
  std::optional<std::vector<std::string>> folders;
};

struct RunRequest {
  std::vector<RunTarget> targets;
  int32_t scope = 0;  // 1 within each folder, 2 (or anything else) across a file
  ComparisonCriteria criteria;
  std::vector<DateRange> dateRanges;
  int32_t addToProfile = 0;
  // 1: after each file's scan, a new file without its duplicates is made
  // in newPstFolder (by the step the front end hands the driver).
  int32_t outputMode = 0;
  std::string newPstFolder;
  // 2: after each file's scan, the action (0 to 5, as the criteria page
  // lists them) is applied to its duplicates in the file itself.
  int32_t action = 0;
  std::string actionText;
  std::string subfolderName;
  // Leave a duplicate out of the new file only when its content equals
  // that of the item it repeats.
  bool contentCheck = true;
  RunChoices choices;  // for the report's opening lines
  // Threads that read items while a folder is scanned, for a store whose
  // items may be read on any thread; 0: one per core; 1: the scan's thread
  // reads them itself. The report is the same whatever the number.
  int jobs = 0;
};

// The preview route: m_currentFile with m_selectedFolders. The Process
// route: every file of m_files with all its folders.
RunRequest MakeRunRequest(const RunSettings& settings);

}  // namespace quillmere::detect
