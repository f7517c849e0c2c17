#pragma once
// tInputDamage: what the readers of a task's input files found damaged, as the task reports
// it. Every task reads through the loaders, which record each piece of damage (a cut or
// corrupt record, a section of an unknown version skipped) as a tLoaderDamage; a task keeps
// these texts for its caller and logs them. Damage that cost frames (a frame cut or skipped,
// reading stopped early: LostFrames) means the task wrote what came before it but not all
// of the input: it ends with ecWarning. Damage that cost nothing (a frame kept whole whose
// record holds an implausible value) is reported the same way and changes no result, as in
// the console programs.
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
  // Records and logs the damage Loader met in its file.
  void Add(const tTraceLoader& Loader);
  // Records and logs a text of the caller's own, for damage no reader describes; LostFrames:
  // an error that cost frames, else a warning.
  void AddText(std::string Text, bool LostFrames);
  // Adds what Other recorded (logged already when it was recorded).
  void Append(const tInputDamage& Other);

  const std::vector<std::string>& Messages() const noexcept { return messages_; }
  bool empty() const noexcept { return messages_.empty(); }
  // True once damage recorded cost frames.
  bool LostFrames() const noexcept { return lostFrames_; }
  void clear() noexcept {
    messages_.clear();
    lostFrames_ = false;
  }

private:
  std::vector<std::string> messages_;
  bool lostFrames_ = false;
};

// What a run says of an input that gave no frame for its damage: the first record of it and
// "; no frame could be read, nothing written".
std::string NothingReadText(const tInputDamage& Damage);

}  // namespace vvd
