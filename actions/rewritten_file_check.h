#pragma once
// The check a rewritten file passes before it replaces the original: it is
// sound (our verifier), our reader opens it, nothing of the original was
// lost on the way, and its folders, messages and the plan's edits are what
// the plan says.
#include <string>

#include "actions/new_file_check.h"
#include "pst/messaging/pst_copier.h"

namespace quillmere::actions {

// The empty text when the file at newPath may replace the original;
// otherwise what is wrong.
std::string CheckRewrittenFile(const NodeCounts& source, const std::string& newPath, const pst::CopyPlan& plan,
                               const pst::CopyResult& result);

}  // namespace quillmere::actions
