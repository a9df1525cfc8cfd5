// The manual page of quillmere-cli against the program's own --help: every
// command it lists has a subsection, every option a command's --help prints is
// in that command's subsection, and every exit status a usage lists is
// explained (and listed by the program's own usage too).
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace quillmere::cli {
namespace {

// Standard output of quillmere-cli with these arguments.
std::string HelpOf(const std::string& args) {
  const std::string command = std::string(QM_CLI_PATH) + " " + args + " 2>/dev/null";
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return {};
  std::string out;
  char buffer[4096];
  for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
  const int status = ::pclose(pipe);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "quillmere-cli " << args;
  return out;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The page's roff source as the reader sees its words: escaped hyphens and
// backslashes plain, font changes gone.
std::string PlainRoff(const std::string& roff) {
  std::string text = std::regex_replace(roff, std::regex(R"(\\f(\[[A-Z]*\]|[BIRP]))"), "");
  text = std::regex_replace(text, std::regex(R"(\\-)"), "-");
  text = std::regex_replace(text, std::regex(R"(\\e)"), "\\");
  return std::regex_replace(text, std::regex(R"(\\&)"), "");
}

// The text of the subsection ".SS NAME" up to the next heading, or nothing.
std::string Subsection(const std::string& plain, const std::string& name) {
  std::istringstream in(plain);
  std::string section, line;
  bool inside = false;
  while (std::getline(in, line)) {
    const bool heading = line.rfind(".SS", 0) == 0 || line.rfind(".SH", 0) == 0;
    if (heading && inside) break;
    if (heading) {
      std::string title = line.substr(3);
      title.erase(0, title.find_first_not_of(" \""));
      title.erase(title.find_last_not_of(" \"") + 1);
      inside = line.rfind(".SS", 0) == 0 && title == name;
      continue;
    }
    if (inside) section += line + "\n";
  }
  return section;
}

// The long options (--name) a text mentions, in order, once each.
std::vector<std::string> LongOptions(const std::string& text) {
  static const std::regex option(R"((^|[^A-Za-z0-9-])(--[a-z][a-z0-9-]*))");
  std::vector<std::string> found;
  std::set<std::string> seen;
  for (std::sregex_iterator it(text.begin(), text.end(), option), end; it != end; ++it)
    if (seen.insert((*it)[2]).second) found.push_back((*it)[2]);
  return found;
}

// The options of `help` that `section` does not mention as a whole word.
std::vector<std::string> MissingOptions(const std::string& help, const std::string& section) {
  std::vector<std::string> missing;
  const std::vector<std::string> documented = LongOptions(section);
  const std::set<std::string> have(documented.begin(), documented.end());
  for (const auto& o : LongOptions(help))
    if (!have.count(o)) missing.push_back(o);
  return missing;
}

std::string Joined(const std::vector<std::string>& items) {
  std::string out;
  for (const auto& i : items) out += (out.empty() ? "" : " ") + i;
  return out;
}

// The commands the program's usage lists, from its "commands:" block.
std::vector<std::string> Commands(const std::string& usage) {
  std::vector<std::string> names;
  std::istringstream in(usage);
  std::string line;
  bool inside = false;
  while (std::getline(in, line)) {
    if (line == "commands:") {
      inside = true;
    } else if (inside) {
      std::smatch m;
      if (!std::regex_match(line, m, std::regex(R"(  ([a-z][a-z0-9-]*) .*)"))) break;
      names.push_back(m[1]);
    }
  }
  return names;
}

TEST(ManualPageCheck, FindsAnOptionMissingFromASection) {
  struct Case {
    const char* help;
    const char* roff;
    const char* missing;
  };
  const Case cases[] = {
      {"  --json   print JSON\n", ".B \\-\\-json\n", ""},
      {"  --folders N\n", ".BI \\-\\-folder \" PATH\"\n", "--folders"},
      {"  --folder PATH\n", ".BI \\-\\-folders \" N\"\n", "--folder"},
      {"  --list-duplicates\n", ".B \\-\\-list\n", "--list-duplicates"},
      {"  --scope folder|file\n", ".BR \\-\\-scope \" \" folder | file\n", ""},
      {"  --help, --version\n", ".B \\-\\-help\n", "--version"},
      {"  --reader=NAME\n", "\\fB\\-\\-reader\\fR NAME\n", ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(Joined(MissingOptions(c.help, PlainRoff(c.roff))), c.missing) << c.help;
}

TEST(ManualPage, HasASubsectionForEveryCommandWithEveryOptionItsHelpPrints) {
  const std::string plain = PlainRoff(ReadFile(QM_CLI_MANUAL));
  ASSERT_FALSE(plain.empty()) << QM_CLI_MANUAL;
  const std::vector<std::string> commands = Commands(HelpOf("--help"));
  ASSERT_FALSE(commands.empty()) << "no commands in quillmere-cli --help";
  for (const auto& command : commands) {
    const std::string section = Subsection(plain, command);
    EXPECT_FALSE(section.empty()) << "no '.SS " << command << "' in " << QM_CLI_MANUAL;
    const std::string help = HelpOf(command + " --help");
    EXPECT_FALSE(LongOptions(help).empty() && command != "demo") << command << " --help names no option";
    EXPECT_EQ(Joined(MissingOptions(help, section)), "")
        << "options of 'quillmere-cli " << command << " --help' missing from its section of " << QM_CLI_MANUAL;
  }
  EXPECT_EQ(Joined(MissingOptions(HelpOf("--help"), plain)), "") << "options of quillmere-cli --help";
}

// The exit statuses a usage text lists after "exit status:", either on that
// line ("0 done, 2 usage error") or one a line below it ("  5  ...").
std::set<std::string> ExitStatuses(const std::string& help) {
  std::set<std::string> statuses;
  std::istringstream in(help);
  std::string line;
  bool below = false;
  static const std::regex inlineNumber(R"((: |, )([0-9]+) )");
  static const std::regex lineNumber(R"( {1,4}([0-9]+) .*)");
  while (std::getline(in, line)) {
    std::smatch m;
    if (line.rfind("exit status:", 0) == 0) {
      for (std::sregex_iterator it(line.begin(), line.end(), inlineNumber), end; it != end; ++it)
        statuses.insert((*it)[2]);
      below = true;
    } else if (below && std::regex_match(line, m, lineNumber)) {
      statuses.insert(m[1]);
    } else if (below && line.rfind("     ", 0) != 0) {
      below = false;
    }
  }
  return statuses;
}

TEST(ManualPage, ExplainsEveryExitStatusTheUsagesPrint) {
  const std::string plain = PlainRoff(ReadFile(QM_CLI_MANUAL));
  const size_t at = plain.find(".SH EXIT STATUS\n");
  ASSERT_NE(at, std::string::npos) << "no EXIT STATUS section";
  const std::string exitSection = plain.substr(at, plain.find("\n.SH", at + 1) - at);
  const std::string usage = HelpOf("--help");
  const std::set<std::string> listed = ExitStatuses(usage);
  EXPECT_GE(listed.size(), 2u) << usage;
  std::vector<std::string> helps{"--help"};
  for (const auto& command : Commands(usage)) helps.push_back(command + " --help");
  for (const auto& args : helps)
    for (const auto& status : ExitStatuses(HelpOf(args))) {
      EXPECT_NE(exitSection.find(".B " + status + "\n"), std::string::npos)
          << "exit status " << status << " of 'quillmere-cli " << args << "' is not explained in the page";
      EXPECT_TRUE(listed.count(status)) << "exit status " << status << " of 'quillmere-cli " << args
                                        << "' is missing from the usage of quillmere-cli --help";
    }
}

}  // namespace
}  // namespace quillmere::cli
