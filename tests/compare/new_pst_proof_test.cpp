// Proof that making a new file without the duplicates loses nothing: for
// every sample, files made from our descriptions in the three formats, a
// generated corpus and damaged copies, `quillmere-cli scan --make-new-pst`
// writes a new file that
//   - passes our node database verifier (B-trees, allocation maps, CRCs);
//   - libpff (through our libpff store), pffinfo and readpst open, with
//     each folder holding the source's items less those left out of it;
//   - holds no duplicate the content check would leave out, scanned again
//     with the same criteria and scope;
//   - pst-compare finds no difference with, given what was left out.
// A file without duplicates gets no new file; the copier's own copy of it,
// with nothing left out, is held to the same proof. The sources are
// private copies; the samples are only read.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "pst/messaging/nids.h"
#include "pst/messaging/pst_copier.h"
#include "pst/ndb/ndb_verifier.h"
#include "pst/ndb/node_database.h"
#include "store/libpff/libpff_store.h"
#include "tests/compare/pst_comparison.h"
#include "tests/damage/child_process.h"
#include "tests/fuzz/made_files.h"
#include "tests/pst/pst_test_support.h"

namespace quillmere::testing {
namespace {

namespace fs = std::filesystem;
using pst::test_support::TempDir;

constexpr double kTimeLimitSeconds = 300;

std::string Sample(const std::string& name) { return std::string(QM_SAMPLES_DIR) + "/" + name; }

ChildResult Cli(const std::vector<std::string>& args) {
  std::vector<std::string> argv = {QM_CLI_PATH};
  argv.insert(argv.end(), args.begin(), args.end());
  return RunChild(argv, kTimeLimitSeconds);
}

void CopyFile(const std::string& from, const std::string& to) { fs::copy_file(from, to); }

// ---- the files ------------------------------------------------------------------------

std::string FromSample(const std::string& name, const fs::path& dir) {
  const std::string path = (dir / name).string();
  CopyFile(Sample(name), path);
  return path;
}

std::string MadeFile(const std::string& name, const fs::path& dir) {
  const fs::path made = dir / "made";
  fs::create_directories(made);
  for (const auto& path : fuzz::WriteMadeFiles(made.string()))
    if (fs::path(path).filename() == name) return path;
  throw std::runtime_error("no made file " + name);
}

// The demo mailbox's description, written in the given format.
std::string DemoFile(const std::string& format, const fs::path& dir) {
  std::ifstream in(QM_DEMO_SPEC);
  auto spec = nlohmann::json::parse(in);
  spec["format"] = format;
  const std::string specPath = (dir / ("demo-" + format + ".json")).string();
  std::ofstream(specPath) << spec.dump();
  const std::string path =
      (dir / ("demo-" + format + (format == "ost4k" ? ".ost" : ".pst"))).string();
  const auto r = Cli({"mkpst", specPath, path});
  if (r.status != 0) throw std::runtime_error("mkpst: " + r.err);
  return path;
}

// Messages forwarding messages, two levels deep, written in the given
// format: the first Inbox message twice, and once more with a different
// message at the second level. Without duplicates: each once.
std::string EmbeddedFile(const std::string& format, bool duplicates, const fs::path& dir) {
  std::ifstream in(QM_EMBEDDED_SPEC);
  auto spec = nlohmann::json::parse(in);
  spec["format"] = format;
  auto& inbox = spec["folders"][0]["items"];
  if (!duplicates) {
    inbox[0].erase("copies");
    inbox.erase(1);
  }
  const std::string name = "embedded-" + format + (duplicates ? "" : "-once");
  const std::string specPath = (dir / (name + ".json")).string();
  std::ofstream(specPath) << spec.dump();
  const std::string path = (dir / (name + (format == "ost4k" ? ".ost" : ".pst"))).string();
  const auto r = Cli({"mkpst", specPath, path});
  if (r.status != 0) throw std::runtime_error("mkpst: " + r.err);
  return path;
}

std::string Generated(const std::string& format, int items, const fs::path& dir) {
  const std::string path = (dir / ("corpus-" + format + ".pst")).string();
  const auto r = Cli({"mkpst", "--generate", "--items", std::to_string(items), "--folders", "8",
                      "--format", format, "--attachment-max", "20000", "--exact-duplicates", "0.15",
                      "--near-duplicates", "0.15", "--seed", "5", path});
  if (r.status != 0) throw std::runtime_error("mkpst --generate: " + r.err);
  return path;
}

// A made file with some of its blocks zeroed (the trailers' places kept
// as they fall): whatever can still be read must reach the new file.
std::string Damaged(const std::string& base, double from, int blocks, const fs::path& dir) {
  std::string bytes = ReadFileBytes(base);
  const size_t start = size_t(double(bytes.size()) * from) / 64 * 64;
  for (int i = 0; i < blocks; ++i) {
    const size_t at = start + size_t(i) * 4096;
    if (at + 64 <= bytes.size()) std::fill_n(bytes.begin() + std::ptrdiff_t(at), 64, '\0');
  }
  const std::string path = (dir / ("damaged-" + fs::path(base).filename().string())).string();
  std::ofstream(path, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
  return path;
}

struct ProofCase {
  const char* name;
  std::function<std::string(const fs::path&)> make;
  bool damaged = false;  // the scan may refuse the file, and counts may fall short
  // Options of both scans. Without the content check, every duplicate the
  // criteria find goes: the real files, whose duplicates all differ in
  // content, lose some too.
  std::vector<std::string> scanOptions = {};
  // The subject of a message embedded in others: readpst must find it in
  // each of them that the new file holds.
  const char* embeddedSubject = nullptr;
};

void PrintTo(const ProofCase& c, std::ostream* os) { *os << c.name; }

const ProofCase kCases[] = {
    {"sample_Empty", [](const fs::path& d) { return FromSample("Empty.pst", d); }},
    {"sample_outlook", [](const fs::path& d) { return FromSample("outlook.pst", d); }},
    {"sample_enron", [](const fs::path& d) { return FromSample("enron.pst", d); }},
    {"sample_dist_list", [](const fs::path& d) { return FromSample("dist-list.pst", d); }},
    {"sample_passworded", [](const fs::path& d) { return FromSample("passworded.pst", d); }},
    {"sample_offline_4k", [](const fs::path& d) { return FromSample("offline-4k.ost", d); }},
    {"sample_enron_no_content_check",
     [](const fs::path& d) { return FromSample("enron.pst", d); },
     false,
     {"--no-content-check"}},
    {"sample_offline_4k_no_content_check",
     [](const fs::path& d) { return FromSample("offline-4k.ost", d); },
     false,
     {"--no-content-check"}},
    {"made_unicode_no_content_check",
     [](const fs::path& d) { return MadeFile("made-unicode.pst", d); },
     false,
     {"--no-content-check"}},
    {"made_unicode", [](const fs::path& d) { return MadeFile("made-unicode.pst", d); }},
    {"made_ansi", [](const fs::path& d) { return MadeFile("made-ansi.pst", d); }},
    {"made_ost4k", [](const fs::path& d) { return MadeFile("made-ost4k.ost", d); }},
    {"demo_unicode", [](const fs::path& d) { return DemoFile("unicode", d); }},
    {"demo_ansi", [](const fs::path& d) { return DemoFile("ansi", d); }},
    {"demo_ost4k", [](const fs::path& d) { return DemoFile("ost4k", d); }},
    {"generated_unicode", [](const fs::path& d) { return Generated("unicode", 3000, d); }},
    {"generated_ansi", [](const fs::path& d) { return Generated("ansi", 800, d); }},
    {"generated_ost4k", [](const fs::path& d) { return Generated("ost4k", 800, d); }},
    {"embedded_unicode", [](const fs::path& d) { return EmbeddedFile("unicode", true, d); }, false, {}, "Old plans"},
    {"embedded_ansi", [](const fs::path& d) { return EmbeddedFile("ansi", true, d); }, false, {}, "Old plans"},
    {"embedded_ost4k", [](const fs::path& d) { return EmbeddedFile("ost4k", true, d); }, false, {}, "Old plans"},
    {"embedded_unicode_no_content_check",
     [](const fs::path& d) { return EmbeddedFile("unicode", true, d); },
     false,
     {"--no-content-check"},
     "Old plans"},
    {"embedded_unicode_nothing_left_out", [](const fs::path& d) { return EmbeddedFile("unicode", false, d); }, false,
     {}, "Old plans"},
    {"embedded_ansi_nothing_left_out", [](const fs::path& d) { return EmbeddedFile("ansi", false, d); }, false, {},
     "Old plans"},
    {"embedded_ost4k_nothing_left_out", [](const fs::path& d) { return EmbeddedFile("ost4k", false, d); }, false, {},
     "Old plans"},
    {"damaged_demo_unicode_middle",
     [](const fs::path& d) { return Damaged(DemoFile("unicode", d), 0.5, 4, d); }, true},
    {"damaged_demo_ansi_late",
     [](const fs::path& d) { return Damaged(DemoFile("ansi", d), 0.8, 4, d); }, true},
    {"damaged_generated_unicode",
     [](const fs::path& d) { return Damaged(Generated("unicode", 600, d), 0.3, 40, d); }, true},
    {"damaged_generated_ost4k",
     [](const fs::path& d) { return Damaged(Generated("ost4k", 600, d), 0.4, 20, d); }, true},
    {"damaged_made_unicode",
     [](const fs::path& d) { return Damaged(MadeFile("made-unicode.pst", d), 0.6, 3, d); }, true},
};

// ---- what the readers see -------------------------------------------------------------

using Counts = std::map<std::string, int>;

// A folder's path without the root's name, which a store without a display
// name takes from its file's name.
std::string BelowRoot(const std::string& path) {
  const size_t start = path.rfind("\\\\", 0) == 0 ? 2 : 0;
  const size_t slash = path.find('\\', start);
  return slash == std::string::npos ? "" : path.substr(slash);
}

void CountFolder(store::MailFolder& folder, Counts& counts, int depth) {
  auto items = folder.GetItems();
  counts[BelowRoot(folder.GetFolderPath())] = items ? items->GetCount() : 0;
  auto children = folder.GetFolders();
  if (!children || depth > 64) return;
  for (int32_t i = 1, n = children->GetCount(); i <= n; ++i)
    if (auto child = children->GetItem(i)) CountFolder(*child, counts, depth + 1);
}

// Items per folder path through our libpff store; nothing when it cannot open the file.
std::optional<Counts> LibpffCounts(const std::string& path) {
  store::LibpffSessionFactory factory;
  auto session = factory.CreateStoreSession();
  auto pst = session ? session->OpenPstStore(path) : nullptr;
  if (!pst) return std::nullopt;
  Counts counts;
  if (auto root = pst->GetRootFolder()) CountFolder(*root, counts, 0);
  return counts;
}

// Items per folder as readpst exports them one file each (-S -D: every
// item, deleted ones too, as a file named by its number; attachments beside
// it as "N-name"); the key is the folder's path below the top folder,
// '/'-joined.
Counts ReadpstCounts(const fs::path& out) {
  Counts counts;
  for (const auto& top : fs::directory_iterator(out)) {
    if (!top.is_directory()) continue;
    for (const auto& e : fs::recursive_directory_iterator(top.path())) {
      const std::string name = e.path().filename().string();
      if (e.is_directory()) counts.emplace(fs::relative(e.path(), top.path()).generic_string(), 0);
      if (!e.is_regular_file() || name.find_first_not_of("0123456789") != std::string::npos)
        continue;
      ++counts[fs::relative(e.path().parent_path(), top.path()).generic_string()];
    }
  }
  return counts;
}

// How many of readpst's item files hold the text.
int FilesHolding(const fs::path& out, const std::string& text) {
  int n = 0;
  for (const auto& e : fs::recursive_directory_iterator(out)) {
    if (!e.is_regular_file()) continue;
    std::ifstream in(e.path(), std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (bytes.find(text) != std::string::npos) ++n;
  }
  return n;
}

ChildResult Readpst(const std::string& path, const fs::path& out) {
  fs::create_directories(out);
  // -j 0: folders processed in parallel now and then lose an item's file.
  return RunChild({QM_READPST, "-j", "0", "-S", "-D", "-q", "-o", out.string(), path},
                  kTimeLimitSeconds);
}

// The readpst folder of a store folder path: the longest key that ends the
// path ("\\Store\Top of Personal Folders\Inbox\Sub" ends with "Inbox/Sub").
std::string ReadpstKey(const std::string& folderPath, const Counts& keys) {
  std::string best;
  for (const auto& [key, n] : keys) {
    std::string tail = "\\" + key;
    std::replace(tail.begin(), tail.end(), '/', '\\');
    if (folderPath.ends_with(tail) && key.size() > best.size()) best = key;
  }
  return best;
}

// ---- the proof ------------------------------------------------------------------------

std::set<uint32_t> MessageNids(const std::string& path) {
  std::set<uint32_t> out;
  pst::ndb::NodeDatabase db(path);
  db.ForEachNode([&](const pst::ndb::NbtEntry& e) {
    if (pst::nids::TypeOf(uint32_t(e.nid)) == pst::nids::kTypeNormalMessage)
      out.insert(uint32_t(e.nid));
  });
  return out;
}

// Whether every block of a node, of its subnodes and theirs passes its
// check, as the copier needs to copy it.
bool ReadsWhole(pst::ndb::NodeDatabase& db, uint64_t bidData, uint64_t bidSub, int depth) {
  if (depth > 64) return false;
  if (bidData != 0)
    for (uint64_t bid : db.DataBlockIds(bidData)) db.ReadCheckedBlock(bid);
  if (bidSub != 0)
    for (const auto& sub : db.ReadSubnodes(bidSub))
      if (!ReadsWhole(db, sub.bidData, sub.bidSub, depth + 1)) return false;
  return true;
}

bool ReadsWhole(const std::string& path, uint32_t nid) {
  try {
    pst::ndb::NodeDatabase db(path);
    const auto node = db.FindNode(nid);
    return node && ReadsWhole(db, node->bidData, node->bidSub, 0);
  } catch (const pst::FormatError&) {
    return false;
  }
}

// The figure of a report line ("Number of ...: N"); 0 when there is no such line.
uint64_t ReportFigure(const nlohmann::json& doc, const std::string& words) {
  for (const auto& line : doc["report"]) {
    const std::string text = line.get<std::string>();
    if (text.rfind(words, 0) == 0) return std::stoull(text.substr(words.size()));
  }
  return 0;
}

struct NewFile {
  bool made = false;
  std::string path;
  nlohmann::json report;                 // the file's entry of the scan's JSON report
  std::unordered_set<uint32_t> leftOut;  // the duplicates the new file does not hold
  Counts leftOutByFolder;                // by folder path
  uint64_t keptUnchecked = 0;            // duplicates kept because their content could not be read
  uint64_t keptUnfinished = 0;           // duplicates of folders whose scan did not finish, kept
};

class NewPstProof : public ::testing::TestWithParam<ProofCase> {
 protected:
  // Scans with --make-new-pst and gathers what was left out: of the
  // duplicates the report lists and does not mark as kept for their
  // content, those the new file does not hold. Their number must be the
  // report's; the others are the duplicates whose content could not be
  // compared, kept, and the report says how many. The duplicates of a
  // folder whose scan did not finish (a damaged file) are all kept.
  NewFile Make(const std::string& source, const fs::path& into, int* status) {
    const std::vector<std::string>& options = GetParam().scanOptions;
    fs::create_directories(into);
    std::vector<std::string> args = {"scan", "--make-new-pst", into.string(), "--json"};
    args.insert(args.end(), options.begin(), options.end());
    args.push_back(source);
    const auto r = Cli(args);
    *status = r.status;
    NewFile f;
    EXPECT_FALSE(r.timedOut);
    EXPECT_EQ(r.signal, 0) << r.err;
    if (r.status != 0) return f;
    const auto doc = nlohmann::json::parse(r.out, nullptr, false);
    EXPECT_FALSE(doc.is_discarded()) << r.out;
    if (doc.is_discarded() || doc["files"].empty()) return f;
    f.report = doc["files"][0];
    const auto& n = f.report["newPst"];
    if (n.is_null() || !n.value("made", false)) return f;
    f.made = true;
    f.path = n["path"].get<std::string>();
    const auto held = MessageNids(f.path);
    const bool contentCheck =
        std::find(options.begin(), options.end(), "--no-content-check") == options.end();
    uint64_t kept = 0;
    for (const auto& folder : f.report["folders"])
      for (const auto& d : folder["duplicateList"]) {
        if (d.value("keptByContentCheck", false)) continue;
        const uint32_t nid = uint32_t(std::stoul(d["itemId"].get<std::string>(), nullptr, 16));
        if (!folder.value("completed", true)) {
          EXPECT_TRUE(held.count(nid))
              << d["itemId"] << " of an unfinished folder is not in the new file";
          ++f.keptUnfinished;
          continue;
        }
        if (held.count(nid)) {
          ++kept;
          continue;
        }
        // Kept by the content check, which could not read it whole, and
        // for the same reason not copied: the report counts it among the
        // items that could not be read.
        if (contentCheck && !ReadsWhole(source, nid)) {
          ++kept;
          continue;
        }
        // Left out only where the item it repeats reached the new file.
        const std::string repeats = d.value("repeatsItemId", std::string());
        EXPECT_TRUE(held.count(uint32_t(std::stoul(repeats.empty() ? "0" : repeats, nullptr, 16))))
            << d["itemId"] << " was left out, yet the item it repeats, " << repeats << ", is not in the new file";
        f.leftOut.insert(nid);
        ++f.leftOutByFolder[folder["path"].get<std::string>()];
      }
    EXPECT_EQ(f.leftOut.size(), n["duplicatesLeftOut"].get<uint64_t>());
    f.keptUnchecked = ReportFigure(
        doc, "Number of duplicate items kept because their content could not be compared: ");
    EXPECT_EQ(kept, f.keptUnchecked);
    return f;
  }

  TempDir dir;
};

TEST_P(NewPstProof, TheNewFileHoldsEverythingButTheDuplicatesLeftOut) {
  const ProofCase& c = GetParam();
  const std::string source = c.make(dir.path());
  const fs::path out = dir.path() / "new";
  int status = -1;
  NewFile made = Make(source, out, &status);
  if (c.damaged && status == 3)
    GTEST_SKIP() << "the scan refuses the damaged file; nothing to copy";
  ASSERT_EQ(status, 0);
  if (made.made) {
    // The new file alone, under its final name.
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(out)) names.push_back(e.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{fs::path(made.path).filename().string()});
  } else {
    // No duplicate found: no file is made, and nothing is left behind. The
    // copier then makes the same copy with nothing to leave out, and that
    // copy is held to the same proof.
    EXPECT_TRUE(fs::is_empty(out)) << "no new file, yet the folder holds something";
    if (!c.damaged) {
      EXPECT_EQ(made.report.value("duplicates", uint64_t{0}), 0u);
    }
    made.path = (dir.path() / "copy.pst").string();
    const auto copied = pst::CopyPst(source, made.path, {});
    made.report["newPst"]["itemsUnreadable"] = copied.messagesUnreadable;
  }

  // Our verifier.
  EXPECT_NO_THROW(pst::ndb::VerifyFile(made.path)) << made.path;

  // libpff, through our store: every folder, its items less those left out.
  const auto sourceCounts = LibpffCounts(source);
  const auto newCounts = LibpffCounts(made.path);
  ASSERT_TRUE(newCounts) << "libpff does not open the new file";
  if (sourceCounts && !c.damaged) {
    Counts expected = *sourceCounts;
    for (const auto& [folder, n] : made.leftOutByFolder) expected[BelowRoot(folder)] -= n;
    EXPECT_EQ(*newCounts, expected);
  }

  // pffinfo.
  const auto info = RunChild({QM_PFFINFO, made.path}, kTimeLimitSeconds);
  EXPECT_EQ(info.status, 0) << info.out << info.err;

  // readpst: the source's items less those left out, folder by folder.
  const auto readNew = Readpst(made.path, dir.path() / "readpst-new");
  EXPECT_EQ(readNew.status, 0) << readNew.err;
  if (!c.damaged) {
    const auto readSource = Readpst(source, dir.path() / "readpst-source");
    ASSERT_EQ(readSource.status, 0) << readSource.err;
    Counts expected = ReadpstCounts(dir.path() / "readpst-source");
    const Counts keys = expected;
    for (const auto& [folder, n] : made.leftOutByFolder) expected[ReadpstKey(folder, keys)] -= n;
    std::erase_if(expected, [](const auto& e) { return e.second == 0; });
    Counts seen = ReadpstCounts(dir.path() / "readpst-new");
    std::erase_if(seen, [](const auto& e) { return e.second == 0; });
    EXPECT_EQ(seen, expected);
  }

  // Scanned again with the same criteria and scope: a duplicate is left
  // only where its content differs, so nothing more would be left out.
  int again = -1;
  const NewFile second = Make(made.path, dir.path() / "again", &again);
  EXPECT_EQ(again, 0);
  // Only the duplicates the first run could not check (their content
  // unreadable, or their folder's scan unfinished) may be found again.
  EXPECT_LE(second.leftOut.size(), made.keptUnchecked + made.keptUnfinished)
      << second.leftOut.size() << " more duplicates would be left out";

  // Property for property, row for row.
  const auto comparison = ComparePstFiles(source, made.path, made.leftOut);
  EXPECT_EQ(comparison.differenceCount, 0u) << comparison.Text();
  EXPECT_EQ(comparison.messagesLeftOut, made.leftOut.size());
  // What the source could not give whole is what the report counts as unreadable.
  EXPECT_EQ(comparison.damagedMessagesMissing,
            made.report["newPst"].value("itemsUnreadable", uint64_t{0}));
  if (!c.damaged) {
    EXPECT_TRUE(comparison.sourceUnreadable.empty());
  }

  if (c.embeddedSubject) {
    // Down to the second level, in every message the new file holds.
    EXPECT_GT(comparison.embeddedMessagesCompared, 0u);
    const std::string subject = std::string("Subject: ") + c.embeddedSubject;
    const int inSource = FilesHolding(dir.path() / "readpst-source", subject);
    EXPECT_GT(inSource, 0);
    EXPECT_EQ(FilesHolding(dir.path() / "readpst-new", subject), inSource - int(made.leftOut.size()));
  }
}

INSTANTIATE_TEST_SUITE_P(Files, NewPstProof, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quillmere::testing
