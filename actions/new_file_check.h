#pragma once
// The check a new file passes before it gets its name: our reader opens it,
// the node database verifies (B-trees, allocation maps, block CRCs), and its
// messages and folders are those of the source minus what the plan left out
// and what could not be copied.
#include <string>

#include "pst/messaging/pst_copier.h"
#include "pst/ndb/node_database.h"

namespace quillmere::actions {

struct NodeCounts {
  uint64_t messages = 0;  // normal message nodes
  uint64_t folders = 0;   // normal and search folders
};

// Throws pst::FormatError when the file's node B-tree cannot be walked.
NodeCounts CountNodes(pst::ndb::NodeDatabase& ndb);
NodeCounts CountNodes(const std::string& path);

// The empty text when the file at newPath is sound and holds what the plan
// and the copy's result say; otherwise what is wrong.
std::string CheckNewFile(const NodeCounts& source, const std::string& newPath, const pst::CopyPlan& plan,
                         const pst::CopyResult& result);

}  // namespace quillmere::actions
