/*
 * Runs shell command lines and turns what they print into text. The lookup in locate() and the
 * three fetches all pass through runCommand, which fills a Run on its stack while the run loop
 * delivers the child's notifications. The lookup must come first, because it stores the program
 * path in `bin`, from which fetch() builds each later command. Besides `bin`, runs share only
 * `task`, which is written in single mode.
 */
#include "Vidsnare/Vidsnare.hpp"

#include <cstdio>
#include <cstdlib>
#include <map>
#include <system_error>

#include "model.hpp"
#include "output.hpp"
#include "platform/json.hpp"
#include "platform/process.hpp"
#include "utf8_stream.hpp"

namespace process = platform::process;
using namespace vidsnare::detail;

namespace {

constexpr const char* kLocateCommand = "/usr/bin/which you-get";
constexpr const char* kShell = "/bin/sh";
constexpr const char* kAppendedPath = "/usr/local/bin";

void writeLine(const std::string& text) {
    std::printf("%s\n", text.c_str());
    // Flushed so that the line appears at once even when standard output is a pipe or file.
    std::fflush(stdout);
}

// The extra directory goes last, so the caller's own come first in the search: "/usr/bin" becomes
// "/usr/bin:/usr/local/bin". Without a PATH it stands alone.
std::map<std::string, std::string> childEnvironment() {
    const char* path = std::getenv("PATH");
    return {
        {"PATH", path ? std::string(path) + ":" + kAppendedPath : std::string(kAppendedPath)},
        {"LC_CTYPE", "en_US.UTF-8"},
    };
}

}  // namespace

// What one run of a command holds; nothing of it outlives the run.
struct Vidsnare::Run {
    // The observers hold this object's address, so it must stay in place until both are removed.
    std::shared_ptr<process::Task> child;
    std::shared_ptr<process::FileHandle> reader;
    std::string output;
    // Kept across reads, because a read may end in the middle of a multi-byte character.
    Utf8Stream decoder;
    bool outputEnded = false;
    process::NotificationCenter::Token dataObserver;
    process::NotificationCenter::Token exitObserver;
};

Vidsnare::Vidsnare() = default;
Vidsnare::~Vidsnare() = default;

std::unique_ptr<Vidsnare> Vidsnare::init() { return locate(kLocateCommand); }

std::unique_ptr<Vidsnare> Vidsnare::locate(const std::string& lookupCommand) {
    // make_unique cannot reach the private constructor.
    std::unique_ptr<Vidsnare> resolver(new Vidsnare());
    const auto found = resolver->runCommand(lookupCommand);
    if (!found || found->empty()) return nullptr;
    std::string path = *found;
    // Removes every newline, above all the one that ends the printed path, which would otherwise
    // become part of the quoted program name.
    std::erase(path, '\n');
    resolver->bin = std::move(path);
    return resolver;
}

std::optional<std::string> Vidsnare::fetch(std::string_view option, std::string_view link) {
    const auto program = shellQuoted(bin);
    // Unquoted, a link such as "?v=1&t=2" would be cut at the "&" by the shell.
    const auto page = shellQuoted(link);
    if (!program || !page) return std::nullopt;  // a NUL byte cannot reach you-get
    return runCommand(*program + " " + std::string(option) + " " + *page);
}

std::optional<VSResult> Vidsnare::fetchData(std::string_view fromLink) {
    const auto output = fetch("--json", fromLink);
    // The exit status is not consulted; only the output decides.
    if (!output || output->empty()) {
        writeLine("you-get fetch data failed.");
        return std::nullopt;
    }
    const auto parsed = platform::json::parse(cleanOutput(*output));
    if (!parsed) {
        writeLine(parsed.error());
        return std::nullopt;
    }
    return parseResult(parsed.value());
}

std::optional<std::string> Vidsnare::fetchInfo(std::string_view fromLink) {
    // A run that failed also becomes "", so the returned optional always holds a value.
    return fetch("--info", fromLink).value_or("");
}

std::optional<std::string> Vidsnare::fetchUrl(std::string_view fromLink) {
    const auto output = fetch("--url", fromLink);
    return output ? lastCompleteLine(*output) : std::nullopt;
}

std::optional<std::string> Vidsnare::runCommand(const std::string& command) {
    auto child = std::make_shared<process::Task>();
    // Set before launch; the child stays referenced here after the run, until the next one
    // replaces it.
    if (processMode == ProcessMode::single) task = child;

    child->setLaunchPath(kShell);
    child->setArguments({"-c", command});
    child->setEnvironment(childEnvironment());
    std::shared_ptr<process::Pipe> pipe;
    try {
        pipe = std::make_shared<process::Pipe>();
    } catch (const std::system_error&) {
        return std::nullopt;  // out of descriptors: nothing can run
    }
    child->setStandardOutput(pipe);

    Run run;
    run.child = child;
    run.reader = pipe->fileHandleForReading();
    // One request brings one notification, so appendAvailableOutput asks again after each read.
    run.reader->waitForDataInBackgroundAndNotify();

    auto& center = process::NotificationCenter::defaultCenter();
    run.dataObserver = center.addObserver(process::FileHandleDataAvailableNotification, run.reader.get(),
                                          [this, &run](const process::Notification& note) {
                                              appendAvailableOutput(run, note);
                                          });
    // Both observers are in place before launch, so even a child that exits at once is noticed.
    run.exitObserver = center.addObserver(process::TaskDidTerminateNotification, child.get(),
                                          [this, &run](const process::Notification& note) {
                                              onTaskTerminated(run, note);
                                          });

    std::optional<std::string> result;
    if (child->launch()) {
        child->waitUntilExit();
        auto& loop = process::RunLoop::current();
        // The child can exit while its last output is still in the pipe; the loop goes on until an
        // empty read marks the end, or until runOnce() returns false.
        while (!run.outputEnded && loop.runOnce()) {
        }
        // A launched child that prints nothing gives "", while a failed launch leaves the result
        // absent.
        result = std::move(run.output);
    }
    // The handlers refer to `run`, so they must be gone before it is destroyed. A handler that has
    // removed itself has already set its token to null.
    center.removeObserver(run.dataObserver);
    center.removeObserver(run.exitObserver);
    return result;
}

void Vidsnare::appendAvailableOutput(Run& run, const process::Notification&) {
    const std::string bytes = run.reader->availableData();
    // An empty read is the end of the output: no further data is requested, and the flag releases
    // the loop in runCommand.
    if (bytes.empty()) {
        run.decoder.finish();
        run.outputEnded = true;
        process::NotificationCenter::defaultCenter().removeObserver(run.dataObserver);
        run.dataObserver = nullptr;
        return;
    }
    run.decoder.decode(bytes, run.output);
    run.reader->waitForDataInBackgroundAndNotify();
}

// Does not end the run, since output may still follow the exit; only the end of the output does.
void Vidsnare::onTaskTerminated(Run& run, const process::Notification&) {
    process::NotificationCenter::defaultCenter().removeObserver(run.exitObserver);
    run.exitObserver = nullptr;
}
