/*
 * Builds a RunRequest from the stored wizard settings. It copies the scope, criteria, dates and
 * output choices, then picks the targets by route.
 */
#include "detect/run_request.h"

namespace quillmere::detect {

RunRequest MakeRunRequest(const RunSettings& s) {
  RunRequest request;
  request.scope = s.m_scope;
  request.criteria = s.m_criteria;
  request.dateRanges = s.m_dateRanges;
  request.addToProfile = s.m_addToProfile;
  request.outputMode = s.m_outputMode;
  request.newPstFolder = s.m_newPstFolder;
  request.action = s.m_action;
  request.actionText = s.m_actionText;
  request.subfolderName = s.m_subfolderName;
  request.contentCheck = s.m_contentCheck != 0;
  // The report's choices take the same action and folder texts as the request's own fields.
  request.choices = {s.m_criteriaText, s.m_actionText, s.m_subfolderName};
  // Preview mode, or an empty file list, gives one target: the current file limited to its
  // selected folders.
  if (!s.m_previewMode && !s.m_files.empty()) {
    // Entered through Process: every listed file, each with all its folders.
    for (const FileEntry& f : s.m_files) request.targets.push_back({f.path, f.sizeText, std::nullopt});
  } else {
    request.targets.push_back({s.m_currentFile, s.m_currentFileSize, s.m_selectedFolders});
  }
  return request;
}

}  // namespace quillmere::detect
