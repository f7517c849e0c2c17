#pragma once
// A corpus test that judges every frame of every capture may be cut into shards, each a test of
// its own that ctest runs beside the others: shard k of n holds a run of the captures in path
// order of about a n-th of their bytes (twins of one capture in several formats lie side by side).
#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <system_error>
#include <vector>

#include "support/test_support.h"

namespace vvd::test {

// The captures of shard Shard (from 0) of Shards: every capture of the corpus (CorpusCaptures)
// whose middle byte lies in the shard's share of all their bytes.
inline std::vector<std::filesystem::path> CorpusShard(int Shard, int Shards) {
  const std::vector<std::filesystem::path> all = CorpusCaptures();
  std::vector<std::uintmax_t> sizes;
  std::uintmax_t total = 0;
  for (const std::filesystem::path& path : all) {
    std::error_code error;
    const std::uintmax_t size = std::filesystem::file_size(path, error);
    sizes.push_back(error ? 0 : size);
    total += sizes.back();
  }
  std::vector<std::filesystem::path> chosen;
  std::uintmax_t before = 0;
  for (std::size_t k = 0; k < all.size(); ++k) {
    const std::uintmax_t middle = before + sizes[k] / 2;
    before += sizes[k];
    const int shard = total == 0 ? 0 : static_cast<int>(middle * static_cast<std::uintmax_t>(Shards) / total);
    if (std::min(shard, Shards - 1) == Shard) chosen.push_back(all[k]);
  }
  return chosen;
}

}  // namespace vvd::test
