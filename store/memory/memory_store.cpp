/*
 * Keeps mail files in memory as folder trees built from mailbox descriptions, and serves them
 * through the store interfaces. AddFile builds a file's tree, numbering its items and giving each
 * a size. A session from the factory opens a file by its path, and the store, folders, lists and
 * items it hands out are views into that tree. Each operation first passes its name and a key (a
 * folder path, the item's subject, or empty text) to the shared FaultPlan's Check, which can raise
 * StoreError; the public operations then apply their repeat-once rules to that failure.
 */
#include "store/memory/memory_store.h"

#include <cstdio>
#include <vector>

#include "pst/rtf/rtf_body.h"
#include "store/folder_path.h"

namespace quillmere::store {

// One item as the store hands it out: its description, the ID that AddFolder gives it and the size
// from ComputedSize.
struct MemoryItem {
  ItemDescription fields;
  std::string id;
  int32_t size = 0;
};

struct MemoryFolderNode {
  std::string path;
  std::vector<MemoryItem> items;
  std::vector<std::unique_ptr<MemoryFolderNode>> children;
};

// One added file: its format and its folder tree. Store objects share it through a pointer to a
// const file and hold plain references into its tree.
struct MemoryFile {
  int32_t pstType = kPstTypeUnicode;
  std::unique_ptr<MemoryFolderNode> root;
};

namespace {

using Faults = std::shared_ptr<FaultPlan>;
using File = std::shared_ptr<const MemoryFile>;

// A positive sizeHint is used as is. Otherwise the size is 256 plus the lengths of the texts, plus
// each attachment: an embedded message's own computed size, else its given size, else its byte
// count. A subject of 10 bytes and a body of 100 bytes with nothing else give 366. Sums past
// 0x7FFFFFFF are held at that value.
int32_t ComputedSize(const ItemDescription& d) {
  if (d.sizeHint > 0) return d.sizeHint;
  size_t size = 256 + d.subject.size() + d.body.size() + d.htmlBody.size() + d.transportHeaders.size() +
                d.senderEmail.size() + d.senderName.size() + d.receivedByName.size();
  for (const auto& a : d.attachments) {
    if (a.embedded) size += static_cast<size_t>(ComputedSize(*a.embedded));
    else size += a.size ? *a.size : a.bytes.size();
  }
  return static_cast<int32_t>(size > 0x7FFFFFFF ? 0x7FFFFFFF : size);
}

// Adds a folder and then, depth-first, its subfolders. nextId runs through the whole file, so a
// folder's items are numbered before its subfolders' items. Each copy is its own item, with IDs
// m000001, m000002 and so on, and copies of 0 add none.
void AddFolder(MemoryFolderNode& parent, const FolderDescription& d, int& nextId) {
  auto node = std::make_unique<MemoryFolderNode>();
  node->path = ChildFolderPath(parent.path, d.name);
  for (const auto& item : d.items) {
    for (int32_t c = 0; c < item.copies; ++c) {
      char id[32];
      std::snprintf(id, sizeof id, "m%06d", nextId++);
      node->items.push_back({item, id, ComputedSize(item)});
    }
  }
  for (const auto& child : d.folders) AddFolder(*node, child, nextId);
  parent.children.push_back(std::move(node));
}

// Every read first checks the fault plan under its operation name, with the item's subject as the
// key, so a planned fault raises before any value is given.
class MemoryItemObject final : public MailItem {
 public:
  MemoryItemObject(File file, const MemoryItem& item, Faults faults)
      : m_file(std::move(file)), m_item(item), m_faults(std::move(faults)) {}

  std::string GetItemClass() override { return Read("GetItemClass", m_item.fields.messageClass); }
  OleDate GetSentTime() override {
    Check("GetSentTime");
    return m_item.fields.sentTimeUtc ? OleDate::FromUnixUtc(*m_item.fields.sentTimeUtc) : OleDate();
  }
  // Without a plain-text or HTML body, the item's RTF body stands in, as
  // in a file.
  std::string GetBodyText() override {
    std::string body = Read("GetBodyText", m_item.fields.body);
    // The RTF body stands in only when the plain-text body is empty and the RTF body is not, and
    // it is parsed anew on each call.
    if (body.empty() && !m_item.fields.rtfBody.empty())
      body = pst::rtf::PlainTextOfRtfBody(pst::rtf::ReadRtfBody(m_item.fields.rtfBody));
    return body;
  }
  std::string GetAlternateBodyText() override {
    std::string html = Read("GetAlternateBodyText", m_item.fields.htmlBody);
    if (html.empty() && !m_item.fields.rtfBody.empty())
      html = pst::rtf::HtmlOfRtfBody(pst::rtf::ReadRtfBody(m_item.fields.rtfBody));
    return html;
  }
  std::string GetRtfBody() override { return Read("GetRtfBody", m_item.fields.rtfBody); }
  std::string GetSubject() override { return Read("GetSubject", m_item.fields.subject); }
  std::string GetSenderEmailAddress() override {
    return Read("GetSenderEmailAddress", m_item.fields.senderEmail);
  }
  std::string GetSenderName() override { return Read("GetSenderName", m_item.fields.senderName); }
  std::string GetReceiverName() override { return Read("GetReceiverName", m_item.fields.receivedByName); }
  std::string ReadInternetHeader() override {
    return Read("ReadInternetHeader", m_item.fields.transportHeaders);
  }
  std::string GetItemId() override { return Read("GetItemId", m_item.id); }
  int32_t GetSize() override {
    Check("GetSize");
    return m_item.size;
  }

