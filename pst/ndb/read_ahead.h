#pragma once
// Reads of a file that run on in order are served from a window of the
// file read ahead in one pread; scattered reads read only what they ask
// for. A whole-file walk (a copy, a verification) then makes a few
// thousand large reads instead of one small read per block, while a scan
// that reads a few blocks of each message reads no more than it needs.
//
// The windows belong to the calling thread (two of them, for two files
// read in turn), so threads never share one, and each is tied to a
// database by its number, never by its address: a window of a database
// that is gone is never served for another one.
#include <cstddef>
#include <cstdint>

namespace quillmere::pst::ndb {

// Reads `size` bytes at `offset` of the file open as `fd`, `fileSize`
// bytes long, for the database numbered `database` (unique for the
// process's life). The caller has checked that the bytes lie inside
// fileSize; a file that turns out shorter raises FormatError.
void ReadAhead(uint64_t database, int fd, uint64_t fileSize, uint64_t offset, uint8_t* out, size_t size);

// What the calling thread has asked of the file system through ReadAhead:
// the preads made and the bytes they read.
struct ReadAheadCounts {
  uint64_t preads = 0;
  uint64_t bytes = 0;
};
ReadAheadCounts ThisThreadsReadAheadCounts();

}  // namespace quillmere::pst::ndb
