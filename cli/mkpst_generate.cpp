/*
 * Generates a reproducible PST corpus. The parsed options drive one seeded random stream, which
 * picks the folder layout, each item's folder, and whether the item is an original, an exact
 * duplicate or a near duplicate. Every message is built from its own item seed, so a duplicate is
 * made by drawing a recent original's seed again instead of storing the message. A near duplicate
 * then has one field changed from a separate stream, and an optional step replaces the body with
 * compressed RTF chosen by the item seed. Messages go straight to the PST writer, which is
 * finished before its byte count is reported.
 */
#include "cli/mkpst_generate.h"

#include <array>
#include <cstdlib>
#include <deque>
#include <vector>

#include "pst/rtf/compressed_rtf.h"
#include "pst/rtf/rtf_writer.h"

namespace quillmere::cli {
namespace {

using pst::Message;
using pst::PropertyName;
using pst::ltp::PropValue;

// A small deterministic 64-bit generator: each Next adds a fixed step to the state and mixes the
// result, so the sequence depends only on the seed.
class Rng {
 public:
  explicit Rng(uint64_t seed) : s_(seed * 0x9E3779B97F4A7C15ull + 0x632BE59BD9B4E019ull) {}
  uint64_t Next() {
    uint64_t z = (s_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // Below(0) gives 0 instead of dividing by zero. Between is inclusive: Between(1, 2) is 1 +
  // Below(2), so 1 or 2. When hi <= lo it returns lo without drawing.
  uint64_t Below(uint64_t n) { return n ? Next() % n : 0; }
  uint64_t Between(uint64_t lo, uint64_t hi) { return hi <= lo ? lo : lo + Below(hi - lo + 1); }
  // The top 53 bits divided by 2^53 give a value in [0, 1), so Chance(0) is never true and
  // Chance(1) always is.
  bool Chance(double p) { return double(Next() >> 11) / double(1ull << 53) < p; }

 private:
  uint64_t s_;
};

const char* const kLatinWords[] = {
    "meeting", "report", "budget", "project", "review", "schedule", "update", "invoice", "contract", "proposal",
    "agenda",  "minutes", "quarter", "forecast", "client", "delivery", "shipment", "design", "draft", "summary",
    "please",  "attached", "regards", "thanks", "tomorrow", "morning", "office", "travel", "approval", "team"};
const char* const kOtherWords[] = {
    "встреча", "отчёт",  "бюджет", "проект", "совещание", "σύσκεψη", "έκθεση", "προϋπολογισμός", "会议",  "报告",
    "预算",    "项目",   "会議",   "報告書", "予定",       "회의",    "보고서", "예산",          "اجتماع", "تقرير"};
const char* const kFirstNames[] = {"Alice", "Bruno", "Chen", "Dana", "Elif", "Farid", "Greta", "Hiro", "Ines", "Jonas"};
const char* const kLastNames[] = {"Moreau", "Silva", "Wang", "Whitfield", "Kaya", "Haddad", "Lind", "Sato", "Ruiz", "Berg"};

// Appends whole words until the text holds at least `bytes` bytes, so it can overshoot by one
// word. About one separator in twelve ends a sentence with ".\r\n". Non-Latin text takes each word
// from either list with even odds, and a size of 0 gives an empty string.
std::string Words(Rng& rng, size_t bytes, bool nonLatin) {
  std::string out;
  while (out.size() < bytes) {
    if (!out.empty()) out += rng.Below(12) == 0 ? ".\r\n" : " ";
    out += nonLatin && rng.Below(2) ? kOtherWords[rng.Below(std::size(kOtherWords))]
                                    : kLatinWords[rng.Below(std::size(kLatinWords))];
  }
  return out;
}

// Everything that makes one message, drawn from its own seed so that a
// duplicate can be drawn again later without keeping the first in memory.
Message MakeMessage(const GenerateOptions& o, uint64_t itemSeed, const std::vector<PropertyName>& names) {
  Rng rng(itemSeed);
  Message m;
  // The order of the draws below fixes every later value, so adding or moving a draw changes every
  // message generated for a given seed.
  const bool nonLatin = rng.Chance(o.nonLatinShare);
  const size_t first = rng.Below(std::size(kFirstNames)), last = rng.Below(std::size(kLastNames));
  m.senderName = std::string(kFirstNames[first]) + " " + kLastNames[last];
  m.senderEmail = std::string(kFirstNames[first]) + "." + kLastNames[last] + "@example.com";
  for (char& c : m.senderEmail) c = char(std::tolower(static_cast<unsigned char>(c)));
  m.receivedByName = "Dana Whitfield";
  m.subject = Words(rng, rng.Between(12, 60), nonLatin);
  m.body = Words(rng, rng.Between(o.bodyMin, o.bodyMax), nonLatin);
  if (rng.Chance(0.3)) m.htmlBody = "<html><body><p>" + m.body.substr(0, 2000) + "</p></body></html>";
  m.submitTimeUtc = 1577836800 + int64_t(rng.Below(5ull * 365 * 86400));
  m.transportHeaders = "From: " + m.senderName + " <" + m.senderEmail + ">\r\nTo: Dana Whitfield <dana@example.com>\r\n" +
                       "Message-ID: <" + std::to_string(itemSeed) + "@example.com>\r\nX-Mailer: Quillmere Corpus\r\n";
  m.recipients.push_back({"Dana Whitfield", "dana@example.com", 1});
  if (rng.Chance(o.attachmentShare)) {
    const uint64_t count = rng.Between(1, 2);
    for (uint64_t i = 0; i < count; ++i) {
      pst::Attachment a;
      a.fileName = "file" + std::to_string(rng.Below(1000)) + (rng.Below(2) ? ".pdf" : ".txt");
      a.bytes.resize(rng.Between(256, o.attachmentMax));
      for (char& c : a.bytes) c = char(rng.Next());
      m.attachments.push_back(std::move(a));
    }
  }
  // Each message takes a run of names from the map that starts at a random index and wraps. With
  // 400 names, start 390 and 30 per message, it uses 390 to 399 and then 0 to 19. The value type
  // depends only on the name, so each name carries the same type on every message.
  if (!names.empty()) {
    const uint64_t start = rng.Below(names.size());
    for (uint32_t k = 0; k < std::min<size_t>(o.namedPerMessage, names.size()); ++k) {
      const PropertyName& n = names[(start + k) % names.size()];
      switch ((n.lid + n.name.size()) % 4) {
        case 0: m.named.push_back({n, PropValue::Int32(int32_t(rng.Below(100000)))}); break;
        case 1: m.named.push_back({n, PropValue::Bool(rng.Below(2))}); break;
        case 2: m.named.push_back({n, PropValue::Time(*m.submitTimeUtc)}); break;
        default: m.named.push_back({n, PropValue::String(Words(rng, 12, false), o.format)}); break;
      }
    }
  }
  return m;
}

// Whether a message keeps its body only as RTF, and of which kind (0 from
// text, 1 from HTML, 2 native); -1 for the others. Drawn from the item's
// seed apart from the rest, so corpora without RTF keep their bytes.
int RtfKindOf(const GenerateOptions& o, uint64_t itemSeed) {
  if (o.rtfOnlyShare <= 0) return -1;
  // Xoring in a constant keeps these draws apart from MakeMessage's stream. Duplicates of an item
  // get the same RTF kind, so exact duplicates stay exact.
  Rng rng(itemSeed ^ 0x52544621u);
  return rng.Chance(o.rtfOnlyShare) ? int(rng.Below(3)) : -1;
}

// Replaces both text bodies with one compressed RTF body. For the HTML kind, a message without
// HTML first has its plain body wrapped in a minimal page.
void KeepBodyOnlyAsRtf(Message& m, int kind) {
  if (kind < 0) return;
  const std::string html = m.htmlBody.empty() ? "<html><body><p>" + m.body + "</p></body></html>" : m.htmlBody;
  const std::string rtf = kind == 0   ? pst::rtf::WriteRtfFromText(m.body)
                          : kind == 1 ? pst::rtf::WriteRtfFromHtml(html)
                                      : pst::rtf::WriteNativeRtf(m.body);
  m.rtfCompressed = pst::rtf::CompressRtf(rtf);
  m.body.clear();
  m.htmlBody.clear();
}

std::vector<PropertyName> NameMap(uint32_t size) {
  // Numeric names in the common and address sets and string names among the
  // Internet headers and the public strings, as mail clients leave them.
  std::vector<PropertyName> names;
  // Cycles through four sets, so 400 names give 100 of each. For example, i = 5 is the address-set
  // number 0x8001 and i = 6 is x-corpus-header-1.
  for (uint32_t i = 0; i < size; ++i) {
    switch (i % 4) {
      case 0: names.push_back({pst::kPsetidCommon, 0x8500 + i / 4, {}}); break;
      case 1: names.push_back({pst::kPsetidAddress, 0x8000 + i / 4, {}}); break;
      case 2: names.push_back({pst::kPsInternetHeaders, 0, "x-corpus-header-" + std::to_string(i / 4)}); break;
      default: names.push_back({pst::kPsPublicStrings, 0, "Keyword" + std::to_string(i / 4)}); break;
    }
  }
  return names;
}

// Accepts a non-negative number with an optional K, k, M or G suffix in powers of 1024, and
// truncates any fraction. "1.5M" gives 1572864 and "2.7" gives 2, while "10m" and "5KB" are
// refused.
bool ParseNumber(const std::string& text, uint64_t& out) {
  if (text.empty()) return false;
  char* end = nullptr;
  const double v = std::strtod(text.c_str(), &end);
  double scale = 1;
  const std::string unit = end;
  if (unit == "K" || unit == "k") scale = 1024.0;
  else if (unit == "M") scale = 1024.0 * 1024;
  else if (unit == "G") scale = 1024.0 * 1024 * 1024;
  else if (!unit.empty()) return false;
  if (v < 0) return false;
  out = uint64_t(v * scale);
  return true;
}

}  // namespace

std::string ParseGenerateOption(GenerateOptions& o, const std::string& name, const std::string& value) {
  uint64_t n = 0;
  auto share = [&](double& field) -> std::string {
    char* end = nullptr;
    const double v = std::strtod(value.c_str(), &end);
    // A share must take up the whole text and lie from 0 to 1 inclusive.
    if (value.empty() || *end || v < 0 || v > 1) return name + " takes a share from 0 to 1";
    field = v;
    return {};
  };
  auto number = [&](auto& field) -> std::string {
    if (!ParseNumber(value, n)) return name + " takes a number";
    // Converts the parsed count to the type of the field it is stored in.
    field = static_cast<std::remove_reference_t<decltype(field)>>(n);
    return {};
  };
  if (name == "--format") {
    if (value == "unicode") o.format = pst::FileFormat::kUnicode;
    else if (value == "ansi") o.format = pst::FileFormat::kAnsi;
    else if (value == "ost4k") o.format = pst::FileFormat::kUnicode4k;
    else return "--format takes unicode, ansi or ost4k";
    return {};
  }
  // Each call sets one field, so an option given twice keeps its last value.
  if (name == "--items") return number(o.items);
  if (name == "--size") return number(o.targetBytes);
  if (name == "--folders") return number(o.folders);
  if (name == "--depth") return number(o.depth);
  if (name == "--body-min") return number(o.bodyMin);
  if (name == "--body-max") return number(o.bodyMax);
  if (name == "--attachment-max") return number(o.attachmentMax);
  if (name == "--name-map") return number(o.nameMapSize);
  if (name == "--named-per-message") return number(o.namedPerMessage);
  if (name == "--seed") return number(o.seed);
  if (name == "--exact-duplicates") return share(o.exactShare);
  if (name == "--near-duplicates") return share(o.nearShare);
  if (name == "--attachments") return share(o.attachmentShare);
  if (name == "--non-latin") return share(o.nonLatinShare);
  if (name == "--rtf-only") return share(o.rtfOnlyShare);
  return "unknown option " + name;
}

GenerateResult GenerateCorpus(const std::string& outPath, const GenerateOptions& o) {
  Rng rng(o.seed);
  pst::WriterOptions wo;
  wo.format = o.format;
  wo.displayName = "Quillmere Corpus " + std::to_string(o.seed);
  wo.recordKeySeed = o.seed;
  pst::PstWriter writer(outPath, wo);
  GenerateResult result;

  // Folders in chains of at most `depth` levels under the top folder.
  std::vector<pst::FolderId> folders;
  // Zero folders or a depth of zero is treated as one.
  const uint32_t depth = std::max<uint32_t>(1, o.depth);
  for (uint32_t i = 0; i < std::max<uint32_t>(1, o.folders); ++i) {
    // Every depth-th folder starts a new chain at the top, and the others nest under the folder
    // just made. With 7 folders and depth 3, folders 1 to 3 form one chain, 4 to 6 another, and 7
    // starts a third.
    const pst::FolderId parent = i % depth == 0 ? writer.TopOfPersonalFolders() : folders.back();
    std::string name = "Folder " + std::to_string(i + 1);
    // A non-Latin name keeps the folder's number, so folder names stay distinct.
    if (rng.Chance(o.nonLatinShare)) name = std::string(kOtherWords[rng.Below(std::size(kOtherWords))]) + " " + std::to_string(i + 1);
    folders.push_back(writer.AddFolder(parent, name));
  }
  result.folders = folders.size();

  const std::vector<PropertyName> names = NameMap(o.nameMapSize);
  std::deque<uint64_t> recent;  // seeds of recent originals, the duplicates' sources
  for (uint64_t i = 0;; ++i) {
    // A target size, when set, replaces the item count. The size is checked before each message,
    // so the file can pass the target by one message.
    if (o.targetBytes ? writer.bytesWritten() >= o.targetBytes : i >= o.items) break;
    const pst::FolderId folder = folders[rng.Below(folders.size())];
    // One roll sorts the item. With shares of 0.1 and 0.1, a roll below 0.1 makes an exact
    // duplicate, 0.1 to 0.2 a near duplicate, and anything higher an original. While no original
    // exists, both duplicate kinds fall through, so the first item is always an original.
    const double roll = double(rng.Next() >> 11) / double(1ull << 53);
    Message m;
    uint64_t itemSeed = 0;
    if (!recent.empty() && roll < o.exactShare) {
      itemSeed = recent[rng.Below(recent.size())];
      m = MakeMessage(o, itemSeed, names);
      ++result.exactDuplicates;
    } else if (!recent.empty() && roll < o.exactShare + o.nearShare) {
      itemSeed = recent[rng.Below(recent.size())];
      m = MakeMessage(o, itemSeed, names);
      // The change is drawn from its own generator, seeded by one draw, so the main stream
      // advances by the same amount whichever field changes.
      Rng twist(rng.Next());
      // A near duplicate differs in one field the criteria look at.
      switch (twist.Below(4)) {
        case 0: m.body = Words(twist, m.body.size(), false); m.htmlBody.clear(); break;
        // Moves the time by one minute up to one day.
        case 1: *m.submitTimeUtc += int64_t(twist.Between(60, 86400)); break;
        case 2: m.subject = Words(twist, m.subject.size(), false); break;
        default: m.senderEmail = "other." + m.senderEmail; break;
      }
      ++result.nearDuplicates;
    } else {
      itemSeed = rng.Next();
      m = MakeMessage(o, itemSeed, names);
      // Only the last 256 originals can be duplicated, which bounds memory for large corpora.
      recent.push_back(itemSeed);
      if (recent.size() > 256) recent.pop_front();
    }
    // Runs after any near-duplicate change, so a changed body is the one that ends up in the RTF.
    KeepBodyOnlyAsRtf(m, RtfKindOf(o, itemSeed));
    writer.AddMessage(folder, m);
    ++result.items;
  }
  writer.Finish();
  // Read after Finish, so the count is the finished file's.
  result.bytes = writer.bytesWritten();
  return result;
}

}  // namespace quillmere::cli
