#include "tasks/input_damage.h"

#include <utility>

#include "base/log.h"
#include "loader/loader_damage.h"
#include "loader/trace_loader.h"

namespace vvd {

void tInputDamage::AddText(std::string Text, bool LostFrames) {
  if (LostFrames)
    log::Error(Text);
  else
    log::Warning(Text);
  lostFrames_ = lostFrames_ || LostFrames;
  messages_.push_back(std::move(Text));
}

void tInputDamage::Append(const tInputDamage& Other) {
  messages_.insert(messages_.end(), Other.messages_.begin(), Other.messages_.end());
  lostFrames_ = lostFrames_ || Other.lostFrames_;
}

void tInputDamage::Add(const tTraceLoader& Loader) {
  for (tDamageLine& line : DamageLines(Loader, Loader.Filename())) AddText(std::move(line.Text), line.Fails);
  // Damage beyond the list may be the part that cost frames.
  lostFrames_ = lostFrames_ || Loader.DamageFailsFile();
}

std::string NothingReadText(const tInputDamage& Damage) {
  const std::string what = Damage.empty() ? "Error: the input is damaged" : Damage.Messages().front();
  return what + "; no frame could be read, nothing written";
}

}  // namespace vvd
