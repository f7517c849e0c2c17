#include "anonymization/anon_list_files.h"

#include <cerrno>
#include <fstream>
#include <iterator>

#include "base/errors.h"
#include "platform/file_replace.h"

namespace vvd::anon {

std::string ReadListFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw IOError("Error: cannot read file " + path + ": " + platform::ErrorText(errno));
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) throw IOError("Error: cannot read file " + path + ": " + platform::ErrorText(errno));
  return bytes;
}

std::string WriteListFileBytes(const std::string& path, std::string_view bytes) {
  const int error = platform::WriteFileThroughTemporary(path, bytes, true);
  return error == 0 ? std::string() : "Error: " + platform::ErrorText(error);
}

}  // namespace vvd::anon
