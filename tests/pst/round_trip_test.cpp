// Files written by our PST writer, read back by independent readers:
// libpff's pffinfo and pffexport, readpst, and our own libpff store. Each
// case is a small mailbox; every reader must see the same folders, the same
// item counts and, through the store, the same field values.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <regex>

#include "pst/messaging/pst_writer.h"
#include "pst/ndb/ndb_verifier.h"
#include "tests/pst/pst_test_support.h"
#ifdef QM_HAVE_LIBPFF_STORE
#include "store/libpff/libpff_store.h"
#endif

namespace quillmere::pst {
namespace {

using test_support::HasTool;
using test_support::Quote;
using test_support::RunCommand;
using test_support::TempDir;

// What a case wrote: folder path ('/'-joined below "Top of Personal
// Folders") to its messages, in the order written.
struct Expected {
  // Every case expects "Deleted Items" below the top folder with no messages, so even EmptyStore
  // compares one folder: ExpectedCounts(true) gives {"Deleted Items": 0} and ExpectedCounts(false)
  // gives an empty map.
  std::map<std::string, std::vector<Message>> folders = {{"Deleted Items", {}}};
};

// Feeds the writer and records what it was given in one step, so the expected tree follows the
// file. The caller passes the paths: the one given to Add must equal the string Folder built, or
// the message is expected in a folder of its own.
struct Builder {
  PstWriter& writer;
  Expected& expected;
  FolderId Folder(FolderId parent, const std::string& parentPath, const std::string& name) {
    // operator[] makes the entry with no messages, so a folder that never gets one still counts as
    // 0 in ExpectedCounts(true) and in the store test's folder count; an empty parentPath means a
    // child of the top folder.
    expected.folders[parentPath.empty() ? name : parentPath + "/" + name];
    return writer.AddFolder(parent, name);
  }
  // The message is written, then recorded in order, since the store test pairs the i-th item read
  // in a folder with the i-th message written there.
  void Add(FolderId folder, const std::string& path, const Message& m) {
    writer.AddMessage(folder, m);
    expected.folders[path].push_back(m);
  }
};

// A message with every field the store test compares set, one recipient and a header built from
// the subject; bodySize sets the body's length.
Message Simple(const std::string& subject, size_t bodySize = 60) {
  Message m;
  m.subject = subject;
  m.senderName = "Alice Moreau";
  m.senderEmail = "alice@example.com";
  m.receivedByName = "Dana Whitfield";
  m.body = std::string(bodySize, 'b');
  // Positions 0, 37 and 74 hold 'a', 'l' and 'w' (0, 11 and 22 past 'a'), so a body read back
  // shifted does not compare equal to one of plain 'b's.
  for (size_t i = 0; i < m.body.size(); i += 37) m.body[i] = char('a' + i % 26);
  m.submitTimeUtc = 1709543700;  // 2024-03-04 09:15 UTC
  // The Message-ID is built from the subject, so each message's header differs and
  // ReadInternetHeader is checked against its own.
  m.transportHeaders = "Message-ID: <" + subject + "@example.com>\r\n";
  m.recipients.push_back({"Dana Whitfield", "dana@example.com", 1});
  return m;
}

// One folder of `items` small messages.
std::function<void(Builder&)> BulkFolder(int items) {
  // items is captured by value because the returned function is kept in kCases and runs long after
  // BulkFolder returns.
  return [items](Builder& b) {
    // The parent path is "" because Bulk lies directly under the top folder; messages go in order,
    // so item i has subject "Bulk item i".
    const FolderId bulk = b.Folder(b.writer.TopOfPersonalFolders(), "", "Bulk");
    for (int i = 0; i < items; ++i) b.Add(bulk, "Bulk", Simple("Bulk item " + std::to_string(i), 40));
  };
}

// A message forwarding one that forwards another, each with a file too.
void ForwardedTwice(Builder& b) {
  // Nests three levels: outer holds inner, which holds deepest, and two embeds deepest again
  // beside another message. EmbeddedCount gives 2, 2 and 0 for the three messages, so
  // ExpectedEmbedded is 4 for each case built from this.
  const FolderId f = b.Folder(b.writer.TopOfPersonalFolders(), "", "Forwarded");
  Message deepest = Simple("Old plans");
  deepest.attachments = {{"old.txt", "last year\n"}};
  Message inner = Simple("Plans");
  // An attachment with empty name and data that carries only an embedded message; the shared
  // pointer to a const copy lets deepest sit inside both inner and two.
  inner.attachments = {{"plans.csv", "room,seats\n"}, {"", "", std::make_shared<const Message>(deepest)}};
  Message outer = Simple("Fwd: plans");
  outer.attachments = {{"", "", std::make_shared<const Message>(inner)}, {"menu.txt", "soup\n"}};
  b.Add(f, "Forwarded", outer);
  Message two = Simple("Two forwarded");
  two.attachments = {{"", "", std::make_shared<const Message>(deepest)},
                     {"Plans.msg", "", std::make_shared<const Message>(Simple("Plans, again"))}};
  b.Add(f, "Forwarded", two);
  b.Add(f, "Forwarded", Simple("Nothing forwarded"));
}

// The messages embedded in m, at any depth.
int EmbeddedCount(const Message& m) {
  // Each embedded message counts itself plus everything it embeds: for outer, inner gives 1 and
  // its deepest 1 more, 2 in all. Attachments without an embedded message add nothing.
  int n = 0;
  for (const Attachment& a : m.attachments)
    if (a.embedded) n += 1 + EmbeddedCount(*a.embedded);
  return n;
}

// One parameter of RoundTripTest. minNbtLevels is a lower bound on the NBT levels the verifier
// reports, and dataTreeDepth, unless -1, must equal its deepest data tree; only the verifier test
// reads them.
struct RoundTripCase {
  const char* name;
  FileFormat format;
  std::function<void(Builder&)> build;
  int minNbtLevels = 1;
  int dataTreeDepth = -1;  // deepest XBLOCK level expected, -1: any
};

// Each entry runs every TEST_P below as its own instance. Four cases set the last two fields; the
// rest keep the defaults 1 and -1.
const RoundTripCase kCases[] = {
    {"EmptyStore", FileFormat::kUnicode, [](Builder&) {}},
    {"OneFolder", FileFormat::kUnicode,
     [](Builder& b) {
       const FolderId inbox = b.Folder(b.writer.TopOfPersonalFolders(), "", "Inbox");
       for (int i = 0; i < 3; ++i) b.Add(inbox, "Inbox", Simple("Message " + std::to_string(i)));
     }},
    {"DeepTree", FileFormat::kUnicode,
     [](Builder& b) {
       // Each level is a child of the one before. path is extended after Folder, so Folder gets
       // the parent's path: level 3 is registered as "Level 1/Level 2/Level 3". Every level holds
       // one message.
       FolderId parent = b.writer.TopOfPersonalFolders();
       std::string path;
       for (int level = 1; level <= 8; ++level) {
         const std::string name = "Level " + std::to_string(level);
         parent = b.Folder(parent, path, name);
         path = path.empty() ? name : path + "/" + name;
         b.Add(parent, path, Simple("At level " + std::to_string(level)));
       }
     }},
    {"TwentyThousandItems", FileFormat::kUnicode, BulkFolder(20000), 3, 1},
    {"BodiesPastOneBlockAndOneXBlock", FileFormat::kUnicode,
     [](Builder& b) {
       const FolderId big = b.Folder(b.writer.TopOfPersonalFolders(), "", "Big");
       b.Add(big, "Big", Simple("Two blocks", 9000));
       b.Add(big, "Big", Simple("Past one XBLOCK", 4'500'000));  // UTF-16: 9 MB
     },
     1, 2},
    {"Attachments", FileFormat::kUnicode,
     [](Builder& b) {
       const FolderId f = b.Folder(b.writer.TopOfPersonalFolders(), "", "With files");
       Message m = Simple("Three attachments");
       // The empty attachment is written too and still counts in GetAttachmentCount, so
       // m.attachments.size() is 3.
       m.attachments = {{"notes.txt", "plain text\n"}, {"image.bin", std::string(100000, '\x7f')}, {"empty.dat", ""}};
       b.Add(f, "With files", m);
       Message html = Simple("HTML body");
       html.htmlBody = "<html><body><p>Hello</p></body></html>";
       html.attachments = {{"r\xC3\xA9sum\xC3\xA9.pdf", "%PDF-1.4"}};
       b.Add(f, "With files", html);
     }},
    {"SubjectsInSeveralScripts", FileFormat::kUnicode,
     [](Builder& b) {
       // The last subject holds a four-byte UTF-8 sequence, which HasSupplementary detects, so the
       // store test skips the two messages that carry it.
       const char* subjects[] = {"Отчёт за квартал", "Σύσκεψη αύριο", "季度报告", "会議の議事録", "تقرير الربع",
                                 "회의 일정", "Emoji \xF0\x9F\x93\x8E attached"};
       const FolderId f = b.Folder(b.writer.TopOfPersonalFolders(), "", "收件箱");
       // A child's path is the parent's name, '/', then its own, and Add must be given that same
       // string.
       const FolderId g = b.Folder(f, "收件箱", "Входящие");
       for (const char* s : subjects) {
         b.Add(f, "收件箱", Simple(s));
         b.Add(g, "收件箱/Входящие", Simple(s));
       }
     }},
    // 4 KB pages: 126 NBT entries a leaf page, 64 KB blocks, bodies
    // deflated, and table heaps over several blocks (whose HIDs carry the
    // block index higher up).
    {"Ost4kFiveThousandItems", FileFormat::kUnicode4k, BulkFolder(5000), 2, 1},
    {"Ost4kBodiesAttachmentsAndScripts", FileFormat::kUnicode4k,
     [](Builder& b) {
       const FolderId f = b.Folder(b.writer.TopOfPersonalFolders(), "", "收件箱");
       b.Add(f, "收件箱", Simple("Past one 64 KB block", 100000));
       Message m = Simple("Σύσκεψη αύριο");
       m.attachments = {{"notes.txt", "plain text\n"}, {"image.bin", std::string(100000, '\x7f')}, {"empty.dat", ""}};
       b.Add(f, "收件箱", m);
       const FolderId g = b.Folder(f, "收件箱", "Входящие");
       // Thirty messages in the subfolder, whose subjects differ only in their number.
       for (int i = 0; i < 30; ++i) b.Add(g, "收件箱/Входящие", Simple("会議の議事録 " + std::to_string(i)));
     },
     1, 1},
    {"EmbeddedMessages", FileFormat::kUnicode, ForwardedTwice},
    {"AnsiEmbeddedMessages", FileFormat::kAnsi, ForwardedTwice},
    {"Ost4kEmbeddedMessages", FileFormat::kUnicode4k, ForwardedTwice},
    {"AnsiFile", FileFormat::kAnsi,
     [](Builder& b) {
       // The names are escaped UTF-8 bytes, and Folder's parentPath and every Add must repeat them
       // exactly, since these strings are the expected map's keys.
       const FolderId inbox = b.Folder(b.writer.TopOfPersonalFolders(), "", "Bo\xC3\xAEte");
       const FolderId sub = b.Folder(inbox, "Bo\xC3\xAEte", "Archive");
       for (int i = 0; i < 40; ++i) b.Add(inbox, "Bo\xC3\xAEte", Simple("Caf\xC3\xA9 d\xC3\xA9j\xC3\xA0 vu " + std::to_string(i)));
       Message m = Simple("Big ANSI body", 20000);
       m.attachments = {{"data.csv", "a,b\n1,2\n"}};
       b.Add(sub, "Bo\xC3\xAEte/Archive", m);
     }},
};

// Each instance writes its case's file in SetUp, into a temporary folder that is removed with the
// fixture, and keeps expected_ as the reference every test compares against.
class RoundTripTest : public ::testing::TestWithParam<RoundTripCase> {
 protected:
  void SetUp() override {
    WriterOptions o;
    o.format = GetParam().format;
    // The display name becomes the root folder's name in the store test's path prefix.
    o.displayName = "Round Trip";
    path_ = dir_.File("out.pst");
    PstWriter writer(path_, o);
    Builder b{writer, expected_};
    GetParam().build(b);
    // Finish runs before SetUp returns, so each test reads the whole file.
    writer.Finish();
  }

