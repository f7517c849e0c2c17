#include "loader/loader_factory.h"

#include "loader/format_detection.h"
#include "loader/pcap_loader.h"
#include "loader/pcapng_loader.h"
#include "loader/sniffer_cap_loader.h"
#include "loader/sniffer_enc_loader.h"

namespace vvd {

std::unique_ptr<tTraceLoader> CreateTraceLoader(const std::string& Filename, std::int32_t FileIndex,
                                                tCaptureFileType FileType) {
  if (FileType == cfUnknown) FileType = GetCaptureFileType(Filename);
  switch (FileType) {
    case cfPCAP: return std::make_unique<tPCAPLoader>(Filename, FileIndex);
    case cfPCAPng: return std::make_unique<tPCAPNGLoader>(Filename, FileIndex);
    case cfCAP: return std::make_unique<tCAPLoader>(Filename, FileIndex);
    case cfENC: return std::make_unique<tENCLoader>(Filename, FileIndex);
    case cfNone:
    case cfUnknown: return nullptr;
  }
  return nullptr;
}

}  // namespace vvd
