// Drives Velinor.exe --console as a black box with Windows paths: a folder on Z: (the Linux
// file system as Wine shows it), one in the prefix's C:\users\..., a drive that does not
// exist and a UNC form, through every command.
#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "velinor/testing/windows_reg.h"
#include "velinor/testing/windows_temp_tree.h"

namespace {

using nlohmann::json;
using velinor::testing::Drive;
using velinor::testing::WindowsTempTree;
using velinor::testing::utf8;
using velinor::testing::wide;

// The program's text for a missing file or folder, shared by both unreachable forms in
// OpeningPathsOfEveryForm.
constexpr const char* not_found =
    "O arquivo ou a pasta não foi encontrado. Talvez tenha sido movido ou removido.";

std::wstring program_path() {
  wchar_t self[MAX_PATH];
  const DWORD length = GetModuleFileNameW(nullptr, self, MAX_PATH);
  std::wstring folder(self, length);
  // Keeps the trailing backslash, so "C:\t\tests.exe" becomes "C:\t\" and the program name from
  // the build is appended straight after it.
  folder.erase(folder.find_last_of(L'\\') + 1);
  return folder + wide(VELINOR_PROGRAM);
}

/// One running console with pipes on its standard input and output.
class Session {
 public:
  explicit Session(const std::vector<std::string>& arguments) {
    // Both pipes are created inheritable so the child can receive its ends through STARTUPINFOW.
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE child_in = nullptr;
    HANDLE child_out = nullptr;
    if (!CreatePipe(&child_in, &in_, &inherit, 0) || !CreatePipe(&out_, &child_out, &inherit, 0))
      throw std::runtime_error("pipe");
    // The parent's ends must not be inherited: a child holding its own copy of in_ would never see
    // end of input when the destructor closes it.
    SetHandleInformation(in_, HANDLE_FLAG_INHERIT, 0);
    SetHandleInformation(out_, HANDLE_FLAG_INHERIT, 0);
    std::wstring command = L"\"" + program_path() + L"\" --console";
    for (const auto& argument : arguments) command += L" \"" + wide(argument) + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = child_in;
    startup.hStdOutput = child_out;
    // The child's diagnostics go to the test's own standard error, so they show up in the test
    // log.
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                        &startup, &process))
      throw std::runtime_error("CreateProcessW " + std::to_string(GetLastError()));
    // Closing the child's ends here leaves the child as the only writer on out_, so ReadFile
    // reports the end once it exits instead of blocking forever.
    CloseHandle(child_in);
    CloseHandle(child_out);
    CloseHandle(process.hThread);
    process_ = process.hProcess;
  }
  // Closing in_ first gives the console end of input, which lets it exit; the wait is capped at 30
  // seconds so a hung program cannot stall the suite.
  ~Session() {
    CloseHandle(in_);
    WaitForSingleObject(process_, 30000);
    CloseHandle(process_);
    CloseHandle(out_);
  }
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  /// Drops `paths` on the program, as the window's drop handler would, and answers the event.
  json drop(const std::vector<std::string>& paths) {
    // The drop line carries no id; the event is taken to be the very next line the program writes.
    send(json{{"drop", paths}}.dump() + "\n");
    const auto event = next_line();
    if (!event) throw std::runtime_error("the program ended without the drop's event");
    return *event;
  }

  /// Sends one request and waits for the reply that echoes its id.
  json call(const std::string& command, const json& args = json::object()) {
    return reply(request(command, args));
  }

  /// Sends one request without waiting; its id.
  int request(const std::string& command, const json& args = json::object()) {
    // Ids start at 1 in each session, which is why the first call in the verb test expects {"id",
    // 1}.
    const int id = ++last_id_;
    send(json{{"id", id}, {"command", command}, {"args", args}}.dump() + "\n");
    return id;
  }

  /// Waits for the reply to the request `id`.
  json reply(int id) {
    // Lines with no id or another id, such as events or other replies, are discarded, so with
    // several requests pending in one session, awaiting a later id first loses the earlier reply.
    for (;;) {
      const auto line = next_line();
      if (!line) throw std::runtime_error("the program ended without answering " + std::to_string(id));
      // The contains check comes first because operator[] on a const json with a missing key is
      // not defined.
      if (line->contains("id") && (*line)["id"] == id) return *line;
    }
  }

 private:
  void send(const std::string& line) {
    DWORD written = 0;
    if (!WriteFile(in_, line.data(), static_cast<DWORD>(line.size()), &written, nullptr))
      throw std::runtime_error("write");
  }

  // Reads in chunks and keeps the remainder in buffer_, since one chunk may hold several lines or
  // only part of one.
  std::optional<json> next_line() {
    for (;;) {
      if (const auto end = buffer_.find('\n'); end != std::string::npos) {
        const std::string line = buffer_.substr(0, end);
        buffer_.erase(0, end + 1);
        // The console must end lines with a bare \n; a stray \r is recorded as a failure but the
        // line is still parsed.
        EXPECT_EQ(line.find('\r'), std::string::npos) << "lines end in \\n alone";
        return json::parse(line);
      }
      char chunk[4096];
      DWORD got = 0;
      // A failed or empty read means the program has exited; any unfinished line left in buffer_
      // is dropped.
      if (!ReadFile(out_, chunk, sizeof chunk, &got, nullptr) || got == 0) return std::nullopt;
      buffer_.append(chunk, got);
    }
  }

  HANDLE in_ = nullptr;
  HANDLE out_ = nullptr;
  HANDLE process_ = nullptr;
  std::string buffer_;
  int last_id_ = 0;
};

