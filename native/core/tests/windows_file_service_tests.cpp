// FileService over the Windows file system on real folders, in the prefix's temporary
// folder (C:) and on Z: (the Linux file system as Wine shows it): Windows path forms,
// confinement, failure classes, listing, reading and the save's outcomes.
#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <thread>

#include "velinor/file_service.h"
#include "velinor/platform/file_system.h"
#include "velinor/testing/windows_temp_tree.h"

namespace velinor {
namespace {

using testing::Drive;
using testing::WindowsTempTree;

// The service's messages are compared exactly, so each constant must match its text byte for byte.
constexpr const char* not_found =
    "O arquivo ou a pasta não foi encontrado. Talvez tenha sido movido ou removido.";
constexpr const char* invalid_path = "Caminho inválido. Use um arquivo dentro da pasta aberta.";
constexpr const char* outside =
    "O arquivo está fora da pasta aberta. Abra uma pasta que contenha os dois documentos.";
constexpr const char* save_invalid = "Use um documento Markdown dentro da pasta aberta.";
constexpr const char* read_only_text =
    "Este documento é somente leitura. Suas alterações continuam no editor.";
constexpr const char* conflict_text =
    "O documento foi alterado fora do programa. Recarregue a versão do disco ou mantenha suas "
    "alterações no editor.";
constexpr const char* save_not_found =
    "O arquivo foi movido ou removido. Suas alterações continuam no editor.";
constexpr const char* save_other =
    "Não foi possível salvar o documento. Suas alterações continuam no editor.";

// The fixture is parameterised by Drive, so every test runs once in the temporary folder and once
// on the Linux file system through Z:.
class WindowsFileServiceTest : public ::testing::TestWithParam<Drive> {
 protected:
  // The tree is built on the drive of this instance.
  WindowsFileServiceTest() : tree(GetParam()) {}

  /// Opens and activates `path` (a Windows path as the user gives it); returns the id.
  std::uint64_t activate(const std::string& path) {
    auto workspace = service.open_workspace(path);
    // On failure the error text is printed and 0 is returned. Later calls with that id then fail
    // their expectations instead of stopping the test.
    EXPECT_TRUE(workspace.has_value()) << (workspace ? "" : workspace.error());
    if (!workspace) return 0;
    EXPECT_TRUE(service.activate_workspace(workspace->id).has_value());
    return workspace->id;
  }

  /// The names beside the documents whose name begins with ".velinor-".
  std::vector<std::string> helper_files(const std::string& folder = "Docs") const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(tree.path(folder))) {
      // Names are read wide and converted to UTF-8. Any name left with the ".velinor-" prefix is a
      // helper file that a save left behind.
      const std::string name = testing::utf8(entry.path().filename().wstring());
      if (name.starts_with(".velinor-")) names.push_back(name);
    }
    return names;
  }

  WindowsTempTree tree;
  platform::WindowsFileSystem file_system;
  // This member must follow file_system, since members are built in declaration order and the
  // service is constructed from it.
  FileService service{file_system};
};

TEST_P(WindowsFileServiceTest, AWorkspaceShowsItsRootWithoutTheVerbatimPrefix) {
  tree.write("Docs\\Guia\\intro.MD", "# Intro\n");
  // The path uses another letter case and names a file. The workspace becomes its folder, named
  // with the case on disk, and the file becomes its initial document.
  const auto file = service.open_workspace(tree.dos + "\\docs\\guia\\INTRO.md");
  ASSERT_TRUE(file) << file.error();
  EXPECT_EQ(file->name, "Guia");
  // substr(4) drops the four characters of the verbatim "\\?\" prefix.
  EXPECT_EQ(file->root_path, tree.canonical("Docs\\Guia").substr(4));
  EXPECT_FALSE(file->root_path.starts_with("\\\\?\\"));
  ASSERT_TRUE(file->initial_document);
  EXPECT_EQ(file->initial_document->path, "intro.MD");

  // For a drive root, the name keeps the whole verbatim text, while root_path drops the prefix.
  const auto drive = service.open_workspace("C:\\");
  ASSERT_TRUE(drive) << drive.error();
  EXPECT_EQ(drive->name, "\\\\?\\C:\\");
  EXPECT_EQ(drive->root_path, "C:\\");

  // A drive that does not exist and an unreachable share both report not found.
  const auto missing = service.open_workspace("Q:\\Docs");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), not_found);
  const auto unc = service.open_workspace("\\\\servidor\\pasta\\Docs");
  ASSERT_FALSE(unc);
  EXPECT_EQ(unc.error(), not_found);
}

