// save_document: built on the same confinement, reading and revision rules as the reads
// (file_rules.h); until the replacement engine is in place a save reports that it did not
// write anything.
#include "file_rules.h"
#include "velinor/file_service.h"

namespace velinor {

expected<DocumentPayload, CommandError> FileService::save_document(
    std::uint64_t /*workspace_id*/, const std::string& /*path*/, const std::string& /*content*/,
    const std::string& /*expected_revision*/) {
  return unexpected(CommandError{ErrorCode::io, std::string(files::texts::save_other)});
}

}  // namespace velinor
