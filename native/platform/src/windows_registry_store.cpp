// The Explorer integration's store: HKEY_CURRENT_USER through the W registry calls, the
// running module's path, and the shell's association notice.
#include <windows.h>
#include <shlobj.h>

#include <utility>

#include "velinor/platform/registry_store.h"
#include "windows_text.h"

namespace velinor::platform {

namespace {

using windows::narrow;
using windows::widen;

// An open registry key, closed when destroyed.
class Key {
 public:
  Key() = default;
  Key(const Key&) = delete;
  Key& operator=(const Key&) = delete;
  // Closes only a key that an open or create call wrote in through out(); a default Key holds null
  // and closes nothing.
  ~Key() {
    if (key_ != nullptr) RegCloseKey(key_);
  }
  [[nodiscard]] HKEY get() const { return key_; }
  // Gives RegOpenKeyExW or RegCreateKeyExW the slot to write the opened key into, so the
  // destructor closes whatever they opened.
  [[nodiscard]] HKEY* out() { return &key_; }

 private:
  HKEY key_ = nullptr;
};

// Turns a registry status into the result type, carrying any status other than ERROR_SUCCESS as
// the error code.
RegistryResult<void> done(LSTATUS status) {
  if (status != ERROR_SUCCESS) return unexpected(static_cast<int>(status));
  return {};
}

}  // namespace

// Encodes text as REG_SZ data: each UTF-16 unit as two little-endian bytes, then a two-byte
// terminator, so "ab" becomes the six bytes a, 0, b, 0, 0, 0.
std::string registry_string_bytes(std::string_view text) {
  const std::wstring wide = widen(text);
  std::string bytes;
  bytes.reserve((wide.size() + 1) * 2);
  for (const wchar_t unit : wide) {
    bytes += static_cast<char>(unit & 0xFF);
    bytes += static_cast<char>((unit >> 8) & 0xFF);
  }
  bytes.append(2, '\0');
  return bytes;
}

std::string registry_string_text(std::string_view bytes) {
  // Halving drops an odd trailing byte; terminator units are not stripped and come out as NUL
  // characters.
  std::wstring wide(bytes.size() / 2, L'\0');
  for (std::size_t i = 0; i < wide.size(); ++i)
    wide[i] = static_cast<wchar_t>(static_cast<unsigned char>(bytes[2 * i]) |
                                   (static_cast<unsigned char>(bytes[2 * i + 1]) << 8));
  return narrow(wide);
}

FsResult<std::string> WindowsRegistryStore::running_executable() {
  // The module's path may be longer than MAX_PATH; a full buffer means it was cut.
  std::wstring buffer(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length =
        GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (length == 0) return unexpected(fs_error(static_cast<int>(GetLastError())));
    // A length below the buffer size is the whole path; an equal length means it was cut, so the
    // buffer doubles: 260, 520, 1040 and on.
    if (length < buffer.size()) {
      buffer.resize(length);
      return narrow(buffer);
    }
    // Once the buffer holds at least 32768 units and is still filled, the search stops with
    // ERROR_INSUFFICIENT_BUFFER.
    if (buffer.size() >= 32768) return unexpected(fs_error(ERROR_INSUFFICIENT_BUFFER));
    buffer.resize(buffer.size() * 2);
  }
}

FsResult<FileKind> WindowsRegistryStore::kind(const std::string& path) {
  const auto status = system_file_system()->status(path);
  if (!status) return unexpected(status.error());
  return status->kind;
}

RegistryResult<void> WindowsRegistryStore::open_key(const std::string& key) {
  // Only checks that the key opens for reading; the Key closes it again on return.
  Key opened;
  return done(RegOpenKeyExW(HKEY_CURRENT_USER, widen(key).c_str(), 0, KEY_READ, opened.out()));
}

RegistryResult<RegistryValue> WindowsRegistryStore::query_value(const std::string& key,
                                                                const std::string& name,
                                                                std::size_t capacity) {
  Key opened;
  if (auto open = done(RegOpenKeyExW(HKEY_CURRENT_USER, widen(key).c_str(), 0, KEY_READ,
                                     opened.out()));
      !open)
    return unexpected(open.error());
  DWORD type = 0;
  // capacity bounds the read; a value larger than it fails with the registry's status instead of
  // being cut short.
  std::string data(capacity, '\0');
  DWORD size = static_cast<DWORD>(capacity);
  if (auto read = done(RegQueryValueExW(opened.get(), widen(name).c_str(), nullptr, &type,
                                        reinterpret_cast<BYTE*>(data.data()), &size));
      !read)
    return unexpected(read.error());
  // size now holds the bytes actually written, so the data is trimmed to them.
  data.resize(size);
  return RegistryValue{type, std::move(data)};
}

RegistryResult<void> WindowsRegistryStore::set_value(const std::string& key,
                                                     const std::string& name,
                                                     const RegistryValue& value) {
  Key created;
  // Opens the key, creating it and any missing parents first, with the rights needed to set a
  // value.
  if (auto create = done(RegCreateKeyExW(HKEY_CURRENT_USER, widen(key).c_str(), 0, nullptr,
                                         REG_OPTION_NON_VOLATILE,
                                         KEY_CREATE_SUB_KEY | KEY_SET_VALUE | KEY_QUERY_VALUE,
                                         nullptr, created.out(), nullptr));
      !create)
    return create;
  return done(RegSetValueExW(created.get(), widen(name).c_str(), 0, value.type,
                             reinterpret_cast<const BYTE*>(value.data.data()),
                             static_cast<DWORD>(value.data.size())));
}

RegistryResult<void> WindowsRegistryStore::delete_tree(const std::string& key) {
  // Removes the key together with all its subkeys and values.
  return done(RegDeleteTreeW(HKEY_CURRENT_USER, widen(key).c_str()));
}

void WindowsRegistryStore::notify_associations_changed() {
  // Tells the shell that file associations changed so it picks up the new registry entries.
  SHChangeNotify(SHCNE_ASSOCCHANGED, SHCNF_IDLIST, nullptr, nullptr);
}

}  // namespace velinor::platform
