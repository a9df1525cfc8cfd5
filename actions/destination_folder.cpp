/*
 * Decides whether new PST files can be made in a folder, returning an empty string when they can
 * and a message for the user when they cannot. It checks with stat that the path exists and is a
 * directory, then tests writing by creating and removing a probe file there.
 */
#include "actions/destination_folder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace quillmere::actions {

std::string CheckDestinationFolder(const std::string& folder) {
  if (folder.empty()) return "Please select valid destination path to save new PST files.";
  struct stat st {};
  if (::stat(folder.c_str(), &st) != 0)
    return "The folder for new PST files cannot be used: " + folder + " (" + std::strerror(errno) + ")";
  if (!S_ISDIR(st.st_mode)) return "The folder for new PST files is not a folder: " + folder;
  // Make and remove a file there: permissions, a read-only mount and
  // access lists all answer the same way.
  std::string probe = folder;
  // The path is known to be non-empty here, so back() is valid; a separator is added only when
  // missing.
  if (probe.back() != '/') probe += '/';
  probe += ".quillmere-probe-" + std::to_string(::getpid());
  // O_EXCL makes the open fail rather than reuse a file already at that name, and the process id
  // keeps probes of separate processes apart.
  const int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) {
    if (errno == EEXIST) return "";
    return "The folder for new PST files cannot be written: " + folder + " (" + std::strerror(errno) + ")";
  }
  ::close(fd);
  ::unlink(probe.c_str());
  return "";
}

}  // namespace quillmere::actions
