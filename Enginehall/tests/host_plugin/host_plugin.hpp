// A host's own library that reaches Enginehall through itself, as an app
// core or a plugin does: the program links (or loads) this library, and
// only this library links Enginehall.
#pragma once

extern "C" {

// What one run of the plugin saw.
struct HostPluginRun {
    int downloaded;      // 1 when the download completed
    double slowestMs;    // the slowest of the idle host calls
};

// Starts an engine on `dir` (with `eventPoll` as "event-poll" unless
// null), downloads `url` into it, times host calls while the engine idles,
// and stops it. 0 when the engine started and stopped.
__attribute__((visibility("default"))) int hostPluginRun(const char* dir, const char* url, const char* eventPoll,
                                                         HostPluginRun* run);
using HostPluginRunFn = int (*)(const char*, const char*, const char*, HostPluginRun*);
}