TEST_P(WindowsFileServiceTest, ConfinementTakesBothSeparatorsAndTheCaseOnDisk) {
  tree.write("Docs\\Leiame.md", "raiz");
  tree.write("Docs\\guias\\Guia.md", "guia");
  tree.write("Outro\\b.md", "fora");
  const auto id = activate(tree.dos + "\\Docs");
  const struct {
    std::string relative;
    std::string expected;  // the path answered, or the failure text
    bool succeeds;
  } cases[] = {
      {"LEIAME.MD", "Leiame.md", true},
      {"guias\\GUIA.md", "guias/Guia.md", true},
      {"guias/../Leiame.md", "Leiame.md", true},
      {"guias\\..\\Leiame.md", "Leiame.md", true},
      {".\\guias//Guia.md", "guias/Guia.md", true},
      {"..\\Outro\\b.md", outside, false},
      {"../Outro/b.md", outside, false},
      {"..\\Outro\\falta.md", not_found, false},
      {"C:\\Windows\\win.ini", invalid_path, false},
      {"C:Leiame.md", invalid_path, false},
      {"Z:\\tmp\\a.md", invalid_path, false},
      {"Leiame.md:fluxo", invalid_path, false},
      {"\\Leiame.md", invalid_path, false},
      {"/etc", invalid_path, false},
      {"\\\\servidor\\pasta\\x.md", invalid_path, false},
      {"\\\\?\\C:\\x.md", invalid_path, false},
      {"\\\\.\\C:\\x.md", invalid_path, false},
      {"falta.md", not_found, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.relative);
    const auto read = service.read_document(id, c.relative);
    ASSERT_EQ(read.has_value(), c.succeeds) << (read ? read->path : read.error());
    EXPECT_EQ(c.succeeds ? read->path : read.error(), c.expected);
  }
}

TEST_P(WindowsFileServiceTest, ADriveRootAcceptsEveryPathOnItsDrive) {
  tree.write("Docs\\Leiame.md", "raiz");
  // The drive the tree is on as the user types it (C:\ or Z:\), and the path past the
  // drive's verbatim root.
  const auto id = activate(tree.canonical().substr(4, 3));
  // substr(7) drops "\\?\C:\", leaving the path below the drive root.
  const std::string relative = tree.canonical("Docs\\Leiame.md").substr(7);
  const auto read = service.read_document(id, relative);
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(read->content, "raiz");
  std::string expected = relative;
  std::replace(expected.begin(), expected.end(), '\\', '/');
  EXPECT_EQ(read->path, expected);
}

TEST_P(WindowsFileServiceTest, TheListingSortsFoldersFirstAndLeavesOutWhatItMust) {
  // The files include extensions in any case, a ".markdown" file, non-Markdown files and a ".md"
  // with no stem.
  for (const char* file : {"a.md", "B.md", "notes.txt", "image.png", "README.MD", "guia.Md",
                           "guia.markdown", ".md"})
    tree.write(std::string("Docs\\") + file, "x");
  // These folders differ in case from the usual names, yet only "sub" and ".github" are expected
  // to be listed.
  for (const char* folder : {"sub", ".git", ".github", "Target", "Node_Modules", ".SVN"})
    tree.write(std::string("Docs\\") + folder + "\\leia.md", "x");
  tree.folder("Docs\\vazia");  // leads to no document: left out
  const auto id = activate(tree.dos + "\\Docs");
  const auto page = service.list_directory(id, "", 0);
  ASSERT_TRUE(page) << page.error();
  std::vector<std::string> names;
  for (const auto& entry : page->entries) names.push_back(entry.path);
  // Folders come first, then files in case-insensitive order. "guia.markdown" and ".md" are left
  // out.
  EXPECT_EQ(names,
            (std::vector<std::string>{".github", "sub", "a.md", "B.md", "guia.Md", "README.MD"}));
  EXPECT_EQ(page->total, 6u);
  // All six entries fit in the page starting at offset 0, so there is no next offset.
  EXPECT_FALSE(page->next_offset);
}

