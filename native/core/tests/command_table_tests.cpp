/*
 * Tests the command table built by `command_rows`. The tests cover argument decoding and its
 * rejection texts, how operation outcomes become result, bytes or rejection replies, the generic
 * texts given when an operation throws, and the threads `dispatch` uses. `FakeFiles` and
 * `FakeHost` record what reaches them, and they can be made to throw or to block inside a call.
 * The `CommandLayer` fixture wires them, an `InputState` and `check_url` into a table with two
 * workers. The tests that block hold workers with promises and shared futures and release them
 * before they end.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <future>
#include <mutex>
#include <stdexcept>

#include "velinor/command_rows.h"

namespace velinor {
namespace {

// Stands in for FileService: counts the calls that got past decoding and can be told to
// throw, as an operation that ends abnormally would.
struct FakeFiles {
  // Counts every operation that was reached; a count of 0 shows that decoding refused the
  // arguments first.
  std::atomic<int> calls{0};
  // Atomic because it is set on the test's thread and read by operations that may run on workers.
  std::atomic<bool> throws{false};
  std::string last_call;

  // Guards only `last_call`; `calls` and `throws` are atomic on their own.
  std::mutex mutex;

  void touch(std::string what) {
    ++calls;
    {
      const std::lock_guard lock(mutex);  // dispatched calls touch it from several workers
      last_call = std::move(what);
    }
    // Throws after the call is recorded, so aborted operations still count as reached.
    if (throws) throw std::runtime_error("abnormal end");
  }
  expected<Workspace, std::string> open_workspace(const std::string& path) {
    touch("open " + path);
    return Workspace{7, "w", path, std::nullopt, std::nullopt};
  }
  expected<void, std::string> activate_workspace(std::uint64_t id) {
    touch("activate " + std::to_string(id));
    return {};
  }
  expected<DirectoryPage, std::string> list_directory(std::uint64_t id, const std::string& path,
                                                      std::uint64_t offset) {
    touch("list " + std::to_string(id) + " " + path + " " + std::to_string(offset));
    // An empty page with no next offset, which the outcomes test expects as
    // `{"entries":[],"total":0,"nextOffset":null}`.
    return DirectoryPage{{}, 0, std::nullopt};
  }
  // A test replaces this hook to block inside a read, keeping a worker busy.
  std::function<void()> during_read = [] {};

  expected<DocumentPayload, std::string> read_document(std::uint64_t id, const std::string& path) {
    touch("read " + std::to_string(id) + " " + path);
    during_read();
    // Every read fails with a text, which the outcomes test expects as a rejection.
    return unexpected(std::string("A pasta aberta mudou. Selecione o documento novamente."));
  }
  expected<std::string, std::string> read_image(std::uint64_t id, const std::string& path) {
    touch("image " + std::to_string(id) + " " + path);
    // Six bytes with an embedded zero byte, so the reply body must be compared by length and not
    // as a C string.
    return std::string("\x89PNG\0\xff", 6);
  }
  expected<SearchPage, std::string> search_workspace(std::uint64_t id, const std::string& query,
                                                     std::uint64_t offset) {
    touch("search " + std::to_string(id) + " " + query + " " + std::to_string(offset));
    return SearchPage{};
  }
  expected<std::string, std::string> active_root(std::uint64_t id) {
    touch("root " + std::to_string(id));
    return std::string("/pasta");
  }
  expected<std::string, std::string> document_location(std::uint64_t id, const std::string& path) {
    touch("locate " + std::to_string(id) + " " + path);
    return "/pasta/" + path;
  }
  expected<std::string, std::string> save_as_suggestion(std::uint64_t id, const std::string& path) {
    touch("suggest " + std::to_string(id) + " " + path);
    return "/pasta/" + path;
  }
  expected<SavedCopy, CommandError> save_document_as(std::uint64_t id, const std::string& path,
                                                     const std::string&, const std::string& target) {
    touch("save as " + std::to_string(id) + " " + path + " " + target);
    return SavedCopy{target, std::nullopt};
  }
  expected<DocumentPayload, CommandError> save_document(std::uint64_t id, const std::string& path,
                                                        const std::string&, const std::string&) {
    touch("save " + std::to_string(id) + " " + path);
    // Every save fails with a conflict, which shows that a `CommandError` from the operation
    // reaches the reply as it is.
    return unexpected(CommandError{ErrorCode::conflict, "Mudou no disco."});
  }
};

struct FakeHost final : HostServices {
  std::vector<std::string> opened;
  std::function<void()> on_dialog = [] {};

  std::optional<std::string> chosen;
  std::string suggested;

  expected<std::optional<std::string>, std::string> choose_path(
      DialogKind kind, const std::string& suggestion) override {
    // Runs first, so a test can hold the dialog open.
    on_dialog();
    if (kind == DialogKind::save) suggested = suggestion;
    // Only a save dialog records the suggestion and answers with `chosen`; any other kind answers
    // with no path, as if cancelled.
    return kind == DialogKind::save ? chosen : std::optional<std::string>();
  }
  expected<void, std::string> print_document() override { return {}; }
  expected<void, std::string> close_window() override {
    // Closing always fails, so its text can be checked in the reply.
    return unexpected(std::string("Não foi possível fechar a janela."));
  }
  expected<void, std::string> open_uri(const std::string& uri) override {
    opened.push_back(uri);
    return {};
  }
};

// A small stand-in for the address check: only what these tests need.
expected<std::string, std::string> check_url(std::string_view text) {
  if (text.rfind("https://", 0) == 0) return std::string(text) + "/";
  if (text.find(':') == std::string_view::npos)
    return unexpected(std::string("Endereço inválido."));
  return unexpected(std::string("Somente links HTTP e HTTPS sem credenciais são permitidos."));
}

class CommandLayer : public ::testing::Test {
 protected:
  FakeFiles files;
  FakeHost host;
  // Opens through `files.open_workspace`, with a startup argument list that holds one entry.
  InputState input{
      [this](const std::string& p) { return files.open_workspace(p); },
      [] {
        return expected<std::vector<std::string>, std::string>(std::vector<std::string>{"velinor"});
      }};
  // Two workers; the dialog and busy-worker tests build their cases on that count.
  CommandTable table{command_rows(files, input, host, check_url), 2};
};

// Builds the rejection body as a JSON string, escaped quotes included. `missing("read_image",
// "path")` gives "Falta o argumento \"path\" do comando \"read_image\"." wrapped in quotes.
std::string missing(const char* command, const char* key) {
  return std::string("\"Falta o argumento \\\"") + key + "\\\" do comando \\\"" + command +
         "\\\".\"";
}
std::string wrong(const char* command, const char* key, const char* kind) {
  return std::string("\"O argumento \\\"") + key + "\\\" do comando \\\"" + command +
         "\\\" deve ser " + kind + ".\"";
}
constexpr const char* number = "um número inteiro não negativo";

TEST_F(CommandLayer, ArgumentsAreDecodedBeforeAnyWork) {
  // Nested far deeper than any argument needs: refused before it reaches the JSON library.
  const std::string deep =
      "{\"workspaceId\":" + std::string(200000, '[') + std::string(200000, ']') + "}";
  struct Case {
    const char* command;
    const char* args;
    std::string rejection;
  };
  // Includes a number sent as a string, null, a negative value, a fraction, a non-number and
  // 18446744073709551616. That last value is 2^64, one more than the largest `uint64`
  // (18446744073709551615, which is accepted below). Also included are malformed JSON, a
  // non-object, empty input, the deep nesting and invalid UTF-8, all of which share the "must be a
  // JSON object" text.
  const Case cases[] = {
      {"read_document", R"({"workspaceId":"1","path":"a.md"})",
       wrong("read_document", "workspaceId", number)},
      {"read_document", R"({"workspaceId":null,"path":"a.md"})",
       wrong("read_document", "workspaceId", number)},
      {"read_document", R"({"path":"a.md"})", missing("read_document", "workspaceId")},
      {"read_document", R"({"workspaceId":1,"path":null})",
       wrong("read_document", "path", "um texto")},
      {"read_image", R"({"workspaceId":1})", missing("read_image", "path")},
      {"list_directory", R"({"workspaceId":1,"path":"","offset":-1})",
       wrong("list_directory", "offset", number)},
      {"list_directory", R"({"workspaceId":1,"path":"","offset":1.5})",
       wrong("list_directory", "offset", number)},
      {"list_directory", R"({"workspaceId":1,"path":"","offset":18446744073709551616})",
       wrong("list_directory", "offset", number)},
      {"list_directory", R"({"workspaceId":1,"path":"","offset":"0"})",
       wrong("list_directory", "offset", number)},
      // Keys are decoded in the order of the row, so the first bad one is named.
      {"list_directory", R"({"offset":-1})", missing("list_directory", "workspaceId")},
      {"search_workspace", R"({"workspaceId":1,"offset":0})", missing("search_workspace", "query")},
      {"search_workspace", R"({"workspaceId":1,"query":["a"],"offset":0})",
       wrong("search_workspace", "query", "um texto")},
      {"search_workspace", R"({"workspaceId":1,"query":"a","offset":-50})",
       wrong("search_workspace", "offset", number)},
      {"keep_draft", R"({"workspaceId":1,"path":"a.md","revision":"r"})",
       missing("keep_draft", "content")},
      {"keep_draft", R"({"workspaceId":1,"path":"a.md","revision":null,"content":"x"})",
       wrong("keep_draft", "revision", "um texto")},
      {"recovered_draft", R"({"workspaceId":1})", missing("recovered_draft", "path")},
      {"discard_draft", R"({"path":"a.md"})", missing("discard_draft", "workspaceId")},
      {"activate_workspace", "{}", missing("activate_workspace", "workspaceId")},
      {"activate_workspace", R"({"workspaceId":true})",
       wrong("activate_workspace", "workspaceId", number)},
      {"open_dropped_path", R"({"path":["/a"]})", wrong("open_dropped_path", "path", "um texto")},
      {"choose_workspace", R"({"kind":1})", wrong("choose_workspace", "kind", "um texto")},
      {"open_external", R"({"url":{}})", wrong("open_external", "url", "um texto")},
      {"set_context_menu_enabled", R"({"enabled":1})",
       wrong("set_context_menu_enabled", "enabled", "verdadeiro ou falso")},
      {"set_context_menu_enabled", R"({"enabled":"true"})",
       wrong("set_context_menu_enabled", "enabled", "verdadeiro ou falso")},
      {"read_document", "[1]",
       R"("Os argumentos do comando \"read_document\" devem ser um objeto JSON.")"},
      {"read_document", "{\"workspaceId\":1,",
       R"("Os argumentos do comando \"read_document\" devem ser um objeto JSON.")"},
      {"startup_workspace", "",
       R"("Os argumentos do comando \"startup_workspace\" devem ser um objeto JSON.")"},
      {"read_document", deep.c_str(),
       R"("Os argumentos do comando \"read_document\" devem ser um objeto JSON.")"},
      {"read_document", "{\"workspaceId\":1,\"path\":\"\xff\"}",
       R"("Os argumentos do comando \"read_document\" devem ser um objeto JSON.")"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.command) + " " + c.args);
    const auto reply = table.run(c.command, c.args);
    EXPECT_EQ(reply.kind, CommandReply::Kind::rejection);
    EXPECT_EQ(reply.body, c.rejection);
  }
  // No case reached an operation.
  EXPECT_EQ(files.calls.load(), 0);
}

TEST(JsonNesting, CountsBracketsOutsideStrings) {
  struct Case {
    const char* text;
    bool within_two;
  };
  // Brackets inside strings are not counted, and neither are brackets after an escaped quote.
  // "[[[" reaches depth 3, which is over the limit of 2.
  const Case cases[] = {
      {"{}", true},
      {"{\"a\":[1]}", true},
      {"{\"a\":[[1]]}", false},
      {"{\"a\":\"[[[[{{{{\"}", true},
      {"{\"a\":\"\\\"[[[\"}", true},  // an escaped quote does not end the string
      {"[]]]][[", true},
      {"[[[", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(json_nesting_within(c.text, 2), c.within_two);
  }
}

TEST_F(CommandLayer, WellFormedArgumentsReachTheOperation) {
  struct Case {
    const char* command;
    const char* args;
    const char* call;
  };
  // Unknown keys are ignored, 2.0 passes as the integer 2, the largest `uint64` passes, and an
  // empty path shows as two spaces in the recorded call.
  const Case cases[] = {
      {"list_directory", R"({"workspaceId":3,"path":"docs","offset":200,"extra":null})",
       "list 3 docs 200"},
      {"list_directory", R"({"workspaceId":3,"path":"","offset":2.0})", "list 3  2"},
      {"list_directory", R"({"workspaceId":18446744073709551615,"path":"","offset":0})",
       "list 18446744073709551615  0"},
      {"activate_workspace", R"({"workspaceId":0})", "activate 0"},
      {"read_document", R"({"workspaceId":1,"path":"a/ç.md"})", "read 1 a/ç.md"},
      {"search_workspace", R"({"workspaceId":2,"query":" (ação) ","offset":50})",
       "search 2  (ação)  50"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.command) + " " + c.args);
    (void)table.run(c.command, c.args);
    // The recorded call shows that the decoded values reached the operation unchanged.
    EXPECT_EQ(files.last_call, c.call);
  }
}

TEST_F(CommandLayer, SaveDocumentRejectsWithACommandError) {
  const auto without_revision =
      table.run("save_document", R"({"workspaceId":1,"path":"a.md","content":"x"})");
  EXPECT_EQ(without_revision.kind, CommandReply::Kind::rejection);
  // `save_document` rejections are objects with a code and a message, unlike the plain strings of
  // the reading commands.
  EXPECT_EQ(
      without_revision.body,
      R"({"code":"invalid","message":"Falta o argumento \"expectedRevision\" do comando \"save_document\"."})");
  EXPECT_EQ(
      table.run("save_document", "null").body,
      R"({"code":"invalid","message":"Os argumentos do comando \"save_document\" devem ser um objeto JSON."})");
  // Neither refusal reached the save.
  EXPECT_EQ(files.calls.load(), 0);

  const auto conflict = table.run(
      "save_document", R"({"workspaceId":1,"path":"a.md","content":"x","expectedRevision":"r"})");
  EXPECT_EQ(conflict.body, R"({"code":"conflict","message":"Mudou no disco."})");
}

TEST_F(CommandLayer, SaveAsWritesOnlyWhereTheSaveDialogChose) {
  // A target in the arguments is no argument of the command: only the dialog's answer counts.
  const char* args = R"({"workspaceId":4,"path":"a.md","content":"x","target":"/etc/passwd"})";
  // `host.chosen` starts empty, so the dialog answers with no path and the reply is null. Before
  // the dialog, the suggestion was asked for and passed in, but nothing was saved.
  EXPECT_EQ(table.run("save_document_as", args).body, "null");  // the dialog was cancelled
  EXPECT_EQ(host.suggested, "/pasta/a.md");
  EXPECT_EQ(files.last_call, "suggest 4 a.md");

  host.chosen = "/outra/cópia.md";
  // The save goes to the dialog's path, never to the "target" in the arguments.
  const auto saved = table.run("save_document_as", args);
  EXPECT_EQ(saved.body, R"({"path":"/outra/cópia.md","document":null})");
  EXPECT_EQ(files.last_call, "save as 4 a.md /outra/cópia.md");
  EXPECT_EQ(table.run("save_document_as", R"({"workspaceId":4,"path":"a.md"})").body,
            R"({"code":"invalid","message":"Falta o argumento \"content\" do comando \"save_document_as\"."})");
}

TEST_F(CommandLayer, OutcomesBecomeRepliesOfTheirKind) {
  const auto page = table.run("list_directory", R"({"workspaceId":1,"path":"","offset":0})");
  // A page becomes a result whose body is the page's JSON.
  EXPECT_EQ(page.kind, CommandReply::Kind::result);
  EXPECT_EQ(page.body, R"({"entries":[],"total":0,"nextOffset":null})");

  const auto image = table.run("read_image", R"({"workspaceId":1,"path":"a.png"})");
  // An image becomes a bytes reply that carries the raw bytes.
  EXPECT_EQ(image.kind, CommandReply::Kind::bytes);
  EXPECT_EQ(image.body, std::string("\x89PNG\0\xff", 6));

  const auto failed = table.run("read_document", R"({"workspaceId":1,"path":"a.md"})");
  EXPECT_EQ(failed.kind, CommandReply::Kind::rejection);
  EXPECT_EQ(failed.body, R"("A pasta aberta mudou. Selecione o documento novamente.")");

  // A successful operation with no value replies with "null".
  EXPECT_EQ(table.run("activate_workspace", R"({"workspaceId":1})").body, "null");
  EXPECT_EQ(table.run("startup_workspace", "{}").body, "null");
  EXPECT_EQ(table.run("close_window", "{}").body, R"("Não foi possível fechar a janela.")");
  // An unknown dialog kind is refused with a text; "folder" is accepted, and `FakeHost` answers it
  // with no path, so the reply is null.
  EXPECT_EQ(table.run("choose_workspace", R"({"kind":"disco"})").body, R"("Seleção inválida.")");
  EXPECT_EQ(table.run("choose_workspace", R"({"kind":"folder"})").body, "null");
  for (const char* command : {"keep_draft", "recovered_draft", "discard_draft"}) {
    // Without a store (the tests of other rows) the drafts are not kept.
    const auto reply = table.run(
        command, R"({"workspaceId":1,"path":"a.md","revision":"r","content":"x"})");
    EXPECT_EQ(reply.body, R"("Este recurso ainda não está disponível nesta versão.")");
  }
  for (const char* command : {"context_menu_status", "set_context_menu_enabled"}) {
    // Only `set_context_menu_enabled` starts with 's', and it gets the "enabled" argument it
    // requires.
    const char* args = command[0] == 's' ? R"({"enabled":true})" : "{}";
    EXPECT_EQ(table.run(command, args).body,
              R"("Este recurso ainda não está disponível nesta versão.")");
  }
}

TEST_F(CommandLayer, OpenExternalHandsOnlyCheckedAddressesToTheDesktop) {
  // The texts from `check_url` are passed on as rejections, and the host is never asked to open
  // those addresses.
  EXPECT_EQ(table.run("open_external", R"({"url":"mailto:a@b.c"})").body,
            R"("Somente links HTTP e HTTPS sem credenciais são permitidos.")");
  EXPECT_EQ(table.run("open_external", R"({"url":"docs/a.md"})").body, R"("Endereço inválido.")");
  EXPECT_TRUE(host.opened.empty());
  EXPECT_EQ(table.run("open_external", R"({"url":"https://example.org"})").body, "null");
  // The host receives the checked form, with the trailing "/", and not the raw argument.
  EXPECT_EQ(host.opened, std::vector<std::string>{"https://example.org/"});
}

TEST_F(CommandLayer, AnOperationThatEndsAbnormallyGivesTheGenericTexts) {
  // From here on every file operation throws after it is recorded.
  files.throws = true;
  EXPECT_EQ(table.run("read_document", R"({"workspaceId":1,"path":"a.md"})").body,
            R"("Não foi possível concluir a operação de leitura.")");
  // `activate_workspace` shares the generic reading text.
  EXPECT_EQ(table.run("activate_workspace", R"({"workspaceId":1})").body,
            R"("Não foi possível concluir a operação de leitura.")");
  // A save that throws gets an object with code "io" instead of a plain text.
  EXPECT_EQ(
      table
          .run("save_document",
               R"({"workspaceId":1,"path":"a.md","content":"","expectedRevision":""})")
          .body,
      R"({"code":"io","message":"Não foi possível concluir o salvamento. Seu rascunho foi preservado."})");
}

TEST(CommandLayerLocks, ALockLeftByAnAbnormalEndRefusesLaterCallsWithItsOwnText) {
  FakeFiles files;
  FakeHost host;
  // An opener that always throws, with a startup argument list whose second entry is "/a".
  InputState input(
      [](const std::string&) -> expected<Workspace, std::string> {
        throw std::runtime_error("abnormal end");
      },
      [] {
        return expected<std::vector<std::string>, std::string>(std::vector<std::string>{"v", "/a"});
      });
  // One worker, so the startup calls run one after another.
  CommandTable table(command_rows(files, input, host, check_url), 1);
  EXPECT_EQ(table.run("startup_workspace", "{}").body,
            R"("Não foi possível concluir a operação de leitura.")");
  // The second call does not run the opener again; it is refused with its own text.
  EXPECT_EQ(table.run("startup_workspace", "{}").body, R"("Falha ao receber o arquivo inicial.")");
  // The other part of the input state keeps working.
  EXPECT_EQ(table.run("open_dropped_path", R"({"path":"/a"})").body,
            R"("Arraste o arquivo ou selecione-o pelo botão Abrir.")");
}

TEST_F(CommandLayer, DispatchSettlesEveryCallOnceOffTheCallingThread) {
  std::mutex mutex;
  std::condition_variable done;
  std::vector<CommandReply> replies;
  const auto caller = std::this_thread::get_id();
  std::atomic<bool> on_caller{false};
  constexpr int calls = 50;
  // Odd values of i send `list_directory` and even ones an unknown command, so 25 of the 50
  // replies are results.
  for (int i = 0; i < calls; ++i) {
    table.dispatch(i % 2 ? "list_directory" : "no_such_command",
                   R"({"workspaceId":1,"path":"","offset":0})", [&](CommandReply reply) {
                     // Records any reply delivered on the calling thread, which the test requires
                     // never happens.
                     if (std::this_thread::get_id() == caller) on_caller = true;
                     const std::lock_guard lock(mutex);
                     replies.push_back(std::move(reply));
                     done.notify_all();
                   });
  }
  std::unique_lock lock(mutex);
  // Waits under the same mutex the callbacks take, until all 50 replies are in.
  done.wait(lock, [&] { return replies.size() == calls; });
  EXPECT_FALSE(on_caller.load());
  EXPECT_EQ(
      std::count_if(replies.begin(), replies.end(),
                    [](const CommandReply& r) { return r.kind == CommandReply::Kind::result; }),
      calls / 2);
  EXPECT_TRUE(table.has("read_image"));
  // Command names match only with the same case.
  EXPECT_FALSE(table.has("Read_Image"));
}

TEST_F(CommandLayer, CallsWaitingOnADialogLeaveTheWorkersFree) {
  // Both workers' worth of dialogs stay open while a read is asked for.
  std::promise<void> close_dialogs;
  auto closed = close_dialogs.get_future().share();
  std::atomic<int> open_dialogs{0};
  // Each dialog blocks until the shared future is released, counting itself as open first.
  host.on_dialog = [&] {
    ++open_dialogs;
    closed.wait();
  };
  std::atomic<int> settled_dialogs{0};
  // Three dialogs against two workers, so if dialogs held workers, none would be free.
  for (int i = 0; i < 3; ++i) {
    table.dispatch("choose_workspace", R"({"kind":"file"})",
                   [&](CommandReply) { ++settled_dialogs; });
  }
  std::promise<CommandReply> read;
  table.dispatch("read_document", R"({"workspaceId":1,"path":"a.md"})",
                 [&](CommandReply reply) { read.set_value(std::move(reply)); });
  // Blocks until the read is answered; it would hang if the open dialogs held the workers.
  EXPECT_EQ(read.get_future().get().kind, CommandReply::Kind::rejection);
  close_dialogs.set_value();
  while (settled_dialogs.load() < 3) std::this_thread::yield();
  // All three dialogs were open at the same time, before any was released.
  EXPECT_EQ(open_dialogs.load(), 3);
}

// Closing the window and opening a link touch no file: slow reads holding every worker must
// not hold them back.
TEST_F(CommandLayer, CloseAndOpenExternalAnswerWhileEveryWorkerIsBusy) {
  std::promise<void> release_reads;
  auto released = release_reads.get_future().share();
  // Every read blocks until the test releases them.
  files.during_read = [released] { released.wait(); };
  std::atomic<int> settled_reads{0};
  // Four blocked reads, more than the two workers can take at once.
  for (int i = 0; i < 4; ++i) {
    table.dispatch("read_document", R"({"workspaceId":1,"path":"lento.md"})",
                   [&](CommandReply) { ++settled_reads; });
  }
  std::promise<CommandReply> closed;
  std::promise<CommandReply> opened;
  table.dispatch("close_window", "{}",
                 [&](CommandReply reply) { closed.set_value(std::move(reply)); });
  table.dispatch("open_external", R"({"url":"https://exemplo.com.br"})",
                 [&](CommandReply reply) { opened.set_value(std::move(reply)); });
  auto close_answer = closed.get_future();
  auto open_answer = opened.get_future();
  // A bound so that a failure ends the test instead of hanging it; no speed is measured.
  const bool close_settled =
      close_answer.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
  const bool open_settled =
      open_answer.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
  // Checked before the release: both answers came while every read was still blocked.
  EXPECT_EQ(settled_reads.load(), 0) << "the reads were still in progress";
  release_reads.set_value();
  ASSERT_TRUE(close_settled) << "close_window waited for the reads";
  ASSERT_TRUE(open_settled) << "open_external waited for the reads";
  EXPECT_EQ(close_answer.get().body, R"("Não foi possível fechar a janela.")");
  EXPECT_EQ(open_answer.get().kind, CommandReply::Kind::result);
  EXPECT_EQ(host.opened, std::vector<std::string>{"https://exemplo.com.br/"});
  while (settled_reads.load() < 4) std::this_thread::yield();
}

}  // namespace
}  // namespace velinor
