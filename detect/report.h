#pragma once
// Report lines reach the screen and the run log in the same words.
#include <cstdint>
#include <string>

#include "detect/run_sink.h"

namespace quillmere {
class RunLog;
}

namespace quillmere::detect {

class Reporter {
 public:
  Reporter(RunSink& sink, RunLog* log) : m_sink(sink), m_log(log) {}
  void AddReportLine(const std::string& text);
  RunSink& Sink() { return m_sink; }

 private:
  RunSink& m_sink;
  RunLog* m_log;
};

// Below 1024: the bytes and " (bytes)"; from 1024: whole kilobytes and " kb".
std::string FormatDuplicateSize(uint64_t bytes);

// Lines that say what a run could not examine, in the same words on the
// run page, in the log and on the terminal.
inline constexpr const char* kStoppedText =
    "The run was stopped by the user: the totals below cover only the items examined before the stop.";
inline constexpr const char* kFolderNotFoundText =
    "This folder could not be found in the file: nothing in it was examined.";
// `places` parts of the folder tree could not be read while it was walked.
std::string FolderTreeUnreadableText(int32_t places);
// A folder scan ended by a read error after `itemsRead` of its items.
std::string FolderScanEndedText(int64_t itemsRead, int32_t itemCount);

}  // namespace quillmere::detect
