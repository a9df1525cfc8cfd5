/*
 * Builds a MailboxDescription from JSON text. The root names the format, the display name and the
 * folders; folders hold items and subfolders, items hold attachments, and an attachment may embed
 * another item, which ParseItem parses one level deeper. Each problem found raises
 * std::runtime_error with a message naming the key, and absent keys keep the field's default or
 * the given fallback. LoadMailboxDescription only reads the file and passes its text on.
 */
#include "store/description/mailbox_description.h"

#include <cstdio>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <stdexcept>

#include "app/ole_date.h"

namespace quillmere::store {
namespace {

using nlohmann::json;

std::string Text(const json& node, const char* key, const std::string& fallback = "") {
  // A key that is present but not a string is an error even when a fallback is given.
  if (!node.contains(key)) return fallback;
  if (!node[key].is_string()) throw std::runtime_error(std::string("\"") + key + "\" must be a text");
  return node[key].get<std::string>();
}

int64_t Number(const json& node, const char* key, int64_t fallback) {
  if (!node.contains(key)) return fallback;
  // Only JSON integers are accepted: 3.0 or "3" raise.
  if (!node[key].is_number_integer())
    throw std::runtime_error(std::string("\"") + key + "\" must be a whole number");
  return node[key].get<int64_t>();
}

ItemDescription ParseItem(const json& node, int depth);

// Embedded messages inside embedded messages: deeper than this is refused.
constexpr int kMaxEmbeddingDepth = 16;

// An attachment is either an embedded item or contents, never both. Embedded items are parsed at
// depth + 1, so items nest at most 16 levels below a folder's item, and an "embedded" key met at
// depth 16 raises.
AttachmentDescription ParseAttachment(const json& node, int depth) {
  if (!node.is_object()) throw std::runtime_error("an attachment must be an object");
  AttachmentDescription a;
  if (node.contains("embedded")) {
    if (node.contains("bytes") || node.contains("size"))
      throw std::runtime_error("an attachment has \"embedded\" or contents (\"bytes\", \"size\"), not both");
    if (depth >= kMaxEmbeddingDepth)
      throw std::runtime_error("embedded messages nested deeper than " + std::to_string(kMaxEmbeddingDepth));
    a.fileName = Text(node, "fileName");
    a.embedded = std::make_shared<const ItemDescription>(ParseItem(node["embedded"], depth + 1));
    return a;
  }
  // Contents attachments get a default file name; embedded ones default to an empty name.
  a.fileName = Text(node, "fileName", "attachment.bin");
  a.bytes = Text(node, "bytes");
  if (node.contains("size")) a.size = static_cast<uint64_t>(Number(node, "size", 0));
  return a;
}

ItemDescription ParseItem(const json& node, int depth) {
  if (!node.is_object()) throw std::runtime_error(depth ? "an embedded message must be an object" : "an item must be an object");
  ItemDescription item;
  item.messageClass = Text(node, "messageClass", item.messageClass);
  item.subject = Text(node, "subject");
  item.senderEmail = Text(node, "senderEmail");
  item.senderName = Text(node, "senderName");
  item.receivedByName = Text(node, "receivedByName");
  item.body = Text(node, "body");
  item.htmlBody = Text(node, "htmlBody");
  item.rtfBody = Text(node, "rtfBody");
  const std::string compression = Text(node, "rtfCompression", "compressed");
  if (compression != "compressed" && compression != "none")
    throw std::runtime_error("\"rtfCompression\" is \"compressed\" or \"none\", not \"" + compression + "\"");
  item.rtfUncompressed = compression == "none";
  item.transportHeaders = Text(node, "transportHeaders");
  // A present sentTime must parse; an absent one leaves sentTimeUtc unset.
  if (node.contains("sentTime")) {
    const std::string text = Text(node, "sentTime");
    item.sentTimeUtc = ParseUtcTimestamp(text);
    if (!item.sentTimeUtc) throw std::runtime_error("\"sentTime\" is not a date: " + text);
  }
  item.sizeHint = static_cast<int32_t>(Number(node, "size", 0));
  item.copies = static_cast<int32_t>(Number(node, "copies", 1));
  // copies defaults to 1; 0 or less raises.
  if (item.copies < 1) throw std::runtime_error("\"copies\" must be 1 or more");
  if (node.contains("attachments")) {
    // Attachments are parsed at the item's own depth; ParseAttachment adds one only when it
    // embeds.
    for (const auto& a : node["attachments"]) item.attachments.push_back(ParseAttachment(a, depth));
  }
  return item;
}

FolderDescription ParseFolder(const json& node) {
  if (!node.is_object()) throw std::runtime_error("a folder must be an object");
  FolderDescription folder;
  folder.name = Text(node, "name");
  // A folder without a name, or with an empty one, raises.
  if (folder.name.empty()) throw std::runtime_error("a folder needs a \"name\"");
  folder.containerClass = Text(node, "containerClass", folder.containerClass);
  if (node.contains("items"))
    for (const auto& i : node["items"]) folder.items.push_back(ParseItem(i, 0));
  if (node.contains("folders"))
    for (const auto& f : node["folders"]) folder.folders.push_back(ParseFolder(f));
  return folder;
}

}  // namespace

std::optional<int64_t> ParseUtcTimestamp(const std::string& text) {
  int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
  char tail = 0;
  int n = std::sscanf(text.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d%c", &y, &mo, &d, &h, &mi, &s, &tail);
  // Accepts YYYY-MM-DD, either alone or followed by THH:MM:SS with an optional Z. A date alone is
  // midnight; four or five fields give nullopt.
  if (n < 3) return std::nullopt;
  if (n == 3) h = mi = s = 0;
  else if (n < 6) return std::nullopt;
  // After the seconds, any character other than Z gives nullopt.
  if (n == 7 && tail != 'Z') return std::nullopt;
  // The day is checked against DaysInMonth for that year and month, so February 30 is refused.
  if (mo < 1 || mo > 12 || d < 1 || d > DaysInMonth(y, mo) || h > 23 || mi > 59 || s > 59)
    return std::nullopt;
  // The day count from DaysFromCivil, less 25569, is scaled to seconds and the time of day added:
  // 01:02:03 adds 3723.
  const int64_t unixDays = DaysFromCivil(y, mo, d) - 25569;
  return unixDays * 86400 + h * 3600 + mi * 60 + s;
}

MailboxDescription ParseMailboxDescription(const std::string& jsonText) {
  json root;
  try {
    // A JSON parse error is rethrown as std::runtime_error carrying its message.
    root = json::parse(jsonText);
  } catch (const json::parse_error& e) {
    throw std::runtime_error(std::string("not valid JSON: ") + e.what());
  }
  if (!root.is_object()) throw std::runtime_error("the description must be a JSON object");
  MailboxDescription box;
  const std::string format = Text(root, "format", "unicode");
  if (format == "unicode") box.format = PstFormat::kUnicode;
  else if (format == "ansi") box.format = PstFormat::kAnsi;
  else if (format == "ost4k") box.format = PstFormat::kUnicode4k;
  else throw std::runtime_error("\"format\" must be \"unicode\", \"ansi\" or \"ost4k\"");
  box.displayName = Text(root, "displayName", box.displayName);
  if (root.contains("folders"))
    for (const auto& f : root["folders"]) box.folders.push_back(ParseFolder(f));
  return box;
}

MailboxDescription LoadMailboxDescription(const std::string& path) {
  // Binary mode hands the file's bytes to the parser unchanged.
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  std::ostringstream text;
  text << in.rdbuf();
  return ParseMailboxDescription(text.str());
}

}  // namespace quillmere::store
