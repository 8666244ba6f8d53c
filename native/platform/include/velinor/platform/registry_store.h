#pragma once
// Where the Explorer integration lives on Windows: keys and values under the current user's
// registry (HKEY_CURRENT_USER), the running program's path and the shell's notification. The
// core decides what the keys must hold and what their state is; this interface only opens,
// reads, writes and deletes, and hands back every failure as the system error code it got,
// so that the core tells "not found" from the rest.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "velinor/expected.h"
#include "velinor/platform/file_system.h"

namespace velinor::platform {

/// A registry value as stored: its type (REG_SZ is 1, REG_EXPAND_SZ 2, ...) and its bytes,
/// the terminating null of a string included when it was stored with one.
struct RegistryValue {
  std::uint32_t type = 0;
  std::string data;
  friend bool operator==(const RegistryValue&, const RegistryValue&) = default;
};

/// The bytes a REG_SZ value holds for `text` (WTF-8): UTF-16 little-endian, the terminating
/// null included.
[[nodiscard]] std::string registry_string_bytes(std::string_view text);

/// The text (WTF-8) of UTF-16 little-endian `bytes` (an even number, no terminating null).
[[nodiscard]] std::string registry_string_text(std::string_view bytes);

/// A result whose failure is the Windows system error code of the call that failed.
template <typename T>
using RegistryResult = expected<T, int>;

/// Key paths are relative to HKEY_CURRENT_USER, with "\" between their parts; key paths and
/// value names are UTF-8 ("" names a key's default value).
class RegistryStore {
 public:
  virtual ~RegistryStore() = default;

  /// The full path of the running program (WTF-8), or the failure of finding it.
  [[nodiscard]] virtual FsResult<std::string> running_executable() = 0;

  /// The kind of what `path` names, links followed.
  [[nodiscard]] virtual FsResult<FileKind> kind(const std::string& path) = 0;

  /// Opens `key` for reading and closes it again; the failure tells why it cannot be opened
  /// (2 or 3 when it does not exist).
  [[nodiscard]] virtual RegistryResult<void> open_key(const std::string& key) = 0;

  /// The value `name` of `key`, read into a buffer of `capacity` bytes: a larger value fails
  /// with ERROR_MORE_DATA (234), a missing key or value with 2.
  [[nodiscard]] virtual RegistryResult<RegistryValue> query_value(const std::string& key,
                                                                  const std::string& name,
                                                                  std::size_t capacity) = 0;

  /// Creates `key` (non-volatile) or opens it, and sets its value `name` to `value`.
  [[nodiscard]] virtual RegistryResult<void> set_value(const std::string& key,
                                                       const std::string& name,
                                                       const RegistryValue& value) = 0;

  /// Deletes `key` with all its subkeys and values; a missing key fails with 2.
  [[nodiscard]] virtual RegistryResult<void> delete_tree(const std::string& key) = 0;

  /// Tells the shell that file associations changed, so Explorer reads its menus again.
  virtual void notify_associations_changed() = 0;
};

/// The real store: the registry, the running module's path, the shell. Stateless; safe to
/// share between threads.
class WindowsRegistryStore : public RegistryStore {
 public:
  FsResult<std::string> running_executable() override;
  FsResult<FileKind> kind(const std::string& path) override;
  RegistryResult<void> open_key(const std::string& key) override;
  RegistryResult<RegistryValue> query_value(const std::string& key, const std::string& name,
                                            std::size_t capacity) override;
  RegistryResult<void> set_value(const std::string& key, const std::string& name,
                                 const RegistryValue& value) override;
  RegistryResult<void> delete_tree(const std::string& key) override;
  void notify_associations_changed() override;
};

}  // namespace velinor::platform