 protected:
  int32_t DoGetAttachmentCount() override {
    // Faults for this count are planned under "GetAttachments", not under the public method's
    // name.
    Check("GetAttachments");
    return static_cast<int32_t>(m_item.fields.attachments.size());
  }

 private:
  void Check(const char* operation) { m_faults->Check(operation, m_item.fields.subject); }
  std::string Read(const char* operation, const std::string& value) {
    Check(operation);
    return value;
  }

  // Holding the file keeps alive the item that m_item refers to, for as long as this object
  // exists.
  File m_file;
  const MemoryItem& m_item;
  Faults m_faults;
};

class MemoryItemList final : public ItemList {
 public:
  MemoryItemList(File file, const MemoryFolderNode& folder, Faults faults)
      : m_file(std::move(file)), m_folder(folder), m_faults(std::move(faults)) {}

 protected:
  int32_t DoGetCount() override {
    m_faults->Check("GetCount", m_folder.path);
    return static_cast<int32_t>(m_folder.items.size());
  }
  std::unique_ptr<MailItem> DoGetItem(int32_t index) override {
    m_faults->Check("GetItem", m_folder.path);
    // Indexes run from 1. An index of 0 or past the count raises, which GetItem repeats once and
    // then turns into no object.
    if (index < 1 || index > static_cast<int32_t>(m_folder.items.size()))
      throw StoreError("item index out of range");
    return std::make_unique<MemoryItemObject>(m_file, m_folder.items[index - 1], m_faults);
  }

 private:
  File m_file;
  const MemoryFolderNode& m_folder;
  Faults m_faults;
};

class MemoryFolderObject;

class MemoryFolderList final : public FolderList {
 public:
  MemoryFolderList(File file, const MemoryFolderNode& folder, Faults faults)
      : m_file(std::move(file)), m_folder(folder), m_faults(std::move(faults)) {}

 protected:
  int32_t DoGetCount() override {
    m_faults->Check("GetCount", m_folder.path);
    return static_cast<int32_t>(m_folder.children.size());
  }
  std::unique_ptr<MailFolder> DoGetItem(int32_t index) override;

 private:
  File m_file;
  const MemoryFolderNode& m_folder;
  Faults m_faults;
};

class MemoryFolderObject final : public MailFolder {
 public:
  MemoryFolderObject(File file, const MemoryFolderNode& folder, Faults faults)
      : m_file(std::move(file)), m_folder(folder), m_faults(std::move(faults)) {}

 protected:
  std::string DoGetFolderPath() override {
    m_faults->Check("GetFolderPath", m_folder.path);
    return m_folder.path;
  }
  std::unique_ptr<FolderList> DoGetFolders() override {
    m_faults->Check("GetFolders", m_folder.path);
    return std::make_unique<MemoryFolderList>(m_file, m_folder, m_faults);
  }
  std::unique_ptr<ItemList> DoGetItems() override {
    m_faults->Check("GetItems", m_folder.path);
    return std::make_unique<MemoryItemList>(m_file, m_folder, m_faults);
  }

 private:
  File m_file;
  const MemoryFolderNode& m_folder;
  Faults m_faults;
};

std::unique_ptr<MailFolder> MemoryFolderList::DoGetItem(int32_t index) {
  m_faults->Check("GetItem", m_folder.path);
  // As for items, indexes run from 1, and an index out of range raises.
  if (index < 1 || index > static_cast<int32_t>(m_folder.children.size()))
    throw StoreError("folder index out of range");
  return std::make_unique<MemoryFolderObject>(m_file, *m_folder.children[index - 1], m_faults);
}

class MemoryPstStore final : public PstStore {
 public:
  MemoryPstStore(File file, Faults faults, bool itemsOnAnyThread)
      : m_file(std::move(file)), m_faults(std::move(faults)), m_itemsOnAnyThread(itemsOnAnyThread) {}
  std::string ReaderName() const override { return "memory"; }
  bool ItemsReadableOnAnyThread() const override { return m_itemsOnAnyThread; }

