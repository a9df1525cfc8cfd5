#include "actions/content_digest.h"

#include <gtest/gtest.h>

#include <functional>

#include "pst/ndb/format.h"
#include "pst/rtf/compressed_rtf.h"
#include "pst/rtf/rtf_writer.h"
#include "tests/actions/made_files.h"

namespace quillmere::actions {
namespace {

using namespace quillmere::testing_support;

const pst::Guid kAppointment = pst::GuidFromText("00062002-0000-0000-C000-000000000046");
const pst::Guid kTask = pst::GuidFromText("00062003-0000-0000-C000-000000000046");

pst::Message Base() {
  pst::Message m = Note("Re: lunch", "See you at noon.");
  m.htmlBody = "<p>See you at noon.</p>";
  m.transportHeaders = "Message-ID: <1@example.com>\r\n";
  m.receivedByName = "Dana";
  m.recipients = {{"Dana", "dana@example.com", 1}, {"Eve", "eve@example.com", 2}};
  m.attachments = {{"menu.txt", "soup, bread"}};
  m.rtfCompressed = pst::rtf::CompressRtf(pst::rtf::WriteRtfFromText("See you at noon."));
  m.named = {{{kAppointment, 0x820D, ""}, pst::ltp::PropValue::Time(1709719200)},
             {{kTask, 0x8105, ""}, pst::ltp::PropValue::Time(1709805600)},
             {{pst::kPsetidAddress, 0x8083, ""}, pst::ltp::PropValue::String("dana@example.com", pst::FileFormat::kUnicode)}};
  return m;
}

struct Variant {
  const char* name;
  std::function<void(pst::Message&)> change;
  bool sameContent;
};

// Each variant differs from the base in one field. A field that is content
// keeps the duplicate; one that is not leaves it out.
const std::vector<Variant>& Variants() {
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
  const std::vector<uint32_t> nids = MessageNids(path);
  ASSERT_EQ(nids.size(), messages.size());

  pst::PstReader reader(path);
  ContentDigester digester(reader);
  const ContentDigest base = digester.Of(nids[0]);
  for (size_t i = 0; i < Variants().size(); ++i) {
    const Variant& v = Variants()[i];
    if (GetParam() == pst::FileFormat::kAnsi && std::string(v.name) == "contact e-mail address") continue;
    EXPECT_EQ(digester.Of(nids[i + 1]) == base, v.sameContent) << v.name;
  }
  // Digesting is repeatable: the same message gives the same digest again.
  EXPECT_EQ(digester.Of(nids[0]), base);
}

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
  EXPECT_THROW(digester.Of(pst::nids::Make(pst::nids::kTypeNormalMessage, 0x7FFFF)), pst::FormatError);
}

}  // namespace
}  // namespace quillmere::actions
