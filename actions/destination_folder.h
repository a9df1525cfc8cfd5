#pragma once
// The folder new PST files are made in, checked before anything is read.
#include <string>

namespace quillmere::actions {

// The empty text when new files can be made in `folder`; otherwise the
// message that says why not (missing, not a folder, cannot be written).
std::string CheckDestinationFolder(const std::string& folder);

}  // namespace quillmere::actions
