#include "tasks/edit_parameters.h"

#include <memory>
#include <vector>

#include "frameprocessors/frame_processor_capwap.h"
#include "frameprocessors/frame_processor_fix_ethertypes.h"
#include "frameprocessors/frame_processor_gre.h"
#include "frameprocessors/frame_processor_gtpu.h"
#include "frameprocessors/frame_processor_juniper.h"
#include "frameprocessors/frame_processor_meta_update.h"
#include "frameprocessors/frame_processor_mpls.h"
#include "frameprocessors/frame_processor_replace_sll.h"
#include "frameprocessors/frame_processor_vlan.h"

namespace vvd {

std::string EditSectionComment(const tEditParameters& Parameters, const std::string& VersionText) {
  if (!Parameters.AddSHBComment) return {};
  struct Step {
    bool enabled;
    const char* line;
  };
  const Step steps[] = {
      {Parameters.ReplaceCookedHdrWithEthernet, " - Replacing Linux Cooked header with Ethernet header"},
      {Parameters.ReorderFrames, " - Reordering frames by timestamp"},
      {Parameters.RemoveVLANs, " - Removing all VLAN headers"},
      {Parameters.RemoveGREHeader, " - Removing the GRE header, including the preceding IP layer"},
      {Parameters.RemoveGTPUHeader, " - Removing the GTP-U header, including the preceding IP layer"},
      {Parameters.RemoveJuniperHeader, " - Removing the Juniper header"},
      {Parameters.RemoveMPLSShims, " - Removing MPLS shims"},
      {Parameters.RemoveCAPWAP, " - Removing CAPWAP header and preceeding layers"},
      {Parameters.FixFrameSizeMetaData, " - Fixing Frame size metadata"},
  };
  std::string lines;
  for (const Step& step : steps)
    if (step.enabled) lines += std::string(step.line) + "\r\n";
  if (lines.empty()) return {};
  return "Corvane v" + VersionText + " performed the following editing steps:\r\n" + lines;
}

std::string EditSectionCommentWithExceptions(const std::string& Comment, const std::vector<std::string>& Notes) {
  if (Notes.empty()) return Comment;
  std::string text = Comment + "Exceptions:\r\n";
  for (const std::string& note : Notes) text += " - " + note + "\r\n";
  return text;
}

void BuildEditProcessChain(tProcessChain& Chain, const tEditParameters& Parameters, tPCAPngWriter* Writer) {
  BuildEditProcessChain(Chain, Parameters, std::make_unique<tFrameProcessor>("Writer", Writer, kEditWriterFlushCount));
}

void BuildEditProcessChain(tProcessChain& Chain, const tEditParameters& Parameters,
                           std::unique_ptr<tFrameProcessor> WriterStage) {
  Chain.AddProcessor(std::move(WriterStage));
  // Last before the writer: tags that other steps bring to the front (a cooked header's tag, the
  // frame a tunnel carried) go too. The steps before it take tags in front of what they remove.
  if (Parameters.RemoveVLANs) Chain.AddProcessor(std::make_unique<tFrameProcessorVLAN>());
  if (Parameters.ReplaceCookedHdrWithEthernet) {
    auto stage = std::make_unique<tFrameProcessorReplaceSLL>();
    stage->setReplaceEtherType(Parameters.ReplaceEtherType);
    stage->setOriginalEtherType(Parameters.OriginalEtherType);
    stage->setReplacementEtherType(Parameters.ReplacementEtherType);
    stage->setReplacementMACAddress(Parameters.ReplacementSLLMACAddress);
    stage->setForceMACReplacement(Parameters.ForceSLLMACReplacement);
    Chain.AddProcessor(std::move(stage));
  }
  // The stages that take tunnels and shims out run together in rounds, so that each removes only
  // its own tunnel and, with the steps of both on, a tunnel inside another goes too, whichever
  // holds the other (edit_stage.h). Juniper runs before them: the link header it replaces
  // names what they remove.
  std::vector<tEditStage*> rounds;  // in run order
  const auto addToRounds = [&](std::unique_ptr<tEditStage> stage) {
    rounds.insert(rounds.begin(), stage.get());
    Chain.AddProcessor(std::move(stage));
  };
  if (Parameters.RemoveMPLSShims) addToRounds(std::make_unique<tFrameProcessorMPLS>());
  if (Parameters.RemoveGREHeader) addToRounds(std::make_unique<tFrameProcessorGRE>());
  if (Parameters.RemoveGTPUHeader) addToRounds(std::make_unique<tFrameProcessorGTPU>());
  if (Parameters.RemoveCAPWAP) addToRounds(std::make_unique<tFrameProcessorCAPWAP>());
  if (!rounds.empty()) tEditStage::JoinRounds(rounds);
  if (Parameters.RemoveJuniperHeader) {
    auto stage = std::make_unique<tFrameProcessorJuniper>();
    stage->setAddPseudoL2Header(Parameters.AddPseudoL2HeaderForJuniper);
    Chain.AddProcessor(std::move(stage));
  }
  if (Parameters.FixEtherTypes) Chain.AddProcessor(std::make_unique<tFrameProcessorFixEthertypes>());
  if (Parameters.FixFrameSizeMetaData) {
    auto stage = std::make_unique<tFrameProcessorMetaUpdate>();
    stage->setFixFrameLengthMeta(true);
    stage->setFixFrameLengthWhenNotHardSliced(Parameters.FixFrameSizeMetaNonHardSliced);
    Chain.AddProcessor(std::move(stage));
  }
  for (std::int32_t i = 1; i <= Chain.ProcessorCount(); ++i) Chain.Processor(i)->setChainIndex(i);
}

}  // namespace vvd
