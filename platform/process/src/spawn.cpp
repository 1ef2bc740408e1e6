#include "platform/spawn.hpp"

#include <signal.h>

namespace platform::process {

int spawn(pid_t& pid, const char* program, char* const argv[], char* const envp[], const SpawnOptions& options) {
    posix_spawnattr_t attr;
    if (const int rc = posix_spawnattr_init(&attr); rc != 0) return rc;
    sigset_t all;
    sigset_t none;
    sigfillset(&all);
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&attr, &all);
    posix_spawnattr_setsigmask(&attr, &none);
    short flags = POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK;
    if (options.newProcessGroup) {
        posix_spawnattr_setpgroup(&attr, 0);
        flags |= POSIX_SPAWN_SETPGROUP;
    }
    posix_spawnattr_setflags(&attr, flags);
    const int rc = options.searchPath ? ::posix_spawnp(&pid, program, options.fileActions, &attr, argv, envp)
                                      : ::posix_spawn(&pid, program, options.fileActions, &attr, argv, envp);
    posix_spawnattr_destroy(&attr);
    return rc;
}

}  // namespace platform::process
