#pragma once
// Real temporary folders for the Windows tests: one on the Wine prefix's (or the real
// system's) C: drive, one on Z:, which Wine maps to the Linux root, so the same cases run on a
// folder of the prefix and on one of the Linux file system. Also tells whether the tests run
// under Wine, for the cases only real Windows can show.
#include <windows.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>
#include <string>

namespace velinor::testing {

/// True under Wine: ntdll exports wine_get_version there and nowhere else.
inline bool running_under_wine() {
  const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

/// Where a tree is made.
enum class Drive { temp, linux_root };

inline const char* drive_name(Drive drive) {
  return drive == Drive::temp ? "TempFolder" : "LinuxRootZ";
}

/// UTF-8 to UTF-16 for test texts (well-formed only).
inline std::wstring wide(const std::string& text) {
  if (text.empty()) return {};
  const int length = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(),
                                         static_cast<int>(text.size()), nullptr, 0);
  std::wstring out(static_cast<std::size_t>(length), L'\0');
  MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), static_cast<int>(text.size()),
                      out.data(), length);
  return out;
}

inline std::string utf8(const std::wstring& text) {
  if (text.empty()) return {};
  const int length = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                         nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(length), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), length,
                      nullptr, nullptr);
  return out;
}

/// A fresh folder, removed with everything in it (read-only files too) when destroyed.
/// `dos` is its path as a user types it ("C:\users\...\velinor-x"), `canonical` the form the
/// file system answers ("\\?\C:\users\...\velinor-x"); both UTF-8.
class WindowsTempTree {
 public:
  explicit WindowsTempTree(Drive drive = Drive::temp) {
    std::filesystem::path base = drive == Drive::temp ? std::filesystem::temp_directory_path()
                                                      : std::filesystem::path(L"Z:\\tmp");
    std::random_device random;
    for (int attempt = 0; attempt < 100; ++attempt) {
      const std::filesystem::path candidate =
          base / (L"velinor-w-" + std::to_wstring(random() % 1000000000u));
      if (CreateDirectoryW(candidate.c_str(), nullptr)) {
        path_ = candidate;
        break;
      }
    }
    if (path_.empty()) throw std::runtime_error("no temporary folder");
    const HANDLE handle = CreateFileW(path_.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE |
                                      FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                      FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    wchar_t final_path[32768];
    const DWORD length = GetFinalPathNameByHandleW(handle, final_path, 32768,
                                                   FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    CloseHandle(handle);
    canonical_ = utf8(std::wstring(final_path, length));
    dos = utf8(path_.wstring());
  }
  ~WindowsTempTree() {
    std::error_code ignored;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(path_, ignored))
      SetFileAttributesW(entry.path().c_str(), FILE_ATTRIBUTE_NORMAL);
    std::filesystem::remove_all(path_, ignored);
  }
  WindowsTempTree(const WindowsTempTree&) = delete;
  WindowsTempTree& operator=(const WindowsTempTree&) = delete;

  /// The tree's folder as the user typed it, and as the file system answers it.
  std::string dos;
  [[nodiscard]] const std::string& canonical() const { return canonical_; }
  /// `relative` ("\"-separated, UTF-8) under the canonical path.
  [[nodiscard]] std::string canonical(const std::string& relative) const {
    return canonical_ + "\\" + relative;
  }
  [[nodiscard]] std::filesystem::path path(const std::string& relative = {}) const {
    return relative.empty() ? path_ : path_ / wide(relative);
  }

  void folder(const std::string& relative) const {
    std::filesystem::create_directories(path(relative));
  }
  void write(const std::string& relative, const std::string& bytes) const {
    std::filesystem::create_directories(path(relative).parent_path());
    std::ofstream(path(relative), std::ios::binary) << bytes;
  }
  [[nodiscard]] std::string read(const std::string& relative) const {
    std::ifstream in(path(relative), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  void set_read_only(const std::string& relative) const {
    SetFileAttributesW(path(relative).c_str(), FILE_ATTRIBUTE_READONLY);
  }
  [[nodiscard]] bool exists(const std::string& relative) const {
    return GetFileAttributesW(path(relative).c_str()) != INVALID_FILE_ATTRIBUTES;
  }

 private:
  std::filesystem::path path_;
  std::string canonical_;
};

}  // namespace velinor::testing
