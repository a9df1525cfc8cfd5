// The built quillmere-cli on the sample files and on bad input: exact report
// lines, duplicates checked by hand, exit statuses, the run log, JSON, several
// files, and a stop by SIGINT.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <sstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "app/utf.h"
#include "tests/store/sample_files.h"

namespace quillmere::cli {
namespace {

namespace fs = std::filesystem;
using quillmere::testing::SamplePath;

const auto* const kSamplesGuard = ::testing::AddGlobalTestEnvironment(new quillmere::testing::SamplesUnchanged);

// Holds what one run of the program left behind: both output streams, each read in full until end
// of file, and how it ended, in the form WaitStatus gives.
struct Result {
  int status = -1;  // the exit status; minus the signal when one ended it
  std::string out;
  std::string err;
};

// The user and group id that Spawn switches the child to when asked. This only works if the test
// process runs as root.
constexpr uid_t kNobody = 65534;

// Forks and runs the program in the child, with stdout and stderr sent to the given descriptors
// and stdin read from /dev/null. The parent gets the child's pid back at once and must read the
// pipes and then call WaitStatus.
pid_t Spawn(const std::vector<std::string>& args, int outFd, int errFd, bool asNobody) {
  const pid_t pid = ::fork();
  // A nonzero value means the parent, or a failed fork, so only the child goes on to set up its
  // descriptors and exec.
  if (pid != 0) return pid;
  ::dup2(outFd, STDOUT_FILENO);
  ::dup2(errFd, STDERR_FILENO);
  // Stdin comes from /dev/null, so a program that reads input sees end of file at once instead of
  // waiting on the test's terminal.
  const int devnull = ::open("/dev/null", O_RDONLY);
  ::dup2(devnull, STDIN_FILENO);
  // The group is changed before the user, because once the user id is no longer root the process
  // may not change its group. Exit status 99 marks a failed drop, and 98 below marks a failed
  // exec, so neither looks like a status the program itself returns.
  if (asNobody && (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)) ::_exit(99);
  // argv[0] is the program path, then the given arguments follow, ending in the null that execv
  // requires. execv does not write through these pointers, which is why the const_cast is needed
  // only for the type.
  std::vector<char*> argv{const_cast<char*>(QM_CLI_PATH)};
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  ::execv(QM_CLI_PATH, argv.data());
  ::_exit(98);
}

// Blocks until the child ends. A normal exit gives its exit code and a death by signal gives the
// signal number negated, so a child killed by SIGINT yields minus that signal's number and can
// never match a real exit code.
int WaitStatus(pid_t pid) {
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
}

// Drains both pipes at the same time until each reaches end of file. Reading only one of them
// could leave the child blocked on a full pipe for the other, and the run would never finish.
void ReadBoth(int outFd, int errFd, Result& r) {
  // fds[i] and sinks[i] go together: index 0 is stdout into r.out and index 1 is stderr into
  // r.err.
  pollfd fds[2] = {{outFd, POLLIN, 0}, {errFd, POLLIN, 0}};
  std::string* sinks[2] = {&r.out, &r.err};
  int open = 2;
  char buffer[65536];
  // A timeout of -1 waits with no limit. The loop ends once both descriptors are closed, or when
  // poll fails.
  while (open > 0 && ::poll(fds, 2, -1) > 0) {
    for (int i = 0; i < 2; ++i) {
      // POLLHUP is accepted as well as POLLIN because a writer that has closed may report only a
      // hang-up. The read that follows then returns 0 and the stream is counted as done.
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP))) continue;
      const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
      // Zero means end of file and a negative value means an error. Both close the descriptor, and
      // poll ignores a negative fd from then on.
      if (n > 0) {
        sinks[i]->append(buffer, static_cast<size_t>(n));
      } else {
        ::close(fds[i].fd);
        fds[i].fd = -1;
        --open;
      }
    }
  }
}

// Runs the program to completion and collects its output and exit status. The pipes are made with
// EXPECT rather than ASSERT, so a failure is recorded without leaving this helper.
Result RunCli(const std::vector<std::string>& args, bool asNobody = false) {
  int out[2], err[2];
  EXPECT_EQ(::pipe(out), 0);
  EXPECT_EQ(::pipe(err), 0);
  // The parent closes its copies of the write ends right after the fork. Otherwise the pipes would
  // never reach end of file and ReadBoth would block forever.
  const pid_t pid = Spawn(args, out[1], err[1], asNobody);
  ::close(out[1]);
  ::close(err[1]);
  Result r;
  // Reading comes before waiting. Waiting first could deadlock on a child that is blocked writing
  // into a full pipe.
  ReadBoth(out[0], err[0], r);
  r.status = WaitStatus(pid);
  return r;
}

// Splits text at '\n'. A trailing newline adds no empty last line, an empty line in the middle is
// kept as "", and a '\r' stays at the end of its line.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Reads a file's bytes unchanged in binary mode. A file that cannot be opened gives an empty
// string.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Makes a fresh directory under /tmp and removes it, with everything in it, when the object is
// destroyed. Each test therefore starts from a known empty directory.
class TempDir {
 public:
  TempDir() {
    // mkdtemp replaces the trailing Xs in this writable buffer and returns the same buffer, which
    // is copied into m_path before the buffer goes out of scope.
    char dirTemplate[] = "/tmp/qm-cli-XXXXXX";
    // mkdtemp creates the directory with mode 0700. The chmod that follows opens it to other
    // users, so a child running as nobody can reach the files inside.
    m_path = ::mkdtemp(dirTemplate);
    ::chmod(m_path.c_str(), 0755);
  }
  ~TempDir() { fs::remove_all(m_path); }
  const std::string& Path() const { return m_path; }
  // Writes the bytes to a file in the directory and sets its mode. The temporary ofstream is
  // flushed and closed at the end of its statement, before the chmod. With mode 0200 only the
  // owner can write and nobody can read, which is how the "unreadable" case is made.
  std::string Write(const std::string& name, const std::string& bytes, mode_t mode = 0644) const {
    const std::string path = m_path + "/" + name;
    std::ofstream(path, std::ios::binary) << bytes;
    ::chmod(path.c_str(), mode);
    return path;
  }
  // Lists the names directly in the directory, sorted, so that two snapshots can be compared
  // without depending on the order the directory returns them in.
  std::vector<std::string> Entries() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(m_path)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

 private:
  std::string m_path;
};

// The doubled backslash starts a folder path as the program prints it. kMlokay is the folder that
// holds all of the sample's mail.
const std::string kEnronTop = "\\\\Personal folders\\Top of Personal Folders";
const std::string kMlokay = kEnronTop + "\\lokay-m\\MLOKAY (Non-Privileged)";

