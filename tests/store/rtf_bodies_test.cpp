// Items whose body is only RTF, read through both store backends: the
// plain-text body is the text of a \fromtext or native RTF body, the HTML
// body the HTML a \fromhtml1 body keeps, and the "Text" criterion tells
// them from empty items. A damaged RTF body raises and never reads as empty.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "detect/comparison_key.h"
#include "pst/messaging/pst_writer.h"
#include "pst/ndb/bytes.h"
#include "pst/rtf/compressed_rtf.h"
#include "pst/rtf/rtf_writer.h"
#include "store/fast/fast_store.h"
#include "store/libpff/libpff_store.h"
#include "store/memory/memory_store.h"
#include "tests/pst/pst_test_support.h"

namespace quillmere::store {
namespace {

using pst::rtf::CompressRtf;

// Besides a CRLF it holds non-ASCII characters and braces, which RTF must escape, so each body is
// checked after a round trip through the RTF writers.
const std::string kText = "Monthly newsletter\r\nCaf\u00e9 prices \u20ac3, {new} menu \u4f60\u597d";
const std::string kHtml = "<html><body><p>Monthly newsletter</p><p>Caf\u00e9 prices</p></body></html>";

// What one item must read as: body is what GetBodyText and FeedBodyText give, alternate what
// GetAlternateBodyText gives.
struct Expected {
  const char* subject;
  std::string body;
  std::string alternate;
};

// The items of the file, each with what both backends must give.
const Expected kItems[] = {
    {"empty", "", ""},
    {"from text", kText, ""},
    {"from html", "", kHtml},
    {"native", kText + "\r\n", ""},
    {"native stored as is", kText + "\r\n", ""},
    {"plain text beside RTF", "plain wins", ""},
    {"html beside RTF", "", "<p>html wins</p>"},
};

// Returns a copy of a compressed RTF stream with its 32-bit RAWSIZE header field, at byte 4,
// overwritten.
std::string WithRawSize(std::string value, uint32_t rawSize) {
  pst::Put32(reinterpret_cast<uint8_t*>(value.data()) + 4, rawSize);
  return value;
}

// Writes Inbox with the seven items of kItems in the same order, and Damaged with three broken RTF
// bodies; the tests find items by position, so the order here must match kItems.
std::string WriteFile(const pst::test_support::TempDir& dir, pst::FileFormat format) {
  const std::string path = dir.File("rtf.pst");
  pst::PstWriter w(path, {format, "RTF"});
  const auto inbox = w.AddFolder(w.TopOfPersonalFolders(), "Inbox");
  const auto damaged = w.AddFolder(w.TopOfPersonalFolders(), "Damaged");
  const auto add = [&](pst::FolderId folder, const char* subject, std::string rtf, std::string body = "",
                       std::string html = "") {
    pst::Message m;
    m.subject = subject;
    m.body = std::move(body);
    m.htmlBody = std::move(html);
    m.rtfCompressed = std::move(rtf);
    w.AddMessage(folder, m);
  };
  // No RTF and no other body: the baseline that the Text criterion must tell apart from the
  // RTF-only items.
  add(inbox, "empty", "");
  add(inbox, "from text", CompressRtf(pst::rtf::WriteRtfFromText(kText)));
  add(inbox, "from html", CompressRtf(pst::rtf::WriteRtfFromHtml(kHtml)));
  add(inbox, "native", CompressRtf(pst::rtf::WriteNativeRtf(kText)));
  // The same native document stored without compression, which must read exactly like the
  // compressed one.
  add(inbox, "native stored as is", pst::rtf::StoreRtfUncompressed(pst::rtf::WriteNativeRtf(kText)));
  // A plain body beside the RTF is taken as is, so the RTF's own text "rtf" must not show.
  add(inbox, "plain text beside RTF", CompressRtf(pst::rtf::WriteNativeRtf("rtf")), "plain wins");
  add(inbox, "html beside RTF", CompressRtf(pst::rtf::WriteRtfFromHtml("<p>rtf</p>")), "", "<p>html wins</p>");
  // Each damaged item starts from this valid compressed stream and breaks one thing in it.
  const std::string good = CompressRtf(pst::rtf::WriteNativeRtf(kText));
  std::string wrongCrc = good;
  // Byte 12 lies in the header's CRC field, so flipping its lowest bit leaves the data whole but
  // the checksum wrong.
  wrongCrc[12] = char(wrongCrc[12] ^ 1);
  add(damaged, "wrong CRC", wrongCrc);
  // Half the stream, so the input runs out before RAWSIZE bytes are produced.
  add(damaged, "cut short", good.substr(0, good.size() / 2));
  // Announces five bytes fewer than the RTF really has, so the decompressed data exceeds the
  // stated size.
  add(damaged, "RAWSIZE too small", WithRawSize(good, uint32_t(pst::rtf::WriteNativeRtf(kText).size() - 5)));
  w.Finish();
  return path;
}

struct Backend {
  const char* name;
  std::function<std::unique_ptr<StoreSessionFactory>()> make;
};

class RtfBodiesTest : public ::testing::TestWithParam<std::tuple<Backend, pst::FileFormat>> {
 protected:
  // Each test writes its own file in the chosen format and opens it through the chosen backend; a
  // failed open stops the test.
  void SetUp() override {
    path = WriteFile(dir, std::get<1>(GetParam()));
    factory = std::get<0>(GetParam()).make();
    session = factory->CreateStoreSession();
    ASSERT_TRUE(session->OpenPstStore(path));
  }
  // Paths start with "RTF", the name given to the writer; null when the folder is not found or has
  // no item list.
  std::unique_ptr<ItemList> Items(const char* folder) {
    auto f = session->GetFolderFromPath(std::string("\\\\RTF\\Top of Personal Folders\\") + folder);
    return f ? f->GetItems() : nullptr;
  }

