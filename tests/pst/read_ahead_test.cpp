// Reads of the node database served from read-ahead windows: whatever the
// order of the reads, the thread, or the other files read in between,
// every byte is the file's own; reads that run on read the file in large
// pieces, scattered ones read no more than they ask for.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "pst/messaging/pst_writer.h"
#include "pst/ndb/node_database.h"
#include "pst/ndb/read_ahead.h"
#include "tests/pst/pst_test_support.h"

namespace quillmere::pst {
namespace {

using test_support::TempDir;

constexpr uint64_t kChunk = 256u << 10;

struct Read {
  uint64_t offset;
  size_t size;
};

Bytes FileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

// A file our reader opens: a written mailbox's header and B-trees, then
// noise up to `size` bytes. Opening reads only the header, and every read
// after it is checked against the bytes the file holds, so noise serves.
Bytes MakeFile(const std::string& path, size_t size, uint32_t seed) {
  {
    WriterOptions options;
    PstWriter writer(path, options);
    writer.Finish();
  }
  Bytes bytes = FileBytes(path);
  std::mt19937 noise(seed);
  while (bytes.size() < size) bytes.push_back(uint8_t(noise()));
  std::ofstream(path, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  return bytes;
}

// Reads in a walk's sizes (a block, a page, a large block), one after the
// other from `from` to `to`.
std::vector<Read> Onward(uint64_t from, uint64_t to) {
  const size_t sizes[] = {512, 1472, 8192, 64, 3520, 8128};
  std::vector<Read> reads;
  for (uint64_t at = from, i = 0; at < to; ++i) {
    const size_t size = size_t(std::min<uint64_t>(sizes[i % 6], to - at));
    reads.push_back({at, size});
    at += size + (i % 5 == 0 ? 64 : 0);  // now and then a small gap
  }
  return reads;
}

std::vector<Read> Backwards(uint64_t from, uint64_t to) {
  std::vector<Read> reads = Onward(from, to);
  std::reverse(reads.begin(), reads.end());
  return reads;
}

// Small reads far apart, as a scan makes them.
std::vector<Read> Scattered(uint64_t fileSize, uint32_t seed, int count) {
  std::mt19937 pick(seed);
  std::vector<Read> reads;
  for (int i = 0; i < count; ++i) {
    const size_t size = 64 + pick() % 1500;
    reads.push_back({pick() % (fileSize - size), size});
  }
  return reads;
}

// Reads one message at a time the way a copy does: the message's top
// block, then back to its first blocks.
std::vector<Read> MessageByMessage(uint64_t from, uint64_t to) {
  std::vector<Read> reads;
  constexpr uint64_t kMessage = 70000;
  for (uint64_t at = from; at + kMessage <= to; at += kMessage) {
    reads.push_back({at + kMessage - 1536, 1536});
    reads.push_back({at + kMessage - 1600, 64});
    for (uint64_t b = at; b + 8192 <= at + kMessage - 1600; b += 8192) reads.push_back({b, 8192});
  }
  return reads;
}

ndb::ReadAheadCounts operator-(const ndb::ReadAheadCounts& a, const ndb::ReadAheadCounts& b) {
  return {a.preads - b.preads, a.bytes - b.bytes};
}

void ExpectReadsMatch(ndb::NodeDatabase& db, const Bytes& file, const std::vector<Read>& reads,
                      const std::string& what) {
  Bytes got;
  for (const Read& r : reads) {
    got.resize(r.size);
    db.ReadAt(r.offset, got.data(), r.size);
    ASSERT_TRUE(std::equal(got.begin(), got.end(), file.begin() + std::ptrdiff_t(r.offset)))
        << what << ": " << r.size << " bytes at " << r.offset;
  }
}

uint64_t Asked(const std::vector<Read>& reads) {
  uint64_t total = 0;
  for (const Read& r : reads) total += r.size;
  return total;
}

class ReadAheadTest : public ::testing::Test {
 protected:
  // Not a whole number of chunks, so the last one is short.
  static constexpr size_t kFileSize = 5 * kChunk + 3333;

  void SetUp() override {
    path_ = dir_.File("a.pst");
    file_ = MakeFile(path_, kFileSize, 1);
  }

  TempDir dir_;
  std::string path_;
  Bytes file_;
};

// How much of the file a pattern reads: ahead (a pread serves many reads)
// or only what it asks for.
enum class Expect { kAhead, kOnlyAsked, kAny };

struct Pattern {
  const char* name;
  std::function<std::vector<Read>(uint64_t fileSize)> reads;
  Expect expect;
};

TEST_F(ReadAheadTest, EveryPatternReadsTheFilesOwnBytes) {
  const Pattern patterns[] = {
      {"onward through the whole file", [](uint64_t n) { return Onward(0, n); }, Expect::kAhead},
      {"backwards through the whole file", [](uint64_t n) { return Backwards(0, n); }, Expect::kAny},
      {"message by message", [](uint64_t n) { return MessageByMessage(0, n); }, Expect::kAhead},
      {"scattered", [](uint64_t n) { return Scattered(n, 7, 150); }, Expect::kOnlyAsked},
      {"straddling each chunk's end",
       [](uint64_t n) {
         std::vector<Read> reads = Onward(kChunk - 200000, kChunk);
         for (uint64_t c = kChunk; c + 8000 <= n; c += kChunk) {
           reads.push_back({c - 100, 300});
           reads.push_back({c - 8000, 16000});
         }
         return reads;
       },
       Expect::kAny},
      {"up to the file's end",
       [](uint64_t n) {
         std::vector<Read> reads = Onward(n - 200000, n);
         reads.push_back({n - 1, 1});
         reads.push_back({n - 5000, 5000});
         reads.push_back({n - 3 * kChunk, size_t(3 * kChunk)});  // larger than a chunk
         return reads;
       },
       Expect::kAny},
      {"onward, away and back",
       [](uint64_t n) {
         std::vector<Read> reads = Onward(0, 180000);
         for (const Read& r : Scattered(n, 3, 10)) reads.push_back(r);
         for (const Read& r : Onward(150000, 2 * kChunk + 1000)) reads.push_back(r);
         for (const Read& r : Backwards(0, 20000)) reads.push_back(r);
         return reads;
       },
       Expect::kAny},
  };
  for (const Pattern& p : patterns) {
    ndb::NodeDatabase db(path_);
    const std::vector<Read> reads = p.reads(db.fileSize());
    const auto before = ndb::ThisThreadsReadAheadCounts();
    ExpectReadsMatch(db, file_, reads, p.name);
    const auto made = ndb::ThisThreadsReadAheadCounts() - before;
    if (p.expect == Expect::kAhead) {
      EXPECT_LT(made.preads * 4, reads.size()) << p.name;
      EXPECT_LE(made.bytes, db.fileSize() + kChunk) << p.name;
    }
    if (p.expect == Expect::kOnlyAsked) {
      EXPECT_EQ(made.bytes, Asked(reads)) << p.name;
    }
  }
}

TEST_F(ReadAheadTest, ReadsPastTheEndRaise) {
  ndb::NodeDatabase db(path_);
  ExpectReadsMatch(db, file_, Onward(db.fileSize() - kChunk, db.fileSize()), "the last chunk");
  uint8_t byte[2];
  EXPECT_THROW(db.ReadAt(db.fileSize() - 1, byte, 2), FormatError);
  EXPECT_THROW(db.ReadAt(db.fileSize(), byte, 1), FormatError);
}

// A file that grows after it was opened is read up to the size it had; one
// cut short under the reader raises, and never hands out bytes it does
// not hold.
TEST_F(ReadAheadTest, AFileThatChangesSizeIsReadOnlyToWhatItHeld) {
  {
    ndb::NodeDatabase db(path_);
    std::ofstream(path_, std::ios::binary | std::ios::app) << std::string(3 * kChunk, 'z');
    const auto before = ndb::ThisThreadsReadAheadCounts();
    // The last chunk holds 3,333 bytes of the file and a whole chunk of
    // what was added.
    ExpectReadsMatch(db, file_, Onward(4 * kChunk, db.fileSize()), "grown");
    EXPECT_LE((ndb::ThisThreadsReadAheadCounts() - before).bytes, 2 * kChunk);
  }
  ndb::NodeDatabase db(path_);
  ASSERT_EQ(0, ::truncate(path_.c_str(), off_t(2 * kChunk)));
  EXPECT_THROW(ExpectReadsMatch(db, file_, Onward(kChunk, db.fileSize()), "cut short"), FormatError);
}

// Windows follow the database, not the thread's last file: two files read
// in turn, a third pushing one out, and a database made where a closed one
// stood, each read their own bytes.
TEST_F(ReadAheadTest, FilesReadInTurnOnOneThreadEachReadTheirOwnBytes) {
  const std::string paths[] = {dir_.File("b.pst"), dir_.File("c.pst")};
  const Bytes files[] = {MakeFile(paths[0], kFileSize, 2), MakeFile(paths[1], kFileSize, 3)};
  {
    ndb::NodeDatabase a(path_), b(paths[0]), c(paths[1]);
    const std::vector<Read> reads = Onward(0, a.fileSize());
    for (size_t i = 0; i < reads.size(); ++i) {
      ExpectReadsMatch(a, file_, {reads[i]}, "first");
      ExpectReadsMatch(b, files[0], {reads[i]}, "second");
      if (i % 3 == 0) ExpectReadsMatch(c, files[1], {reads[i]}, "third");
    }
  }
  // The same offsets again from a new database, which may stand at the
  // address of one just closed.
  for (int round = 0; round < 4; ++round) {
    auto db = std::make_unique<ndb::NodeDatabase>(round % 2 ? path_ : paths[0]);
    ExpectReadsMatch(*db, round % 2 ? file_ : files[0], Onward(kChunk, 3 * kChunk), "reopened");
  }
}

TEST_F(ReadAheadTest, ThreadsReadingOneDatabaseEachReadTheFilesBytes) {
  ndb::NodeDatabase db(path_);
  const uint64_t n = db.fileSize();
  const std::vector<Read> patterns[] = {Onward(0, n), Backwards(0, n), Scattered(n, 11, 400), MessageByMessage(0, n),
                                        Onward(n / 2, n)};
  std::vector<std::thread> threads;
  for (const auto& reads : patterns)
    threads.emplace_back([&, reads] { ExpectReadsMatch(db, file_, reads, "thread"); });
  for (auto& t : threads) t.join();
}

}  // namespace
}  // namespace quillmere::pst
