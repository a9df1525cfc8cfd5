// The preview load: statistics lines, fields, progress, the folder list in
// walk order and the tree additions, on the real samples and on a mailbox in
// memory with planned faults; the three failure messages.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "app/app_texts.h"
#include "app/run_log.h"
#include "app/utf.h"
#include "preview/preview_loader.h"
#include "store/libpff/libpff_store.h"
#include "store/memory/memory_store.h"
#include "tests/store/sample_files.h"

namespace quillmere::preview {
namespace {

using quillmere::testing::SamplePath;
using store::FaultPlan;

// Registering at namespace scope adds the environment before any test runs, so it applies to every
// test in this binary; gtest takes ownership of the object, and the pointer is kept only so the
// call has a variable to initialise.
const auto* const kSamplesGuard = ::testing::AddGlobalTestEnvironment(new quillmere::testing::SamplesUnchanged);

// Records what the page was told, in order.
class SpyView final : public PreviewView {
 public:
  // Each setter appends one prefixed entry to calls, so a test can check the whole sequence of
  // page updates, in order, with a single vector comparison.
  void SetFileSizeText(const std::string& t) override { calls.push_back("size " + t); }
  void SetFileTypeText(const std::string& t) override { calls.push_back("type " + t); }
  void SetTotalMailsText(const std::string& t) override { calls.push_back("mails " + t); }
  void SetTotalFolderText(const std::string& t) override { calls.push_back("folders " + t); }
  void SetProgressVisible(bool v) override { calls.push_back(v ? "progress shown" : "progress hidden"); }
  void SetProgressPosition(int p) override { calls.push_back("progress " + std::to_string(p)); }
  void ShowMessage(const std::string& t) override { calls.push_back("message " + t); }
  // Tree additions go to their own vector and must arrive as 0, 1, 2 and so on; any index must
  // equal the count added so far, so after three additions the next must be 3, and a first call
  // with a non-zero index fails too.
  void AddFolderToTree(size_t i) override {
    if (!tree.empty() || i != 0) {
      EXPECT_EQ(i, tree.size()) << "tree additions out of order";
    }
    tree.push_back(i);
  }
  // The result passed here is recorded as "end N"; the failure tests expect "end 1" even though
  // LoadPreview returns 0.
  void EndPage(int result) override { calls.push_back("end " + std::to_string(result)); }