// ---- info ----------------------------------------------------------------------

TEST(InfoCommandTest, EnronStatisticsThenEveryFolderWithItsCount) {
  // Checks info on enron.pst. The folder lines are in walk order with the item count after a tab,
  // and their counts add up to the total of 71 in the header: 1 + 14 + 7 + 2 + 47.
  const auto r = RunCli({"info", SamplePath("enron.pst")});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(Lines(r.out), (std::vector<std::string>{
                              "PST file size: 13984768",
                              "PST file type: UNICODE",
                              "Total number of emails in selected pst file: 71",
                              "Total number of folders in selected pst file: 11",
                              "\\\\Personal folders\t0",
                              "\\\\Personal folders\\SPAM Search Folder 2\t0",
                              kEnronTop + "\t0",
                              kEnronTop + "\\Deleted Items\t0",
                              kEnronTop + "\\lokay-m\t0",
                              kMlokay + "\t1",
                              kMlokay + "\\TW-Commercial Group\t14",
                              kMlokay + "\\Systems\t7",
                              kMlokay + "\\Sent Items\t2",
                              kMlokay + "\\Personal\t47",
                              "\\\\Personal folders\\Search Root\t0",
                          }));
}

TEST(InfoCommandTest, OutlookFolderNamesAsTheFileHoldsThem) {
  // Each expected line only has to be present somewhere in the output, which lets non-ASCII folder
  // names be checked without fixing the order of the whole listing.
  const auto r = RunCli({"info", SamplePath("outlook.pst")});
  ASSERT_EQ(r.status, 0);
  const auto lines = Lines(r.out);
  const std::string top = "\\\\Personal Folders\\Top of Personal Folders";
  for (const std::string& line : {top + "\\收件箱\t0", top + "\\Inbox\t1", top + "\\Recovered_Group2\t1",
                                  top + "\\Recovered_Group2\\Inbox\t0"})
    EXPECT_NE(std::find(lines.begin(), lines.end(), line), lines.end()) << line;
}

// ---- scan: duplicates per folder, checked by hand ----------------------------------

struct FolderFigures {
  // The figures the scan prints for one folder: its path, its count of emails and duplicates, and
  // the size text exactly as printed after "in Folder: ".
  std::string path;
  int items;
  int duplicates;
  std::string sizeText;
};

// One parameterized scan: which sample to scan, the options added, and every figure expected, with
// name serving as the gtest test name.
struct ScanCase {
  const char* name;
  const char* file;
  std::vector<std::string> options;
  std::vector<FolderFigures> folders;  // the folders with items, in walk order
  std::vector<std::string> duplicates;  // the --list-duplicates lines
  // The expected text after the tab on the closing "Total number..." line and the "Total size..."
  // line.
  std::string total;
  std::string totalSize;
};

// Run once for each ScanCase in the Samples instantiation below.
class ScanSampleTest : public ::testing::TestWithParam<ScanCase> {};

TEST_P(ScanSampleTest, FolderFiguresAndDuplicates) {
  const auto& c = GetParam();
  // --list-duplicates is always passed so the "\tduplicate ..." lines can be checked. The case's
  // options follow, and the sample path comes last.
  std::vector<std::string> args{"scan", "--list-duplicates"};
  args.insert(args.end(), c.options.begin(), c.options.end());
  args.push_back(SamplePath(c.file));
  const auto r = RunCli(args);
  ASSERT_EQ(r.status, 0) << r.err;
  const auto lines = Lines(r.out);
  std::vector<FolderFigures> folders;
  std::vector<std::string> duplicates;
  // The folder named by the latest "folder is processing...." line. The figure lines that follow
  // belong to it.
  std::string current;
  for (size_t i = 0; i < lines.size(); ++i) {
    const std::string& l = lines[i];
    const std::string processing = " folder is processing....";
    // Only a line that ends in the processing suffix and has text before it sets the folder, and
    // the suffix is stripped off.
    if (l.size() > processing.size() && l.compare(l.size() - processing.size(), processing.size(), processing) == 0)
      current = l.substr(0, l.size() - processing.size());
    // The three figure lines always come together, in this order. The offsets are the lengths of
    // their fixed prefixes: 34 for "Total number of emails in folder: ", 33 for "Number of
    // duplicate items found: " and 41 for "Size of duplicate items found in Folder: ". A folder
    // with no items prints no figure lines, so it never reaches the list.
    if (l.rfind("Total number of emails in folder: ", 0) == 0) {
      ASSERT_LT(i + 2, lines.size());
      folders.push_back({current, std::stoi(l.substr(34)), std::stoi(lines[i + 1].substr(33)),
                         lines[i + 2].substr(41)});
    }
    // A listed duplicate is kept without its leading tab, so it can be compared with the case's
    // strings.
    if (l.rfind("\tduplicate ", 0) == 0) duplicates.push_back(l.substr(1));
    // Every per-folder item summary must report that no item was skipped while reading.
    if (l.rfind("\titems in folder: ", 0) == 0) {
      EXPECT_NE(l.find(", skipped: 0"), std::string::npos) << l;
    }
  }
  ASSERT_EQ(folders.size(), c.folders.size());
  for (size_t i = 0; i < folders.size(); ++i) {
    EXPECT_EQ(folders[i].path, c.folders[i].path);
    EXPECT_EQ(folders[i].items, c.folders[i].items) << folders[i].path;
    EXPECT_EQ(folders[i].duplicates, c.folders[i].duplicates) << folders[i].path;
    EXPECT_EQ(folders[i].sizeText, c.folders[i].sizeText) << folders[i].path;
  }
  EXPECT_EQ(duplicates, c.duplicates);
  // The last three lines are fixed: the two file totals and then the closing line.
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(lines[lines.size() - 3], "Total number of duplicate items found in PST:\t" + c.total);
  EXPECT_EQ(lines[lines.size() - 2], "Total size of duplicate items found in PST:\t" + c.totalSize);
  EXPECT_EQ(lines.back(), "Quillmere process completed successfully.");
}

