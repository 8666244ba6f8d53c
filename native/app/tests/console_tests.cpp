// Drives the real program in console mode as a black box: JSON lines in, JSON lines out.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// One running program with pipes on its standard input and output.
class Session {
 public:
  // Starts the built program at VELINOR_PROGRAM with the given arguments, its standard input
  // reading from one pipe and its standard output writing to another. Standard error is inherited.
  // A non-empty folder becomes the child's working directory.
  explicit Session(std::vector<std::string> arguments, const std::string& folder = {}) {
    int to_child[2];
    int from_child[2];
    if (pipe(to_child) != 0 || pipe(from_child) != 0) throw std::runtime_error("pipe");
    pid_ = fork();
    if (pid_ == 0) {
      dup2(to_child[0], STDIN_FILENO);
      dup2(from_child[1], STDOUT_FILENO);
      // After dup2 the child closes all four original descriptors. Otherwise the child would keep
      // a write end of its own input, and closing in_ in the parent would never give it end of
      // input.
      for (const int fd : {to_child[0], to_child[1], from_child[0], from_child[1]}) close(fd);
      // 126 marks a folder the child could not enter and 127 an exec that failed. Either one
      // reaches finish as the exit status.
      if (!folder.empty() && chdir(folder.c_str()) != 0) _exit(126);
      std::string program = VELINOR_PROGRAM;
      std::vector<char*> argv{program.data()};
      for (auto& a : arguments) argv.push_back(a.data());
      argv.push_back(nullptr);
      execv(program.c_str(), argv.data());
      _exit(127);
    }
    // The parent keeps only the write end toward the child and the read end from it. Closing
    // from_child[1] here lets read return 0 once the child's output closes.
    close(to_child[0]);
    close(from_child[1]);
    in_ = to_child[1];
    out_ = from_child[0];
  }
  // Closing the input first lets the program reach end of input and exit before waitpid. status_
  // stays -1 until a wait has run, so a session that already ran finish is not waited for again.
  ~Session() {
    if (in_ >= 0) close(in_);
    if (pid_ > 0 && status_ < 0) waitpid(pid_, &status_, 0);
    close(out_);
  }

  // Loops because write may take only part of the line. A write that returns 0 or less throws.
  void send(const std::string& line) {
    std::size_t done = 0;
    while (done < line.size()) {
      const auto n = write(in_, line.data() + done, line.size() - done);
      if (n <= 0) throw std::runtime_error("write");
      done += static_cast<std::size_t>(n);
    }
  }

  /// Sends one request and waits for the reply that echoes its id; lines in between are kept.
  json call(int id, const std::string& command, const json& args = json::object()) {
    // Replies arrive in the order calls finish, not the order sent. Every other line, an event or
    // another reply, is kept in seen_ rather than dropped. A reply whose id is text never matches
    // the integer id.
    send(request(id, command, args));
    for (;;) {
      auto line = next_line();
      if (!line) throw std::runtime_error("the program ended without answering " + command);
      if (line->contains("id") && (*line)["id"] == id) return *line;
      seen_.push_back(*line);
    }
  }

  /// The lines that came while waiting for replies.
  [[nodiscard]] const std::vector<json>& seen() const { return seen_; }

  /// The next line the program writes, std::nullopt once it has closed its output.
  std::optional<json> next_line() {
    const auto line = next_raw_line();
    if (!line) return std::nullopt;
    // Parsing without exceptions turns a line that is not JSON into a discarded value. The
    // expectation fails for it, but the value is still returned.
    json value = json::parse(*line, nullptr, false);
    EXPECT_FALSE(value.is_discarded()) << "not JSON: " << *line;
    return value;
  }

  // Returns one line without its newline, reading chunks of up to 64 KiB until a newline is
  // buffered. Once read returns 0 or fails, any text left after the last newline is never
  // returned.
  std::optional<std::string> next_raw_line() {
    for (;;) {
      const auto end = buffer_.find('\n');
      if (end != std::string::npos) {
        auto line = buffer_.substr(0, end);
        buffer_.erase(0, end + 1);
        return line;
      }
      char chunk[65536];
      const auto n = read(out_, chunk, sizeof chunk);
      if (n <= 0) return std::nullopt;
      buffer_.append(chunk, static_cast<std::size_t>(n));
    }
  }

