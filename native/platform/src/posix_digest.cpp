// SHA-256 through OpenSSL's EVP interface.
#include <openssl/evp.h>

#include <memory>
#include <stdexcept>

#include "velinor/platform/digest.h"

namespace velinor::platform {

Sha256Digest sha256(std::span<const std::string_view> pieces) {
  const std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(),
                                                                        &EVP_MD_CTX_free);
  // hashed stays false once any step fails, so later updates are skipped and the single check
  // below reports every failure alike.
  bool hashed = context != nullptr && EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) == 1;
  for (const std::string_view piece : pieces)
    hashed = hashed && EVP_DigestUpdate(context.get(), piece.data(), piece.size()) == 1;
  Sha256Digest digest{};
  unsigned int length = 0;
  // A failure, or a final length other than the array's size, throws rather than returning a
  // partial digest. An empty span hashes the empty input.
  if (!hashed || EVP_DigestFinal_ex(context.get(), digest.data(), &length) != 1 ||
      length != digest.size())
    throw std::runtime_error("SHA-256 is unavailable");
  return digest;
}

}  // namespace velinor::platform
