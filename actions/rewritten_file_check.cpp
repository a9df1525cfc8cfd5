/*
 * Decides whether a rewritten PST may replace its original, returning the first problem found as
 * text, or the empty text. It first rejects any loss the copy reported, then compares the copy's
 * counters with what the plan's edits call for. Only then does it read the new file back: it
 * verifies the file, counts its folders and messages against the source, and checks each left-out,
 * moved and changed message.
 */
#include "actions/rewritten_file_check.h"

#include "pst/messaging/nids.h"
#include "pst/messaging/pst_reader.h"
#include "pst/ndb/ndb_verifier.h"

namespace quillmere::actions {

std::string CheckRewrittenFile(const NodeCounts& source, const std::string& newPath, const pst::CopyPlan& plan,
                               const pst::CopyResult& result) {
  const uint64_t lost = result.messagesUnreadable + result.foldersUnreadable + result.otherNodesUnreadable +
                        result.btreePagesUnreadable + result.tableRowsDropped;
  if (lost > 0)
    return std::to_string(lost) +
           " part(s) of the original could not be read, and the rewritten file would lose them. Make a new PST "
           "file instead: it keeps what can be read and the original stays as it is";
  uint64_t moves = 0, changes = 0, copies = 0;
  // Each edit counts once for each kind it carries, so an edit with both moveTo and copyTo adds to
  // moves and to copies.
  for (const auto& [nid, edit] : plan.edits) {
    moves += edit.moveTo != 0;
    changes += !edit.set.empty();
    copies += edit.copyTo != 0;
  }
  if (result.messagesLeftOut != plan.leaveOut.size() || result.messagesMoved != moves ||
      result.messagesChanged != changes || result.messageCopiesMade != copies ||
      result.foldersMade != plan.newFolders.size())
    return "the copy did not apply the whole plan";
  try {
    pst::ndb::VerifyFile(newPath);
    pst::PstReader reader(newPath);
    const NodeCounts made = CountNodes(reader.ndb());
    // Left-out messages are subtracted and each copy adds one: 100 source messages, 10 left out
    // and 3 copies give 93. The min keeps the subtraction from wrapping below zero.
    const uint64_t expected = source.messages - std::min(source.messages, result.messagesLeftOut) + copies;
    if (made.messages != expected)
      return "it holds " + std::to_string(made.messages) + " messages where " + std::to_string(expected) +
             " were expected";
    const uint64_t folders = source.folders + plan.newFolders.size();
    if (made.folders != folders)
      return "it holds " + std::to_string(made.folders) + " folders where " + std::to_string(folders) +
             " were expected";
    for (uint32_t nid : plan.leaveOut)
      if (reader.ndb().FindNode(nid)) return "a message that was to go is still there";
    for (const auto& [nid, edit] : plan.edits) {
      const auto node = reader.ndb().FindNode(nid);
      if (!node) return "a message that was to stay is gone";
      if (edit.moveTo != 0 && node->nidParent != edit.moveTo) return "a message did not move";
      if (edit.set.empty()) continue;
      const auto pc = reader.OpenProperties(*node);
      for (const auto& [tag, value] : edit.set) {
        // A property tag's upper 16 bits are its property id, the key the property context is
        // searched by; the entry's type and its value bytes must then both match.
        const pst::ltp::PcEntry* e = pc->Find(uint16_t(tag >> 16));
        if (!e || e->type != value.type || pc->ReadValue(*e) != value.data) return "a message lacks a property it was given";
      }
    }
  } catch (const pst::FormatError& e) {
    return std::string("it does not read back: ") + e.what();
  }
  return "";
}

}  // namespace quillmere::actions