  /// Ends the input, collects every remaining line and returns the exit status.
  int finish(std::vector<json>& lines) {
    // Closing the input ends the console's read loop. seen_ goes first into lines, so nothing an
    // earlier call set aside is lost.
    close(in_);
    // -1 keeps the destructor from closing the descriptor a second time.
    in_ = -1;
    lines = std::move(seen_);
    while (auto line = next_line()) lines.push_back(*line);
    waitpid(pid_, &status_, 0);
    // -1 when the program did not exit normally, for example when a signal ended it.
    return WIFEXITED(status_) ? WEXITSTATUS(status_) : -1;
  }

  // Ends with a newline because the console reads one request per line.
  static std::string request(int id, const std::string& command, const json& args) {
    return json{{"id", id}, {"command", command}, {"args", args}}.dump() + "\n";
  }

 private:
  pid_t pid_ = -1;
  int in_ = -1;
  int out_ = -1;
  int status_ = -1;
  std::string buffer_;
  std::vector<json> seen_;
};

// Keeps only lines with an integer id, so events and error lines without an id are left out. A
// later line with the same id replaces the earlier one.
std::map<int, json> by_id(const std::vector<json>& lines) {
  std::map<int, json> replies;
  for (const auto& line : lines) {
    if (line.contains("id") && line["id"].is_number_integer())
      replies[line["id"].get<int>()] = line;
  }
  return replies;
}

// Names come in the object's iteration order, which nlohmann's json keeps sorted. Expected key
// lists are therefore written sorted.
std::vector<std::string> keys(const json& object) {
  std::vector<std::string> names;
  for (auto it = object.begin(); it != object.end(); ++it) names.push_back(it.key());
  return names;
}

class Console : public ::testing::Test {
 protected:
  // Each test gets its own folder, named from the process id and the test's name and cleared first
  // in case an earlier run left it. It holds two Markdown files and one binary file.
  void SetUp() override {
    root = fs::temp_directory_path() /
           ("velinor-console-" + std::to_string(getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root);
    fs::create_directories(root / "docs");
    write(root / "README.md", "# Guia\n\nOlá.\n");
    write(root / "docs" / "a.md", "# A\n");
    // The explicit length 10 keeps the embedded zero byte; built from the literal alone, the
    // string would stop at it.
    write(root / "logo.png", std::string("\x89PNG\r\n\x1a\n\0\xff", 10));
    // The program started here must never touch the real user's desktop entries.
    ::setenv("XDG_DATA_HOME", (root / "user-data").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (root / "user-config").c_str(), 1);
  }
  void TearDown() override { fs::remove_all(root); }

  static void write(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
  }

  fs::path root;
};

// The folder after --console is opened by the first startup_workspace as workspace 1, with
// README.md as its document and content read as written.
TEST_F(Console, OpensTheStartupFolderAndServesItsFiles) {
  Session session({"--console", root.string()});
  // nlohmann's json keeps keys sorted, so the order is checked on the raw text below.
  const auto opened = session.call(1, "startup_workspace");
  const auto& workspace = opened["ok"];
  EXPECT_EQ(workspace["id"], 1);
  EXPECT_EQ(workspace["name"], root.filename().string());
  EXPECT_EQ(workspace["rootPath"], fs::canonical(root).string());
  EXPECT_EQ(workspace["initialDocument"]["path"], "README.md");
  EXPECT_EQ(workspace["initialDocument"]["content"], "# Guia\n\nOlá.\n");
  EXPECT_TRUE(workspace["warning"].is_null());

  // A second startup call gets null, not a second workspace.
  EXPECT_TRUE(session.call(2, "startup_workspace")["ok"].is_null());
  EXPECT_TRUE(session.call(3, "activate_workspace", {{"workspaceId", 1}})["ok"].is_null());

  const auto document =
      session.call(4, "read_document", {{"workspaceId", 1}, {"path", "docs/a.md"}});
  EXPECT_EQ(document["ok"]["name"], "a.md");
  EXPECT_EQ(document["ok"]["byteLength"], 4);

  const auto listing =
      session.call(5, "list_directory", {{"workspaceId", 1}, {"path", ""}, {"offset", 0}});
  EXPECT_EQ(listing["ok"]["total"], 2);  // docs and README.md; the image is not listed
  EXPECT_TRUE(listing["ok"]["nextOffset"].is_null());

  const auto image = session.call(6, "read_image", {{"workspaceId", 1}, {"path", "logo.png"}});
  // The image's bytes come back base64-encoded under "base64" instead of as a JSON result.
  EXPECT_EQ(image["ok"], (json{{"base64", "iVBORw0KGgoA/w=="}}));

  std::vector<json> rest;
  EXPECT_EQ(session.finish(rest), 0);
  // rest holds every line no call claimed, and it must be empty.
  EXPECT_TRUE(rest.empty()) << json(rest).dump();
}

// A path that looks like an option is opened after "--", and the usage says so.
TEST_F(Console, DoubleDashEndsTheOptionsAndHelpSaysSo) {
  // The child starts in root, so the relative "--console" after "--" names this folder rather than
  // the option.
  fs::create_directories(root / "--console");
  write(root / "--console" / "README.md", "# Opção\n");
  Session session({"--console", "--", "--console"}, root.string());
  const auto opened = session.call(1, "startup_workspace");
  EXPECT_EQ(opened["ok"]["name"], "--console") << opened.dump();
  EXPECT_EQ(opened["ok"]["initialDocument"]["content"], "# Opção\n");
  std::vector<json> rest;
  EXPECT_EQ(session.finish(rest), 0);

  // --help prints and exits without reading input, so the session is read to its end and then
  // finished.
  Session help({"--help"});
  std::string usage;
  while (auto line = help.next_raw_line()) usage += *line + "\n";
  EXPECT_EQ(help.finish(rest), 0);
  EXPECT_TRUE(usage.starts_with("Uso: velinor")) << usage;
  EXPECT_NE(usage.find("--console"), std::string::npos);
  EXPECT_NE(usage.find("  --            encerra as opções"), std::string::npos) << usage;
}

TEST_F(Console, RepliesCarryTheIdFirstAndRecordKeysInTheirOrder) {
  // The raw text, since a parsed object no longer shows its key order.
  Session session({"--console", root.string()});
  // Sent by hand instead of through call, so the first raw line can be compared as text. The
  // revision value is not fixed, so only the text before it and the line's end are checked.
  session.send(Session::request(1, "startup_workspace", json::object()));
  const auto output = session.next_raw_line();
  ASSERT_TRUE(output.has_value());
  // byteLength 14 is the UTF-8 size of "# Guia\n\nOlá.\n": "# Guia" 6, two newlines 8, "Olá." 5
  // since á takes two bytes, final newline 14.
  const std::string expected_start =
      R"({"id":1,"ok":{"id":1,"name":")" + root.filename().string() + R"(","rootPath":")" +
      fs::canonical(root).string() +
      R"(","initialDocument":{"path":"README.md","name":"README.md",)"
      R"("content":"# Guia\n\nOlá.\n","byteLength":14,"revision":")";
  EXPECT_EQ(output->substr(0, expected_start.size()), expected_start);
  EXPECT_TRUE(output->ends_with(R"(","writable":true},"warning":null}})")) << *output;
}

