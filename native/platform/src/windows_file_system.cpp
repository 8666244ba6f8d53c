// The file system on Windows. Canonical paths come from CreateFileW (no access rights, full
// sharing, backup semantics) and GetFinalPathNameByHandleW with the DOS volume name. A held
// folder is a directory handle; every entry is opened relative to it with NtCreateFile and
// FILE_OPEN_REPARSE_POINT, and renamed, linked or removed through the handle of what was
// opened (NtSetInformationFile with the folder as root directory), so a folder moved or
// exchanged for a junction meanwhile can never lead an operation anywhere else.
#include <windows.h>
#include <winternl.h>

#include <algorithm>
#include <bit>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "velinor/platform/file_system.h"
#include "velinor/platform/native_path.h"
#include "windows_handle.h"
#include "windows_text.h"

extern "C" NTSTATUS NTAPI NtQueryDirectoryFile(HANDLE file, HANDLE event, PVOID apc_routine,
                                               PVOID apc_context, PIO_STATUS_BLOCK io_status,
                                               PVOID information, ULONG length,
                                               FILE_INFORMATION_CLASS information_class,
                                               BOOLEAN single_entry, PUNICODE_STRING file_name,
                                               BOOLEAN restart_scan);

namespace velinor::platform {

FailureClass classify_error(int error_number) noexcept {
  switch (error_number) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
      return FailureClass::not_found;
    case ERROR_ACCESS_DENIED:
      return FailureClass::permission_denied;
    default:
      return FailureClass::other;
  }
}

FsError fs_error(int error_number) noexcept {
  return FsError{classify_error(error_number), error_number};
}

std::unique_ptr<FileSystem> system_file_system() {
  return std::make_unique<WindowsFileSystem>();
}

bool name_taken(const FsError& error) noexcept {
  return error.code == ERROR_FILE_EXISTS || error.code == ERROR_ALREADY_EXISTS;
}

bool links_unsupported(const FsError& error) noexcept {
  return error.code == ERROR_INVALID_FUNCTION || error.code == ERROR_NOT_SUPPORTED ||
         error.code == ERROR_TOO_MANY_LINKS;
}

bool may_protect_owner(const FsError&) noexcept {
  return false;
}

namespace {

using windows::Handle;
using windows::narrow;
using windows::widen;

constexpr ULONG share_all = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
// Advisory locks lock one byte far past any real end of file: Windows locks are mandatory
// for the range they cover, and readers must never be kept from a document's bytes.
constexpr DWORD lock_offset_high = 0x40000000;
constexpr DWORD lock_offset_low = 0;

unexpected<FsError> last_error() {
  return unexpected(fs_error(static_cast<int>(GetLastError())));
}

unexpected<FsError> nt_error(NTSTATUS status) {
  return unexpected(fs_error(static_cast<int>(RtlNtStatusToDosError(status))));
}

bool nt_success(NTSTATUS status) {
  return status >= 0;
}

FileKind kind_of(HANDLE handle, DWORD attributes) {
  if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    FILE_ATTRIBUTE_TAG_INFO tag{};
    // Links and junctions are name surrogates; other reparse points (cloud placeholders,
    // deduplicated files) are the files they stand for.
    if (GetFileInformationByHandleEx(handle, FileAttributeTagInfo, &tag, sizeof tag) &&
        IsReparseTagNameSurrogate(tag.ReparseTag))
      return FileKind::symlink;
  }
  return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? FileKind::directory : FileKind::regular;
}

