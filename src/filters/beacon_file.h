#pragma once
// tBeaconFile: turns a capture file ("beacon file") into filters, one per flow its frames
// stand for, so that the flows of a few sample frames can be extracted from other captures.
//
// Each frame is parsed up to layer 4 and, by the version of its last IP layer, its socket pair
// normalised (the smaller socket first) gives the filter:
//   - UDP parsed: the address pair, both directions; a port part UDP with the two ports, both
//     directions;
//   - TCP parsed: the same with TCP (a later step wins where steps overlap);
//   - ICMPv4 (IPv4) or ICMPv6 (IPv6) parsed: the address pair as above; the port part becomes
//     protocol ICMP, either direction, its ports as the steps before left them;
//   - none of these, or no IP layer: no filter.
// With IgnoreSYN a frame whose TCP flags hold SYN gives none; with IgnoreICMP one with ICMPv4 or
// ICMPv6. With UseFrameCommentAsFilterLabel the label is the first 64 characters (code points;
// a UTF-8 sequence is never cut) of the frame's comment lines joined by CR LF. Equal filters are
// kept once, with the label of the first frame that gave the filter: the filter of a flow is
// built once, at its first frame, and the frames after it cost a hash lookup.
//
// Nothing raises out of DetermineFilterList: a file that is no capture or cannot be opened
// gives no filter, damage in the middle of the file ends the reading with the filters found
// so far (ErrorText tells why when the reader or parser raised).
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "filters/filter_model.h"
#include "filters/filter_set.h"

namespace vvd {

class tBeaconFile;
class tParseMaster;
class tTraceLoader;

// Progress: the file size, the filters in the list and the whole percentage of the file read
// (by the offset of the frame); called only when the percentage grew.
using tOnAdvanceBeaconsPercentProcessed = std::function<void(tBeaconFile& Sender, std::uint64_t FileSize,
                                                             std::int32_t FiltersAdded, std::int32_t PercentageParsed)>;

// What one reading found.
struct tBeaconReadResult {
  bool IsCaptureFile = false;  // the loader factory knew the format and the file opened
  std::int64_t Frames = 0;     // frames read
  std::int64_t Filters = 0;    // filters added to the list by this reading
  bool Aborted = false;
  std::string ErrorText;       // why reading ended early; empty otherwise
};

// The label of a frame's comments: the lines joined by CR LF, cut after 64 code points.
std::string BeaconLabelOfComments(const std::vector<std::string>& Comments);

// The filter of one parsed frame by the rules above (label not set); unspecified when the frame
// gives none.
tFrameFilter FrameToFilter(const tParseMaster& Parse, bool IgnoreSYN, bool IgnoreICMP);

class tBeaconFile {
public:
  static constexpr std::size_t kMaxLabelCharacters = 64;

  explicit tBeaconFile(std::string BeaconFileName);
  tBeaconFile(const tBeaconFile&) = delete;
  tBeaconFile& operator=(const tBeaconFile&) = delete;

  // Whether the loader factory makes a reader for the file (format detected from its bytes).
  bool isValidFile() const;

  // Reads the file and adds its filters to FilterList.
  tBeaconReadResult DetermineFilterList();
  // Ends a running DetermineFilterList at the next frame (safe from another thread, for
  // instance from the progress handler); later readings then read nothing.
  void Abort() noexcept { abort_.store(true, std::memory_order_relaxed); }

  const std::string& Filename() const noexcept { return priv_filename_; }
  std::uint64_t FileSize() const noexcept { return priv_filesize_; }
  const tFilterSet& FilterList() const noexcept { return priv_filterlist_; }
  tFilterSet& FilterList() noexcept { return priv_filterlist_; }

  bool IgnoreSYN() const noexcept { return priv_ignoreSYN_; }
  void setIgnoreSYN(bool Value) noexcept { priv_ignoreSYN_ = Value; }
  bool IgnoreICMP() const noexcept { return priv_ignoreICMP_; }
  void setIgnoreICMP(bool Value) noexcept { priv_ignoreICMP_ = Value; }
  bool UseFrameCommentAsFilterLabel() const noexcept { return priv_commentAsLabel_; }
  void setUseFrameCommentAsFilterLabel(bool Value) noexcept { priv_commentAsLabel_ = Value; }

  void setOnBeaconsPercentProcessed(tOnAdvanceBeaconsPercentProcessed Handler) {
    EventOnBeaconsPercentProcessed_ = std::move(Handler);
  }

private:
  void ReportProgress(std::int64_t FileOffset);
  void ReadFrames(tTraceLoader& Loader, tBeaconReadResult& Result);

  tOnAdvanceBeaconsPercentProcessed EventOnBeaconsPercentProcessed_;
  std::string priv_filename_;
  std::uint64_t priv_filesize_ = 0;
  std::int32_t priv_percentageprocessed_ = 0;
  tFilterSet priv_filterlist_;
  bool priv_ignoreSYN_ = true;
  bool priv_ignoreICMP_ = false;
  bool priv_commentAsLabel_ = true;
  std::atomic<bool> abort_{false};
};

}  // namespace vvd