 protected:
  int32_t DoGetPstType() override {
    // Store-level faults are keyed by the root folder's path.
    m_faults->Check("GetPstType", m_file->root->path);
    return m_file->pstType;
  }
  std::unique_ptr<MailFolder> DoGetRootFolder() override {
    m_faults->Check("GetRootFolder", m_file->root->path);
    return std::make_unique<MemoryFolderObject>(m_file, *m_file->root, m_faults);
  }

 private:
  File m_file;
  Faults m_faults;
  bool m_itemsOnAnyThread;
};

class MemorySession final : public StoreSession {
 public:
  MemorySession(const std::map<std::string, File>& files, Faults faults, std::string version, bool itemsOnAnyThread)
      : m_files(files), m_faults(std::move(faults)), m_version(std::move(version)),
        m_itemsOnAnyThread(itemsOnAnyThread) {}

 protected:
  std::string DoGetMailClientVersion() override {
    m_faults->Check("GetMailClientVersion", "");
    return m_version;
  }
  std::unique_ptr<PstStore> DoOpenPstStore(const std::string& path) override {
    m_faults->Check("OpenPstStore", path);
    auto it = m_files.find(path);
    if (it == m_files.end()) throw StoreError("no such file: " + path);
    // The opened file is remembered so GetFolderFromPath can walk it; opening another file
    // replaces it.
    m_open = it->second;
    return std::make_unique<MemoryPstStore>(m_open, m_faults, m_itemsOnAnyThread);
  }
  std::unique_ptr<MailFolder> DoGetFolderFromPath(const std::string& path) override {
    m_faults->Check("GetFolderFromPath", path);
    // A path cannot be resolved before any store is opened, so the call raises.
    if (!m_open) throw StoreError("no store is open");
    return FindFolderByPath(std::make_unique<MemoryFolderObject>(m_open, *m_open->root, m_faults), path);
  }
  bool DoGetLoggedOn() override {
    m_faults->Check("GetLoggedOn", "");
    return m_loggedOn;
  }
  void DoLogOff() override {
    m_faults->Check("LogOff", "");
    m_loggedOn = false;
  }

 private:
  // This is the factory's own map, held by reference, so the session must not outlive its factory,
  // and files the factory adds later can be opened through it.
  const std::map<std::string, File>& m_files;
  Faults m_faults;
  std::string m_version;
  File m_open;
  // A session starts logged on, and LogOff only clears this flag.
  bool m_loggedOn = true;
  bool m_itemsOnAnyThread;
};

}  // namespace

// One fault plan is shared by the factory and every object it creates, so a fault set on the plan
// reaches all of them.
MemoryStoreFactory::MemoryStoreFactory() : m_faults(std::make_shared<FaultPlan>()) {}
MemoryStoreFactory::~MemoryStoreFactory() = default;

// Builds the tree: under the root, a top folder holding a Deleted Items folder unless the
// description already has one, then the described folders in order, and beside it a Search Root
// folder. IDs restart at 1 for each file, and adding a path again replaces its file.
void MemoryStoreFactory::AddFile(const std::string& path, const MailboxDescription& box) {
  auto file = std::make_shared<MemoryFile>();
  file->pstType = box.format == PstFormat::kAnsi ? kPstTypeAnsi : kPstTypeUnicode;
  file->root = std::make_unique<MemoryFolderNode>();
  file->root->path = RootFolderPath(box.displayName);
  int nextId = 1;
  FolderDescription top{"Top of Personal Folders", "", {}, {}};
  bool hasDeletedItems = false;
  for (const auto& f : box.folders) hasDeletedItems |= f.name == "Deleted Items";
  if (!hasDeletedItems) top.folders.push_back({"Deleted Items", "IPF.Note", {}, {}});
  top.folders.insert(top.folders.end(), box.folders.begin(), box.folders.end());
  AddFolder(*file->root, top, nextId);
  AddFolder(*file->root, {"Search Root", "", {}, {}}, nextId);
  m_files[path] = std::move(file);
}

std::unique_ptr<StoreSession> MemoryStoreFactory::CreateStoreSession() {
  try {
    // A planned fault here gives no session rather than raising, and only sessions actually
    // created are counted.
    m_faults->Check("CreateStoreSession", "");
  } catch (const StoreError&) {
    return nullptr;
  }
  ++m_sessions;
  return std::make_unique<MemorySession>(m_files, m_faults, m_version, m_itemsOnAnyThread);
}

}  // namespace quillmere::store