TEST_F(Console, SearchesTheWorkspaceInTheTreesOrder) {
  write(root / "docs" / "b.md", "Primeira linha\n  Uma AÇÃO (literal) e outra ação.\n");
  write(root / "docs" / "ruim.md", "a\xE7\xE3o");  // Windows-1252: skipped and counted
  Session session({"--console", root.string()});
  session.call(1, "startup_workspace");
  session.call(2, "activate_workspace", {{"workspaceId", 1}});

  // "ação (LITERAL)" matches "AÇÃO (literal)" regardless of case, and the parentheses count as
  // plain text. Only one match is found in the line, because the second "ação" lacks "(literal)".
  // start 4 and end 18 count from the snippet text without its two leading spaces: "Uma " is 4
  // units and the match 14 more. searched 3 covers README.md, a.md and b.md, and skipped 1 is
  // ruim.md.
  session.send(Session::request(3, "search_workspace",
                                {{"workspaceId", 1}, {"query", "ação (LITERAL)"}, {"offset", 0}}));
  const auto raw = session.next_raw_line();
  ASSERT_TRUE(raw.has_value());
  // The raw text, to see the keys in their order and the offsets in UTF-16 code units.
  EXPECT_EQ(*raw,
            R"({"id":3,"ok":{"results":[{"path":"docs/b.md","name":"b.md","matchCount":1,)"
            R"("snippets":[{"line":2,"matchIndex":0,"text":"Uma AÇÃO (literal) e outra ação.",)"
            R"("start":4,"end":18}]}],"searched":3,"skipped":1,"nextOffset":null}})");

  // "A" matches all three readable files, and the expected order puts the docs folder's files
  // before README.md at the root.
  const auto everything =
      session.call(4, "search_workspace", {{"workspaceId", 1}, {"query", "A"}, {"offset", 0}});
  std::vector<std::string> paths;
  for (const auto& result : everything["ok"]["results"]) paths.push_back(result["path"]);
  EXPECT_EQ(paths, (std::vector<std::string>{"docs/a.md", "docs/b.md", "README.md"}));

  // A query of spaces only searches nothing and returns an empty result, not an error.
  const auto blank =
      session.call(5, "search_workspace", {{"workspaceId", 1}, {"query", "  "}, {"offset", 0}});
  EXPECT_EQ(blank["ok"],
            json::parse(R"({"results":[],"searched":0,"skipped":0,"nextOffset":null})"));
  // Workspace 9 was never opened, so the search is rejected with the same text read_document gives
  // for an unknown workspace.
  const auto stale =
      session.call(6, "search_workspace", {{"workspaceId", 9}, {"query", "a"}, {"offset", 0}});
  EXPECT_EQ(stale["error"], "A pasta aberta mudou. Selecione o documento novamente.");
  // A number as query is rejected by the argument decoding before any search.
  const auto bad =
      session.call(7, "search_workspace", {{"workspaceId", 1}, {"query", 1}, {"offset", 0}});
  EXPECT_EQ(bad["error"],
            "O argumento \"query\" do comando \"search_workspace\" deve ser um texto.");
  std::vector<json> rest;
  EXPECT_EQ(session.finish(rest), 0);
}

