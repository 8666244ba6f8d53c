// Explorer's "Abrir com Velinor" verb over the real registry of the Wine prefix. Each test
// keeps its keys under a root of its own (tests run in parallel and share HKEY_CURRENT_USER),
// checks them afterwards with reg.exe as well as through the integration, and sets the
// running program's path itself, since the test program cannot move itself. Failures the
// registry cannot be made to give are injected through the same store.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <functional>
#include <map>
#include <random>
#include <stdexcept>
#include <tuple>
#include <vector>

#include "velinor/registry_verb_integration.h"
#include "velinor/testing/windows_reg.h"
#include "velinor/testing/windows_temp_tree.h"

namespace velinor {
namespace {

using platform::RegistryResult;
using platform::RegistryValue;
using platform::registry_string_bytes;
using testing::reg_line;
using testing::RegOutput;
using testing::run_reg;
using testing::WindowsTempTree;

constexpr std::uint32_t reg_sz = REG_SZ;
const std::string command_key = std::string(verb_key) + "\\command";

// The operations a test can make fail with a system error code.
enum class Call { open_key, query_value, set_value, delete_tree };

// The real store, under a root of the test's own, with the running program's path chosen by
// the test (empty: not found), the shell's notices counted, and failures injected per call and
// key (and value name, for values).
class TestStore : public platform::WindowsRegistryStore {
 public:
  TestStore(std::string root, std::string* executable, int* notices,
            std::map<std::tuple<Call, std::string, std::string>, int>* failures)
      : root_(std::move(root)), executable_(executable), notices_(notices), failures_(failures) {}

  platform::FsResult<std::string> running_executable() override {
    if (executable_->empty()) return unexpected(platform::fs_error(ERROR_FILE_NOT_FOUND));
    return *executable_;
  }
  RegistryResult<void> open_key(const std::string& key) override {
    if (const int code = injected(Call::open_key, key, ""); code != 0) return unexpected(code);
    return WindowsRegistryStore::open_key(root_ + key);
  }
  RegistryResult<RegistryValue> query_value(const std::string& key, const std::string& name,
                                            std::size_t capacity) override {
    if (const int code = injected(Call::query_value, key, name); code != 0)
      return unexpected(code);
    return WindowsRegistryStore::query_value(root_ + key, name, capacity);
  }
  RegistryResult<void> set_value(const std::string& key, const std::string& name,
                                 const RegistryValue& value) override {
    if (const int code = injected(Call::set_value, key, name); code != 0) return unexpected(code);
    return WindowsRegistryStore::set_value(root_ + key, name, value);
  }
  RegistryResult<void> delete_tree(const std::string& key) override {
    if (const int code = injected(Call::delete_tree, key, ""); code != 0) return unexpected(code);
    return WindowsRegistryStore::delete_tree(root_ + key);
  }
  void notify_associations_changed() override {
    ++*notices_;
    WindowsRegistryStore::notify_associations_changed();
  }

 private:
  int injected(Call call, const std::string& key, const std::string& name) const {
    const auto found = failures_->find({call, key, name});
    return found == failures_->end() ? 0 : found->second;
  }

  std::string root_;
  std::string* executable_;
  int* notices_;
  std::map<std::tuple<Call, std::string, std::string>, int>* failures_;
};

std::string random_root() {
  std::random_device random;
  return "Software\\VelinorTests\\" + std::to_string(random() % 1000000000u) + "\\";
}

class RegistryVerbTest : public ::testing::Test {
 protected:
  RegistryVerbTest()
      : root(random_root()),
        executable(tree.dos + "\\portable\\Velinor.exe"),
        integration(std::make_unique<TestStore>(root, &executable, &notices, &failures)),
        store(root, &executable, &notices, &no_failures) {
    tree.write("portable\\Velinor.exe", "MZ");
  }
  ~RegistryVerbTest() override {
    (void)RegDeleteTreeW(HKEY_CURRENT_USER, testing::wide(root).c_str());
  }