TEST_P(WindowsFileServiceTest, ReadingDecodesTheThreeEncodings) {
  // The lengths are given explicitly because UTF-16 data holds null bytes. Both byte orders must
  // decode to "A\r\n", with the line ending kept.
  tree.write("Docs\\le.md", std::string("\xFF\xFE" "A\0\r\0\n\0", 8));
  tree.write("Docs\\be.md", std::string("\xFE\xFF\0A\0\r\0\n", 8));
  tree.write("Docs\\bom.md", "\xEF\xBB\xBF" "ação");
  tree.write("Docs\\latin1.md", "caf\xE9");
  const auto id = activate(tree.dos + "\\Docs");
  EXPECT_EQ(service.read_document(id, "le.md")->content, "A\r\n");
  EXPECT_EQ(service.read_document(id, "be.md")->content, "A\r\n");
  const auto bom = service.read_document(id, "bom.md");
  ASSERT_TRUE(bom);
  EXPECT_EQ(bom->content, "ação");
  // byte_length counts the bytes on disk: 3 for the BOM plus 6 for "ação" in UTF-8.
  EXPECT_EQ(bom->byte_length, 9u);
  // Without a BOM, the lone Latin-1 byte 0xE9 is not UTF-8, so the read is refused.
  EXPECT_EQ(service.read_document(id, "latin1.md").error(),
            "Formato de texto incompatível. Salve o documento como UTF-8 ou UTF-16 com BOM e "
            "tente novamente.");
}

TEST_P(WindowsFileServiceTest, ASaveReplacesTheDocumentAndLeavesNothingBeside) {
  tree.write("Docs\\a.md", "um\r\ndois\r\n");
  const auto id = activate(tree.dos + "\\Docs");
  // The document is read under another letter case and saved under the name on disk.
  const auto read = service.read_document(id, "A.MD");
  ASSERT_TRUE(read);
  const auto saved = service.save_document(id, "a.md", "um\ndois\ntrês\n", read->revision);
  ASSERT_TRUE(saved) << saved.error().message;
  // The editor sends LF, and the file gets CRLF on every line, the ending it already had.
  EXPECT_EQ(tree.read("Docs\\a.md"), "um\r\ndois\r\ntrês\r\n");
  // The returned revision equals a fresh read's, so a following save with it is accepted.
  EXPECT_EQ(saved->revision, service.read_document(id, "a.md")->revision);
  EXPECT_EQ(saved->path, "a.md");
  EXPECT_TRUE(helper_files().empty());
  const DWORD attributes = GetFileAttributesW(tree.path("Docs\\a.md").c_str());
  // The replaced document must carry neither the read-only nor the temporary attribute.
  EXPECT_EQ(attributes & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_TEMPORARY), 0u);
}

TEST_P(WindowsFileServiceTest, TheReadOnlyAttributeMakesADocumentNotWritable) {
  tree.write("Docs\\livre.md", "livre");
  tree.write("Docs\\so-leitura.md", "original");
  tree.set_read_only("Docs\\so-leitura.md");
  const auto id = activate(tree.dos + "\\Docs");
  EXPECT_TRUE(service.read_document(id, "livre.md")->writable);
  const auto read_only = service.read_document(id, "so-leitura.md");
  ASSERT_TRUE(read_only.has_value()) << read_only.error();
  EXPECT_FALSE(read_only->writable);
  // Saving unchanged text to a read-only document succeeds and still reports it as not writable.
  const auto unchanged = service.save_document(id, "so-leitura.md", "original", read_only->revision);
  ASSERT_TRUE(unchanged.has_value()) << unchanged.error().message;
  EXPECT_FALSE(unchanged->writable);
}

