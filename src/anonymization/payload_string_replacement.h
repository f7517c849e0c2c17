#pragma once
// Replacement of texts and byte patterns inside an anonymised frame's payload.
#include <cstdint>
#include <span>
#include <vector>

#include "anonymization/anonymize_parameters.h"

namespace vvd {

// Applies every pair of PayloadReplacementStrings in list order to payload, each pair working on
// the result of the one before. Texts holding "|" are read as patterns with hex sections
// between "|" pairs ("|41 42 43|" is ABC); a pair whose search text is empty, or whose
// pattern is not valid, does nothing. Unless PayloadDoNotEnforceSameLength, the replacement is
// cut or padded with blanks to the search text's length. With PayLoadDoReplaceCaseInsensitve,
// ASCII letters match whatever their case (no locale). The result goes to out (its buffer is
// reused); payload and out must not overlap.
void ReplacePayloadStrings(std::span<const std::uint8_t> payload, const tAnonymizeParameters& parameters,
                           std::vector<std::uint8_t>& out);

}  // namespace vvd
