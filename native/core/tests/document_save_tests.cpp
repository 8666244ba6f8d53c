// Saving documents on real temporary folders: encodings and line breaks kept, refusals that
// write nothing, changes on disk detected up to the replacement, and every failing step of
// the replacement leaving the document whole.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <grp.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "../src/document_save.h"
#include "../src/file_rules.h"
#include "file_test_support.h"
#include "save_test_support.h"
#include "velinor/file_service.h"

namespace velinor {
namespace {

using testing::FaultyFileSystem;
using testing::SaveStage;
using testing::TempTree;
using testing::save_files_in;

// The tests compare these messages verbatim with what the service returns, so a change to any
// service message must be made here too.
constexpr const char* save_not_found =
    "O arquivo foi movido ou removido. Suas alterações continuam no editor.";
constexpr const char* save_permission =
    "Sem permissão para salvar este documento. Suas alterações continuam no editor.";
constexpr const char* save_other =
    "Não foi possível salvar o documento. Suas alterações continuam no editor.";
constexpr const char* save_target_invalid = "Use um documento Markdown dentro da pasta aberta.";
constexpr const char* not_a_file = "O documento selecionado não é um arquivo.";
// The 32 MiB named here is the same limit that EncodeLikeRefusals derives from
// document_size_limit.
constexpr const char* too_large =
    "O documento salvo excederia o limite de 32 MiB. Reduza o conteúdo e tente novamente.";
constexpr const char* conflict =
    "O documento foi alterado fora do programa. Recarregue a versão do disco ou mantenha suas "
    "alterações no editor.";
constexpr const char* read_only =
    "Este documento é somente leitura. Suas alterações continuam no editor.";
constexpr const char* null_character = "O documento contém um caractere nulo inválido.";
constexpr const char* not_utf8 =
    "Formato de texto incompatível. Salve o documento como UTF-8 ou UTF-16 com BOM e tente "
    "novamente.";
constexpr const char* target_moved =
    "O destino do documento mudou. Suas alterações continuam no editor.";
constexpr const char* workspace_changed = "A pasta aberta mudou. Selecione o documento novamente.";
constexpr const char* lock_damaged = "Não foi possível acessar a pasta aberta.";

// Reads the whole file in binary mode, so CR, LF and byte order mark bytes are compared exactly as
// stored.
std::string bytes_of(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

/// Every file of a folder tree with its bytes (links as "-> target"), to prove nothing changed.
std::map<std::string, std::string> snapshot(const std::string& folder) {
  // Keys are paths with the folder prefix cut off. The symlink check comes first because
  // is_regular_file follows links. A link is recorded by its target text, so a retargeted link
  // shows even when both targets hold the same bytes. The iterator does not descend through links
  // to folders, and folders themselves are not recorded.
  std::map<std::string, std::string> files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
    const std::string name = entry.path().string().substr(folder.size());
    if (entry.is_symlink()) {
      files[name] = "-> " + std::filesystem::read_symlink(entry.path()).string();
    } else if (entry.is_regular_file()) {
      files[name] = bytes_of(entry.path().string());
    }
  }
  return files;
}

// Masking with 07777 keeps the permission bits plus set-user-ID, set-group-ID and sticky, and
// drops the file type bits of st_mode.
std::uint32_t permissions_of(const std::string& path) {
  struct stat info {};
  EXPECT_EQ(::stat(path.c_str(), &info), 0);
  return info.st_mode & 07777;
}

// Writes a byte order mark in the chosen order, then each 16-bit unit as two bytes. A character
// outside the BMP is already a surrogate pair in the u16 string, so it comes out as four bytes.
// For example, u"a" little-endian gives FF FE 61 00.
std::string utf16(std::u16string_view text, bool little_endian) {
  std::string bytes = little_endian ? "\xFF\xFE" : "\xFE\xFF";
  for (const char16_t unit : text) {
    const auto high = static_cast<char>(unit >> 8);
    const auto low = static_cast<char>(unit & 0xFF);
    bytes.push_back(little_endian ? low : high);
    bytes.push_back(little_endian ? high : low);
  }
  return bytes;
}

// --- the pure steps ---------------------------------------------------------------------------

TEST(SaveSteps, NormalizeNewlines) {
  // CRLF and a lone CR both become LF. After "d" come "\r", "\r\n", "\n" and "\r", giving four
  // LFs: a CR followed by a CRLF counts as two breaks.
  EXPECT_EQ(files::normalize_newlines("a\r\nb\rc\nd\r\r\n\n\r"), "a\nb\nc\nd\n\n\n\n");
  EXPECT_EQ(files::normalize_newlines(""), "");
  EXPECT_EQ(files::normalize_newlines("\r"), "\n");
  EXPECT_EQ(files::normalize_newlines("sem quebras"), "sem quebras");

  // Two texts are equal when they match after their line breaks are normalized. Each pair is
  // checked in both orders, so the comparison must be symmetric. "a\r\r\nb" holds two breaks, so
  // it differs from "a\nb".
  const struct {
    const char* a;
    const char* b;
    bool equal;
  } pairs[] = {
      {"a\nb", "a\nb", true},       {"a\nb", "a\r\nb", true},  {"a\r\nb", "a\rb", true},
      {"a\r\nb\r", "a\nb\n", true}, {"a\nb", "a\n\nb", false}, {"a\r\r\nb", "a\nb", false},
      {"a\nb", "a b", false},       {"", "\r\n", false},
  };
  for (const auto& p : pairs) {
    SCOPED_TRACE(::testing::Message() << p.a << " | " << p.b);
    EXPECT_EQ(files::equal_apart_from_line_breaks(p.a, p.b), p.equal);
    EXPECT_EQ(files::equal_apart_from_line_breaks(p.b, p.a), p.equal);
  }
}

// The style that occurs most often wins, and a tie goes to the style whose first break comes
// earlier. Text without breaks gives LF. A CR directly before a CRLF counts as a CR of its own,
// not as part of the pair.
TEST(SaveSteps, DominantLineBreak) {
  using files::LineBreak;
  const struct {
    const char* text;
    LineBreak style;
  } cases[] = {
      {"", LineBreak::lf},
      {"uma linha só", LineBreak::lf},
      {"a\r\nb\r\nc\r\n", LineBreak::crlf},
      {"1\r\n2\r\n3\r\n4\n5\n6\n7\n8\n", LineBreak::lf},  // 3 CRLF, 5 LF
      {"1\r\n2\n3\r\n4\n", LineBreak::crlf},              // tie, CRLF first
      {"1\n2\r\n3\n4\r\n", LineBreak::lf},                // tie, LF first
      {"a\rb\rc\n", LineBreak::cr},
      {"a\r\r\nb", LineBreak::cr},  // tie: the CR at 1 comes before the CRLF's "\n" at 3
      {"a\n\r\nb", LineBreak::lf},  // tie: LF at 1, CRLF's "\n" at 3
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(files::dominant_line_break(c.text), c.style);
  }
}

// encode_like takes the mark and encoding from the current bytes and the break style from their
// decoded text, then converts every break the editor sent into that style. An empty document has
// no style to keep, so it gives UTF-8 without a mark and LF. A mark alone is enough to choose
// UTF-16.
TEST(SaveSteps, EncodeLikeKeepsEncodingMarkAndLineBreaks) {
  const std::string crlf_text = "um\r\ndois\r\n";
  const struct {
    const char* label;
    std::string current_bytes;
    std::string content;
    std::string expected;
  } cases[] = {
      {"UTF-8 without mark, LF kept", "a\nb\n", "x\r\ny\rz", "x\ny\nz"},
      {"CRLF throughout, whatever the editor sent", crlf_text, "x\ny\r\nz\r", "x\r\ny\r\nz\r\n"},
      {"CR document", "a\rb\r", "x\ny", "x\ry"},
      {"no line break gives LF", "sozinha", "x\r\ny", "x\ny"},
      {"empty document stays UTF-8 without mark", "", "é", "é"},
      {"UTF-8 mark kept",
       "\xEF\xBB\xBF"
       "a",
       "ção",
       "\xEF\xBB\xBF"
       "ção"},
      {"UTF-16 LE with a pair", utf16(u"a\r\n", true), "x\n😀", utf16(u"x\r\n\U0001F600", true)},
      {"UTF-16 BE", utf16(u"a", false), "ção\n", utf16(u"ção\n", false)},
      {"UTF-16 mark only", "\xFF\xFE", "x", utf16(u"x", true)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // dominant_line_break is applied to this decoded text, so it must come from the same bytes
    // passed as current_bytes.
    const auto text = files::decode_text(c.current_bytes);
    ASSERT_TRUE(text.has_value());
    const auto bytes = files::encode_like(c.content, c.current_bytes, *text);
    ASSERT_TRUE(bytes.has_value()) << bytes.error().message;
    EXPECT_EQ(*bytes, c.expected);
  }
}

TEST(SaveSteps, EncodeLikeRefusals) {
  // On success the lambda returns an io error with the text "aceito", so an unexpected success
  // fails the code and message checks instead of reading an absent error.
  const auto refused = [](std::string_view content, std::string_view current) {
    const auto bytes = files::encode_like(content, current, *files::decode_text(current));
    return bytes ? CommandError{ErrorCode::io, "aceito"} : bytes.error();
  };
  // The explicit length 3 keeps the embedded NUL, where a plain C string literal would end.
  const CommandError nul = refused(std::string_view("a\0b", 3), "a");
  EXPECT_EQ(nul.code, ErrorCode::invalid);
  EXPECT_EQ(nul.message, null_character);
  EXPECT_EQ(refused("\xC3", utf16(u"a", true)).code, ErrorCode::invalid)
      << "ill-formed text cannot become UTF-16";

  // The limits count the mark: 32 MiB in all, whatever the encoding.
  const std::size_t limit = document_size_limit;
  const std::string utf8_mark = "\xEF\xBB\xBF";
  const struct {
    const char* label;
    std::string current;
    std::size_t fits;  ///< the longest content (in "a"s) that still fits
  } limits[] = {
      {"UTF-8", "a", limit},
      {"UTF-8 with mark", utf8_mark + "a", limit - 3},
      {"UTF-16", utf16(u"a", true), (limit - 2) / 2},
  };
  for (const auto& l : limits) {
    SCOPED_TRACE(l.label);
    const auto text = *files::decode_text(l.current);
    const auto fits = files::encode_like(std::string(l.fits, 'a'), l.current, text);
    ASSERT_TRUE(fits.has_value());
    EXPECT_EQ(fits->size(), limit) << "exactly 32 MiB with the mark";
    const auto over = files::encode_like(std::string(l.fits + 1, 'a'), l.current, text);
    ASSERT_FALSE(over.has_value());
    EXPECT_EQ(over.error().code, ErrorCode::too_large);
    EXPECT_EQ(over.error().message, too_large);
  }
}

// --- saving on real folders -------------------------------------------------------------------

class SaveTest : public ::testing::Test {
 protected:
  // Opens tree.path(relative) as the workspace, so a test can make a subfolder, such as a small
  // mount, the open folder. Later paths are then relative to it.
  std::uint64_t activate(std::string_view relative = "") {
    auto workspace = service.open_workspace(tree.path(relative));
    EXPECT_TRUE(workspace.has_value()) << workspace.error();
    EXPECT_TRUE(service.activate_workspace(workspace->id).has_value());
    return workspace->id;
  }

  /// Saves `content` over `relative` as an editor would: from the revision it last read.
  expected<DocumentPayload, CommandError> save_edit(std::uint64_t id, const std::string& relative,
                                                    const std::string& content) {
    // If the read fails, an empty revision is passed, so the save still runs and its result is
    // reported next to the read's failure.
    const auto read = service.read_document(id, relative);
    EXPECT_TRUE(read.has_value()) << read.error();
    return service.save_document(id, relative, content, read ? read->revision : "");
  }

  /// Expects a refusal with exactly this code and message.
  static void expect_refused(const expected<DocumentPayload, CommandError>& saved, ErrorCode code,
                             std::string_view message) {
    // As an ASSERT inside a helper, a failure returns only from this helper and the calling test
    // goes on. On an unexpected success the saved path is printed.
    ASSERT_FALSE(saved.has_value()) << "saved " << saved->path;
    EXPECT_EQ(saved.error().code, code);
    EXPECT_EQ(saved.error().message, message);
  }

  TempTree tree;
  FaultyFileSystem file_system;
  // Built over the FaultyFileSystem. Its failing, error, failures and before members let a test
  // break, or interfere with, a chosen stage of a save.
  FileService service{file_system};
};

// Each case rewrites docs/guia.md, sets mode 0640 and opens a fresh workspace. It then checks that
// the saved bytes keep the old encoding, mark and dominant break, that the replacement keeps the
// mode, and that the payload matches a new read. In "3 CRLF and 5 LF", LF wins, so the editor's
// CRLFs become LF.
TEST_F(SaveTest, ASaveKeepsEncodingLineBreaksAndPermissions) {
  const struct {
    const char* label;
    std::string before;
    std::string content;
    std::string after;
  } cases[] = {
      {"UTF-16 BE with CRLF", utf16(u"Título\r\n", false), "Título\nnovo\n",
       utf16(u"Título\r\nnovo\r\n", false)},
      {"UTF-16 LE", utf16(u"a\n", true), "b\n", utf16(u"b\n", true)},
      {"UTF-8 with mark", "\xEF\xBB\xBF# Guia\n", "# Guia\nmais\n", "\xEF\xBB\xBF# Guia\nmais\n"},
      {"CRLF edited with LF", "a\r\nb\r\n", "a\nb\nc\n", "a\r\nb\r\nc\r\n"},
      {"3 CRLF and 5 LF", "1\r\n2\r\n3\r\n4\n5\n6\n7\n8\n", "x\r\ny\r\n", "x\ny\n"},
      {"2 CRLF and 2 LF, CRLF first", "1\r\n2\n3\r\n4\n", "x\ny\n", "x\r\ny\r\n"},
      {"no line break, two lines", "só", "uma\r\nduas", "uma\nduas"},
      {"empty file", "", "agora há texto", "agora há texto"},
      // The bytes written begin like a mark, so the next read takes them for one.
      {"text beginning with U+FEFF, no mark", "a\n", "\xEF\xBB\xBF" "b\n", "\xEF\xBB\xBF" "b\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string path = tree.file("docs/guia.md", c.before);
    ::chmod(path.c_str(), 0640);
    const std::uint64_t id = activate();
    const auto saved = save_edit(id, "docs/guia.md", c.content);
    ASSERT_TRUE(saved.has_value()) << saved.error().message;
    EXPECT_EQ(bytes_of(path), c.after);
    EXPECT_EQ(saved->path, "docs/guia.md");
    EXPECT_EQ(saved->name, "guia.md");
    EXPECT_EQ(saved->byte_length, c.after.size()) << "the mark counts";
    EXPECT_EQ(saved->revision, files::document_revision(c.after));
    EXPECT_EQ(saved->content, *files::decode_text(c.after));
    EXPECT_EQ(permissions_of(path), 0640u);
    // No temporary or backup file of the save remains beside the document.
    EXPECT_TRUE(save_files_in(tree.path("docs")).empty());
    // The answer is what the next read gives, so the next save is based on it.
    EXPECT_EQ(service.read_document(id, "docs/guia.md")->revision, saved->revision);
  }
}

// The replacement is a new file; it must still belong to whoever owned the document.
TEST_F(SaveTest, ASaveKeepsTheDocumentsOwnerAndGroup) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root can give a file to another user";
  const std::string path = tree.file("a.md", "antes\n");
  ASSERT_EQ(::chown(path.c_str(), 65534, 65534), 0);
  // The mode includes the set-group-ID bit, so more than the nine permission bits must reach the
  // replacement.
  ASSERT_EQ(::chmod(path.c_str(), 02660), 0);
  const std::uint64_t id = activate();
  ASSERT_TRUE(save_edit(id, "a.md", "depois\n").has_value());
  struct stat info {};
  ASSERT_EQ(::stat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_uid, 65534u);
  EXPECT_EQ(info.st_gid, 65534u);
  EXPECT_EQ(info.st_mode & 07777, 02660u) << "the bits survive the change of owner";
  EXPECT_EQ(bytes_of(path), "depois\n");
}

// Saving through a link rewrites the file the link points to and answers with that file's path.
// The link itself stays a link rather than becoming a regular file.
TEST_F(SaveTest, ASaveThroughALinkReplacesTheTargetAndKeepsTheLink) {
  tree.file("real/alvo.md", "velho\n");
  tree.link("atalho.md", "real/alvo.md");
  const std::uint64_t id = activate();
  const auto saved = save_edit(id, "atalho.md", "novo\n");
  ASSERT_TRUE(saved.has_value()) << saved.error().message;
  EXPECT_EQ(saved->path, "real/alvo.md");
  EXPECT_EQ(bytes_of(tree.path("real/alvo.md")), "novo\n");
  EXPECT_TRUE(std::filesystem::is_symlink(tree.path("atalho.md")));
}

// Another program rewrites a.md after the read, so the read's revision no longer matches. The save
// is refused with conflict, and the snapshot shows nothing was written or left behind.
TEST_F(SaveTest, AConflictChangesNothingOnDisk) {
  const std::string path = tree.file("a.md", "versão lida\n");
  const std::uint64_t id = activate();
  const std::string revision = service.read_document(id, "a.md")->revision;
  tree.file("a.md", "versão de outro programa\n");
  const auto before = snapshot(tree.root());
  expect_refused(service.save_document(id, "a.md", "minha versão\n", revision), ErrorCode::conflict,
                 conflict);
  EXPECT_EQ(snapshot(tree.root()), before);
}

// The editor sends LF while the file uses CRLF; apart from breaks the text is the same. So nothing
// is written, and the answer carries the file's own CRLF content and revision. The unchanged inode
// shows no replacement took place. The 0444 pass shows that an unchanged save of a read-only
// document still succeeds.
TEST_F(SaveTest, AnUnchangedTextWritesNothingAndAnswersTheFilesOwnPayload) {
  const std::string path = tree.file("a.md", "um\r\ndois\r\n");
  const std::uint64_t id = activate();
  const auto read = service.read_document(id, "a.md");
  struct stat before {};
  ::stat(path.c_str(), &before);
  for (const std::uint32_t mode : {0644u, 0444u}) {
    SCOPED_TRACE(mode);
    ::chmod(path.c_str(), mode);
    const auto saved = service.save_document(id, "a.md", "um\ndois\n", read->revision);
    ASSERT_TRUE(saved.has_value()) << saved.error().message;
    EXPECT_EQ(saved->revision, read->revision);
    EXPECT_EQ(saved->content, "um\r\ndois\r\n");
    EXPECT_EQ(saved->byte_length, read->byte_length);
    struct stat after {};
    ::stat(path.c_str(), &after);
    EXPECT_EQ(after.st_ino, before.st_ino) << "the file was not replaced";
  }
  // The mode is still 0444 from the loop, so a real change is refused as read-only and the bytes
  // stay.
  expect_refused(service.save_document(id, "a.md", "um\ntrês\n", read->revision),
                 ErrorCode::permission, read_only);
  EXPECT_EQ(bytes_of(path), "um\r\ndois\r\n");
}

// Every case is refused, and the snapshot shows that none of them wrote anything. A NUL is
// reported ahead of invalid UTF-8. A document too large on disk is refused even when the new
// content is small. Paths with "..", and empty, drive-like or absolute paths, are refused even
// where they would resolve inside the folder.
TEST_F(SaveTest, RefusalsWriteNothing) {
  tree.file("a.md", "texto\n");
  tree.file("largo.md", utf16(u"texto\n", true));
  tree.file("notas.txt", "texto\n");
  tree.file("docs/b.md", "b\n");
  tree.folder("pasta.md");
  // This file lies above the tree's root, so the link fora.md leads outside the open folder. It is
  // removed by hand at the end.
  tree.file("../fora-velinor-save.md", "fora\n");
  tree.link("fora.md", tree.path("../fora-velinor-save.md"));
  tree.link("texto.md", "notas.txt");
  tree.sized_file("grande.md", document_size_limit + 1);
  const std::uint64_t id = activate();
  const std::string revision = service.read_document(id, "a.md")->revision;
  const std::string utf16_revision = service.read_document(id, "largo.md")->revision;
  const std::string empty_revision = files::document_revision("");
  const std::string huge(document_size_limit + 1, 'x');
  const struct {
    const char* path;
    std::string content;
    std::string revision;
    ErrorCode code;
    const char* message;
  } cases[] = {
      {"a.md", std::string("um\0dois", 7), revision, ErrorCode::invalid, null_character},
      {"a.md", std::string("\xFFum\0dois", 8), revision, ErrorCode::invalid, null_character},
      {"a.md", "caf\xE9", revision, ErrorCode::invalid, not_utf8},
      {"largo.md", "caf\xE9", utf16_revision, ErrorCode::invalid, not_utf8},
      {"a.md", huge, revision, ErrorCode::too_large, too_large},
      {"grande.md", "pouco", revision, ErrorCode::too_large, too_large},
      {"docs/../a.md", "novo", revision, ErrorCode::invalid, save_target_invalid},
      {"../a.md", "novo", revision, ErrorCode::invalid, save_target_invalid},
      {"", "novo", revision, ErrorCode::invalid, save_target_invalid},
      {"C:a.md", "novo", revision, ErrorCode::invalid, save_target_invalid},
      {"/a.md", "novo", revision, ErrorCode::invalid, save_target_invalid},
      {"notas.txt", "novo", revision, ErrorCode::invalid, save_target_invalid},
      {"texto.md", "novo", revision, ErrorCode::invalid, save_target_invalid},
      {"fora.md", "novo", revision, ErrorCode::invalid, save_target_invalid},
      {"pasta.md", "novo", empty_revision, ErrorCode::invalid, not_a_file},
      {"sumiu.md", "novo", revision, ErrorCode::not_found, save_not_found},
      {"sumiu/a.md", "novo", revision, ErrorCode::not_found, save_not_found},
  };
  const auto before = snapshot(tree.root());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    expect_refused(service.save_document(id, c.path, c.content, c.revision), c.code, c.message);
  }
  EXPECT_EQ(snapshot(tree.root()), before);
  std::filesystem::remove(tree.path("../fora-velinor-save.md"));
}

// A second activate() opens and activates another workspace on the same folder. The first id is
// then no longer active, and its save is refused although its revision is current.
TEST_F(SaveTest, AWorkspaceThatIsNotActiveIsRefused) {
  tree.file("a.md", "a\n");
  const std::uint64_t id = activate();
  const std::string revision = service.read_document(id, "a.md")->revision;
  (void)activate();
  expect_refused(service.save_document(id, "a.md", "b\n", revision), ErrorCode::invalid,
                 workspace_changed);
  EXPECT_EQ(bytes_of(tree.path("a.md")), "a\n");
}

// The document's folder is exchanged for a link to a folder outside at each step of a save:
// nothing is ever written outside. Before the last checks the save is refused; after them it
// finishes in the folder it checked, wherever that folder now is, and says so truthfully.
TEST_F(SaveTest, AFolderExchangedForALinkMidwayNeverLeadsTheSaveOutside) {
  // Each case clears the previous run's folders and recreates race/doc.md. The hook swaps race for
  // a link to outside just before the chosen stage. exchanged limits this to one swap per save,
  // even if a stage is reached again.
  TempTree outside;
  const struct {
    SaveStage stage;
    bool saved;
  } cases[] = {
      {SaveStage::create, false}, {SaveStage::write, false},     {SaveStage::flush, false},
      {SaveStage::reserve, false}, {SaveStage::link, true},      {SaveStage::rename, true},
      {SaveStage::sync_folder, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.stage));
    tree.remove("race");
    tree.remove("aside");
    tree.file("race/doc.md", "a\n");
    outside.file("doc.md", "a\n");  // the same bytes, so the revision would pass there too
    const auto outside_before = snapshot(outside.root());
    const std::uint64_t id = activate();
    const std::string revision = service.read_document(id, "race/doc.md")->revision;
    bool exchanged = false;
    file_system.before = [&](SaveStage stage) {
      if (stage != c.stage || exchanged) return;
      exchanged = true;
      std::filesystem::rename(tree.path("race"), tree.path("aside"));
      tree.link("race", outside.root());
    };
    const auto saved = service.save_document(id, "race/doc.md", "b\n", revision);
    file_system.before = nullptr;
    // Whatever the outcome, nothing outside changed and no save file is left in the real folder,
    // now named aside.
    EXPECT_EQ(snapshot(outside.root()), outside_before);
    EXPECT_TRUE(save_files_in(tree.path("aside")).empty());
    if (c.saved) {
      ASSERT_TRUE(saved.has_value()) << saved.error().message;
      EXPECT_EQ(bytes_of(tree.path("aside/doc.md")), "b\n");
    } else {
      expect_refused(saved, ErrorCode::invalid, save_target_invalid);
      EXPECT_EQ(bytes_of(tree.path("aside/doc.md")), "a\n");
    }
  }
}

// At the flush stage another program changes something, and each change gives its own refusal. A
// retargeted link gives target_moved, new content gives conflict, and removal gives not_found.
TEST_F(SaveTest, ChangesMadeWhileTheTemporaryIsWrittenAreCaught) {
  tree.file("real/a.md", "a\n");
  tree.file("real/b.md", "b\n");
  tree.link("doc.md", "real/a.md");
  const std::uint64_t id = activate();
  const std::string revision = service.read_document(id, "doc.md")->revision;
  const struct {
    const char* label;
    std::function<void()> meanwhile;
    ErrorCode code;
    const char* message;
  } cases[] = {
      {"the link now points elsewhere",
       [&] {
         tree.remove("doc.md");
         tree.link("doc.md", "real/b.md");
       },
       ErrorCode::invalid, target_moved},
      {"another program wrote the document", [&] { tree.file("real/a.md", "outro\n"); },
       ErrorCode::conflict, conflict},
      {"another program removed the document", [&] { tree.remove("real/a.md"); },
       ErrorCode::not_found, save_not_found},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // Restores a.md and the link to it, undoing the previous case's change.
    tree.file("real/a.md", "a\n");
    tree.remove("doc.md");
    tree.link("doc.md", "real/a.md");
    file_system.before = [&](SaveStage stage) {
      if (stage == SaveStage::flush) c.meanwhile();
    };
    // The hook is cleared before the snapshot, so the change does not run again during later
    // calls.
    const auto after_change = [&] {
      file_system.before = nullptr;
      return snapshot(tree.root());
    };
    expect_refused(service.save_document(id, "doc.md", "meu texto\n", revision), c.code, c.message);
    const auto disk = after_change();
    // The disk after the refusal must equal the disk with the same change applied again. So the
    // save added or removed nothing of its own.
    c.meanwhile();  // the disk as the other program left it, and nothing else
    EXPECT_EQ(disk, snapshot(tree.root()));
    EXPECT_TRUE(save_files_in(tree.path("real")).empty());
  }
}

// Each case injects one errno at one stage, and the table is the mapping the service must give.
// EACCES gives permission, ENOENT at link gives not_found, and the other errnos give io. save_edit
// reads again first, so each case starts from a current revision.
TEST_F(SaveTest, AFailingStepLeavesTheDocumentAsItWasAndNothingBeside) {
  const std::string path = tree.file("a.md", "original\n");
  const std::uint64_t id = activate();
  const struct {
    SaveStage stage;
    int error;
    ErrorCode code;
    const char* message;
  } cases[] = {
      {SaveStage::create, EACCES, ErrorCode::permission, save_permission},
      {SaveStage::create, EEXIST, ErrorCode::io, save_other},  // clashes every time
      {SaveStage::write, ENOSPC, ErrorCode::io, save_other},
      {SaveStage::write, EIO, ErrorCode::io, save_other},
      {SaveStage::flush, EIO, ErrorCode::io, save_other},
      {SaveStage::reserve, ENOSPC, ErrorCode::io, save_other},
      {SaveStage::link, EIO, ErrorCode::io, save_other},
      {SaveStage::link, ENOENT, ErrorCode::not_found, save_not_found},
      {SaveStage::rename, EACCES, ErrorCode::permission, save_permission},
      {SaveStage::rename, EIO, ErrorCode::io, save_other},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << static_cast<int>(c.stage) << " errno " << c.error);
    // failing and error stay set until the next case overwrites them.
    file_system.failing = c.stage;
    file_system.error = c.error;
    expect_refused(save_edit(id, "a.md", "novo\n"), c.code, c.message);
    EXPECT_EQ(bytes_of(path), "original\n");
    EXPECT_TRUE(save_files_in(tree.root()).empty());
  }
}

