// The real Velinor.exe under Wine, started as a user starts it: without the WebView2 runtime
// (the loader beside it answers that there is none), without the loader at all, with a loader
// whose environment cannot be created, and with a stand-in loader (webview2_stand_in.c) whose
// doubles let the host's whole wiring run. The dialogs are found among the program's own
// windows and answered through their buttons; nothing waits for a fixed time.
#include <gtest/gtest.h>
#include <shlobj.h>
#include <windows.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "velinor/testing/windows_temp_tree.h"

namespace {

using nlohmann::json;
using velinor::testing::WindowsTempTree;
using velinor::testing::utf8;
using velinor::testing::wide;

// The whole message is compared with what the dialog shows, line breaks included, so any change to
// the program's wording must be made here too.
constexpr const wchar_t* kRuntimeMissing =
    L"O componente Microsoft Edge WebView2 não foi encontrado.\n\n"
    L"Instale o WebView2 Runtime Evergreen da Microsoft e abra o Velinor novamente.\n\n"
    L"Deseja abrir a página oficial de download?";
constexpr const wchar_t* kStartupFailed =
    L"Não foi possível iniciar o Velinor. Verifique o WebView2 e a permissão de gravação no "
    L"seu perfil de usuário.";
// What a Yes answer must hand to the browser; the test compares it with the log's text plus the
// newline that ends the log's line.
constexpr const char* kDownloadPage = "https://developer.microsoft.com/microsoft-edge/webview2/";
/// Long enough for a loaded machine; the tests poll and never depend on it otherwise.
constexpr auto kPatience = std::chrono::seconds(120);

/// A Linux path as Wine shows it (Z: is /).
std::wstring windows_path(const std::string& linux_path) {
  // For example "/tmp/a/Velinor.exe" becomes "Z:\tmp\a\Velinor.exe".
  std::wstring path = L"Z:" + wide(linux_path);
  for (auto& c : path) {
    if (c == L'/') c = L'\\';
  }
  return path;
}

std::string read_file(const std::filesystem::path& path) {
  // A file that cannot be opened reads as an empty string, which StandInBrowser::opened treats as
  // nothing handed yet.
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Splits on '\n'; a text ending in a newline gives no empty last line, and a "\r" before a break
// would stay in its line.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

/// The environment block of this process without any WEBVIEW2_* variable (the loader honours
/// them), plus `extra` ("NAME=value").
std::wstring child_environment(const std::vector<std::wstring>& extra) {
  std::wstring block;
  wchar_t* own = GetEnvironmentStringsW();
  // The block holds NUL-terminated "NAME=value" entries and ends with an empty one; each step
  // skips one entry and its terminator.
  for (const wchar_t* entry = own; *entry != L'\0'; entry += wcslen(entry) + 1) {
    const std::wstring text(entry);
    std::wstring upper = text;
    // Environment names are not case-sensitive on Windows, so the prefixes are compared in upper
    // case.
    for (auto& c : upper) c = static_cast<wchar_t>(towupper(c));
    if (upper.starts_with(L"WEBVIEW2_") || upper.starts_with(L"VELINOR_STAND_IN_")) continue;
    block += text;
    block.push_back(L'\0');
  }
  FreeEnvironmentStringsW(own);
  for (const auto& entry : extra) {
    block += entry;
    block.push_back(L'\0');
  }
  // The extra NUL ends the block; without it the child would read past the last entry.
  block.push_back(L'\0');
  return block;
}

/// Velinor.exe copied into a folder of its own, with the given loader (or none) beside it.
class Installation {
 public:
  explicit Installation(const std::optional<std::string>& loader) {
    // The program runs from its own copy, so every case starts from a folder holding nothing but
    // the program and the chosen loader.
    CopyFileW(windows_path(VELINOR_EXE).c_str(), (folder_.path() / L"Velinor.exe").c_str(), FALSE);
    // The loader is copied under the name WebView2Loader.dll, beside the program; with
    // std::nullopt the folder holds the program alone.
    if (loader) {
      CopyFileW(windows_path(*loader).c_str(), (folder_.path() / L"WebView2Loader.dll").c_str(),
                FALSE);
    }
  }
  // With no argument this is the installation folder itself.
  [[nodiscard]] std::filesystem::path path(const std::string& relative = {}) const {
    return folder_.path(relative);
  }
  [[nodiscard]] WindowsTempTree& tree() { return folder_; }

 private:
  WindowsTempTree folder_;
};

/// One run of the program, its standard error kept.
class ProgramRun {
 public:
  ProgramRun(const Installation& installation, const std::vector<std::wstring>& environment,
      const std::vector<std::wstring>& arguments = {}) {
    // The pipe's handles are created inheritable so that the write end can be handed to the child.
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE child_err = nullptr;
    if (!CreatePipe(&err_, &child_err, &inherit, 0)) throw std::runtime_error("pipe");
    // Only the write end may go to the child; the read end stays in this process.
    SetHandleInformation(err_, HANDLE_FLAG_INHERIT, 0);
    // The program's path and each argument are quoted so that spaces in them survive the command
    // line.
    std::wstring command = L"\"" + (installation.path() / L"Velinor.exe").wstring() + L"\"";
    for (const auto& argument : arguments) command += L" \"" + argument + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
    startup.hStdError = child_err;
    std::wstring block = child_environment(environment);
    PROCESS_INFORMATION process{};
    // Handle inheritance must be on for hStdError to reach the child; the block is wide, hence
    // CREATE_UNICODE_ENVIRONMENT; the program starts in its installation folder.
    if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE,
                        CREATE_UNICODE_ENVIRONMENT, block.data(), installation.path().c_str(),
                        &startup, &process)) {
      throw std::runtime_error("CreateProcessW " + std::to_string(GetLastError()));
    }
    // This process's copy of the write end is closed so that ReadFile fails or reads zero bytes
    // once the child's copy closes, which ends the reader thread.
    CloseHandle(child_err);
    CloseHandle(process.hThread);
    process_ = process.hProcess;
    id_ = process.dwProcessId;
    // The reader drains standard error while the program runs, so a full pipe never blocks the
    // program, and it stops at the end of the pipe.
    reader_ = std::thread([this] {
      char buffer[4096];
      DWORD read = 0;
      while (ReadFile(err_, buffer, sizeof buffer, &read, nullptr) && read > 0) {
        errors_.append(buffer, read);
      }
    });
  }
  ~ProgramRun() {
    // A program still running is ended with status 99; the wait that follows lets its pipe close
    // before the reader is joined.
    if (WaitForSingleObject(process_, 0) != WAIT_OBJECT_0) TerminateProcess(process_, 99);
    WaitForSingleObject(process_, INFINITE);
    reader_.join();
    CloseHandle(process_);
    CloseHandle(err_);
  }
  ProgramRun(const ProgramRun&) = delete;
  ProgramRun& operator=(const ProgramRun&) = delete;

