/*
 * Passes on the default notification centre's current observer count, unchanged.
 */
#include "test_seam.hpp"

#include "platform/process.hpp"

namespace vidsnare::detail {

std::size_t processObserverCount() { return platform::process::NotificationCenter::defaultCenter().observerCount(); }

}  // namespace vidsnare::detail
