/*
 * Counts a node database's message and folder nodes and uses those counts to check a freshly
 * copied file. The file must verify and read back, and hold exactly the messages the copy
 * reported, which must equal the source's count minus those left out or unreadable.
 */
#include "actions/new_file_check.h"

#include "pst/messaging/nids.h"
#include "pst/messaging/pst_reader.h"
#include "pst/ndb/ndb_verifier.h"

namespace quillmere::actions {

NodeCounts CountNodes(const std::string& path) {
  pst::ndb::NodeDatabase ndb(path);
  return CountNodes(ndb);
}

NodeCounts CountNodes(pst::ndb::NodeDatabase& ndb) {
  NodeCounts counts;
  ndb.ForEachNode([&](const pst::ndb::NbtEntry& e) {
    const uint32_t type = pst::nids::TypeOf(e.nid);
    // Nodes are classified only by the type that pst::nids::TypeOf takes from the NID.
    if (type == pst::nids::kTypeNormalMessage) ++counts.messages;
    if (type == pst::nids::kTypeNormalFolder || type == pst::nids::kTypeSearchFolder) ++counts.folders;
  });
  return counts;
}

std::string CheckNewFile(const NodeCounts& source, const std::string& newPath, const pst::CopyPlan& plan,
                         const pst::CopyResult& result) {
  try {
    pst::ndb::VerifyFile(newPath);
    pst::PstReader reader(newPath);
    const NodeCounts made = CountNodes(reader.ndb());
    if (made.messages != result.messagesCopied)
      return "it holds " + std::to_string(made.messages) + " messages, the copy reported " +
             std::to_string(result.messagesCopied);
    // min stops the subtraction from wrapping: source 100, left out 10, unreadable 2 gives 88, and
    // a sum above 100 gives 0.
    const uint64_t expected = source.messages - std::min(source.messages, result.messagesLeftOut + result.messagesUnreadable);
    if (made.messages != expected)
      return "it holds " + std::to_string(made.messages) + " messages where " + std::to_string(expected) +
             " were expected";
    if (result.messagesLeftOut != plan.leaveOut.size())
      return "the copy left out " + std::to_string(result.messagesLeftOut) + " messages where the plan named " +
             std::to_string(plan.leaveOut.size());
    // Folder counts are compared only when no folder was unreadable, because an unreadable folder
    // is missing from the copy.
    if (result.foldersUnreadable == 0 && made.folders != source.folders)
      return "it holds " + std::to_string(made.folders) + " folders where the source holds " +
             std::to_string(source.folders);
    // Each NID the plan named must be absent from the new file's node database.
    for (uint32_t nid : plan.leaveOut)
      if (reader.ndb().FindNode(nid)) return "a message that was to be left out is still there";
  } catch (const pst::FormatError& e) {
    // Any format error while verifying or reading back becomes the failure text; the empty text is
    // returned only when every check passed.
    return std::string("it does not read back: ") + e.what();
  }
  return "";
}

}  // namespace quillmere::actions
