#include "pst/ndb/crc.h"

#include <libdeflate.h>

namespace quillmere::pst::ndb {

// libdeflate's CRC-32 is the same polynomial, computed with carry-less
// multiplication where the processor has it (about ten times the speed of
// a table over a whole file); it inverts the value before and after, which
// the format does not, so both inversions are undone here.
uint32_t ComputeCrc(uint32_t crc, const void* data, size_t size) { return ~libdeflate_crc32(~crc, data, size); }

}  // namespace quillmere::pst::ndb
