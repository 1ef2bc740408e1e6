/*
 * Starts a program through posix_spawn with a clean signal state and returns 0 or an error number,
 * leaving errno out of it. Argument and environment strings are first copied into arrays that end
 * in null; these and the spawn attributes must stay alive until the spawn call returns.
 */
#include "platform/spawn.hpp"

#include <signal.h>

#include <cerrno>

extern char** environ;

namespace platform::process {
namespace {

// The null-terminated array of C strings that exec takes.
class CStrings {
public:
    // The pointers are taken after the strings have moved into the member, and they stay valid
    // while that vector is left unchanged.
    explicit CStrings(std::vector<std::string> items) : strings_(std::move(items)) {
        for (auto& s : strings_) pointers_.push_back(s.data());
        pointers_.push_back(nullptr);
    }
    char* const* get() const noexcept { return pointers_.data(); }

private:
    std::vector<std::string> strings_;
    std::vector<char*> pointers_;
};

std::vector<std::string> entries(const std::map<std::string, std::string>& environment) {
    std::vector<std::string> out;
    for (const auto& [name, value] : environment) out.push_back(name + "=" + value);
    return out;
}

}  // namespace

int spawn(pid_t& pid, const std::vector<std::string>& argv, const SpawnOptions& options) {
    if (argv.empty()) return EINVAL;
    const CStrings args(argv);
    const CStrings env(options.environment ? entries(*options.environment) : std::vector<std::string>{});
    // An empty map gives the child an empty environment; an unset option passes on the caller's.
    char* const* envp = options.environment ? env.get() : environ;

    posix_spawnattr_t attr;
    if (const int rc = posix_spawnattr_init(&attr); rc != 0) return rc;
    sigset_t all;
    sigset_t none;
    sigfillset(&all);
    sigemptyset(&none);
    // Ignored signals and the blocked mask survive exec, so both are reset explicitly.
    posix_spawnattr_setsigdefault(&attr, &all);
    posix_spawnattr_setsigmask(&attr, &none);
    short flags = POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK;
    if (options.newProcessGroup) {
        // Group 0 makes the child lead a group numbered by its own pid.
        posix_spawnattr_setpgroup(&attr, 0);
        flags |= POSIX_SPAWN_SETPGROUP;
    }
    posix_spawnattr_setflags(&attr, flags);
    const char* program = argv[0].c_str();
    const int rc = options.searchPath ? ::posix_spawnp(&pid, program, options.fileActions, &attr, args.get(), envp)
                                      : ::posix_spawn(&pid, program, options.fileActions, &attr, args.get(), envp);
    posix_spawnattr_destroy(&attr);
    return rc;
}

}  // namespace platform::process
