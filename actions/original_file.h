#pragma once
// The original file of a rewrite and the names beside it: what it was at
// the scan (to see whether it changed since), the temporary name its new
// version is written under, the backup of its original bytes, and the
// replacement that keeps FILE, at every instant, either its original bytes
// or the complete new file.
#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>

namespace quillmere::actions {

struct FileIdentity {
  uint64_t size = 0;
  int64_t mtimeNs = 0;
  uint64_t inode = 0;
  std::string head;  // the first bytes: the header and its CRCs
  friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};

// None when the file cannot be read.
std::optional<FileIdentity> IdentityOf(const std::string& path);

// `<file>.quillmere-partial-<pid>`: the new file while it is written.
std::string PartialPath(const std::string& file);
// `<file>.quillmere-backup-<YYYYMMDD-HHMMSS>` (then -2, -3...), free when
// this is called.
std::string BackupPath(const std::string& file, int64_t unixSeconds);

// Removes what a killed run left beside `file`: partial files whose process
// is gone, and backup names that are only another link to `file` itself (a
// run killed between making the backup and replacing the file; they hold
// no bytes of their own). A backup with bytes of its own is never removed.
// Returns how many names were removed.
int CleanLeftovers(const std::string& file);

// Makes `backup` hold the original bytes of `file` (a hard link where the
// file system has them, else a copy written under a temporary name and
// renamed), then renames the complete `newFile` over `file`, giving it the
// original's permissions, and syncs the folder. The empty text on success,
// else what failed; FILE then still holds its original bytes.
std::string ReplaceKeepingBackup(const std::string& file, const std::string& newFile, const std::string& backup);

// Bytes free for an unprivileged writer in the folder; none when unknown.
std::optional<uint64_t> FreeSpaceIn(const std::string& folder);

std::string FolderOf(const std::string& file);

}  // namespace quillmere::actions
