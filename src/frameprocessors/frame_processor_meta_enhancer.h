#pragma once
// tFrameProcessorMetaEnhancer: the chain stage of the per-conversation extraction that adds an
// alert's comment to the frames of the alert. It never drops, copies or rebuilds a frame.
//
// The stage files the entries of its metadata set by their match key with signature id 1
// (tMetaDataEntry::MatchKey(1)), so that the key does not depend on the rule; of entries with
// the same key the first one wins. Entries without a key (a protocol other than TCP, UDP, ICMP
// and Any, an IP version other than 4 and 6) are left out.
//
// Per frame, on the chain's shared parse (layer 4 at least):
//   - the protocol is TCP when the frame holds TCP, else UDP, else ICMP (ICMPv4 or ICMPv6),
//     else Any;
//   - a TCP frame with ACK set and no payload (a pure acknowledgement) is not looked up;
//   - a frame without an IP layer is not looked up;
//   - the key is made from the socket pair of the frame's first IP layer version, the IP
//     identification, the protocol, the TCP sequence number and signature id 1; both
//     directions of a flow give the same key;
//   - on a match the entry's RuleDetails.Comment becomes one more comment line of the frame,
//     the match is counted and OnMetaInfoEnhance (when set) is told.
// With no entries the stage does not parse at all.
#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>

#include "filters/metadata_entry.h"
#include "frameprocessors/frame_processor.h"

namespace vvd {

class tFrameProcessorMetaEnhancer;

// A frame was annotated: the stage, the number of filed entries, the matches so far and the
// entry that matched.
using tOnMetaInfoEnhance = std::function<void(tFrameProcessorMetaEnhancer& Sender, std::int32_t SetSize,
                                              std::int32_t MatchCount, const tMetaDataEntry& Entry)>;

class tFrameProcessorMetaEnhancer : public tFrameProcessor {
public:
  // Files the entries of MetaInfo (the caller keeps its set). Name, TraceWriter and
  // MaxFrameCountBeforeWrite as for every stage.
  tFrameProcessorMetaEnhancer(std::string Name, const tMetaDataSet& MetaInfo, tPCAPngWriter* TraceWriter = nullptr,
                              std::int32_t MaxFrameCountBeforeWrite = kDefaultMaxFrameCountBeforeWrite);

  // Number of filed entries (distinct keys).
  std::int32_t MetaDataCount() const noexcept { return static_cast<std::int32_t>(priv_metadataset_.size()); }
  // Frames annotated so far, and the entry of the latest (an initialised entry before the
  // first).
  std::int32_t MetaInfoMatchCount() const noexcept { return priv_MetaInfoMatchCount_; }
  const tMetaDataEntry& MetaInfoLastMatch() const noexcept { return priv_MetaInfoLastMatch_; }

  void setOnMetaInfoEnhance(tOnMetaInfoEnhance Handler) { priv_OnMetaInfoMatch_ = std::move(Handler); }

protected:
  tFrameVerdict GetProcessedFrame(tFrameContext& Context) override;

private:
  // The entry the frame's key names; null when none or the frame is not looked up.
  const tMetaDataEntry* FindEntry(const tParseMaster& Parse) const noexcept;

  tOnMetaInfoEnhance priv_OnMetaInfoMatch_;
  std::unordered_map<tMetaMatchKey, tMetaDataEntry, tMetaMatchKeyHash> priv_metadataset_;
  tMetaDataEntry priv_MetaInfoLastMatch_;
  std::int32_t priv_MetaInfoMatchCount_ = 0;
};

}  // namespace vvd