// Five EEXIST failures at create or reserve are absorbed by drawing new names. failures dropping
// to 0 shows all five were used, and the save then succeeds.
TEST_F(SaveTest, NameClashesDrawNewNames) {
  const std::string path = tree.file("a.md", "original\n");
  const std::uint64_t id = activate();
  for (const SaveStage stage : {SaveStage::create, SaveStage::reserve}) {
    file_system.failing = stage;
    file_system.error = EEXIST;
    file_system.failures = 5;
    const auto saved = save_edit(id, "a.md", "versão " + std::to_string(static_cast<int>(stage)));
    ASSERT_TRUE(saved.has_value()) << saved.error().message;
    EXPECT_EQ(file_system.failures, 0);
    EXPECT_EQ(bytes_of(path), "versão " + std::to_string(static_cast<int>(stage)));
  }
  EXPECT_TRUE(save_files_in(tree.root()).empty());
}

// The hook deletes the document just before the rename, which then fails. The save puts the old
// text back at the document's path and leaves no recovery file.
TEST_F(SaveTest, ADocumentThatVanishedInAFailedReplacementIsPutBack) {
  const std::string path = tree.file("a.md", "original\n");
  const std::uint64_t id = activate();
  file_system.failing = SaveStage::rename;
  file_system.before = [&](SaveStage stage) {
    if (stage == SaveStage::rename) std::filesystem::remove(path);
  };
  expect_refused(save_edit(id, "a.md", "novo\n"), ErrorCode::io, save_other);
  EXPECT_EQ(bytes_of(path), "original\n");
  EXPECT_TRUE(save_files_in(tree.root()).empty());
}

