#pragma once
// Work on a list split among a few threads, each thread taking one
// contiguous share of it in order, so that each reads its part of a file
// from start to end. The outcome does not depend on timing: the exception
// raised is the one of the lowest index that fails, as if one thread had
// worked through the list.
#include <cstddef>
#include <cstdint>
#include <functional>

namespace quillmere::pst::ndb {

// The cores this process may run on (its affinity mask), at most `cap`;
// at least 1.
int UsableCores(int cap);

// Calls visit(i) for every i in [0, count) on `threads` threads (the calling
// thread one of them), the shares holding about the same sum of weight(i).
// A share stops at its first exception, or once a share before it has
// failed; the first failing share's exception is rethrown when all have
// stopped.
void VisitInOrderedShares(size_t count, int threads, const std::function<uint64_t(size_t)>& weight,
                          const std::function<void(size_t)>& visit);

}  // namespace quillmere::pst::ndb