TEST_F(Console, TwoStartupCallsAtOnceOpenTheFolderOnce) {
  Session session({"--console", root.string()});
  // Both requests are written before any reply is read, so they may run at once. Exactly one gets
  // the workspace and the other null, which the inequality checks.
  session.send(Session::request(1, "startup_workspace", json::object()) +
               Session::request(2, "startup_workspace", json::object()));
  std::vector<json> lines;
  ASSERT_EQ(session.finish(lines), 0);
  auto replies = by_id(lines);
  ASSERT_EQ(replies.size(), 2u);
  EXPECT_NE(replies[1]["ok"].is_null(), replies[2]["ok"].is_null());
}

TEST_F(Console, CommandsThatNeedTheWindowOrTheDesktopSayWhy) {
  Session session({"--console", root.string()});
  // All twelve requests go out in one burst and the replies are gathered at the end. by_id pairs
  // each reply with its request, since they may finish in any order.
  session.send(
      Session::request(10, "activate_workspace", {{"workspaceId", 1}}) +
      Session::request(11, "read_document", {{"workspaceId", 1}, {"path", "docs/a.md"}}) +
      Session::request(12, "list_directory", {{"workspaceId", "1"}, {"path", ""}, {"offset", 0}}) +
      Session::request(13, "choose_workspace", {{"kind", "pasta"}}) +
      Session::request(14, "choose_workspace", {{"kind", "folder"}}) +
      Session::request(15, "print_document", json::object()) +
      Session::request(16, "close_window", json::object()) +
      Session::request(17, "open_external", {{"url", "mailto:ana@example.org"}}) +
      Session::request(18, "open_external", {{"url", "docs/a.md"}}) +
      Session::request(19, "open_external", {{"url", "https://example.org/a b"}}) +
      Session::request(20, "save_document",
                       {{"workspaceId", 1}, {"path", "a.md"}, {"content", ""}}) +
      Session::request(21, "context_menu_status", json::object()));
  std::vector<json> lines;
  ASSERT_EQ(session.finish(lines), 0);
  auto replies = by_id(lines);
  ASSERT_EQ(replies.size(), 12u);
  // Nothing was opened in this process, so there is nothing to activate or read.
  EXPECT_EQ(replies[10]["error"], "A seleção foi substituída por uma abertura mais recente.");
  EXPECT_EQ(replies[11]["error"], "A pasta aberta mudou. Selecione o documento novamente.");
  // The text "1" is not taken as a workspace id, even though the number 1 would be.
  EXPECT_EQ(replies[12]["error"],
            "O argumento \"workspaceId\" do comando \"list_directory\" deve ser um número inteiro "
            "não negativo.");
  // "pasta" is not a dialog kind, so the command rejects it before asking the host. "folder" in
  // request 14 does reach the console host's refusal.
  EXPECT_EQ(replies[13]["error"], "Seleção inválida.");
  EXPECT_EQ(replies[14]["error"], "O diálogo de seleção não está disponível no modo console.");
  EXPECT_EQ(replies[15]["error"], "A impressão não está disponível no modo console.");
  EXPECT_EQ(replies[16]["error"], "Não há janela para fechar no modo console.");
  // The mailto link and the relative address are turned down with the command's own messages. Only
  // the well-formed https address reaches the console host, which refuses to open a browser.
  EXPECT_EQ(replies[17]["error"], "Somente links HTTP e HTTPS sem credenciais são permitidos.");
  EXPECT_EQ(replies[18]["error"], "Endereço inválido.");
  EXPECT_EQ(replies[19]["error"], "O navegador não é aberto no modo console.");
  // A save error is an object with code and message, unlike the plain text of the other errors.
  EXPECT_EQ(keys(replies[20]["error"]), (std::vector<std::string>{"code", "message"}));
  EXPECT_EQ(replies[20]["error"]["code"], "invalid");
  // With XDG_DATA_HOME pointing into the fresh test folder, no entry exists yet, so the status is
  // disabled.
  EXPECT_EQ(replies[21]["ok"], "disabled");
}

