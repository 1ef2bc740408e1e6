// Starting a child process, the one way the system does it: through
// posix_spawn, with every signal at its default disposition and none
// blocked, whatever this process set for itself. (A host that embeds the
// engine ignores SIGPIPE and SIGCHLD; a child would otherwise inherit that.)
//
//     pid_t pid;
//     if (int rc = platform::process::spawn(pid, {"/bin/sh", "-c", "echo hi"}); rc != 0) ...  // rc: an errno value
#pragma once

#include <spawn.h>
#include <sys/types.h>

#include <map>
#include <string>
#include <vector>

namespace platform::process {

struct SpawnOptions {
    // The child's whole environment; this process's own when null.
    const std::map<std::string, std::string>* environment = nullptr;
    // Opened, duplicated or closed descriptors of the child; none when null.
    const posix_spawn_file_actions_t* fileActions = nullptr;
    // Look a program without "/" up on PATH (posix_spawnp).
    bool searchPath = false;
    // The child leads a process group of its own.
    bool newProcessGroup = false;
};

// Starts the program argv[0] with the arguments `argv` (argv[0] included).
// Returns 0 with the child's id in `pid`, or the error number (EINVAL for an
// empty `argv`).
int spawn(pid_t& pid, const std::vector<std::string>& argv, const SpawnOptions& options = {});

}  // namespace platform::process
