#pragma once
// The edit stage "MetaData": corrects the wire size of frames that hold more bytes than their
// IPv4 packet (trailing bytes counted as if they had been on the wire): the wire size becomes
// the IPv4 header's offset plus its total length, never less than the captured size. Sliced
// frames (captured size below the wire size) are left alone unless
// FixFrameLengthWhenNotHardSliced is set. The frame's bytes never change.
#include <memory>

#include "frameprocessors/frame_processor.h"
#include "parser/parse_master.h"

namespace vvd {

class tFrameProcessorMetaUpdate : public tFrameProcessor {
public:
  static constexpr const char* kName = "MetaData";

  explicit tFrameProcessorMetaUpdate(std::string Name = kName);
  ~tFrameProcessorMetaUpdate() override;

  bool FixFrameLengthMeta() const noexcept { return priv_fixframelengthmeta; }
  void setFixFrameLengthMeta(bool Value) noexcept { priv_fixframelengthmeta = Value; }
  bool FixFrameLengthWhenNotHardSliced() const noexcept { return priv_forcefixframelengthmeta; }
  void setFixFrameLengthWhenNotHardSliced(bool Value) noexcept { priv_forcefixframelengthmeta = Value; }

protected:
  tFrameVerdict GetProcessedFrame(tFrameContext& Context) override;

private:
  bool priv_fixframelengthmeta = false;
  bool priv_forcefixframelengthmeta = false;
  // Its own parse in the edit mode, reused from frame to frame.
  std::unique_ptr<tParseMaster> master_;
};

}  // namespace vvd