TEST_F(Console, TheFileManagerEntryIsWrittenAndRemovedAndReadingGoesOn) {
  Session session({"--console", root.string()});
  // Under the XDG_DATA_HOME set in SetUp, so enabling and disabling only touch the test folder.
  const fs::path entry = root / "user-data" / "applications" / "br.local.velinor.desktop";
  EXPECT_EQ(session.call(1, "set_context_menu_enabled", {{"enabled", true}})["ok"], "enabled");
  EXPECT_TRUE(fs::is_regular_file(entry));
  // The desktop database refresh ran in between and left the requests on standard input alone.
  EXPECT_EQ(session.call(2, "context_menu_status")["ok"], "enabled");
  // The text "sim" is not a boolean and is rejected, and the entry stays as it was.
  EXPECT_EQ(session.call(3, "set_context_menu_enabled", {{"enabled", "sim"}})["error"],
            "O argumento \"enabled\" do comando \"set_context_menu_enabled\" deve ser verdadeiro "
            "ou falso.");
  EXPECT_EQ(session.call(4, "set_context_menu_enabled", {{"enabled", false}})["ok"], "disabled");
  EXPECT_FALSE(fs::exists(entry));
  std::vector<json> rest;
  EXPECT_EQ(session.finish(rest), 0);
}

TEST_F(Console, DropsAreRecordedAnnouncedAndOpenedOnce) {
  const std::string dropped = (root / "docs" / "a.md").string();
  Session session({"--console"});
  // A drop line carries no id. Its answer is the paths-dropped event, read directly with next_line
  // since call would wait for an id.
  session.send(json{{"drop", {dropped, root.string()}}}.dump() + "\n");
  EXPECT_EQ(session.next_line(),
            (json{{"event", "paths-dropped"}, {"payload", {dropped, root.string()}}}));

  EXPECT_EQ(
      session.call(1, "open_dropped_path", {{"path", dropped}})["ok"]["initialDocument"]["path"],
      "a.md");
  // A dropped path opens once. The second try, and a path that was never dropped such as /etc, get
  // the same refusal.
  EXPECT_EQ(session.call(2, "open_dropped_path", {{"path", dropped}})["error"],
            "Arraste o arquivo ou selecione-o pelo botão Abrir.");
  EXPECT_EQ(session.call(3, "open_dropped_path", {{"path", "/etc"}})["error"],
            "Arraste o arquivo ou selecione-o pelo botão Abrir.");
  // The folder of the same drop is still there to open.
  EXPECT_EQ(session.call(4, "open_dropped_path", {{"path", root.string() + "//"}})["ok"]["id"], 2);
}

