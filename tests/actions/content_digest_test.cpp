/*
 * Tests that ContentDigester gives two messages the same digest only when their content fields
 * match, and raises pst::FormatError when a message cannot be read whole. Each case writes a real
 * PST inbox with WriteInbox, reads back the message nids in written order, and digests each
 * message through a PstReader. The base message's digest is then compared with each variant's
 * digest. The nesting cases do the same for messages embedded two levels deep. The damage cases
 * patch file bytes between writing and reading, then check that MakeLeaveOutPlan keeps the pair as
 * unchecked instead of leaving it out.
 */
#include "actions/content_digest.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <memory>

#include "actions/leave_out_plan.h"
#include "pst/ndb/crc.h"
#include "pst/ndb/format.h"
#include "pst/ndb/node_database.h"
#include "pst/rtf/compressed_rtf.h"
#include "pst/rtf/rtf_writer.h"
#include "tests/actions/made_files.h"

namespace quillmere::actions {
namespace {

using namespace quillmere::testing_support;

// These are the property sets of the first two named properties in Base; the appointment-start and
// task-due-date variants change the values stored under them.
const pst::Guid kAppointment = pst::GuidFromText("00062002-0000-0000-C000-000000000046");
const pst::Guid kTask = pst::GuidFromText("00062003-0000-0000-C000-000000000046");

// Every field a variant touches is filled here, in the order the variants index it: recipients[1],
// attachments[0], and named[0] to named[2]. Changing that order or removing an entry would make a
// variant change the wrong field or index past the end.
pst::Message Base() {
  pst::Message m = Note("Re: lunch", "See you at noon.");
  m.htmlBody = "<p>See you at noon.</p>";
  m.transportHeaders = "Message-ID: <1@example.com>\r\n";
  m.receivedByName = "Dana";
  m.recipients = {{"Dana", "dana@example.com", 1}, {"Eve", "eve@example.com", 2}};
  m.attachments = {{"menu.txt", "soup, bread"}};
  // The RTF is built from the same text as the plain body. The "stored as is" variant stores this
  // same RTF uncompressed and expects an equal digest, so the test requires the RTF to be compared
  // after decompression, not by its stored bytes.
  m.rtfCompressed = pst::rtf::CompressRtf(pst::rtf::WriteRtfFromText("See you at noon."));
  m.named = {{{kAppointment, 0x820D, ""}, pst::ltp::PropValue::Time(1709719200)},
             {{kTask, 0x8105, ""}, pst::ltp::PropValue::Time(1709805600)},
             {{pst::kPsetidAddress, 0x8083, ""}, pst::ltp::PropValue::String("dana@example.com", pst::FileFormat::kUnicode)}};
  return m;
}

// The name is printed when its check fails; change edits a fresh copy of Base; sameContent is
// whether that copy's digest must equal the base's.
struct Variant {
  const char* name;
  std::function<void(pst::Message&)> change;
  bool sameContent;
};

// Each variant differs from the base in one field. A field that is content
// keeps the duplicate; one that is not leaves it out.
const std::vector<Variant>& Variants() {
  // Static, so every call returns the same vector in the same order. The test relies on that
  // order: variant i is written as message i+1, after the base message.
  static const std::vector<Variant> variants = {
      {"nothing", [](pst::Message&) {}, true},
      {"transport headers", [](pst::Message& m) { m.transportHeaders = "Message-ID: <2@example.com>\r\n"; }, true},
      {"received-by name", [](pst::Message& m) { m.receivedByName = "Someone else"; }, true},
      {"recorded size", [](pst::Message& m) { m.sizeHint = 99999; }, true},
      {"message class", [](pst::Message& m) { m.messageClass = "IPM.Note.Other"; }, false},
      {"subject", [](pst::Message& m) { m.subject = "Re: Lunch"; }, false},
      {"text body", [](pst::Message& m) { m.body = "See you at one."; }, false},
      {"HTML body", [](pst::Message& m) { m.htmlBody = "<p>See you at <b>noon</b>.</p>"; }, false},
      {"the same RTF body stored as is",
       [](pst::Message& m) { m.rtfCompressed = pst::rtf::StoreRtfUncompressed(pst::rtf::WriteRtfFromText("See you at noon.")); },
       true},
      {"RTF body", [](pst::Message& m) { m.rtfCompressed = pst::rtf::CompressRtf(pst::rtf::WriteRtfFromText("See you at one.")); },
       false},
      {"no RTF body", [](pst::Message& m) { m.rtfCompressed.clear(); }, false},
      {"sender address", [](pst::Message& m) { m.senderEmail = "b@example.com"; }, false},
      {"sender name", [](pst::Message& m) { m.senderName = "Alicia"; }, false},
      {"sent time", [](pst::Message& m) { m.submitTimeUtc = 1709715601; }, false},
      {"no sent time", [](pst::Message& m) { m.submitTimeUtc.reset(); }, false},
      {"a recipient's address", [](pst::Message& m) { m.recipients[1].email = "eva@example.com"; }, false},
      {"a recipient's type", [](pst::Message& m) { m.recipients[1].type = 3; }, false},
      {"one recipient fewer", [](pst::Message& m) { m.recipients.pop_back(); }, false},
      {"attachment name", [](pst::Message& m) { m.attachments[0].fileName = "menu2.txt"; }, false},
      {"attachment bytes of the same size", [](pst::Message& m) { m.attachments[0].bytes = "soup, BREAD"; }, false},
      {"one attachment more", [](pst::Message& m) { m.attachments.push_back({"menu.txt", "soup, bread"}); }, false},
      {"appointment start", [](pst::Message& m) { m.named[0].second = pst::ltp::PropValue::Time(1741255200); }, false},
      {"task due date", [](pst::Message& m) { m.named[1].second = pst::ltp::PropValue::Time(1709892000); }, false},
      {"contact e-mail address",
       [](pst::Message& m) { m.named[2].second = pst::ltp::PropValue::String("dana@example.org", pst::FileFormat::kUnicode); },
       false},
  };
  return variants;
}

class ContentDigestTest : public testing::TestWithParam<pst::FileFormat> {};

// The messages are written in this order: the base first, then one message per variant.
TEST_P(ContentDigestTest, OnlyContentFieldsMakeTwoMessagesDiffer) {
  TempFolder folder("digest");
  std::vector<pst::Message> messages = {Base()};
  for (const Variant& v : Variants()) {
    messages.push_back(Base());
    v.change(messages.back());
  }
  if (GetParam() == pst::FileFormat::kAnsi)  // named texts take the file's string type
    for (pst::Message& m : messages)
      for (auto& [name, value] : m.named)
        if (value.type == pst::ltp::kPtypString) value = pst::ltp::PropValue::String("dana@example.com", GetParam());
  const std::string path = folder.Path("mail.pst");
  WriteInbox(path, messages, GetParam());
  // The index mapping below needs one nid per written message, in written order; the ASSERT stops
  // the test before nids[i + 1] could read past the end.
  const std::vector<uint32_t> nids = MessageNids(path);
  ASSERT_EQ(nids.size(), messages.size());

  pst::PstReader reader(path);
  ContentDigester digester(reader);
  const ContentDigest base = digester.Of(nids[0]);
  for (size_t i = 0; i < Variants().size(); ++i) {
    const Variant& v = Variants()[i];
    // In ANSI files this variant no longer differs from the base (see the rewrite above), so its
    // expected false cannot hold there.
    if (GetParam() == pst::FileFormat::kAnsi && std::string(v.name) == "contact e-mail address") continue;
    EXPECT_EQ(digester.Of(nids[i + 1]) == base, v.sameContent) << v.name;
  }
  // Digesting is repeatable: the same message gives the same digest again.
  EXPECT_EQ(digester.Of(nids[0]), base);
}

// Both parameterised suites run in three formats. The lambda names each instance, and any format
// other than kAnsi or kUnicode is named ost4k.
INSTANTIATE_TEST_SUITE_P(Formats, ContentDigestTest,
                         testing::Values(pst::FileFormat::kUnicode, pst::FileFormat::kAnsi, pst::FileFormat::kUnicode4k),
                         [](const auto& info) {
                           return std::string(info.param == pst::FileFormat::kAnsi      ? "ansi"
                                              : info.param == pst::FileFormat::kUnicode ? "unicode"
                                                                                        : "ost4k");
                         });

// A damaged RTF body cannot be compared: the digest raises, and the
// duplicate is kept unchecked rather than taken for equal.
TEST(ContentDigestTest, ADamagedRtfBodyRaisesAFormatError) {
  TempFolder folder("digest-rtf");
  const std::string path = folder.Path("mail.pst");
  pst::Message damaged = Note("a");
  damaged.rtfCompressed = pst::rtf::CompressRtf(pst::rtf::WriteNativeRtf("text"));
  // XOR with 1 flips one bit, so the stored value differs from the one computed over the data,
  // whatever the original value was.
  damaged.rtfCompressed[12] = char(damaged.rtfCompressed[12] ^ 1);  // its CRC
  WriteInbox(path, {damaged});
  pst::PstReader reader(path);
  ContentDigester digester(reader);
  EXPECT_THROW(digester.Of(MessageNids(path).at(0)), pst::FormatError);
}

TEST(ContentDigestTest, AMissingMessageRaisesAFormatError) {
  TempFolder folder("digest-missing");
  const std::string path = folder.Path("mail.pst");
  WriteInbox(path, {Note("a")});
  pst::PstReader reader(path);
  ContentDigester digester(reader);
  // The nid has the normal-message type and a high index, which the one-message file is not
  // expected to hold.
  EXPECT_THROW(digester.Of(pst::nids::Make(pst::nids::kTypeNormalMessage, 0x7FFFF)), pst::FormatError);
}

// ---- embedded messages ----------------------------------------------------------------

// A message forwarding another, which forwards a third; each level has a
// body, a recipient and an attachment of its own. Every level records the
// same size whatever the variant, so a difference can only come from inside
// the embedded messages, never from the attachments' recorded sizes.
struct Nesting {
  // Each level gets its own subject, body and sender, so a change at one level cannot be mistaken
  // for one at another.
  pst::Message outer = Note("Fwd: plans", "see below");
  pst::Message inner = Note("Plans", "inner body", "b@example.com");
  pst::Message deepest = Note("Old plans", "deepest body", "c@example.com");
  bool deepestEmbedded = true;

