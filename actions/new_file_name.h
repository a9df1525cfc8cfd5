#pragma once
// Names of the new files: `<source base name>-deduplicated.pst` in the
// chosen folder, then `-2`, `-3`... An existing file is never replaced: the
// finished copy is linked under the first free name, never renamed over one.
#include <string>

namespace quillmere::actions {

// The source's file name without its folder and its extension, with
// "-deduplicated": "/mail/a.pst" gives "a-deduplicated".
std::string NewFileBase(const std::string& sourcePath);

// The n-th name for base in folder: base.pst for 1, base-n.pst from 2.
std::string CandidatePath(const std::string& folder, const std::string& base, int n);

// A name in folder for the copy while it is being written, recognisable as
// ours and free when this is called.
std::string TemporaryPath(const std::string& folder, const std::string& base);

// Gives the complete file at temporaryPath the first free candidate name
// and removes the temporary name. Returns the new path, or the empty text
// with *error set (the temporary file is then left for the caller).
std::string PublishUnderFreeName(const std::string& temporaryPath, const std::string& folder,
                                 const std::string& base, std::string* error);

}  // namespace quillmere::actions
