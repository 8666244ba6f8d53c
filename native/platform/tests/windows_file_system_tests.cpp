// The Windows file system on real folders: one in the prefix's temporary folder (C:) and one
// on Z:, the Linux file system as Wine shows it.
#include <gtest/gtest.h>
#include <windows.h>

#include <thread>

#include "velinor/platform/digest.h"
#include "velinor/platform/file_system.h"
#include "velinor/platform/native_path.h"
#include "velinor/platform/user_folders.h"
#include "velinor/testing/windows_temp_tree.h"

namespace velinor::platform {
namespace {

using testing::Drive;
using testing::WindowsTempTree;

TEST(WindowsProgramDataFolder, IsGivenInTheFormTheFolderIsOpenedBy) {
  // The drafts and the recent folders are kept through open_root, which takes canonical paths
  // only: the known folder's own spelling was refused, and nothing was ever kept.
  const auto folder = program_data_folder("pasta-de-teste");
  ASSERT_TRUE(folder) << folder.error().code;
  // open_root takes canonical paths only, so its success shows that program_data_folder hands back
  // the spelling the file system itself answers.
  const auto opened = system_file_system()->open_root(*folder);
  ASSERT_TRUE(opened) << folder.value();
  // Creating and then removing a marker shows the held folder can be written, and leaves it as it
  // was.
  EXPECT_TRUE((*opened)->create_exclusive("marca", 0600));
  EXPECT_TRUE((*opened)->remove_file("marca"));
}

// Among these cases, missing files, folders, drives and network names count as not found, and
// access denial alone is permission_denied. Sharing and name errors, and 0, fall into other.
TEST(WindowsFailureClasses, WindowsErrorsSortIntoThreeClasses) {
  const struct {
    int error;
    FailureClass expected;
  } cases[] = {
      {ERROR_FILE_NOT_FOUND, FailureClass::not_found},
      {ERROR_PATH_NOT_FOUND, FailureClass::not_found},
      {ERROR_INVALID_DRIVE, FailureClass::not_found},
      {ERROR_BAD_NETPATH, FailureClass::not_found},
      {ERROR_BAD_NET_NAME, FailureClass::not_found},
      {ERROR_ACCESS_DENIED, FailureClass::permission_denied},
      {ERROR_SHARING_VIOLATION, FailureClass::other},
      {ERROR_INVALID_NAME, FailureClass::other},
      {ERROR_BAD_PATHNAME, FailureClass::other},
      {ERROR_DIRECTORY, FailureClass::other},
      {0, FailureClass::other},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    EXPECT_EQ(classify_error(c.error), c.expected);
  }
  // Both "exists" codes count as a taken name, while a denial does not.
  EXPECT_TRUE(name_taken(fs_error(ERROR_FILE_EXISTS)));
  EXPECT_TRUE(name_taken(fs_error(ERROR_ALREADY_EXISTS)));
  EXPECT_FALSE(name_taken(fs_error(ERROR_ACCESS_DENIED)));
}

TEST(WindowsNativePath, RootsAndDisplayForms) {
  const struct {
    std::string path;
    std::size_t root;
    std::string display;
  } cases[] = {
      {R"(\\?\C:\)", 7, R"(C:\)"},
      {R"(\\?\C:\Docs\Guia)", 7, R"(C:\Docs\Guia)"},
      {R"(\\?\z:\tmp)", 7, R"(z:\tmp)"},
      {R"(\\?\UNC\server\share\Docs)", 21, R"(UNC\server\share\Docs)"},
      {R"(\\?\UNC\server\share)", 20, R"(UNC\server\share)"},
      {R"(C:\Docs)", 3, R"(C:\Docs)"},
      {R"(Docs\a.md)", 0, R"(Docs\a.md)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(root_length(c.path), c.root);
    EXPECT_EQ(display_path(c.path), c.display);
  }
  EXPECT_TRUE(is_root_path(R"(\\?\C:\)"));
  EXPECT_FALSE(is_root_path(R"(\\?\C:\Docs)"));
  EXPECT_EQ(native_separator(), '\\');
}

// sha256 hashes the concatenation of its pieces. The second case therefore hashes "abc", and its
// empty middle piece must add nothing.
TEST(WindowsDigest, Sha256MatchesTheStandardVectors) {
  // Two lowercase hex digits per byte, high nibble first: 0xba becomes "ba".
  const auto hex = [](const Sha256Digest& digest) {
    std::string text;
    for (const auto byte : digest) {
      constexpr char digits[] = "0123456789abcdef";
      text += digits[byte >> 4];
      text += digits[byte & 0xF];
    }
    return text;
  };
  const std::string_view empty[] = {""};
  EXPECT_EQ(hex(sha256(empty)),
            "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  const std::string_view pieces[] = {"a", "", "bc"};
  EXPECT_EQ(hex(sha256(pieces)),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

// Each test builds a fresh tree on the drive given by the parameter, so every case runs once on C:
// and once on Z:.
class WindowsFileSystemTest : public ::testing::TestWithParam<Drive> {
 protected:
  // The writes create Docs through write's create_directories. The second name, with accents and
  // CJK letters, exercises the UTF-8 to UTF-16 conversions.
  WindowsFileSystemTest() : tree(GetParam()) {
    tree.write("Docs\\Leiame.md", "# Olá\n");
    tree.write("Docs\\Ação 日本.md", "texto");
  }
  // Returns null after a non-fatal failure, so callers must ASSERT on the pointer before using it.
  std::unique_ptr<Folder> docs() {
    auto folder = fs.open_root(tree.canonical("Docs"));
    // error() is only read when opening failed.
    EXPECT_TRUE(folder) << (folder ? 0 : folder.error().code);
    return folder ? std::move(*folder) : nullptr;
  }
  // Reads in 7-byte pieces, so longer files take several reads. The 7-byte Leiame.md fills the
  // buffer once and needs a second read of 0 to end. An error ends the loop with what was read so
  // far.
  static std::string read_all(File& file) {
    std::string bytes;
    char buffer[7];
    for (;;) {
      const auto got = file.read(buffer);
      if (!got || *got == 0) return bytes;
      bytes.append(buffer, *got);
    }
  }

  WindowsTempTree tree;
  WindowsFileSystem fs;
};

TEST_P(WindowsFileSystemTest, CanonicalPathsAreVerbatimInTheCaseStoredOnDisk) {
  const std::string leiame = tree.canonical("Docs\\Leiame.md");
  const std::string acao = tree.canonical("Docs\\Ação 日本.md");
  const struct {
    std::string input;
    std::string expected;
  } cases[] = {
      {tree.dos + "\\Docs\\LEIAME.MD", leiame},
      {tree.dos + "\\Docs\\..\\Docs\\.\\Leiame.md", leiame},
      {tree.dos + "\\Docs/Leiame.md", leiame},
      {tree.canonical("Docs\\Leiame.md"), leiame},
      {tree.dos + "\\DOCS\\AÇÃO 日本.MD", acao},
      {tree.dos + "\\docs", tree.canonical("Docs")},
  };
  // Each input names the same object another way: other letter case (Ç and Ã against ç and ã too),
  // .. and . components, a forward slash, or the canonical form itself, which must map to itself.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    const auto canonical = fs.canonical(c.input);
    ASSERT_TRUE(canonical) << canonical.error().code;
    EXPECT_EQ(*canonical, c.expected);
  }
  // The expected values come from GetFinalPathNameByHandleW in WindowsTempTree, so this confirms
  // they carry the verbatim prefix.
  EXPECT_TRUE(leiame.starts_with(R"(\\?\)"));
  // A drive root keeps its trailing backslash, the form is_root_path accepts.
  const auto drive = fs.canonical("C:\\");
  ASSERT_TRUE(drive);
  EXPECT_EQ(*drive, R"(\\?\C:\)");
}

TEST_P(WindowsFileSystemTest, FailuresCarryTheWindowsCodeAndItsClass) {
  tree.write("arquivo.md", "x");
  const struct {
    std::string input;
    FailureClass expected;
  } cases[] = {
      {tree.dos + "\\falta.md", FailureClass::not_found},
      {tree.dos + "\\falta\\x.md", FailureClass::not_found},
      {"Q:\\x.md", FailureClass::not_found},
      {tree.dos + "\\a<b>.md", FailureClass::other},
  };
  // A missing file, a missing parent folder and an unused drive letter count as not found. A name
  // with < and >, which Windows names cannot hold, lands in other.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    const auto canonical = fs.canonical(c.input);
    ASSERT_FALSE(canonical);
    EXPECT_EQ(canonical.error().failure_class, c.expected) << canonical.error().code;
    EXPECT_NE(canonical.error().code, 0);
  }
  // A missing last component gives ERROR_FILE_NOT_FOUND, and a missing folder before it gives
  // ERROR_PATH_NOT_FOUND. Both classify as not_found above.
  EXPECT_EQ(fs.canonical(tree.dos + "\\falta.md").error().code, ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(fs.canonical(tree.dos + "\\falta\\x.md").error().code, ERROR_PATH_NOT_FOUND);
  EXPECT_EQ(fs.canonical(tree.dos + "\\a<b>.md").error().code, ERROR_INVALID_NAME);
}

TEST_P(WindowsFileSystemTest, StatusTellsFilesFromFoldersAndTheReadOnlyAttribute) {
  tree.write("so-leitura.md", "x");
  tree.set_read_only("so-leitura.md");
  const auto file = fs.status(tree.dos + "\\Docs\\Leiame.md");
  ASSERT_TRUE(file);
  EXPECT_EQ(file->kind, FileKind::regular);
  // "# Olá\n" is 7 bytes in UTF-8, because á takes two.
  EXPECT_EQ(file->size, 7u);
  // permissions is a POSIX-style mode, and 0222 is its three write bits. A writable file has at
  // least one set, and the read-only attribute clears all of them.
  EXPECT_NE(file->permissions & 0222, 0u);
  const auto folder = fs.status(tree.dos + "\\Docs");
  ASSERT_TRUE(folder);
  EXPECT_EQ(folder->kind, FileKind::directory);
  const auto read_only = fs.status(tree.dos + "\\so-leitura.md");
  ASSERT_TRUE(read_only);
  EXPECT_EQ(read_only->permissions & 0222, 0u);
}

TEST_P(WindowsFileSystemTest, AHeldFolderListsReadsAndNamesItsEntries) {
  tree.folder("Docs\\sub");
  auto folder = docs();
  ASSERT_TRUE(folder);
  EXPECT_EQ(folder->path(), tree.canonical("Docs"));
  auto reader = folder->list();
  ASSERT_TRUE(reader);
  std::map<std::string, FileKind> seen;
  // next fails, yields an empty result at the end, or yields the next entry. The exact map
  // comparison below means . and .. must not be listed.
  for (;;) {
    auto item = (*reader)->next();
    ASSERT_TRUE(item);
    if (!*item) break;
    seen[(*item)->name] = (*item)->kind;
  }
  const std::map<std::string, FileKind> expected = {{"Leiame.md", FileKind::regular},
                                                   {"Ação 日本.md", FileKind::regular},
                                                   {"sub", FileKind::directory}};
  EXPECT_EQ(seen, expected);

  auto file = folder->open_for_reading("Leiame.md");
  ASSERT_TRUE(file);
  EXPECT_EQ(read_all(**file), "# Olá\n");
  const auto status = folder->entry_status("Ação 日本.md");
  ASSERT_TRUE(status);
  EXPECT_EQ(status->kind, FileKind::regular);
  auto sub = folder->open_folder("sub");
  ASSERT_TRUE(sub);
  EXPECT_EQ((*sub)->path(), tree.canonical("Docs\\sub"));
  // A name is one component: no way out of the held folder.
  for (const std::string name : {"..", ".", "sub\\..\\..", "C:x", "..\\Docs\\Leiame.md"}) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(folder->entry_status(name));
  }
  // A plain missing name must fail specifically as not_found, whereas the escapes above only have
  // to fail.
  EXPECT_EQ(folder->entry_status("falta.md").error().failure_class, FailureClass::not_found);
}

// DOCS differs from the stored case only, yet must be refused as not_found. A path naming a file
// rather than a folder is refused as well.
TEST_P(WindowsFileSystemTest, OpenRootRefusesAPathThatIsNoLongerCanonical) {
  EXPECT_TRUE(fs.open_root(tree.canonical("Docs")));
  const auto other_case = fs.open_root(tree.canonical("DOCS"));
  ASSERT_FALSE(other_case);
  EXPECT_EQ(other_case.error().failure_class, FailureClass::not_found);
  EXPECT_FALSE(fs.open_root(tree.canonical("Docs\\Leiame.md")));
}

TEST_P(WindowsFileSystemTest, TheFolderStaysHeldWhenItsPathIsTakenByAnother) {
  auto folder = docs();
  ASSERT_TRUE(folder);
  // With flags 0, MoveFileExW fails if Movida exists. After the move, the old name Docs is free
  // for the impostor.
  ASSERT_TRUE(MoveFileExW(tree.path("Docs").c_str(), tree.path("Movida").c_str(), 0));
  tree.write("Docs\\Leiame.md", "impostor");
  auto file = folder->open_for_reading("Leiame.md");
  ASSERT_TRUE(file);
  // The handle taken before the move still reaches the moved folder, so the read returns the
  // original text and not "impostor".
  EXPECT_EQ(read_all(**file), "# Olá\n");
}

// Follows a save: write a temporary name exclusively, link the old file as a backup, then rename
// the temporary file over the original.
TEST_P(WindowsFileSystemTest, CreatingRenamingLinkingAndRemovingStayInTheFolder) {
  auto folder = docs();
  ASSERT_TRUE(folder);
  auto created = folder->create_exclusive(".velinor-save-abc123.tmp", 0);
  ASSERT_TRUE(created);
  ASSERT_TRUE((*created)->write_all("novo"));
  ASSERT_TRUE((*created)->sync());
  ASSERT_TRUE((*created)->set_permissions(0644));
  // Closes the temporary file before its name is reused below.
  created->reset();

  const auto again = folder->create_exclusive(".velinor-save-abc123.tmp", 0);
  ASSERT_FALSE(again);
  // Exclusive creation of an existing name must fail with an error that name_taken recognises.
  EXPECT_TRUE(name_taken(again.error())) << again.error().code;

  ASSERT_TRUE(folder->hard_link("Leiame.md", ".velinor-backup-abc123.bak"));
  // rename_no_replace refuses because Leiame.md exists, whereas rename on the next line replaces
  // it.
  EXPECT_FALSE(folder->rename_no_replace(".velinor-save-abc123.tmp", "Leiame.md"));
  ASSERT_TRUE(folder->rename(".velinor-save-abc123.tmp", "Leiame.md"));
  EXPECT_EQ(tree.read("Docs\\Leiame.md"), "novo");
  // The hard link still reaches the old contents after the name Leiame.md has moved to the new
  // file.
  EXPECT_EQ(tree.read("Docs\\.velinor-backup-abc123.bak"), "# Olá\n");
  ASSERT_TRUE(folder->remove_file(".velinor-backup-abc123.bak"));
  EXPECT_FALSE(tree.exists("Docs\\.velinor-backup-abc123.bak"));
  EXPECT_FALSE(tree.exists("Docs\\.velinor-save-abc123.tmp"));
  const auto attributes = GetFileAttributesW(tree.path("Docs\\Leiame.md").c_str());
  // set_permissions(0644) keeps the owner's write bit, so the renamed file must not end up
  // read-only or marked temporary.
  EXPECT_EQ(attributes & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_TEMPORARY), 0u);
}

TEST_P(WindowsFileSystemTest, ReadOnlyAndSharingRefusalsAreReal) {
  tree.set_read_only("Docs\\Leiame.md");
  auto folder = docs();
  ASSERT_TRUE(folder);
  // The read-only attribute makes a write check fail with ERROR_ACCESS_DENIED, while the untouched
  // file next to it passes.
  const auto write = folder->check_access("Leiame.md", Access::write);
  ASSERT_FALSE(write);
  EXPECT_EQ(write.error().code, ERROR_ACCESS_DENIED);
  EXPECT_TRUE(folder->check_access("Ação 日本.md", Access::write));
  const auto removed = folder->remove_file("Leiame.md");
  ASSERT_FALSE(removed);
  EXPECT_EQ(removed.error().failure_class, FailureClass::permission_denied);

  // Another program holding the file without sharing.
  const HANDLE exclusive = CreateFileW(tree.path("Docs\\Ação 日本.md").c_str(), GENERIC_READ, 0,
                                       nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(exclusive, INVALID_HANDLE_VALUE);
  const auto opened = folder->open_for_reading("Ação 日本.md");
  // The handle is closed before any assertion, so a failing ASSERT cannot leave it open while the
  // tree is removed.
  CloseHandle(exclusive);
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error().code, ERROR_SHARING_VIOLATION);
  // A sharing refusal is its own code, classified as other and not as permission_denied.
  EXPECT_EQ(opened.error().failure_class, FailureClass::other);
}

TEST_P(WindowsFileSystemTest, LocksExcludeEachOtherButNeverKeepReadersOut) {
  auto folder = docs();
  ASSERT_TRUE(folder);
  // A zero wait means one attempt only.
  auto first = folder->lock_file("Leiame.md", std::chrono::milliseconds(0));
  ASSERT_TRUE(first);
  // Another saver: another thread (the lock belongs to the thread that took it), through
  // another handle on the folder, as another process would be.
  const auto other_folder = docs();
  // refused starts with code 0, so if the second lock unexpectedly succeeds, the check below
  // fails.
  FsError refused{};
  std::thread([&] {
    // Waits up to 50 ms for the lock, then must give up with ERROR_LOCK_VIOLATION.
    const auto second = other_folder->lock_file("Leiame.md", std::chrono::milliseconds(50));
    if (!second) refused = second.error();
  }).join();
  EXPECT_EQ(refused.code, ERROR_LOCK_VIOLATION);
  // Readers and the replacement of the name are not held up by the lock.
  auto file = folder->open_for_reading("Leiame.md");
  ASSERT_TRUE(file);
  EXPECT_EQ(read_all(**file), "# Olá\n");
  file->reset();
  tree.write("Docs\\novo.tmp", "novo");
  // Replacing the locked name succeeds while the lock is still held.
  EXPECT_TRUE(folder->rename("novo.tmp", "Leiame.md"));
  // Releasing the first lock lets the other handle take it at once, with no wait.
  first->reset();
  bool free_again = false;
  std::thread([&] {
    free_again = other_folder->lock_file("Leiame.md", std::chrono::milliseconds(0)).has_value();
  }).join();
  EXPECT_TRUE(free_again);

  auto temporary = folder->create_exclusive("t.tmp", 0);
  ASSERT_TRUE(temporary);
  // try_lock reports a held lock as false rather than as an error. This second handle, from the
  // same thread, must get false while the first holds the lock.
  const auto locked = (*temporary)->try_lock();
  ASSERT_TRUE(locked);
  EXPECT_TRUE(*locked);
  auto other = folder->open_for_reading("t.tmp");
  ASSERT_TRUE(other);
  const auto taken = (*other)->try_lock();
  ASSERT_TRUE(taken);
  EXPECT_FALSE(*taken);
}

// Names the instances TempFolder and LinuxRootZ after the drive.
INSTANTIATE_TEST_SUITE_P(Drives, WindowsFileSystemTest,
                         ::testing::Values(Drive::temp, Drive::linux_root),
                         [](const auto& test) { return testing::drive_name(test.param); });

}  // namespace
}  // namespace velinor::platform
