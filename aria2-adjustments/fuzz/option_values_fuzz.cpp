// Values for the two option entries of our own, through
// aria2::changeGlobalOption on one engine. Input: the bytes before the first
// newline are the "max-connection-per-server" value, the rest the
// "min-split-size" value. Checked for every input:
//   - a value accepted alone is stored as the decimal text of a number in
//     the option's range, and storing that text again changes nothing;
//   - a value refused alone leaves the option as it was;
//   - both in one call are applied only when each is accepted alone, and
//     otherwise neither is.
#include <aria2/aria2.h>

#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

struct Limit {
    const char* name;
    long long min;
    long long max;
};

constexpr Limit kConnections{"max-connection-per-server", 1, 256};
constexpr Limit kSplit{"min-split-size", 262144, 1073741824};

aria2::Session* engine()
{
    static aria2::Session* session = [] {
        aria2::libraryInit();
        aria2::SessionConfig config;
        config.keepRunning = false;
        config.useSignalHandler = false;
        return aria2::sessionNew({}, config);
    }();
    return session;
}

void require(bool condition)
{
    if (!condition) {
        std::abort();
    }
}

bool inRangeDecimal(const std::string& text, const Limit& limit)
{
    long long v = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    return ec == std::errc() && end == text.data() + text.size() && std::to_string(v) == text &&
           v >= limit.min && v <= limit.max;
}

void reset(aria2::Session* s)
{
    require(aria2::changeGlobalOption(s, {{kConnections.name, "1"}, {kSplit.name, "1M"}}) == 0);
}

// Tries one value alone; true when accepted.
bool tryAlone(aria2::Session* s, const Limit& limit, const std::string& value)
{
    reset(s);
    const std::string before = aria2::getGlobalOption(s, limit.name);
    const int rv = aria2::changeGlobalOption(s, {{limit.name, value}});
    const std::string after = aria2::getGlobalOption(s, limit.name);
    if (rv != 0) {
        require(rv == -1 && after == before);
        return false;
    }
    require(inRangeDecimal(after, limit));
    require(aria2::changeGlobalOption(s, {{limit.name, after}}) == 0);
    require(aria2::getGlobalOption(s, limit.name) == after);
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    aria2::Session* s = engine();
    require(s != nullptr);
    const std::string input(reinterpret_cast<const char*>(data), size);
    const auto newline = input.find('\n');
    const std::string connections = input.substr(0, newline);
    const std::string split = newline == std::string::npos ? "" : input.substr(newline + 1);

    const bool connectionsOk = tryAlone(s, kConnections, connections);
    const bool splitOk = tryAlone(s, kSplit, split);

    reset(s);
    const int rv = aria2::changeGlobalOption(s, {{kConnections.name, connections}, {kSplit.name, split}});
    if (connectionsOk && splitOk) {
        require(rv == 0);
        require(inRangeDecimal(aria2::getGlobalOption(s, kConnections.name), kConnections));
        require(inRangeDecimal(aria2::getGlobalOption(s, kSplit.name), kSplit));
    } else {
        require(rv == -1);
        require(aria2::getGlobalOption(s, kConnections.name) == "1");
        require(aria2::getGlobalOption(s, kSplit.name) == "1048576");
    }
    return 0;
}
