#pragma once
// The records the commands answer with. Their JSON form (keys in this order, absent values
// as null) is written by the command layer.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace velinor {

struct DocumentPayload {
  std::string path;  ///< relative to the workspace root, "/"-separated, as stored on disk
  std::string name;
  std::string content;  ///< decoded text, byte-order mark removed
  std::uint64_t byte_length = 0;
  std::string revision;  ///< 64 lower-case hex digits of the SHA-256 of the file's bytes
  /// False when the file cannot be written: it has no write permission at all (the read-only
  /// attribute on Windows), or the system refuses this process the permission to write it.
  /// Checked as it is read.
  bool writable = true;
};

struct Workspace {
  std::uint64_t id = 0;
  std::string name;
  std::string root_path;
  std::optional<DocumentPayload> initial_document;
  std::optional<std::string> warning;
};

struct DirectoryEntry {
  std::string name;
  std::string path;
  bool is_directory = false;
};

struct DirectoryPage {
  std::vector<DirectoryEntry> entries;
  std::uint64_t total = 0;
  std::optional<std::uint64_t> next_offset;
};

/// Where "Salvar como…" wrote the draft: the full path chosen, and the copy's payload when it
/// lies inside the active workspace (it can then be opened), null otherwise.
struct SavedCopy {
  std::string path;
  std::optional<DocumentPayload> document;
};

enum class ErrorCode { invalid, permission, not_found, conflict, too_large, io };

/// The rejection value of save_document; every other command rejects with a bare text.
struct CommandError {
  ErrorCode code = ErrorCode::io;
  std::string message;
};

}  // namespace velinor
