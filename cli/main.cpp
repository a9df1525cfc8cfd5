// quillmere-cli: the terminal front end of Velmora Quillmere.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "cli/commands.h"

namespace {

// One row of the command table: the name matched against the first argument, the line shown in the
// usage listing, and the function given the remaining arguments, whose return value becomes the
// exit status.
struct Command {
  const char* name;
  const char* summary;
  int (*run)(const std::vector<std::string>&);
};

constexpr Command kCommands[] = {
    {"info", "show a PST file's size, type, totals and folders", quillmere::cli::RunInfoCommand},
    {"scan", "find duplicate items in PST files", quillmere::cli::RunScanCommand},
    {"mkpst", "write a PST file from a JSON description, or generate a corpus",
     quillmere::cli::RunMkpstCommand},
    {"demo", "scan a mailbox described in JSON, or the built-in demo", quillmere::cli::RunDemoCommand},
};

// Lists the commands in table order, each name left-aligned in seven columns, so "info" is
// followed by three spaces before its summary.
void PrintUsage(FILE* to) {
  std::fprintf(to, "usage: quillmere-cli COMMAND [options] [FILE...]\n\ncommands:\n");
  for (const auto& c : kCommands) std::fprintf(to, "  %-7s %s\n", c.name, c.summary);
  std::fprintf(to,
               "\n'quillmere-cli COMMAND --help' tells more.\n"
               "exit status:\n"
               "  0  done (duplicates found or not)\n"
               "  2  usage error\n"
               "  3  a file could not be opened\n"
               "  4  stopped by SIGINT (Ctrl-C)\n"
               "  5  scan --make-new-pst: a new file could not be made\n"
               "  6  scan --action: a file was left as it is\n");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    PrintUsage(stderr);
    return quillmere::cli::kExitUsage;
  }
  const std::string name = argv[1];
  // Help and version are checked before the table. Help that was asked for goes to standard output
  // with status 0; a missing or unknown command prints the usage to standard error with status 2.
  if (name == "--help" || name == "-h" || name == "help") {
    PrintUsage(stdout);
    return quillmere::cli::kExitDone;
  }
  if (name == "--version") {
    std::printf("quillmere-cli (Velmora Quillmere) %s\n", QM_VERSION);
    return quillmere::cli::kExitDone;
  }
  // Each command sees only what follows its name: "info a.pst" gives it {"a.pst"}.
  std::vector<std::string> args(argv + 2, argv + argc);
  for (const auto& c : kCommands)
    if (name == c.name) return c.run(args);
  std::fprintf(stderr, "quillmere-cli: unknown command '%s'\n", name.c_str());
  PrintUsage(stderr);
  return quillmere::cli::kExitUsage;
}
