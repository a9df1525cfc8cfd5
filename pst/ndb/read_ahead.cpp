#include "pst/ndb/read_ahead.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <string>

#include "pst/ndb/format.h"

namespace quillmere::pst::ndb {
namespace {

// The file is seen as chunks of kChunk bytes. A chunk is read whole into a
// window once reads ask for a fair part of it (kDense bytes), or at once
// when a chunk beside it was read densely: a walk in file order then reads
// every chunk in one pread, while a scan that asks for a few small blocks
// here and there reads only those. The chunk stays inside a core's cache,
// so the copies out of a window are cheap.
constexpr uint64_t kChunk = 256u << 10;
constexpr uint64_t kDense = kChunk / 2;

struct Window {
  uint64_t chunk = 0;
  uint64_t start = 0;  // file offset of bytes[0]
  size_t size = 0;     // bytes held from start; 0: empty
  uint64_t asked = 0;  // bytes asked of this chunk since it was read
  uint64_t lastUse = 0;
  std::unique_ptr<uint8_t[]> bytes;
};

// Chunks asked of lately, read into a window or not.
struct Recent {
  uint64_t chunk = ~uint64_t{0};
  uint64_t asked = 0;
  uint64_t lastUse = 0;
};

// What a thread knows of one database's file. Several windows, so a walk
// that steps back over a chunk's start, or walks that take turns (the
// blocks of the nodes and the pages of the two B-trees that list them),
// each still find their bytes.
struct FileState {
  uint64_t database = 0;  // 0: unused
  uint64_t lastUse = 0;
  Window windows[4];
  Recent recent[8];
};

struct ThreadState {
  FileState files[2];
  uint64_t uses = 0;
  ReadAheadCounts counts;
};

ThreadState& Mine() {
  thread_local ThreadState mine;
  return mine;
}

template <typename T, size_t N>
T& Oldest(T (&items)[N]) {
  T* oldest = &items[0];
  for (T& item : items)
    if (item.lastUse < oldest->lastUse) oldest = &item;
  return *oldest;
}

// The state of `database`, or the one used longest ago, emptied for it (its
// windows' storage is kept).
FileState& FileOf(ThreadState& mine, uint64_t database) {
  for (FileState& f : mine.files)
    if (f.database == database) {
      f.lastUse = ++mine.uses;
      return f;
    }
  FileState& f = Oldest(mine.files);
  f.database = database;
  f.lastUse = ++mine.uses;
  for (Window& w : f.windows) {
    w.size = 0;
    w.asked = 0;
    w.lastUse = 0;
  }
  for (Recent& r : f.recent) r = Recent{};
  return f;
}

Recent& RecentOf(ThreadState& mine, FileState& f, uint64_t chunk) {
  Recent* found = nullptr;
  for (Recent& r : f.recent)
    if (r.chunk == chunk) found = &r;
  if (!found) {
    found = &Oldest(f.recent);
    *found = Recent{chunk, 0, 0};
  }
  found->lastUse = ++mine.uses;
  return *found;
}

bool WasDense(const FileState& f, uint64_t chunk) {
  for (const Window& w : f.windows)
    if (w.size > 0 && w.chunk == chunk && w.asked >= kDense) return true;
  for (const Recent& r : f.recent)
    if (r.chunk == chunk && r.asked >= kDense) return true;
  return false;
}

// Reads at least `least` and at most `most` bytes at `offset`; returns how
// many it read. Fewer than `least` (the file ended early) raises.
size_t ReadBetween(int fd, uint64_t offset, uint8_t* out, size_t least, size_t most, ReadAheadCounts& counts) {
  size_t done = 0;
  while (done < least) {
    const ssize_t n = ::pread(fd, out + done, most - done, off_t(offset + done));
    if (n < 0 && errno == EINTR) continue;
    ++counts.preads;
    if (n <= 0) throw FormatError(std::string("cannot read the file: ") + (n < 0 ? std::strerror(errno) : "short read"));
    done += size_t(n);
    counts.bytes += size_t(n);
  }
  return done;
}

}  // namespace

namespace {

// A read that lies inside one chunk.
void ReadInChunk(ThreadState& mine, FileState& f, int fd, uint64_t fileSize, uint64_t offset, uint8_t* out,
                 size_t size) {
  const uint64_t end = offset + size;
  for (Window& w : f.windows) {
    if (w.size > 0 && offset >= w.start && end <= w.start + w.size) {
      std::memcpy(out, w.bytes.get() + (offset - w.start), size);
      w.asked += size;
      w.lastUse = ++mine.uses;
      return;
    }
  }

  const uint64_t chunk = offset / kChunk;
  Recent& recent = RecentOf(mine, f, chunk);
  recent.asked += size;
  const bool dense = recent.asked >= kDense || WasDense(f, chunk) || (chunk > 0 && WasDense(f, chunk - 1)) ||
                     WasDense(f, chunk + 1);
  if (!dense) {
    ReadBetween(fd, offset, out, size, size, mine.counts);
    return;
  }

  Window& w = Oldest(f.windows);
  // What the window it takes the place of was asked is kept, for the
  // chunks beside that one.
  if (w.size > 0) {
    Recent& gone = RecentOf(mine, f, w.chunk);
    gone.asked = std::max(gone.asked, w.asked);
  }
  if (!w.bytes) w.bytes = std::make_unique_for_overwrite<uint8_t[]>(kChunk);
  // Never past the end of the file as it was opened, even when it has
  // grown since.
  const uint64_t start = chunk * kChunk;
  const uint64_t stop = std::min(start + kChunk, fileSize);
  w.size = 0;
  w.size = ReadBetween(fd, start, w.bytes.get(), size_t(end - start), size_t(stop - start), mine.counts);
  w.chunk = chunk;
  w.start = start;
  w.asked = recent.asked;
  w.lastUse = ++mine.uses;
  std::memcpy(out, w.bytes.get() + (offset - start), size);
}

}  // namespace

void ReadAhead(uint64_t database, int fd, uint64_t fileSize, uint64_t offset, uint8_t* out, size_t size) {
  if (size == 0) return;
  ThreadState& mine = Mine();
  if (size >= kChunk) {
    ReadBetween(fd, offset, out, size, size, mine.counts);
    return;
  }
  FileState& f = FileOf(mine, database);
  // A read over a chunk's end is read as its two parts.
  const uint64_t boundary = (offset / kChunk + 1) * kChunk;
  const size_t first = size_t(std::min<uint64_t>(size, boundary - offset));
  ReadInChunk(mine, f, fd, fileSize, offset, out, first);
  if (first < size) ReadInChunk(mine, f, fd, fileSize, boundary, out + first, size - first);
}

ReadAheadCounts ThisThreadsReadAheadCounts() { return Mine().counts; }

}  // namespace quillmere::pst::ndb
