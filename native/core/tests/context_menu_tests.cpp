// The file manager's "Abrir com Velinor" entry, on a temporary data and configuration home
// through the real store. Only the running program's path is set by the test, since the
// test program cannot move itself.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "file_test_support.h"
#include "velinor/context_menu.h"

namespace velinor {
namespace {

using platform::DesktopEntryLocations;
using platform::FsResult;
using platform::PosixDesktopEntryStore;
using testing::TempTree;

constexpr std::string_view kEntry = "data/applications/br.local.velinor.desktop";

// The real store, with the running program's path chosen by the test (empty: not found),
// counting the refreshes it is asked for.
class MovableStore : public PosixDesktopEntryStore {
 public:
  MovableStore(DesktopEntryLocations locations, std::string* executable, int* refreshes)
      : PosixDesktopEntryStore(std::move(locations)),
        executable_(executable),
        refreshes_(refreshes) {}
  FsResult<std::string> running_executable() override {
    if (executable_->empty()) return unexpected(platform::fs_error(ENOENT));
    return *executable_;
  }
  void refresh() override {
    ++*refreshes_;
    PosixDesktopEntryStore::refresh();
  }

 private:
  std::string* executable_;
  int* refreshes_;
};

class ContextMenuTest : public ::testing::Test {
 protected:
  ContextMenuTest()
      : executable(tree.file("portable/velinor", "ELF")),
        integration(std::make_unique<MovableStore>(
            DesktopEntryLocations{tree.path("data/applications"), "br.local.velinor.desktop",
                                  tree.path("config/br.local.velinor/installation")},
            &executable, &refreshes)) {}