// When the save cannot tell whether the document holds the old or the new text, it keeps the
// temporary and the backup. Both are named in the message, as "<temporary> e <backup>.".
TEST_F(SaveTest, ADocumentInDoubtKeepsBothRecoveryFilesAndNamesThem) {
  const std::string path = tree.file("a.md", "original\n");
  const std::uint64_t id = activate();
  const struct {
    const char* label;
    SaveStage stage;
    std::function<void()> meanwhile;
    bool temporary_remains;
  } cases[] = {
      // Something wrote over the document while it was being replaced.
      {"replacement failed and the document is damaged", SaveStage::rename,
       [&] {
         tree.file("outro.tmp", "orig");
         std::filesystem::rename(tree.path("outro.tmp"), path);
       },
       true},
      // The new text is in place, but its folder entry may not survive a power loss.
      {"folder flush failed after the rename", SaveStage::sync_folder, [] {}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // Recovery files from the previous case are expected to remain, so they are removed here,
    // together with a fresh a.md.
    tree.file("a.md", "original\n");
    for (const auto& name : save_files_in(tree.root())) tree.remove(name);
    file_system.failing = c.stage;
    file_system.before = [&](SaveStage stage) {
      if (stage == c.stage) c.meanwhile();
    };
    const auto saved = save_edit(id, "a.md", "novo\n");
    ASSERT_FALSE(saved.has_value());
    EXPECT_EQ(saved.error().code, ErrorCode::io);

    const std::string prefix =
        std::string(save_other) + " Arquivos de recuperação preservados em: ";
    ASSERT_TRUE(saved.error().message.starts_with(prefix)) << saved.error().message;
    const std::string paths = saved.error().message.substr(prefix.size());
    const std::size_t and_at = paths.find(" e ");
    ASSERT_NE(and_at, std::string::npos);
    ASSERT_TRUE(paths.ends_with("."));
    const std::string temporary = paths.substr(0, and_at);
    // Skips the three characters of " e " and drops the final period, so the length is size −
    // and_at − 3 − 1.
    const std::string backup = paths.substr(and_at + 3, paths.size() - and_at - 4);
    EXPECT_TRUE(temporary.starts_with(tree.root() + "/.velinor-save-")) << temporary;
    EXPECT_TRUE(temporary.ends_with(".tmp"));
    // The root plus "/", the 14 characters of ".velinor-save-", 6 drawn characters and the 4 of
    // ".tmp".
    EXPECT_EQ(temporary.size(), tree.root().size() + 1 + 14 + 6 + 4);
    const std::string drawn = temporary.substr(tree.root().size() + 1 + 14, 6);
    EXPECT_TRUE(std::all_of(drawn.begin(), drawn.end(), [](char ch) {
      return (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9');
    })) << drawn;
    EXPECT_TRUE(backup.starts_with(tree.root() + "/.velinor-backup-")) << backup;
    EXPECT_TRUE(backup.ends_with(".bak"));
    EXPECT_EQ(bytes_of(backup), "original\n") << "the old text";
    // In the rename case the replacement never happened, so the new text survives only in the
    // temporary. In the sync case the rename succeeded, the temporary became the document, and
    // only the backup remains beside it.
    if (c.temporary_remains) {
      EXPECT_EQ(bytes_of(temporary), "novo\n") << "the new text";
    } else {
      EXPECT_EQ(bytes_of(path), "novo\n");
      EXPECT_FALSE(std::filesystem::exists(temporary));
    }
  }
}

// Every link call fails with EPERM or EOPNOTSUPP, as on a file system without hard links. The save
// still succeeds, and no copy of the old text remains afterwards.
TEST_F(SaveTest, AFileSystemWithoutHardLinksKeepsTheOldTextAsACopy) {
  const std::string path = tree.file("a.md", "original\n");
  const std::uint64_t id = activate();
  for (const int error : {EPERM, EOPNOTSUPP}) {
    SCOPED_TRACE(error);
    file_system.failing = SaveStage::link;
    file_system.error = error;
    const auto saved = save_edit(id, "a.md", "novo " + std::to_string(error) + "\n");
    ASSERT_TRUE(saved.has_value()) << saved.error().message;
    EXPECT_EQ(bytes_of(path), "novo " + std::to_string(error) + "\n");
    EXPECT_TRUE(save_files_in(tree.root()).empty());
  }
}

// Protected hard links answer EPERM for a file of another user although the file system has
// hard links: a copy and a rename would then take the document over from its owner.
TEST_F(SaveTest, AHardLinkRefusedForTheDocumentAloneIsAPermissionFailure) {
  // With a single failure, the document's link is refused while the save's own temporary links. So
  // the file system has hard links, and the refusal is reported as permission.
  const std::string path = tree.file("a.md", "original\n");
  const std::uint64_t id = activate();
  file_system.failing = SaveStage::link;
  file_system.error = EPERM;
  file_system.failures = 1;  // the document only: our own temporary file links
  expect_refused(save_edit(id, "a.md", "novo\n"), ErrorCode::permission, save_permission);
  EXPECT_EQ(bytes_of(path), "original\n");
  EXPECT_TRUE(save_files_in(tree.root()).empty());
}

// A document another user owns, 0644 in a folder everyone may write: the saver may not write
// it, so it must not be replaced by a file the saver owns.
TEST_F(SaveTest, ADocumentOfAnotherUserIsNotTakenOver) {
  // The child drops to another uid and gid, so it cannot write the root-owned file, even though
  // everyone may write to the folder. Its save must be refused as permission, not carried out by
  // replacing the document with a file the child owns.
  if (::geteuid() != 0) GTEST_SKIP() << "only root can make a file of another user";
  const std::string folder = tree.folder("comum");
  ASSERT_EQ(::chmod(folder.c_str(), 0777), 0);
  const std::string path = tree.file("comum/a.md", "do dono\n");
  ASSERT_EQ(::chmod(path.c_str(), 0644), 0);
  int answer[2];
  ASSERT_EQ(::pipe(answer), 0);
  // Forking keeps the test process root. The child reports through the pipe and uses _exit, so it
  // runs no gtest teardown or destructors.
  const pid_t child = ::fork();
  ASSERT_NE(child, -1);
  if (child == 0) {
    // As an ordinary user, with a service of its own; reports "code|message".
    ::close(answer[0]);
    // Groups go first, then the gid, then the uid, because after setuid the process can no longer
    // change them. Exit codes 2, 3 and 4 mark a failed setup step and make the parent's exit
    // status check fail.
    if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(2);
    platform::PosixFileSystem real;
    FileService own{real};
    auto workspace = own.open_workspace(folder);
    if (!workspace || !own.activate_workspace(workspace->id)) ::_exit(3);
    const auto read = own.read_document(workspace->id, "a.md");
    if (!read) ::_exit(4);
    const auto saved = own.save_document(workspace->id, "a.md", "de outro\n", read->revision);
    const std::string report =
        saved ? "saved" : std::to_string(static_cast<int>(saved.error().code)) + "|" +
                              saved.error().message;
    (void)!::write(answer[1], report.data(), report.size());
    ::_exit(0);
  }
  ::close(answer[1]);
  std::string report;
  char chunk[512];
  // The parent's own write end is closed just above, so the read loop ends once the child's end
  // closes.
  for (ssize_t got; (got = ::read(answer[0], chunk, sizeof chunk)) > 0;)
    report.append(chunk, static_cast<std::size_t>(got));
  ::close(answer[0]);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(report, std::to_string(static_cast<int>(ErrorCode::permission)) + "|" +
                        save_permission);
  EXPECT_EQ(bytes_of(path), "do dono\n");
  struct stat info {};
  ASSERT_EQ(::stat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_uid, 0u) << "the document still belongs to its owner";
  EXPECT_TRUE(save_files_in(folder).empty());
}

// The document's folder moved away while the save ran: whatever the save put beside the
// document goes too, or is named in the message.
TEST_F(SaveTest, AFolderMovedAwayDuringASaveKeepsNoUnnamedFiles) {
  // For each stage from reserve on, the document's folder is renamed to longe just before that
  // stage. Any save file left there must appear in the message. The document must hold either the
  // old or the new text.
  const std::uint64_t id = activate();
  for (const SaveStage stage : {SaveStage::reserve, SaveStage::link, SaveStage::rename,
                                SaveStage::sync_folder}) {
    SCOPED_TRACE(static_cast<int>(stage));
    // Clears the previous case's moved folder before pasta/a.md is recreated.
    tree.remove("longe");
    tree.file("pasta/a.md", "original\n");
    file_system.before = [&](SaveStage now) {
      if (now == stage) std::filesystem::rename(tree.path("pasta"), tree.path("longe"));
    };
    const auto saved = save_edit(id, "pasta/a.md", "novo\n");
    file_system.before = nullptr;
    const std::string message = saved ? std::string() : saved.error().message;
    for (const auto& name : save_files_in(tree.path("longe")))
      EXPECT_NE(message.find(name), std::string::npos) << name << " left unnamed: " << message;
    const std::string moved = bytes_of(tree.path("longe/a.md"));
    EXPECT_TRUE(moved == "original\n" || moved == "novo\n") << moved;
  }
}

// An exception from inside the save leaves the document and folder clean. But the next save on
// this workspace, with no hook, is refused with lock_damaged instead of being attempted.
TEST_F(SaveTest, ASaveThatEndsAbnormallyLeavesNoFileAndDamagesTheLock) {
  const std::string path = tree.file("a.md", "original\n");
  const std::uint64_t id = activate();
  const std::string revision = service.read_document(id, "a.md")->revision;
  file_system.before = [](SaveStage stage) {
    if (stage == SaveStage::link) throw std::runtime_error("falha inesperada");
  };
  EXPECT_THROW((void)service.save_document(id, "a.md", "novo\n", revision), std::runtime_error);
  EXPECT_EQ(bytes_of(path), "original\n");
  EXPECT_TRUE(save_files_in(tree.root()).empty());
  file_system.before = nullptr;
  expect_refused(service.save_document(id, "a.md", "novo\n", revision), ErrorCode::io,
                 lock_damaged);
}

// A real full disk: a tiny tmpfs, where the machine lets this process mount one.
TEST_F(SaveTest, AFullDiskLeavesTheDocumentIntact) {
  // On a 64 KiB tmpfs, a 40 KiB document plus a 40 KiB temporary do not fit, so the write meets a
  // real ENOSPC. 40 + 10 KiB does fit.
  const std::string mount_point = tree.folder("pequeno");
  if (::mount("tmpfs", mount_point.c_str(), "tmpfs", 0, "size=64k") != 0)
    GTEST_SKIP() << "cannot mount a tmpfs here (" << std::strerror(errno)
                 << "); the injected ENOSPC case covers a full disk";
  // The guard detaches the mount when the scope ends, including when an assertion returns early.
  struct Unmount {
    std::string path;
    ~Unmount() { ::umount2(path.c_str(), MNT_DETACH); }
  } unmount{mount_point};

  const std::string original(40 * 1024, 'a');
  const std::string path = tree.file("pequeno/a.md", original);
  const std::uint64_t id = activate("pequeno");
  expect_refused(save_edit(id, "a.md", std::string(40 * 1024, 'b')), ErrorCode::io, save_other);
  EXPECT_EQ(bytes_of(path), original);
  EXPECT_TRUE(save_files_in(mount_point).empty());
  // With room again the same save goes through.
  const auto saved = save_edit(id, "a.md", std::string(10 * 1024, 'b'));
  ASSERT_TRUE(saved.has_value()) << saved.error().message;
  EXPECT_EQ(bytes_of(path), std::string(10 * 1024, 'b'));
}

// Root ignores permission bits: run as an unprivileged user, where a denied write is real.
TEST_F(SaveTest, AFolderWithoutWritePermissionUnprivileged) {
  VELINOR_REQUIRE_UNPRIVILEGED();
  const std::string path = tree.file("docs/a.md", "original\n");
  const std::uint64_t id = activate();
  ::chmod(tree.path("docs").c_str(), 0555);
  // Without write permission on docs, the temporary cannot be created, which gives permission.
  expect_refused(save_edit(id, "docs/a.md", "novo\n"), ErrorCode::permission, save_permission);
  EXPECT_EQ(bytes_of(path), "original\n");
  EXPECT_TRUE(save_files_in(tree.path("docs")).empty());
  ::chmod(path.c_str(), 0000);
  ::chmod(tree.path("docs").c_str(), 0755);
  // The document can no longer be read and its folder is writable again. The save is still refused
  // as permission.
  expect_refused(service.save_document(id, "docs/a.md", "novo\n", files::document_revision("")),
                 ErrorCode::permission, save_permission);
}

}  // namespace
}  // namespace velinor

