// The desktop layer's name for the client core's signer lookups by device.
#pragma once

#include "vova/client/identity/signer_filters.h"

namespace vova::desktop {

using client::signer_except_device;
using client::signer_of_device;

}  // namespace vova::desktop
