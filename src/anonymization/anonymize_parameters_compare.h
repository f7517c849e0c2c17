#pragma once
// Field-by-field comparison of two anonymisation configurations, for checks that a copy or a
// stored form holds exactly what was meant ("did the settings change?", round trips).
//
// Stricter than the pair types' own equality, which ignores direction: here a replacement pair
// "a=b" differs from "b=a", lists must hold the same entries in the same order, and every
// address is compared with its prefix length.
#include <string_view>
#include <vector>

#include "anonymization/anonymize_parameters.h"

namespace vvd {

// The names of the fields that differ, in declaration order; empty when the two are equal.
std::vector<std::string_view> DifferingParameterFields(const tAnonymizeParameters& a, const tAnonymizeParameters& b);

inline bool SameParameters(const tAnonymizeParameters& a, const tAnonymizeParameters& b) {
  return DifferingParameterFields(a, b).empty();
}

}  // namespace vvd