TEST_F(Console, ChangesOnDiskInTheActiveWorkspaceAreAnnouncedRelativeToItsRoot) {
  Session session({"--console", root.string()});
  ASSERT_EQ(session.call(1, "startup_workspace")["ok"]["id"], 1);
  // Written after startup but before activation. The later check that docs/antes.md never appears
  // shows that only the active workspace is watched.
  write(root / "docs" / "antes.md", "prepared, not yet active: not watched");
  ASSERT_TRUE(session.call(2, "activate_workspace", {{"workspaceId", 1}})["ok"].is_null());
  // Created after activation. Changes under .git must never be announced, as the loop over every
  // event checks.
  fs::create_directories(root / ".git");

  const auto announced = [&session](const std::string& path) {
    for (const auto& line : session.seen()) {
      if (line.value("event", "") != "workspace-changed") continue;
      for (const auto& p : line["payload"]["paths"])
        if (p == path) return true;
    }
    return false;
  };
  // The watch is set up beside the activation's answer; write until it is seen.
  int id = 3;
  // Up to 197 rounds, 50 ms apart: each rewrites both files and makes a call, so events written
  // meanwhile land in seen(), where announced looks for the path.
  for (; id < 200 && !announced("docs/novo.md"); ++id) {
    write(root / ".git" / "index", "ignored");
    write(root / "docs" / "novo.md", "# Novo " + std::to_string(id));
    usleep(50'000);
    (void)session.call(id, "list_directory", {{"workspaceId", 1}, {"path", ""}, {"offset", 0}});
  }
  ASSERT_TRUE(announced("docs/novo.md"));
  // Removing a file must be announced too. id keeps counting from the first loop, so every call
  // has a unique id.
  for (; id < 400 && !announced("docs/a.md"); ++id) {
    fs::remove(root / "docs" / "a.md");
    usleep(50'000);
    (void)session.call(id, "list_directory", {{"workspaceId", 1}, {"path", ""}, {"offset", 0}});
  }
  ASSERT_TRUE(announced("docs/a.md"));

  // Each event must be workspace-changed for workspace 1 and complete. Its paths must be relative
  // to the root, never under .git and never the file written before activation.
  for (const auto& line : session.seen()) {
    if (!line.contains("event")) continue;
    EXPECT_EQ(line["event"], "workspace-changed");
    const auto& payload = line["payload"];
    EXPECT_EQ(keys(payload), (std::vector<std::string>{"complete", "paths", "rescan", "warning",
                                                       "workspaceId"}));
    EXPECT_EQ(payload["workspaceId"], 1);
    EXPECT_EQ(payload["complete"], true);
    for (const auto& p : payload["paths"]) {
      EXPECT_FALSE(p.get<std::string>().starts_with(".git")) << p;
      EXPECT_NE(p, "docs/antes.md");
      EXPECT_FALSE(p.get<std::string>().starts_with("/")) << p;
    }
  }
}

TEST_F(Console, BadLinesAreAnsweredAndReadingGoesOn) {
  Session session({"--console"});
  // Eleven lines come back. There are errors without an id for the non-JSON text, the array, the
  // invalid bytes and the id-13 line, whose nesting fails the depth check before parsing. Ids 7 to
  // 11 get errors, and the two startup calls get replies. The blank line gets nothing. The last
  // line is read even without a newline.
  session.send(std::string("isto não é JSON\n") +
               "[1,2]\n"
               "\n"
               "{\"id\":7}\n"
               "{\"id\":8,\"command\":5}\n"
               "{\"id\":9,\"command\":\"format_disk\"}\n"
               "{\"id\":10,\"command\":\"read_document\",\"args\":[]}\n"
               "{\"id\":11,\"drop\":\"/etc\"}\n"
               "{\"id\":\"texto\",\"command\":\"startup_workspace\"}\n"
               "\xff\xfe\n"
               "{\"id\":13,\"command\":\"read_document\",\"args\":" +
               std::string(200000, '[') + std::string(200000, ']') +
               "}\n"
               "{\"id\":12,\"command\":\"startup_workspace\"}");  // the last line has no newline
  std::vector<json> lines;
  ASSERT_EQ(session.finish(lines), 0);
  ASSERT_EQ(lines.size(), 11u) << json(lines).dump();
  auto replies = by_id(lines);
  for (const int id : {7, 8, 9, 10, 11}) EXPECT_TRUE(replies[id].contains("error")) << id;
  EXPECT_EQ(replies[9]["error"], "Comando desconhecido: \"format_disk\".");
  EXPECT_EQ(replies[10]["error"],
            "Os argumentos do comando \"read_document\" devem ser um objeto JSON.");
  // Without a startup path there is nothing to open; a text id comes back as sent.
  EXPECT_TRUE(replies[12]["ok"].is_null());
  // A text id is echoed as sent, so this reply is found by counting rather than through by_id,
  // which keeps integer ids only.
  const auto text_id = std::count_if(lines.begin(), lines.end(), [](const json& l) {
    return l.contains("id") && l["id"] == "texto" && l.contains("ok");
  });
  EXPECT_EQ(text_id, 1);
}

TEST_F(Console, EveryPendingReplyIsWrittenBeforeTheProgramEnds) {
  Session session({"--console", root.string()});
  std::string burst;
  // All 200 requests are sent and the input closed at once. finish reading 200 replies shows the
  // console waited for every pending reply before it exited.
  for (int id = 0; id < 200; ++id) {
    burst += Session::request(id, "read_document", {{"workspaceId", 1}, {"path", "README.md"}});
  }
  session.send(burst);
  std::vector<json> lines;
  ASSERT_EQ(session.finish(lines), 0);
  EXPECT_EQ(by_id(lines).size(), 200u);
}

// Documents in the three encodings go through read_document and save_document and come back
// in their own encoding, mark and line-break style.
TEST_F(Console, SavedDocumentsKeepTheirEncodingAndLineBreaks) {
  // Builds big-endian UTF-16 bytes after the byte order mark FE FF, the high byte of each unit
  // before the low. The emoji in the source text becomes two surrogate units.
  const auto utf16_be = [](std::u16string_view text) {
    std::string bytes = "\xFE\xFF";
    for (const char16_t unit : text) {
      bytes.push_back(static_cast<char>(unit >> 8));
      bytes.push_back(static_cast<char>(unit & 0xFF));
    }
    return bytes;
  };
  // be.md and crlf.md use CRLF on disk while the editor's content uses LF, so saving must put CRLF
  // back. marca.md keeps its UTF-8 byte order mark. crlf.md's last line has no break and gets
  // none.
  const struct {
    const char* name;
    std::string before;
    std::string content;  ///< the editor's text, with LF line breaks
    std::string after;
  } documents[] = {
      {"be.md", utf16_be(u"# Título\r\nlinha\r\n"), "# Título\nlinha\nção 😀\n",
       utf16_be(u"# Título\r\nlinha\r\nção \U0001F600\r\n")},
      {"marca.md", "\xEF\xBB\xBF# Guia\n", "# Guia\nmais\n", "\xEF\xBB\xBF# Guia\nmais\n"},
      {"crlf.md", "a\r\nb\r\n", "a\nb\nc", "a\r\nb\r\nc"},
  };
  for (const auto& d : documents) write(root / "docs" / d.name, d.before);

  Session session({"--console", root.string()});
  ASSERT_EQ(session.call(1, "startup_workspace")["ok"]["id"], 1);
  ASSERT_TRUE(session.call(2, "activate_workspace", {{"workspaceId", 1}})["ok"].is_null());
  int id = 10;
  for (const auto& d : documents) {
    SCOPED_TRACE(d.name);
    const std::string path = std::string("docs/") + d.name;
    const auto read = session.call(id++, "read_document", {{"workspaceId", 1}, {"path", path}});
    ASSERT_TRUE(read.contains("ok")) << read.dump();
    // The revision from the read is passed as expectedRevision, so the save is accepted only if
    // the file has not changed since.
    const std::string revision = read["ok"]["revision"];

    const auto saved = session.call(id++, "save_document",
                                    {{"workspaceId", 1},
                                     {"path", path},
                                     {"content", d.content},
                                     {"expectedRevision", revision}});
    ASSERT_TRUE(saved.contains("ok")) << saved.dump();
    std::ifstream file(root / "docs" / d.name, std::ios::binary);
    const std::string on_disk{std::istreambuf_iterator<char>(file), {}};
    EXPECT_EQ(on_disk, d.after);
    // byteLength counts the bytes written in the file's own encoding, not the length of the
    // editor's text.
    EXPECT_EQ(saved["ok"]["byteLength"], d.after.size());

    const auto again = session.call(id++, "read_document", {{"workspaceId", 1}, {"path", path}});
    EXPECT_EQ(again["ok"], saved["ok"]) << "the answer describes the file as it is now";

    // The editor's old revision no longer matches: a conflict, and nothing written.
    const auto stale = session.call(id++, "save_document",
                                    {{"workspaceId", 1},
                                     {"path", path},
                                     {"content", "outro texto"},
                                     {"expectedRevision", revision}});
    // Reusing the revision from before the save is a conflict, reported as an object with code and
    // message, and the file keeps the bytes of the first save.
    EXPECT_EQ(keys(stale["error"]), (std::vector<std::string>{"code", "message"}));
    EXPECT_EQ(stale["error"]["code"], "conflict");
    std::ifstream unchanged(root / "docs" / d.name, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(unchanged), {}), d.after);
  }
  // No file whose name starts with ".velinor-" may be left in docs after the saves.
  for (const auto& entry : fs::directory_iterator(root / "docs"))
    EXPECT_FALSE(entry.path().filename().string().starts_with(".velinor-")) << entry.path();
  std::vector<json> rest;
  EXPECT_EQ(session.finish(rest), 0);
}

}  // namespace

