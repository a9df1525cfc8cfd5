// The actions applied in the original file: the six actions on made files
// in both formats, read back by our reader, libpff and readpst and scanned
// again; the refusals and failures that leave the file as it was; the
// leftovers of a killed run.
#include "actions/in_place_step.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <stdexcept>

#include "app/app_texts.h"
#include "detect/run_driver.h"
#include "pst/ndb/ndb_verifier.h"
#include "pst/ndb/node_database.h"
#include "store/fast/fast_store.h"
#include "tests/actions/made_files.h"
#include "tests/fakes/fake_clock.h"
#include "tests/fakes/recording_run_sink.h"
#include "tests/store/store_comparison.h"
#ifdef QM_HAVE_LIBPFF_STORE
#include "store/libpff/libpff_store.h"
#endif
#ifdef QM_HAVE_PST_COMPARISON
#include "tests/compare/pst_comparison.h"
#endif

namespace quillmere::actions {
namespace {

using namespace quillmere::testing_support;
using Lines = std::vector<std::string>;
namespace fs = std::filesystem;

constexpr int64_t kStart = 1765540000;

class Sink : public fakes::RecordingRunSink {
 public:
  std::vector<detect::InPlaceRecord> records;
  void OnInPlaceAction(const detect::InPlaceRecord& r) override { records.push_back(r); }
};

std::string Bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Inbox: messages 5 and 6 repeat message 1 exactly, message 4 repeats
// message 2 by the default criteria but says something else. Deleted Items:
// a pair of its own.
struct Mailbox {
  TempFolder files{"in-place"};
  std::string path = files.Path("a.pst");
  std::string original;
  std::vector<uint32_t> inbox, deleted;

  // subfolder: Inbox has a sub folder of that name already.
  explicit Mailbox(pst::FileFormat format = pst::FileFormat::kUnicode, const std::string& subfolder = "") {
    {
      pst::PstWriter w(path, {format, "Mail"});
      const pst::FolderId in = w.AddFolder(w.TopOfPersonalFolders(), "Inbox");
      if (!subfolder.empty()) w.AddFolder(in, subfolder);
      for (const auto& m : {Note("lunch"), Note("Re: lunch", "Noon?"), Note("other – Grüße"), Note("Re: lunch", "One?"),
                            Note("lunch"), Note("lunch")})
        w.AddMessage(in, m);
      w.AddMessage(w.DeletedItems(), Note("old"));
      w.AddMessage(w.DeletedItems(), Note("old"));
      w.Finish();
    }
    pst::PstReader r(path);
    r.ndb().ForEachNode([&](const pst::ndb::NbtEntry& e) {
      if (pst::nids::TypeOf(e.nid) != pst::nids::kTypeNormalMessage) return;
      (e.nidParent == pst::nids::kDeletedItems ? deleted : inbox).push_back(e.nid);
    });
    original = Bytes(path);
  }
  std::vector<std::string> Backups() const {
    std::vector<std::string> out;
    for (const auto& name : files.Names())
      if (name.rfind("a.pst.quillmere-backup-", 0) == 0) out.push_back(files.Path(name));
    return out;
  }
};

struct StepRun {
  Sink sink;
  fakes::FakeClock clock{{2025, 12, 12, 12, 0, 0}};
  store::FastSessionFactory sessions;
  std::atomic<int> running{1};
  detect::RunTotals totals;

