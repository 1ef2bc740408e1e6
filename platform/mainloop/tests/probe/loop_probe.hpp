// A shared library built as the shipped ones are (hidden symbols, its
// dependencies kept inside), asking asio from its own code about the loop.
#pragma once

#include "loop_probe/Export.hpp"

namespace loop_probe {

// Whether asio, asked from inside this library, finds the calling thread
// running the main loop.
LOOP_PROBE_EXPORT bool mainLoopRunsHere();

// Whether a handler dispatched to the main loop from inside this library
// ran before the call returned.
LOOP_PROBE_EXPORT bool dispatchRanAtOnce();

}  // namespace loop_probe