// enron.pst, checked by hand against pffexport's and readpst's listings of the
// same folders:
//  - TW-Commercial Group: messages 4 and 5 (identifiers 00200084, 002000A4)
//    are both "EOL Confirmation -Transwestern Pipeline Company" from
//    Craig.Buehler@ENRON.com without attachments, sent on 2001-10-25 at 16:46:49
//    and at 21:22:55 UTC: the same confirmation sent twice. The second one
//    (11,988 bytes, 11 kb) is the duplicate. No other subject repeats in it.
//  - Personal: 00200664 and 00200684 are both "FW: ONEOK ski trip" from the
//    same Notes address with the same attachments, forwarded a minute apart
//    (19:15:53 and 19:14:53 UTC on 2001-03-16); the later one in the folder's
//    order (4,811,440 bytes, 4698 kb) is the duplicate.
//  No subject repeats anywhere else in the file, so subject alone, in each
//  folder or across the file, finds the same two.
const std::vector<FolderFigures> kEnronFolders = {
    {kMlokay, 1, 0, "0 (bytes)"},
    {kMlokay + "\\TW-Commercial Group", 14, 1, "11 kb"},
    {kMlokay + "\\Systems", 7, 0, "0 (bytes)"},
    {kMlokay + "\\Sent Items", 2, 0, "0 (bytes)"},
    {kMlokay + "\\Personal", 47, 1, "4698 kb"},
};
// Each line gives the duplicate's identifier, its subject, its sender, its sent day, the
// identifier of the item it repeats, and that item's folder.
const std::vector<std::string> kEnronDuplicates = {
    "duplicate 002000A4 \"EOL Confirmation -Transwestern Pipeline Company\" <Craig.Buehler@ENRON.com> Thursday, October 25, 2001 repeats "
    "00200084 in " + kMlokay + "\\TW-Commercial Group",
    "duplicate 00200684 \"FW: ONEOK ski trip\" "
    "<IMCEANOTES-+22Loe+2C+20David+22+20+3CDLoe+40UtiliCorp+2Ecom+3E+40ENRON@ENRON.com> Friday, March 16, 2001 repeats 00200664 in " + kMlokay +
        "\\Personal",
};

// outlook.pst: Inbox (00200024) and Recovered_Group2 (00200044) each hold
// "Welcome to Microsoft Office Outlook 2003" from the same sender with the
// same 11 attachments, 52,295 bytes: the recovered copy repeats the Inbox one
// when the scope is the whole file, and not within each folder.
const std::string kOutlookTop = "\\\\Personal Folders\\Top of Personal Folders";

// A zero size prints as "0 (bytes)", not "0 kb". The last argument turns each case's name into its
// gtest name.
INSTANTIATE_TEST_SUITE_P(
    Samples, ScanSampleTest,
    ::testing::Values(
        ScanCase{"EnronDefault", "enron.pst", {}, kEnronFolders, kEnronDuplicates, "2", "4710 kb"},
        ScanCase{"EnronSubjectOnly", "enron.pst", {"--criteria", "subject"}, kEnronFolders, kEnronDuplicates, "2",
                 "4710 kb"},
        ScanCase{"EnronSubjectAcrossTheFile",
                 "enron.pst",
                 {"--criteria", "subject", "--scope", "file"},
                 kEnronFolders,
                 kEnronDuplicates,
                 "2",
                 "4710 kb"},
        ScanCase{"OutlookWithinEachFolder",
                 "outlook.pst",
                 {},
                 {{kOutlookTop + "\\Inbox", 1, 0, "0 (bytes)"}, {kOutlookTop + "\\Recovered_Group2", 1, 0, "0 (bytes)"}},
                 {},
                 "0",
                 "0 (bytes)"},
        ScanCase{"OutlookAcrossTheFile",
                 "outlook.pst",
                 {"--scope", "file"},
                 {{kOutlookTop + "\\Inbox", 1, 0, "0 (bytes)"}, {kOutlookTop + "\\Recovered_Group2", 1, 1, "51 kb"}},
                 {"duplicate 00200044 \"Welcome to Microsoft Office Outlook 2003\" <olteam@microsoft.com> Sunday, April 29, 2007 repeats "
                  "00200024 in " + kOutlookTop + "\\Inbox"},
                 "1",
                 "51 kb"},
        // The sent dates of enron's messages lie in 2000 and 2001: a range
        // that holds none of them leaves only the item counts.
        ScanCase{"EnronOutsideTheRange",
                 "enron.pst",
                 {"--range", "2010-01-01..2010-12-31"},
                 {{kMlokay, 1, 0, "0 (bytes)"},
                  {kMlokay + "\\TW-Commercial Group", 14, 0, "0 (bytes)"},
                  {kMlokay + "\\Systems", 7, 0, "0 (bytes)"},
                  {kMlokay + "\\Sent Items", 2, 0, "0 (bytes)"},
                  {kMlokay + "\\Personal", 47, 0, "0 (bytes)"}},
                 {},
                 "0",
                 "0 (bytes)"},
        // The day of the confirmations only: the TW duplicate stays.
        ScanCase{"EnronOneDay",
                 "enron.pst",
                 {"--range", "2001-10-25..2001-10-26"},
                 {{kMlokay, 1, 0, "0 (bytes)"},
                  {kMlokay + "\\TW-Commercial Group", 14, 1, "11 kb"},
                  {kMlokay + "\\Systems", 7, 0, "0 (bytes)"},
                  {kMlokay + "\\Sent Items", 2, 0, "0 (bytes)"},
                  {kMlokay + "\\Personal", 47, 0, "0 (bytes)"}},
                 {kEnronDuplicates[0]},
                 "1",
                 "11 kb"}),
    [](const auto& info) { return std::string(info.param.name); });

