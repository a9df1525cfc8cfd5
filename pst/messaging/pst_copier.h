#pragma once
// The copier of the messaging layer: copies a whole PST file into a new one,
// node by node, applying a plan of edits on the way. What the plan does not
// touch reads back the same, property for property and row for row.
//
//   CopyPlan plan;
//   plan.leaveOut = {0x200024, 0x200044};
//   CopyResult r = CopyPst("a.pst", "a.pst.partial", plan, &progress);
//
// The copy streams: memory holds the B-tree entries of the new file and the
// nodes read ahead of the writing (a few megabytes), however large the
// source is.
#include <cstdint>
#include <stdexcept>
#include <string>
#include <map>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "pst/ltp/prop_value.h"
#include "pst/ndb/format.h"

namespace quillmere::pst {

// The edits a copy makes.
struct CopyPlan {
  // Messages (NIDs of normal message nodes) that the new file does not
  // hold. The contents tables and search contents tables that list them
  // lose their rows, and the folders' counts follow.
  std::unordered_set<uint32_t> leaveOut;

  // What becomes of a message that stays.
  struct MessageEdit {
    // Properties the message takes, by tag (a property it has is replaced).
    // A folder table's cell of the same tag takes the same value.
    std::map<uint32_t, ltp::PropValue> set;
    uint32_t moveTo = 0;  // the folder it moves into, keeping its NID; 0: it stays
    uint32_t copyTo = 0;  // a folder that gets a copy of it, with a new NID; 0: none
  };
  std::unordered_map<uint32_t, MessageEdit> edits;

  // Folders the copy makes, each with an empty hierarchy table; moves and
  // copies may name them. Their NIDs come from FreeFolderNids.
  struct NewFolder {
    uint32_t nid = 0;
    uint32_t parent = 0;
    std::string name;  // UTF-8
  };
  std::vector<NewFolder> newFolders;
};

// NIDs for `count` new folders of the file: above every folder and folder
// table NID it uses and the header's next free index.
std::vector<uint32_t> FreeFolderNids(const std::string& path, size_t count);

// Progress and stop, polled by the copy as it goes.
class CopyProgress {
 public:
  virtual ~CopyProgress() = default;
  // done out of total, in units of the copy's own choosing (bytes of the
  // source read); called often, so it must be cheap.
  virtual void OnProgress(uint64_t /*done*/, uint64_t /*total*/) {}
  // True once the copy should end; the partial file is then removed.
  virtual bool StopRequested() { return false; }
};

// One node of the source that could not be read or copied.
struct CopyProblem {
  uint32_t nid = 0;
  std::string what;
};

struct CopyResult {
  bool stopped = false;              // StopRequested ended it; nothing is left at destPath
  FileFormat format = FileFormat::kUnicode;  // of the new file
  uint64_t messagesCopied = 0;       // normal messages in the new file
  uint64_t messagesLeftOut = 0;      // messages of the plan that the source held
  uint64_t messagesMoved = 0;        // edits with moveTo done
  uint64_t messagesChanged = 0;      // edits with properties set done
  uint64_t messageCopiesMade = 0;    // edits with copyTo done (not in messagesCopied)
  uint64_t foldersMade = 0;          // new folders of the plan
  uint64_t messagesUnreadable = 0;   // messages the source held but could not be copied (also those
                                     // only their folder's contents table still lists)
  uint64_t foldersUnreadable = 0;    // folders (with what lay below them) that could not be copied
  uint64_t otherNodesUnreadable = 0; // any other node that could not be copied
  uint64_t tableRowsDropped = 0;     // rows of folder tables that named a node that could not be copied
  uint64_t btreePagesUnreadable = 0; // pages of the source's node B-tree that could not be read (their nodes are lost)
  std::vector<CopyProblem> problems; // the first few, naming the node and the field at fault
  uint64_t bytesWritten = 0;
};

// Copy failures that are not the source's format: the new file cannot be
// made or written (the message carries the system's reason, such as "No
// space left on device").
class CopyError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// How a copy runs; the new file is the same either way.
struct CopyOptions {
  // Nodes copied as they are stored are read on a second thread, ahead of
  // the one that writes them.
  bool readAhead = true;
};

// Copies the file at sourcePath to a new file at destPath, which must not
// exist (it is created exclusively). ANSI stays ANSI and Unicode stays
// Unicode; a 4 KB-page offline file becomes a Unicode PST file. Raises
// FormatError when our reader cannot open the source at all, and CopyError
// when the new file cannot be written; in both cases, and after a stop,
// nothing is left at destPath. Damage inside the source is not raised: what
// can be read is copied, and the rest is counted in the result.
CopyResult CopyPst(const std::string& sourcePath, const std::string& destPath, const CopyPlan& plan,
                   CopyProgress* progress = nullptr);
// The same, run as the options say.
CopyResult CopyPstWith(const std::string& sourcePath, const std::string& destPath, const CopyPlan& plan,
                       CopyProgress* progress, const CopyOptions& options);

}  // namespace quillmere::pst
