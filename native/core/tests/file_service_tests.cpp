// Workspaces, confinement, reading documents and images on real temporary folders.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <thread>
#include <vector>

#include "file_test_support.h"
#include "velinor/file_service.h"
#include "velinor/record_json.h"

namespace velinor {
namespace {

using testing::HookedFileSystem;
using testing::TempTree;

constexpr const char* not_found =
    "O arquivo ou a pasta não foi encontrado. Talvez tenha sido movido ou removido.";
constexpr const char* permission_denied = "Sem permissão para ler este arquivo ou pasta.";
constexpr const char* read_other = "Não foi possível ler este arquivo ou pasta.";
constexpr const char* invalid_path = "Caminho inválido. Use um arquivo dentro da pasta aberta.";
constexpr const char* outside =
    "O arquivo está fora da pasta aberta. Abra uma pasta que contenha os dois documentos.";
constexpr const char* workspace_changed = "A pasta aberta mudou. Selecione o documento novamente.";
constexpr const char* superseded = "A seleção foi substituída por uma abertura mais recente.";
constexpr const char* not_markdown = "Selecione um arquivo no formato .md.";
constexpr const char* not_a_file = "O caminho selecionado não é um arquivo.";
constexpr const char* unsupported_image = "Este formato de imagem não é suportado.";

// Each test gets a fresh temporary tree, a hooked file system and a service built on it. Members
// are built in declaration order, so file_system exists before service takes a reference to it.
// Members are destroyed in reverse order, so service goes before file_system.
class FileServiceTest : public ::testing::Test {
 protected:
  /// Opens and activates `relative` of the tree; returns the workspace id.
  std::uint64_t activate(std::string_view relative = "") {
    auto workspace = service.open_workspace(tree.path(relative));
    EXPECT_TRUE(workspace.has_value()) << workspace.error();
    EXPECT_TRUE(service.activate_workspace(workspace->id).has_value());
    return workspace->id;
  }

