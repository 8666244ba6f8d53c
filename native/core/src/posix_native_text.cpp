// POSIX names are bytes: text replaces each ill-formed UTF-8 part.
#include "file_rules.h"
#include "velinor/text.h"

namespace velinor::files {

std::string to_text(std::string_view native) {
  return with_replacement_characters(native);
}

}  // namespace velinor::files
