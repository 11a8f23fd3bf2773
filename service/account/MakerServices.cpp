// The maker's services as this build names them.
#include "service/account/Account.h"
#include "service/account/Neighbours.h"

#if !defined(QZ_ACCOUNT_SERVICE) || !defined(QZ_UPDATE_LIST)
#error "QZ_ACCOUNT_SERVICE and QZ_UPDATE_LIST are settings of the build."
#endif

namespace orvane {
const char* const kAccountService = QZ_ACCOUNT_SERVICE;
namespace front {
const char* const kUpdateList = QZ_UPDATE_LIST;
} // namespace front
} // namespace orvane