// Falls back to the whole reply when there is no string error, e.g. an ok reply or a conflict
// object, so a mismatch prints everything that came back.
std::string error_of(const json& reply) {
  return reply.contains("error") && reply["error"].is_string() ? reply["error"].get<std::string>()
                                                               : reply.dump();
}

TEST(WindowsConsole, EveryFileCommandWithAFolderOnZ) {
  // Drive::linux_root puts the tree on Z:, the Linux file system as Wine shows it.
  WindowsTempTree tree(Drive::linux_root);
  tree.write("Docs\\guia.md", "# Guia\r\nUma AÇÃO.\r\n");
  tree.write("Docs\\sub\\Nota.md", "straße\n");
  tree.write("Docs\\img\\Logo.PNG", std::string("\x89PNG\r\n\x1a\n", 8));
  // The file is asked for in a different case than it was written, checking case-insensitive
  // lookup; the reply names it as stored, "guia.md".
  const std::string guia = tree.dos + "\\Docs\\GUIA.MD";
  Session console({guia});

  const json startup = console.call("startup_workspace");
  ASSERT_TRUE(startup.contains("ok")) << startup.dump();
  const json& workspace = startup["ok"];
  EXPECT_EQ(workspace["name"], "Docs");
  // The expected root is the canonical path less its first four characters.
  EXPECT_EQ(workspace["rootPath"], tree.canonical("Docs").substr(4));
  EXPECT_EQ(workspace["initialDocument"]["path"], "guia.md");
  const auto id = workspace["id"].get<std::uint64_t>();
  ASSERT_TRUE(console.call("activate_workspace", {{"workspaceId", id}}).contains("ok"));

  const json listing =
      console.call("list_directory", {{"workspaceId", id}, {"path", ""}, {"offset", 0}});
  ASSERT_TRUE(listing.contains("ok")) << listing.dump();
  std::vector<std::string> paths;
  for (const auto& entry : listing["ok"]["entries"]) paths.push_back(entry["path"]);
  EXPECT_EQ(paths, (std::vector<std::string>{"sub", "guia.md"}))
      << "a folder of images alone leads to no document";

  // A backslash path in the wrong case resolves to the stored name, reported with a forward slash
  // as "sub/Nota.md".
  const json nota = console.call("read_document", {{"workspaceId", id}, {"path", "SUB\\nota.md"}});
  ASSERT_TRUE(nota.contains("ok")) << nota.dump();
  EXPECT_EQ(nota["ok"]["path"], "sub/Nota.md");
  // An absolute path with a drive is refused even though the request is otherwise valid.
  EXPECT_EQ(error_of(console.call("read_document", {{"workspaceId", id}, {"path", "C:\\x.md"}})),
            "Caminho inválido. Use um arquivo dentro da pasta aberta.");

  const json image = console.call("read_image", {{"workspaceId", id}, {"path", "img/logo.png"}});
  ASSERT_TRUE(image.contains("ok")) << image.dump();
  // The expected value is the base64 of the eight bytes written to Logo.PNG, found here through
  // the lowercase "img/logo.png".
  EXPECT_EQ(image["ok"]["base64"], "iVBORw0KGgo=");

  // The draft uses bare \n; the check below expects the file's CRLF line ends to be kept on disk.
  const json saved = console.call(
      "save_document", {{"workspaceId", id}, {"path", "guia.md"},
                        {"content", "# Guia\nUma AÇÃO.\nOutra ação.\n"},
                        {"expectedRevision", workspace["initialDocument"]["revision"]}});
  ASSERT_TRUE(saved.contains("ok")) << saved.dump();
  EXPECT_EQ(tree.read("Docs\\guia.md"), "# Guia\r\nUma AÇÃO.\r\nOutra ação.\r\n");

  // "STRASSE" must match "straße", so the search folds ß to ss as well as ignoring case.
  const json found =
      console.call("search_workspace", {{"workspaceId", id}, {"query", "STRASSE"}, {"offset", 0}});
  ASSERT_TRUE(found.contains("ok")) << found.dump();
  ASSERT_EQ(found["ok"]["results"].size(), 1u);
  EXPECT_EQ(found["ok"]["results"][0]["path"], "sub/Nota.md");
}

