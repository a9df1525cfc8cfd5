/*
 * Makes the new file's base name, its numbered candidate names and a temporary name, and publishes
 * a finished copy under the first free candidate without ever replacing an existing file.
 */
#include "actions/new_file_name.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace quillmere::actions {
namespace {

constexpr int kMaxCandidates = 100000;

std::string InFolder(const std::string& folder, const std::string& name) {
  if (folder.empty()) return name;
  return folder.back() == '/' ? folder + name : folder + "/" + name;
}

bool Exists(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

}  // namespace

std::string NewFileBase(const std::string& sourcePath) {
  std::string name = sourcePath;
  if (const auto slash = name.rfind('/'); slash != std::string::npos) name = name.substr(slash + 1);
  // `dot > 0` keeps a name that only starts with a dot whole: "/mail/a.b.pst" gives "a.b", but
  // ".pst" stays ".pst".
  if (const auto dot = name.rfind('.'); dot != std::string::npos && dot > 0) name.resize(dot);
  return name + "-deduplicated";
}

std::string CandidatePath(const std::string& folder, const std::string& base, int n) {
  // n of 1 or less gives base.pst; n = 3 gives base-3.pst.
  return InFolder(folder, n <= 1 ? base + ".pst" : base + "-" + std::to_string(n) + ".pst");
}

std::string TemporaryPath(const std::string& folder, const std::string& base) {
  // The leading dot hides the file, and the process id separates the temporary files of concurrent
  // runs.
  const std::string stem = InFolder(folder, "." + base + ".pst.quillmere-partial-" + std::to_string(::getpid()));
  // There is no upper bound; lstat counts a dangling link as taken. The name is only free when
  // checked, not reserved.
  for (int n = 1;; ++n) {
    const std::string path = stem + "-" + std::to_string(n);
    if (!Exists(path)) return path;
  }
}

std::string PublishUnderFreeName(const std::string& temporaryPath, const std::string& folder,
                                 const std::string& base, std::string* error) {
  for (int n = 1; n <= kMaxCandidates; ++n) {
    const std::string candidate = CandidatePath(folder, base, n);
    // A hard link is made only when the name is free, atomically.
    if (::link(temporaryPath.c_str(), candidate.c_str()) == 0) {
      ::unlink(temporaryPath.c_str());
      return candidate;
    }
    // The candidate is taken, so the next number is tried.
    if (errno == EEXIST) continue;
    // File systems without hard links: a rename that refuses to replace.
    if (errno == EPERM || errno == ENOTSUP || errno == EOPNOTSUPP) {
      // RENAME_NOREPLACE fails with EEXIST instead of replacing an existing candidate.
      if (::renameat2(AT_FDCWD, temporaryPath.c_str(), AT_FDCWD, candidate.c_str(), RENAME_NOREPLACE) == 0)
        return candidate;
      if (errno == EEXIST) continue;
    }
    // Any other error stops at the first failing candidate and leaves the temporary file in place.
    if (error) *error = "cannot name the new file " + candidate + ": " + std::strerror(errno);
    return "";
  }
  if (error) *error = "no free name for the new file in " + folder;
  return "";
}

}  // namespace quillmere::actions
