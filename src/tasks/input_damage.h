#pragma once
// tInputDamage: what the readers of a task's input files found damaged, as the task reports
// it. Every task reads through the loaders, which record each piece of damage (a cut or
// corrupt record, a section of an unknown version skipped) as a tLoaderDamage; a task that
// wrote what came before the damage has still done its work, but not all of it: it keeps
// these texts for its caller, logs them, and ends with ecWarning.
//
// The texts are those the console programs print: "Error: " for damage that lost or changed
// frames (tLoaderDamage::Fails), "Warning: " for the rest, the file's name in double quotes and
// FormatDamage ("Error: \"a.pcap\": frame 12 at offset 4,530: truncated: ...; reading stopped
// here"); records beyond the reader's list are counted in one more line.
#include <string>
#include <vector>

namespace vvd {

class tTraceLoader;

class tInputDamage {
public:
  // Records and logs the damage Loader met in its file. True when it met any.
  bool Add(const tTraceLoader& Loader);
  // Records and logs a text of the caller's own, for damage no reader describes; Fails: as an
  // error (frames lost), else as a warning.
  void AddText(std::string Text, bool Fails);

  const std::vector<std::string>& Messages() const noexcept { return messages_; }
  bool empty() const noexcept { return messages_.empty(); }
  void clear() noexcept { messages_.clear(); }

private:
  std::vector<std::string> messages_;
};

}  // namespace vvd