  [[nodiscard]] std::string entry_on_disk() const {
    std::ifstream in(tree.path(kEntry), std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
  }
  [[nodiscard]] bool entry_exists() const {
    return std::filesystem::exists(std::filesystem::symlink_status(tree.path(kEntry)));
  }
  [[nodiscard]] std::vector<std::string> folder_names() const {
    std::vector<std::string> names;
    for (const auto& item : std::filesystem::directory_iterator(tree.path("data/applications")))
      names.push_back(item.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
  void record(std::string_view text) const {
    tree.file("config/br.local.velinor/installation", text);
  }

  TempTree tree;
  std::string executable;
  int refreshes = 0;
  ContextMenuIntegration integration;
};

using Status = ContextMenuStatus;

TEST_F(ContextMenuTest, EnablingWritesTheEntryAndDisablingRemovesIt) {
  EXPECT_EQ(integration.status(), Status::disabled);
  EXPECT_FALSE(std::filesystem::exists(tree.path("data")));

  // The folders are created on the way; nothing but the entry (and the menu cache) is left.
  EXPECT_EQ(integration.set_enabled(true), Status::enabled);
  EXPECT_EQ(entry_on_disk(), desktop_entry_text(executable));
  EXPECT_NE(entry_on_disk().find("Exec=\"" + executable + "\" %f\n"), std::string::npos);
  for (const auto& name : folder_names())
    EXPECT_TRUE(name == "br.local.velinor.desktop" || name == "mimeinfo.cache") << name;
  struct stat info {};
  ASSERT_EQ(::stat(tree.path(kEntry).c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0644u);
  EXPECT_EQ(integration.status(), Status::enabled);
  EXPECT_EQ(integration.set_enabled(true), Status::enabled);  // again: the same entry

  EXPECT_EQ(integration.set_enabled(false), Status::disabled);
  EXPECT_FALSE(entry_exists());
  EXPECT_EQ(integration.set_enabled(false), Status::disabled);  // already gone: still success
  EXPECT_EQ(refreshes, 4);
}

TEST_F(ContextMenuTest, TheDesktopDatabaseLearnsTheEntry) {
  if (std::system("command -v update-desktop-database >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "update-desktop-database is not installed";
  ASSERT_EQ(integration.set_enabled(true), Status::enabled);
  std::ifstream cache(tree.path("data/applications/mimeinfo.cache"));
  std::stringstream text;
  text << cache.rdbuf();
  EXPECT_NE(text.str().find("text/markdown=br.local.velinor.desktop;"), std::string::npos)
      << text.str();
}

TEST_F(ContextMenuTest, AnEntryThatDiffersInAnyWayNeedsAnUpdateThatRepairsIt) {
  const std::string expected = desktop_entry_text(executable);
  struct Case {
    const char* what;
    std::function<void()> change;
  };
  const Case cases[] = {
      {"name edited by hand",
       [&] {
         std::string edited = expected;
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
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    tree.remove(kEntry);
    ASSERT_EQ(integration.set_enabled(true), Status::enabled);
    c.change();
    EXPECT_EQ(integration.status(), Status::needs_update);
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
  tree.link(kEntry, tree.path("nowhere.desktop"));
  EXPECT_EQ(integration.status(), Status::disabled);
}

TEST_F(ContextMenuTest, AMovedProgramNeedsAnUpdateAndEnablingAgainPointsToTheNewPlace) {
  ASSERT_EQ(integration.set_enabled(true), Status::enabled);
  std::filesystem::rename(tree.path("portable"), tree.path("moved here"));
  executable = tree.path("moved here/velinor");
  EXPECT_EQ(integration.status(), Status::needs_update);
  EXPECT_EQ(integration.set_enabled(true), Status::enabled);
  EXPECT_NE(entry_on_disk().find("Exec=\"" + executable + "\" %f\n"), std::string::npos);
}

TEST_F(ContextMenuTest, TheInstallationRecordIsUsedOnlyWhenItNamesTheInstalledProgram) {
  const std::string installed = tree.file("opt/velinor/velinor", "ELF");
  tree.folder("opt/folder/velinor");
  tree.file("opt/other/Velinor", "ELF");
  tree.file("opt/other/velinor.sh", "ELF");
  const std::string link = tree.link("opt/link/velinor", installed);
  struct Case {
    const char* what;
    std::string record;
    std::string chosen;
  };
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
    record(c.record);
    EXPECT_EQ(integration.chosen_executable(), c.chosen);
  }

  // A record that is a folder is no record.
  tree.remove("config/br.local.velinor/installation");
  tree.folder("config/br.local.velinor/installation");
  EXPECT_EQ(integration.chosen_executable(), executable);

  // The entry follows the record even when asked from a copy elsewhere.
  tree.remove("config/br.local.velinor/installation");
  record("[Installation]\nExecutable=" + installed + "\n");
  EXPECT_EQ(integration.set_enabled(true), Status::enabled);
  EXPECT_EQ(entry_on_disk(), desktop_entry_text(installed));
}

TEST_F(ContextMenuTest, AProgramThatCannotBeFoundTouchesNothing) {
  ASSERT_EQ(integration.set_enabled(true), Status::enabled);
  executable.clear();
  const auto refreshed = refreshes;
  for (const bool enabled : {false, true}) {
    EXPECT_EQ(integration.set_enabled(enabled), unexpected(std::string(program_not_found_text)));
  }
  EXPECT_EQ(integration.status(), unexpected(std::string(program_not_found_text)));
  EXPECT_TRUE(entry_exists());
  EXPECT_EQ(refreshes, refreshed);
}

TEST_F(ContextMenuTest, FoldersThatCannotBeUsedGiveTheFailureTextUnprivileged) {
  VELINOR_REQUIRE_UNPRIVILEGED();
  // An applications folder without write permission: nothing is written, nothing left over.
  tree.folder("data/applications");
  ::chmod(tree.path("data/applications").c_str(), 0555);
  EXPECT_EQ(integration.set_enabled(true), unexpected(integration_failure_text(EACCES)));
  EXPECT_TRUE(folder_names().empty());
  EXPECT_EQ(integration.status(), Status::disabled);

  // An entry that cannot be read.
  ::chmod(tree.path("data/applications").c_str(), 0755);
  ASSERT_EQ(integration.set_enabled(true), Status::enabled);
  ::chmod(tree.path(kEntry).c_str(), 0);
  EXPECT_EQ(integration.status(), unexpected(integration_failure_text(EACCES)));

  // A record that exists but cannot be read stops both commands.
  ::chmod(tree.path(kEntry).c_str(), 0644);
  record("[Installation]\nExecutable=/opt/velinor/velinor\n");
  ::chmod(tree.path("config/br.local.velinor/installation").c_str(), 0);
  EXPECT_EQ(integration.status(), unexpected(integration_failure_text(EACCES)));
  EXPECT_EQ(integration.set_enabled(false), unexpected(integration_failure_text(EACCES)));
  EXPECT_TRUE(entry_exists());
}

TEST(DesktopEntryText, IsAValidEntryForAnyProgramPath) {
  if (std::system("command -v desktop-file-validate >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "desktop-file-validate is not installed";
  TempTree tree;
  const std::string paths[] = {
      "/opt/velinor/velinor",
      "/home/ana/Área de trabalho/Velinor 1.0/velinor",
      R"(/tmp/a "quoted" $HOME `cmd` back\slash 100%/velinor)",
  };
  for (const auto& path : paths) {
    SCOPED_TRACE(path);
    const auto entry = tree.file("br.local.velinor.desktop", desktop_entry_text(path));
    const std::string command = "desktop-file-validate '" + entry + "' 2>&1";
    FILE* pipe = ::popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string output;
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) output += buffer;
    EXPECT_EQ(::pclose(pipe), 0) << output;
    EXPECT_EQ(output, "");
  }
}

TEST(DesktopEntryText, QuotesTheProgramSoThatNoCharacterIsInterpreted) {
  const auto entry = desktop_entry_text(R"(/a b/"q" $x `c` \ 5%/velinor)");
  EXPECT_NE(entry.find(R"(Exec="/a b/\\"q\\" \\$x \\`c\\` \\\\ 5%%/velinor" %f)"
                       "\n"),
            std::string::npos)
      << entry;
  EXPECT_NE(entry.find(R"(TryExec=/a b/"q" $x `c` \\ 5%/velinor)"
                       "\n"),
            std::string::npos);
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
  const Case cases[] = {
      {"/x/data", "/x/config", "/h", "/x/data/applications",
       "/x/config/br.local.velinor/installation"},
      {nullptr, nullptr, "/h", "/h/.local/share/applications",
       "/h/.config/br.local.velinor/installation"},
      {"relative", "", "/h", "/h/.local/share/applications",
       "/h/.config/br.local.velinor/installation"},
  };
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
  const auto data = keep("XDG_DATA_HOME"), config = keep("XDG_CONFIG_HOME"), home = keep("HOME");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.applications);
    set("XDG_DATA_HOME", c.data);
    set("XDG_CONFIG_HOME", c.config);
    set("HOME", c.home);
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
  PosixDesktopEntryStore store({"/nowhere", "x.desktop", "/nowhere/installation"});
  EXPECT_EQ(store.running_executable(), std::filesystem::canonical("/proc/self/exe").string());
}

}  // namespace
}  // namespace velinor