  /// What reg.exe lists under `key` (relative to the test's root) with its subkeys; the
  /// exit code is 1 when the key does not exist.
  [[nodiscard]] RegOutput reg_query(std::string_view key) const {
    return run_reg(L"query \"HKCU\\" + testing::wide(root + std::string(key)) + L"\" /s");
  }
  void expect_verb_in_registry(const std::string& program) const {
    const auto listed = reg_query(verb_key);
    ASSERT_EQ(listed.exit_code, 0u) << listed.text;
    EXPECT_NE(listed.text.find(reg_line("(Default)", "REG_SZ", "Abrir com Velinor")),
              std::string::npos) << listed.text;
    EXPECT_NE(listed.text.find(reg_line("Icon", "REG_SZ", "\"" + program + "\",0")),
              std::string::npos) << listed.text;
    EXPECT_NE(listed.text.find(reg_line("MultiSelectModel", "REG_SZ", "Single")),
              std::string::npos) << listed.text;
    EXPECT_NE(listed.text.find("\\shell\\Velinor\\command\r\n" +
                               reg_line("(Default)", "REG_SZ", "\"" + program + "\" \"%1\"")),
              std::string::npos) << listed.text;
  }
  /// Stores `value` under the test's root exactly as given. Wine's RegSetValueExW also keeps
  /// a null that follows a string's data in memory, as a std::string's always does, so the
  /// data goes from a buffer with other bytes after it.
  void write_exactly(std::string_view key, const std::string& name, const RegistryValue& value) {
    std::string buffer = value.data + "\xFF\xFF";
    HKEY opened = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, testing::wide(root + std::string(key)).c_str(),
                              0, nullptr, 0, KEY_SET_VALUE, nullptr, &opened, nullptr),
              ERROR_SUCCESS);
    EXPECT_EQ(RegSetValueExW(opened, testing::wide(name).c_str(), 0, value.type,
                             reinterpret_cast<const BYTE*>(buffer.data()),
                             static_cast<DWORD>(value.data.size())),
              ERROR_SUCCESS);
    RegCloseKey(opened);
  }
  void record(const RegistryValue& value) { write_exactly(installation_key, "Executable", value); }
  void fail(Call call, std::string_view key, const std::string& name, int code) {
    failures[{call, std::string(key), name}] = code;
  }

  WindowsTempTree tree;
  std::string root;
  std::string executable;
  int notices = 0;
  std::map<std::tuple<Call, std::string, std::string>, int> failures;
  std::map<std::tuple<Call, std::string, std::string>, int> no_failures;
  RegistryVerbIntegration integration;
  TestStore store;  // the same registry, never failing: how a test changes it by hand
};

using Status = ContextMenuStatus;

TEST_F(RegistryVerbTest, EnablingWritesTheVerbAndDisablingDeletesItWithItsCommand) {
  EXPECT_EQ(integration.status(), Status::disabled);
  EXPECT_EQ(reg_query(verb_key).exit_code, 1u);

  EXPECT_EQ(integration.set_enabled(true), Status::enabled);
  EXPECT_EQ(notices, 1);
  expect_verb_in_registry(executable);
  // REG_SZ with the terminating null, byte for byte.
  EXPECT_EQ(store.query_value(command_key, "", 4096),
            (RegistryValue{reg_sz, registry_string_bytes("\"" + executable + "\" \"%1\"")}));
  EXPECT_EQ(store.query_value(std::string(verb_key), "", 4096)->data.size(),
            (std::string_view("Abrir com Velinor").size() + 1) * 2);
  // Enabling again changes nothing.
  EXPECT_EQ(integration.set_enabled(true), Status::enabled);

  EXPECT_EQ(integration.set_enabled(false), Status::disabled);
  EXPECT_EQ(notices, 3);
  EXPECT_EQ(reg_query(verb_key).exit_code, 1u);
  EXPECT_EQ(reg_query(command_key).exit_code, 1u);
  // The keys above the verb are Explorer's, and stay.
  EXPECT_EQ(reg_query("Software\\Classes\\SystemFileAssociations\\.md\\shell").exit_code, 0u);

  // A verb that is not there is disabled already: no error.
  EXPECT_EQ(integration.set_enabled(false), Status::disabled);
  EXPECT_EQ(notices, 4);
}

