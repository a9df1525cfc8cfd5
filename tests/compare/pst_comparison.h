#pragma once
// Compares a PST file with a copy of it that leaves some messages out, or
// makes other expected edits (properties set, messages moved or copied
// into folders, new folders): every
// node of the source is in the copy with the same parent (a left-out
// message is not); every message, its recipients and attachments, and
// embedded messages within them, have the same properties, named
// properties compared by their names; every folder has the same
// properties, its content counts less what was left out of it; and every
// table has the same rows and cells, less the rows of left-out messages.
// What the source cannot give whole (a damaged node) may be missing from
// the copy: it is listed apart, not as a difference.
//
// With edits, whatever they do not name is held to the same rule. A
// message with properties set has them, with the values given, and every
// other property as before; the cells of those properties in the rows that
// list it agree with the message. A moved message keeps its NID, lies in
// the folder given and leaves its old folder's contents table for the new
// one's. A copy is a message only the copy holds, in the folder given, with
// every property, recipient and attachment of its source message (and the
// properties set on it): only its NID, its parent and its row ID differ. A
// new folder lies under the parent given, is made once, has the name, an
// empty hierarchy and associated contents table, and lists exactly what was
// moved or copied into it. The row a moved or copied message, or a new
// folder, gets agrees with the object, cell for cell. A folder's counts
// follow what left and what came, and a folder that gains a sub folder says
// it has sub folders.
//
// Messages and folders are read through libpff, which gives every property
// with its type. libpff gives no table rows: tables are read with our own
// reader. The files are walked node by node; only the NIDs of the nodes are
// held, never a file's messages.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "pst/ndb/bytes.h"

namespace quillmere::testing {

struct PstComparison {
  std::vector<std::string> differences;  // the first few hundred
  uint64_t differenceCount = 0;
  uint64_t messagesCompared = 0;          // messages of the source found and compared in the copy
  uint64_t embeddedMessagesCompared = 0;  // messages attached to messages, at any depth
  uint64_t messagesLeftOut = 0;  // messages of the list that the source held and the copy does not
  uint64_t messagesChanged = 0;  // messages compared with properties of the edits set
  uint64_t messagesMoved = 0;    // messages compared in the folder they were to move into
  uint64_t copiesCompared = 0;   // copies found and compared with their source message
  uint64_t foldersMade = 0;      // new folders of the edits found once, where they belong
  // Messages and folders of the source the copy does not hold because the
  // source cannot give them whole (a block fails its check, or libpff cannot read
  // them): the copy counts them as unreadable. Their rows and counts are
  // missed like those of left-out messages.
  uint64_t damagedMessagesMissing = 0;
  // Nodes the copy does not hold because they lie in or below such a
  // folder of the source (its tables, messages and sub folders).
  uint64_t lostWithTheirFolder = 0;
  uint64_t foldersCompared = 0;
  uint64_t tableRowsCompared = 0;
  // Messages, folders and tables of the source that could not be read (a
  // damaged source): missing from the copy, they are not a difference.
  std::vector<std::string> sourceUnreadable;
  std::string Text() const;
};

// A folder of the copy: the folder with that NID, or the one the path
// leads to from there (from the root folder when the NID is 0), the path
// being folder names joined by backslashes, e.g. "Top of Personal
// Folders\\Inbox".
struct FolderRef {
  uint32_t nid = 0;
  std::string path;
};

// What the copy was to do beyond what it holds as it was.
struct ExpectedEdits {
  std::unordered_set<uint32_t> leftOut;  // normal messages the copy does not hold
  // Properties messages take, by message NID and property tag (an ID below
  // 0x8000, or one of the source's named IDs): the value's bytes (a
  // fixed-size value in its own size), or none for any value. A copy of the
  // message takes them too.
  std::unordered_map<uint32_t, std::map<uint32_t, std::optional<pst::Bytes>>> changed;
  std::unordered_map<uint32_t, FolderRef> moved;   // by message NID: where it lies in the copy
  std::unordered_map<uint32_t, FolderRef> copied;  // by message NID: where a copy of it lies
  struct NewFolder {
    FolderRef parent;
    std::string name;  // UTF-8
  };
  std::vector<NewFolder> newFolders;
};

// The item ids of a left-out list: 8 upper-case hex digits a line (blank
// lines allowed). Throws std::runtime_error naming the line at fault.
std::unordered_set<uint32_t> ReadLeftOutList(const std::string& path);

// Expected edits, one a line (blank lines allowed), NIDs as 8 upper-case
// hex digits, a folder as a NID with an optional path after it
// ("00008082\\Dups") or a path from the root folder ("\\Top of Personal
// Folders\\Inbox"):
//   left-out MESSAGE
//   set MESSAGE TAG VALUE      the value's bytes in hex, or * for any value
//   move MESSAGE FOLDER
//   copy MESSAGE FOLDER
//   new-folder FOLDER          the last name of the path is the new folder's
// Throws std::runtime_error naming the line at fault.
ExpectedEdits ReadExpectedEdits(const std::string& path);

// Throws std::runtime_error when either file cannot be opened.
PstComparison ComparePstFiles(const std::string& sourcePath, const std::string& copyPath,
                              const std::unordered_set<uint32_t>& leftOut);
PstComparison CompareEditedPstFile(const std::string& sourcePath, const std::string& copyPath,
                                   const ExpectedEdits& edits);

}  // namespace quillmere::testing