  detect::RunEnd Run(const std::string& source, InPlaceOptions options, CopyFunction copy = pst::CopyPst) {
    const detect::RunRequest request = WholeFileRequest(source, 2);
    options.startTime = kStart;
    InPlaceStep step(options, sink, std::move(copy));
    return detect::RunDuplicateSearch(request, {sessions, sink, nullptr, clock, &step}, running, &totals);
  }
  Lines Tail() const { return LinesAfterFileTotals(sink.lines); }
};

// The duplicates a new scan of the file finds, as the run reports them.
uint64_t DuplicatesNow(const std::string& path) {
  StepRun again;
  detect::RunDuplicateSearch(WholeFileRequest(path, 0), {again.sessions, again.sink, nullptr, again.clock, nullptr}, again.running,
                             &again.totals);
  return again.totals.duplicates;
}

// Items per folder path below Top of Personal Folders, as a reader sees them.
std::map<std::string, int> ItemsPerFolder(store::StoreSessionFactory& factory, const std::string& path) {
  const auto read = testing::ReadWholeStore(factory, path);
  std::map<std::string, int> out;
  const std::string top = "\\\\Mail\\Top of Personal Folders";
  std::function<void(const testing::FolderRead*)> walk = [&](const testing::FolderRead* f) {
    if (!f) return;
    if (f->path.rfind(top + "\\", 0) == 0 && !f->items.empty()) {
      out[f->path.substr(top.size() + 1)] = int(f->items.size());
      EXPECT_EQ(f->itemCount.value, int(f->items.size())) << f->path;
    }
    for (const auto& c : f->folders) walk(c.get());
  };
  walk(read.root.get());
  return out;
}

std::optional<pst::Bytes> Property(const std::string& path, uint32_t nid, uint16_t id) {
  pst::PstReader r(path);
  const auto pc = r.OpenProperties(nid);
  const pst::ltp::PcEntry* e = pc->Find(id);
  if (!e) return std::nullopt;
  return pc->ReadValue(*e);
}

struct ActionCase {
  const char* name;
  DuplicateAction action;
  uint64_t actedOn;
  std::map<std::string, int> items;  // per folder afterwards
  uint64_t duplicatesAfter;          // a new scan, folder by folder
};

constexpr const char* kSubfolder = "Doppelt · Dups";

// The messages a plan acts on, ascending.
std::vector<uint32_t> ActedOn(const pst::CopyPlan& plan) {
  std::vector<uint32_t> out(plan.leaveOut.begin(), plan.leaveOut.end());
  for (const auto& [nid, edit] : plan.edits) out.push_back(nid);
  std::sort(out.begin(), out.end());
  return out;
}

#ifdef QM_HAVE_PST_COMPARISON
// What an action must have done to `actedOn`, messages of the file at
// `source`, told by the action alone: the folder each one goes to is found
// from the message's own folder, and the values are the ones the action
// sets. A sub folder is new but in the folders of `haveSubfolder`.
testing::ExpectedEdits ExpectedOf(DuplicateAction action, const std::string& source,
                                  const std::vector<uint32_t>& actedOn, const std::set<uint32_t>& haveSubfolder) {
  testing::ExpectedEdits edits;
  pst::PstReader reader(source);
  std::set<uint32_t> folders;
  for (uint32_t nid : actedOn) {
    const auto node = reader.ndb().FindNode(nid);
    if (!node) throw std::runtime_error("no such message in the source");
    const uint32_t folder = node->nidParent;
    const testing::FolderRef subfolder{folder, kSubfolder};
    switch (action) {
      case DuplicateAction::kDelete:
        edits.leftOut.insert(nid);
        break;
      case DuplicateAction::kMarkExpired:
        edits.changed[nid] = {{0x00150040, pst::ltp::PropValue::Time(kStart).data}};
        break;
      case DuplicateAction::kPutFlag:
        edits.changed[nid] = {{0x10900003, pst::ltp::PropValue::Int32(2).data},
                              {0x10950003, pst::ltp::PropValue::Int32(6).data}};
        break;
      case DuplicateAction::kMoveToDeletedItems:
        edits.moved[nid] = {0, "Top of Personal Folders\\Deleted Items"};
        break;
      case DuplicateAction::kCopyToSubfolder:
        edits.copied[nid] = subfolder;
        folders.insert(folder);
        break;
      case DuplicateAction::kMoveToSubfolder:
        edits.moved[nid] = subfolder;
        folders.insert(folder);
        break;
    }
  }
  for (uint32_t folder : folders)
    if (!haveSubfolder.count(folder)) edits.newFolders.push_back({{folder, ""}, kSubfolder});
  return edits;
}

// The file holds what the action did to `actedOn`, and every other
// message, folder and table row as the backup holds it.
void ExpectOnlyTheAction(DuplicateAction action, const std::string& backup, const std::string& path,
                         const std::vector<uint32_t>& actedOn, const std::set<uint32_t>& haveSubfolder = {}) {
  const testing::ExpectedEdits edits = ExpectedOf(action, backup, actedOn, haveSubfolder);
  const auto compared = testing::CompareEditedPstFile(backup, path, edits);
  EXPECT_EQ(compared.differenceCount, 0u) << compared.Text();
  // Each edit was found and compared.
  EXPECT_EQ(compared.messagesLeftOut, edits.leftOut.size());
  EXPECT_EQ(compared.messagesChanged, edits.changed.size());
  EXPECT_EQ(compared.messagesMoved, edits.moved.size());
  EXPECT_EQ(compared.copiesCompared, edits.copied.size());
  EXPECT_EQ(compared.foldersMade, edits.newFolders.size());
}
#endif

const ActionCase kActions[] = {
    {"Delete", DuplicateAction::kDelete, 3, {{"Inbox", 4}, {"Deleted Items", 1}}, 1},
    {"Expire", DuplicateAction::kMarkExpired, 3, {{"Inbox", 6}, {"Deleted Items", 2}}, 4},
    // Deleted Items' own duplicate stays where it is.
    {"MoveToDeleted", DuplicateAction::kMoveToDeletedItems, 2, {{"Inbox", 4}, {"Deleted Items", 4}}, 3},
    {"Flag", DuplicateAction::kPutFlag, 3, {{"Inbox", 6}, {"Deleted Items", 2}}, 4},
    {"CopyToSubfolder", DuplicateAction::kCopyToSubfolder, 3,
     {{"Inbox", 6}, {"Inbox\\Doppelt · Dups", 2}, {"Deleted Items", 2}, {"Deleted Items\\Doppelt · Dups", 1}}, 5},
    {"MoveToSubfolder", DuplicateAction::kMoveToSubfolder, 3,
     {{"Inbox", 4}, {"Inbox\\Doppelt · Dups", 2}, {"Deleted Items", 1}, {"Deleted Items\\Doppelt · Dups", 1}}, 2},
};

struct ActionParam {
  ActionCase action;
  pst::FileFormat format;
};
void PrintTo(const ActionCase& c, std::ostream* os) { *os << c.name; }
void PrintTo(const ActionParam& p, std::ostream* os) {
  *os << p.action.name << (p.format == pst::FileFormat::kAnsi ? " ANSI" : " Unicode");
}

class InPlaceActionTest : public ::testing::TestWithParam<ActionParam> {};

TEST_P(InPlaceActionTest, TheFileTakesTheActionAndTheBackupKeepsTheOriginal) {
  const ActionCase& c = GetParam().action;
  Mailbox box(GetParam().format);
  StepRun run;
  InPlaceOptions options;
  options.action = c.action;
  options.subfolderName = kSubfolder;
  pst::CopyPlan planned;
  const auto copy = [&](const std::string& s, const std::string& d, const pst::CopyPlan& p, pst::CopyProgress* g) {
    planned = p;
    return pst::CopyPst(s, d, p, g);
  };
  ASSERT_EQ(run.Run(box.path, options, copy), detect::RunEnd::kCompleted);
  // Deleted Items' own duplicate is already where "Move to deleted folder"
  // puts it.
  std::vector<uint32_t> actedOn = {box.inbox[4], box.inbox[5]};
  if (c.action != DuplicateAction::kMoveToDeletedItems) actedOn.push_back(box.deleted[1]);
  std::sort(actedOn.begin(), actedOn.end());
  EXPECT_EQ(ActedOn(planned), actedOn);

  const auto backups = box.Backups();
  ASSERT_EQ(backups.size(), 1u) << ::testing::PrintToString(box.files.Names());
  EXPECT_EQ(box.files.Names().size(), 2u) << "nothing else is left beside the file";
  EXPECT_EQ(Bytes(backups[0]), box.original);
  const Lines tail = {
      "Backup of the original PST file: " + backups[0],
      std::string("Action on duplicate items: ") + ActionText(c.action),
      "Number of duplicate items acted on: " + std::to_string(c.actedOn),
      "Number of duplicate items kept because their content differs: 1",
  };
  Lines got = run.Tail();
  if (c.action == DuplicateAction::kMoveToDeletedItems) {
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(got[got.size() - 2], "Number of duplicate items already in the Deleted Items folder: 1");
    got.erase(got.end() - 2);
  }
  EXPECT_EQ(got, (Lines{tail[0], tail[1], tail[2], tail[3], kCompletedText}));

  ASSERT_NO_THROW(pst::ndb::VerifyFile(box.path));
  store::FastSessionFactory fast;
  EXPECT_EQ(ItemsPerFolder(fast, box.path), c.items);
#ifdef QM_HAVE_LIBPFF_STORE
  store::LibpffSessionFactory libpff;
  EXPECT_EQ(ItemsPerFolder(libpff, box.path), c.items);
#endif
  EXPECT_EQ(DuplicatesNow(box.path), c.duplicatesAfter);

#ifdef QM_HAVE_PST_COMPARISON
  ExpectOnlyTheAction(c.action, backups[0], box.path, actedOn);
  if (c.action == DuplicateAction::kDelete) {
    const auto compared = testing::ComparePstFiles(backups[0], box.path, {box.inbox[4], box.inbox[5], box.deleted[1]});
    EXPECT_EQ(compared.differenceCount, 0u) << compared.Text();
    EXPECT_EQ(compared.messagesLeftOut, 3u);
    EXPECT_EQ(compared.messagesCompared, 5u);
  }
#endif
  // The acted-on duplicates carry what the action gives them.
  for (uint32_t nid : {box.inbox[4], box.inbox[5], box.deleted[1]}) {
    if (c.action == DuplicateAction::kMarkExpired) {
      EXPECT_EQ(Property(box.path, nid, 0x0015), pst::ltp::PropValue::Time(kStart).data);
    }
    if (c.action == DuplicateAction::kPutFlag) {
      EXPECT_EQ(Property(box.path, nid, 0x1090), pst::ltp::PropValue::Int32(2).data);
      EXPECT_EQ(Property(box.path, nid, 0x1095), pst::ltp::PropValue::Int32(6).data);
    }
  }
  // The others do not.
  for (uint32_t nid : {box.inbox[0], box.inbox[3]}) {
    EXPECT_FALSE(Property(box.path, nid, 0x0015));
    EXPECT_FALSE(Property(box.path, nid, 0x1090));
  }
}

std::vector<ActionParam> AllActions() {
  std::vector<ActionParam> out;
  for (const auto& a : kActions)
    for (auto f : {pst::FileFormat::kUnicode, pst::FileFormat::kAnsi}) out.push_back({a, f});
  return out;
}

INSTANTIATE_TEST_SUITE_P(Actions, InPlaceActionTest, ::testing::ValuesIn(AllActions()), [](const auto& info) {
  return std::string(info.param.action.name) + (info.param.format == pst::FileFormat::kAnsi ? "Ansi" : "Unicode");
});

#ifdef QM_HAVE_PST_COMPARISON
// A real file written by a mail client: a private copy of the sample takes
// each action on the duplicates its scan finds, and holds everything else
// as the backup does.
class InPlaceSampleTest : public ::testing::TestWithParam<ActionCase> {};

TEST_P(InPlaceSampleTest, OnlyTheActedOnItemsChange) {
  const ActionCase& c = GetParam();
  TempFolder files{"in-place-sample"};
  const std::string path = files.Path("enron.pst");
  fs::copy_file(std::string(QM_SAMPLES_DIR) + "/enron.pst", path);
  StepRun run;
  InPlaceOptions options;
  options.action = c.action;
  options.subfolderName = kSubfolder;
  options.contentCheck = false;
  pst::CopyPlan planned;
  const auto copy = [&](const std::string& s, const std::string& d, const pst::CopyPlan& p, pst::CopyProgress* g) {
    planned = p;
    return pst::CopyPst(s, d, p, g);
  };
  ASSERT_EQ(run.Run(path, options, copy), detect::RunEnd::kCompleted);
  std::vector<std::string> backups;
  for (const auto& name : files.Names())
    if (name.rfind("enron.pst.quillmere-backup-", 0) == 0) backups.push_back(files.Path(name));
  ASSERT_EQ(backups.size(), 1u) << ::testing::PrintToString(run.sink.lines);
  const std::vector<uint32_t> actedOn = ActedOn(planned);
  ASSERT_EQ(actedOn.size(), 2u);
  ExpectOnlyTheAction(c.action, backups[0], path, actedOn);
}

// Where the folder has a sub folder of the name already, the items go
// there; only Deleted Items gets a new one.
TEST(InPlaceStepTest, ASubFolderThatExistsIsUsedNotMadeAgain) {
  for (const auto action : {DuplicateAction::kCopyToSubfolder, DuplicateAction::kMoveToSubfolder}) {
    SCOPED_TRACE(ActionText(action));
    Mailbox box(pst::FileFormat::kUnicode, kSubfolder);
    const uint32_t inbox = pst::ndb::NodeDatabase(box.path).FindNode(box.inbox[0])->nidParent;
    StepRun run;
    InPlaceOptions options;
    options.action = action;
    options.subfolderName = kSubfolder;
    ASSERT_EQ(run.Run(box.path, options), detect::RunEnd::kCompleted);
    ASSERT_EQ(box.Backups().size(), 1u);
    std::vector<uint32_t> actedOn = {box.inbox[4], box.inbox[5], box.deleted[1]};
    std::sort(actedOn.begin(), actedOn.end());
    ExpectOnlyTheAction(action, box.Backups()[0], box.path, actedOn, {inbox});
  }
}

INSTANTIATE_TEST_SUITE_P(Actions, InPlaceSampleTest, ::testing::ValuesIn(kActions),
                         [](const auto& info) { return std::string(info.param.name); });
#endif

// Whatever keeps the file from being rewritten: the report and a message
// box say why, no action is applied, and the folder holds the file with
// its bytes and nothing else.
TEST(InPlaceStepTest, RefusalsAndFailuresLeaveTheFileAsItWas) {
  struct Case {
    const char* name;
    std::function<void(Mailbox&, InPlaceOptions&, CopyFunction&, detect::ScannedFile&)> arrange;
    const char* says;
  };
  const std::vector<Case> cases = {
      {"unreadable parts",
       [](Mailbox&, InPlaceOptions&, CopyFunction&, detect::ScannedFile& f) { f.unreadableParts = 2; },
       "Make a new PST file instead"},
      {"changed since the scan",
       [](Mailbox&, InPlaceOptions&, CopyFunction&, detect::ScannedFile&) {},  // touched after BeforeScan
       "changed after it was scanned"},
      {"no room",
       [](Mailbox&, InPlaceOptions& o, CopyFunction&, detect::ScannedFile&) {
         o.freeSpace = [](const std::string&) { return std::optional<uint64_t>(4096); };
       },
       "there is not room"},
      {"disk full while writing",
       [](Mailbox&, InPlaceOptions&, CopyFunction& copy, detect::ScannedFile&) {
         copy = [](const std::string&, const std::string& dest, const pst::CopyPlan&, pst::CopyProgress*) -> pst::CopyResult {
           std::ofstream(dest) << "half";
           throw pst::CopyError("No space left on device");
         };
       },
       "No space left on device"},
      {"the copy could not read a part",
       [](Mailbox&, InPlaceOptions&, CopyFunction& copy, detect::ScannedFile&) {
         copy = [](const std::string& s, const std::string& d, const pst::CopyPlan& p, pst::CopyProgress* g) {
           pst::CopyResult r = pst::CopyPst(s, d, p, g);
           r.messagesUnreadable = 1;
           return r;
         };
       },
       "could not be read"},
      {"a copy that does not do the plan",
       [](Mailbox&, InPlaceOptions&, CopyFunction& copy, detect::ScannedFile&) {
         copy = [](const std::string& s, const std::string& d, const pst::CopyPlan&, pst::CopyProgress* g) {
           return pst::CopyPst(s, d, {}, g);
         };
       },
       "did not pass its check"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Mailbox box;
    Sink sink;
    InPlaceOptions options;
    CopyFunction copy = pst::CopyPst;
    detect::ScannedFile file{box.path, {{box.inbox[4], box.inbox[0]}, {box.inbox[5], box.inbox[0]}}, 0};
    c.arrange(box, options, copy, file);
    InPlaceStep step(options, sink, copy);
    step.BeforeScan(box.path);
    if (std::string(c.name) == "changed since the scan") {
      const timespec times[2] = {{0, UTIME_OMIT}, {1700000100, 0}};
      ASSERT_EQ(::utimensat(AT_FDCWD, box.path.c_str(), times, 0), 0);
    }
    detect::Reporter reporter(sink, nullptr);
    std::atomic<int> running{1};
    EXPECT_EQ(step.Run(file, reporter, running), detect::FileStepEnd::kFailed);
    EXPECT_EQ(Bytes(box.path), box.original);
    EXPECT_EQ(box.files.Names(), Lines{"a.pst"});
    ASSERT_FALSE(sink.lines.empty());
    EXPECT_NE(sink.lines[sink.lines.size() - 2].find(c.says), std::string::npos) << sink.lines[sink.lines.size() - 2];
    EXPECT_EQ(sink.lines.back(), kNotApplied);
    ASSERT_EQ(sink.messages.size(), 1u);
    EXPECT_NE(sink.messages[0].find(c.says), std::string::npos);
  }
}

// A message whose block fails its CRC cannot be copied: a rewrite would
// lose it, so the file is left as it is and a new PST file is advised.
TEST(InPlaceStepTest, ADamagedFileIsLeftAsItIs) {
  Mailbox box;
  {
    pst::ndb::NodeDatabase ndb(box.path);
    const auto node = ndb.FindNode(box.inbox[2]);
    ASSERT_TRUE(node);
    const auto block = ndb.FindBlock(node->bidData);
    ASSERT_TRUE(block);
    std::fstream f(box.path, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(std::streamoff(block->ref.ib + 8));
    f.put('\x5A');
  }
  box.original = Bytes(box.path);
  StepRun run;
  EXPECT_EQ(run.Run(box.path, {}), detect::RunEnd::kCompleted);
  EXPECT_EQ(run.totals.stepsFailed, 1);
  EXPECT_EQ(Bytes(box.path), box.original);
  EXPECT_EQ(box.files.Names(), Lines{"a.pst"});
  ASSERT_FALSE(run.sink.messages.empty());
  EXPECT_NE(run.sink.messages[0].find("Make a new PST file instead"), std::string::npos) << run.sink.messages[0];
}

// Runs the step on `box` in a child process that `limit` first narrows (a
// file size limit, another user): the child ends with status 0 when the
// step failed with one message box saying `says`.
int StatusOfRefusalInChild(const Mailbox& box, const std::function<void()>& limit, const char* says) {
  const pid_t child = ::fork();
  if (child == 0) {
    limit();
    Sink sink;
    InPlaceStep step({}, sink);
    step.BeforeScan(box.path);
    detect::Reporter reporter(sink, nullptr);
    std::atomic<int> running{1};
    const bool refused = step.Run({box.path, {{box.inbox[4], box.inbox[0]}}, 0}, reporter, running) ==
                             detect::FileStepEnd::kFailed &&
                         sink.messages.size() == 1 && sink.messages[0].find(says) != std::string::npos;
    if (!refused) std::fprintf(stderr, "%s\n", ::testing::PrintToString(sink.lines).c_str());
    ::_exit(refused ? 0 : 1);
  }
  int status = 0;
  if (::waitpid(child, &status, 0) != child) return -1;
  return status;
}

// Disk full for real: the copier's writes fail past a file size limit.
TEST(InPlaceStepTest, AWriteThatFailsLeavesTheFileAsItWas) {
  Mailbox box;
  const int status = StatusOfRefusalInChild(
      box,
      [] {
        ::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{32 * 1024, 32 * 1024};
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(2);
      },
      "File too large");
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(Bytes(box.path), box.original);
  EXPECT_EQ(box.files.Names(), Lines{"a.pst"});
}

// A file named through a symbolic link is rewritten where it lies: the
// link still leads to it, and the backup lies beside it.
TEST(InPlaceStepTest, ALinkedFileIsRewrittenWhereItLies) {
  Mailbox box;
  TempFolder links{"in-place-link"};
  const std::string link = links.Path("mail.pst");
  ASSERT_EQ(::symlink(box.path.c_str(), link.c_str()), 0);
  StepRun run;
  ASSERT_EQ(run.Run(link, {}), detect::RunEnd::kCompleted);
  EXPECT_EQ(links.Names(), Lines{"mail.pst"});
  struct stat st {};
  ASSERT_EQ(::lstat(link.c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  ASSERT_EQ(box.Backups().size(), 1u);
  EXPECT_EQ(Bytes(box.Backups()[0]), box.original);
  EXPECT_NE(Bytes(box.path), box.original);
  EXPECT_EQ(MessageNids(link).size(), 5u);
}

// A file without duplicates is neither checked nor touched: an offline
// file without duplicates is no refusal.
TEST(InPlaceStepTest, AFileWithoutDuplicatesIsLeftAlone) {
  TempFolder files{"in-place-none"};
  const std::string path = files.Path("a.ost");
  WriteInbox(path, {Note("one"), Note("two")}, pst::FileFormat::kUnicode4k);
  const std::string before = Bytes(path);
  StepRun run;
  EXPECT_EQ(run.Run(path, {}), detect::RunEnd::kCompleted);
  EXPECT_EQ(run.Tail(), (Lines{"No action was applied: no duplicates were found in " + path + ".", kCompletedText}));
  EXPECT_EQ(Bytes(path), before);
  EXPECT_EQ(files.Names(), Lines{"a.ost"});
}

TEST(InPlaceStepTest, AnOfflineFileIsRefusedWithTheReason) {
  Mailbox box(pst::FileFormat::kUnicode4k);
  StepRun run;
  EXPECT_EQ(run.Run(box.path, {}), detect::RunEnd::kCompleted);
  EXPECT_EQ(run.totals.stepsFailed, 1);
  EXPECT_EQ(Bytes(box.path), box.original);
  EXPECT_EQ(box.files.Names(), Lines{"a.pst"});
  ASSERT_EQ(run.sink.messages.size(), 2u) << ::testing::PrintToString(run.sink.messages);
  EXPECT_NE(run.sink.messages[0].find("offline file (OST)"), std::string::npos);
  EXPECT_NE(run.sink.messages[0].find("synchronisation"), std::string::npos);
  EXPECT_EQ(run.sink.messages[1], kCompletedWithFileLeftText);
  EXPECT_EQ(run.Tail().back(), kCompletedWithFileLeftText);
}

// As root the folder's permissions bind nobody: the step runs as nobody in
// a child process.
TEST(InPlaceStepTest, AFolderThatCannotBeWrittenIsRefused) {
  Mailbox box;
  ASSERT_EQ(::chmod(box.files.Path().c_str(), 0555), 0);
  const int status = StatusOfRefusalInChild(
      box, [] { if (::geteuid() == 0 && (::setegid(65534) != 0 || ::seteuid(65534) != 0)) ::_exit(2); },
      "cannot be written");
  ::chmod(box.files.Path().c_str(), 0755);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(Bytes(box.path), box.original);
  EXPECT_EQ(box.files.Names(), Lines{"a.pst"});
}

TEST(InPlaceStepTest, NoLeavesTheFileAndSaysSo) {
  Mailbox box;
  StepRun run;
  std::string asked;
  InPlaceOptions options;
  options.action = DuplicateAction::kPutFlag;
  options.confirm = [&](const std::string& question) {
    asked = question;
    return false;
  };
  EXPECT_EQ(run.Run(box.path, options), detect::RunEnd::kCompleted);
  EXPECT_NE(asked.find("\"Put flag\" to 3 duplicate item(s) in " + box.path), std::string::npos) << asked;
  EXPECT_EQ(run.Tail(), (Lines{kNotApplied, kCompletedText}));
  EXPECT_EQ(Bytes(box.path), box.original);
  EXPECT_EQ(box.files.Names(), Lines{"a.pst"});
}

// With a review, its answer is the confirmation: no question is asked, an
// unticked duplicate stays in place, and Cancel leaves the file's bytes.
TEST(InPlaceStepTest, TheReviewReplacesTheQuestion) {
  class OneOrNone : public detect::DuplicateReview {
   public:
    explicit OneOrNone(uint32_t nid) : m_nid(nid) {}
    detect::ReviewChoice Review(const detect::ReviewRequest& request) override {
      shown = request.duplicates.size();
      if (m_nid == 0) return {};
      return {true, {m_nid}};
    }
    size_t shown = 0;

   private:
    uint32_t m_nid;
  };
  for (const bool cancel : {true, false}) {
    Mailbox box;
    StepRun run;
    OneOrNone review(cancel ? 0 : box.inbox[4]);
    InPlaceOptions options;
    options.review = &review;
    bool asked = false;
    options.confirm = [&](const std::string&) { return asked = true; };
    EXPECT_EQ(run.Run(box.path, options), detect::RunEnd::kCompleted);
    EXPECT_FALSE(asked);
    EXPECT_EQ(review.shown, 4u);  // three in the Inbox (one differs), one in Deleted Items
    if (cancel) {
      EXPECT_EQ(run.Tail(), (Lines{kNotApplied, kCompletedText}));
      EXPECT_EQ(Bytes(box.path), box.original);
      EXPECT_EQ(box.files.Names(), Lines{"a.pst"});
      continue;
    }
    const Lines tail = run.Tail();
    ASSERT_EQ(tail.size(), 6u);
    EXPECT_EQ(tail[2], "Number of duplicate items acted on: 1");
    EXPECT_EQ(tail[3], "Number of duplicate items kept because their content differs: 1");
    EXPECT_EQ(tail[4], "Number of duplicate items kept because they were not ticked in the review: 2");
    EXPECT_EQ(ItemsPerFolder(run.sessions, box.path), (std::map<std::string, int>{{"Deleted Items", 2}, {"Inbox", 5}}));
  }
}

TEST(InPlaceStepTest, AStopDuringTheRewriteRemovesThePartialFile) {
  Mailbox box;
  Sink sink;
  InPlaceStep step({}, sink, [](const std::string& s, const std::string& d, const pst::CopyPlan& p, pst::CopyProgress*) {
    struct Stopping : pst::CopyProgress {
      bool StopRequested() override { return true; }
    } stop;
    return pst::CopyPst(s, d, p, &stop);
  });
  step.BeforeScan(box.path);
  detect::Reporter reporter(sink, nullptr);
  std::atomic<int> running{1};
  EXPECT_EQ(step.Run({box.path, {{box.inbox[4], box.inbox[0]}}, 0}, reporter, running), detect::FileStepEnd::kStopped);
  EXPECT_EQ(sink.lines.back(), kNotApplied);
  EXPECT_EQ(Bytes(box.path), box.original);
  EXPECT_EQ(box.files.Names(), Lines{"a.pst"});
}

// What a killed run left is cleaned by the next one: a partial file whose
// process is gone, a backup name that is only a second link to the file.
// A backup with bytes of its own stays.
TEST(InPlaceStepTest, ALaterRunCleansWhatAKilledRunLeft) {
  Mailbox box;
  std::ofstream(box.path + ".quillmere-partial-999999999") << "half a file";
  ASSERT_EQ(::link(box.path.c_str(), (box.path + ".quillmere-backup-20250101-000000").c_str()), 0);
  fs::copy_file(box.path, box.path + ".quillmere-backup-20240101-000000");
  std::ofstream(box.path + ".quillmere-partial-" + std::to_string(::getppid())) << "a live process's";
  StepRun run;
  ASSERT_EQ(run.Run(box.path, {}), detect::RunEnd::kCompleted);
  ASSERT_EQ(run.sink.records.size(), 1u);
  EXPECT_EQ(run.sink.records[0].leftoversRemoved, 2);
  const auto names = box.files.Names();
  EXPECT_EQ(std::count(names.begin(), names.end(), "a.pst.quillmere-backup-20240101-000000"), 1);
  EXPECT_EQ(std::count(names.begin(), names.end(), "a.pst.quillmere-partial-999999999"), 0);
  EXPECT_EQ(std::count(names.begin(), names.end(), "a.pst.quillmere-backup-20250101-000000"), 0);
  EXPECT_EQ(names.size(), 4u) << ::testing::PrintToString(names);  // the file, two backups, the live partial
}

}  // namespace
}  // namespace quillmere::actions