namespace {

TEST_F(Console, KeepsADraftForTheNextRunUnderTheUsersDataFolder) {
  // Drafts live under the XDG_DATA_HOME set in SetUp, so they persist from one session to the next
  // within this test.
  const fs::path drafts = root / "user-data" / "br.local.velinor" / "drafts";
  const json draft = {{"workspaceId", 1}, {"path", "docs/a.md"}, {"revision", "r1"},
                      {"content", "# A\n\nrascunho\n"}};
  {
    Session session({"--console", root.string()});
    session.call(1, "startup_workspace");
    session.call(2, "activate_workspace", {{"workspaceId", 1}});
    EXPECT_TRUE(session.call(3, "keep_draft", draft)["ok"].is_null());
    // Only Markdown documents inside the open folder have drafts.
    json outside = draft;
    // A path that leaves the workspace is rejected, and no draft is kept for it.
    outside["path"] = "../fora.md";
    EXPECT_EQ(session.call(4, "keep_draft", outside)["error"],
              "Use um documento Markdown dentro da pasta aberta.");
    std::vector<json> rest;
    EXPECT_EQ(session.finish(rest), 0);  // the end writes what was still waiting
  }
  ASSERT_TRUE(fs::is_directory(drafts));
  // Exactly one draft file, for docs/a.md, is left after the first session; the rejected one added
  // nothing.
  EXPECT_EQ(std::distance(fs::directory_iterator(drafts), fs::directory_iterator()), 1);
  // Keeping a draft leaves the document itself in place.
  EXPECT_TRUE(fs::exists(root / "docs" / "a.md"));

  Session session({"--console", root.string()});
  session.call(1, "startup_workspace");
  session.call(2, "activate_workspace", {{"workspaceId", 1}});
  const json where = {{"workspaceId", 1}, {"path", "docs/a.md"}};
  // The second session finds the draft kept by the first, with its revision and content. README.md
  // has none, so it gets null.
  EXPECT_EQ(session.call(3, "recovered_draft", where)["ok"],
            json::parse(R"({"revision":"r1","content":"# A\n\nrascunho\n"})"));
  EXPECT_TRUE(session.call(4, "recovered_draft", {{"workspaceId", 1}, {"path", "README.md"}})["ok"]
                  .is_null());
  // Discarding the draft removes its file: afterwards recovered_draft returns null and the drafts
  // folder is empty.
  EXPECT_TRUE(session.call(5, "discard_draft", where)["ok"].is_null());
  EXPECT_TRUE(session.call(6, "recovered_draft", where)["ok"].is_null());
  EXPECT_EQ(std::distance(fs::directory_iterator(drafts), fs::directory_iterator()), 0);
  std::vector<json> rest;
  EXPECT_EQ(session.finish(rest), 0);
}

}  // namespace

namespace {

TEST_F(Console, ReopensTheLastFolderWithItsLastDocumentAndPlace) {
  {
    Session session({"--console", root.string()});
    session.call(1, "startup_workspace");
    session.call(2, "activate_workspace", {{"workspaceId", 1}});
    EXPECT_TRUE(session
                    .call(3, "remember_place",
                          {{"workspaceId", 1}, {"path", "docs/a.md"}, {"place", 480}})["ok"]
                    .is_null());
    // As with drafts, a place is remembered only for a Markdown document inside the open folder.
    EXPECT_EQ(session.call(4, "remember_place",
                           {{"workspaceId", 1}, {"path", "../fora.md"}, {"place", 1}})["error"],
              "Use um documento Markdown dentro da pasta aberta.");
    std::vector<json> rest;
    EXPECT_EQ(session.finish(rest), 0);
  }
  // Started without a path, so startup_workspace returns null. The folder of the first session is
  // still listed as recent, by its canonical path.
  Session session({"--console"});
  EXPECT_TRUE(session.call(1, "startup_workspace")["ok"].is_null());
  const auto list = session.call(2, "recent_folders")["ok"];
  ASSERT_EQ(list.size(), 1U);
  EXPECT_EQ(list[0]["path"], fs::canonical(root).string());
  EXPECT_EQ(list[0]["exists"], true);
  // Reopening opens the last folder again. After activation, last_place returns the document and
  // the place remembered in the earlier session.
  const auto reopened = session.call(3, "reopen_last_folder")["ok"];
  EXPECT_EQ(reopened["rootPath"], fs::canonical(root).string());
  session.call(4, "activate_workspace", {{"workspaceId", reopened["id"]}});
  EXPECT_EQ(session.call(5, "last_place", {{"workspaceId", reopened["id"]}})["ok"],
            json::parse(R"({"path":"docs/a.md","place":480})"));
  // The list holds a single folder, so index 3 is rejected.
  EXPECT_EQ(session.call(6, "open_recent_folder", {{"index", 3}})["error"],
            "Esta pasta não está mais na lista de pastas recentes.");
  // Forgetting index 0 returns the list as it is now, which is empty.
  EXPECT_EQ(session.call(7, "forget_recent_folder", {{"index", 0}})["ok"], json::array());
  std::vector<json> rest;
  EXPECT_EQ(session.finish(rest), 0);
}

}  // namespace