FsResult<FileStatus> status_of(HANDLE handle) {
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(handle, &info)) return last_error();
  FileStatus status;
  status.kind = kind_of(handle, info.dwFileAttributes);
  status.size = (std::uint64_t{info.nFileSizeHigh} << 32) | info.nFileSizeLow;
  const bool read_only = (info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0;
  status.permissions = read_only ? 0444 : 0666;
  if (status.kind == FileKind::directory) status.permissions |= 0111;
  status.device = info.dwVolumeSerialNumber;
  status.inode = (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow;
  status.links = info.nNumberOfLinks;
  return status;
}

bool is_read_only(HANDLE handle) {
  BY_HANDLE_FILE_INFORMATION info{};
  return GetFileInformationByHandle(handle, &info) &&
         (info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0;
}

FsResult<std::string> final_path(HANDLE handle) {
  std::wstring buffer(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = GetFinalPathNameByHandleW(handle, buffer.data(),
                                                   static_cast<DWORD>(buffer.size()),
                                                   FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (length == 0) return last_error();
    if (length < buffer.size()) {
      buffer.resize(length);
      return narrow(buffer);
    }
    buffer.resize(length + 1);
  }
}

// Opens `path` as Part of the canonical-path query does: no access rights, full sharing,
// backup semantics so that folders open too, links followed.
FsResult<Handle> open_path(const std::string& path) {
  const std::wstring wide = widen(path);
  if (wide.empty() || wide.find(L'\0') != std::wstring::npos)
    return unexpected(fs_error(ERROR_INVALID_NAME));
  HANDLE handle = CreateFileW(wide.c_str(), 0, share_all, nullptr, OPEN_EXISTING,
                              FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return last_error();
  return Handle(handle);
}

// One name of a held folder: never a separator, a stream, "." or "..".
bool is_plain_name(std::string_view name) {
  return !name.empty() && name != "." && name != ".." &&
         name.find_first_of("\\/:") == std::string_view::npos &&
         name.find('\0') == std::string_view::npos;
}

FsResult<Handle> open_relative(HANDLE folder, const std::string& name, ACCESS_MASK access,
                               ULONG disposition, ULONG options, ULONG attributes = 0) {
  if (!is_plain_name(name)) return unexpected(fs_error(ERROR_INVALID_NAME));
  std::wstring wide = widen(name);
  UNICODE_STRING object_name;
  object_name.Buffer = wide.data();
  object_name.Length = static_cast<USHORT>(wide.size() * sizeof(wchar_t));
  object_name.MaximumLength = object_name.Length;
  OBJECT_ATTRIBUTES object{};
  InitializeObjectAttributes(&object, &object_name, OBJ_CASE_INSENSITIVE, folder, nullptr);
  IO_STATUS_BLOCK io{};
  HANDLE handle = nullptr;
  const NTSTATUS status =
      NtCreateFile(&handle, access | SYNCHRONIZE, &object, &io, nullptr, attributes, share_all,
                   disposition, options | FILE_SYNCHRONOUS_IO_NONALERT | FILE_OPEN_REPARSE_POINT,
                   nullptr, 0);
  if (!nt_success(status)) return nt_error(status);
  return Handle(handle);
}

constexpr ULONG rename_replace_if_exists = 0x1;  // FILE_RENAME_REPLACE_IF_EXISTS
constexpr ULONG rename_posix_semantics = 0x2;    // FILE_RENAME_POSIX_SEMANTICS
// Newer than the class list of mingw-w64's headers.
const auto file_rename_information_ex = std::bit_cast<FILE_INFORMATION_CLASS>(65);

// The classic rename is retried for about two seconds while the document is held open.
constexpr int classic_rename_attempts = 80;
constexpr auto classic_rename_pause = std::chrono::milliseconds(25);

bool held_open(const FsError& error) {
  return error.code == ERROR_ACCESS_DENIED || error.code == ERROR_SHARING_VIOLATION;
}

bool rename_ex_unsupported(const FsError& error) {
  return error.code == ERROR_INVALID_PARAMETER || error.code == ERROR_INVALID_FUNCTION ||
         error.code == ERROR_NOT_SUPPORTED || error.code == ERROR_CALL_NOT_IMPLEMENTED;
}

// FILE_RENAME_INFORMATION(_EX) and FILE_LINK_INFORMATION share this layout; `flags` is the
// ReplaceIfExists boolean for the classic classes and the flags word for the _EX one.
FsResult<void> set_name(HANDLE file, HANDLE folder, const std::string& new_name, ULONG flags,
                        FILE_INFORMATION_CLASS information_class) {
  if (!is_plain_name(new_name)) return unexpected(fs_error(ERROR_INVALID_NAME));
  const std::wstring wide = widen(new_name);
  const std::size_t name_bytes = wide.size() * sizeof(wchar_t);
  std::vector<unsigned char> buffer(offsetof(FILE_RENAME_INFORMATION, FileName) + name_bytes);
  auto* info = reinterpret_cast<FILE_RENAME_INFORMATION*>(buffer.data());
  static_assert(offsetof(FILE_RENAME_INFORMATION, RootDirectory) == sizeof(void*));
  std::memcpy(buffer.data(), &flags, sizeof flags);
  info->RootDirectory = folder;
  info->FileNameLength = static_cast<ULONG>(name_bytes);
  std::memcpy(info->FileName, wide.data(), name_bytes);
  IO_STATUS_BLOCK io{};
  const NTSTATUS status = NtSetInformationFile(file, &io, info, static_cast<ULONG>(buffer.size()),
                                               information_class);
  if (!nt_success(status)) return nt_error(status);
  return {};
}

class WindowsFile final : public File {
 public:
  explicit WindowsFile(Handle handle) : handle_(std::move(handle)) {}

  FsResult<FileStatus> status() override { return status_of(handle_.get()); }

  FsResult<std::size_t> read(std::span<char> buffer) override {
    const DWORD wanted = static_cast<DWORD>(std::min<std::size_t>(buffer.size(), 1u << 30));
    DWORD got = 0;
    if (!ReadFile(handle_.get(), buffer.data(), wanted, &got, nullptr)) {
      // A pipe's writer that went away is the end of the data, as on POSIX.
      if (GetLastError() == ERROR_BROKEN_PIPE) return std::size_t{0};
      return last_error();
    }
    return std::size_t{got};
  }

  FsResult<void> write_all(std::string_view bytes) override {
    while (!bytes.empty()) {
      const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 30));
      DWORD put = 0;
      if (!WriteFile(handle_.get(), bytes.data(), chunk, &put, nullptr)) return last_error();
      if (put == 0) return unexpected(FsError{FailureClass::other, 0});
      bytes.remove_prefix(put);
    }
    return {};
  }

  FsResult<void> sync() override {
    if (!FlushFileBuffers(handle_.get())) return last_error();
    return {};
  }

  FsResult<bool> try_lock() override {
    OVERLAPPED where{};
    where.Offset = lock_offset_low;
    where.OffsetHigh = lock_offset_high;
    if (LockFileEx(handle_.get(), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0,
                   &where))
      return true;
    if (GetLastError() == ERROR_LOCK_VIOLATION || GetLastError() == ERROR_IO_PENDING) return false;
    return last_error();
  }

  // Windows has one bit where POSIX has nine: no write bit at all is the read-only attribute.
  FsResult<void> set_permissions(std::uint32_t permissions) override {
    FILE_BASIC_INFO info{};
    if (!GetFileInformationByHandleEx(handle_.get(), FileBasicInfo, &info, sizeof info))
      return last_error();
    DWORD attributes = info.FileAttributes & ~DWORD{FILE_ATTRIBUTE_TEMPORARY};
    if ((permissions & 0222) == 0 && permissions != 0)
      attributes |= FILE_ATTRIBUTE_READONLY;
    else
      attributes &= ~DWORD{FILE_ATTRIBUTE_READONLY};
    // Zero would mean "leave the attributes as they are".
    info.FileAttributes = attributes == 0 ? FILE_ATTRIBUTE_NORMAL : attributes;
    if (!SetFileInformationByHandle(handle_.get(), FileBasicInfo, &info, sizeof info))
      return last_error();
    return {};
  }

  // A new file takes its access rules from its folder; there is no owner to hand on.
  FsResult<void> set_owner(std::uint32_t, std::uint32_t) override { return {}; }

 private:
  Handle handle_;
};

// A document's lock is a named mutex of the session keyed by the file's identity, not a
// byte-range lock on the file: a handle held on the document would keep the replacement from
// renaming over it, and Windows' range locks are mandatory for the readers they cover. A
// process that dies holding it leaves it abandoned, which the next waiter takes over. The
// mutex belongs to the thread that took it: the lock is released on that thread.
class WindowsFileLock final : public FileLock {
 public:
  explicit WindowsFileLock(Handle mutex) : mutex_(std::move(mutex)) {}
  ~WindowsFileLock() override { ReleaseMutex(mutex_.get()); }
  WindowsFileLock(const WindowsFileLock&) = delete;
  WindowsFileLock& operator=(const WindowsFileLock&) = delete;

 private:
  Handle mutex_;
};

std::wstring lock_name(const FileStatus& status) {
  std::wstring name = L"Local\\velinor-document-";
  for (const std::uint64_t value : {status.device, status.inode}) {
    for (int shift = 60; shift >= 0; shift -= 4)
      name.push_back(L"0123456789abcdef"[(value >> shift) & 0xF]);
    name.push_back(L'-');
  }
  name.pop_back();
  return name;
}

class WindowsDirectoryReader final : public DirectoryReader {
 public:
  explicit WindowsDirectoryReader(Handle handle)
      : handle_(std::move(handle)), buffer_(64 * 1024) {}

  FsResult<std::optional<DirectoryItem>> next() override {
    for (;;) {
      if (at_ == nullptr) {
        if (finished_) return std::optional<DirectoryItem>();
        IO_STATUS_BLOCK io{};
        const NTSTATUS status = NtQueryDirectoryFile(
            handle_.get(), nullptr, nullptr, nullptr, &io, buffer_.data(),
            static_cast<ULONG>(buffer_.size()), FileDirectoryInformation, FALSE, nullptr,
            first_ ? TRUE : FALSE);
        first_ = false;
        if (status == static_cast<NTSTATUS>(0x80000006L)) {  // STATUS_NO_MORE_FILES
          finished_ = true;
          return std::optional<DirectoryItem>();
        }
        if (!nt_success(status)) return nt_error(status);
        at_ = buffer_.data();
      }
      const auto* entry = reinterpret_cast<const FILE_DIRECTORY_INFORMATION*>(at_);
      at_ = entry->NextEntryOffset == 0 ? nullptr : at_ + entry->NextEntryOffset;
      const std::wstring_view name(entry->FileName, entry->FileNameLength / sizeof(wchar_t));
      if (name == L"." || name == L"..") continue;
      DirectoryItem item;
      item.name = narrow(name);
      // The listing does not carry a reparse point's tag: the caller asks.
      if ((entry->FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0)
        item.kind = FileKind::unknown;
      else if ((entry->FileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
        item.kind = FileKind::directory;
      else
        item.kind = FileKind::regular;
      return std::optional<DirectoryItem>(std::move(item));
    }
  }

 private:
  Handle handle_;
  std::vector<unsigned char> buffer_;
  unsigned char* at_ = nullptr;
  bool first_ = true;
  bool finished_ = false;
};

class WindowsFolder final : public Folder {
 public:
  WindowsFolder(Handle handle, std::string path)
      : handle_(std::move(handle)), path_(std::move(path)) {}

  const std::string& path() const override { return path_; }

  FsResult<FileStatus> status() override { return status_of(handle_.get()); }

  FsResult<FileStatus> entry_status(const std::string& name) override {
    auto entry = open_relative(handle_.get(), name, FILE_READ_ATTRIBUTES, FILE_OPEN, 0);
    if (!entry) return unexpected(entry.error());
    return status_of(entry->get());
  }

  FsResult<std::unique_ptr<Folder>> open_folder(const std::string& name) override {
    auto folder = open_relative(handle_.get(), name,
                                FILE_LIST_DIRECTORY | FILE_TRAVERSE | FILE_READ_ATTRIBUTES,
                                FILE_OPEN, FILE_DIRECTORY_FILE);
    if (!folder) return unexpected(folder.error());
    const auto status = status_of(folder->get());
    if (!status) return unexpected(status.error());
    if (status->kind != FileKind::directory) return unexpected(fs_error(ERROR_PATH_NOT_FOUND));
    return std::unique_ptr<Folder>(new WindowsFolder(std::move(*folder), child_path(name)));
  }

  FsResult<std::unique_ptr<DirectoryReader>> list() override {
    // A listing keeps its place in the handle, so each one gets a handle of its own.
    HANDLE handle = ReOpenFile(handle_.get(), FILE_LIST_DIRECTORY | SYNCHRONIZE, share_all,
                               FILE_FLAG_BACKUP_SEMANTICS);
    if (handle == INVALID_HANDLE_VALUE) return last_error();
    return std::unique_ptr<DirectoryReader>(new WindowsDirectoryReader(Handle(handle)));
  }

  FsResult<void> check_access(const std::string& name, Access access) override {
    FsResult<Handle> opened = unexpected(FsError{});
    if (name.empty()) {
      HANDLE handle = ReOpenFile(handle_.get(), FILE_TRAVERSE | FILE_LIST_DIRECTORY, share_all,
                                 FILE_FLAG_BACKUP_SEMANTICS);
      if (handle == INVALID_HANDLE_VALUE) return last_error();
      opened = Handle(handle);
    } else {
      opened = open_relative(handle_.get(), name,
                             access == Access::write ? FILE_WRITE_DATA : FILE_TRAVERSE, FILE_OPEN,
                             0);
    }
    if (!opened) return unexpected(opened.error());
    // The read-only attribute refuses writing whatever the access rules say (Windows checks
    // it before them; Wine, run by root, would let the open above through).
    if (access == Access::write && is_read_only(opened->get()))
      return unexpected(fs_error(ERROR_ACCESS_DENIED));
    return {};
  }

  FsResult<std::unique_ptr<File>> open_for_reading(const std::string& name) override {
    auto file = open_relative(handle_.get(), name, FILE_READ_DATA | FILE_READ_ATTRIBUTES,
                              FILE_OPEN, FILE_NON_DIRECTORY_FILE);
    if (!file) return unexpected(file.error());
    return std::unique_ptr<File>(new WindowsFile(std::move(*file)));
  }

  FsResult<std::unique_ptr<File>> create_exclusive(const std::string& name,
                                                   std::uint32_t) override {
    auto file = open_relative(handle_.get(), name,
                              FILE_READ_DATA | FILE_WRITE_DATA | FILE_APPEND_DATA |
                                  FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES | DELETE,
                              FILE_CREATE, FILE_NON_DIRECTORY_FILE, FILE_ATTRIBUTE_TEMPORARY);
    if (!file) return unexpected(file.error());
    return std::unique_ptr<File>(new WindowsFile(std::move(*file)));
  }

  // NTFS journals its metadata: a rename is on the disk once it returned. There is no
  // flush of a folder's entries to ask for.
  FsResult<void> sync() override { return {}; }

  FsResult<void> hard_link(const std::string& existing, const std::string& new_name) override {
    auto file = open_relative(handle_.get(), existing, FILE_READ_ATTRIBUTES, FILE_OPEN,
                              FILE_NON_DIRECTORY_FILE);
    if (!file) return unexpected(file.error());
    return set_name(file->get(), handle_.get(), new_name, 0, FileLinkInformation);
  }

  FsResult<void> rename(const std::string& from, const std::string& to) override {
    return rename_entry(from, to, true);
  }

  FsResult<void> rename_no_replace(const std::string& from, const std::string& to) override {
    return rename_entry(from, to, false);
  }

  FsResult<void> remove_file(const std::string& name) override {
    auto file = open_relative(handle_.get(), name, DELETE | FILE_READ_ATTRIBUTES, FILE_OPEN,
                              FILE_NON_DIRECTORY_FILE);
    if (!file) return unexpected(file.error());
    // A read-only file cannot be deleted on Windows (as DeleteFileW says with error 5).
    if (is_read_only(file->get())) return unexpected(fs_error(ERROR_ACCESS_DENIED));
    FILE_DISPOSITION_INFO disposition{};
    disposition.DeleteFile = TRUE;
    if (!SetFileInformationByHandle(file->get(), FileDispositionInfo, &disposition,
                                    sizeof disposition))
      return last_error();
    return {};
  }

  FsResult<std::unique_ptr<FileLock>> lock_file(const std::string& name,
                                                std::chrono::milliseconds wait) override {
    const auto deadline = std::chrono::steady_clock::now() + wait;
    for (;;) {
      const auto named = entry_status(name);
      if (!named) return unexpected(named.error());
      Handle mutex(CreateMutexW(nullptr, FALSE, lock_name(*named).c_str()));
      if (mutex.get() == nullptr) return last_error();
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      const DWORD waited =
          WaitForSingleObject(mutex.get(), left.count() > 0 ? static_cast<DWORD>(left.count()) : 0);
      if (waited == WAIT_TIMEOUT) return unexpected(fs_error(ERROR_LOCK_VIOLATION));
      if (waited != WAIT_OBJECT_0 && waited != WAIT_ABANDONED) return last_error();
      // The lock belongs to what the name names now: a file put in its place while this one
      // was waited for is locked instead, on the next round.
      const auto now = entry_status(name);
      if (now && same_object(*now, *named))
        return std::unique_ptr<FileLock>(new WindowsFileLock(std::move(mutex)));
      ReleaseMutex(mutex.get());
      if (!now) return unexpected(now.error());
    }
  }

 private:
  std::string child_path(std::string_view name) const {
    std::string path = path_;
    if (path.back() != '\\') path.push_back('\\');
    return path.append(name);
  }

  FsResult<void> rename_entry(const std::string& from, const std::string& to, bool replace) {
    auto file = open_relative(handle_.get(), from, DELETE | FILE_READ_ATTRIBUTES, FILE_OPEN, 0);
    if (!file) return unexpected(file.error());
    if (!replace) return set_name(file->get(), handle_.get(), to, 0, FileRenameInformation);
    // The document being replaced is open (its lock, readers with full sharing): only the
    // POSIX rename semantics of Windows 10 replace a name whose file is open. Systems and file
    // systems without them get the classic rename, which then refuses an open target.
    auto renamed = set_name(file->get(), handle_.get(), to,
                            rename_replace_if_exists | rename_posix_semantics,
                            file_rename_information_ex);
    if (renamed || !rename_ex_unsupported(renamed.error())) return renamed;
    // Anything that only looks at the document for a moment (another save finding the file's
    // identity for its lock, an indexer, a reader) makes the classic rename refuse it: try
    // again for a while before calling the document unwritable.
    for (int attempt = 1;; ++attempt) {
      renamed = set_name(file->get(), handle_.get(), to, rename_replace_if_exists,
                         FileRenameInformation);
      if (renamed || attempt == classic_rename_attempts || !held_open(renamed.error()))
        return renamed;
      std::this_thread::sleep_for(classic_rename_pause);
    }
  }

  Handle handle_;
  std::string path_;
};

}  // namespace

FsResult<std::string> WindowsFileSystem::canonical(const std::string& path) {
  auto handle = open_path(path);
  if (!handle) return unexpected(handle.error());
  return final_path(handle->get());
}

FsResult<FileStatus> WindowsFileSystem::status(const std::string& path) {
  auto handle = open_path(path);
  if (!handle) return unexpected(handle.error());
  return status_of(handle->get());
}

FsResult<std::unique_ptr<Folder>> WindowsFileSystem::open_root(const std::string& path) {
  const std::wstring wide = widen(path);
  if (wide.empty() || wide.find(L'\0') != std::wstring::npos)
    return unexpected(fs_error(ERROR_INVALID_NAME));
  HANDLE raw = CreateFileW(wide.c_str(), FILE_LIST_DIRECTORY | FILE_TRAVERSE | FILE_READ_ATTRIBUTES,
                           share_all, nullptr, OPEN_EXISTING,
                           FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (raw == INVALID_HANDLE_VALUE) return last_error();
  Handle handle(raw);
  const auto status = status_of(handle.get());
  if (!status) return unexpected(status.error());
  // The path must still be canonical: a link or junction at its end, or anywhere on the way
  // (the folder reached then has another final path), means it names something else now.
  const auto reached = final_path(handle.get());
  if (!reached) return unexpected(reached.error());
  if (status->kind != FileKind::directory || *reached != path)
    return unexpected(fs_error(ERROR_PATH_NOT_FOUND));
  return std::unique_ptr<Folder>(new WindowsFolder(std::move(handle), path));
}

}  // namespace velinor::platform
