#pragma once
// Small PST files made by our writer in a private folder, and their
// messages' NIDs in the order they were added.
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "detect/run_request.h"
#include "pst/messaging/nids.h"
#include "pst/messaging/pst_reader.h"
#include "pst/messaging/pst_writer.h"

namespace quillmere::testing_support {

// A folder of its own under the temp dir, removed with everything in it.
class TempFolder {
 public:
  explicit TempFolder(const std::string& name)
      : m_path(std::filesystem::temp_directory_path() /
               ("quillmere-" + name + "-" + std::to_string(::getpid()) + "-" + std::to_string(Next()))) {
    std::filesystem::create_directories(m_path);
  }
  ~TempFolder() {
    std::error_code ignored;
    std::filesystem::permissions(m_path, std::filesystem::perms::owner_all, ignored);
    std::filesystem::remove_all(m_path, ignored);
  }
  std::string Path(const std::string& name = "") const { return name.empty() ? m_path.string() : (m_path / name).string(); }
  // The names in the folder, sorted.
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(m_path)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

 private:
  static int Next() {
    static int n = 0;
    return ++n;
  }
  std::filesystem::path m_path;
};

inline pst::Message Note(std::string subject, std::string body = "body", std::string sender = "a@example.com") {
  pst::Message m;
  m.subject = std::move(subject);
  m.body = std::move(body);
  m.senderEmail = std::move(sender);
  m.senderName = "Alice";
  m.submitTimeUtc = 1709715600;
  return m;
}

// Writes one folder "Inbox" holding `messages` in order.
inline void WriteInbox(const std::string& path, const std::vector<pst::Message>& messages,
                       pst::FileFormat format = pst::FileFormat::kUnicode) {
  pst::PstWriter writer(path, {format, "Mail"});
  const pst::FolderId inbox = writer.AddFolder(writer.TopOfPersonalFolders(), "Inbox");
  for (const auto& m : messages) writer.AddMessage(inbox, m);
  writer.Finish();
}

// The NIDs of the file's normal messages, ascending: the writer gives them
// out in the order the messages were added.
inline std::vector<uint32_t> MessageNids(const std::string& path) {
  pst::PstReader reader(path);
  std::vector<uint32_t> nids;
  reader.ndb().ForEachNode([&](const pst::ndb::NbtEntry& e) {
    if (pst::nids::TypeOf(e.nid) == pst::nids::kTypeNormalMessage) nids.push_back(e.nid);
  });
  std::sort(nids.begin(), nids.end());
  return nids;
}

// A run over one file, as a whole, with the default criteria (subject,
// sender address, attachments) and the given output mode.
inline detect::RunRequest WholeFileRequest(const std::string& source, int outputMode) {
  detect::RunRequest request;
  request.targets.push_back({source, "1", std::nullopt});
  request.scope = 1;
  request.criteria.subject = request.criteria.senderEmail = request.criteria.attachments = 1;
  request.outputMode = outputMode;
  return request;
}

// A run's lines after the file's duplicate total: what the step after the
// scan said. None when the total is missing.
inline std::vector<std::string> LinesAfterFileTotals(const std::vector<std::string>& lines) {
  for (size_t i = 0; i < lines.size(); ++i)
    if (lines[i].rfind("Total size of duplicate items found in PST:", 0) == 0)
      return std::vector<std::string>(lines.begin() + long(i) + 1, lines.end());
  return {};
}

}  // namespace quillmere::testing_support
