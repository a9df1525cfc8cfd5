// pst-compare SOURCE NEW [--left-out FILE] [--edits FILE]: whether NEW
// holds everything of SOURCE but the messages the left-out list names (one
// item id a line, 8 upper-case hex digits), with the edits the edits file
// describes (see ReadExpectedEdits). Exit 0: no difference; 1: the
// differences, listed; 2: usage or a file that cannot be opened.
#include <cstdio>
#include <cstring>
#include <string>

#include "tests/compare/pst_comparison.h"

namespace {

int Usage() {
  std::fprintf(stderr, "usage: pst-compare SOURCE NEW [--left-out FILE] [--edits FILE]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::string source, made, leftOutPath, editsPath;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--left-out") == 0) {
      if (++i == argc) return Usage();
      leftOutPath = argv[i];
    } else if (std::strcmp(argv[i], "--edits") == 0) {
      if (++i == argc) return Usage();
      editsPath = argv[i];
    } else if (argv[i][0] == '-') {
      return Usage();
    } else if (source.empty()) {
      source = argv[i];
    } else if (made.empty()) {
      made = argv[i];
    } else {
      return Usage();
    }
  }
  if (made.empty()) return Usage();
  try {
    quillmere::testing::ExpectedEdits edits;
    if (!editsPath.empty()) edits = quillmere::testing::ReadExpectedEdits(editsPath);
    if (!leftOutPath.empty())
      for (uint32_t nid : quillmere::testing::ReadLeftOutList(leftOutPath)) edits.leftOut.insert(nid);
    const auto c = quillmere::testing::CompareEditedPstFile(source, made, edits);
    for (const auto& s : c.sourceUnreadable) std::printf("source unreadable: %s\n", s.c_str());
    std::fputs(c.Text().c_str(), stdout);
    std::printf(
        "%llu messages compared (%llu embedded ones), %llu left out, %llu changed, %llu moved, "
        "%llu copies, %llu new folders, %llu damaged in the source and not copied, %llu "
        "folders, %llu "
        "table rows; %llu differences\n",
        static_cast<unsigned long long>(c.messagesCompared),
        static_cast<unsigned long long>(c.embeddedMessagesCompared),
        static_cast<unsigned long long>(c.messagesLeftOut),
        static_cast<unsigned long long>(c.messagesChanged),
        static_cast<unsigned long long>(c.messagesMoved),
        static_cast<unsigned long long>(c.copiesCompared),
        static_cast<unsigned long long>(c.foldersMade),
        static_cast<unsigned long long>(c.damagedMessagesMissing),
        static_cast<unsigned long long>(c.foldersCompared),
        static_cast<unsigned long long>(c.tableRowsCompared),
        static_cast<unsigned long long>(c.differenceCount));
    return c.differenceCount == 0 ? 0 : 1;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "pst-compare: %s\n", e.what());
    return 2;
  }
}
