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
    root = std::filesystem::canonical(pattern).string();
  }
  ~PosixFileSystemTest() override { std::filesystem::remove_all(root); }
  std::string write(const std::string& name, const std::string& bytes) {
    std::ofstream(root + "/" + name, std::ios::binary) << bytes;
    return root + "/" + name;
  }
  std::string read_all(File& file) {
    std::string bytes;
    char buffer[7];
    for (;;) {
      const auto got = file.read(buffer);
      if (!got || *got == 0) return bytes;
      bytes.append(buffer, *got);
    }
  }

  std::string root;
  PosixFileSystem fs;
};

TEST_F(PosixFileSystemTest, CanonicalResolvesLinksAndFoldsDots) {
  std::filesystem::create_directory(root + "/real");
  write("real/a.md", "x");
  std::filesystem::create_symlink("real", root + "/link");
  std::filesystem::create_symlink("loop", root + "/loop");
  EXPECT_EQ(fs.canonical(root + "/link/./../link/a.md").value(), root + "/real/a.md");
  EXPECT_EQ(fs.canonical(root + "/nada").error().failure_class, FailureClass::not_found);
  EXPECT_EQ(fs.canonical(root + "/real/a.md/x").error().failure_class, FailureClass::not_found);
  EXPECT_EQ(fs.canonical(root + "/loop").error().code, ELOOP);
  EXPECT_EQ(fs.canonical(root + std::string("/real\0/a.md", 11)).error().code, EINVAL)
      << "a NUL never shortens a path";
}

TEST_F(PosixFileSystemTest, DirectoryListingReportsKindsWithoutDots) {
  write("a.md", "x");
  std::filesystem::create_directory(root + "/sub");
  std::filesystem::create_symlink("a.md", root + "/link.md");
  auto reader = fs.open_directory(root);
  ASSERT_TRUE(reader.has_value());
  std::map<std::string, FileKind> seen;
  for (;;) {
    auto item = (*reader)->next();
    ASSERT_TRUE(item.has_value());
    if (!*item) break;
    seen[(*item)->name] = (*item)->kind;
  }
  ASSERT_EQ(seen.size(), 3u);
  // Some file systems do not report kinds; then the caller asks.
  for (const auto& [name, kind] : seen) EXPECT_TRUE(kind != FileKind::other) << name;
  if (seen["sub"] != FileKind::unknown) {
    EXPECT_EQ(seen["sub"], FileKind::directory);
    EXPECT_EQ(seen["a.md"], FileKind::regular);
    EXPECT_EQ(seen["link.md"], FileKind::symlink);
  }
  EXPECT_EQ(fs.open_directory(root + "/a.md").error().failure_class, FailureClass::not_found);
}

TEST_F(PosixFileSystemTest, OpeningForReadingRefusesFinalLinksAndNeverWaitsOnPipes) {
  write("a.md", "conteúdo");
  std::filesystem::create_symlink("a.md", root + "/link.md");
  ASSERT_EQ(::mkfifo((root + "/pipe.md").c_str(), 0644), 0);

  auto file = fs.open_for_reading(root + "/a.md");
  ASSERT_TRUE(file.has_value());
  EXPECT_EQ((*file)->status()->kind, FileKind::regular);
  EXPECT_EQ(read_all(**file), "conteúdo");

  EXPECT_EQ(fs.open_for_reading(root + "/link.md").error().code, ELOOP);
  auto pipe = fs.open_for_reading(root + "/pipe.md");
  ASSERT_TRUE(pipe.has_value());
  EXPECT_EQ((*pipe)->status()->kind, FileKind::other);
  EXPECT_EQ(fs.status(root + "/link.md")->kind, FileKind::regular);
  EXPECT_EQ(fs.link_status(root + "/link.md")->kind, FileKind::symlink);
}

TEST_F(PosixFileSystemTest, TheStepsOfAnAtomicReplacement) {
  const std::string target = write("doc.md", "antigo");
  ASSERT_TRUE(fs.set_permissions(target, 0640).has_value());
  const std::uint32_t bits = fs.status(target)->permissions;
  EXPECT_EQ(bits, 0640u);

  const std::string temporary = root + "/.velinor-save-abcdef.tmp";
  auto created = fs.create_exclusive(temporary, 0600);
  ASSERT_TRUE(created.has_value());
  EXPECT_EQ(fs.create_exclusive(temporary, 0600).error().code, EEXIST);
  ASSERT_TRUE((*created)->write_all("novo").has_value());
  ASSERT_TRUE((*created)->set_permissions(bits).has_value());
  ASSERT_TRUE((*created)->sync().has_value());
  created->reset();

  const std::string backup = root + "/.velinor-backup-abcdef.bak";
  ASSERT_TRUE(fs.hard_link(target, backup).has_value());
  EXPECT_EQ(fs.hard_link(target, backup).error().code, EEXIST);
  EXPECT_EQ(fs.rename_no_replace(temporary, target).error().code, EEXIST);
  ASSERT_TRUE(fs.rename(temporary, target).has_value());
  ASSERT_TRUE(fs.sync_directory(root).has_value());

  auto reread = fs.open_for_reading(target);
  EXPECT_EQ(read_all(**reread), "novo");
  EXPECT_EQ(fs.status(target)->permissions, 0640u);
  auto old = fs.open_for_reading(backup);
  EXPECT_EQ(read_all(**old), "antigo");
  ASSERT_TRUE(fs.remove_file(backup).has_value());
  EXPECT_EQ(fs.remove_file(backup).error().failure_class, FailureClass::not_found);
  EXPECT_FALSE(fs.create_exclusive(root + "/nada/x.tmp", 0600).has_value());
}

}  // namespace
}  // namespace velinor::platform
