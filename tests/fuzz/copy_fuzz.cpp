// Fuzz target: bytes copied into a new file by our PST copier, with every
// tenth message left out. The copy must never crash or hang; when it
// completes, the new file must pass our verifier, open in our reader and
// in libpff wherever the source did, and read through both the way the
// preview and the scan read.
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>

#include "pst/messaging/nids.h"
#include "pst/messaging/pst_copier.h"
#include "pst/ndb/ndb_verifier.h"
#include "pst/ndb/node_database.h"
#include "store/fast/fast_store.h"
#include "store/libpff/libpff_store.h"
#include "tests/fuzz/store_walk.h"

namespace {

// A private folder for the source and the copy, removed when the process
// ends normally (a crash keeps it, with the input that caused it).
class ScratchFolder {
 public:
  ScratchFolder() {
    if (!::mkdtemp(path_.data())) std::abort();
  }
  ~ScratchFolder() {
    ::unlink((path_ + "/source.pst").c_str());
    ::unlink((path_ + "/copy.pst").c_str());
    ::rmdir(path_.c_str());
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_ = "/tmp/qm-copy-fuzz-XXXXXX";
};

const std::string& Folder() {
  static const ScratchFolder folder;
  return folder.path();
}

bool Opens(quillmere::store::StoreSessionFactory& sessions, const std::string& path) {
  auto session = sessions.CreateStoreSession();
  return session && session->OpenPstStore(path) != nullptr;
}

[[noreturn]] void Fault(const char* what, const std::string& detail) {
  std::fprintf(stderr, "copy-fuzz: %s: %s\n", what, detail.c_str());
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace quillmere;
  static store::FastSessionFactory fast;
  static store::LibpffSessionFactory libpff;
  const std::string source = Folder() + "/source.pst";
  const std::string copy = Folder() + "/copy.pst";
  {
    std::ofstream out(source, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), std::streamsize(size));
  }
  ::unlink(copy.c_str());

  pst::CopyPlan plan;
  try {
    pst::ndb::NodeDatabase db(source);
    int n = 0;
    db.ForEachNodeSkippingDamage(
        [&](const pst::ndb::NbtEntry& e) {
          if (pst::nids::TypeOf(e.nid) == pst::nids::kTypeNormalMessage && n++ % 10 == 0) plan.leaveOut.insert(e.nid);
        },
        [](const std::string&) {});
  } catch (const pst::FormatError&) {
  }

  try {
    pst::CopyPst(source, copy, plan);
  } catch (const pst::CopyError& e) {
    Fault("the copy could not be written", e.what());
  } catch (const pst::FormatError&) {
    if (::access(copy.c_str(), F_OK) == 0) Fault("a refused copy left a file behind", copy);
    return 0;
  }
  try {
    pst::ndb::VerifyFile(copy);
  } catch (const pst::FormatError& e) {
    Fault("the copy does not verify", e.what());
  }
  if (Opens(fast, source) && !Opens(fast, copy)) Fault("our reader opens the source but not the copy", copy);
  if (Opens(libpff, source) && !Opens(libpff, copy)) Fault("libpff opens the source but not the copy", copy);
  fuzz::WalkStoreLikePreviewAndScan(fast, copy);
  fuzz::WalkStoreLikePreviewAndScan(libpff, copy);
  return 0;
}