// Checks the default scan's whole report, line by line. This test does not pass --list-duplicates,
// so no "\tduplicate" lines appear.
TEST(ScanCommandTest, ReportLinesOfEnronAsTheRunPageShowsThem) {
  const auto r = RunCli({"scan", SamplePath("enron.pst")});
  ASSERT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  auto lines = Lines(r.out);
  ASSERT_GT(lines.size(), 4u);
  // The first line carries the time the run started, so only its fixed prefix and its closing
  // parenthesis are checked before it is dropped.
  EXPECT_EQ(lines[0].rfind("Duplicate Removing process starts:   ", 0), 0u);
  EXPECT_EQ(lines[0].back(), ')');
  lines.erase(lines.begin());
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "Comparison criteria: Subject,Sender Email,Attachment files",
                       "Search scope: Search Duplicate Items in Same Folder",
                       "Date range: All Time",
                       SamplePath("enron.pst") + " is processing.",
                       "File Size(Bytes):  13984768",
                       "Total number of folders found in source pst file: 11",
                       "\\\\Personal folders folder is processing....",
                       "\\\\Personal folders\\SPAM Search Folder 2 folder is processing....",
                       kEnronTop + " folder is processing....",
                       kEnronTop + "\\Deleted Items folder is processing....",
                       kEnronTop + "\\lokay-m folder is processing....",
                       kMlokay + " folder is processing....",
                       "Total number of emails in folder: 1",
                       "Number of duplicate items found: 0",
                       "Size of duplicate items found in Folder: 0 (bytes)",
                       kMlokay + "\\TW-Commercial Group folder is processing....",
                       "Total number of emails in folder: 14",
                       "Number of duplicate items found: 1",
                       "Size of duplicate items found in Folder: 11 kb",
                       kMlokay + "\\Systems folder is processing....",
                       "Total number of emails in folder: 7",
                       "Number of duplicate items found: 0",
                       "Size of duplicate items found in Folder: 0 (bytes)",
                       kMlokay + "\\Sent Items folder is processing....",
                       "Total number of emails in folder: 2",
                       "Number of duplicate items found: 0",
                       "Size of duplicate items found in Folder: 0 (bytes)",
                       kMlokay + "\\Personal folder is processing....",
                       "Total number of emails in folder: 47",
                       "Number of duplicate items found: 1",
                       "Size of duplicate items found in Folder: 4698 kb",
                       "\\\\Personal folders\\Search Root folder is processing....",
                       "Total number of duplicate items found in PST:\t2",
                       "Total size of duplicate items found in PST:\t4710 kb",
                       "Quillmere process completed successfully.",
                   }));
}

// Chosen folders only, in the order given; a path that is not in the file
// writes its processing line and a line saying it was not found.
TEST(ScanCommandTest, FolderOptionScansTheGivenPathsInOrder) {
  // The missing middle path tests that one folder that cannot be found neither stops the run nor
  // changes the totals.
  const auto r = RunCli({"scan", "--folder", kMlokay + "\\Personal", "--folder", kEnronTop + "\\Nowhere", "--folder",
                         kMlokay + "\\TW-Commercial Group", SamplePath("enron.pst")});
  ASSERT_EQ(r.status, 0);
  auto lines = Lines(r.out);
  // The first six lines are skipped: the start line, the criteria, the scope, the date range, the
  // file being processed and its size. What is checked begins with the folder count, which is 3
  // because the path that is missing counts too.
  lines.erase(lines.begin(), lines.begin() + 6);
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "Total number of folders found in source pst file: 3",
                       kMlokay + "\\Personal folder is processing....",
                       "Total number of emails in folder: 47",
                       "Number of duplicate items found: 1",
                       "Size of duplicate items found in Folder: 4698 kb",
                       kEnronTop + "\\Nowhere folder is processing....",
                       "This folder could not be found in the file: nothing in it was examined.",
                       kMlokay + "\\TW-Commercial Group folder is processing....",
                       "Total number of emails in folder: 14",
                       "Number of duplicate items found: 1",
                       "Size of duplicate items found in Folder: 11 kb",
                       "Total number of duplicate items found in PST:\t2",
                       "Total size of duplicate items found in PST:\t4710 kb",
                       "Quillmere process completed successfully.",
                   }));
}

// Each file has its own lines and totals and is its own scope; the closing
// line comes once.
TEST(ScanCommandTest, SeveralFilesEachWithItsOwnTotals) {
  // The same outlook.pst is given twice, so no duplicate is matched across files. Each outlook
  // pass finds its own 1, and with enron's 2 the grand total comes to 4.
  const auto r =
      RunCli({"scan", "--scope", "file", SamplePath("outlook.pst"), SamplePath("enron.pst"), SamplePath("outlook.pst")});
  ASSERT_EQ(r.status, 0);
  const auto lines = Lines(r.out);
  std::vector<std::string> summary;
  // Only the per-file markers and totals are kept. The start line is replaced by "start" because
  // it carries the time.
  for (const auto& l : lines)
    if (l.find(".pst is processing.") != std::string::npos || l.rfind("Total number of duplicate items", 0) == 0 ||
        l == "Quillmere process completed successfully." || l.rfind("Duplicate Removing", 0) == 0)
      summary.push_back(l.rfind("Duplicate Removing", 0) == 0 ? "start" : l);
  EXPECT_EQ(summary, (std::vector<std::string>{
                         "start",
                         SamplePath("outlook.pst") + " is processing.",
                         "Total number of duplicate items found in PST:\t1",
                         SamplePath("enron.pst") + " is processing.",
                         "Total number of duplicate items found in PST:\t2",
                         SamplePath("outlook.pst") + " is processing.",
                         "Total number of duplicate items found in PST:\t1",
                         "Total number of duplicate items found in all PST files:\t4",
                         "Quillmere process completed successfully.",
                     }));
}

// The JSON document must agree with the text report. The sum of itemsRead over all folders must
// equal the file's 71 emails, and no folder may have skipped an item.
TEST(ScanCommandTest, JsonDocumentWithReconciliation) {
  const auto r = RunCli({"scan", "--json", SamplePath("enron.pst")});
  ASSERT_EQ(r.status, 0);
  const auto doc = nlohmann::json::parse(r.out);
  EXPECT_EQ(doc["totalDuplicates"], 2);
  EXPECT_EQ(doc["totalDuplicateSizeText"], "4710 kb");
  ASSERT_EQ(doc["files"].size(), 1u);
  const auto& folders = doc["files"][0]["folders"];
  ASSERT_EQ(folders.size(), 11u);
  int64_t read = 0;
  for (const auto& f : folders) {
    EXPECT_EQ(f["itemsSkipped"], 0) << f["path"];
    EXPECT_EQ(f["itemsRead"], f["itemCount"]) << f["path"];
    read += f["itemsRead"].get<int64_t>();
  }
  EXPECT_EQ(read, 71);
  // Index 6 is TW-Commercial Group in the walk order that the info test lists, counting the top
  // folder as 0.
  EXPECT_EQ(folders[6]["path"], kMlokay + "\\TW-Commercial Group");
  EXPECT_EQ(folders[6]["duplicateList"][0]["itemId"], "002000A4");
  EXPECT_EQ(folders[6]["duplicateList"][0]["repeatsItemId"], "00200084");
  EXPECT_EQ(folders[6]["duplicateList"][0]["size"], 11988);
  EXPECT_EQ(doc["report"].back(), "Quillmere process completed successfully.");
}

