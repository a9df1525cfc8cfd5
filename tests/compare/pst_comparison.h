#pragma once
// Compares a PST file with a copy of it that leaves some messages out: every
// node of the source is in the copy with the same parent (a left-out
// message is not); every message, its recipients and attachments, and
// embedded messages within them, have the same properties, named
// properties compared by their names; every folder has the same
// properties, its content counts less what was left out of it; and every
// table has the same rows and cells, less the rows of left-out messages.
// What the source cannot give whole (a damaged node) may be missing from
// the copy: it is listed apart, not as a difference.
//
// Messages and folders are read through libpff, which gives every property
// with its type. libpff gives no table rows: tables are read with our own
// reader. The files are walked node by node; only the NIDs of the nodes are
// held, never a file's messages.
#include <cstdint>
#include <string>
#include <unordered_set>
#include <vector>

namespace quillmere::testing {

struct PstComparison {
  std::vector<std::string> differences;  // the first few hundred
  uint64_t differenceCount = 0;
  uint64_t messagesCompared = 0;          // messages of the source found and compared in the copy
  uint64_t embeddedMessagesCompared = 0;  // messages attached to messages, at any depth
  uint64_t messagesLeftOut = 0;  // messages of the list that the source held and the copy does not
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

// The item ids of a left-out list: 8 upper-case hex digits a line (blank
// lines allowed). Throws std::runtime_error naming the line at fault.
std::unordered_set<uint32_t> ReadLeftOutList(const std::string& path);

// Throws std::runtime_error when either file cannot be opened.
PstComparison ComparePstFiles(const std::string& sourcePath, const std::string& copyPath,
                              const std::unordered_set<uint32_t>& leftOut);

}  // namespace quillmere::testing