// Two programs save the same document at once from the same version: the lock both take
// around the last check and the replacement lets exactly one win; the other is told of the
// conflict, and the file is one of the two drafts whole, with nothing left beside it. Under
// Wine (no POSIX rename semantics) this also takes the classic rename, which the other save's
// look at the document makes refuse for a moment.
TEST(WindowsConsole, TwoProgramsSavingTheSameDocumentAtOnce) {
  // Drive::temp puts the tree inside the prefix rather than on Z:.
  WindowsTempTree tree(Drive::temp);
  tree.write("Docs\\guia.md", "# Guia\r\n");
  Session first({tree.dos + "\\Docs"});
  Session second({tree.dos + "\\Docs"});
  std::vector<std::pair<Session*, std::uint64_t>> sessions;
  for (Session* session : {&first, &second}) {
    const json startup = session->call("startup_workspace");
    ASSERT_TRUE(startup.contains("ok")) << startup.dump();
    const auto id = startup["ok"]["id"].get<std::uint64_t>();
    ASSERT_TRUE(session->call("activate_workspace", {{"workspaceId", id}}).contains("ok"));
    sessions.emplace_back(session, id);
  }
  for (int round = 0; round < 5; ++round) {
    SCOPED_TRACE(round);
    // Both sessions save against this one revision, so exactly one of them holds a stale revision
    // once the other wins.
    const json read = first.call("read_document", {{"workspaceId", sessions[0].second},
                                                   {"path", "guia.md"}});
    ASSERT_TRUE(read.contains("ok")) << read.dump();
    // Drafts of different lengths, so a mixture of the two could not pass for either.
    const std::vector<std::string> drafts = {
        "# Guia\n" + std::string(200000 + round, 'a') + "\n",
        "# Guia\n" + std::string(100000 + round, 'b') + "\n"};
    std::vector<int> ids;
    // Both requests are sent before any reply is read, so the two saves overlap in the two
    // processes.
    for (std::size_t i = 0; i < 2; ++i)
      ids.push_back(sessions[i].first->request(
          "save_document", {{"workspaceId", sessions[i].second}, {"path", "guia.md"},
                            {"content", drafts[i]},
                            {"expectedRevision", read["ok"]["revision"]}}));
    std::vector<std::string> won;
    int conflicts = 0;
    for (std::size_t i = 0; i < 2; ++i) {
      const json answer = sessions[i].first->reply(ids[i]);
      if (answer.contains("ok")) {
        won.push_back(drafts[i]);
      } else {
        // Here the error is an object with a code, not the plain string other failures give.
        EXPECT_EQ(answer["error"]["code"], "conflict") << answer.dump();
        ++conflicts;
      }
    }
    ASSERT_EQ(won.size(), 1u);
    EXPECT_EQ(conflicts, 1);
    std::string expected = won[0];
    // Rebuilds the CRLF form the file keeps: after "# Guia\n" the \n at 6 becomes "\r\n" at 6 and
    // 7, and the search resumes at 8.
    for (std::size_t at = 0; (at = expected.find('\n', at)) != std::string::npos; at += 2)
      expected.replace(at, 1, "\r\n");
    EXPECT_EQ(tree.read("Docs\\guia.md"), expected);
    std::vector<std::string> names;
    // Only guia.md may remain: no temporary or backup file left by either save.
    for (const auto& entry : std::filesystem::directory_iterator(tree.path("Docs")))
      names.push_back(utf8(entry.path().filename().wstring()));
    EXPECT_EQ(names, std::vector<std::string>{"guia.md"});
  }
}