// Both readers give the same report; the JSON names the one that read.
TEST(ScanCommandTest, ReaderOptionChoosesTheReaderWithTheSameReport) {
  // Each JSON report, with the reader field and the start line taken out. The two runs differ only
  // in --reader, so the documents must serialize to the same text.
  std::string reports[2];
  const char* readers[2] = {"fast", "libpff"};
  for (int k = 0; k < 2; ++k) {
    std::vector<std::string> args = {"scan", "--json", "--criteria", "text,subject,sent-time", SamplePath("enron.pst")};
    // Inserted after "scan", so the option comes before the other options and the file.
    if (k == 1) args.insert(args.begin() + 1, {"--reader", "libpff"});
    const auto r = RunCli(args);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    auto doc = nlohmann::json::parse(r.out);
    EXPECT_EQ(doc["files"][0]["reader"], readers[k]);
    doc["files"][0].erase("reader");
    // The first line carries the second the run started, which two runs may not share.
    ASSERT_EQ(doc["report"][0].get<std::string>().rfind("Duplicate Removing process starts:", 0), 0u);
    doc["report"].erase(0);
    reports[k] = doc.dump();
  }
  EXPECT_EQ(reports[0], reports[1]);
  // info is compared as well: both readers must print the same bytes for outlook.pst.
  const auto fast = RunCli({"info", SamplePath("outlook.pst")});
  const auto libpff = RunCli({"info", "--reader", "libpff", SamplePath("outlook.pst")});
  EXPECT_EQ(fast.status, 0);
  EXPECT_EQ(fast.out, libpff.out);
}

// Items described with only an RTF body: mkpst writes them, and both
// readers find by the Text criterion only the items whose text is the same.
TEST(MkpstCommandTest, RtfBodiesOfEachKindScanByTheirText) {
  TempDir dir;
  // Items 2 to 5 give an RTF body only, in four forms. The first and last items have no body at
  // all, so they match each other on text.
  const std::string description = dir.Write("rtf.json", R"({"folders": [{"name": "Inbox", "items": [
    {"subject": "empty"},
    {"subject": "from text", "rtfBody": "{\\rtf1\\ansi\\fromtext {\\fonttbl{\\f0 Courier;}}\\f0 Newsletter A}"},
    {"subject": "from html", "rtfBody": "{\\rtf1\\ansi\\fromhtml1 {\\*\\htmltag64}{\\*\\htmltag0 <p>}Newsletter A{\\*\\htmltag0 </p>}}"},
    {"subject": "native", "rtfBody": "{\\rtf1\\ansi{\\fonttbl{\\f0 Arial;}}{\\info{\\title A}}\\f0 Newsletter B}"},
    {"subject": "from text, stored as is", "rtfCompression": "none",
     "rtfBody": "{\\rtf1\\ansi\\fromtext {\\fonttbl{\\f0 Courier;}}\\f0 Newsletter A}"},
    {"subject": "plain text", "body": "Newsletter A"},
    {"subject": "empty again"}
  ]}]})");
  const std::string pst = dir.Path() + "/rtf.pst";
  // mkpst writes a new PST from the JSON description. Both readers then scan the same file.
  const auto made = RunCli({"mkpst", description, pst});
  ASSERT_EQ(made.status, 0) << made.err;
  for (const char* reader : {"fast", "libpff"}) {
    SCOPED_TRACE(reader);
    const auto r = RunCli({"scan", "--reader", reader, "--criteria", "text", "--list-duplicates", pst});
    ASSERT_EQ(r.status, 0) << r.err;
    // The stored copy and the plain text repeat "from text"; the last item
    // repeats the first. The HTML and the native text are their own.
    EXPECT_NE(r.out.find("Total number of duplicate items found in PST:\t3\n"), std::string::npos) << r.out;
  }
  // A value for rtfCompression that is not known must make mkpst fail, with the key named in its
  // error.
  const auto bad = RunCli({"mkpst", dir.Write("bad.json", R"({"folders": [{"name": "Inbox", "items": [
    {"rtfBody": "{\\rtf1 x}", "rtfCompression": "zip"}]}]})"), dir.Path() + "/bad.pst"});
  EXPECT_NE(bad.status, 0);
  EXPECT_NE(bad.err.find("rtfCompression"), std::string::npos) << bad.err;
}

// An attachment holds a message or contents, and messages nest only so
// deep; a description that says otherwise is refused, naming the fault,
// and no file is left.
TEST(MkpstCommandTest, EmbeddedMessagesThatCannotBeWrittenAreRefused) {
  // The loop wraps the bottom message in 17 levels. With the wrapping attachment added below, that
  // makes 18 embedded messages beneath the outer item, more than mkpst accepts.
  std::string deep = R"({"subject": "bottom"})";
  for (int i = 0; i < 17; ++i) deep = R"({"subject": "level", "attachments": [{"embedded": )" + deep + "}]}";
  const struct {
    const char* name;
    std::string attachment;
    const char* error;
  } cases[] = {
      {"contents beside the message", R"({"embedded": {"subject": "x"}, "bytes": "y"})", "not both"},
      {"a message that is not an object", R"({"embedded": "x"})", "embedded message must be an object"},
      {"nested too deep", R"({"embedded": )" + deep + "}", "nested deeper than"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string out = dir.Path() + "/bad.pst";
    // The attachment under test is spliced into one item of a one-folder description. Each case
    // gets its own TempDir, so the check that no output file exists is not affected by the other
    // cases.
    const auto r = RunCli({"mkpst", dir.Write("bad.json", R"({"folders": [{"name": "Inbox", "items": [
      {"subject": "outer", "attachments": [)" + c.attachment + "]}]}]}"),
                           out});
    EXPECT_NE(r.status, 0);
    EXPECT_NE(r.err.find(c.error), std::string::npos) << r.err;
    EXPECT_FALSE(std::filesystem::exists(out));
  }
}

// The log holds the header the desktop program writes, then every report
// line, UTF-16LE with CR LF: the same words as standard output.
TEST(ScanCommandTest, LogFileHoldsTheReportByteForByte) {
  TempDir dir;
  const std::string log = dir.Path() + "/run.log";
  const auto r = RunCli({"scan", "--log", log, SamplePath("outlook.pst")});
  ASSERT_EQ(r.status, 0);
  // The expected log is built from stdout: 149 asterisks, one blank line, then each report line,
  // every line ending in CR LF. It is converted to UTF-16 and written as a little-endian
  // byte-order mark followed by each code unit's low byte and then its high byte.
  std::string expected = std::string(149, '*') + "\r\n\r\n";
  for (const auto& l : Lines(r.out)) expected += l + "\r\n";
  std::string bytes("\xFF\xFE", 2);
  for (char16_t u : Utf8ToUtf16(expected)) {
    bytes += static_cast<char>(u & 0xFF);
    bytes += static_cast<char>(u >> 8);
  }
  EXPECT_EQ(ReadFile(log), bytes);
}

