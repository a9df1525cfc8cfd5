/*
 * Tests how a deduplicated copy is named, put in place and where it may go. NewFileBase turns a
 * source path into a base name. TemporaryPath gives a scratch name in the destination folder, and
 * PublishUnderFreeName moves the finished file from there to the first free numbered name.
 * CheckDestinationFolder returns an empty string for a usable folder, and otherwise a message
 * naming the folder and the cause. Each case gets its own TempFolder, so names made by one case
 * never affect the next.
 */
#include "actions/new_file_name.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "actions/destination_folder.h"
#include "tests/actions/made_files.h"

namespace quillmere::actions {
namespace {

using testing_support::TempFolder;
using Names = std::vector<std::string>;

// The unnamed stream closes at the end of the statement, so a Read right after it sees the whole
// text.
void Write(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }
std::string Read(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Only the last extension is dropped, so "archive.v2.pst" keeps ".v2", and a name that only starts
// with a dot, like ".hidden", keeps it.
TEST(NewFileNameTest, TheBaseNameDropsFolderAndExtension) {
  EXPECT_EQ(NewFileBase("/mail/a.pst"), "a-deduplicated");
  EXPECT_EQ(NewFileBase("/mail/Archive 2024.ost"), "Archive 2024-deduplicated");
  EXPECT_EQ(NewFileBase("/mail/archive.v2.pst"), "archive.v2-deduplicated");
  EXPECT_EQ(NewFileBase("/mail/.hidden"), ".hidden-deduplicated");
  EXPECT_EQ(NewFileBase("noext"), "noext-deduplicated");
}

// A finished copy takes the first free name; names already taken, by a
// file or by anything else, are never replaced.
TEST(NewFileNameTest, PublishingTakesTheFirstFreeNameAndReplacesNothing) {
  // An entry in existing that ends in '/' is made as a folder rather than as a file holding "old "
  // plus its name.
  struct Case {
    const char* name;
    Names existing;
    const char* expected;
  };
  const Case cases[] = {
      {"a free folder", {}, "a-deduplicated.pst"},
      {"the first name taken", {"a-deduplicated.pst"}, "a-deduplicated-2.pst"},
      {"the first two taken", {"a-deduplicated.pst", "a-deduplicated-2.pst"}, "a-deduplicated-3.pst"},
      {"a gap is filled", {"a-deduplicated.pst", "a-deduplicated-3.pst"}, "a-deduplicated-2.pst"},
      {"a folder by the name", {"a-deduplicated.pst/"}, "a-deduplicated-2.pst"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder folder("names");
    for (const std::string& name : c.existing) {
      if (name.back() == '/')
        ::mkdir(folder.Path(name.substr(0, name.size() - 1)).c_str(), 0700);
      else
        Write(folder.Path(name), "old " + name);
    }
    // The scratch name is checked to carry "quillmere-partial", which marks an unfinished copy.
    const std::string temporary = TemporaryPath(folder.Path(), "a-deduplicated");
    EXPECT_NE(temporary.find("quillmere-partial"), std::string::npos);
    Write(temporary, "new");
    std::string error;
    const std::string published = PublishUnderFreeName(temporary, folder.Path(), "a-deduplicated", &error);
    EXPECT_EQ(published, folder.Path(c.expected)) << error;
    EXPECT_EQ(Read(published), "new");
    // The temporary name must be gone after publishing, so the file was moved rather than copied.
    EXPECT_EQ(::access(temporary.c_str(), F_OK), -1) << "the temporary name stays";
    // Each old file must still hold its own text, which proves nothing was replaced; folders have
    // no text and are skipped.
    for (const std::string& name : c.existing) {
      if (name.back() != '/') {
        EXPECT_EQ(Read(folder.Path(name)), "old " + name);
      }
    }
  }
}

TEST(DestinationFolderTest, OnlyAWritableFolderIsAccepted) {
  TempFolder folder("destination");
  Write(folder.Path("file.pst"), "x");
  EXPECT_EQ(CheckDestinationFolder(folder.Path()), "");
  // The check writes a probe to test the folder, and the folder must hold only the file it held
  // before.
  EXPECT_EQ(folder.Names(), Names{"file.pst"}) << "the probe stays behind";
  EXPECT_EQ(CheckDestinationFolder(""), "Please select valid destination path to save new PST files.");
  EXPECT_EQ(CheckDestinationFolder(folder.Path("file.pst")),
            "The folder for new PST files is not a folder: " + folder.Path("file.pst"));
  EXPECT_EQ(CheckDestinationFolder(folder.Path("missing")),
            "The folder for new PST files cannot be used: " + folder.Path("missing") +
                " (No such file or directory)");
  // No one, root included, makes files in /proc.
  EXPECT_EQ(CheckDestinationFolder("/proc").rfind("The folder for new PST files cannot be written: /proc (", 0), 0u);
  // Permission bits do not stop root, so this case runs only for other users; mode 0500 lets the
  // owner read and enter the folder but not create in it.
  if (::geteuid() != 0) {  // permissions do not stop root
    ::mkdir(folder.Path("locked").c_str(), 0500);
    EXPECT_EQ(CheckDestinationFolder(folder.Path("locked")),
              "The folder for new PST files cannot be written: " + folder.Path("locked") + " (Permission denied)");
  }
}

}  // namespace
}  // namespace quillmere::actions
