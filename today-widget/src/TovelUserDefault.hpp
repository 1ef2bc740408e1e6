// The settings the widget shares with the host application: three suites
// and the keys read from them, and the endpoint URL built from them.
#pragma once

#include <string>
#include <string_view>

#include "platform/settings.hpp"

// Holds the suite names and setting keys; never instantiated.
class TovelUserDefault {
public:
    TovelUserDefault() = delete;

    static constexpr std::string_view mainSuiteName = "group.brantoly.tovel.main";
    static constexpr std::string_view builtinSuiteName = "group.brantoly.tovel.builtin";
    static constexpr std::string_view externalSuiteName = "group.brantoly.tovel.external";

    // In the main suite.
    static constexpr std::string_view useEmbeddedAria2 = "UseEmbeddedAria2";
    // In the active suite.
    static constexpr std::string_view rpcServerEnabledSSL = "RPCServerEnabledSSL";
    static constexpr std::string_view rpcServerHost = "RPCServerHost";
    static constexpr std::string_view rpcServerPort = "RPCServerPort";
    static constexpr std::string_view rpcServerPath = "RPCServerPath";
    static constexpr std::string_view rpcServerSecret = "RPCServerSecret";
    static constexpr std::string_view todayTasksNumber = "TodayTasksNumber";
    static constexpr std::string_view todayEnableTasksSortedByProgress = "TodayEnableTasksSortedByProgress";
};

// The suites, each opened on first use and kept for the life of the process.
const platform::settings::Suite& mainSuite();
const platform::settings::Suite& builtinSuite();
const platform::settings::Suite& externalSuite();
// builtinSuite when the main suite's "UseEmbeddedAria2" reads true,
// externalSuite otherwise; read anew at each call.
const platform::settings::Suite& activeSuite();

// "http" or "https", "://", host, ":", port and path from the active suite,
// each part empty when absent; nothing is trimmed, escaped or checked.
std::string rpcServerURL();

// For a warning when rpcServerURL() gives no URL: the active suite and the
// server keys at fault, with their values (a port that is not a number
// from 1 to 65535, a path that does not start with "/"), or the suite and
// all three address keys when neither is at fault.
std::string invalidEndpointReason();