namespace velinor {
namespace {

// What killed saves left, as opening the folder finds it: what holds only part of a text or
// repeats a file that is there goes, a whole text that may be the only copy stays and is
// named, and a folder where a save is running is not touched.
TEST_F(SaveTest, OpeningAFolderTidiesWhatKilledSavesLeft) {
  // Opening the folder removes a temporary without permission bits, an empty backup, and a backup
  // that is a hard link of an existing document. It keeps and names a whole temporary and a backup
  // that holds text. Files under .git, behind a link leading outside, and in a folder with a
  // locked temporary are left alone.
  TempTree outside;
  // Creates a file and sets its mode. Mode 0 is how a temporary still being written looks.
  const auto helper = [&](const std::string& relative, std::string_view bytes,
                          std::uint32_t bits) {
    const std::string path = tree.file(relative, bytes);
    EXPECT_EQ(::chmod(path.c_str(), bits), 0);
    return path;
  };
  tree.file("a.md", "documento\n");
  const std::string partial = helper(".velinor-save-aaaaaa.tmp", "metade do tex", 0);
  const std::string whole = helper("docs/.velinor-save-bbbbbb.tmp", "texto novo inteiro\n", 0644);
  const std::string empty_backup = helper(".velinor-backup-cccccc.bak", "", 0600);
  // The link shares a.md's inode, so removing it leaves a.md intact.
  ASSERT_EQ(::link(tree.path("a.md").c_str(), tree.path(".velinor-backup-dddddd.bak").c_str()), 0);
  const std::string old_text = helper("docs/.velinor-backup-eeeeee.bak", "versão antiga\n", 0644);
  const std::string ignored = helper(".git/.velinor-save-ffffff.tmp", "", 0);
  outside.file(".velinor-save-gggggg.tmp", "");
  ::chmod(outside.path(".velinor-save-gggggg.tmp").c_str(), 0);
  tree.link("fora", outside.root());
  // A save of another window is running in this folder: its file is locked.
  const std::string running = helper("ativo/.velinor-save-hhhhhh.tmp", "em curso", 0);
  const std::string running_backup = helper("ativo/.velinor-backup-iiiiii.bak", "", 0600);
  // flock locks belong to the open file description, so the service's own open of this file meets
  // the lock. It is released only after open_workspace returns.
  const int lock = ::open(running.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_EQ(::flock(lock, LOCK_EX), 0);

  const auto workspace = service.open_workspace(tree.root());
  ::close(lock);
  ASSERT_TRUE(workspace.has_value()) << workspace.error();
  // The kept files are listed in this order, comma-separated, ending with a period. The running
  // save's files are not named.
  EXPECT_EQ(workspace->warning, "Um salvamento interrompido deixou arquivos de recuperação em: " +
                                    whole + ", " + old_text + ".");
  EXPECT_FALSE(std::filesystem::exists(partial));
  EXPECT_FALSE(std::filesystem::exists(empty_backup));
  EXPECT_FALSE(std::filesystem::exists(tree.path(".velinor-backup-dddddd.bak")));
  EXPECT_EQ(bytes_of(tree.path("a.md")), "documento\n");
  for (const std::string& kept : {whole, old_text, ignored, running, running_backup,
                                  outside.path(".velinor-save-gggggg.tmp")})
    EXPECT_TRUE(std::filesystem::exists(kept)) << kept;
}

// A save's temporary file has no permission bits until every byte is written, and is locked
// while the save runs: what opening a folder relies on to tell a whole text from a part.
TEST_F(SaveTest, ATemporaryFileIsLockedAndWithoutBitsUntilItIsWhole) {
  tree.file("a.md", "a\n");
  ::chmod(tree.path("a.md").c_str(), 0640);
  const std::uint64_t id = activate();
  const std::string revision = service.read_document(id, "a.md")->revision;
  std::vector<std::pair<SaveStage, std::uint32_t>> bits;
  std::vector<bool> locked;
  // At each stage, records each temporary's mode and whether a non-blocking exclusive flock on a
  // fresh descriptor fails. Create has no entry because the file does not exist yet. sync_folder
  // has none because the temporary has already replaced the document.
  file_system.before = [&](SaveStage stage) {
    for (const std::string& name : save_files_in(tree.root())) {
      // Backups share the folder and are skipped, so only temporaries are checked.
      if (!name.starts_with(".velinor-save-")) continue;
      struct stat info {};
      ::stat(tree.path(name).c_str(), &info);
      bits.emplace_back(stage, info.st_mode & 07777);
      const int fd = ::open(tree.path(name).c_str(), O_RDONLY | O_CLOEXEC);
      // A new open gives a separate open file description, so this flock conflicts with the save's
      // lock even within the same process.
      locked.push_back(::flock(fd, LOCK_EX | LOCK_NB) != 0);
      ::close(fd);
    }
  };
  ASSERT_TRUE(service.save_document(id, "a.md", "b\n", revision).has_value());
  file_system.before = nullptr;
  const std::vector<std::pair<SaveStage, std::uint32_t>> expected_bits = {
      {SaveStage::write, 0}, {SaveStage::flush, 0640}, {SaveStage::reserve, 0640},
      {SaveStage::link, 0640}, {SaveStage::rename, 0640}};
  EXPECT_EQ(bits, expected_bits);
  EXPECT_EQ(locked, std::vector<bool>(expected_bits.size(), true));
}

}  // namespace
}  // namespace velinor

namespace velinor {
namespace {

// --- "Salvar como…" --------------------------------------------------------------------------

TEST_F(SaveTest, SaveAsKeepsTheDocumentsStyleEvenWhenTheDocumentIsGone) {
  // Save-as writes in the source's encoding, mark and break style, even after the source was
  // removed. The suggestion is the document's absolute path. Inside the folder the answer carries
  // the copy as a document with a relative path; outside it, only the absolute path is checked.
  const struct {
    const char* label;
    std::string before;
    bool removed;
    std::string after;
  } cases[] = {
      {"UTF-16 LE with CRLF, still there", utf16(u"a\r\n", true), false,
       utf16(u"novo\r\ntexto\r\n", true)},
      {"UTF-16 BE with CRLF, removed", utf16(u"a\r\n", false), true,
       utf16(u"novo\r\ntexto\r\n", false)},
      {"UTF-8 with mark and CR, removed", "\xEF\xBB\xBF" "a\rb\r", true,
       "\xEF\xBB\xBF" "novo\rtexto\r"},
      {"UTF-8 with LF, removed", "a\nb\n", true, "novo\ntexto\n"},
  };
  TempTree elsewhere_tree;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // Each case starts with a fresh docs folder, so no copia.md from an earlier case remains.
    tree.remove("docs");
    const std::string original = tree.file("docs/guia.md", c.before);
    const std::uint64_t id = activate();
    // The document is read before it may be removed, as an editor would have it open.
    ASSERT_TRUE(service.read_document(id, "docs/guia.md").has_value());
    if (c.removed) std::filesystem::remove(original);
    EXPECT_EQ(*service.save_as_suggestion(id, "docs/guia.md"), tree.path("docs/guia.md"));

    // Inside the open folder: the copy's payload, as the next read gives it.
    const auto inside = service.save_document_as(id, "docs/guia.md", "novo\ntexto\n",
                                                 tree.path("docs/copia.md"));
    ASSERT_TRUE(inside.has_value()) << inside.error().message;
    EXPECT_EQ(bytes_of(tree.path("docs/copia.md")), c.after);
    ASSERT_TRUE(inside->document.has_value());
    EXPECT_EQ(inside->document->path, "docs/copia.md");
    EXPECT_EQ(inside->document->revision, files::document_revision(c.after));
    EXPECT_EQ(inside->document->content, service.read_document(id, "docs/copia.md")->content);
    EXPECT_TRUE(save_files_in(tree.path("docs")).empty());
    // The source is left as it was: present unless the case removed it.
    EXPECT_EQ(std::filesystem::exists(original), !c.removed);

    // Outside it: written the same way, but not a document of this folder.
    const std::string outside = elsewhere_tree.path("copia.md");
    const auto elsewhere =
        service.save_document_as(id, "docs/guia.md", "novo\ntexto\n", outside);
    ASSERT_TRUE(elsewhere.has_value()) << elsewhere.error().message;
    EXPECT_EQ(bytes_of(outside), c.after);
    EXPECT_EQ(elsewhere->path, outside);
  }
}

// Replacing an existing file keeps its mode 0600 and answers with its path relative to raiz. A new
// file gets 0644. A read-only target is refused and kept. A folder gives invalid, and a missing
// parent gives not_found.
TEST_F(SaveTest, SaveAsReplacesAChosenFileAtomicallyAndRefusesWhatItCannotWrite) {
  tree.file("raiz/doc.md", "# Doc\n");
  const std::string existing = tree.file("raiz/existente.md", "antigo\n");
  ::chmod(existing.c_str(), 0600);
  const std::uint64_t id = activate("raiz");
  const auto replaced = service.save_document_as(id, "doc.md", "novo\n", existing);
  ASSERT_TRUE(replaced.has_value()) << replaced.error().message;
  EXPECT_EQ(bytes_of(existing), "novo\n");
  EXPECT_EQ(permissions_of(existing), 0600u);
  EXPECT_EQ(replaced->document->path, "existente.md");

  const std::string fresh = tree.path("raiz/nova.md");
  ASSERT_TRUE(service.save_document_as(id, "doc.md", "x\n", fresh).has_value());
  EXPECT_EQ(permissions_of(fresh), 0644u);

  const std::string fixed = tree.file("raiz/protegido.md", "fixo\n");
  ::chmod(fixed.c_str(), 0444);
  const auto refused = service.save_document_as(id, "doc.md", "y\n", fixed);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().code, ErrorCode::permission);
  EXPECT_EQ(refused.error().message, read_only);
  EXPECT_EQ(bytes_of(fixed), "fixo\n");

  const auto folder = service.save_document_as(id, "doc.md", "y\n", tree.folder("raiz/pasta"));
  ASSERT_FALSE(folder.has_value());
  EXPECT_EQ(folder.error().code, ErrorCode::invalid);
  const auto nowhere =
      service.save_document_as(id, "doc.md", "y\n", tree.path("nao-existe/copia.md"));
  ASSERT_FALSE(nowhere.has_value());
  EXPECT_EQ(nowhere.error().code, ErrorCode::not_found);

  // A failing step leaves the chosen file as it was and nothing beside it.
  file_system.failing = SaveStage::rename;
  // With rename failing, the existing file keeps the text from the first replacement, and no
  // temporary or backup remains.
  EXPECT_FALSE(service.save_document_as(id, "doc.md", "z\n", existing).has_value());
  EXPECT_EQ(bytes_of(existing), "novo\n");
  EXPECT_TRUE(save_files_in(tree.path("raiz")).empty());
}

}  // namespace
}  // namespace velinor
