#pragma once
// 8-bit text in a code page that iconv reads, as UTF-8.
#include <iconv.h>

#include <cstddef>
#include <string>

namespace quillmere {

// Converts `size` bytes through `cd` (opened to "UTF-8"), appending to
// `out`. A byte the code page does not map, or a lead byte without its
// trail, gives U+FFFD and the conversion goes on after it. The
// descriptor's state is reset first.
void AppendThroughIconv(iconv_t cd, const char* data, size_t size, std::string& out);

}  // namespace quillmere