  /// The program's message box, once it shows; std::nullopt when the program ended first.
  std::optional<HWND> dialog() const {
    // Polls every 50 ms for a dialog and gives up when the process ends first or once kPatience
    // has passed.
    const auto until = std::chrono::steady_clock::now() + kPatience;
    while (std::chrono::steady_clock::now() < until) {
      if (HWND found = find_dialog()) return found;
      if (WaitForSingleObject(process_, 50) == WAIT_OBJECT_0) return std::nullopt;
    }
    return std::nullopt;
  }

  /// The exit status; fails the test when the program does not end, and then ends it, so that
  /// its standard error closes and nothing waits for it any longer.
  DWORD exit_status() {
    // 120000 ms is the same two minutes as kPatience.
    const DWORD waited = WaitForSingleObject(process_, 120000);
    EXPECT_EQ(waited, WAIT_OBJECT_0) << "the program did not end";
    if (waited != WAIT_OBJECT_0) {
      TerminateProcess(process_, 99);
      WaitForSingleObject(process_, INFINITE);
    }
    DWORD status = 0;
    GetExitCodeProcess(process_, &status);
    return status;
  }
  std::string errors() {
    // Waiting for the end first guarantees the pipe has closed, so the join below cannot hang on a
    // live program.
    exit_status();
    reader_.join();
    // A finished empty thread takes the reader's place so that the destructor's join still has a
    // joinable thread; a second call returns the same text.
    reader_ = std::thread([] {});
    return errors_;
  }
  /// Every top-level window the program has shown, visible or not.
  [[nodiscard]] int window_count() const {
    // The pair carries the process id in and the count of its visible top-level windows out.
    std::pair<DWORD, int> search{id_, 0};
    EnumWindows(
        [](HWND window, LPARAM data) noexcept -> BOOL {
          auto* s = reinterpret_cast<std::pair<DWORD, int>*>(data);
          DWORD owner = 0;
          GetWindowThreadProcessId(window, &owner);
          if (owner == s->first && IsWindowVisible(window)) ++s->second;
          return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.second;
  }

 private:
  // Returns the first visible window of the standard dialog class "#32770" owned by the program,
  // or nullptr; returning FALSE stops the enumeration there.
  HWND find_dialog() const {
    std::pair<DWORD, HWND> search{id_, nullptr};
    EnumWindows(
        [](HWND window, LPARAM data) noexcept -> BOOL {
          auto* s = reinterpret_cast<std::pair<DWORD, HWND>*>(data);
          DWORD owner = 0;
          GetWindowThreadProcessId(window, &owner);
          // Sixteen characters hold "#32770" and its terminator; a longer class name is cut and
          // cannot match.
          wchar_t name[16] = {};
          GetClassNameW(window, name, 16);
          if (owner == s->first && std::wstring(name) == L"#32770" && IsWindowVisible(window)) {
            s->second = window;
            return FALSE;
          }
          return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.second;
  }

  HANDLE process_ = nullptr;
  DWORD id_ = 0;
  HANDLE err_ = nullptr;
  std::string errors_;
  std::thread reader_;
};

std::wstring text_of(HWND window) {
  // The text is cut at 1023 characters; for a dialog this reads its caption.
  wchar_t text[1024] = {};
  GetWindowTextW(window, text, 1024);
  return text;
}

/// The message of a message box (its static text control).
std::wstring message_of(HWND dialog) {
  return text_of(GetDlgItem(dialog, 0xFFFF));
}

void press(HWND dialog, int button) {
  // Posts the WM_COMMAND a click would send, with the button's handle as lParam; posting does not
  // wait, so callers then wait for the program's exit.
  PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(button, BN_CLICKED),
               reinterpret_cast<LPARAM>(GetDlgItem(dialog, button)));
}

/// The browser the shell opens addresses with: a script that writes down what it was given.
class StandInBrowser {
 public:
  StandInBrowser() {
    // The previous run's log is removed so that only what this run hands the browser is seen.
    std::filesystem::remove(windows_path(VELINOR_URL_LOG));
    const std::wstring key = L"Software\\Wine\\WineBrowser";
    const std::wstring script = wide(VELINOR_URL_SCRIPT);
    // Wine's browser launcher reads the Browsers value under this key, so the script stands in for
    // any real browser.
    RegSetKeyValueW(HKEY_CURRENT_USER, key.c_str(), L"Browsers", REG_SZ, script.c_str(),
                    static_cast<DWORD>((script.size() + 1) * sizeof(wchar_t)));
  }
  /// What the browser was handed, once it was handed something.
  [[nodiscard]] std::optional<std::string> opened() const {
    const auto until = std::chrono::steady_clock::now() + kPatience;
    while (std::chrono::steady_clock::now() < until) {
      const std::string text = read_file(windows_path(VELINOR_URL_LOG));
      // Only a text that ends in a newline counts, so a line still being written is not returned
      // early.
      if (!text.empty() && text.back() == '\n') return text;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return std::nullopt;
  }
  // Does not wait: used after the program has ended, to see that nothing was handed to the
  // browser.
  [[nodiscard]] std::string opened_so_far() const { return read_file(windows_path(VELINOR_URL_LOG)); }
};

// ---- no runtime -------------------------------------------------------------------------------

struct MissingCase {
  const char* name;
  // Without the loader the program has nothing to ask, and must show the same question.
  bool with_loader;  ///< the real loader beside the program (it finds no runtime under Wine)
  // IDYES or IDNO, the button pressed on the question.
  int answer;
};

class RuntimeMissing : public testing::TestWithParam<MissingCase> {};

TEST_P(RuntimeMissing, AsksInPortugueseAndEndsWithStatusZero) {
  const MissingCase& c = GetParam();
  StandInBrowser browser;
  Installation installation(c.with_loader ? std::optional<std::string>(VELINOR_REAL_LOADER)
                                          : std::nullopt);
  ProgramRun run(installation, {});
  const auto dialog = run.dialog();
  ASSERT_TRUE(dialog) << "no dialog";
  EXPECT_EQ(text_of(*dialog), L"Velinor");
  EXPECT_EQ(message_of(*dialog), kRuntimeMissing);
  EXPECT_NE(GetDlgItem(*dialog, IDYES), nullptr);
  EXPECT_NE(GetDlgItem(*dialog, IDNO), nullptr);
  // The question must be the program's only visible top-level window: no main window before the
  // runtime is found.
  EXPECT_EQ(run.window_count(), 1) << "only the question, no window";
  press(*dialog, c.answer);
  // Status 0 for both answers: the missing runtime ends the program normally.
  EXPECT_EQ(run.exit_status(), 0u);
  if (c.answer == IDYES) {
    EXPECT_EQ(browser.opened(), std::string(kDownloadPage) + "\n");
  } else {
    EXPECT_EQ(browser.opened_so_far(), "");
  }
}

// The lambda names each instance after its case's name, which must therefore stay a valid test
// name.
INSTANTIATE_TEST_SUITE_P(
    Start, RuntimeMissing,
    testing::Values(MissingCase{"NoRuntimeAnsweredNo", true, IDNO},
                    MissingCase{"NoRuntimeAnsweredYes", true, IDYES},
                    MissingCase{"NoLoaderAnsweredNo", false, IDNO}),
    [](const testing::TestParamInfo<MissingCase>& param) { return param.param.name; });

// ---- start-up failed ---------------------------------------------------------------------------

std::filesystem::path roaming_state_file() {
  PWSTR roaming = nullptr;
  // The window state lives under the roaming application data; Wiring removes this file before its
  // run and reads it after.
  SHGetKnownFolderPath(FOLDERID_RoamingAppData, 0, nullptr, &roaming);
  std::filesystem::path path = std::filesystem::path(roaming) / L"br.local.velinor" /
                               L".window-state.json";
  CoTaskMemFree(roaming);
  return path;
}

TEST(StartupFailed, ShowsItsMessageWritesTheCauseAndEndsWithStatusZero) {
  Installation installation(VELINOR_STAND_IN_LOADER);
  const std::wstring log = (installation.path() / L"stand-in.log").wstring();
  ProgramRun run(installation, {L"VELINOR_STAND_IN_MODE=fail-environment", L"VELINOR_STAND_IN_LOG=" + log});
  const auto dialog = run.dialog();
  ASSERT_TRUE(dialog) << "no dialog";
  EXPECT_EQ(text_of(*dialog), L"Velinor");
  EXPECT_EQ(message_of(*dialog), kStartupFailed);
  EXPECT_NE(GetDlgItem(*dialog, IDOK), nullptr);
  // The failure message is a box with only OK: no Yes or No.
  EXPECT_EQ(GetDlgItem(*dialog, IDNO), nullptr);
  press(*dialog, IDOK);
  EXPECT_EQ(run.exit_status(), 0u);
  // The whole of standard error is compared exactly, the trailing newline included, so nothing
  // else may be written there.
  EXPECT_EQ(run.errors(),
            "Não foi possível iniciar o Velinor: o WebView2 não pôde ser iniciado (0x80004005)\n");
}

/// The folder of the recovery files of unsaved drafts, in the local application data.
std::filesystem::path drafts_folder() {
  PWSTR local = nullptr;
  SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, &local);
  std::filesystem::path path = std::filesystem::path(local) / L"br.local.velinor" / L"drafts";
  CoTaskMemFree(local);
  return path;
}

// ---- the host's wiring --------------------------------------------------------------------------

/// Runs the program over the stand-in loader to its end and keeps what the doubles saw.
class Wiring : public testing::Test {
 protected:
  // The program runs once for the whole suite; every Wiring test reads the same status, error text
  // and log, kept in the static members.
  static void SetUpTestSuite() {
    // The old state file and drafts are removed first, so what the tests read comes from this run
    // alone.
    std::filesystem::remove(roaming_state_file());
    std::filesystem::remove_all(drafts_folder());
    installation_ = new Installation(VELINOR_STAND_IN_LOADER);
    WindowsTempTree& docs = installation_->tree();
    docs.write("docs\\a.md", "# A\n");
    docs.write("docs\\b.md", "# B\n");
    first_ = docs.dos + "\\docs\\a.md";
    second_ = docs.dos + "\\docs\\b.md";
    const std::wstring log = (installation_->path() / L"stand-in.log").wstring();
    ProgramRun run(*installation_, {L"VELINOR_STAND_IN_LOG=" + log,
                             L"VELINOR_STAND_IN_DROP=" + wide(first_ + "|" + second_)});
    // The exit status is read before errors(), which waits for the same end and then joins the
    // reader.
    status_ = run.exit_status();
    errors_ = run.errors();
    // The log is read only after the program ended, so it is complete.
    log_ = lines_of(read_file(log));
  }
  static void TearDownTestSuite() {
    delete installation_;
    installation_ = nullptr;
  }

  /// The first line of the log that starts with `prefix`, or "" when none does.
  static std::string line(const std::string& prefix) {
    // Only the first matching line is returned; a later line with the same prefix is not seen.
    for (const auto& l : log_) {
      if (l.starts_with(prefix)) return l;
    }
    return "";
  }
  static bool has(const std::string& whole) {
    // Matches whole lines only, never part of a line.
    return std::find(log_.begin(), log_.end(), whole) != log_.end();
  }

  static Installation* installation_;
  static std::string first_;
  static std::string second_;
  static DWORD status_;
  static std::string errors_;
  static std::vector<std::string> log_;
};
Installation* Wiring::installation_ = nullptr;
std::string Wiring::first_;
std::string Wiring::second_;
// Starts at 1, not 0, so EndsNormally fails when the suite's run never set it.
DWORD Wiring::status_ = 1;
std::string Wiring::errors_;
std::vector<std::string> Wiring::log_;

TEST_F(Wiring, EndsNormallyAfterTheCloseButtonWhenNoPageListens) {
  EXPECT_EQ(status_, 0u);
  EXPECT_EQ(errors_, "");
  EXPECT_TRUE(has("close-button"));
  // The close button is asked through the page's host object; the script returns 0 when no page
  // defines window.velinorHost.
  EXPECT_TRUE(has("script (() => { const h = window.velinorHost; return h ? h.emit(\"close-requested\") : 0; })()"));
}

TEST_F(Wiring, AsksTheRuntimeAndCreatesTheEnvironmentWithoutOptions) {
  EXPECT_TRUE(has("version-query folder=none"));
  const std::string create = line("create-environment ");
  EXPECT_TRUE(create.starts_with("create-environment folder=none data=")) << create;
  // The data folder is checked only by its last part, since the rest depends on the user's
  // folders.
  EXPECT_TRUE(create.ends_with("\\br.local.velinor options=none")) << create;
  EXPECT_TRUE(has("navigate https://velinor.localhost/"));
  EXPECT_TRUE(has("document-script windows=1 drops=1"));
  EXPECT_TRUE(has("bounds 1280x850")) << "the inner size at 96 DPI";
}

TEST_F(Wiring, TurnsOffWhatThePageDoesNotWant) {
  for (const char* setting :
       {"setting AreDevToolsEnabled 0", "setting IsStatusBarEnabled 0",
        "setting IsZoomControlEnabled 0", "setting AreBrowserAcceleratorKeysEnabled 0",
        "setting AreHostObjectsAllowed 0", "setting IsPinchZoomEnabled 0",
        "setting IsSwipeNavigationEnabled 0", "setting IsWebMessageEnabled 1",
        "setting IsScriptEnabled 1"}) {
    EXPECT_TRUE(has(setting)) << setting;
  }
}

TEST_F(Wiring, ServesThePageFromMemoryUnderItsPolicy) {
  EXPECT_TRUE(has("filter https://velinor.localhost/* 0")) << "every kind of request";
  const std::string page = line("asset / ");
  const std::string expected_head =
      "asset / 200 Content-Type: text/html|Cache-Control: no-store|Content-Security-Policy: "
      "default-src 'self'; script-src 'self'; worker-src 'self' blob:; style-src 'self' "
      "'unsafe-inline'; img-src 'self' blob: https: http:; connect-src 'self'; object-src "
      "'none'; frame-src 'none'; base-uri 'none'; form-action 'none' ";
  ASSERT_TRUE(page.starts_with(expected_head)) << page;
  // The body is the entry document exactly (the log writes its line breaks as "\n").
  std::string index;
  // Line breaks become the two characters backslash and n, so "a\nb" compares as the four
  // characters a, \, n, b.
  for (char c : read_file(windows_path(std::string(VELINOR_PAGE_DIR) + "/index.html"))) {
    index += c == '\n' ? std::string("\\n") : std::string(1, c);
  }
  // Everything after the expected head must be the body, so any header added or reordered breaks
  // this test.
  EXPECT_EQ(page.substr(expected_head.size()), index);
  EXPECT_EQ(line("asset /missing.js "),
            "asset /missing.js 404 Content-Type: text/plain|Cache-Control: no-store Arquivo não encontrado.");
}

TEST_F(Wiring, AnswersTheBridgeThroughTheCommandTable) {
  EXPECT_EQ(line("command unknown "),
            "command unknown 404 Content-Type: application/json|Cache-Control: no-store "
            "\"Comando desconhecido: nope.\"");
  EXPECT_EQ(line("command get "),
            "command get 405 Content-Type: application/json|Cache-Control: no-store "
            "\"O comando read_document só aceita chamadas POST.\"");
  const std::string opened = line("command-0 ");
  EXPECT_TRUE(opened.starts_with("command-0 200 Content-Type: application/json")) << opened;
  // Parsing starts at the first "{" after a space, past the status and headers; the workspace
  // names b.md, the second dropped file, as its initial document.
  const auto workspace = json::parse(opened.substr(opened.find(" {") + 1));
  EXPECT_EQ(workspace["initialDocument"]["name"], "b.md");
  EXPECT_EQ(line("command-1 "),
            "command-1 400 Content-Type: application/json|Cache-Control: no-store "
            "\"Arraste o arquivo ou selecione-o pelo botão Abrir.\"");
  // Only the status is checked for command-3; its message is not fixed here.
  EXPECT_TRUE(line("command-3 ").starts_with("command-3 400 ")) << "an argument of the wrong type";
}

TEST_F(Wiring, PrintsOnlyWhereTheRuntimeOffersTheDialog) {
  EXPECT_EQ(line("command-2 "),
            "command-2 400 Content-Type: application/json|Cache-Control: no-store "
            "\"Atualize o WebView2 para usar a impressão do Windows.\"");
}

TEST_F(Wiring, KeepsTheWebviewOnThePage) {
  // Only the page's own origin may be navigated to; another host, another port of the same host,
  // or a file address is cancelled.
  EXPECT_TRUE(has("navigation https://velinor.localhost/index.html cancelled=0"));
  EXPECT_TRUE(has("navigation https://example.com/ cancelled=1"));
  EXPECT_TRUE(has("navigation https://velinor.localhost:8443/ cancelled=1"));
  EXPECT_TRUE(has("navigation file:///C:/windows/win.ini cancelled=1"));
  // A new window is handled by the host, so none opens.
  EXPECT_TRUE(has("new-window handled=1"));
}

TEST_F(Wiring, OffersTheEditorsUndoAndRedoInTheMenuOfEditableTextOnly) {
  // In place of the engine's own, whose history the editor does not use.
  EXPECT_EQ(line("context-menu editable=1 "),
            "context-menu editable=1 items=Desfazer,Refazer,-,cut,copy,paste,-,selectAll");
  // Outside editable text the engine's own undo and redo items stay.
  EXPECT_TRUE(has("context-menu editable=0 items=undo,redo,-,cut,copy,paste,-,selectAll"));
  for (const std::string command : {"redo", "undo"}) {
    const std::string asked =
        "script (() => { const h = window.velinorHost; return h ? h.emit(\"edit-history\", \"" +
        command + "\") : 0; })()";
    EXPECT_TRUE(has(asked)) << asked;
  }
  EXPECT_FALSE(has("context-menu no-handler"));
  EXPECT_FALSE(has("context-menu no-item Desfazer"));
  // A runtime that cannot make items keeps the engine's menu, filtered as always.
  EXPECT_TRUE(has("context-menu editable=1 items=undo,redo,-,cut,copy,paste,-,selectAll"));
}

TEST_F(Wiring, RecordsTheDropInOrderAndAnnouncesIt) {
  // The paths must be announced as a JSON array in the order they were dropped; dump() gives the
  // exact text the script line holds.
  const json paths = json::array({first_, second_});
  const std::string announced =
      "script (() => { const h = window.velinorHost; return h ? h.emit(\"paths-dropped\", " +
      paths.dump() + ") : 0; })()";
  EXPECT_TRUE(has(announced)) << announced;
  // A message from another origin is not a drop.
  for (const auto& l : log_) EXPECT_EQ(l.find("estranho"), std::string::npos) << l;
}

TEST_F(Wiring, WritesTheDraftsWhenTheSessionEndsAndWhenTheWindowGoes) {
  EXPECT_TRUE(has("query-end-session answer=1")) << "the session may end";
  EXPECT_TRUE(has("drafts-after-end-session 1"))
      << "the draft kept before the session's end is on disk when WM_ENDSESSION returns";
  // Both drafts, each in a file of its own named by the document's path, with the path, the
  // revision it was based on and its text.
  std::map<std::string, json> drafts;
  // Drafts are keyed by the revision they were based on, r1 for the session's end and r2 for the
  // close; a repeated revision would overwrite an entry and fail the size check.
  for (const auto& entry : std::filesystem::directory_iterator(drafts_folder())) {
    const auto draft = json::parse(read_file(entry.path()));
    EXPECT_EQ(entry.path().extension(), L".json");
    drafts[draft["revision"].get<std::string>()] = draft;
  }
  ASSERT_EQ(drafts.size(), 2u);
  EXPECT_EQ(drafts["r1"]["content"], "# A\nrascunho da sessão");
  EXPECT_EQ(drafts["r2"]["content"], "# B\nrascunho do fechamento");
  EXPECT_TRUE(drafts["r2"]["path"].get<std::string>().ends_with("\\docs\\b.md"))
      << drafts["r2"]["path"];
}

TEST_F(Wiring, TogglesFullScreenWithF11AndRecordsTheWindowAsItWasBefore) {
  std::vector<std::string> presses;
  for (const auto& l : log_) {
    if (l.starts_with("f11 ")) presses.push_back(l);
  }
  // The full-screen line is built from the screen's size, so it matches on any display.
  const std::string full = "f11 handled=1 caption=0 covers-monitor=1 client=" +
                           std::to_string(GetSystemMetrics(SM_CXSCREEN)) + "x" +
                           std::to_string(GetSystemMetrics(SM_CYSCREEN));
  // Three presses in order: into full screen, back to the 1280x850 window, then into full screen
  // again, where the window is closed.
  EXPECT_EQ(presses, (std::vector<std::string>{
                         full, "f11 handled=1 caption=1 covers-monitor=0 client=1280x850", full}));
  // The window was closed in full screen: its record keeps the window from before.
  const auto state = json::parse(read_file(roaming_state_file()));
  EXPECT_EQ(state["main"]["fullscreen"], false);
  EXPECT_EQ(state["main"]["width"], 1280);
  EXPECT_EQ(state["main"]["height"], 850);
}

TEST_F(Wiring, WritesTheWindowStateAtExit) {
  // Parsed keeping the keys' order, which the file's format fixes.
  const auto state = nlohmann::ordered_json::parse(read_file(roaming_state_file()));
  ASSERT_TRUE(state.contains("main"));
  std::vector<std::string> keys;
  for (const auto& [key, value] : state["main"].items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"width", "height", "x", "y", "prev_x", "prev_y",
                                            "maximized", "visible", "decorated", "fullscreen"}));
  EXPECT_EQ(state["main"]["width"], 1280);
  EXPECT_EQ(state["main"]["height"], 850);
  // Only size and maximized are fixed; the position depends on where the system placed the window.
  EXPECT_EQ(state["main"]["maximized"], false);
}

}  // namespace