// ---- bad input ------------------------------------------------------------------

struct BadInputCase {
  const char* name;
  std::string reason;  // what standard error says about the file
};

// Each case names a broken input. Make creates that input inside the test's TempDir and returns
// its path.
class BadInputTest : public ::testing::TestWithParam<BadInputCase> {
 protected:
  // Makes the file the case names in `dir`; "cut-N" is outlook.pst cut to N
  // bytes, "enron-N" enron.pst. (outlook.pst cut anywhere after 200,000 bytes
  // still reads whole: what follows is free space.)
  std::string Make(const TempDir& dir) {
    const std::string name = GetParam().name;
    // Nothing is created here, so the path does not exist.
    if (name == "missing") return dir.Path() + "/missing.pst";
    if (name == "directory") {
      fs::create_directory(dir.Path() + "/folder.pst");
      return dir.Path() + "/folder.pst";
    }
    if (name == "empty") return dir.Write("empty.pst", "");
    if (name == "text") return dir.Write("notes.pst", "Dear all,\nthis is a text file.\n");
    if (name == "unreadable") return dir.Write("locked.pst", ReadFile(SamplePath("outlook.pst")), 0200);
    // The rest of the name after the dash is a byte count, and the part before it chooses the
    // sample: "enron" means enron.pst, and anything else, such as "cut", means outlook.pst.
    // "cut-4096" is therefore outlook.pst's first 4096 bytes.
    const auto dash = name.find('-');
    const size_t length = std::stoul(name.substr(dash + 1));
    const std::string sample = name.substr(0, dash) == "enron" ? "enron.pst" : "outlook.pst";
    return dir.Write(name + ".pst", ReadFile(SamplePath(sample)).substr(0, length));
  }
};

TEST_P(BadInputTest, ClearMessageExitThreeNothingWritten) {
  TempDir dir;
  const std::string path = Make(dir);
  // A snapshot of the directory. After every run it must be the same, so neither a log nor any
  // other file may have been created.
  const auto before = dir.Entries();
  // A file without read permission is readable by root all the same: the
  // program then runs as nobody.
  const bool asNobody = std::string(GetParam().name) == "unreadable" && ::geteuid() == 0;
  const std::string log = dir.Path() + "/run.log";
  // Every way of opening the file must fail the same way: with a log, with JSON, after a good file
  // given first, and through info. In each case stdout must stay empty, even though Empty.pst
  // comes before the bad file.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"scan", "--log", log, path}, std::vector<std::string>{"scan", "--json", path},
        std::vector<std::string>{"scan", SamplePath("Empty.pst"), path}, std::vector<std::string>{"info", path}}) {
    const auto r = RunCli(args, asNobody);
    EXPECT_EQ(r.status, 3) << args[0] << " " << path << ": " << r.err;
    EXPECT_EQ(r.out, "") << args[0];
    EXPECT_NE(r.err.find(path), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(GetParam().reason), std::string::npos) << r.err;
    // The message must be a single line that names both the path and the reason.
    EXPECT_EQ(Lines(r.err).size(), 1u) << r.err;
    EXPECT_EQ(dir.Entries(), before) << "something was written";
  }
}

const std::string kCorrupt = "PST file is corrupt, repair it to process Quillmere application.";

// The cut lengths range from a single byte up to whole megabytes of enron.pst. Each must be
// reported as corrupt rather than read in part.
INSTANTIATE_TEST_SUITE_P(
    Files, BadInputTest,
    ::testing::Values(BadInputCase{"missing", "No such file or directory"}, BadInputCase{"directory", "is a directory"},
                      BadInputCase{"unreadable", "Permission denied"}, BadInputCase{"empty", kCorrupt},
                      BadInputCase{"text", kCorrupt}, BadInputCase{"cut-1", kCorrupt},
                      BadInputCase{"cut-511", kCorrupt}, BadInputCase{"cut-4096", kCorrupt},
                      BadInputCase{"cut-65536", kCorrupt}, BadInputCase{"cut-135680", kCorrupt},
                      BadInputCase{"enron-1000000", kCorrupt}, BadInputCase{"enron-7000000", kCorrupt},
                      BadInputCase{"enron-13000000", kCorrupt}),
    [](const auto& info) {
      std::string n = info.param.name;
      // gtest accepts only letters, digits and underscores in parameter names, so each dash
      // becomes an underscore.
      std::replace(n.begin(), n.end(), '-', '_');
      return n;
    });

TEST(ScanCommandTest, UsageErrorsExitTwo) {
  // Exit 2 is for usage errors: scan with no file, a scope that is not known, a range whose start
  // comes after its end, and info with no file or with two files.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"scan"}, std::vector<std::string>{"scan", "--scope", "all", SamplePath("enron.pst")},
        std::vector<std::string>{"scan", "--range", "2001-05-01..2001-04-01", SamplePath("enron.pst")},
        std::vector<std::string>{"info"}, std::vector<std::string>{"info", "a.pst", "b.pst"}}) {
    const auto r = RunCli(args);
    EXPECT_EQ(r.status, 2) << args.back();
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err, "");
  }
  // The reversed range is run once more to check the exact wording of its message.
  const auto range = RunCli({"scan", "--range", "2001-05-01..2001-04-01", SamplePath("enron.pst")});
  EXPECT_NE(range.err.find("Please enter proper date time range. Start date time cannot be greater or equal to End "
                           "date time."),
            std::string::npos);
}

TEST(ScanCommandTest, HelpListsPeriodsAndExitStatuses) {
  const auto r = RunCli({"scan", "--help"});
  EXPECT_EQ(r.status, 0);
  // Each string must appear somewhere in the help text, including the lines that explain exit
  // statuses 3 to 6.
  for (const char* text : {"--criteria LIST", "last-3-months", "all-time", "--list-duplicates", "--json", "--log FILE",
                           "  3  a file could not be opened", "  4  stopped by SIGINT", "--make-new-pst DIR",
                           "--no-content-check", "  5  --make-new-pst: a new file could not be made",
                           "--action ACTION", "  6  --action: a FILE was left as it is"})
    EXPECT_NE(r.out.find(text), std::string::npos) << text;
  EXPECT_NE(RunCli({"scan", "--version"}).out.find("Velmora Quillmere"), std::string::npos);
}

// ---- --make-new-pst ------------------------------------------------------------------

