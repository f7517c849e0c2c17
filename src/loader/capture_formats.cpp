/*
 * Holds the table of readable capture formats and answers lookups from it. An entry ties a format
 * to its signature check, a function that makes its reader and its extensions, so callers need not
 * know the reader classes.
 */
#include "loader/capture_formats.h"

#include "loader/pcap_loader.h"
#include "loader/pcapng_loader.h"
#include "loader/sniffer_cap_loader.h"
#include "loader/sniffer_enc_loader.h"

namespace vvd {

namespace {

// Gives each reader class a plain function, since the table stores a function pointer and a
// constructor's address cannot be taken.
template <typename Loader>
std::unique_ptr<tTraceLoader> Create(const std::string& Filename, std::int32_t FileIndex) {
  return std::make_unique<Loader>(Filename, FileIndex);
}

// The table's spans only point at these arrays, which therefore must live as long as it does.
constexpr std::string_view kENCExtensions[] = {"enc"};
constexpr std::string_view kCAPExtensions[] = {"cap"};
constexpr std::string_view kPCAPngExtensions[] = {"pcapng"};
// tcpdump's dump files are PCAP files.
constexpr std::string_view kPCAPExtensions[] = {"pcap", "dmp"};

const tCaptureFormat kFormats[] = {
    {cfENC, "Sniffer ENC", &tENCLoader::HasSignature, &Create<tENCLoader>, kENCExtensions},
    {cfCAP, "Sniffer CAP", &tCAPLoader::HasSignature, &Create<tCAPLoader>, kCAPExtensions},
    {cfPCAPng, "PCAPng", &tPCAPNGLoader::HasSignature, &Create<tPCAPNGLoader>, kPCAPngExtensions},
    {cfPCAP, "PCAP", &tPCAPLoader::HasSignature, &Create<tPCAPLoader>, kPCAPExtensions},
};

}  // namespace

std::span<const tCaptureFormat> CaptureFormats() noexcept { return kFormats; }

const tCaptureFormat* FindCaptureFormat(tCaptureFileType Type) noexcept {
  for (const auto& format : kFormats)
    if (format.Type == Type) return &format;
  return nullptr;
}

std::string CaptureFileExtensions() {
  std::string list;
  for (const auto& format : kFormats)
    for (std::string_view extension : format.Extensions) {
      // The comma goes before every extension but the first, giving enc,cap,pcapng,pcap,dmp.
      if (!list.empty()) list += ',';
      list += extension;
    }
  return list;
}

}  // namespace vvd
