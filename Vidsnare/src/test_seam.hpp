// What the library's tests read of its state (library-internal).
#pragma once

#include <cstddef>

#include "Vidsnare/Export.hpp"

namespace vidsnare::detail {

// Exported for the tests, which link the shipped library: the number of
// observers registered with the notification centre of the library's own
// copy of platform/process (a run registers while its child lives).
VIDSNARE_EXPORT std::size_t processObserverCount();

}  // namespace vidsnare::detail