  std::vector<std::string> calls;
  std::vector<size_t> tree;
};

// Holds everything one load leaves behind; exit and runningAfter start at -1 so a value that was
// never written stands out.
struct Load {
  int exit = -1;
  std::vector<std::string> log;
  SpyView view;
  RunSettings settings;
  // The loader's Running flag, read after LoadPreview has returned.
  int runningAfter = -1;
};

// Sets the file in settings before the loader is built, routes every log line into load.log, and
// records both the return value and the Running flag; the loader is destroyed on return, so
// anything a test checks must already be in load.
void RunLoad(store::StoreSessionFactory& factory, const std::string& path, Load& load) {
  load.settings.m_currentFile = path;
  // The lambda captures load by reference, which outlives the loader built here.
  PreviewLoader loader(factory, load.settings, load.view, [&](const std::string& l) { load.log.push_back(l); });
  load.exit = loader.LoadPreview();
  load.runningAfter = loader.Running().load();
}

// ---- the samples ------------------------------------------------------------

struct SampleCase {
  const char* file;
  const char* size;
  const char* mails;
  const char* folders;
};

class SamplePreviewTest : public ::testing::TestWithParam<SampleCase> {};

TEST_P(SamplePreviewTest, FourStatisticsLinesFieldsAndTree) {
  const auto& c = GetParam();
  store::LibpffSessionFactory factory;
  Load load;
  RunLoad(factory, SamplePath(c.file), load);
  // A completed load returns 1; each failure case below expects 0.
  ASSERT_EQ(load.exit, 1);
  // Four lines in a fixed order: size, type, mail total, folder total.
  EXPECT_EQ(load.log, (std::vector<std::string>{std::string("PST file size: ") + c.size, "PST file type: UNICODE",
                                                std::string("Total number of emails in selected pst file: ") + c.mails,
                                                std::string("Total number of folders in selected pst file: ") +
                                                    c.folders}));
  // Progress is shown and set to 0 before the four fields and hidden after them; with no other
  // entries expected, these loads show no message and make no EndPage call.
  EXPECT_EQ(load.view.calls,
            (std::vector<std::string>{"progress shown", "progress 0", std::string("size ") + c.size, "type UNICODE",
                                      std::string("mails ") + c.mails, std::string("folders ") + c.folders,
                                      "progress hidden"}));
  const auto& folders = load.settings.m_folders;
  // The folder list length must equal the number in the folders line, for example 11 for
  // enron.pst.
  ASSERT_EQ(std::to_string(folders.size()), c.folders);
  EXPECT_EQ(load.view.tree.size(), folders.size());
  // The Running flag must be cleared once LoadPreview has returned.
  EXPECT_EQ(load.runningAfter, 0);
  // Depth-first pre-order: the root first; each folder right after its
  // parent or after a folder of its parent's subtree.
  uint64_t sum = 0;
  for (size_t i = 0; i < folders.size(); ++i) {
    // The per-folder counts must add up to the mail total, for example 71 for enron.pst.
    sum += static_cast<uint64_t>(folders[i].itemCount);
    // The name is the text after the last backslash; a path without one gives npos, and npos + 1
    // wraps to 0, so the whole path is the name.
    EXPECT_EQ(folders[i].name, folders[i].path.substr(folders[i].path.rfind('\\') + 1));
    if (i == 0) continue;
    // For the path of Inbox under Top of Personal Folders, the parent is the path of Top of
    // Personal Folders.
    const std::string parent = folders[i].path.substr(0, folders[i].path.rfind('\\'));
    const std::string& previous = folders[i - 1].path;
    // rfind with position 0 is a starts-with test; the appended backslash keeps a sibling such as
    // "Inbox2" from counting as inside "Inbox".
    EXPECT_TRUE(previous == parent || previous.rfind(parent + "\\", 0) == 0)
        << folders[i].path << " follows " << previous;
  }
  EXPECT_EQ(std::to_string(sum), c.mails);
}

// Columns are file name, size in bytes, mail total and folder total; Empty.pst has no mails but
// still has six folders.
INSTANTIATE_TEST_SUITE_P(Samples, SamplePreviewTest,
                         ::testing::Values(SampleCase{"Empty.pst", "271360", "0", "6"},
                                           SampleCase{"dist-list.pst", "271360", "4", "24"},
                                           SampleCase{"enron.pst", "13984768", "71", "11"},
                                           SampleCase{"outlook.pst", "271360", "2", "22"},
                                           SampleCase{"passworded.pst", "271360", "3", "24"}));

// The same lines reach the run log file, UTF-16LE with CR LF.
TEST(PreviewLoaderTest, StatisticsReachTheRunLog) {
  // The process id in the directory name keeps parallel runs of this test apart.
  const std::string dir = std::filesystem::temp_directory_path() / ("qm-preview-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  auto log = std::make_shared<RunLog>();
  ASSERT_TRUE(log->Create(dir + "/log.txt"));
  store::LibpffSessionFactory factory;
  RunSettings settings;
  settings.m_logFile = log;
  settings.m_currentFile = SamplePath("enron.pst");
  SpyView view;
  // No log callback is given here; the test checks only what reaches the file through
  // settings.m_logFile.
  PreviewLoader loader(factory, settings, view);
  ASSERT_EQ(loader.LoadPreview(), 1);
  // Both shared references are released so the RunLog can be destroyed before the file is read
  // back.
  log.reset();
  settings.m_logFile.reset();
  std::ifstream in(dir + "/log.txt", std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::u16string text;
  // Reading starts at byte 2, past the two-byte mark at the head, and each pair is taken low byte
  // first, so the bytes 'P', 0 become u'P'; a trailing odd byte is dropped.
  for (size_t i = 2; i + 1 < bytes.size(); i += 2)
    text += static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) | static_cast<unsigned char>(bytes[i + 1]) << 8);
  const std::string expected =
      "PST file size: 13984768\r\nPST file type: UNICODE\r\n"
      "Total number of emails in selected pst file: 71\r\n"
      "Total number of folders in selected pst file: 11\r\n";
  const std::string got = Utf16ToUtf8(text);
  // The file may hold lines written before these four, so only its end is compared.
  ASSERT_GE(got.size(), expected.size());
  EXPECT_EQ(got.substr(got.size() - expected.size()), expected);
  std::filesystem::remove_all(dir);
}

// ---- a mailbox in memory ------------------------------------------------------

store::MailboxDescription SmallMailbox(store::PstFormat format) {
  // Inbox holds 3 items and a sub folder Project with 2, and Calendar holds 1 appointment: 6 items
  // in three described folders.
  store::MailboxDescription box;
  box.format = format;
  box.displayName = "Mailbox";
  store::FolderDescription inbox{"Inbox", "IPF.Note", {}, {}};
  inbox.items.resize(3);
  store::FolderDescription project{"Project", "IPF.Note", {}, {}};
  project.items.resize(2);
  // push_back stores a copy, so Project's items are sized before it is added.
  inbox.folders.push_back(project);
  store::FolderDescription calendar{"Calendar", "IPF.Appointment", {}, {}};
  calendar.items.resize(1);
  calendar.items[0].messageClass = "IPM.Appointment";
  box.folders = {inbox, calendar};
  return box;
}

// In the C++ literal this is two backslashes followed by Mailbox.
const std::string kRoot = "\\\\Mailbox";
const std::string kTop = kRoot + "\\Top of Personal Folders";

// Joins each path with its item count, so one comparison checks both walk order and per-folder
// counts.
std::vector<std::string> Paths(const RunSettings& s) {
  std::vector<std::string> paths;
  for (const auto& f : s.m_folders) paths.push_back(f.path + " " + std::to_string(f.itemCount));
  return paths;
}

TEST(PreviewLoaderTest, WalkOrderAndTotalsOfAMailboxInMemory) {
  store::MemoryStoreFactory factory;
  factory.AddFile("/m.pst", SmallMailbox(store::PstFormat::kUnicode));
  Load load;
  RunLoad(factory, "/m.pst", load);
  ASSERT_EQ(load.exit, 1);
  // Four expected folders do not come from SmallMailbox: the root, Top of Personal Folders,
  // Deleted Items and Search Root, making seven in all; Project comes right after Inbox and before
  // Calendar.
  EXPECT_EQ(Paths(load.settings),
            (std::vector<std::string>{kRoot + " 0", kTop + " 0", kTop + "\\Deleted Items 0", kTop + "\\Inbox 3",
                                      kTop + "\\Inbox\\Project 2", kTop + "\\Calendar 1", kRoot + "\\Search Root 0"}));
  // Calendar items count as mails too.
  EXPECT_EQ(load.log[2], "Total number of emails in selected pst file: 6");
  // 3 from Inbox, 2 from Project and 1 from Calendar give 6 across seven folders.
  EXPECT_EQ(load.log[3], "Total number of folders in selected pst file: 7");
}

struct TypeCase {
  store::PstFormat format;
  bool failType;
  const char* field;  // empty: the field is not set
  const char* line;
};

class PstTypeTest : public ::testing::TestWithParam<TypeCase> {};

TEST_P(PstTypeTest, FieldAndLogLine) {
  const auto& c = GetParam();
  store::MemoryStoreFactory factory;
  factory.AddFile("/m.pst", SmallMailbox(c.format));
  // With kAlways, every GetPstType call fails, including the repeat.
  if (c.failType) factory.Faults().Fail("GetPstType", FaultPlan::Mode::kAlways);
  Load load;
  RunLoad(factory, "/m.pst", load);
  ASSERT_EQ(load.exit, 1);
  // at(1) is the type line, the second of the four.
  EXPECT_EQ(load.log.at(1), c.line);
  // The type field is looked for anywhere in the calls; its position is not checked here.
  EXPECT_NE(std::find(load.view.calls.begin(), load.view.calls.end(), std::string("type ") + c.field),
            load.view.calls.end());
}

// A type that cannot be read (after one repeat) is 0: "UNKNOWN".
INSTANTIATE_TEST_SUITE_P(Types, PstTypeTest,
                         ::testing::Values(TypeCase{store::PstFormat::kAnsi, false, "ANSI", "PST file type: ANSI"},
                                           TypeCase{store::PstFormat::kUnicode, false, "UNICODE",
                                                    "PST file type: UNICODE"},
                                           TypeCase{store::PstFormat::kUnicode, true, "UNKNOWN",
                                                    "PST file type: UNKNOWN"}));

// target limits the planned fault to the folder at that path; paths and mails are the expected
// walk and mail total.
struct WalkFaultCase {
  const char* name;
  const char* operation;
  std::string target;
  std::vector<std::string> paths;
  const char* mails;
};

class WalkFaultTest : public ::testing::TestWithParam<WalkFaultCase> {};

// Errors inside the walk show no message: a failing call is repeated once
// and then gives its empty value.
TEST_P(WalkFaultTest, WalkGoesOnWithTheEmptyValue) {
  const auto& c = GetParam();
  store::MemoryStoreFactory factory;
  factory.AddFile("/m.pst", SmallMailbox(store::PstFormat::kUnicode));
  // Only calls on the target folder fail; the rest of the mailbox reads normally.
  factory.Faults().Fail(c.operation, FaultPlan::Mode::kAlways, c.target);
  Load load;
  RunLoad(factory, "/m.pst", load);
  ASSERT_EQ(load.exit, 1);
  EXPECT_EQ(Paths(load.settings), c.paths);
  EXPECT_EQ(load.log.at(2), std::string("Total number of emails in selected pst file: ") + c.mails);
  // Skipped folders are not added to the tree either.
  EXPECT_EQ(load.view.tree.size(), c.paths.size());
  // No call may start with "message", since a failure inside the walk shows nothing.
  for (const auto& call : load.view.calls) EXPECT_NE(call.rfind("message", 0), 0u) << call;
}

// The totals follow from SmallMailbox: with Inbox's counts failing, its 3 items and Project's 2
// drop out, leaving Calendar's 1; losing the top folder's sub folders drops all 6.
INSTANTIATE_TEST_SUITE_P(
    Faults, WalkFaultTest,
    ::testing::Values(
        // The count fails for Inbox's item list and sub folder list alike.
        WalkFaultCase{"CountOfInbox", "GetCount", kTop + "\\Inbox",
                      {kRoot + " 0", kTop + " 0", kTop + "\\Deleted Items 0", kTop + "\\Inbox 0", kTop + "\\Calendar 1",
                       kRoot + "\\Search Root 0"},
                      "1"},
        // Sub folders of the top folder cannot be had: skipped with everything below them.
        WalkFaultCase{"SubFoldersOfTop", "GetItem", kTop,
                      {kRoot + " 0", kTop + " 0", kRoot + "\\Search Root 0"}, "0"},
        // No sub folder list at the root: one folder.
        WalkFaultCase{"NoFoldersBelowRoot", "GetFolders", kRoot, {kRoot + " 0"}, "0"}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- failures A, B, C ------------------------------------------------------------

struct FailureCase {
  // Each case plans at most one kind of failure; log is the list of lines expected before the load
  // stops.
  const char* name;
  const char* operation;  // planned to fail always; empty: none
  bool noMailClient;
  bool addFile;
  std::string message;
  std::vector<std::string> log;
};

class LoadFailureTest : public ::testing::TestWithParam<FailureCase> {};

TEST_P(LoadFailureTest, MessageEndsThePage) {
  const auto& c = GetParam();
  store::MemoryStoreFactory factory;
  if (c.addFile) factory.AddFile("/m.pst", SmallMailbox(store::PstFormat::kUnicode));
  // An empty operation string is the first character being zero, so no fault is planned.
  if (*c.operation) factory.Faults().Fail(c.operation, FaultPlan::Mode::kAlways);
  // Case B sets up an empty mail client version.
  if (c.noMailClient) factory.SetMailClientVersion("");
  Load load;
  // A folder from an earlier load is already in settings; the tree must still receive no
  // additions.
  load.settings.m_folders.push_back({"\\\\earlier", 5, "earlier"});
  RunLoad(factory, "/m.pst", load);
  EXPECT_EQ(load.exit, 0);
  EXPECT_EQ(load.runningAfter, 0);
  EXPECT_EQ(load.log, c.log);
  ASSERT_GE(load.view.calls.size(), 2u);
  // The message is the second-to-last call and EndPage the last, so nothing reaches the page after
  // the message.
  EXPECT_EQ(load.view.calls[load.view.calls.size() - 2], "message " + c.message);
  EXPECT_EQ(load.view.calls.back(), "end 1");
  EXPECT_TRUE(load.view.tree.empty());
  // No mails field is set in any failure case.
  for (const auto& call : load.view.calls) EXPECT_NE(call.rfind("mails", 0), 0u);
}

// The file at /m.pst does not exist on disk, so its size text is empty.
INSTANTIATE_TEST_SUITE_P(
    Failures, LoadFailureTest,
    ::testing::Values(FailureCase{"A_NoSession", "CreateStoreSession", false, true, WrongConfigurationText(), {}},
                      FailureCase{"B_NoMailClient", "", true, true, kInstallMailClientText, {}},
                      FailureCase{"C_FileMissing", "", false, false, kCorruptFileText, {"PST file size: "}},
                      FailureCase{"C_OpenFails", "OpenPstStore", false, true, kCorruptFileText, {"PST file size: "}},
                      // A file whose root folder cannot be had is not shown as an empty file.
                      FailureCase{"C_NoRootFolder", "GetRootFolder", false, true, kCorruptFileText,
                                  {"PST file size: ", "PST file type: UNICODE"}}),
    [](const auto& info) { return std::string(info.param.name); });

// Compared character for character, including the CR LF pairs and the trailing space.
TEST(PreviewLoaderTest, MessageATextEndsWithWhomToContact) {
  EXPECT_EQ(WrongConfigurationText(),
            "Wrong configuration is detected.\r\nPlease make sure that MS outlook 64-bit is installed and configured "
            "on your system\r\n. If ms outlook is 64 bit then select x64 version of software otherwise select x86 "
            "version of software\r\n or contact whoever gave you Velmora Quillmere ");
}

// Not a PST file on disk: message C after the size line, which has the size.
TEST(PreviewLoaderTest, TextFileGivesCorruptFileMessage) {
  // The name ends in .pst although the contents are plain text.
  const std::string path = std::filesystem::temp_directory_path() / ("qm-text-" + std::to_string(::getpid()) + ".pst");
  // The line is 27 bytes, the newline included, which is the size the log line reports below.
  std::ofstream(path) << "plain text, not a PST file\n";
  store::LibpffSessionFactory factory;
  Load load;
  RunLoad(factory, path, load);
  // The file is removed right after the load, before any check.
  std::filesystem::remove(path);
  EXPECT_EQ(load.exit, 0);
  EXPECT_EQ(load.log, (std::vector<std::string>{"PST file size: 27"}));
  EXPECT_EQ(load.view.calls.back(), "end 1");
}

}  // namespace
}  // namespace quillmere::preview
