// The file manager's "Abrir com Velinor" entry, on a temporary data and configuration home
// through the real store. Only the running program's path is set by the test, since the
// test program cannot move itself.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "file_test_support.h"
#include "velinor/desktop_entry_integration.h"

namespace velinor {
namespace {

using platform::DesktopEntryLocations;
using platform::FsResult;
using platform::PosixDesktopEntryStore;
using testing::TempTree;

// Relative to the test tree, this is the applications folder from the fixture's locations joined
// to the entry name, so it is the file the integration writes when enabled.
constexpr std::string_view kEntry = "data/applications/br.local.velinor.desktop";
// The same icon path the fixture passes to the store, so checks here read exactly the file the
// integration writes.
constexpr std::string_view kIcon = "data/icons/hicolor/scalable/apps/br.local.velinor.svg";

// Reads the whole file as bytes; a file that cannot be opened inserts nothing, so the result is an
// empty string rather than an error.
std::string file_text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// Runs `argv` with `environment` added, standard output captured; the exit status in `status`.
std::string run(const std::vector<std::string>& argv,
                const std::vector<std::pair<std::string, std::string>>& environment,
                int* status = nullptr) {
  // Assignments placed before the command apply to that one child only, so the test process's own
  // environment is never changed.
  std::string command;
  for (const auto& [name, value] : environment) command += name + "='" + value + "' ";
  for (const auto& word : argv) command += "'" + word + "' ";
  // Standard error is merged into the captured text, so an empty result means the command printed
  // neither output nor warnings.
  FILE* pipe = ::popen((command + "2>&1").c_str(), "r");
  if (pipe == nullptr) return {};
  std::string output;
  char buffer[512];
  while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) output += buffer;
  // pclose gives a wait status, not a bare exit code; callers only compare it with 0, which both
  // forms agree on for a clean exit.
  const int closed = ::pclose(pipe);
  if (status != nullptr) *status = closed;
  return output;
}

// The shell's `command -v` succeeds only when the tool is on PATH, so tests can skip instead of
// failing on machines without it.
bool installed(const char* tool) {
  return std::system(("command -v " + std::string(tool) + " >/dev/null 2>&1").c_str()) == 0;
}

using Environment = std::vector<std::pair<std::string, std::string>>;

// The XDG folders of a tree: its own data and configuration homes, and a "system" folder
// with the shared MIME database, where the test installs the system's applications.
Environment xdg_environment(const TempTree& tree) {
  // Every location points into the tree, and the config dirs point at an "etc" folder the tests
  // never create, so host configuration cannot leak into answers.
  return {{"XDG_DATA_HOME", tree.path("data")},
          {"XDG_CONFIG_HOME", tree.path("config")},
          {"XDG_DATA_DIRS", tree.path("system")},
          {"XDG_CONFIG_DIRS", tree.path("etc")},
          {"HOME", tree.path("home")},
          {"XDG_CURRENT_DESKTOP", ""}};
}

// The default application for Markdown as GIO resolves it in a process of its own with the
// tree's folders (GIO reads the XDG variables once per process); empty when there is none.
std::string markdown_default(const TempTree& tree) {
  // Because run merges error output, a helper warning would show up in the id; trailing newlines
  // are stripped, so "editor.desktop\n" becomes "editor.desktop".
  auto id = run({VELINOR_DEFAULT_APPLICATION_HELPER, "text/markdown"}, xdg_environment(tree));
  while (!id.empty() && id.back() == '\n') id.pop_back();
  return id;
}

// The real store, with the running program's path chosen by the test (empty: not found),
// counting the refreshes it is asked for, and asking GIO in the tree's folders.
class MovableStore : public PosixDesktopEntryStore {
 public:
  // The three pointers refer to fixture fields that the store does not own; tests later change
  // `executable` and the store picks up the new value without being rebuilt.
  MovableStore(DesktopEntryLocations locations, std::string* executable, int* refreshes,
               const TempTree* tree)
      : PosixDesktopEntryStore(std::move(locations)),
        executable_(executable),
        refreshes_(refreshes),
        tree_(tree) {}
  // The expectation fails the test if the integration ever asks about a type other than Markdown;
  // an empty helper answer is reported as no default.
  std::optional<std::string> default_application(const std::string& type) override {
    EXPECT_EQ(type, "text/markdown");
    auto id = markdown_default(*tree_);
    if (id.empty()) return std::nullopt;
    return id;
  }
  // An empty path stands for a program that cannot be found, reported as ENOENT, which drives the
  // "program not found" failures.
  FsResult<std::string> running_executable() override {
    if (executable_->empty()) return unexpected(platform::fs_error(ENOENT));
    return *executable_;
  }
  // The count is taken before delegating, so the real refresh (which rebuilds the menu cache)
  // still runs and tests can count how many were requested.
  void refresh() override {
    ++*refreshes_;
    PosixDesktopEntryStore::refresh();
  }