TEST_F(RegistryVerbTest, AnyDifferenceInTheVerbNeedsAnUpdateThatEnablingRepairs) {
  const std::string verb(verb_key);
  const auto text = [](const std::string& value) { return registry_string_bytes(value); };
  const auto without_null = [&](const std::string& value) {
    auto bytes = text(value);
    bytes.resize(bytes.size() - 2);
    return bytes;
  };
  struct Case {
    const char* what;
    std::function<void(TestStore&, const std::string& program)> change;
  };
  const std::vector<Case> cases = {
      {"default text changed by hand",
       [&](TestStore& s, const std::string&) {
         ASSERT_TRUE(s.set_value(verb, "", {reg_sz, text("Abrir no Velinor")}));
       }},
      {"icon as REG_EXPAND_SZ with the same text",
       [&](TestStore& s, const std::string& program) {
         ASSERT_TRUE(s.set_value(verb, "Icon", {REG_EXPAND_SZ, text("\"" + program + "\",0")}));
       }},
      {"model without its terminating null",
       [&](TestStore&, const std::string&) {
         write_exactly(verb_key, "MultiSelectModel", {reg_sz, without_null("Single")});
       }},
      {"model longer than expected",
       [&](TestStore& s, const std::string&) {
         ASSERT_TRUE(s.set_value(verb, "MultiSelectModel", {reg_sz, text("Single") + '\0'}));
       }},
      {"model a character longer",
       [&](TestStore& s, const std::string&) {
         ASSERT_TRUE(s.set_value(verb, "MultiSelectModel", {reg_sz, text("Singles")}));
       }},
      {"command's subkey deleted",
       [&](TestStore& s, const std::string&) { ASSERT_TRUE(s.delete_tree(command_key)); }},
      {"command's value missing",
       [&](TestStore& s, const std::string&) {
         ASSERT_TRUE(s.delete_tree(command_key));
         ASSERT_TRUE(s.set_value(command_key, "Other", {reg_sz, text("x")}));
       }},
      {"command naming another copy",
       [&](TestStore& s, const std::string&) {
         ASSERT_TRUE(s.set_value(command_key, "", {reg_sz, text("\"C:\\Velinor.exe\" \"%1\"")}));
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(integration.set_enabled(true), Status::enabled);
    c.change(store, executable);
    EXPECT_EQ(integration.status(), Status::needs_update);
  }
  EXPECT_EQ(integration.set_enabled(true), Status::enabled);
  expect_verb_in_registry(executable);
}

TEST_F(RegistryVerbTest, AMovedCopyNeedsAnUpdateAndEnablingPointsTheVerbAtIt) {
  ASSERT_EQ(integration.set_enabled(true), Status::enabled);
  const std::string moved = tree.dos + "\\movido\\com espaço\\Velinor.exe";
  tree.write("movido\\com espaço\\Velinor.exe", "MZ");
  executable = moved;
  EXPECT_EQ(integration.status(), Status::needs_update);
  EXPECT_EQ(integration.set_enabled(true), Status::enabled);
  EXPECT_EQ(store.query_value(command_key, "", 4096),
            (RegistryValue{reg_sz, registry_string_bytes("\"" + moved + "\" \"%1\"")}));
}

TEST_F(RegistryVerbTest, AWellFormedInstallationRecordBindsTheVerbToTheInstalledCopy) {
  tree.write("Programas\\Velinor\\Velinor.exe", "MZ");
  const std::string installed = tree.dos + "\\Programas\\Velinor\\Velinor.exe";
  record({reg_sz, registry_string_bytes(installed)});
  EXPECT_EQ(integration.chosen_executable(), installed);
  EXPECT_EQ(integration.set_enabled(true), Status::enabled);
  expect_verb_in_registry(installed);
  // Asked from this copy, the verb is what it should be.
  EXPECT_EQ(integration.status(), Status::enabled);

  // Forward slashes and a share-like form are fully qualified too.
  std::string forward = installed;
  std::replace(forward.begin(), forward.end(), '\\', '/');
  record({reg_sz, registry_string_bytes(forward)});
  EXPECT_EQ(integration.chosen_executable(), forward);
}

TEST_F(RegistryVerbTest, ABrokenInstallationRecordIsIgnoredForTheRunningCopy) {
  tree.write("Programas\\Velinor\\Velinor.exe", "MZ");
  tree.write("Programas\\Velinor\\velinor.exe.txt", "MZ");
  tree.write("Programas\\Outro\\Leitor.exe", "MZ");
  tree.folder("Programas\\Pasta\\Velinor.exe");
  const std::string installed = tree.dos + "\\Programas\\Velinor\\Velinor.exe";
  const auto bytes = [](const std::string& text) { return registry_string_bytes(text); };
  auto unterminated = bytes(installed);
  unterminated.resize(unterminated.size() - 2);
  auto inner_null = bytes(installed);
  inner_null.insert(inner_null.size() - 2, std::string(2, '\0'));
  auto odd = bytes(installed);
  odd.push_back('\0');
  const std::string drive(installed.substr(0, 2));
  struct Case {
    const char* what;
    RegistryValue value;
  };
  const std::vector<Case> cases = {
      {"REG_EXPAND_SZ", {REG_EXPAND_SZ, bytes(installed)}},
      {"binary", {REG_BINARY, bytes(installed)}},
      {"empty", {reg_sz, ""}},
      {"only the null", {reg_sz, std::string(2, '\0')}},
      {"odd size", {reg_sz, odd}},
      {"no terminating null", {reg_sz, unterminated}},
      {"a null before the end", {reg_sz, inner_null}},
      {"relative", {reg_sz, bytes("Programas\\Velinor\\Velinor.exe")}},
      {"drive-relative", {reg_sz, bytes(drive + "Velinor.exe")}},
      {"root-relative", {reg_sz, bytes(installed.substr(2))}},
      {"missing file", {reg_sz, bytes(tree.dos + "\\Nada\\Velinor.exe")}},
      {"a folder", {reg_sz, bytes(tree.dos + "\\Programas\\Pasta\\Velinor.exe")}},
      {"other letter case", {reg_sz, bytes(tree.dos + "\\Programas\\Velinor\\velinor.exe")}},
      {"other name", {reg_sz, bytes(tree.dos + "\\Programas\\Outro\\Leitor.exe")}},
      {"longer than 32 768 units", {reg_sz, bytes(std::string(32768, 'x'))}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    record(c.value);
    EXPECT_EQ(integration.chosen_executable(), executable);
    EXPECT_EQ(integration.set_enabled(true), Status::enabled);
    expect_verb_in_registry(executable);
  }
  // A record key without the value is no record either.
  ASSERT_TRUE(store.delete_tree(std::string(installation_key)));
  ASSERT_TRUE(store.set_value(std::string(installation_key), "Outro", {reg_sz, bytes("x")}));
  EXPECT_EQ(integration.chosen_executable(), executable);
}

TEST_F(RegistryVerbTest, AProgramThatCannotBeLocatedTouchesNothing) {
  executable.clear();
  const std::string text(program_not_found_text);
  EXPECT_EQ(integration.status(), unexpected(text));
  EXPECT_EQ(integration.set_enabled(true), unexpected(text));
  EXPECT_EQ(integration.set_enabled(false), unexpected(text));
  EXPECT_EQ(notices, 0);
  EXPECT_EQ(reg_query(verb_key).exit_code, 1u);
}

TEST_F(RegistryVerbTest, RegistryFailuresNameTheSystemCode) {
  const auto message = [](int code) { return unexpected(registry_failure_text(code)); };
  EXPECT_EQ(registry_failure_text(5),
            "Não foi possível acessar a integração com Windows (código 5). Verifique as "
            "permissões do seu perfil e tente novamente.");

  // The installation record exists but cannot be opened or read.
  fail(Call::open_key, installation_key, "", ERROR_ACCESS_DENIED);
  EXPECT_EQ(integration.status(), message(5));
  EXPECT_EQ(integration.set_enabled(true), message(5));
  EXPECT_EQ(notices, 0);
  failures.clear();
  record({reg_sz, registry_string_bytes("C:\\x\\Velinor.exe")});
  fail(Call::query_value, installation_key, "Executable", ERROR_INVALID_DATA);
  EXPECT_EQ(integration.status(), message(ERROR_INVALID_DATA));
  failures.clear();

  // The verb cannot be read.
  fail(Call::open_key, verb_key, "", ERROR_ACCESS_DENIED);
  EXPECT_EQ(integration.status(), message(5));
  failures.clear();
  ASSERT_EQ(integration.set_enabled(true), Status::enabled);
  fail(Call::open_key, command_key, "", ERROR_ACCESS_DENIED);
  EXPECT_EQ(integration.status(), message(5));
  failures.clear();
  fail(Call::query_value, verb_key, "Icon", ERROR_INVALID_DATA);
  EXPECT_EQ(integration.status(), message(ERROR_INVALID_DATA));
  failures.clear();
  ASSERT_EQ(integration.set_enabled(false), Status::disabled);

  // Writing stops at the first failure; what was written stays, and Explorer is told.
  notices = 0;
  fail(Call::set_value, verb_key, "MultiSelectModel", ERROR_ACCESS_DENIED);
  EXPECT_EQ(integration.set_enabled(true), message(5));
  EXPECT_EQ(notices, 1);
  const auto listed = reg_query(verb_key);
  EXPECT_NE(listed.text.find(reg_line("Icon", "REG_SZ", "\"" + executable + "\",0")),
            std::string::npos) << listed.text;
  EXPECT_EQ(listed.text.find("MultiSelectModel"), std::string::npos) << listed.text;
  EXPECT_EQ(reg_query(command_key).exit_code, 1u);
  failures.clear();
  EXPECT_EQ(integration.status(), Status::needs_update);

  // Deleting: an invalid function is a failure like any other than "not found".
  fail(Call::delete_tree, verb_key, "", ERROR_INVALID_FUNCTION);
  EXPECT_EQ(integration.set_enabled(false), message(1));
  EXPECT_EQ(notices, 2);
  fail(Call::delete_tree, verb_key, "", ERROR_PATH_NOT_FOUND);
  EXPECT_EQ(integration.set_enabled(false), Status::needs_update);
}

}  // namespace
}  // namespace velinor
