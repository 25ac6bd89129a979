// Windows has no built-in backend of the adapter functions: the adapters
// reach the program through ftd2xx.dll alone (or as COM ports).
#include "D2xx.h"

namespace d2xx {

bool BindKernelDriver() { return false; }

}  // namespace d2xx