 private:
  std::string* executable_;
  int* refreshes_;
  const TempTree* tree_;
};

// Each test gets its own tree holding a fake program at portable/velinor, and an integration built
// on the counting store.
class ContextMenuTest : public ::testing::Test {
 protected:
  // `executable` is initialised from `tree.file`, which works only because `tree` is declared
  // first; the locations are, in order, applications folder, entry name, installation record,
  // icon, user mimeapps.list and the kept-default file.
  ContextMenuTest()
      : executable(tree.file("portable/velinor", "ELF")),
        integration(std::make_unique<MovableStore>(
            DesktopEntryLocations{tree.path("data/applications"), "br.local.velinor.desktop",
                                  tree.path("config/br.local.velinor/installation"),
                                  tree.path(std::string(kIcon)), tree.path("config/mimeapps.list"),
                                  tree.path("config/br.local.velinor/kept-default")},
            &executable, &refreshes, &tree)) {}

  [[nodiscard]] std::string entry_on_disk() const { return file_text(tree.path(kEntry)); }
  // symlink_status does not follow links, so a dangling link at the entry's name still counts as
  // existing.
  [[nodiscard]] bool entry_exists() const {
    return std::filesystem::exists(std::filesystem::symlink_status(tree.path(kEntry)));
  }
  // Sorted names give a stable order for the checks; directory_iterator throws if the applications
  // folder does not exist.
  [[nodiscard]] std::vector<std::string> folder_names() const {
    std::vector<std::string> names;
    for (const auto& item : std::filesystem::directory_iterator(tree.path("data/applications")))
      names.push_back(item.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
  // Writes the installation record the integration consults when choosing which program the entry
  // should start.
  void record(std::string_view text) const {
    tree.file("config/br.local.velinor/installation", text);
  }

  // Declaration order matters: integration is last, so it is destroyed before the executable
  // string and counter it points to.
  TempTree tree;
  std::string executable;
  int refreshes = 0;
  DesktopEntryIntegration integration;
};

using Status = ContextMenuStatus;

TEST_F(ContextMenuTest, EnablingWritesTheEntryAndDisablingRemovesIt) {
  // Merely constructing the integration and reading its status must create no folders.
  EXPECT_EQ(integration.status(), Status::disabled);
  EXPECT_FALSE(std::filesystem::exists(tree.path("data")));

  // The folders are created on the way; nothing but the entry (and the menu cache) is left.
  EXPECT_EQ(integration.set_enabled(true), Status::enabled);
  // The written entry is exactly the generated text, with no extra bytes or edits.
  EXPECT_EQ(entry_on_disk(), desktop_entry_text(executable));
  EXPECT_NE(entry_on_disk().find("Exec=\"" + executable + "\" %f\n"), std::string::npos);
  for (const auto& name : folder_names())
    EXPECT_TRUE(name == "br.local.velinor.desktop" || name == "mimeinfo.cache") << name;
  EXPECT_NE(entry_on_disk().find("\nIcon=br.local.velinor\n"), std::string::npos);
  // The icon the entry names is the page's own, in the user's icon theme folder.
  EXPECT_EQ(file_text(tree.path(kIcon)), file_text(VELINOR_PROGRAM_ICON));
  // Guards against the previous comparison passing because both files read as empty.
  EXPECT_FALSE(file_text(tree.path(kIcon)).empty());
  // Both written files must be 0644 whatever the process umask is.
  for (const auto& written : {kEntry, kIcon}) {
    struct stat info {};
    ASSERT_EQ(::stat(tree.path(written).c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0644u) << written;
  }
  // The icon folder must end up holding just the icon, with no leftover helper files.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(
                              tree.path(kIcon).substr(0, tree.path(kIcon).rfind('/'))),
                          std::filesystem::directory_iterator()),
            1);
  EXPECT_EQ(integration.status(), Status::enabled);
  EXPECT_EQ(integration.set_enabled(true), Status::enabled);  // again: the same entry

