// The video-page resolver: runs the outside program `you-get` on a page link
// and returns what it prints, parsed (`fetchData`), as it is (`fetchInfo`) or
// as its last complete line (`fetchUrl`).
//
//     if (auto resolver = Vidsnare::init()) {
//         if (auto result = resolver->fetchData("https://example.com/watch?v=1"))
//             std::cout << *result;
//     }
//
// Every fetch blocks its caller until `you-get` has exited and its output
// has ended. Runs of one object in single mode must not overlap; in
// multiply mode they may, from any threads.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "Vidsnare/Export.hpp"
#include "Vidsnare/VSResult.hpp"

namespace platform::process {
class Task;
struct Notification;
}  // namespace platform::process

enum class ProcessMode : std::uint8_t {
    single,    // each run keeps its child process, in place of the one kept before
    multiply,  // runs keep nothing
};

class VIDSNARE_EXPORT Vidsnare {
public:
    // Locates `you-get` with "/usr/bin/which you-get"; nothing when it is not
    // found. Blocks while the lookup runs.
    static std::unique_ptr<Vidsnare> init();
    ~Vidsnare();
    Vidsnare(const Vidsnare&) = delete;
    Vidsnare& operator=(const Vidsnare&) = delete;

    ProcessMode processMode = ProcessMode::single;

    // `you-get --json`, parsed; nothing when it printed nothing or no
    // document (a line telling why goes to standard output).
    std::optional<VSResult> fetchData(std::string_view fromLink);
    // `you-get --info`, unchanged; empty when it printed nothing.
    std::optional<std::string> fetchInfo(std::string_view fromLink);
    // The last complete line of `you-get --url`; nothing when the output
    // holds no newline.
    std::optional<std::string> fetchUrl(std::string_view fromLink);

private:
    struct Run;
    friend struct VidsnareTestAccess;

    Vidsnare();
    // init() with another lookup command in place of "/usr/bin/which you-get".
    static std::unique_ptr<Vidsnare> locate(const std::string& lookupCommand);
    std::optional<std::string> fetch(std::string_view option, std::string_view link);
    std::optional<std::string> runCommand(const std::string& command);
    void appendAvailableOutput(Run& run, const platform::process::Notification& note);
    void onTaskTerminated(Run& run, const platform::process::Notification& note);

    std::string bin;
    std::shared_ptr<platform::process::Task> task;
};
