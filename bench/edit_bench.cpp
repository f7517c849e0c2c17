// Entry point of the edit task for timing whole runs (bench/edit_vlan_vs_mervix.sh):
//
//   edit_bench --tag INPUT OUTPUT
//       writes OUTPUT as a microsecond PCAP file of Ethernet frames in which every frame of
//       INPUT (an Ethernet capture of any readable format) carries an 802.1Q tag (id 100) after
//       its addresses; frames too short for addresses are copied as they are.
//   edit_bench --untag INPUT OUTPUT_DIR
//       removes every VLAN tag of INPUT with the edit task into OUTPUT_DIR/untagged.pcapng and
//       prints "frames N" and "seconds S".
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "fileset/tracefile_entry.h"
#include "loader/loader_factory.h"
#include "loader/trace_loader.h"
#include "tasks/task_processor_edit.h"

namespace {

using namespace vvd;

// A PCAP file written through one large buffer.
class PcapOut {
public:
  explicit PcapOut(const std::string& name) : file_(std::fopen(name.c_str(), "wb")) {
    buffer_.reserve(kBuffer + 300'000);
    const std::uint32_t header[] = {0xA1B2C3D4, 0x00040002, 0, 0, 262'144, 1};
    Put(header, sizeof header);
  }
  ~PcapOut() {
    Drain();
    if (file_ != nullptr) std::fclose(file_);
  }
  bool ok() const { return file_ != nullptr && ok_; }
  void Record(std::uint32_t seconds, std::uint32_t micros, std::uint32_t captured, std::uint32_t wire) {
    const std::uint32_t header[] = {seconds, micros, captured, wire};
    Put(header, sizeof header);
  }
  void Put(const void* bytes, std::size_t size) {
    const auto* p = static_cast<const std::uint8_t*>(bytes);
    buffer_.insert(buffer_.end(), p, p + size);
    if (buffer_.size() >= kBuffer) Drain();
  }

private:
  static constexpr std::size_t kBuffer = std::size_t{4} << 20;
  void Drain() {
    if (file_ != nullptr && !buffer_.empty() && std::fwrite(buffer_.data(), 1, buffer_.size(), file_) != buffer_.size())
      ok_ = false;
    buffer_.clear();
  }
  std::FILE* file_;
  std::vector<std::uint8_t> buffer_;
  bool ok_ = true;
};

int Tag(const std::string& input, const std::string& output) {
  std::unique_ptr<tTraceLoader> loader = CreateTraceLoader(input, 0, cfUnknown);
  if (!loader || !loader->openFile()) {
    std::cerr << "cannot read " << input << "\n";
    return 1;
  }
  loader->readTraceFileheader();
  loader->setMaxBatchBytes(std::int64_t{1} << 20);
  PcapOut out(output);
  static constexpr std::uint8_t kTag[] = {0x81, 0x00, 0x00, 0x64};
  std::int64_t frames = 0;
  while (!loader->isEOF()) {
    const std::int64_t before = loader->Position();
    loader->readBatchFromDisk();
    for (std::int32_t i = 1; i <= loader->FramesAvailable(); ++i) {
      const tRawFrame* frame = loader->peekRawFrame(i);
      if (frame == nullptr) continue;
      const auto bytes = frame->Bytes();
      // The file's own (UTC) time: the reader moved it to local time by the offset it notes.
      const tFrameTimeStamp& stamp = frame->Timestamp();
      const std::int64_t shift = frame->UTCOffset() ? std::int64_t{*frame->UTCOffset()} * 60 : 0;
      const auto seconds = static_cast<std::uint32_t>(stamp.datetime.seconds - shift);
      const auto micros = static_cast<std::uint32_t>(stamp.nanoseconds / 1'000);
      const bool tagged = bytes.size() >= 12;
      const std::uint32_t extra = tagged ? 4 : 0;
      out.Record(seconds, micros, static_cast<std::uint32_t>(bytes.size()) + extra, frame->WireSize() + extra);
      if (tagged) {
        out.Put(bytes.data(), 12);
        out.Put(kTag, sizeof kTag);
        out.Put(bytes.data() + 12, bytes.size() - 12);
      } else {
        out.Put(bytes.data(), bytes.size());
      }
      ++frames;
    }
    loader->clearFramelist();
    if (loader->Position() == before) break;
  }
  if (!out.ok()) {
    std::cerr << "cannot write " << output << "\n";
    return 1;
  }
  std::cout << "frames " << frames << "\n";
  return 0;
}

int Untag(const std::string& input, const std::string& outputDir) {
  tIntelDBParameters database;
  database.DoNotUseIntelDB = true;
  tTracefileEntry entry(input, database, 0);
  tOutputlocation output;
  output.initialize(ltAbsoluteDirectory, input, outputDir, "untagged");
  tEditParameters parameters;
  parameters.RemoveVLANs = true;
  tTaskProcessorEdit task(&entry, output, parameters);
  task.setOnErrorProcessingFrame([](const tTracefileEntry*, std::uint64_t frame, tATErrorLocation, bool&) {
    std::cerr << "error at frame " << frame << "\n";
  });
  const auto start = std::chrono::steady_clock::now();
  const tTaskErrorCode result = task.Execute();
  const std::chrono::duration<double> seconds = std::chrono::steady_clock::now() - start;
  if (result != ecSuccess) {
    std::cerr << "edit failed\n";
    return 1;
  }
  std::cout << "frames " << task.FramesWritten() << "\nseconds " << seconds.count() << "\n";
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[1], "--tag") == 0) return Tag(argv[2], argv[3]);
  if (argc == 4 && std::strcmp(argv[1], "--untag") == 0) return Untag(argv[2], argv[3]);
  std::cerr << "usage: " << argv[0] << " --tag INPUT OUTPUT | --untag INPUT OUTPUT_DIR\n";
  return 2;
}