  // A missing icon is put back by enabling again; the status is the entry's alone.
  tree.remove(kIcon);
  // Only the entry decides the status; a missing icon still reports enabled.
  EXPECT_EQ(integration.status(), Status::enabled);
  EXPECT_EQ(integration.set_enabled(true), Status::enabled);
  EXPECT_TRUE(std::filesystem::exists(tree.path(kIcon)));

  EXPECT_EQ(integration.set_enabled(false), Status::disabled);
  EXPECT_FALSE(entry_exists());
  EXPECT_FALSE(std::filesystem::exists(tree.path(kIcon)));
  // Disabling when nothing is there succeeds rather than failing.
  EXPECT_EQ(integration.set_enabled(false), Status::disabled);  // already gone: still success
  // Every set_enabled call asks for one refresh, repeats and the no-op disable included: the first
  // enable, plus the calls on 361, 366, 369 and 372, makes 5.
  EXPECT_EQ(refreshes, 5);
}

TEST_F(ContextMenuTest, TheDesktopDatabaseLearnsTheEntry) {
  // Without the tool no mimeinfo.cache is produced, so there is nothing to check.
  if (std::system("command -v update-desktop-database >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "update-desktop-database is not installed";
  ASSERT_EQ(integration.set_enabled(true), Status::enabled);
  std::ifstream cache(tree.path("data/applications/mimeinfo.cache"));
  std::stringstream text;
  text << cache.rdbuf();
  // The cache lists the entry for Markdown, so the desktop offers it for .md files.
  EXPECT_NE(text.str().find("text/markdown=br.local.velinor.desktop;"), std::string::npos)
      << text.str();
}

TEST_F(ContextMenuTest, AnEntryThatDiffersInAnyWayNeedsAnUpdateThatRepairsIt) {
  const std::string expected = desktop_entry_text(executable);
  struct Case {
    const char* what;
    std::function<void()> change;
  };
  // Each case damages a correct entry in one way; all of them must read as needs_update.
  const Case cases[] = {
      {"name edited by hand",
       [&] {
         std::string edited = expected;
         // 12 is the length of "Name=Velinor", so exactly that text is replaced.
         edited.replace(edited.find("Name=Velinor"), 12, "Name=Leitor");
         tree.file(kEntry, edited);
       }},
      {"one byte more", [&] { tree.file(kEntry, expected + "\n"); }},
      {"one byte less", [&] { tree.file(kEntry, expected.substr(0, expected.size() - 1)); }},
      {"much larger", [&] { tree.file(kEntry, expected + std::string(1 << 20, '#')); }},
      {"empty", [&] { tree.file(kEntry, ""); }},
      {"a folder in its place",
       [&] {
         tree.remove(kEntry);
         tree.folder(kEntry);
       }},
      {"a link to another program's entry",
       [&] {
         tree.remove(kEntry);
         tree.link(kEntry, tree.file("other.desktop", "[Desktop Entry]\n"));
       }},
  };
  // Each case starts from a freshly written, correct entry, so damage from one case never carries
  // into the next.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    tree.remove(kEntry);
    ASSERT_EQ(integration.set_enabled(true), Status::enabled);
    c.change();
    EXPECT_EQ(integration.status(), Status::needs_update);
    // Only the folder case leaves a directory here; set_enabled then fails with the EISDIR text
    // and the status stays needs_update.
    if (std::filesystem::is_directory(tree.path(kEntry))) {
      // A folder cannot be replaced by a file; the failure says so and nothing changes.
      EXPECT_EQ(integration.set_enabled(true), unexpected(integration_failure_text(EISDIR)));
      EXPECT_EQ(integration.status(), Status::needs_update);
      continue;
    }
    EXPECT_EQ(integration.set_enabled(true), Status::enabled);
    EXPECT_EQ(entry_on_disk(), expected);
  }
  // A link to nothing is no entry at all.
  tree.remove(kEntry);
  // Unlike a link to another entry (which needs an update), a link to nothing reports disabled.
  tree.link(kEntry, tree.path("nowhere.desktop"));
  EXPECT_EQ(integration.status(), Status::disabled);
}

// The default application for Markdown, as GIO resolves it, with applications installed for
// the system in the tree and a user's mimeapps.list.
class DefaultApplicationTest : public ContextMenuTest {
 protected:
  // GTEST_SKIP in SetUp skips the test body as well.
  void SetUp() override {
    if (!installed("update-desktop-database") ||
        !std::filesystem::exists("/usr/share/mime/subclasses"))
      GTEST_SKIP() << "update-desktop-database or the shared MIME database is not installed";
    // The tree's system folder borrows the shared MIME database; the cases show a plain-text
    // application answering for Markdown, which relies on that database's type relations.
    tree.link("system/mime", "/usr/share/mime");
    tree.folder("system/applications");
    tree.folder("home");
    // GIO offers only entries whose program exists and can be run.
    ::chmod(executable.c_str(), 0755);
  }

  // An application of the system that opens `types` (a MimeType value).
  void install(const std::string& name, const std::string& types) const {
    // A do-nothing shell script made executable, because GIO offers only entries whose program can
    // run.
    const auto program = tree.file("bin/" + name, "#!/bin/sh\n");
    ::chmod(program.c_str(), 0755);
    tree.file("system/applications/" + name + ".desktop",
              "[Desktop Entry]\nType=Application\nName=" + name + "\nExec=" + program +
                  " %f\nMimeType=" + types + "\n");
    // Rebuilds the system folder's mimeinfo.cache so GIO sees the new application.
    ASSERT_EQ(
        std::system(("update-desktop-database '" + tree.path("system/applications") + "'").c_str()),
        0);
  }

  // Returns nullopt when the file is absent, so tests can tell "no list" apart from an empty one.
  [[nodiscard]] std::optional<std::string> user_list() const {
    if (!std::filesystem::exists(tree.path("config/mimeapps.list"))) return std::nullopt;
    return file_text(tree.path("config/mimeapps.list"));
  }
};

TEST_F(DefaultApplicationTest, EnablingKeepsTheDefaultAndDisablingPutsBackWhatWasThere) {
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, std::string>> applications;
    std::optional<std::string> list;  // the user's mimeapps.list before, if any
    std::string before;               // the default for Markdown before, empty for none
  };
  // Each case names the applications, the user list before enabling, and the Markdown default GIO
  // gives before; enabling must leave that default unchanged.
  const Case cases[] = {
      {"a system application for Markdown", {{"editor", "text/markdown;"}}, {}, "editor.desktop"},
      {"a system application for plain text only",
       {{"editor", "text/plain;"}},
       {},
       "editor.desktop"},
      {"the user's default for Markdown",
       {{"editor", "text/markdown;"}, {"other", "text/markdown;"}},
       "[Default Applications]\ntext/markdown=other.desktop;\n",
       "other.desktop"},
      {"the user's default for plain text",
       {{"editor", "text/plain;"}, {"other", "text/plain;"}},
       "[Default Applications]\ntext/plain=other.desktop;\n",
       "other.desktop"},
      {"a list without defaults, its last line unended",
       {{"editor", "text/plain;"}, {"other", "text/plain;"}},
       "[Added Associations]\ntext/plain=other.desktop;",
       "other.desktop"},
      {"defaults for other types, Windows line ends and a comment",
       {{"editor", "text/plain;application/pdf;"}},
       "# mine\r\n[Default Applications]\r\napplication/pdf=editor.desktop;\r\n",
       "editor.desktop"},
  };
  // The system applications and the whole config folder, record and kept-default file included,
  // are rebuilt for every case.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    tree.remove("system/applications");
    tree.remove("config");
    tree.folder("system/applications");
    for (const auto& [name, types] : c.applications) install(name, types);
    if (c.list) tree.file("config/mimeapps.list", *c.list);
    // Confirms the starting default, so the later checks compare against a real precondition.
    ASSERT_EQ(markdown_default(tree), c.before);

    ASSERT_EQ(integration.set_enabled(true), Status::enabled);
    EXPECT_EQ(markdown_default(tree), c.before);
    // A second enable must neither write again nor change the default.
    ASSERT_EQ(integration.set_enabled(true), Status::enabled);  // again: nothing more
    EXPECT_EQ(markdown_default(tree), c.before);

    ASSERT_EQ(integration.set_enabled(false), Status::disabled);
    EXPECT_EQ(markdown_default(tree), c.before);
    // After disabling, the user's list is byte-for-byte what it was, or absent again if there was
    // none.
    EXPECT_EQ(user_list(), c.list);
    // The file holding the kept default is removed once disabling has put the old state back.
    EXPECT_FALSE(std::filesystem::exists(tree.path("config/br.local.velinor/kept-default")));
  }
}