// A folder that cannot take the new files is refused before the source is
// read: exit 5, a message naming the folder, no report.
TEST(MakeNewPstTest, ABadFolderExitsFiveBeforeAnythingIsRead) {
  TempDir dir;
  const std::string file = dir.Write("file.txt", "x");
  // Three folders that cannot take new files: a regular file, a path that does not exist, and
  // /proc.
  for (const std::string& folder : {file, dir.Path() + "/missing", std::string("/proc")}) {
    const auto r = RunCli({"scan", "--make-new-pst", folder, SamplePath("outlook.pst")});
    EXPECT_EQ(r.status, 5) << folder;
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("The folder for new PST files "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(folder), std::string::npos) << r.err;
  }
  // Only the file made above remains, so none of the refused runs created anything in the
  // directory.
  EXPECT_EQ(dir.Entries(), std::vector<std::string>{"file.txt"});
}

// Three equal replies and one that says something else: two are left out,
// the other is kept and marked, the new file's figures are in the JSON.
TEST(MakeNewPstTest, JsonGivesTheNewFileAndMarksTheDuplicateTheContentCheckKept) {
  TempDir dir;
  // "copies": 3 makes three equal replies. The fourth item has the same subject and sender but a
  // different body, so the default criteria make three of the four duplicates of the first.
  const std::string spec = dir.Write("spec.json", R"({"folders": [{"name": "Inbox", "items": [
      {"subject": "Re: lunch", "senderEmail": "a@example.com", "body": "Noon?", "copies": 3},
      {"subject": "Re: lunch", "senderEmail": "a@example.com", "body": "One?"}]}]})");
  const std::string source = dir.Path() + "/mail.pst";
  ASSERT_EQ(RunCli({"mkpst", spec, source}).status, 0);
  fs::create_directory(dir.Path() + "/out");
  const auto r = RunCli({"scan", "--json", "--make-new-pst", dir.Path() + "/out", source});
  const auto doc = nlohmann::json::parse(r.out);
  const auto& file = doc["files"][0];
  int kept = 0, marked = 0;
  std::multiset<std::string> fates;
  for (const auto& folder : file["folders"])
    for (const auto& d : folder["duplicateList"]) {
      ++marked;
      // Of the three duplicates, the two whose content is the same as the item they repeat are
      // left out. The one whose body differs is kept and marked.
      kept += d["keptByContentCheck"].get<bool>() ? 1 : 0;
      fates.insert(d["contentCheck"].get<std::string>() + " " + d["outcome"].get<std::string>());
    }
  EXPECT_EQ(marked, 3);
  EXPECT_EQ(kept, 1);
  EXPECT_EQ(fates, (std::multiset<std::string>{"same leftOut", "same leftOut", "differs kept"}));
  const auto& made = file["newPst"];
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(made["path"], dir.Path() + "/out/mail-deduplicated.pst");
  // Two items are copied: the first reply and the kept duplicate with the different body.
  EXPECT_EQ(made["itemsCopied"], 2);
  EXPECT_EQ(made["duplicatesLeftOut"], 2);
  EXPECT_EQ(made["duplicatesKept"], 1);
  EXPECT_TRUE(fs::exists(dir.Path() + "/out/mail-deduplicated.pst"));
  // --list-duplicates names the duplicate kept.
  const auto listed = RunCli({"scan", "--list-duplicates", "--make-new-pst", dir.Path() + "/out", source});
  const auto listedLines = Lines(listed.out);
  const auto keptLines = std::count_if(listedLines.begin(), listedLines.end(), [](const std::string& l) {
    return l.find(" kept in the new file: its content differs from the item it repeats") != std::string::npos;
  });
  EXPECT_EQ(keptLines, 1) << listed.out;
  const auto leftOutLines = std::count_if(listedLines.begin(), listedLines.end(), [](const std::string& l) {
    return l.rfind("\tduplicate ", 0) == 0 && l.find(" left out of the new file") != std::string::npos;
  });
  EXPECT_EQ(leftOutLines, 2) << listed.out;

  // Again, without the content check and with the text report: the first
  // two names are taken, so this file gets -3, and every duplicate is left out.
  const auto again = RunCli({"scan", "--no-content-check", "--make-new-pst", dir.Path() + "/out", source});
  EXPECT_EQ(again.status, 0) << again.err;
  const auto lines = Lines(again.out);
  // The last five lines describe the new file, and the closing line comes after them.
  const std::vector<std::string> tail(lines.end() - 5, lines.end());
  EXPECT_EQ(tail, (std::vector<std::string>{"New PST file: " + dir.Path() + "/out/mail-deduplicated-3.pst",
                                            "Number of items copied to the new PST file: 1",
                                            "Number of duplicate items left out: 3",
                                            "Number of duplicate items kept because their content differs: 0",
                                            "Quillmere process completed successfully."}));
}

// ---- --action ----------------------------------------------------------------------

