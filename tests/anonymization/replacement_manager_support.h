#pragma once
// What the replacement manager's tests share: address literals, parameters of an in-memory or
// kept run, and generators that repeat themselves.
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <string_view>

#include "anonymization/replacement_manager.h"
#include "base/random.h"
#include "support/test_support.h"

namespace vvd::test {

inline tMACAddress Mac(std::string_view text) {
  tMACAddress mac;
  mac.setfromString(text, ":");
  return mac;
}

inline tIPv4Address V4(std::string_view text) {
  tIPv4Address address;
  address.setValueFromString(text, 32);
  return address;
}

inline tIPv6Address V6(std::string_view text, std::uint8_t prefixLength = 64) {
  tIPv6Address address;
  address.setValueFromString(text, prefixLength);
  return address;
}

// Always the same 64 bits: every draw of Random(n) gives the same number.
class ConstantRandom final : public tRandomSource {
public:
  explicit ConstantRandom(std::uint64_t value = 0) : value_(value) {}
  std::uint64_t NextBits() override { return value_; }

private:
  std::uint64_t value_;
};

// Uniform draws of only four values: Random(n) gives 0 to 3 for n = 65536 (and 0 for small n),
// so random values collide often and the checks against collisions are tried for real.
class SmallRandom final : public tRandomSource {
public:
  explicit SmallRandom(std::uint64_t seed) : engine_(seed) {}
  std::uint64_t NextBits() override { return (engine_() & 3) << 48; }

private:
  std::mt19937_64 engine_;
};

// Parameters of a run in memory (the file is only the name that would be wiped).
inline tAnonymizeParameters MemoryRun() {
  tAnonymizeParameters p;
  p.ReplacementDBUseDiskFile = false;
  return p;
}

// Parameters of a run on a disk file that is kept and, from the second run on, not wiped.
inline tAnonymizeParameters KeptRun(bool firstRun) {
  tAnonymizeParameters p;
  p.ReplacementDBUseDiskFile = true;
  p.ReplacementDBKeepDiskFile = true;
  p.ReplacementDBWipeOnStart = firstRun;
  return p;
}

// A manager on a database file in its own temporary folder, with a seeded generator.
struct ManagerRun {
  explicit ManagerRun(const tAnonymizeParameters& parameters, std::uint64_t seed = 1)
      : manager(std::make_unique<tReplacementManager>((folder / "task.rdb").string(), parameters,
                                                      std::make_unique<tRandomGenerator>(seed))) {}
  ManagerRun(const tAnonymizeParameters& parameters, std::unique_ptr<tRandomSource> random)
      : manager(std::make_unique<tReplacementManager>((folder / "task.rdb").string(), parameters, std::move(random))) {}

  tReplacementManager* operator->() { return manager.get(); }
  tReplacementManager& operator*() { return *manager; }

  TempDir folder;  // made before the manager, removed after it
  std::unique_ptr<tReplacementManager> manager;
};

}  // namespace vvd::test
