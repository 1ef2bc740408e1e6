// aria2's global statistics.
#pragma once

#include <cstdint>
#include <optional>

#include "Linkwell/Aria2Speed.hpp"
#include "Linkwell/Export.hpp"

class Linkwell;
struct LinkwellTestAccess;

// A plain value. Every field is optional; a status made from a reply has all
// five present. Callers may read and assign every field.
class LINKWELL_EXPORT Aria2GlobalStatus {
public:
    std::optional<Aria2Speed> speed;
    std::optional<std::int64_t> numberOfActiveTask;
    std::optional<std::int64_t> numberOfWaitingTask;
    std::optional<std::int64_t> numberOfStoppedTask;
    std::optional<std::int64_t> numberOfTotalStoppedTask;

private:
    friend class Linkwell;
    friend struct LinkwellTestAccess;
    Aria2GlobalStatus() = default;
};