// Each action on a private copy of each sample: the JSON names the backup,
// which holds the original bytes; a second scan agrees with the action.
TEST(ActionTest, EveryActionOnTheSamplesKeepsABackupAndAgreesWithANewScan) {
  // Each action string as passed to --action. leavesNoDuplicate says whether a new scan should
  // find none of the duplicates left in the folders where they were found.
  struct Action {
    const char* option;
    bool leavesNoDuplicate;  // in the folders they were found in (delete, moves)
  };
  for (const char* sample : {"enron.pst", "outlook.pst"}) {
    for (const Action& a : {Action{"delete", true}, Action{"expire", false}, Action{"move-to-deleted", true},
                            Action{"flag", false}, Action{"copy-to-subfolder=Duplicates", false},
                            Action{"move-to-subfolder=Duplicates", true}}) {
      SCOPED_TRACE(std::string(sample) + " " + a.option);
      TempDir dir;
      const std::string file = dir.Path() + "/" + sample;
      fs::copy_file(SamplePath(sample), file);
      const std::string original = ReadFile(file);
      // The per-folder duplicate counts before the action, from a default scan with the content
      // check on.
      const auto before = nlohmann::json::parse(RunCli({"scan", "--json", file}).out);
      // enron's two duplicates differ in content: without the check they are acted on.
      const auto r = RunCli({"scan", "--json", "--no-content-check", "--action", a.option, file});
      ASSERT_EQ(r.status, 0) << r.err;
      const auto doc = nlohmann::json::parse(r.out);
      // Where the scan finds no duplicates, as in outlook.pst with the default per-folder scope,
      // nothing is applied. The file then keeps its bytes and no backup is made.
      if (doc["files"][0]["duplicates"] == 0) {  // nothing to act on
        EXPECT_FALSE(doc["files"][0]["inPlace"]["applied"].get<bool>());
        EXPECT_EQ(ReadFile(file), original);
        EXPECT_EQ(dir.Entries().size(), 1u);
        continue;
      }
      const auto& act = doc["files"][0]["inPlace"];
      const uint64_t actedOn = act["actedOn"].get<uint64_t>();
      EXPECT_GT(actedOn, 0u);
      ASSERT_TRUE(act["applied"].get<bool>());
      const std::string backup = act["backup"].get<std::string>();
      // The backup must hold the file's exact bytes from before the action, and it must be the
      // only new entry beside the file.
      EXPECT_EQ(ReadFile(backup), original);
      EXPECT_EQ(dir.Entries().size(), 2u);
      const auto after = nlohmann::json::parse(RunCli({"scan", "--json", file}).out);
      // Per folder path: the duplicates a scan finds before and after.
      std::map<std::string, int> was, now;
      for (const auto& f : before["files"][0]["folders"]) was[f["path"].get<std::string>()] = f["duplicates"].get<int>();
      for (const auto& f : after["files"][0]["folders"]) now[f["path"].get<std::string>()] = f["duplicates"].get<int>();
      // Only folders that had duplicates are checked. Delete and moves must leave none there,
      // while expire, flag and copy must leave the count unchanged.
      for (const auto& [path, n] : was) {
        if (n == 0) continue;
        if (a.leavesNoDuplicate)
          EXPECT_EQ(now[path], 0) << path;
        else
          EXPECT_EQ(now[path], n) << path;
      }
      // If the readpst tool given by QM_READPST is present, it must be able to export the changed
      // file without an error.
      if (fs::exists(QM_READPST)) {
        fs::create_directory(dir.Path() + "/readpst");
        const std::string command =
            std::string(QM_READPST) + " -j 0 -r -D -q -o " + dir.Path() + "/readpst " + file + " >/dev/null 2>&1";
        EXPECT_EQ(std::system(command.c_str()), 0) << command;
      }
    }
  }
}

TEST(ActionTest, RefusalsExitSixAndLeaveTheFile) {
  TempDir dir;
  const std::string ost = dir.Path() + "/offline.ost";
  fs::copy_file(SamplePath("offline-4k.ost"), ost);
  const std::string original = ReadFile(ost);
  // Acting on an offline file is refused with exit 6. The JSON is still written, showing nothing
  // applied and no backup, and the file's bytes stay the same.
  const auto r = RunCli({"scan", "--json", "--action", "delete", ost});
  EXPECT_EQ(r.status, 6) << r.err;
  EXPECT_NE(r.err.find("offline file (OST)"), std::string::npos) << r.err;
  EXPECT_EQ(ReadFile(ost), original);
  EXPECT_EQ(dir.Entries(), std::vector<std::string>{"offline.ost"});
  const auto doc = nlohmann::json::parse(r.out);
  EXPECT_FALSE(doc["files"][0]["inPlace"]["applied"].get<bool>());
  EXPECT_TRUE(doc["files"][0]["inPlace"]["backup"].is_null());

  // These argument errors all exit 2: an action that is not known, copy-to-subfolder with no name,
  // delete with a value, a subfolder name containing a backslash, and --action combined with
  // --make-new-pst.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"scan", "--action", "shred", ost},
        std::vector<std::string>{"scan", "--action", "copy-to-subfolder", ost},
        std::vector<std::string>{"scan", "--action", "delete=x", ost},
        std::vector<std::string>{"scan", "--action", "move-to-subfolder=a\\b", ost},
        std::vector<std::string>{"scan", "--action", "delete", "--make-new-pst", dir.Path(), ost}}) {
    const auto usage = RunCli(args);
    EXPECT_EQ(usage.status, 2) << args[2];
    EXPECT_NE(usage.err, "");
  }
  // No refused run may leave a backup or any other file beside the OST.
  EXPECT_EQ(dir.Entries(), std::vector<std::string>{"offline.ost"});
}

// ---- stop by SIGINT ---------------------------------------------------------------

// Forty files' report overfills a one-page pipe that nobody reads, so the
// program is still at work when the interrupt comes.
TEST(ScanCommandTest, InterruptStopsTheRunWithItsTotalsAndExitFour) {
  std::vector<std::string> args{"scan"};
  for (int i = 0; i < 40; ++i) args.push_back(SamplePath("enron.pst"));
  int out[2], err[2];
  ASSERT_EQ(::pipe(out), 0);
  ASSERT_EQ(::pipe(err), 0);
  ::fcntl(out[0], F_SETPIPE_SZ, 4096);
  const pid_t pid = Spawn(args, out[1], err[1], false);
  ::close(out[1]);
  ::close(err[1]);
  // The first line is written once the run, and its interrupt handler, are in place.
  std::string first;
  char c = 0;
  while (::read(out[0], &c, 1) == 1 && c != '\n') first += c;
  ASSERT_EQ(first.rfind("Duplicate Removing process starts:", 0), 0u);
  // Gives the child time to fill the small pipe and block partway through the forty files.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  ::kill(pid, SIGINT);
  Result r;
  // Draining both pipes lets the blocked child finish writing its closing lines and exit.
  ReadBoth(out[0], err[0], r);
  r.status = WaitStatus(pid);
  EXPECT_EQ(r.status, 4) << r.err;
  const auto lines = Lines(r.out);
  ASSERT_GE(lines.size(), 4u);
  // The stop is said before the totals over all files; every file not
  // reached has its line.
  EXPECT_EQ(lines.back(), "Quillmere process completed successfully.");
  EXPECT_EQ(lines[lines.size() - 3].rfind("Total number of duplicate items found in all PST files:\t", 0), 0u);
  const auto stopLine = std::find(lines.begin(), lines.end(),
                                  "The run was stopped by the user: the totals below cover only the items examined "
                                  "before the stop.");
  // The stop message must come before the last three lines, which hold the totals over all files
  // and the closing line.
  EXPECT_LT(stopLine - lines.begin(), long(lines.size() - 3));
  int files = 0, leftOut = 0;
  for (const auto& l : lines) {
    if (l.find(".pst is processing.") != std::string::npos) ++files;
    if (l == SamplePath("enron.pst") + " was not examined: the run was stopped before it.") ++leftOut;
  }
  EXPECT_GE(files, 1);
  EXPECT_LT(files, 40);
  // Every one of the forty files is either begun, shown by its "is processing." line, or reported
  // as not examined. At least one is begun, and not all forty.
  EXPECT_EQ(files + leftOut, 40);
}

}  // namespace
}  // namespace quillmere::cli
