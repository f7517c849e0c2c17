#pragma once
// The settings of an edit run (tEditParameters), the section-header comment that records the
// editing steps, and the chain of edit stages the settings ask for.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/base_enums.h"
#include "base/mac_address.h"
#include "frameprocessors/process_chain.h"
#include "loader/pcapng_writer.h"

namespace vvd {

struct tEditParameters {
  std::int32_t TracefileListIndex = 0;  // file index given to the reader
  bool ReorderFrames = false;           // write frames in time-stamp order
  bool ReplaceCookedHdrWithEthernet = false;
  bool ReplaceEtherType = false;
  std::int32_t OriginalEtherType = 0;
  std::int32_t ReplacementEtherType = 0;
  tMACAddress ReplacementSLLMACAddress;
  bool ForceSLLMACReplacement = false;
  bool RemoveJuniperHeader = false;
  tPseudoL2HeaderMode AddPseudoL2HeaderForJuniper = plmNone;
  bool RemoveVLANs = false;
  bool RemoveGREHeader = false;
  bool RemoveGTPUHeader = false;
  bool RemoveMPLSShims = false;
  bool RemoveCAPWAP = false;
  bool FixFrameSizeMetaData = false;
  bool FixFrameSizeMetaNonHardSliced = false;
  bool FixEtherTypes = false;
  bool AddSHBComment = false;
  bool ChangeIDBInterfaceName = false;
  std::string IDBInterfaceNameValue;
};

// The flush count of the edit chain's "Writer" stage.
inline constexpr std::int32_t kEditWriterFlushCount = 5'000;

// The comment that records the editing steps: "Corvane v<VersionText> performed the following
// editing steps:" and one line per enabled step, every line ended by CR LF. Empty without
// AddSHBComment or when no step has a line (FixEtherTypes has none).
std::string EditSectionComment(const tEditParameters& Parameters, const std::string& VersionText);

// The comment with the frames the steps left: Comment, "Exceptions:" and one line " - <text>"
// per note, every line ended by CR LF; Comment alone without notes.
std::string EditSectionCommentWithExceptions(const std::string& Comment, const std::vector<std::string>& Notes);

// Adds to Chain the "Writer" stage (writing to Writer) and in front of it the enabled stages,
// so that they run in the order MetaData, FixEtherTypes, Juniper, CAPWAP, GTPu, GRE, MPLS,
// ReplaceSLL, VLAN, Writer (VLAN last, so that the tags other stages bring to the front go
// too; CAPWAP, GTPu, GRE and MPLS in rounds, see frameprocessors/edit_stage.h); each stage's
// ChainIndex is its place in that order, from 1.
void BuildEditProcessChain(tProcessChain& Chain, const tEditParameters& Parameters, tPCAPngWriter* Writer);
// The same with a writer stage of the caller's (the edit task's, which chooses each frame's
// output interface); a null stage raises InvalidArgumentError.
void BuildEditProcessChain(tProcessChain& Chain, const tEditParameters& Parameters,
                           std::unique_ptr<tFrameProcessor> WriterStage);

}  // namespace vvd
