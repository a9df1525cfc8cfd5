// pst-compare SOURCE NEW [--left-out FILE]: whether NEW holds everything of
// SOURCE but the messages FILE lists (one item id a line, 8 upper-case hex
// digits). Exit 0: no difference; 1: the differences, listed; 2: usage or a
// file that cannot be opened.
#include <cstdio>
#include <cstring>
#include <string>

#include "tests/compare/pst_comparison.h"

namespace {

int Usage() {
  std::fprintf(stderr, "usage: pst-compare SOURCE NEW [--left-out FILE]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::string source, made, leftOutPath;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--left-out") == 0) {
      if (++i == argc) return Usage();
      leftOutPath = argv[i];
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
    const auto leftOut = leftOutPath.empty() ? std::unordered_set<uint32_t>()
                                             : quillmere::testing::ReadLeftOutList(leftOutPath);
    const auto c = quillmere::testing::ComparePstFiles(source, made, leftOut);
    for (const auto& s : c.sourceUnreadable) std::printf("source unreadable: %s\n", s.c_str());
    std::fputs(c.Text().c_str(), stdout);
    std::printf(
        "%llu messages compared (%llu embedded ones), %llu left out, %llu damaged in the source "
        "and not copied, %llu "
        "folders, %llu "
        "table rows; %llu differences\n",
        static_cast<unsigned long long>(c.messagesCompared),
        static_cast<unsigned long long>(c.embeddedMessagesCompared),
        static_cast<unsigned long long>(c.messagesLeftOut),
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
