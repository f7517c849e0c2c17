#include "anonymization/anonymize_parameters.h"

namespace vvd {

void tAnonymizeParameters::initialize() {
  // The two automatic modes belong to the form's state, not to the defaults.
  const bool ipv4AutoMode = IPV4AddressAutoMode;
  const bool ipv6AutoMode = IPV6AddressAutoMode;
  *this = tAnonymizeParameters{};
  IPV4AddressAutoMode = ipv4AutoMode;
  IPV6AddressAutoMode = ipv6AutoMode;
}

}  // namespace vvd
