#pragma once
// The command line of `quillmere-cli scan`, read into what the run needs.
#include <optional>
#include <string>
#include <vector>

#include "app/ole_date.h"
#include "app/run_settings.h"

namespace quillmere::cli {

struct ScanOptions {
  ComparisonCriteria criteria;  // subject, sender e-mail, attachments unless given
  int32_t scope = 1;            // 1 within each folder, 2 across a file
  std::vector<DateRange> dateRanges;
  std::optional<std::vector<std::string>> folders;  // none: every folder in walk order
  bool listDuplicates = false;
  bool json = false;
  std::string logPath;
  std::vector<std::string> files;
  std::string reader = "fast";  // "fast" or "libpff"
  int jobs = 0;                  // --jobs N; 0: one thread per core
  std::string newPstFolder;      // --make-new-pst: one new file per FILE in this folder
  bool contentCheck = true;      // --no-content-check clears it
  // --action: applied to the duplicates in FILE itself (0 to 5, as the
  // criteria page lists them); -1: none.
  int32_t action = -1;
  std::string subfolderName;     // --action copy-to-subfolder=NAME, move-to-subfolder=NAME
  bool help = false;
  bool version = false;
};

struct ScanParse {
  ScanOptions options;
  std::string error;  // not empty: a usage error, to be shown as it stands
};

// `now` is the local time the periods count back from.
ScanParse ParseScanOptions(const std::vector<std::string>& args, const CivilDateTime& now);

// The readers --reader names: "fast" or "libpff".
bool IsReaderName(const std::string& name);

// The --period names, in the order of the period list.
const char* PeriodOptionName(int period);
std::string ScanUsageText();

}  // namespace quillmere::cli
