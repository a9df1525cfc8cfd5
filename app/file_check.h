#pragma once
// Whether a file named by the user can be read at all, before it is read as
// a PST file, and the message that says why not.
#include <optional>
#include <string>

namespace quillmere {

// Why the file cannot be read ("No such file or directory", "it is a
// directory", "Permission denied", ...); none when it can be opened for
// reading.
std::optional<std::string> WhyFileUnreadable(const std::string& path);

// "Cannot read the file PATH: WHY." - the message box text and report line
// for such a file.
std::string UnreadableFileText(const std::string& path, const std::string& why);

}  // namespace quillmere
