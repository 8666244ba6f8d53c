// The POSIX file system on real temporary folders.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>

#include "velinor/platform/file_system.h"

namespace velinor::platform {
namespace {

// classify_error folds errno into three classes: ENOENT and ENOTDIR mean not found, EACCES and
// EPERM mean permission denied, and every other value, 0 included, is other.
TEST(FailureClasses, ErrnoSortsIntoThreeClasses) {
  const struct {
    int error;
    FailureClass expected;
  } cases[] = {
      {ENOENT, FailureClass::not_found},
      {ENOTDIR, FailureClass::not_found},
      {EACCES, FailureClass::permission_denied},
      {EPERM, FailureClass::permission_denied},
      {ELOOP, FailureClass::other},
      {EISDIR, FailureClass::other},
      {ENAMETOOLONG, FailureClass::other},
      {0, FailureClass::other},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    EXPECT_EQ(classify_error(c.error), c.expected);
  }
}

class PosixFileSystemTest : public ::testing::Test {
 protected:
  PosixFileSystemTest() {
    std::string pattern = (std::filesystem::temp_directory_path() / "velinor-fs-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp");
    // The root is made canonical so expected paths compare equal to what canonical() and path()
    // return.
    root = std::filesystem::canonical(pattern).string();
  }
  ~PosixFileSystemTest() override { std::filesystem::remove_all(root); }
  std::string write(const std::string& name, const std::string& bytes) {
    std::ofstream(root + "/" + name, std::ios::binary) << bytes;
    return root + "/" + name;
  }
  // Reads through a 7-byte buffer so that a longer file takes several calls; an error or a 0-byte
  // read ends the loop.
  std::string read_all(File& file) {
    std::string bytes;
    char buffer[7];
    for (;;) {
      const auto got = file.read(buffer);
      if (!got || *got == 0) return bytes;
      bytes.append(buffer, *got);
    }
  }

  // Opens the temporary root as a Folder, taking it out of the result.
  std::unique_ptr<Folder> folder() { return std::move(*fs.open_root(root)); }

