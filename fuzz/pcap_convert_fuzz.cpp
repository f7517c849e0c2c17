// mervix's conversion on arbitrary bytes, twice: with the PCAP records that need no repair
// copied straight from the file into blocks, and with every record read as a frame. Both runs
// give the same exit code, the same lines and the same output bytes (or both no output).
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>

#include "console/console.h"
#include "converter/converter.h"
#include "fuzz_support.h"

namespace {

using vvd::fuzz::Check;

struct Outcome {
  int exitCode = 0;
  std::string output;
  std::string errors;
  std::string bytes;
  bool written = false;

  bool operator==(const Outcome&) const = default;
};

Outcome Convert(const std::string& input, const std::string& output, bool copyPlainRecords) {
  Outcome outcome;
  {
    vvd::console::tConsole console(outcome.output, outcome.errors);
    vvd::tConverter converter(console);
    converter.setCopyPlainRecords(copyPlainRecords);
    outcome.exitCode = converter.RunConverter({input, output});
  }
  std::ifstream in(output, std::ios::binary);
  outcome.written = in.is_open();
  if (outcome.written) outcome.bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  in.close();
  std::remove(output.c_str());
  return outcome;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string input = vvd::fuzz::WriteRunFile("input.pcap", data, size);
  const std::string output = vvd::fuzz::RunFolder() + "output.pcapng";
  const Outcome copied = Convert(input, output, true);
  const Outcome framed = Convert(input, output, false);
  Check(copied == framed);
  return 0;
}
