// MD5 text digest.
#include <openssl/evp.h>

#include <string>
#include <string_view>

#include "base/errors.h"
#include "base/general_helpers.h"

namespace vvd {

// Returns the digest as 32 uppercase hexadecimal characters, or throws Error when the digest
// cannot be made.
std::string MD5HexOfText(std::string_view text) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  // EVP_Digest returns 1 on success; the length test then ensures that the loop reads only digest
  // bytes that were written.
  if (EVP_Digest(text.data(), text.size(), digest, &length, EVP_md5(), nullptr) != 1 || length != 16)
    throw Error("Error: MD5 digest failed (MD5HexOfText)");
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string result;
  result.reserve(2 * length);
  for (unsigned int i = 0; i < length; ++i) {
    result += kDigits[digest[i] >> 4];
    result += kDigits[digest[i] & 0x0F];
  }
  return result;
}

}  // namespace vvd
