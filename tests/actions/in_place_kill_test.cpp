// "Delete Permanently" on a file of three hundred megabytes, killed
// with SIGKILL at random moments: each time the file holds either its
// original bytes or the complete new file, and every backup holds the
// original bytes. Between kills the file is put back from its backup, as
// the README tells; what a killed run left beside it is for the next run to
// clean.
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <random>
#include <thread>

#include "actions/new_file_check.h"
#include "pst/ndb/ndb_verifier.h"
#include "tests/actions/made_files.h"
#include "tests/pst/pst_test_support.h"

namespace quillmere::actions {
namespace {

using namespace quillmere::testing_support;
using Clock = std::chrono::steady_clock;

std::string Digest(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  EVP_DigestInit_ex(ctx, EVP_sha256(), nullptr);
  std::vector<char> buffer(1 << 20);
  while (in.read(buffer.data(), std::streamsize(buffer.size())) || in.gcount() > 0)
    EVP_DigestUpdate(ctx, buffer.data(), size_t(in.gcount()));
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  EVP_DigestFinal_ex(ctx, md, &n);
  EVP_MD_CTX_free(ctx);
  return std::string(reinterpret_cast<char*>(md), n);
}

pid_t StartDelete(const std::string& file) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    std::freopen("/dev/null", "w", stdout);
    std::freopen("/dev/null", "w", stderr);
    ::execl(QM_CLI, QM_CLI, "scan", "--scope", "file", "--action", "delete", file.c_str(), nullptr);
    ::_exit(127);
  }
  return pid;
}

std::vector<std::string> Backups(const TempFolder& folder) {
  std::vector<std::string> out;
  for (const auto& name : folder.Names())
    if (name.find(".quillmere-backup-") != std::string::npos) out.push_back(folder.Path(name));
  return out;
}

TEST(InPlaceKillTest, TheFileIsAlwaysWholeAndTheBackupAlwaysTheOriginal) {
  TempFolder folder{"in-place-kill"};
  const std::string file = folder.Path("big.pst");
  {
    const std::string make = std::string(QM_CLI) +
                             " mkpst --generate --size 300M --exact-duplicates 0.2 --attachments 0.3 --seed 16 " +
                             file + " >/dev/null";
    ASSERT_EQ(std::system(make.c_str()), 0);
  }
  const std::string original = Digest(file);
  const NodeCounts before = CountNodes(file);

  // One whole run: how long it takes, and what the new file holds.
  auto started = Clock::now();
  int status = 0;
  const pid_t first = StartDelete(file);
  ASSERT_EQ(::waitpid(first, &status, 0), first);
  const auto whole = Clock::now() - started;
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  const NodeCounts after = CountNodes(file);
  ASSERT_LT(after.messages, before.messages);
  const std::string rewritten = Digest(file);
  ASSERT_EQ(Backups(folder).size(), 1u);
  EXPECT_EQ(Digest(Backups(folder)[0]), original);
  ASSERT_EQ(::rename(Backups(folder)[0].c_str(), file.c_str()), 0);

  std::mt19937 random(20261212);
  // Up to half as long again as a whole run: a run after a kill also
  // cleans up, and the machine may be busier, so some kills must still
  // fall after the rename.
  std::uniform_int_distribution<int64_t> moment(0, std::chrono::duration_cast<std::chrono::microseconds>(whole).count() * 3 / 2);
  int oldBytes = 0, newFile = 0;
  constexpr int kKills = 12;
  for (int kill = 0; kill < kKills; ++kill) {
    SCOPED_TRACE("kill " + std::to_string(kill));
    const pid_t child = StartDelete(file);
    std::this_thread::sleep_for(std::chrono::microseconds(moment(random)));
    ::kill(child, SIGKILL);
    ASSERT_EQ(::waitpid(child, &status, 0), child);

    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    const std::string now = Digest(file);
    if (now == original) {
      ++oldBytes;
    } else {
      ++newFile;
      EXPECT_EQ(now, rewritten) << "the file is neither the original nor the complete new file";
      EXPECT_NO_THROW(pst::ndb::VerifyFile(file));
      EXPECT_EQ(CountNodes(file).messages, after.messages);
    }
    // Every backup holds the original bytes; one that is the file itself
    // under a second name is the file.
    std::string restore;
    for (const std::string& backup : Backups(folder)) {
      struct stat b {};
      ASSERT_EQ(::stat(backup.c_str(), &b), 0);
      if (b.st_ino == st.st_ino) {
        EXPECT_EQ(now, original) << backup << " is a second name of a rewritten file";
        continue;
      }
      EXPECT_EQ(Digest(backup), original) << backup;
      restore = backup;
    }
    if (now != original) {
      ASSERT_FALSE(restore.empty()) << "a rewritten file without a backup";
      ASSERT_EQ(::rename(restore.c_str(), file.c_str()), 0);
    }
  }
  std::printf("%d kills: %d left the original, %d the complete new file (a whole run takes %lld ms)\n", kKills,
              oldBytes, newFile, static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(whole).count()));
  std::fflush(stdout);  // before the next fork, or the child's stdout repeats it

  // A last run to the end cleans what the killed ones left: the file, and
  // only its backup beside it.
  const pid_t last = StartDelete(file);
  ASSERT_EQ(::waitpid(last, &status, 0), last);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(Digest(file), rewritten);
  const auto names = folder.Names();
  ASSERT_EQ(names.size(), 2u) << ::testing::PrintToString(names);
  EXPECT_EQ(Digest(Backups(folder)[0]), original);
  if (std::string(QM_READPST).size() > 0 && ::access(QM_READPST, X_OK) == 0) {
    const std::string out = folder.Path("readpst");
    ::mkdir(out.c_str(), 0755);
    const std::string command = std::string(QM_READPST) + " -j 0 -r -D -q -o " + out + " " + file + " >/dev/null 2>&1";
    EXPECT_EQ(std::system(command.c_str()), 0);
    // The file every kill left rewritten has these bytes: readpst finds in
    // it every message our reader counts.
    int exported = 0;
    for (const auto& [folderPath, count] : pst::test_support::ReadpstCounts(out)) exported += count;
    EXPECT_EQ(uint64_t(exported), after.messages);
  }
}

}  // namespace
}  // namespace quillmere::actions