  // Members are destroyed in reverse order, so the session and the factory go before the temporary
  // directory that holds the file.
  pst::test_support::TempDir dir;
  std::string path;
  std::unique_ptr<StoreSessionFactory> factory;
  std::unique_ptr<StoreSession> session;
};

TEST_P(RtfBodiesTest, BodiesFallBackOnTheRtfBody) {
  auto items = Items("Inbox");
  ASSERT_TRUE(items);
  ASSERT_EQ(items->GetCount(), int32_t(std::size(kItems)));
  // Item indices start at 1.
  for (int32_t i = 1; i <= items->GetCount(); ++i) {
    auto item = items->GetItem(i);
    const Expected& e = kItems[i - 1];
    SCOPED_TRACE(e.subject);
    ASSERT_EQ(item->GetSubject(), e.subject);
    // kItems gives native RTF bodies a trailing CRLF that the \fromtext body does not get.
    EXPECT_EQ(item->GetBodyText(), e.body);
    EXPECT_EQ(item->GetAlternateBodyText(), e.alternate);
    std::string fed;
    // FeedBodyText must say whether there is body text, and its pieces must join to exactly
    // GetBodyText's result.
    EXPECT_EQ(item->FeedBodyText([&](std::string_view piece) { fed.append(piece); }), !e.body.empty());
    EXPECT_EQ(fed, e.body);
  }
}

TEST_P(RtfBodiesTest, TheTextCriterionTellsRtfOnlyItemsFromEmptyOnes) {
  auto items = Items("Inbox");
  ASSERT_TRUE(items);
  ComparisonCriteria text;
  // Only the text criterion is set, so fingerprints differ only through the bodies.
  text.text = 1;
  detect::FingerprintHasher hasher;
  const auto fingerprint = [&](int32_t i) { return detect::FingerprintItem(*items->GetItem(i), text, hasher); };
  const auto empty = fingerprint(1);
  // Items 2 to 5 each carry only RTF (the HTML one with an empty plain body), so each must differ
  // from the empty item 1.
  for (int32_t i = 2; i <= 5; ++i) EXPECT_NE(fingerprint(i), empty) << kItems[i - 1].subject;
  // The same text as \fromtext and as \fromhtml1 must still hash apart.
  EXPECT_NE(fingerprint(2), fingerprint(3));
  // The same native document, compressed or stored as is.
  EXPECT_EQ(fingerprint(4), fingerprint(5));
}

TEST_P(RtfBodiesTest, ADamagedRtfBodyRaisesInsteadOfReadingAsEmpty) {
  auto items = Items("Damaged");
  ASSERT_TRUE(items);
  ASSERT_EQ(items->GetCount(), 3);
  for (int32_t i = 1; i <= 3; ++i) {
    auto item = items->GetItem(i);
    SCOPED_TRACE(item->GetSubject());
    // Each body accessor must raise StoreError rather than return an empty string.
    EXPECT_THROW(item->GetBodyText(), StoreError);
    EXPECT_THROW(item->GetAlternateBodyText(), StoreError);
    EXPECT_THROW(item->GetRtfBody(), StoreError);
  }
}

const Backend kBackends[] = {
    {"fast", [] { return std::make_unique<FastSessionFactory>(); }},
    {"libpff", [] { return std::make_unique<LibpffSessionFactory>(); }},
};

// A mailbox held in memory takes an item's RTF body the same way.
TEST(MemoryRtfBodiesTest, BodiesFallBackOnTheRtfBody) {
  MailboxDescription box;
  box.folders.push_back({"Inbox", "IPF.Note", {}, {}});
  for (const std::string& rtf : {pst::rtf::WriteRtfFromText(kText), pst::rtf::WriteRtfFromHtml(kHtml),
                                 pst::rtf::WriteNativeRtf(kText)}) {
    ItemDescription item;
    item.rtfBody = rtf;
    box.folders[0].items.push_back(item);
  }
  // The native RTF item also gets a plain body: that body is what is read, while GetRtfBody still
  // gives the RTF as it was stored.
  box.folders[0].items.back().body = "plain wins";
  MemoryStoreFactory factory;
  factory.AddFile("box.pst", box);
  auto session = factory.CreateStoreSession();
  ASSERT_TRUE(session->OpenPstStore("box.pst"));
  // The memory store names its root "Personal Folders".
  auto items = session->GetFolderFromPath("\\\\Personal Folders\\Top of Personal Folders\\Inbox")->GetItems();
  ASSERT_EQ(items->GetCount(), 3);
  EXPECT_EQ(items->GetItem(1)->GetBodyText(), kText);
  EXPECT_EQ(items->GetItem(2)->GetBodyText(), "");
  EXPECT_EQ(items->GetItem(2)->GetAlternateBodyText(), kHtml);
  EXPECT_EQ(items->GetItem(3)->GetBodyText(), "plain wins");
  EXPECT_EQ(items->GetItem(3)->GetRtfBody(), pst::rtf::WriteNativeRtf(kText));
}

std::string CaseName(const ::testing::TestParamInfo<std::tuple<Backend, pst::FileFormat>>& info) {
  // Names are picked by the format's integer value, so their order has to follow that of
  // pst::FileFormat.
  static const char* const kFormats[] = {"unicode", "ansi", "ost4k"};
  return std::string(std::get<0>(info.param).name) + "_" + kFormats[int(std::get<1>(info.param))];
}

// Two backends times three formats give six instances of each TEST_P, named like fast_unicode.
INSTANTIATE_TEST_SUITE_P(Backends, RtfBodiesTest,
                         ::testing::Combine(::testing::ValuesIn(kBackends),
                                            ::testing::Values(pst::FileFormat::kUnicode, pst::FileFormat::kAnsi,
                                                              pst::FileFormat::kUnicode4k)),
                         CaseName);

}  // namespace
}  // namespace quillmere::store
