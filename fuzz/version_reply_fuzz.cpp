// What the update check reads from the network and the session: the version reply, version
// texts, and proxy variables, on arbitrary bytes. No crash, no read outside the text, and the
// properties the update check relies on.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/date_time.h"
#include "base/version_record.h"
#include "platform/system_proxy.h"

namespace {

void Check(bool condition) {
  if (!condition) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  using namespace vvd;

  const tVersionStruct record = ReadVersionReply(text);
  Check(record.status == vsOkay || record.status == vsFormatError);
  // A record that reads as okay carries a real date.
  Check(record.status != vsOkay || IsValidCivil(ToCivil(record.builddate)));
  if (const auto numbers = ReadVersionNumbers(text)) {
    // A text read as four numbers reads the same when written back.
    const std::string again = std::to_string(numbers->parts[0]) + "." + std::to_string(numbers->parts[1]) + "." +
                              std::to_string(numbers->parts[2]) + " build " + std::to_string(numbers->parts[3]);
    Check(ReadVersionNumbers(again) == numbers);
  }

  const std::string proxy = platform::ProxyHostAndPort(text);
  // "host:port": never a host alone (the caller splits at the last ":").
  Check(proxy.empty() || proxy.find(':') != std::string::npos);
  (void)platform::HostOfURL(text);
  const std::size_t half = size / 2;
  (void)platform::BypassListMatches(text.substr(0, half), text.substr(half));
  Check(platform::BypassListMatches("*", text));
  return 0;
}