  // The plain attachments have a null embedded-message pointer. The transport header on inner is
  // also the text that the damage cases search for in the file.
  Nesting() {
    outer.attachments = {{"menu.txt", "soup", nullptr}};
    inner.attachments = {{"inner.txt", "inner bytes", nullptr}};
    deepest.attachments = {{"deep.bin", "deep bytes", nullptr}};
    inner.recipients = deepest.recipients = {{"Dana", "dana@example.com", 1}};
    inner.transportHeaders = "Message-ID: <1@example.com>\r\n";
    outer.sizeHint = inner.sizeHint = deepest.sizeHint = 4000;
  }
  // Works on copies, so the same Nesting can be built twice. deepest is embedded into inner before
  // inner is embedded into outer, so a change to deepest reaches the outer message through two
  // levels. Each embedded attachment has an empty name and empty bytes and is added after the
  // plain attachment.
  pst::Message Build() const {
    pst::Message in = inner;
    if (deepestEmbedded) in.attachments.push_back({"", "", std::make_shared<const pst::Message>(deepest)});
    pst::Message out = outer;
    out.attachments.push_back({"", "", std::make_shared<const pst::Message>(in)});
    return out;
  }
};

struct NestingVariant {
  const char* name;
  std::function<void(Nesting&)> change;
  bool sameContent;
};

// A change to transport headers or read state must leave the digest unchanged; any change to
// subject, body, recipient or attachment bytes at either embedded level must change it.
const std::vector<NestingVariant>& NestingVariants() {
  static const std::vector<NestingVariant> variants = {
      {"nothing", [](Nesting&) {}, true},
      {"the embedded message's transport headers",
       [](Nesting& n) { n.inner.transportHeaders = "Message-ID: <2@example.com>\r\n"; }, true},
      {"the embedded message's read state", [](Nesting& n) { n.inner.read = false; }, true},
      {"the embedded message's subject", [](Nesting& n) { n.inner.subject = "Plant"; }, false},
      {"the embedded message's body", [](Nesting& n) { n.inner.body = "inner BODY"; }, false},
      {"the embedded message's recipient", [](Nesting& n) { n.inner.recipients[0].email = "dana@example.org"; }, false},
      {"the bytes of the embedded message's attachment", [](Nesting& n) { n.inner.attachments[0].bytes = "inner BYTES"; },
       false},
      {"the second level's subject", [](Nesting& n) { n.deepest.subject = "Old plant"; }, false},
      {"the second level's body", [](Nesting& n) { n.deepest.body = "deepest BODY"; }, false},
      {"the bytes of the second level's attachment", [](Nesting& n) { n.deepest.attachments[0].bytes = "deep BYTES"; },
       false},
      {"no second level", [](Nesting& n) { n.deepestEmbedded = false; }, false},
  };
  return variants;
}

class EmbeddedContentTest : public testing::TestWithParam<pst::FileFormat> {};

TEST_P(EmbeddedContentTest, EmbeddedMessagesAreComparedByTheirOwnContent) {
  TempFolder folder("digest-embedded");
  std::vector<pst::Message> messages = {Nesting().Build()};
  for (const NestingVariant& v : NestingVariants()) {
    // A fresh Nesting per variant keeps each change from carrying into the next message.
    Nesting n;
    v.change(n);
    messages.push_back(n.Build());
  }
  const std::string path = folder.Path("mail.pst");
  WriteInbox(path, messages, GetParam());
  const std::vector<uint32_t> nids = MessageNids(path);
  ASSERT_EQ(nids.size(), messages.size());

  pst::PstReader reader(path);
  ContentDigester digester(reader);
  const ContentDigest base = digester.Of(nids[0]);
  for (size_t i = 0; i < NestingVariants().size(); ++i)
    EXPECT_EQ(digester.Of(nids[i + 1]) == base, NestingVariants()[i].sameContent) << NestingVariants()[i].name;
}

INSTANTIATE_TEST_SUITE_P(Formats, EmbeddedContentTest,
                         testing::Values(pst::FileFormat::kUnicode, pst::FileFormat::kAnsi, pst::FileFormat::kUnicode4k),
                         [](const auto& info) {
                           return std::string(info.param == pst::FileFormat::kAnsi      ? "ansi"
                                              : info.param == pst::FileFormat::kUnicode ? "unicode"
                                                                                        : "ost4k");
                         });

// The file's bytes, changed in place by the damage of a case.
struct FileBytes {
  std::string path;
  std::string bytes;
  explicit FileBytes(std::string p) : path(std::move(p)) {
    std::ifstream in(path, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  void Save() const { std::ofstream(path, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size())); }
  // Sets a Unicode block's trailer CRC to match its bytes again.
  void FixCrc(const pst::ndb::Layout& layout, const pst::ndb::BbtEntry& block) {
    // The trailer starts at the block's offset plus its footprint (its size on disk, trailer
    // included) minus the trailer size. The CRC covers only the cb data bytes and is written at
    // trailer offset 4, least significant byte first.
    const size_t trailer = size_t(block.ref.ib + pst::ndb::BlockFootprint(layout, block.cb) - layout.blockTrailerSize);
    const uint32_t crc = pst::ndb::ComputeCrc(0, bytes.data() + block.ref.ib, block.cb);
    for (int i = 0; i < 4; ++i) bytes[trailer + 4 + size_t(i)] = char((crc >> (8 * i)) & 0xFF);
  }
};

// Pads each ASCII byte with a zero byte, giving UTF-16LE: "<1" becomes '<',0,'1',0. This matches
// how the Unicode files store text.
std::string Utf16(const std::string& ascii) {
  std::string out;
  for (char c : ascii) out += {c, '\0'};
  return out;
}

// Where the message's first attachment keeps its embedded message.
struct EmbeddedPlace {
  pst::ndb::BbtEntry attachmentBlock;  // the attachment's properties
  pst::ndb::BbtEntry messageBlock;     // the embedded message's properties
  uint32_t nid = 0;                    // the embedded message's subnode
};

// Takes the first attachment subnode that has subnodes of its own, and within it the first
// normal-message subnode. If none is found, the test is marked failed and a place with nid 0 is
// returned.
EmbeddedPlace FindEmbedded(pst::ndb::NodeDatabase& db, uint32_t messageNid) {
  EmbeddedPlace place;
  const auto message = db.FindNode(messageNid);
  for (const auto& attachment : db.ReadSubnodes(message->bidSub)) {
    if (pst::nids::TypeOf(attachment.nid) != pst::nids::kTypeAttachment || !attachment.bidSub) continue;
    for (const auto& inner : db.ReadSubnodes(attachment.bidSub)) {
      if (pst::nids::TypeOf(inner.nid) != pst::nids::kTypeNormalMessage) continue;
      place.attachmentBlock = *db.FindBlock(attachment.bidData);
      place.messageBlock = *db.FindBlock(inner.bidData);
      place.nid = inner.nid;
      return place;
    }
  }
  ADD_FAILURE() << "no embedded message in message " << messageNid;
  return place;
}

// An embedded message that cannot be read whole makes its message
// unreadable for the check: the duplicate is kept and counted as not
// compared, never left out as equal. The damage lies where the content
// check reads nothing of value (the embedded message's transport headers,
// which are not content), so a reader that takes a damaged block as it
// comes would find the two equal.
TEST(EmbeddedContentTest, AnUnreadableEmbeddedMessageKeepsTheDuplicateUnchecked) {
  const struct {
    const char* name;
    // nids[0] is the item repeated and nids[1] its duplicate; this flag picks which of them is
    // damaged.
    bool damageOriginal;  // the item repeated, rather than the duplicate
    std::function<void(FileBytes&, const pst::ndb::Layout&, const EmbeddedPlace&)> damage;
  } cases[] = {
      {"a block of the embedded message fails its CRC", false,
       [](FileBytes& f, const pst::ndb::Layout&, const EmbeddedPlace& p) {
         const size_t at = f.bytes.find(Utf16("<1@example.com>"), size_t(p.messageBlock.ref.ib));
         ASSERT_LT(at, p.messageBlock.ref.ib + p.messageBlock.cb);
         f.bytes[at + 2] = '9';
       }},
      {"the same in the item the duplicate repeats", true,
       [](FileBytes& f, const pst::ndb::Layout&, const EmbeddedPlace& p) {
         const size_t at = f.bytes.find(Utf16("<1@example.com>"), size_t(p.messageBlock.ref.ib));
         ASSERT_LT(at, p.messageBlock.ref.ib + p.messageBlock.cb);
         f.bytes[at + 2] = '9';
       }},
      {"the attachment names a subnode that is not there", false,
       [](FileBytes& f, const pst::ndb::Layout& layout, const EmbeddedPlace& p) {
         std::string nid(4, '\0');
         // The nid is written least significant byte first, so it can be searched for in the
         // attachment block as the file stores it.
         for (int i = 0; i < 4; ++i) nid[size_t(i)] = char((p.nid >> (8 * i)) & 0xFF);
         const size_t at = f.bytes.find(nid, size_t(p.attachmentBlock.ref.ib));
         ASSERT_LT(at, p.attachmentBlock.ref.ib + p.attachmentBlock.cb);
         // Flipping bit 0x40 in the third byte changes the referenced nid. FixCrc then makes the
         // block pass its CRC check, so the only fault left is the missing subnode.
         f.bytes[at + 2] = char(f.bytes[at + 2] ^ 0x40);
         f.FixCrc(layout, p.attachmentBlock);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder folder("digest-embedded-damage");
    const std::string path = folder.Path("mail.pst");
    const Nesting n;
    // Two identical messages, so any difference in their digests can only come from the damage.
    WriteInbox(path, {n.Build(), n.Build()});
    const std::vector<uint32_t> nids = MessageNids(path);
    {
      pst::ndb::NodeDatabase db(path);
      const EmbeddedPlace place = FindEmbedded(db, nids[c.damageOriginal ? 0 : 1]);
      FileBytes file(path);
      c.damage(file, db.layout(), place);
      file.Save();
    }
    pst::PstReader reader(path);
    ContentDigester digester(reader);
    // The undamaged message must still digest, so the error is tied to the damaged one alone.
    EXPECT_NO_THROW(digester.Of(nids[c.damageOriginal ? 1 : 0]));
    EXPECT_THROW(digester.Of(nids[c.damageOriginal ? 0 : 1]), pst::FormatError);
    std::atomic<int> running{1};
    // The pair is given as {duplicate, item repeated}. Neither damage case may let the duplicate
    // be left out; both must count it once as kept unchecked.
    const LeaveOutPlan plan = MakeLeaveOutPlan({{nids[1], nids[0]}}, &digester, running);
    EXPECT_TRUE(plan.copy.leaveOut.empty());
    EXPECT_EQ(plan.keptUnchecked.size(), 1u);
  }
}

}  // namespace
}  // namespace quillmere::actions
