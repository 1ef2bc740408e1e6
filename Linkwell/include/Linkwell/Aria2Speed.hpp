// A download and an upload speed in bytes per second.
#pragma once

#include <cstdint>
#include <string>
#include "Linkwell/Export.hpp"

class Linkwell;
class Aria2Task;
struct LinkwellTestAccess;

// A plain value. It is made only by the client's reply conversions; callers
// copy it and may assign both fields.
class LINKWELL_EXPORT Aria2Speed {
public:
    std::int64_t download = 0;  // bytes per second
    std::int64_t upload = 0;    // bytes per second

    // Display texts, e.g. "1.50 MB/s", "512 KB/s", "1 B/s", "0 KB/s".
    std::string downloadString() const;
    std::string uploadString() const;

private:
    friend class Linkwell;
    friend struct LinkwellTestAccess;
    Aria2Speed() = default;
    Aria2Speed(std::int64_t down, std::int64_t up) : download(down), upload(up) {}

    static std::string getStringBySpeed(std::int64_t bytesPerSecond);
};
