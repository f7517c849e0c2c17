#include "frameprocessors/frame_processor_meta_enhancer.h"

namespace vvd {

namespace {

// The signature id of every key the stage makes: its keys do not depend on the rule.
constexpr std::int32_t kEnhancerSID = 1;

tLayer4Protocol FrameProtocol(tParsedProtocolSet protocols) noexcept {
  if (protocols.contains(tParsedProtocols::ppTCP)) return l4TCP;
  if (protocols.contains(tParsedProtocols::ppUDP)) return l4UDP;
  if (protocols.contains(tParsedProtocols::ppICMPv4) || protocols.contains(tParsedProtocols::ppICMPv6)) return l4ICMP;
  return l4Any;
}

}  // namespace

tFrameProcessorMetaEnhancer::tFrameProcessorMetaEnhancer(std::string Name, const tMetaDataSet& MetaInfo,
                                                         tPCAPngWriter* TraceWriter, std::int32_t MaxFrameCountBeforeWrite)
    : tFrameProcessor(std::move(Name), TraceWriter, MaxFrameCountBeforeWrite) {
  priv_metadataset_.reserve(MetaInfo.size());
  for (const tMetaDataEntry& entry : MetaInfo) {
    if (const auto key = entry.MatchKey(kEnhancerSID)) priv_metadataset_.try_emplace(*key, entry);  // the first wins
  }
}

const tMetaDataEntry* tFrameProcessorMetaEnhancer::FindEntry(const tParseMaster& Parse) const noexcept {
  const tLayer4Protocol protocol = FrameProtocol(Parse.ParsedProtocols());
  if (protocol == l4TCP && Parse.TCPFlags().contains(tcpACK) && Parse.TCPPayloadLength() == 0) return nullptr;
  const std::uint8_t version = Parse.FirstIPLayerVersion();
  if (version != 4 && version != 6) return nullptr;
  const auto key = MetaMatchKeyOf(version, Parse.IPv4SocketPair(), Parse.IPv6SocketPair(), Parse.Identification(), protocol,
                                  Parse.TCPSequenceNo().Value, kEnhancerSID);
  if (!key) return nullptr;
  const auto found = priv_metadataset_.find(*key);
  return found == priv_metadataset_.end() ? nullptr : &found->second;
}

tFrameVerdict tFrameProcessorMetaEnhancer::GetProcessedFrame(tFrameContext& Context) {
  CountPassed();  // every frame goes on
  if (priv_metadataset_.empty()) return fvPassOn;
  const tMetaDataEntry* entry = FindEntry(Context.Parse(ppmUpToLayer4));
  if (entry == nullptr) return fvPassOn;
  Context.Frame().Commentlist().push_back(entry->RuleDetails.Comment);
  priv_MetaInfoLastMatch_ = *entry;
  ++priv_MetaInfoMatchCount_;
  if (priv_OnMetaInfoMatch_) priv_OnMetaInfoMatch_(*this, MetaDataCount(), priv_MetaInfoMatchCount_, *entry);
  return fvPassOn;
}

}  // namespace vvd