TEST_F(DefaultApplicationTest,
       WithNoApplicationForMarkdownTheEntryIsTheOnlyOneAndNothingIsWritten) {
  // No application handles Markdown or plain text yet.
  ASSERT_EQ(markdown_default(tree), "");
  ASSERT_EQ(integration.set_enabled(true), Status::enabled);
  // Nothing to keep: the desktop now offers this program, the only one, for Markdown.
  EXPECT_EQ(markdown_default(tree), "br.local.velinor.desktop");
  EXPECT_EQ(user_list(), std::nullopt);

  // An application installed later does not take over from the entry the user has.
  install("editor", "text/plain;");
  // A repeated enable after a new application appears still writes no list.
  ASSERT_EQ(integration.set_enabled(true), Status::enabled);
  EXPECT_EQ(markdown_default(tree), "br.local.velinor.desktop");
  EXPECT_EQ(user_list(), std::nullopt);

  ASSERT_EQ(integration.set_enabled(false), Status::disabled);
  // Once the entry is gone, the plain-text application becomes the Markdown default.
  EXPECT_EQ(markdown_default(tree), "editor.desktop");
}

TEST_F(DefaultApplicationTest, DisablingTakesBackOnlyItsOwnLineAndLeavesTheUsersChanges) {
  install("editor", "text/plain;application/pdf;");
  const std::string kept = "[Default Applications]\ntext/markdown=editor.desktop;\n";
  struct Case {
    const char* what;
    std::string while_enabled;  // the user's list as the user left it while enabled
    std::optional<std::string> after;
  };
  // Disabling removes only the exact line it wrote; a group left empty loses its header too, and a
  // list reduced to nothing is deleted.
  const Case cases[] = {
      {"untouched", kept, std::nullopt},
      {"a default for another type added to the group",
       "[Default Applications]\napplication/pdf=editor.desktop;\ntext/markdown=editor.desktop;\n",
       "[Default Applications]\napplication/pdf=editor.desktop;\n"},
      {"another group added by a program that rewrote the list",
       kept + "\n[Added Associations]\napplication/pdf=editor.desktop;\n",
       "\n[Added Associations]\napplication/pdf=editor.desktop;\n"},
      {"the default for Markdown written again by the user",
       "[Default Applications]\ntext/markdown=editor.desktop\n",
       "[Default Applications]\ntext/markdown=editor.desktop\n"},
      {"the line replaced by the user's own text", "# mine\n", "# mine\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    tree.remove("config");
    // The config folder was removed just before, so enabling starts with no user list.
    ASSERT_EQ(integration.set_enabled(true), Status::enabled);
    ASSERT_EQ(user_list(), kept);
    tree.file("config/mimeapps.list", c.while_enabled);
    ASSERT_EQ(integration.set_enabled(false), Status::disabled);
    EXPECT_EQ(user_list(), c.after);
    // Whatever is left of the list, GIO's default for Markdown stays the editor.
    EXPECT_EQ(markdown_default(tree), "editor.desktop");
  }
}

TEST_F(ContextMenuTest, AMovedProgramNeedsAnUpdateAndEnablingAgainPointsToTheNewPlace) {
  ASSERT_EQ(integration.set_enabled(true), Status::enabled);
  // Moving the folder invalidates the path in the written entry.
  std::filesystem::rename(tree.path("portable"), tree.path("moved here"));
  // Updates the string the store reads, just as the running program would report its new place.
  executable = tree.path("moved here/velinor");
  EXPECT_EQ(integration.status(), Status::needs_update);
  // Enabling again rewrites the entry's Exec line for the new path.
  EXPECT_EQ(integration.set_enabled(true), Status::enabled);
  EXPECT_NE(entry_on_disk().find("Exec=\"" + executable + "\" %f\n"), std::string::npos);
}

TEST_F(ContextMenuTest, TheInstallationRecordIsUsedOnlyWhenItNamesTheInstalledProgram) {
  // The only valid target: an absolute path to a regular file named exactly "velinor".
  const std::string installed = tree.file("opt/velinor/velinor", "ELF");
  tree.folder("opt/folder/velinor");
  tree.file("opt/other/Velinor", "ELF");
  tree.file("opt/other/velinor.sh", "ELF");
  // A link named velinor to the installed program is accepted as it is, without being resolved.
  const std::string link = tree.link("opt/link/velinor", installed);
  struct Case {
    const char* what;
    std::string record;
    std::string chosen;
  };
  // Any record that fails a rule falls back to the running program (`executable`); where a key
  // repeats, its last value wins.
  const Case cases[] = {
      {"the installed program", "[Installation]\nExecutable=" + installed + "\n", installed},
      {"spaces around the equals sign and Windows line ends",
       "# Velinor\r\n[Installation]\r\nExecutable = " + installed + "\r\n", installed},
      {"a link named velinor", "[Installation]\nExecutable=" + link + "\n", link},
      {"the last of two values", "[Installation]\nExecutable=/x\nExecutable=" + installed,
       installed},
      {"a folder", "[Installation]\nExecutable=" + tree.path("opt/folder/velinor"), executable},
      {"a missing file", "[Installation]\nExecutable=" + tree.path("opt/gone/velinor"), executable},
      {"another letter case", "[Installation]\nExecutable=" + tree.path("opt/other/Velinor"),
       executable},
      {"another name", "[Installation]\nExecutable=" + tree.path("opt/other/velinor.sh"),
       executable},
      {"a relative path", "[Installation]\nExecutable=opt/velinor/velinor", executable},
      {"another group", "[Instalação]\nExecutable=" + installed, executable},
      {"no value", "[Installation]\nExecutable=\n", executable},
      {"a bad escape", "[Installation]\nExecutable=" + installed + "\\q", executable},
      {"a line that is no key", "[Installation]\nExecutable=" + installed + "\nbroken\n",
       executable},
      {"a NUL inside", "[Installation]\nExecutable=" + installed + std::string(1, '\0') + "x",
       executable},
      {"too large to be a record",
       "[Installation]\nExecutable=" + installed + "\n#" + std::string(70000, 'x'), executable},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case overwrites the record, so no state carries over from the previous case.
    record(c.record);
    EXPECT_EQ(integration.chosen_executable(), c.chosen);
  }

  // A record that is a folder is no record.
  tree.remove("config/br.local.velinor/installation");
  // A folder at the record's path is ignored in the same way as a missing record.
  tree.folder("config/br.local.velinor/installation");
  EXPECT_EQ(integration.chosen_executable(), executable);

  // The entry follows the record even when asked from a copy elsewhere.
  tree.remove("config/br.local.velinor/installation");
  record("[Installation]\nExecutable=" + installed + "\n");
  EXPECT_EQ(integration.set_enabled(true), Status::enabled);
  // The entry is written for the recorded program, not for the one running.
  EXPECT_EQ(entry_on_disk(), desktop_entry_text(installed));
}

TEST_F(ContextMenuTest, AProgramThatCannotBeFoundTouchesNothing) {
  ASSERT_EQ(integration.set_enabled(true), Status::enabled);
  // From here on, the store reports that the running program cannot be found.
  executable.clear();
  // Saves the count so the test can show that no refresh is asked for after the failure.
  const auto refreshed = refreshes;
  for (const bool enabled : {false, true}) {
    // Both directions fail with the same text before anything is written or removed.
    EXPECT_EQ(integration.set_enabled(enabled), unexpected(std::string(program_not_found_text)));
  }
  EXPECT_EQ(integration.status(), unexpected(std::string(program_not_found_text)));
  // The entry written earlier is left in place.
  EXPECT_TRUE(entry_exists());
  EXPECT_EQ(refreshes, refreshed);
}

TEST_F(ContextMenuTest, FoldersThatCannotBeUsedGiveTheFailureTextUnprivileged) {
  // The superuser ignores mode bits, so these permission failures occur only for an ordinary user.
  VELINOR_REQUIRE_UNPRIVILEGED();
  // An applications folder without write permission: nothing is written, nothing left over.
  tree.folder("data/applications");
  ::chmod(tree.path("data/applications").c_str(), 0555);
  // The failure carries the EACCES text, and no partly written or helper file remains.
  EXPECT_EQ(integration.set_enabled(true), unexpected(integration_failure_text(EACCES)));
  EXPECT_TRUE(folder_names().empty());
  // A failed enable leaves the status at disabled.
  EXPECT_EQ(integration.status(), Status::disabled);

  // An entry that cannot be read.
  ::chmod(tree.path("data/applications").c_str(), 0755);
  ASSERT_EQ(integration.set_enabled(true), Status::enabled);
  ::chmod(tree.path(kEntry).c_str(), 0);
  // An entry that cannot be read is reported as a failure rather than as disabled or needs_update.
  EXPECT_EQ(integration.status(), unexpected(integration_failure_text(EACCES)));

  // A record that exists but cannot be read stops both commands.
  ::chmod(tree.path(kEntry).c_str(), 0644);
  // The record is written while its folder is writable and only then made unreadable.
  record("[Installation]\nExecutable=/opt/velinor/velinor\n");
  ::chmod(tree.path("config/br.local.velinor/installation").c_str(), 0);
  EXPECT_EQ(integration.status(), unexpected(integration_failure_text(EACCES)));
  // Disabling also stops at the unreadable record and leaves the entry in place.
  EXPECT_EQ(integration.set_enabled(false), unexpected(integration_failure_text(EACCES)));
  EXPECT_TRUE(entry_exists());
}

TEST(DesktopEntryText, IsAValidEntryThatStartsTheProgramForAnyProgramPath) {
  if (!installed("desktop-file-validate") || !installed("gio"))
    GTEST_SKIP() << "desktop-file-validate or gio is not installed";
  TempTree tree;
  const std::string said = tree.path("said");
  ASSERT_EQ(::mkfifo(said.c_str(), 0600), 0);
  // The % in the file name checks that the file is not taken as a field code.
  const std::string file = tree.file("Notas de 100%.md", "# Notas\n");
  // The folder names hold quotes, shell signs, a backslash, percent signs and field-code
  // look-alikes, each of which must reach the program unchanged.
  const std::string folders[] = {
      "opt/velinor",
      "Área de trabalho/Velinor 1.0",
      R"(a "quoted" $HOME `cmd` back\slash)",
      "100%",
      "%f %u 50%%",
      "a=b; c'd",
  };
  for (const auto& folder : folders) {
    SCOPED_TRACE(folder);
    // A stand-in program that says, through a pipe, how it was started.
    const std::string program = tree.file(
        folder + "/velinor", "#!/bin/sh\nprintf '%s\\n' \"$0\" \"$@\" > '" + said + "'\n");
    ::chmod(program.c_str(), 0755);
    // The entry is rewritten for each folder under the standard name.
    const auto entry = tree.file("br.local.velinor.desktop", desktop_entry_text(program));

    int status = -1;
    // Empty output (errors included) means the validator gave no warnings.
    EXPECT_EQ(run({"desktop-file-validate", entry}, {}, &status), "");
    EXPECT_EQ(status, 0);
    // GLib loads the entry and starts the program with the file as its one argument. The
    // pipe is open before: the program holds gio's output open until it has said its words.
    const int pipe = ::open(said.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(pipe, 0);
    const auto output = run({"gio", "launch", entry, file}, {}, &status);
    // Closes the pipe before a failing assertion leaves the loop.
    if (status != 0) ::close(pipe);
    ASSERT_EQ(status, 0) << output;
    // Waits for the program's first write; a reader with no data yet would otherwise see an end of
    // file at once.
    pollfd ready{pipe, POLLIN, 0};
    // A wait for the program, not a measure of it: a program that never starts ends the case.
    ASSERT_EQ(::poll(&ready, 1, 60'000), 1);
    std::string heard;
    char buffer[4096];
    // EAGAIN means the writer is open but has written nothing yet; a zero read means it has
    // closed, so everything has been heard.
    for (ssize_t got; (got = ::read(pipe, buffer, sizeof buffer)) != 0;) {
      if (got < 0 && errno == EAGAIN) {
        ::poll(&ready, 1, 60'000);
        continue;
      }
      if (got < 0) break;
      heard.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(pipe);
    // $0 is the program path and the file arrives as one argument, unaltered.
    EXPECT_EQ(heard, program + "\n" + file + "\n");
  }
}

TEST(DesktopEntryText, QuotesTheProgramSoThatNoCharacterIsInterpreted) {
  const auto entry = desktop_entry_text(R"(/a b/"q" $x `c` \ 5/velinor)");
  // Inside the quoted Exec value, quote, dollar, backtick and backslash are escaped with
  // backslashes, and the entry format then doubles each backslash.
  EXPECT_NE(entry.find(R"(Exec="/a b/\\"q\\" \\$x \\`c\\` \\\\ 5/velinor" %f)"
                       "\n"),
            std::string::npos)
      << entry;
  // TryExec is a plain path: only backslashes are doubled, with no quoting.
  EXPECT_NE(entry.find(R"(TryExec=/a b/"q" $x `c` \\ 5/velinor)"
                       "\n"),
            std::string::npos);
  // The entry declares Markdown and stays out of application menus.
  EXPECT_NE(entry.find("MimeType=text/markdown;\nNoDisplay=true\n"), std::string::npos);
}

TEST(UserLocations, FollowTheXdgVariablesAndFallBackToHome) {
  struct Case {
    const char* data;
    const char* config;
    const char* home;
    std::string applications;
    std::string record;
  };
  // Relative or empty XDG values are ignored, and the folders fall back to the defaults under
  // HOME.
  const Case cases[] = {
      {"/x/data", "/x/config", "/h", "/x/data/applications",
       "/x/config/br.local.velinor/installation"},
      {nullptr, nullptr, "/h", "/h/.local/share/applications",
       "/h/.config/br.local.velinor/installation"},
      {"relative", "", "/h", "/h/.local/share/applications",
       "/h/.config/br.local.velinor/installation"},
  };
  // A null value unsets the variable instead of setting it to an empty string.
  const auto set = [](const char* name, const char* value) {
    if (value == nullptr)
      ::unsetenv(name);
    else
      ::setenv(name, value, 1);
  };
  const auto keep = [](const char* name) {
    const char* value = std::getenv(name);
    return value == nullptr ? std::optional<std::string>() : std::string(value);
  };
  // The originals are saved so they can be restored for later tests in this process.
  const auto data = keep("XDG_DATA_HOME"), config = keep("XDG_CONFIG_HOME"), home = keep("HOME");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.applications);
    set("XDG_DATA_HOME", c.data);
    set("XDG_CONFIG_HOME", c.config);
    set("HOME", c.home);
    // Reads the variables at call time, so each case sees its own settings.
    const auto locations = platform::user_desktop_entry_locations();
    ASSERT_TRUE(locations.has_value());
    EXPECT_EQ(locations->applications_folder, c.applications);
    EXPECT_EQ(locations->entry_name, "br.local.velinor.desktop");
    EXPECT_EQ(locations->installation_record, c.record);
  }
  set("XDG_DATA_HOME", data ? data->c_str() : nullptr);
  set("XDG_CONFIG_HOME", config ? config->c_str() : nullptr);
  set("HOME", home ? home->c_str() : nullptr);
}

TEST(RunningProgram, IsTheFileThisProcessRuns) {
  // Only running_executable is used, so the locations just need to be well formed.
  PosixDesktopEntryStore store({"/nowhere", "x.desktop", "/nowhere/installation", "", "", ""});
  // The store reports the resolved path of the file this process runs.
  EXPECT_EQ(store.running_executable(), std::filesystem::canonical("/proc/self/exe").string());
}

}  // namespace
}  // namespace velinor
