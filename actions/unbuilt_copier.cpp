// Stands in for the PST copier while this build's PST library has none:
// a run then says that no new file could be made, and makes none.
#include "pst/messaging/pst_copier.h"

namespace quillmere::pst {

CopyResult CopyPst(const std::string&, const std::string&, const CopyPlan&, CopyProgress*) {
  throw CopyError("this build has no PST copier");
}

}  // namespace quillmere::pst