  TempTree tree;
  HookedFileSystem file_system;
  FileService service{file_system};
};

// --- the registry ---------------------------------------------------------------------------

TEST_F(FileServiceTest, NothingIsReachableBeforeAnActivation) {
  // Both id 0 and id 1 are refused before any activation. Id 1 is the id the first opening
  // receives, as the next test shows.
  tree.file("a.md", "x");
  EXPECT_EQ(service.read_document(0, "a.md").error(), workspace_changed);
  EXPECT_EQ(service.read_document(1, "a.md").error(), workspace_changed);
  // Opening only prepares a workspace. It is not usable until activate_workspace is called with
  // its id.
  const auto opened = service.open_workspace(tree.root());
  ASSERT_TRUE(opened.has_value());
  EXPECT_EQ(service.list_directory(opened->id, "", 0).error(), workspace_changed)
      << "a prepared workspace is not active yet";
}

// Ids are handed out in opening order, starting at 1. Only the most recently opened id can be
// activated, and a second activation of it is refused as superseded.
TEST_F(FileServiceTest, OnlyTheLatestOpeningActivatesAndOnlyOnce) {
  tree.file("a.md", "x");
  const auto first = service.open_workspace(tree.root());
  const auto second = service.open_workspace(tree.root());
  ASSERT_TRUE(first && second);
  EXPECT_EQ(first->id, 1u);
  EXPECT_EQ(second->id, 2u);
  EXPECT_EQ(service.activate_workspace(first->id).error(), superseded);
  EXPECT_TRUE(service.activate_workspace(second->id).has_value());
  EXPECT_EQ(service.activate_workspace(second->id).error(), superseded);
  EXPECT_TRUE(service.read_document(second->id, "a.md").has_value());
}

// A newer opening that fails still counts as newer. The prepared workspace before it can then
// never be activated, while the workspace that was already active keeps answering.
TEST_F(FileServiceTest, AFailedNewerOpeningStillSupersedesTheOlderOne) {
  tree.file("old/a.md", "antigo");
  tree.file("new/b.md", "novo");
  tree.file("new/notas.txt", "texto");
  const std::uint64_t old_id = activate("old");
  const auto opened = service.open_workspace(tree.path("new"));
  ASSERT_TRUE(opened.has_value());
  // This call takes a newer turn than `opened`, even though it fails on the extension check.
  EXPECT_EQ(service.open_workspace(tree.path("new/notas.txt")).error(), not_markdown);
  EXPECT_EQ(service.activate_workspace(opened->id).error(), superseded);
  EXPECT_EQ(service.read_document(old_id, "a.md")->content, "antigo") << "old stays active";

  // activate() opens a third workspace and activates it, so the old id stops answering with
  // content.
  const std::uint64_t newest = activate("new");
  EXPECT_EQ(service.read_document(old_id, "a.md").error(), workspace_changed);
  EXPECT_EQ(service.read_document(newest, "b.md")->content, "novo");
}

// Two openings overlap. The first is held inside canonical while the second starts. The first must
// then fail as superseded, and the second gets id 2 and can be activated.
TEST_F(FileServiceTest, AnOpeningOvertakenWhileItRunsFails) {
  tree.folder("first");
  tree.folder("second");
  std::atomic<bool> entered{false};
  std::atomic<bool> release{false};
  // The hook blocks only for the path of "first", so the newer opening passes through canonical
  // unhindered once it holds the lock.
  file_system.before_canonical = [&](const std::string& path) {
    if (path != tree.path("first")) return;
    entered = true;
    while (!release.load()) std::this_thread::yield();
  };
  // Both results start as failures. They are overwritten inside the threads and only read after
  // join.
  expected<Workspace, std::string> first = unexpected(std::string());
  expected<Workspace, std::string> second = unexpected(std::string());
  std::thread older([&] { first = service.open_workspace(tree.path("first")); });
  // The older opening holds the operation lock inside canonical; the newer one takes its
  // ticket at once and then waits for the lock.
  while (!entered.load()) std::this_thread::yield();
  std::thread newer([&] { second = service.open_workspace(tree.path("second")); });
  // The pause leaves the newer opening time to take its turn before the older one resumes. The
  // test depends on 200 ms being enough for that.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  release = true;
  older.join();
  newer.join();
  ASSERT_FALSE(first.has_value());
  EXPECT_EQ(first.error(), superseded);
  ASSERT_TRUE(second.has_value()) << second.error();
  EXPECT_EQ(second->id, 2u);
  EXPECT_TRUE(service.activate_workspace(2).has_value());
}

// Three readers query the first workspace while the main thread opens and activates 50 more. Each
// answer must be either the true content or workspace_changed, never anything else.
TEST_F(FileServiceTest, ReadsRunWhileWorkspacesAreOpenedAndActivated) {
  tree.file("a.md", "x");
  tree.file("sub/b.md", "x");
  const std::uint64_t first = activate();
  std::atomic<bool> done{false};
  std::vector<std::thread> readers;
  std::atomic<int> odd_answers{0};
  for (int r = 0; r < 3; ++r) {
    readers.emplace_back([&] {
      while (!done.load()) {
        const auto read = service.read_document(first, "a.md");
        // When the read succeeds the content must be exact. When it fails, the only acceptable
        // failure is that the workspace changed.
        if (!(read ? read->content == "x" : read.error() == workspace_changed)) ++odd_answers;
        const auto page = service.list_directory(first, "", 0);
        // The root holds a.md and the folder sub, so a successful root listing totals 2.
        if (!(page ? page->total == 2 : page.error() == workspace_changed)) ++odd_answers;
      }
    });
  }
  for (int i = 0; i < 50; ++i) {
    // Even iterations open "sub" and odd ones open the root. Every iteration gets a new id, so the
    // first id is stale after the first activation.
    const auto opened = service.open_workspace(tree.path(i % 2 == 0 ? "sub" : ""));
    ASSERT_TRUE(opened.has_value()) << opened.error();
    ASSERT_TRUE(service.activate_workspace(opened->id).has_value());
  }
  done = true;
  for (auto& reader : readers) reader.join();
  EXPECT_EQ(odd_answers.load(), 0);
  EXPECT_EQ(service.read_document(first, "a.md").error(), workspace_changed);
}

// An exception thrown inside canonical during an opening leaves the operation lock unusable. From
// then on, later openings and activations all answer the generic failure text, while reads keep
// working.
TEST_F(FileServiceTest, AnOpeningThatEndsAbnormallyDamagesTheOperationLock) {
  tree.file("a.md", "x");
  const std::uint64_t id = activate();
  file_system.before_canonical = [](const std::string&) { throw std::runtime_error("falha"); };
  EXPECT_THROW((void)service.open_workspace(tree.root()), std::runtime_error);
  // Clearing the hook shows the failure comes from the damaged lock, not from the disk.
  file_system.before_canonical = nullptr;
  EXPECT_EQ(service.open_workspace(tree.root()).error(), "Não foi possível abrir a pasta.");
  EXPECT_EQ(service.activate_workspace(id + 2).error(), "Não foi possível abrir a pasta.");
  EXPECT_EQ(service.read_document(id, "a.md")->content, "x") << "reads take no operation lock";
}

// --- opening --------------------------------------------------------------------------------

TEST_F(FileServiceTest, OpeningAFolderReadsItsReadme) {
  // A README.md at the root becomes the initial document, with its path relative to the root.
  tree.file("README.md", "# Guia");
  tree.file("docs/outro.md", "x");
  // The "/./docs/.." detour must fold back to the canonical root. The name is that folder's last
  // component.
  const auto workspace = service.open_workspace(tree.root() + "/./docs/..");
  ASSERT_TRUE(workspace.has_value()) << workspace.error();
  EXPECT_EQ(workspace->root_path, tree.root());
  EXPECT_EQ(workspace->name, std::filesystem::path(tree.root()).filename().string());
  ASSERT_TRUE(workspace->initial_document.has_value());
  EXPECT_EQ(workspace->initial_document->path, "README.md");
  EXPECT_EQ(workspace->initial_document->content, "# Guia");
  EXPECT_FALSE(workspace->warning.has_value());
}

// A root index.md is the fallback when there is no root README. Its name is matched in any case,
// README wins when both exist, and an index below the root is never used.
TEST_F(FileServiceTest, WithoutAReadmeTheFolderOpensOnItsIndex) {
  const struct {
    const char* name;
    std::vector<const char*> files;
    const char* shown;
  } cases[] = {{"only an index", {"index.md"}, "index.md"},
               {"index in capitals", {"docs/a.md", "INDEX.MD"}, "INDEX.MD"},
               {"the readme wins", {"index.md", "README.md", "a.md"}, "README.md"},
               {"index below the root", {"docs/index.md"}, nullptr}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh folder per case keeps one case's files out of the next.
    TempTree folder;
    // Each file's content is its own name, so the content shows which file was picked.
    for (const char* file : c.files) folder.file(file, file);
    const auto workspace = service.open_workspace(folder.root());
    ASSERT_TRUE(workspace.has_value()) << workspace.error();
    ASSERT_EQ(workspace->initial_document.has_value(), c.shown != nullptr);
    if (c.shown) {
      EXPECT_EQ(workspace->initial_document->content, c.shown);
    }
  }
  TempTree unreadable;
  // A lone 0xE9 byte at the end is not valid UTF-8. The index then gives a warning naming index.md
  // rather than failing the opening.
  unreadable.file("index.md", "caf\xE9");
  EXPECT_EQ(service.open_workspace(unreadable.root())->warning,
            "Não foi possível abrir o index.md: Formato de texto incompatível. Salve o documento "
            "como UTF-8 ou UTF-16 com BOM e tente novamente.");
}

// Only a file named README with the .md extension, directly at the root, is taken. None of these
// cases gives an initial document or a warning.
TEST_F(FileServiceTest, OpeningAFolderWithoutARootReadme) {
  const struct {
    const char* name;
    const char* file;
  } cases[] = {{"readme below the root", "docs/README.md"},
               {"other name", "LEIAME.md"},
               {"readme with another extension", "README.markdown"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempTree folder;
    folder.file(c.file, "x");
    const auto workspace = service.open_workspace(folder.root());
    ASSERT_TRUE(workspace.has_value()) << workspace.error();
    EXPECT_FALSE(workspace->initial_document.has_value());
    EXPECT_FALSE(workspace->warning.has_value());
  }
}

// The README is found whatever the case of its name. An undecodable README still opens the folder,
// with a warning that names it README instead of by its actual name.
TEST_F(FileServiceTest, AnUnreadableReadmeIsAWarningNotAFailure) {
  tree.file("ReadMe.MD", "caf\xE9");
  const auto workspace = service.open_workspace(tree.root());
  ASSERT_TRUE(workspace.has_value()) << workspace.error();
  EXPECT_FALSE(workspace->initial_document.has_value());
  EXPECT_EQ(workspace->warning,
            "Não foi possível abrir o README: Formato de texto incompatível. Salve o documento "
            "como UTF-8 ou UTF-16 com BOM e tente novamente.");

  TempTree large;
  // One byte over document_size_limit turns into a warning about the size limit.
  large.sized_file("readme.md", document_size_limit + 1);
  EXPECT_EQ(service.open_workspace(large.root())->warning,
            "Não foi possível abrir o README: Este arquivo excede o limite de 32 MiB.");
}

// Opening a Markdown file opens its parent folder and shows the file. The .MD extension is
// accepted in capitals, and path and name are relative to that folder.
TEST_F(FileServiceTest, OpeningAMarkdownFileOpensItsFolder) {
  tree.file("Guia/intro.MD", "# Intro");
  const auto workspace = service.open_workspace(tree.path("Guia/intro.MD"));
  ASSERT_TRUE(workspace.has_value()) << workspace.error();
  EXPECT_EQ(workspace->root_path, tree.path("Guia"));
  EXPECT_EQ(workspace->name, "Guia");
  ASSERT_TRUE(workspace->initial_document.has_value());
  EXPECT_EQ(workspace->initial_document->path, "intro.MD");
  EXPECT_EQ(workspace->initial_document->name, "intro.MD");
}

// The link is resolved first, so the root is the folder of the target, not of the link. The
// initial document carries the target's name.
TEST_F(FileServiceTest, OpeningALinkOpensTheFolderOfItsTarget) {
  tree.file("real/guia.md", "x");
  tree.link("links/atalho.md", tree.path("real/guia.md"));
  const auto workspace = service.open_workspace(tree.path("links/atalho.md"));
  ASSERT_TRUE(workspace.has_value()) << workspace.error();
  EXPECT_EQ(workspace->root_path, tree.path("real"));
  EXPECT_EQ(workspace->initial_document->path, "guia.md");
}

TEST_F(FileServiceTest, OpeningFailures) {
  tree.file("notas.txt", "x");
  // 40 MiB is above the document limit named in the expected text.
  tree.sized_file("grande.md", 40u * 1024 * 1024);
  // A UTF-16 little-endian mark followed by three bytes leaves half a code unit at the end.
  tree.file("ruim.md",
            "\xFF\xFE"
            "abc");
  // A FIFO is neither a regular file nor a folder.
  ASSERT_EQ(::mkfifo(tree.path("pipe").c_str(), 0644), 0);
  // A link that points at itself can never be resolved, so it gets the generic read failure.
  tree.link("loop", tree.path("loop"));
  tree.file("a\\b.md", "x");
  const struct {
    const char* name;
    std::string path;
    std::string text;
  } cases[] = {
      {"missing", tree.path("nada"), not_found},
      {"not markdown", tree.path("notas.txt"), not_markdown},
      {"too large", tree.path("grande.md"), "Este arquivo excede o limite de 32 MiB."},
      {"undecodable", tree.path("ruim.md"), "O arquivo UTF-16 está incompleto."},
      {"neither file nor folder", tree.path("pipe"), "Selecione um arquivo Markdown ou uma pasta."},
      {"link loop", tree.path("loop"), read_other},
      {"below a file", tree.path("notas.txt/x.md"), not_found},
      // The page could only ever name it as the file b.md of a folder a.
      {"backslash in the name", tree.path("a\\b.md"), invalid_path},
  };
  // The workspace is activated after all files exist. The failed openings below must leave it
  // active.
  const std::uint64_t id = activate();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(service.open_workspace(c.path).error(), c.text);
  }
  // Activating the id right after it is refused, because none of the failed openings prepared a
  // workspace.
  EXPECT_EQ(service.activate_workspace(id + 1).error(), superseded) << "nothing was prepared";
  EXPECT_EQ(service.list_directory(id, "", 0)->total, 2u) << "the active workspace stays";
}

// The file system root has an empty filename, so its name is given as "/". Its documents are
// addressed by their absolute path without the leading slash.
TEST_F(FileServiceTest, TheFileSystemRootIsNamedSlash) {
  const auto workspace = service.open_workspace("/");
  ASSERT_TRUE(workspace.has_value()) << workspace.error();
  EXPECT_EQ(workspace->name, "/");
  EXPECT_EQ(workspace->root_path, "/");
  ASSERT_TRUE(service.activate_workspace(workspace->id).has_value());
  tree.file("a.md", "raiz");
  // substr(1) drops the leading slash, turning the tree's absolute path into one relative to "/".
  EXPECT_EQ(service.read_document(workspace->id, tree.path("a.md").substr(1))->content, "raiz");
}

// --- confinement ----------------------------------------------------------------------------

TEST_F(FileServiceTest, PathsThatAreRefusedBeforeTheDiskIsTouched) {
  tree.file("docs/a.md", "x");
  const std::uint64_t id = activate();
  int disk_calls = 0;
  // Every disk resolution passes through canonical, so a zero count proves each refusal happened
  // before the disk was touched.
  file_system.before_canonical = [&](const std::string&) { ++disk_calls; };
  using namespace std::string_literals;
  for (const std::string& path :
       {"C:\\Windows\\win.ini"s, "C:x.md"s, "docs/a.md:stream"s, "/etc/passwd"s, "\\etc"s,
        "\\\\server\\share\\x.md"s, "//server/share/x.md"s, "\\\\?\\C:\\x.md"s,
        "\\\\.\\pipe\\x.md"s, "docs/a.md\0.png"s}) {
    SCOPED_TRACE(path);
    EXPECT_EQ(service.read_document(id, path).error(), invalid_path);
    EXPECT_EQ(service.read_image(id, path).error(), invalid_path);
    EXPECT_EQ(service.list_directory(id, path, 0).error(), invalid_path);
  }
  EXPECT_EQ(disk_calls, 0);
}

// Reads are confined to the workspace root after links are resolved. Links leading out are refused
// as outside, and links staying inside are followed.
TEST_F(FileServiceTest, ConfinementOfReads) {
  TempTree elsewhere;
  elsewhere.file("segredo.md", "fora");
  elsewhere.file("pasta/b.md", "fora");
  tree.file("ws/a.md", "raiz");
  tree.file("ws/docs/guia.md", "guia");
  tree.file("outro/b.md", "vizinho");
  // Absolute link to a folder outside the workspace.
  tree.link("ws/fora", elsewhere.path("pasta"));
  tree.link("ws/fora.md", elsewhere.path("segredo.md"));
  // Relative link that climbs to a sibling of the workspace.
  tree.link("ws/relativo", "../outro");
  tree.link("ws/dentro", "docs");
  // Link to itself, and below it a link to a name that does not exist.
  tree.link("ws/laco.md", "laco.md");
  tree.link("ws/quebrado.md", "nada.md");
  const std::uint64_t id = activate("ws");
  const struct {
    const char* path;
    std::string result;  // the content read, or the failure text
    bool ok;
  } cases[] = {
      {"a.md", "raiz", true},
      {"docs/../a.md", "raiz", true},
      {"./docs//guia.md", "guia", true},
      {"docs\\guia.md", "guia", true},
      {"dentro/guia.md", "guia", true},
      {"fora/../a.md", "raiz", true},  // ".." folds before links are followed
      {"../outro/b.md", outside, false},
      {"../outro/nada.md", not_found, false},
      {"../../../../../../../../etc/hostname", outside, false},
      {"fora/b.md", outside, false},
      {"fora.md", outside, false},
      {"relativo/b.md", outside, false},
      {"laco.md", read_other, false},
      {"quebrado.md", not_found, false},
      {"a.md/x.md", not_found, false},
      {"", not_markdown, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    const auto read = service.read_document(id, c.path);
    if (c.ok) {
      ASSERT_TRUE(read.has_value()) << read.error();
      EXPECT_EQ(read->content, c.result);
    } else {
      ASSERT_FALSE(read.has_value());
      EXPECT_EQ(read.error(), c.result);
    }
  }
}

// Every spelling of a path, including through a link, comes back as the canonical path relative to
// the root, with the target's name.
TEST_F(FileServiceTest, ResultsCarryTheCanonicalPath) {
  tree.file("docs/guia.md", "x");
  tree.link("atalho.md", "docs/guia.md");
  const std::uint64_t id = activate();
  for (const char* asked : {"docs/./guia.md", "docs/../docs/guia.md", "atalho.md"}) {
    SCOPED_TRACE(asked);
    const auto read = service.read_document(id, asked);
    ASSERT_TRUE(read.has_value()) << read.error();
    EXPECT_EQ(read->path, "docs/guia.md");
    EXPECT_EQ(read->name, "guia.md");
  }
}

// Nothing is cached between calls. A file turned into a folder, or a folder turned into a link
// leading outside, is judged again on the next call.
TEST_F(FileServiceTest, ChangesOnDiskBetweenCallsAreJudgedAnew) {
  TempTree elsewhere;
  elsewhere.file("b.md", "fora");
  tree.file("a.md", "antes");
  tree.file("docs/b.md", "dentro");
  const std::uint64_t id = activate();
  ASSERT_TRUE(service.read_document(id, "a.md").has_value());
  ASSERT_TRUE(service.read_document(id, "docs/b.md").has_value());

  tree.remove("a.md");
  tree.folder("a.md");
  EXPECT_EQ(service.read_document(id, "a.md").error(), not_a_file);

  tree.remove("docs");
  tree.link("docs", elsewhere.root());
  EXPECT_EQ(service.read_document(id, "docs/b.md").error(), outside);
  EXPECT_EQ(service.list_directory(id, "docs", 0).error(), outside);
}

// A folder exchanged for a link to an outside folder between two steps of one command: the
// command answers with what was inside, or fails as for a folder moved away, never with what
// is outside.
TEST_F(FileServiceTest, AFolderExchangedForALinkBetweenTwoStepsNeverLeadsOutside) {
  // Each phase swaps race for a link to `elsewhere` at a different moment, using a hook. The
  // content outside must never come back.
  TempTree elsewhere;
  elsewhere.file("doc.md", "fora");
  elsewhere.file("img.png", "fora");
  elsewhere.file("so-fora.md", "fora");
  tree.file("race/doc.md", "dentro");
  tree.file("race/img.png", "dentro");
  const std::uint64_t id = activate();
  // The real folder is moved aside, not deleted, so its open handle still reaches the original
  // entries.
  const auto exchange = [&] {
    std::filesystem::rename(tree.path("race"), tree.path("aside"));
    tree.link("race", elsewhere.root());
  };
  // Removes the link and, when the moved folder is still there, renames it back for the next step.
  const auto put_back = [&] {
    tree.remove("race");
    if (std::filesystem::exists(tree.path("aside")))
      std::filesystem::rename(tree.path("aside"), tree.path("race"));
  };

  // Resolved, then exchanged before the folder is opened: as if it had been moved away.
  file_system.before_open_folder = [&](const std::string& path) {
    // The swap happens after the path was resolved but before the folder is opened. The service
    // then fails with not_found.
    if (path == tree.path("race")) exchange();
  };
  EXPECT_EQ(service.read_document(id, "race/doc.md").error(), not_found);
  put_back();
  EXPECT_EQ(service.read_image(id, "race/img.png").error(), not_found);
  put_back();
  EXPECT_EQ(service.list_directory(id, "race", 0).error(), not_found);
  put_back();
  file_system.before_open_folder = nullptr;

  // Opened, then exchanged before the file is read: the folder that was opened is read.
  file_system.before_open_for_reading = [&](const std::string&) { exchange(); };
  // The swap happens after race was opened. The read goes through the open folder, so it gets the
  // inside content.
  EXPECT_EQ(service.read_document(id, "race/doc.md")->content, "dentro");
  put_back();
  EXPECT_EQ(service.read_image(id, "race/img.png").value(), "dentro");
  put_back();
  file_system.before_open_for_reading = nullptr;

  // Opened, then exchanged before it is listed: the folder that was opened is listed.
  file_system.wrap_directory = [&](std::unique_ptr<platform::DirectoryReader> reader) {
    // The swap happens after the folder was opened but before its entries are read.
    exchange();
    return reader;
  };
  const auto listed = service.list_directory(id, "race", 0);
  ASSERT_TRUE(listed.has_value()) << listed.error();
  // Only doc.md appears in the listing of the opened folder, which is the original one.
  ASSERT_EQ(listed->entries.size(), 1u);
  EXPECT_EQ(listed->entries[0].name, "doc.md");
}

// --- reading documents ----------------------------------------------------------------------

TEST_F(FileServiceTest, ReadingDocuments) {
  // An empty file is a valid document of zero bytes.
  tree.file("vazio.md");
  // A UTF-8 byte order mark followed by "olá". The 3 mark bytes are dropped from content but
  // counted: 3 + 4 = 7.
  tree.file("bom.md", "\xEF\xBB\xBFol\xC3\xA1");
  // A UTF-16 big-endian mark and three code units. They decode to "A\r\n" with the line ending
  // kept.
  tree.file("be.md", std::string("\xFE\xFF\0A\0\r\0\n", 8));
  tree.file("notas.txt", "x");
  const std::uint64_t id = activate();

  const auto empty = service.read_document(id, "vazio.md");
  ASSERT_TRUE(empty.has_value()) << empty.error();
  EXPECT_EQ(empty->content, "");
  EXPECT_EQ(empty->byte_length, 0u);
  // The revision of zero bytes is a fixed hex digest. Any file with no bytes gets this same value.
  EXPECT_EQ(empty->revision, "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");

  const auto marked = service.read_document(id, "bom.md");
  EXPECT_EQ(marked->content, "ol\xC3\xA1");
  EXPECT_EQ(marked->byte_length, 7u) << "the mark counts";

  EXPECT_EQ(service.read_document(id, "be.md")->content, "A\r\n");
  EXPECT_EQ(service.read_document(id, "notas.txt").error(), not_markdown);
}

// writable is judged by the target's permission bits at each read, and also for the README shown
// at opening.
TEST_F(FileServiceTest, WhetherADocumentCanBeWrittenIsFoundWhenItIsRead) {
  tree.file("README.md", "# Guia");
  tree.file("livre.md", "x");
  tree.file("protegido.md", "x");
  tree.link("atalho.md", "protegido.md");
  ::chmod(tree.path("README.md").c_str(), 0444);
  ::chmod(tree.path("protegido.md").c_str(), 0444);  // no write bit at all: root too is kept out

  const auto workspace = service.open_workspace(tree.root());
  ASSERT_TRUE(workspace.has_value()) << workspace.error();
  ASSERT_TRUE(workspace->initial_document.has_value());
  EXPECT_FALSE(workspace->initial_document->writable);
  ASSERT_TRUE(service.activate_workspace(workspace->id).has_value());
  const std::uint64_t id = workspace->id;

  EXPECT_TRUE(service.read_document(id, "livre.md")->writable);
  EXPECT_FALSE(service.read_document(id, "protegido.md")->writable);
  EXPECT_FALSE(service.read_document(id, "atalho.md")->writable) << "the link's target decides";
  // The search string ends in a brace, so writable must be the last key of the serialised object.
  EXPECT_NE(json_text(*service.read_document(id, "protegido.md")).find(R"("writable":false})"),
            std::string::npos);

  // Saving unchanged text of a read-only document succeeds and still says it is read-only.
  const auto read = service.read_document(id, "protegido.md");
  // Saving unchanged text with the matching revision succeeds even on a read-only file, and the
  // result still reports it as read-only.
  const auto saved = service.save_document(id, "protegido.md", read->content, read->revision);
  ASSERT_TRUE(saved.has_value()) << saved.error().message;
  EXPECT_FALSE(saved->writable);

  ::chmod(tree.path("protegido.md").c_str(), 0644);
  // After the mode is changed back, the next read reports writable again, so the flag is not
  // remembered.
  EXPECT_TRUE(service.read_document(id, "protegido.md")->writable) << "judged at each read";
}

// The limit is inclusive: exactly document_size_limit bytes are read whole, and one byte more is
// refused.
TEST_F(FileServiceTest, TheDocumentLimitIsWhatIsRead) {
  tree.sized_file("exato.md", document_size_limit);
  tree.sized_file("maior.md", document_size_limit + 1);
  const std::uint64_t id = activate();
  const auto exact = service.read_document(id, "exato.md");
  ASSERT_TRUE(exact.has_value()) << exact.error();
  EXPECT_EQ(exact->byte_length, document_size_limit);
  EXPECT_EQ(exact->content.size(), document_size_limit);
  EXPECT_EQ(service.read_document(id, "maior.md").error(),
            "Este arquivo excede o limite de 32 MiB.");
}

// A folder and a FIFO named .md are both refused as not_a_file. Opening a FIFO for reading would
// block without a writer, so the type must be checked first.
TEST_F(FileServiceTest, ThingsThatAreNotRegularFilesAreRefusedWithoutWaiting) {
  tree.folder("pasta.md");
  ASSERT_EQ(::mkfifo(tree.path("fila.md").c_str(), 0644), 0);
  const std::uint64_t id = activate();
  EXPECT_EQ(service.read_document(id, "pasta.md").error(), not_a_file);
  EXPECT_EQ(service.read_document(id, "fila.md").error(), not_a_file);
}

// The revision depends on content bytes only. A new modification time or a different file with the
// same bytes keeps it, while turning "\n" into "\r\n" changes it.
TEST_F(FileServiceTest, TheRevisionFollowsTheBytesOnly) {
  tree.file("a.md", "linha\n");
  tree.file("b.md", "linha\n");
  const std::uint64_t id = activate();
  const std::string first = service.read_document(id, "a.md")->revision;
  std::filesystem::last_write_time(
      tree.path("a.md"), std::filesystem::file_time_type::clock::now() + std::chrono::hours(1));
  EXPECT_EQ(service.read_document(id, "a.md")->revision, first);
  EXPECT_EQ(service.read_document(id, "b.md")->revision, first);
  tree.file("a.md", "linha\r\n");
  EXPECT_NE(service.read_document(id, "a.md")->revision, first);
}

// --- images ---------------------------------------------------------------------------------

TEST_F(FileServiceTest, ReadingImages) {
  TempTree elsewhere;
  elsewhere.file("fora.png", "png");
  // The PNG signature plus a NUL and 0xFF. The length 10 keeps the NUL inside the string.
  const std::string png("\x89PNG\r\n\x1A\n\0\xFF", 10);
  // The SVG is returned byte for byte, script included. read_image only checks the extension,
  // location, type and size.
  const std::string svg = "<svg><script>alert(1)</script></svg>";
  tree.file("vizinho.png", "png");
  tree.file("ws/img/Logo.PNG", png);
  tree.file("ws/img/desenho.svg", svg);
  tree.file("ws/img/logo.tiff", "x");
  // A file named just ".png", and a file with no extension, are both unsupported.
  tree.file("ws/img/.png", "x");
  tree.file("ws/img/semextensao", "x");
  tree.file("ws/doc.md", "x");
  // The link has a .png name but leads to doc.md. The target's extension decides, so it is
  // unsupported.
  tree.link("ws/img/foto.png", "../doc.md");
  tree.link("ws/fora.png", elsewhere.path("fora.png"));
  // Exactly image_size_limit bytes is accepted, and one byte more is refused with the 20 MiB text.
  tree.sized_file("ws/exata.gif", image_size_limit);
  tree.sized_file("ws/maior.gif", image_size_limit + 1);
  tree.folder("ws/pasta.png");
  const std::uint64_t id = activate("ws");

  EXPECT_EQ(service.read_image(id, "img/Logo.PNG").value(), png);
  EXPECT_EQ(service.read_image(id, "img/desenho.svg").value(), svg);
  // ".." folds inside the root, so this reads ws/exata.gif.
  EXPECT_EQ(service.read_image(id, "img/../exata.gif")->size(), image_size_limit);
  const struct {
    const char* path;
    std::string text;
  } failures[] = {
      {"img/logo.tiff", unsupported_image},
      {"img/.png", unsupported_image},
      {"img/semextensao", unsupported_image},
      {"img/foto.png", unsupported_image},
      {"fora.png", outside},
      {"../vizinho.png", outside},
      {"img/nada.png", not_found},
      {"pasta.png", not_a_file},
      {"maior.gif", "Este arquivo excede o limite de 20 MiB."},
  };
  for (const auto& c : failures) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(service.read_image(id, c.path).error(), c.text);
  }
}

// --- permissions, for real as an unprivileged user ------------------------------------------

TEST_F(FileServiceTest, PermissionFailuresUnprivileged) {
  // Under root the permission bits below would not deny anything, so the test is skipped.
  VELINOR_REQUIRE_UNPRIVILEGED();
  tree.file("fechado.md", "x");
  tree.file("fechado.png", "x");
  tree.file("fechado.txt", "x");
  tree.file("trancada/dentro.md", "x");
  tree.file("sem-busca/dentro.md", "x");
  ::chmod(tree.path("fechado.md").c_str(), 0);
  ::chmod(tree.path("fechado.png").c_str(), 0);
  ::chmod(tree.path("fechado.txt").c_str(), 0);
  ::chmod(tree.path("trancada").c_str(), 0);
  ::chmod(tree.path("sem-busca").c_str(), 0444);
  // The chmod calls above happen before activation. The root itself stays searchable, so only the
  // named entries are denied.
  const std::uint64_t id = activate();

  EXPECT_EQ(service.read_document(id, "fechado.md").error(), permission_denied);
  EXPECT_EQ(service.read_image(id, "fechado.png").error(), permission_denied);
  EXPECT_EQ(service.read_document(id, "fechado.txt").error(), not_markdown)
      << "the extension is judged before the file is opened";
  EXPECT_EQ(service.list_directory(id, "trancada", 0).error(), permission_denied);
  EXPECT_EQ(service.read_document(id, "trancada/dentro.md").error(), permission_denied);
  // sem-busca has read bits but no search bit, so its entries cannot be opened.
  EXPECT_EQ(service.read_document(id, "sem-busca/dentro.md").error(), permission_denied);
  EXPECT_EQ(service.list_directory(id, "sem-busca", 0).error(), permission_denied)
      << "a folder that may be read but not searched has no entry that could be opened";
  // Opening a workspace on a denied file or folder fails with the same permission text as a read.
  EXPECT_EQ(service.open_workspace(tree.path("fechado.md")).error(), permission_denied);
  EXPECT_EQ(service.open_workspace(tree.path("trancada")).error(), permission_denied);
}

TEST_F(FileServiceTest, ADocumentThisUserMayNotWriteIsNotWritableUnprivileged) {
  VELINOR_REQUIRE_UNPRIVILEGED();
  // With mode 0464 the owner, who is this user, may only read. Write bits for the group do not
  // make the document writable.
  tree.file("grupo.md", "x");
  ::chmod(tree.path("grupo.md").c_str(), 0464);  // write bits, but not for its owner
  const std::uint64_t id = activate();
  const auto document = service.read_document(id, "grupo.md");
  ASSERT_TRUE(document.has_value()) << document.error();
  EXPECT_FALSE(document->writable);
}

// A README the user may not read gives a warning that carries the permission text. The folder
// still opens.
TEST_F(FileServiceTest, AnUnreadableReadmeIsAWarningUnprivileged) {
  VELINOR_REQUIRE_UNPRIVILEGED();
  tree.file("README.md", "x");
  ::chmod(tree.path("README.md").c_str(), 0);
  const auto workspace = service.open_workspace(tree.root());
  ASSERT_TRUE(workspace.has_value()) << workspace.error();
  EXPECT_EQ(workspace->warning,
            std::string("Não foi possível abrir o README: ") + permission_denied);
}

}  // namespace
}  // namespace velinor
