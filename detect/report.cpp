/*
 * Reporter sends each line to the sink first and, when a log was given, writes the same text to
 * it. The free functions format item sizes and the sentences for folders or trees that could not
 * be read.
 */
#include "detect/report.h"

#include <cinttypes>
#include <cstdio>

#include "app/run_log.h"

namespace quillmere::detect {

void Reporter::AddReportLine(const std::string& text) {
  m_sink.AppendReportLine(text);
  if (m_log != nullptr) m_log->WriteLogLine(text);
}

std::string FormatDuplicateSize(uint64_t bytes) {
  char text[48];
  // 1000 gives "1000 (bytes)" and 1536 gives "1 kb", since the division floors. The 48 characters
  // hold the 20 digits of the largest uint64_t plus the suffix.
  if (bytes < 1024)
    std::snprintf(text, sizeof text, "%" PRIu64 " (bytes)", bytes);
  else
    std::snprintf(text, sizeof text, "%" PRIu64 " kb", bytes / 1024);
  return text;
}

}  // namespace quillmere::detect

namespace quillmere::detect {

std::string FolderTreeUnreadableText(int32_t places) {
  return "Parts of the folder tree that could not be read: " + std::to_string(places) +
         "; the folders below them are not in this report.";
}

std::string FolderScanEndedText(int64_t itemsRead, int32_t itemCount) {
  // Only an uncounted folder with nothing read gets the sentence without numbers; 0 items read out
  // of 12 still gives "after 0 of 12 items".
  if (itemCount <= 0 && itemsRead == 0)
    return "The scan of this folder ended at a read error before its items could be counted; this folder is not "
           "in the totals.";
  return "The scan of this folder ended at a read error after " + std::to_string(itemsRead) + " of " +
         std::to_string(itemCount) + " items; this folder is not in the totals.";
}

}  // namespace quillmere::detect
