/*
 * File-system helpers for replacing a file in place: identifying a file, naming partial and backup
 * files beside it, clearing leftovers of earlier runs, and swapping a new file in while keeping
 * the original's bytes as a backup. ReplaceKeepingBackup makes the backup and syncs the folder
 * before the rename, and syncs again after it, so the original's name always refers to complete
 * bytes. Partial names carry the process id and backup names a local timestamp; CleanLeftovers
 * uses both marks to decide what it may delete.
 */
#include "actions/original_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <vector>

namespace quillmere::actions {
namespace {

constexpr size_t kHeadBytes = 4096;
constexpr const char* kPartialMark = ".quillmere-partial-";
constexpr const char* kBackupMark = ".quillmere-backup-";

std::string NameOf(const std::string& file) {
  const size_t slash = file.rfind('/');
  return slash == std::string::npos ? file : file.substr(slash + 1);
}

// An fsync on the folder makes name changes durable; false when the folder cannot be opened or
// synced.
bool SyncFolder(const std::string& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool ok = ::fsync(fd) == 0;
  ::close(fd);
  return ok;
}

// Only all-digit text counts; signal 0 only tests, and only ESRCH means no such process, so a
// process of another user (EPERM) counts as alive.
bool ProcessGone(const std::string& pidText) {
  if (pidText.empty() || pidText.find_first_not_of("0123456789") != std::string::npos) return false;
  const long pid = std::strtol(pidText.c_str(), nullptr, 10);
  if (pid <= 0) return false;
  return ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
}

std::string SystemError(const std::string& what) { return what + ": " + std::strerror(errno); }

// A copy of the bytes, for file systems without hard links.
std::string CopyBytes(const std::string& from, const std::string& to) {
  // Bytes go to `to` plus ".partial", opened with O_EXCL, and are synced before the rename, so
  // `to` appears only when complete; on any error the partial file is removed.
  const std::string partial = to + ".partial";
  const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return SystemError("the original cannot be read");
  const int out = ::open(partial.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (out < 0) {
    ::close(in);
    return SystemError("the backup cannot be made");
  }
  std::vector<char> buffer(1 << 20);
  std::string error;
  for (;;) {
    const ssize_t n = ::read(in, buffer.data(), buffer.size());
    if (n < 0) {
      error = SystemError("the original cannot be read");
      break;
    }
    if (n == 0) break;
    // Loops until the whole chunk is written, since write may write fewer bytes than asked.
    for (ssize_t done = 0; done < n;) {
      const ssize_t w = ::write(out, buffer.data() + done, static_cast<size_t>(n - done));
      if (w < 0) {
        error = SystemError("the backup cannot be written");
        break;
      }
      done += w;
    }
    if (!error.empty()) break;
  }
  if (error.empty() && ::fsync(out) != 0) error = SystemError("the backup cannot be written");
  ::close(in);
  ::close(out);
  if (error.empty() && ::rename(partial.c_str(), to.c_str()) != 0) error = SystemError("the backup cannot be named");
  if (!error.empty()) ::unlink(partial.c_str());
  return error;
}

}  // namespace

std::string FolderOf(const std::string& file) {
  const size_t slash = file.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : file.substr(0, slash);
}

std::optional<FileIdentity> IdentityOf(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    ::close(fd);
    return std::nullopt;
  }
  FileIdentity id;
  id.size = static_cast<uint64_t>(st.st_size);
  // Modification time as nanoseconds since the Unix epoch.
  id.mtimeNs = int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  id.inode = static_cast<uint64_t>(st.st_ino);
  id.head.resize(kHeadBytes);
  const ssize_t n = ::pread(fd, id.head.data(), kHeadBytes, 0);
  ::close(fd);
  // A failed read gives no identity; a file shorter than kHeadBytes gives a shorter head.
  if (n < 0) return std::nullopt;
  id.head.resize(static_cast<size_t>(n));
  return id;
}

std::string PartialPath(const std::string& file) { return file + kPartialMark + std::to_string(::getpid()); }

std::string BackupPath(const std::string& file, int64_t unixSeconds) {
  const time_t t = static_cast<time_t>(unixSeconds);
  struct tm local {};
  ::localtime_r(&t, &local);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
  const std::string base = file + kBackupMark + stamp;
  std::string candidate = base;
  struct stat st {};
  // If the timestamped name is taken, "-2" is appended, then "-3", until lstat finds no entry.
  for (int n = 2; ::lstat(candidate.c_str(), &st) == 0; ++n) candidate = base + "-" + std::to_string(n);
  return candidate;
}

int CleanLeftovers(const std::string& file) {
  const std::string folder = FolderOf(file);
  const std::string name = NameOf(file);
  struct stat original {};
  const bool haveOriginal = ::stat(file.c_str(), &original) == 0;
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return 0;
  std::vector<std::string> doomed;
  while (const dirent* e = ::readdir(dir)) {
    const std::string entry = e->d_name;
    // Only entries that start with the file's own name followed by one of the marks are
    // considered.
    if (entry.rfind(name, 0) != 0) continue;
    const std::string rest = entry.substr(name.size());
    const std::string path = folder + "/" + entry;
    if (rest.rfind(kPartialMark, 0) == 0) {
      std::string pid = rest.substr(std::strlen(kPartialMark));
      // A partial file is removed only when the process named in it is gone, so a running process
      // keeps its own.
      if (ProcessGone(pid)) doomed.push_back(path);
    } else if (rest.rfind(kBackupMark, 0) == 0 && haveOriginal) {
      struct stat st {};
      // A backup is removed only when it is the original's very inode on the same device, a hard
      // link whose bytes stay in the original; a byte-copy backup is kept.
      if (::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_ino == original.st_ino &&
          st.st_dev == original.st_dev)
        doomed.push_back(path);
    }
  }
  ::closedir(dir);
  int removed = 0;
  for (const std::string& path : doomed)
    if (::unlink(path.c_str()) == 0) ++removed;
  // The folder is synced only when something was removed.
  if (removed > 0) SyncFolder(folder);
  return removed;
}

std::string ReplaceKeepingBackup(const std::string& file, const std::string& newFile, const std::string& backup) {
  const std::string folder = FolderOf(file);
  struct stat st {};
  if (::stat(file.c_str(), &st) != 0) return SystemError("the original cannot be found");
  // The backup is a hard link; only EPERM, EOPNOTSUPP and EMLINK fall back to a byte copy, and any
  // other error returns before the original is touched.
  if (::link(file.c_str(), backup.c_str()) != 0) {
    if (errno != EPERM && errno != EOPNOTSUPP && errno != EMLINK) return SystemError("the backup cannot be made");
    if (std::string error = CopyBytes(file, backup); !error.empty()) return error;
  }
  // The backup's name is made durable before the original's name moves to the new file.
  if (!SyncFolder(folder)) return SystemError("the folder cannot be synced");
  ::chmod(newFile.c_str(), st.st_mode & 07777);
  if (::geteuid() == 0) (void)!::chown(newFile.c_str(), st.st_uid, st.st_gid);
  // The rename replaces the original's name in one step, and the original's bytes survive under
  // the backup name.
  if (::rename(newFile.c_str(), file.c_str()) != 0) return SystemError("the new file cannot take the original's name");
  if (!SyncFolder(folder)) return SystemError("the folder cannot be synced after the replacement");
  return "";
}

std::optional<uint64_t> FreeSpaceIn(const std::string& folder) {
  struct statvfs vfs {};
  if (::statvfs(folder.c_str(), &vfs) != 0) return std::nullopt;
  // Space available to unprivileged users: free blocks times the fragment size.
  return uint64_t(vfs.f_bavail) * uint64_t(vfs.f_frsize);
}

}  // namespace quillmere::actions