TEST_P(WindowsFileServiceTest, RefusedSavesChangeNothing) {
  tree.write("Docs\\a.md", "original");
  tree.write("Docs\\so-leitura.md", "original");
  tree.set_read_only("Docs\\so-leitura.md");
  tree.write("Docs\\preso.md", "original");
  tree.write("Docs\\apagado.md", "original");
  tree.write("Docs\\pasta.md", "original");
  tree.write("Docs\\a.txt", "original");
  const auto id = activate(tree.dos + "\\Docs");
  const auto revision = [&](const char* path) { return service.read_document(id, path)->revision; };
  const std::string original = revision("a.md");

  // A made-up revision differs from the document's, so the save is refused as a conflict.
  EXPECT_EQ(service.save_document(id, "a.md", "novo", std::string(64, '0')).error().message,
            conflict_text);
  // a.md's revision is reused for the other documents, which all hold "original". Their saves
  // therefore pass the revision check and fail for their own reason, as the unchanged-text save
  // shows.
  const auto read_only = service.save_document(id, "so-leitura.md", "novo", original);
  EXPECT_EQ(read_only.error().code, ErrorCode::permission);
  EXPECT_EQ(read_only.error().message, read_only_text);
  // An unchanged text writes nothing, so read-only is no obstacle.
  EXPECT_TRUE(service.save_document(id, "so-leitura.md", "original", original));

  ASSERT_TRUE(DeleteFileW(tree.path("Docs\\apagado.md").c_str()));
  const auto deleted = service.save_document(id, "apagado.md", "novo", original);
  EXPECT_EQ(deleted.error().code, ErrorCode::not_found);
  EXPECT_EQ(deleted.error().message, save_not_found);

  ASSERT_TRUE(DeleteFileW(tree.path("Docs\\pasta.md").c_str()));
  // A folder now stands where the document was, which the service treats as invalid rather than
  // missing.
  tree.folder("Docs\\pasta.md");
  const auto folder = service.save_document(id, "pasta.md", "novo", original);
  EXPECT_EQ(folder.error().code, ErrorCode::invalid);

  // Another program holds the document without sharing it: Windows refuses the open.
  const HANDLE held = CreateFileW(tree.path("Docs\\preso.md").c_str(), GENERIC_READ, 0, nullptr,
                                  OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  const auto locked = service.save_document(id, "preso.md", "novo", original);
  // The handle is closed only after the save, so the save meets the lock.
  CloseHandle(held);
  EXPECT_EQ(locked.error().code, ErrorCode::io);
  EXPECT_EQ(locked.error().message, save_other);

  // Each of these is refused before any disk access: escaping, absolute, not Markdown, empty, or
  // naming a stream.
  for (const std::string relative : {"..\\a.md", "C:\\x.md", "a.txt", "", "a.md:fluxo"}) {
    SCOPED_TRACE(relative);
    const auto refused = service.save_document(id, relative, "novo", original);
    EXPECT_EQ(refused.error().code, ErrorCode::invalid);
    EXPECT_EQ(refused.error().message, save_invalid);
  }
  // Every refused save leaves the content on disk as it was.
  for (const char* name : {"a.md", "so-leitura.md", "preso.md"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(tree.read(std::string("Docs\\") + name), "original");
  }
  EXPECT_TRUE(helper_files().empty());
}

TEST_P(WindowsFileServiceTest, OfTwoServicesSavingTheSameRevisionExactlyOneWins) {
  tree.write("Docs\\a.md", "original");
  // A second service with its own file system saves the same folder, as another instance of the
  // program would.
  platform::WindowsFileSystem other_file_system;
  FileService other{other_file_system};
  const auto id = activate(tree.dos + "\\Docs");
  auto opened = other.open_workspace(tree.dos + "\\Docs");
  ASSERT_TRUE(opened);
  ASSERT_TRUE(other.activate_workspace(opened->id));
  const std::string revision = service.read_document(id, "a.md")->revision;
  for (int round = 0; round < 5; ++round) {
    SCOPED_TRACE(round);
    // Both threads start from the same base revision. Once one save lands, the other's base no
    // longer matches, so exactly one must succeed.
    const std::string base = service.read_document(id, "a.md")->revision;
    std::atomic<int> wins{0};
    std::thread first([&] {
      if (service.save_document(id, "a.md", "primeiro " + std::to_string(round), base)) ++wins;
    });
    std::thread second([&] {
      if (other.save_document(opened->id, "a.md", "segundo " + std::to_string(round), base))
        ++wins;
    });
    first.join();
    second.join();
    EXPECT_EQ(wins.load(), 1);
    EXPECT_TRUE(helper_files().empty());
  }
  // After the rounds the document differs from where it started, so some save did reach the disk.
  EXPECT_NE(service.read_document(id, "a.md")->revision, revision);
}

// Each instance is named after its drive, so failures show which file system they ran on.
INSTANTIATE_TEST_SUITE_P(Drives, WindowsFileServiceTest,
                         ::testing::Values(Drive::temp, Drive::linux_root),
                         [](const auto& test) { return testing::drive_name(test.param); });

}  // namespace
}  // namespace velinor