TEST(WindowsConsole, OpeningPathsOfEveryForm) {
  WindowsTempTree tree(Drive::temp);
  tree.write("Pasta\\README.md", "# Leia-me\n");
  // With no argument there is nothing to open at startup, so ok is null.
  Session console({});
  EXPECT_TRUE(console.call("startup_workspace")["ok"].is_null());

  // The three forms: an existing folder typed in lowercase, a drive letter that does not exist,
  // and a UNC path.
  const std::vector<std::string> paths = {tree.dos + "\\pasta", "Q:\\Docs\\a.md",
                                          "\\\\servidor\\pasta\\a.md"};
  // The event echoes the dropped paths unchanged and in order, before any of them is opened.
  EXPECT_EQ(console.drop(paths), (json{{"event", "paths-dropped"}, {"payload", paths}}));
  const json dropped = console.call("open_dropped_path", {{"path", paths[0]}});
  ASSERT_TRUE(dropped.contains("ok")) << dropped.dump();
  // The root comes back in its stored case, "Pasta", not the "pasta" that was dropped.
  EXPECT_EQ(dropped["ok"]["rootPath"], tree.canonical("Pasta").substr(4));
  EXPECT_TRUE(dropped["ok"]["rootPath"].get<std::string>().starts_with("C:\\users\\") ||
              !velinor::testing::running_under_wine());
  EXPECT_EQ(dropped["ok"]["initialDocument"]["path"], "README.md");

  // A missing drive and an unreachable share both get the same not-found text.
  for (const std::string& path : {paths[1], paths[2]}) {
    SCOPED_TRACE(path);
    EXPECT_EQ(error_of(console.call("open_dropped_path", {{"path", path}})), not_found);
  }
}

TEST(WindowsConsole, WhatNeedsAWindowOrTheDesktopAnswersWithItsText) {
  Session console({});
  EXPECT_EQ(error_of(console.call("choose_workspace", {{"kind", "folder"}})),
            "O diálogo de seleção não está disponível no modo console.");
  EXPECT_EQ(error_of(console.call("print_document")),
            "A impressão não está disponível no modo console.");
  EXPECT_EQ(error_of(console.call("close_window")),
            "Não há janela para fechar no modo console.");
  EXPECT_EQ(error_of(console.call("open_external", {{"url", "https://example.com/"}})),
            "O navegador não é aberto no modo console.");
  // A file URL gets the link rule's message rather than the console one, so the URL is checked
  // before the console refusal.
  EXPECT_EQ(error_of(console.call("open_external", {{"url", "file:///C:/x"}})),
            "Somente links HTTP e HTTPS sem credenciais são permitidos.");
}

// The only test that touches the real verb key of the prefix.
TEST(WindowsConsole, TheExplorerVerbComesAndGoesThroughTheTwoCommands) {
  // Quoted for the reg command line because the key path is passed as one argument.
  const std::wstring verb =
      L"\"HKCU\\Software\\Classes\\SystemFileAssociations\\.md\\shell\\Velinor\"";
  Session console({});
  // Starts by disabling so later checks begin from a known state; the exact reply includes id 1 as
  // this is the session's first request.
  ASSERT_EQ(console.call("set_context_menu_enabled", {{"enabled", false}}),
            (json{{"id", 1}, {"ok", "disabled"}}));
  EXPECT_EQ(console.call("context_menu_status")["ok"], "disabled");
  // reg query exits with 1 when the key is absent.
  EXPECT_EQ(velinor::testing::run_reg(L"query " + verb).exit_code, 1u);

  EXPECT_EQ(console.call("set_context_menu_enabled", {{"enabled", true}})["ok"], "enabled");
  EXPECT_EQ(console.call("context_menu_status")["ok"], "enabled");
  // /s lists the key and its subkeys, where the command must run this program with the file as
  // "%1".
  const auto listed = velinor::testing::run_reg(L"query " + verb + L" /s");
  const std::string program = utf8(program_path());
  EXPECT_NE(listed.text.find(velinor::testing::reg_line("(Default)", "REG_SZ",
                                                        "\"" + program + "\" \"%1\"")),
            std::string::npos) << listed.text;

  EXPECT_EQ(console.call("set_context_menu_enabled", {{"enabled", false}})["ok"], "disabled");
  EXPECT_EQ(velinor::testing::run_reg(L"query " + verb).exit_code, 1u);
  // Only a JSON boolean is accepted; a string such as "sim" is refused with this text.
  EXPECT_EQ(error_of(console.call("set_context_menu_enabled", {{"enabled", "sim"}})),
            "O argumento \"enabled\" do comando \"set_context_menu_enabled\" deve ser verdadeiro ou "
            "falso.");
}

}  // namespace
