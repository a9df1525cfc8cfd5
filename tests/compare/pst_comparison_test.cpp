// The comparison of a file with a copy that leaves messages out: it finds
// nothing between a file and itself, nothing where the copy lacks exactly
// the listed messages (with the counts lowered), and each kind of loss or
// change otherwise; and the program's exit status and listing.
#include "tests/compare/pst_comparison.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <optional>
#include <set>
#include <string>

#include "pst/messaging/nids.h"
#include "pst/messaging/pst_writer.h"
#include "pst/ndb/crc.h"
#include "pst/ndb/node_database.h"
#include "tests/compare/named_property_names.h"
#include "tests/fuzz/made_files.h"
#include "tests/pst/pst_test_support.h"

namespace quillmere::testing {
namespace {

using pst::FileFormat;
using pst::test_support::TempDir;

std::string Sample(const std::string& name) { return std::string(QM_SAMPLES_DIR) + "/" + name; }

// ---- a file against itself ------------------------------------------------------------

TEST(SameFileTest, SamplesAndMadeFilesShowNoDifference) {
  TempDir dir;
  std::vector<std::string> files = {Sample("Empty.pst"), Sample("outlook.pst"), Sample("enron.pst"),
                                    Sample("dist-list.pst"), Sample("offline-4k.ost")};
  for (const auto& made : fuzz::WriteMadeFiles(dir.path().string())) files.push_back(made);
  for (const auto& file : files) {
    const auto c = ComparePstFiles(file, file, {});
    EXPECT_EQ(c.differenceCount, 0u) << file << "\n" << c.Text();
    EXPECT_EQ(c.messagesLeftOut, 0u) << file;
    EXPECT_GT(c.foldersCompared, 3u) << file;
  }
  // Every message, in every folder and none left out of the walk.
  EXPECT_EQ(ComparePstFiles(Sample("enron.pst"), Sample("enron.pst"), {}).messagesCompared, 71u);
  EXPECT_EQ(
      ComparePstFiles(Sample("offline-4k.ost"), Sample("offline-4k.ost"), {}).messagesCompared,
      179u);
}

// A byte changed inside a message embedded in another (the sample's
// distribution list carries two): the comparison goes down into it. The
// block's CRC is set right, so the change reads as the message's own.
TEST(EmbeddedMessageTest, AChangeInsideAnEmbeddedMessageIsFound) {
  TempDir dir;
  const std::string source = Sample("dist-list.pst");
  const std::string copy = dir.File("changed.pst");
  std::string bytes;
  {
    std::ifstream in(source, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  pst::ndb::NodeDatabase db(source);
  // An embedded message lies in a subnode of an attachment, itself a
  // subnode of its message; it has subnodes of its own (its tables).
  std::optional<pst::ndb::BbtEntry> block;
  std::vector<pst::ndb::NbtEntry> messages;
  db.ForEachNode([&](const pst::ndb::NbtEntry& e) {
    if (pst::nids::TypeOf(uint32_t(e.nid)) == pst::nids::kTypeNormalMessage && e.bidSub)
      messages.push_back(e);
  });
  for (const auto& m : messages) {
    for (const auto& attachment : db.ReadSubnodes(m.bidSub)) {
      if (block || !attachment.bidSub) continue;
      for (const auto& inner : db.ReadSubnodes(attachment.bidSub))
        if (!block && inner.bidSub && !(inner.bidData & pst::ndb::kBidInternal))
          block = db.FindBlock(inner.bidData);
    }
  }
  ASSERT_TRUE(block) << "no embedded message in the sample";
  const size_t at = size_t(block->ref.ib) + block->cb / 2;
  bytes[at] = char(bytes[at] ^ 0x01);
  const auto& layout = db.layout();
  const size_t trailer =
      size_t(block->ref.ib + pst::ndb::BlockFootprint(layout, block->cb) - layout.blockTrailerSize);
  const uint32_t crc = pst::ndb::ComputeCrc(0, bytes.data() + block->ref.ib, block->cb);
  for (int i = 0; i < 4; ++i) bytes[trailer + 4 + size_t(i)] = char((crc >> (8 * i)) & 0xFF);
  std::ofstream(copy, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));

  const auto same = ComparePstFiles(source, source, {});
  EXPECT_EQ(same.embeddedMessagesCompared, 2u);
  const auto c = ComparePstFiles(source, copy, {});
  EXPECT_NE(c.Text().find("embedded message"), std::string::npos) << c.Text();
}

// ---- pairs of files our writer makes from one description ------------------------------

// What the copy's description changes from the source's.
struct Variation {
  int inboxMessages = 5;  // the Inbox's messages are written last: fewer keep the others' NIDs
  std::string subjectOfSecond = "Second";
  bool attachmentByteChanged = false;
  std::string firstRecipientName = "Dana Whitfield";
  std::string namedValue = "blue";
  bool namedInOtherOrder = false;  // the named properties get their IDs the other way round
  std::string sentFolderName = "Sent Items";
  bool extraFolder = false;  // a folder with one message, written last
};

// Functions, not constants: the property set GUIDs are set up in another file.
pst::PropertyName Colour() { return {pst::kPsPublicStrings, 0, "Colour"}; }
pst::PropertyName Shade() { return {pst::kPsetidCommon, 0x85F0, ""}; }

std::string Write(const std::string& path, FileFormat format, const Variation& v) {
  pst::PstWriter w(path, {format, "Pair", 11});
  const auto sent = w.AddFolder(w.TopOfPersonalFolders(), v.sentFolderName);
  const auto inbox = w.AddFolder(w.TopOfPersonalFolders(), "Inbox");
  for (int i = 0; i < 2; ++i) {
    pst::Message m;
    m.subject = "Sent " + std::to_string(i);
    m.senderEmail = "me@example.org";
    m.body = "sent body";
    m.submitTimeUtc = 1700000000 + i;
    w.AddMessage(sent, m);
  }
  const std::string subjects[] = {"First", v.subjectOfSecond, "Third", "Fourth", "Fifth", "Sixth"};
  for (int i = 0; i < v.inboxMessages; ++i) {
    pst::Message m;
    m.subject = subjects[i];
    m.senderEmail = "alice@example.com";
    m.senderName = "Alice";
    m.body = "Body " + std::to_string(i);
    m.htmlBody = "<p>Body " + std::to_string(i) + "</p>";
    m.submitTimeUtc = 1710000000 + 60 * i;
    m.recipients = {{i == 0 ? v.firstRecipientName : "Dana Whitfield", "dana@example.com", 1},
                    {"Eli", "eli@example.com", 2}};
    if (i == 0) {
      // Past one data block, so it lies in a subnode of its own.
      std::string bytes(20000, 'x');
      for (size_t k = 0; k < bytes.size(); ++k) bytes[k] = char('a' + k % 26);
      if (v.attachmentByteChanged) bytes[15000] = '#';
      m.attachments = {{"big.bin", bytes}, {"small.txt", "small"}};
    }
    const auto colour = std::make_pair(
        Colour(), pst::ltp::PropValue::String(i == 1 ? v.namedValue : "red", format));
    const auto shade = std::make_pair(Shade(), pst::ltp::PropValue::Int32(7));
    if (v.namedInOtherOrder)
      m.named = {shade, colour};
    else
      m.named = {colour, shade};
    w.AddMessage(inbox, m);
  }
  if (v.extraFolder) {
    pst::Message m;
    m.subject = "In the extra folder";
    w.AddMessage(w.AddFolder(inbox, "Extra"), m);
  }
  w.Finish();
  return path;
}

std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::string Hex8(uint32_t nid) {
  char text[12];
  std::snprintf(text, sizeof text, "%08X", nid);
  return text;
}

// Zeroes the data block of a node (its trailer kept: the block is found and
// fails its CRC).
void ZeroDataBlock(const std::string& path, uint32_t nid) {
  std::string bytes = ReadBytes(path);
  {
    pst::ndb::NodeDatabase db(path);
    const auto block = db.FindBlock(db.FindNode(nid)->bidData);
    std::fill_n(bytes.begin() + std::ptrdiff_t(block->ref.ib), block->cb, '\0');
  }
  std::ofstream(path, std::ios::binary | std::ios::trunc)
      .write(bytes.data(), std::streamsize(bytes.size()));
}

std::set<uint32_t> MessageNids(const std::string& path) {
  pst::ndb::NodeDatabase db(path);
  std::set<uint32_t> out;
  db.ForEachNode([&](const pst::ndb::NbtEntry& e) {
    if (pst::nids::TypeOf(uint32_t(e.nid)) == pst::nids::kTypeNormalMessage)
      out.insert(uint32_t(e.nid));
  });
  return out;
}

// The messages of `from` that `to` does not hold.
std::unordered_set<uint32_t> Missing(const std::string& from, const std::string& to) {
  const auto a = MessageNids(from);
  const auto b = MessageNids(to);
  std::unordered_set<uint32_t> out;
  for (uint32_t nid : a)
    if (!b.count(nid)) out.insert(nid);
  return out;
}

struct FormatCase {
  const char* name;
  FileFormat format;
};
const FormatCase kFormats[] = {{"unicode", FileFormat::kUnicode},
                               {"ansi", FileFormat::kAnsi},
                               {"ost4k", FileFormat::kUnicode4k}};

class PairTest : public ::testing::TestWithParam<FormatCase> {
 protected:
  std::string Make(const std::string& name, const Variation& v) {
    return Write(dir.File(name), GetParam().format, v);
  }
  TempDir dir;
};

// The copy lacks exactly the listed messages: their rows are gone from the
// Inbox's contents table and its count, in the folder and in its row of
// the hierarchy table, is two lower. That is no difference.
TEST_P(PairTest, ACopyLackingTheListedMessagesShowsNoDifference) {
  const std::string source = Make("source.pst", {});
  Variation fewer;
  fewer.inboxMessages = 3;
  const std::string copy = Make("copy.pst", fewer);
  const auto leftOut = Missing(source, copy);
  ASSERT_EQ(leftOut.size(), 2u);
  const auto c = ComparePstFiles(source, copy, leftOut);
  EXPECT_EQ(c.differenceCount, 0u) << c.Text();
  EXPECT_EQ(c.messagesLeftOut, 2u);
  EXPECT_EQ(c.messagesCompared, 5u);
  EXPECT_GT(c.tableRowsCompared, 5u);
}

// Each case: how the copy differs, the left-out list, and a text the
// differences must hold.
struct FaultCase {
  const char* name;
  Variation copy;
  Variation source;
  enum LeftOut { kNone, kOneTheCopyHolds, kOneTheSourceLacks } leftOut;
  std::vector<const char*> expected;
};

Variation Fewer(int n) {
  Variation v;
  v.inboxMessages = n;
  return v;
}
template <class Change>
Variation With(Change&& change) {
  Variation v;
  change(v);
  return v;
}

const FaultCase kFaults[] = {
    {"dropped_but_not_listed",
     Fewer(4),
     {},
     FaultCase::kNone,
     {"is missing from the copy", "property 3602:0003", "are missing from the copy",
      "column 3602:0003"}},
    {"listed_but_kept", {}, {}, FaultCase::kOneTheCopyHolds, {"is left out but is in the copy"}},
    {"listed_but_not_in_the_source",
     {},
     {},
     FaultCase::kOneTheSourceLacks,
     {"which the source does not hold"}},
    {"extra_message", {}, Fewer(4), FaultCase::kNone, {"is only in the copy", "rows more"}},
    {"subject_changed",
     With([](Variation& v) { v.subjectOfSecond = "Changed"; }),
     {},
     FaultCase::kNone,
     {"property 0037:", "column 0037:"}},
    {"attachment_byte_changed",
     With([](Variation& v) { v.attachmentByteChanged = true; }),
     {},
     FaultCase::kNone,
     {"attachment 1: property 3701:0102", "first difference at byte 15000"}},
    {"recipient_changed",
     With([](Variation& v) { v.firstRecipientName = "Someone Else"; }),
     {},
     FaultCase::kNone,
     {"recipient 1: property 3001:"}},
    {"named_property_changed",
     With([](Variation& v) { v.namedValue = "green"; }),
     {},
     FaultCase::kNone,
     {"{00020329-0000-0000-C000-000000000046} 'Colour'"}},
    {"folder_renamed",
     With([](Variation& v) { v.sentFolderName = "Outbox"; }),
     {},
     FaultCase::kNone,
     {"property 3001:", "column 3001:"}},
};

void PrintTo(const FaultCase& f, std::ostream* os) { *os << f.name; }

class FaultTest : public ::testing::TestWithParam<FaultCase> {};

TEST_P(FaultTest, IsFoundAndNamed) {
  const FaultCase& f = GetParam();
  for (const FormatCase& format : kFormats) {
    TempDir dir;
    const std::string source = Write(dir.File("source.pst"), format.format, f.source);
    const std::string copy = Write(dir.File("copy.pst"), format.format, f.copy);
    std::unordered_set<uint32_t> leftOut;
    if (f.leftOut == FaultCase::kOneTheCopyHolds) leftOut = {*MessageNids(copy).rbegin()};
    if (f.leftOut == FaultCase::kOneTheSourceLacks)
      leftOut = {*MessageNids(source).rbegin() + 0x20};
    const auto c = ComparePstFiles(source, copy, leftOut);
    const std::string text = c.Text();
    EXPECT_GT(c.differenceCount, 0u) << format.name;
    for (const char* expected : f.expected)
      EXPECT_NE(text.find(expected), std::string::npos)
          << format.name << ": no \"" << expected << "\" in\n"
          << text;
  }
}

INSTANTIATE_TEST_SUITE_P(Pairs, FaultTest, ::testing::ValuesIn(kFaults),
                         [](const auto& info) { return std::string(info.param.name); });

// The property ID the file's name-to-id map gives the named property "Colour".
uint16_t ColourId(const std::string& path) {
  pst::PstReader reader(path);
  NamedPropertyNames names(reader);
  for (uint32_t id = 0x8000; id <= 0xFFFF; ++id)
    if (names.NameOf(uint16_t(id)) == "{00020329-0000-0000-C000-000000000046} 'Colour'")
      return uint16_t(id);
  return 0;
}

// Named properties are matched by name: the same names under other IDs
// (given out in another order) are no difference.
TEST_P(PairTest, NamedPropertiesUnderOtherIdsShowNoDifference) {
  const std::string source = Make("source.pst", {});
  const std::string copy = Make("copy.pst", With([](Variation& v) { v.namedInOtherOrder = true; }));
  ASSERT_NE(ColourId(source), 0);
  ASSERT_NE(ColourId(source), ColourId(copy));
  const auto c = ComparePstFiles(source, copy, {});
  EXPECT_EQ(c.differenceCount, 0u) << c.Text();
}

INSTANTIATE_TEST_SUITE_P(Formats, PairTest, ::testing::ValuesIn(kFormats),
                         [](const auto& info) { return std::string(info.param.name); });

// A message the source cannot give whole (its data block zeroed, so its
// check fails) may be missing from the copy: listed apart, with its row
// and count missed like a left-out message's; not a difference.
TEST_P(PairTest, ADamagedMessageMissingFromTheCopyIsNoDifference) {
  const std::string source = Make("source.pst", {});
  const std::string copy = Make("copy.pst", Fewer(4));
  const auto missing = Missing(source, copy);
  ASSERT_EQ(missing.size(), 1u);
  ZeroDataBlock(source, *missing.begin());
  const auto c = ComparePstFiles(source, copy, {});
  EXPECT_EQ(c.differenceCount, 0u) << c.Text();
  EXPECT_EQ(c.damagedMessagesMissing, 1u);
  EXPECT_EQ(c.messagesCompared, 6u);
  ASSERT_FALSE(c.sourceUnreadable.empty());
}

// A folder the source cannot give (its property context's block zeroed)
// goes with its tables and its message; the rest is held to as ever.
TEST_P(PairTest, ADamagedFolderMissingWithWhatItHoldsIsNoDifference) {
  const std::string source = Make("source.pst", With([](Variation& v) { v.extraFolder = true; }));
  const std::string copy = Make("copy.pst", {});
  uint32_t extra = 0;
  pst::ndb::NodeDatabase(source).ForEachNode([&](const pst::ndb::NbtEntry& e) {
    if (pst::nids::TypeOf(uint32_t(e.nid)) == pst::nids::kTypeNormalFolder)
      extra = std::max(extra, uint32_t(e.nid));
  });
  const auto undamaged = ComparePstFiles(source, copy, {});
  EXPECT_NE(undamaged.Text().find("node " + Hex8(extra) + " (under"), std::string::npos)
      << undamaged.Text();
  ZeroDataBlock(source, extra);
  const auto c = ComparePstFiles(source, copy, {});
  EXPECT_EQ(c.differenceCount, 0u) << c.Text();
  EXPECT_EQ(c.lostWithTheirFolder, 4u);  // its three tables and its message
  EXPECT_EQ(c.messagesCompared, 7u);
}

// ---- the program --------------------------------------------------------------------

struct ProgramCase {
  const char* name;
  std::vector<std::string> args;  // "$SRC", "$COPY", "$LIST" stand for the files below
  std::string list;               // the left-out list's text
  int status;
  const char* output;  // what the output holds
};
void PrintTo(const ProgramCase& p, std::ostream* os) { *os << p.name; }

const ProgramCase kProgramCases[] = {
    {"same_file", {"$SRC", "$SRC"}, "", 0, "0 differences"},
    {"listed_messages_left_out",
     {"$SRC", "$COPY", "--left-out", "$LIST"},
     "$MISSING",
     0,
     "2 left out"},
    {"not_listed", {"$SRC", "$COPY"}, "", 1, "is missing from the copy"},
    {"blank_lines_and_crlf",
     {"$SRC", "$COPY", "--left-out", "$LIST"},
     "\r\n$MISSING\r\n\r\n",
     0,
     "0 differences"},
    {"lower_case_id", {"$SRC", "$SRC", "--left-out", "$LIST"}, "0020008a\n", 2, "line 1"},
    {"short_id", {"$SRC", "$SRC", "--left-out", "$LIST"}, "\n20008A\n", 2, "line 2"},
    {"no_such_file", {"$SRC", "/nonexistent/x.pst"}, "", 2, "cannot open /nonexistent/x.pst"},
    {"not_a_pst", {"$SRC", "$LIST"}, "text", 2, "cannot open"},
    {"one_file", {"$SRC"}, "", 2, "usage"},
    {"unknown_option", {"$SRC", "$SRC", "--fast"}, "", 2, "usage"},
};

class ProgramTest : public ::testing::TestWithParam<ProgramCase> {};

TEST_P(ProgramTest, ExitStatusAndOutput) {
  const ProgramCase& p = GetParam();
  TempDir dir;
  const std::string source = Write(dir.File("source.pst"), FileFormat::kUnicode, {});
  const std::string copy = Write(dir.File("copy.pst"), FileFormat::kUnicode, Fewer(3));
  std::string missing;
  for (uint32_t nid : Missing(source, copy)) {
    char line[12];
    std::snprintf(line, sizeof line, "%08X\n", nid);
    missing += line;
  }
  std::string list = p.list;
  if (auto at = list.find("$MISSING"); at != std::string::npos) list.replace(at, 8, missing);
  const std::string listPath = dir.File("left-out.txt");
  std::ofstream(listPath, std::ios::binary) << list;
  std::string command = pst::test_support::Quote(QM_PST_COMPARE);
  for (std::string arg : p.args) {
    if (arg == "$SRC") arg = source;
    if (arg == "$COPY") arg = copy;
    if (arg == "$LIST") arg = listPath;
    command += " " + pst::test_support::Quote(arg);
  }
  const auto r = pst::test_support::RunCommand(command);
  EXPECT_EQ(r.status, p.status) << r.output;
  EXPECT_NE(r.output.find(p.output), std::string::npos) << r.output;
}

INSTANTIATE_TEST_SUITE_P(Cases, ProgramTest, ::testing::ValuesIn(kProgramCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quillmere::testing
