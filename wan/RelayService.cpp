// The maker's relay service as this build names it.
#include "wan/WanRecords.h"

#ifndef QZ_RELAY_SERVICE
#error "QZ_RELAY_SERVICE is a setting of the build."
#endif

namespace orvane {
const char* const kRelayService = QZ_RELAY_SERVICE;
} // namespace orvane