  std::string root;
  PosixFileSystem fs;
};

TEST_F(PosixFileSystemTest, CanonicalResolvesLinksAndFoldsDots) {
  std::filesystem::create_directory(root + "/real");
  write("real/a.md", "x");
  std::filesystem::create_symlink("real", root + "/link");
  // A link named after itself forms a loop, which canonical reports as ELOOP.
  std::filesystem::create_symlink("loop", root + "/loop");
  EXPECT_EQ(fs.canonical(root + "/link/./../link/a.md").value(), root + "/real/a.md");
  EXPECT_EQ(fs.canonical(root + "/nada").error().failure_class, FailureClass::not_found);
  // A file used as a folder fails with ENOTDIR, which classes as not found.
  EXPECT_EQ(fs.canonical(root + "/real/a.md/x").error().failure_class, FailureClass::not_found);
  EXPECT_EQ(fs.canonical(root + "/loop").error().code, ELOOP);
  // The length 11 keeps the NUL inside the string; it must be refused with EINVAL, not read as the
  // shorter "/real".
  EXPECT_EQ(fs.canonical(root + std::string("/real\0/a.md", 11)).error().code, EINVAL)
      << "a NUL never shortens a path";
}

TEST_F(PosixFileSystemTest, DirectoryListingReportsKindsWithoutDots) {
  write("a.md", "x");
  std::filesystem::create_directory(root + "/sub");
  std::filesystem::create_symlink("a.md", root + "/link.md");
  auto reader = folder()->list();
  ASSERT_TRUE(reader.has_value());
  std::map<std::string, FileKind> seen;
  for (;;) {
    auto item = (*reader)->next();
    ASSERT_TRUE(item.has_value());
    // An empty entry ends the listing; an error fails the test at once.
    if (!*item) break;
    seen[(*item)->name] = (*item)->kind;
  }
  // Exactly three entries means "." and ".." are never listed.
  ASSERT_EQ(seen.size(), 3u);
  // Some file systems do not report kinds; then the caller asks.
  for (const auto& [name, kind] : seen) EXPECT_TRUE(kind != FileKind::other) << name;
  // The exact kinds are checked only when the file system reports them.
  if (seen["sub"] != FileKind::unknown) {
    EXPECT_EQ(seen["sub"], FileKind::directory);
    EXPECT_EQ(seen["a.md"], FileKind::regular);
    EXPECT_EQ(seen["link.md"], FileKind::symlink);
  }
  // Opening a regular file as a folder fails as not found.
  EXPECT_EQ(folder()->open_folder("a.md").error().failure_class, FailureClass::not_found);
}

TEST_F(PosixFileSystemTest, OpeningForReadingRefusesLinksAndNeverWaitsOnPipes) {
  write("a.md", "conteúdo");
  std::filesystem::create_symlink("a.md", root + "/link.md");
  // A FIFO with no writer, which opening for reading must not wait on.
  ASSERT_EQ(::mkfifo((root + "/pipe.md").c_str(), 0644), 0);
  const auto held = folder();

  auto file = held->open_for_reading("a.md");
  ASSERT_TRUE(file.has_value());
  EXPECT_EQ((*file)->status()->kind, FileKind::regular);
  EXPECT_EQ(read_all(**file), "conteúdo");

  // A link where a file was expected means the file was moved away.
  EXPECT_EQ(held->open_for_reading("link.md").error().failure_class, FailureClass::not_found);
  auto pipe = held->open_for_reading("pipe.md");
  ASSERT_TRUE(pipe.has_value());
  // The pipe opens but reports kind other, so the caller can refuse to read it.
  EXPECT_EQ((*pipe)->status()->kind, FileKind::other);
  // Status by path follows the link, while entry_status on the folder does not.
  EXPECT_EQ(fs.status(root + "/link.md")->kind, FileKind::regular);
  EXPECT_EQ(held->entry_status("link.md")->kind, FileKind::symlink);
}

TEST_F(PosixFileSystemTest, AFolderNamesOnlyItsOwnEntries) {
  std::filesystem::create_directory(root + "/sub");
  write("sub/a.md", "x");
  write("b.md", "y");
  const auto held = folder();
  // Only one plain entry name is accepted: empty, dot, dot-dot, nested and absolute names all fail
  // with EINVAL, for every operation.
  for (const char* name : {"", ".", "..", "sub/a.md", "../b.md", "/etc/hostname"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(held->entry_status(name).error().code, EINVAL);
    EXPECT_EQ(held->open_for_reading(name).error().code, EINVAL);
    EXPECT_EQ(held->open_folder(name).error().code, EINVAL);
    EXPECT_EQ(held->remove_file(name).error().code, EINVAL);
  }
  EXPECT_TRUE(held->entry_status("b.md").has_value());
}

TEST_F(PosixFileSystemTest, AHeldFolderStaysTheSameFolderWhateverHappensToItsName) {
  const std::string outside = root + "/fora";
  std::filesystem::create_directory(outside);
  write("fora/doc.md", "fora");
  std::filesystem::create_directory(root + "/ws");
  std::filesystem::create_directory(root + "/ws/race");
  write("ws/race/doc.md", "dentro");

  auto ws = fs.open_root(root + "/ws");
  ASSERT_TRUE(ws.has_value());
  auto race = (*ws)->open_folder("race");
  ASSERT_TRUE(race.has_value());
  EXPECT_EQ((*race)->path(), root + "/ws/race");
  // The folder's identity before the swap, compared with same_object after it.
  const FileStatus before = *(*race)->status();

  // The folder is moved aside and a link to the outside folder takes its name.
  std::filesystem::rename(root + "/ws/race", root + "/ws/aside");
  std::filesystem::create_symlink(outside, root + "/ws/race");
  // The held folder still reads from its own directory, now named "aside", not from the link that
  // took its name.
  auto file = (*race)->open_for_reading("doc.md");
  ASSERT_TRUE(file.has_value());
  EXPECT_EQ(read_all(**file), "dentro");
  EXPECT_TRUE(same_object(*(*race)->status(), before));
  // Creation lands in the held directory as well.
  ASSERT_TRUE((*race)->create_exclusive("novo.md", 0600).has_value());
  EXPECT_TRUE(std::filesystem::exists(root + "/ws/aside/novo.md"));
  EXPECT_FALSE(std::filesystem::exists(outside + "/novo.md"));

  // Taken by name again, the link is never followed.
  EXPECT_EQ((*ws)->open_folder("race").error().failure_class, FailureClass::not_found);
  EXPECT_EQ(fs.open_root(root + "/ws/race").error().failure_class, FailureClass::not_found);
  EXPECT_EQ(fs.open_root("ws").error().code, EINVAL) << "only absolute paths";
}

TEST_F(PosixFileSystemTest, TheStepsOfAnAtomicReplacement) {
  const std::string target = write("doc.md", "antigo");
  ASSERT_EQ(::chmod(target.c_str(), 0640), 0);
  const auto held = folder();
  // The target's permission bits, later copied onto the replacement.
  const std::uint32_t bits = held->entry_status("doc.md")->permissions;
  EXPECT_EQ(bits, 0640u);

  const std::string temporary = ".velinor-save-abcdef.tmp";
  // Exclusive creation, so a second attempt on the same name fails with EEXIST.
  auto created = held->create_exclusive(temporary, 0600);
  ASSERT_TRUE(created.has_value());
  EXPECT_EQ(held->create_exclusive(temporary, 0600).error().code, EEXIST);
  ASSERT_TRUE((*created)->write_all("novo").has_value());
  // The replacement takes the original's bits before it is synced and closed.
  ASSERT_TRUE((*created)->set_permissions(bits).has_value());
  ASSERT_TRUE((*created)->sync().has_value());
  // The new file is closed before the rename.
  created->reset();

  const std::string backup = ".velinor-backup-abcdef.bak";
  // A hard link keeps the old contents under the backup name.
  ASSERT_TRUE(held->hard_link("doc.md", backup).has_value());
  EXPECT_EQ(held->hard_link("doc.md", backup).error().code, EEXIST);
  // rename_no_replace refuses an existing target; rename then replaces it.
  EXPECT_EQ(held->rename_no_replace(temporary, "doc.md").error().code, EEXIST);
  ASSERT_TRUE(held->rename(temporary, "doc.md").has_value());
  ASSERT_TRUE(held->sync().has_value());

  auto reread = held->open_for_reading("doc.md");
  EXPECT_EQ(read_all(**reread), "novo");
  // The replaced file kept 0640 through set_permissions.
  EXPECT_EQ(held->entry_status("doc.md")->permissions, 0640u);
  auto old = held->open_for_reading(backup);
  // The backup still holds the old bytes.
  EXPECT_EQ(read_all(**old), "antigo");
  ASSERT_TRUE(held->remove_file(backup).has_value());
  // A second removal reports not found.
  EXPECT_EQ(held->remove_file(backup).error().failure_class, FailureClass::not_found);
}

}  // namespace
}  // namespace velinor::platform
