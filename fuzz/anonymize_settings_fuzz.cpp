// The anonymisation settings text file on arbitrary bytes: no crash, no hang, a result for
// every input. Whatever reads without an error is written again (the writer must take it) and
// reads back to the very same record.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "anonymization/anonymize_parameters_compare.h"
#include "anonymization/anonymize_settings_file.h"
#include "base/errors.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vvd;
  using fuzz::Check;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);

  tAnonymizeParameters read;
  const tSettingsFileResult result = ParseAnonymizeSettings(bytes, read);
  Check(result.Success == (result.Text == "Success"));
  Check(result.Success == (result.Line == 0) || result.Text.starts_with("Error in task config file:"));
  if (!result.Success) return 0;

  std::string written;
  try {
    written = ComposeAnonymizeSettings(read, size % 2 == 1);
  } catch (const Error&) {
    Check(false);  // a record the reader made must be writable
  }
  tAnonymizeParameters again;
  Check(ParseAnonymizeSettings(written, again).Success);
  Check(SameParameters(read, again));
  return 0;
}