  // withEmpty is true for pffexport, which lists folders with no items, and false for readpst,
  // whose counts leave them out. For OneFolder that gives {Deleted Items: 0, Inbox: 3} against
  // {Inbox: 3}.
  std::map<std::string, int> ExpectedCounts(bool withEmpty) const {
    std::map<std::string, int> counts;
    for (const auto& [path, items] : expected_.folders)
      if (withEmpty || !items.empty()) counts[path] = int(items.size());
    return counts;
  }

  // The sum of EmbeddedCount over every message written: 0 for cases without embedded messages, 4
  // for the ForwardedTwice cases.
  int ExpectedEmbedded() const {
    int n = 0;
    for (const auto& [path, items] : expected_.folders)
      for (const Message& m : items) n += EmbeddedCount(m);
    return n;
  }

  TempDir dir_;
  std::string path_;
  Expected expected_;
};

// Texts that occur in the files below a folder, counted.
int Occurrences(const test_support::fs::path& root, const std::string& text) {
  // Counts every match in every regular file below root. Each search starts one past the last hit,
  // so overlapping matches count too.
  int n = 0;
  for (const auto& e : test_support::fs::recursive_directory_iterator(root)) {
    if (!e.is_regular_file()) continue;
    const std::string bytes = test_support::ReadText(e.path());
    for (size_t at = bytes.find(text); at != std::string::npos; at = bytes.find(text, at + 1)) ++n;
  }
  return n;
}

// Exported messages that lie in an attachment's folder: the embedded ones.
int PffexportEmbedded(const test_support::fs::path& root) {
  // A MessageNNNNN directory directly inside an AttachmentNNNNN directory is an embedded message;
  // a folder's messages sit in folder directories and do not match. The walk goes on below each
  // hit, so a message embedded in an embedded one is found too, as EmbeddedCount counts it.
  const std::regex message("^Message[0-9]{5}$"), attachment("^Attachment[0-9]{5}$");
  int n = 0;
  for (const auto& e : test_support::fs::recursive_directory_iterator(root))
    if (e.is_directory() && std::regex_match(e.path().filename().string(), message) &&
        std::regex_match(e.path().parent_path().filename().string(), attachment))
      ++n;
  return n;
}

TEST_P(RoundTripTest, OurVerifierFindsEveryCrcTrailerAndMapRight) {
  // Needs no outside tool, so it runs for every case.
  const ndb::VerifyReport r = ndb::VerifyFile(path_);
  EXPECT_GE(r.nbtLevels, GetParam().minNbtLevels);
  // -1 leaves the data tree's depth unchecked.
  if (GetParam().dataTreeDepth >= 0) {
    EXPECT_EQ(r.deepestDataTree, GetParam().dataTreeDepth);
  }
}

TEST_P(RoundTripTest, PffinfoReadsItWithoutError) {
  // QM_PFFINFO holds the tool's path; HasTool skips the test when it is empty or names no file.
  if (!HasTool(QM_PFFINFO)) GTEST_SKIP() << "pffinfo is not installed";
  const auto r = RunCommand(std::string(QM_PFFINFO) + " " + Quote(path_));
  EXPECT_EQ(r.status, 0) << r.output;
  // "rror" matches both "Error" and "error"; the fragments searched in the tests below work the
  // same way.
  EXPECT_EQ(r.output.find("rror"), std::string::npos) << r.output;
  // The file type pffinfo must print for each of the three formats.
  const char* type = GetParam().format == FileFormat::kAnsi ? "32-bit" : GetParam().format == FileFormat::kUnicode4k ? "64-bit with 4k page" : "64-bit";
  EXPECT_NE(r.output.find(type), std::string::npos) << r.output;
}

TEST_P(RoundTripTest, PffexportSeesTheSameFoldersAndItems) {
  if (!HasTool(QM_PFFEXPORT)) GTEST_SKIP() << "pffexport is not installed";
  const std::string target = dir_.File("x");
  // The export tree is then read from target with ".export" appended, in the same temporary
  // folder.
  const auto r = RunCommand(std::string(QM_PFFEXPORT) + " -q -t " + Quote(target) + " " + Quote(path_));
  EXPECT_EQ(r.status, 0) << r.output;
  // Any error, "unable" or warning text fails the case, even when the exit status is 0.
  for (const char* bad : {"rror", "nable", "arning"}) EXPECT_EQ(r.output.find(bad), std::string::npos) << r.output;
  // Empty folders count here, because pffexport lists them.
  EXPECT_EQ(test_support::PffexportCounts(target + ".export"), ExpectedCounts(true));
  EXPECT_EQ(PffexportEmbedded(target + ".export"), ExpectedEmbedded());
}

TEST_P(RoundTripTest, ReadpstSeesTheSameFoldersAndItems) {
  if (!HasTool(QM_READPST)) GTEST_SKIP() << "readpst is not installed";
  const std::string out = dir_.File("mbox");
  test_support::fs::create_directory(out);
  // -j 0 keeps readpst from working on folders in parallel, which now and then drops an item; -r
  // gives the folder tree that ReadpstCounts walks.
  const auto r = RunCommand(std::string(QM_READPST) + " -j 0 -r -q -o " + Quote(out) + " " + Quote(path_));
  EXPECT_EQ(r.status, 0) << r.output;
  for (const char* bad : {"rror", "arning"}) EXPECT_EQ(r.output.find(bad), std::string::npos) << r.output;
  // Folders without messages are left out on both sides.
  EXPECT_EQ(test_support::ReadpstCounts(out), ExpectedCounts(false));
  // readpst writes an embedded message as a MIME part of its own.
  EXPECT_EQ(Occurrences(out, "Content-Type: message/rfc822"), ExpectedEmbedded());
}

#ifdef QM_HAVE_LIBPFF_STORE
// In UTF-8 a byte of 0xF0 or above begins a four-byte sequence, a code point past U+FFFF, and
// every other byte belongs to shorter sequences, so one byte test is enough.
bool HasSupplementary(const std::string& utf8) {
  for (unsigned char c : utf8)
    if (c >= 0xF0) return true;
  return false;
}

// Walks the whole tree depth first. A folder whose path starts with prefix is keyed by the rest of
// its path, with '\' turned to '/' to match Expected's keys; other folders, such as the root, add
// nothing but are still descended. Collections count from 1, so the loops run from 1 to GetCount
// inclusive.
void CollectItems(store::MailFolder& folder, const std::string& prefix,
                  std::map<std::string, std::vector<std::unique_ptr<store::MailItem>>>& out) {
  std::string path = folder.GetFolderPath();
  if (path.rfind(prefix, 0) == 0) {
    std::string rel = path.substr(prefix.size());
    for (char& c : rel) {
      if (c == '\\') c = '/';
    }
    // The entry is made even when the folder has no items, so empty folders also count in the size
    // check.
    auto& items = out[rel];
    if (auto list = folder.GetItems())
      for (int32_t i = 1; i <= list->GetCount(); ++i) items.push_back(list->GetItem(i));
  }
  if (auto children = folder.GetFolders())
    for (int32_t i = 1; i <= children->GetCount(); ++i)
      if (auto child = children->GetItem(i)) CollectItems(*child, prefix, out);
}

TEST_P(RoundTripTest, OurStoreReadsBackEveryFieldWritten) {
  store::LibpffSessionFactory factory;
  auto session = factory.CreateStoreSession();
  auto pst = session->OpenPstStore(path_);
  ASSERT_TRUE(pst);
  // Both Unicode formats, the 4k one included, must report the Unicode type.
  EXPECT_EQ(pst->GetPstType(), GetParam().format == FileFormat::kAnsi ? store::kPstTypeAnsi : store::kPstTypeUnicode);
  auto root = pst->GetRootFolder();
  ASSERT_TRUE(root);
  std::map<std::string, std::vector<std::unique_ptr<store::MailItem>>> seen;
  // Store paths are backslash-joined and start at the root named by displayName.
  CollectItems(*root, "\\\\Round Trip\\Top of Personal Folders\\", seen);
  // Checked before the loop, which indexes seen[path][i] only once the sizes agree.
  ASSERT_EQ(seen.size(), expected_.folders.size());
  for (const auto& [path, messages] : expected_.folders) {
    ASSERT_EQ(seen[path].size(), messages.size()) << path;
    // Field by field on a sample of each folder (every item of small ones).
    const size_t step = messages.size() > 50 ? messages.size() / 25 : 1;
    for (size_t i = 0; i < messages.size(); i += step) {
      const Message& m = messages[i];
      store::MailItem& item = *seen[path][i];
      // libpff decodes UTF-16 surrogate pairs to the wrong code point (readpst
      // reads the same bytes right), so text past the BMP is not compared here.
      if (HasSupplementary(m.subject)) continue;
      EXPECT_EQ(item.GetSubject(), m.subject) << path << " #" << i;
      EXPECT_EQ(item.GetSenderName(), m.senderName);
      EXPECT_EQ(item.GetSenderEmailAddress(), m.senderEmail);
      EXPECT_EQ(item.GetReceiverName(), m.receivedByName);
      // Simple never sets messageClass, so this compares against the value a Message holds by
      // default.
      EXPECT_EQ(item.GetItemClass(), m.messageClass);
      EXPECT_EQ(item.GetBodyText(), m.body);
      EXPECT_EQ(item.ReadInternetHeader(), m.transportHeaders);
      // Dereferenced without a check: every message here comes from Simple, which sets
      // submitTimeUtc.
      EXPECT_EQ(item.GetSentTime(), OleDate::FromUnixUtc(*m.submitTimeUtc));
      EXPECT_EQ(item.GetAttachmentCount(), int32_t(m.attachments.size()));
    }
  }
}
#endif

// Each instance is named after its case, so a failure shows which mailbox it came from.
INSTANTIATE_TEST_SUITE_P(Specs, RoundTripTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quillmere::pst
