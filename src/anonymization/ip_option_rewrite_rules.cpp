// IPv4 options that name addresses: loose and strict source routes, record route and time
// stamps with addresses. Each address gets the replacement of the header's addresses, so a
// route still ends at the (replaced) destination; a record slot or a time-stamp address that is
// still 0.0.0.0 is no address yet and stays.
#include "anonymization/layer_rewrite_rules.h"

#include "assembly/ip_assemblers.h"

namespace vvd {

void tLayerRewriter::ipv4OptionAddresses(tIPv4Assembler& ip) {
  for (tIPv4Option& option : ip.OptionList()) {
    if (option.Malformed) continue;  // written back as it stood
    for (tIPv4Address& address : option.RouteRecords)
      if (!address.isZeroAddress()) address = manager_.getReplacementForAddress(address);
    for (tIPv4Timestamp& record : option.TimestampRecords)
      if (!record.address.isZeroAddress()) record.address = manager_.getReplacementForAddress(record.address);
  }
}

}  // namespace vvd
