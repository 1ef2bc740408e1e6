/*
 * Opens the shared settings suites on first use, picks the active one and joins its values into
 * the endpoint URL.
 */
#include "TovelUserDefault.hpp"

using platform::settings::Suite;

const Suite& mainSuite() {
    static const Suite suite{std::string(TovelUserDefault::mainSuiteName)};
    return suite;
}

const Suite& builtinSuite() {
    static const Suite suite{std::string(TovelUserDefault::builtinSuiteName)};
    return suite;
}

const Suite& externalSuite() {
    static const Suite suite{std::string(TovelUserDefault::externalSuiteName)};
    return suite;
}

const Suite& activeSuite() {
    return mainSuite().boolValue(TovelUserDefault::useEmbeddedAria2) ? builtinSuite() : externalSuite();
}

std::string rpcServerURL() {
    // The suite is picked once, so scheme, host, port and path come from the same one even if the
    // main suite's choice changes meanwhile. An absent value leaves its separators in place.
    const Suite& suite = activeSuite();
    std::string url = "http";
    if (suite.boolValue(TovelUserDefault::rpcServerEnabledSSL)) url += "s";
    url += "://";
    url += suite.stringValue(TovelUserDefault::rpcServerHost).value_or("");
    url += ":";
    url += suite.stringValue(TovelUserDefault::rpcServerPort).value_or("");
    url += suite.stringValue(TovelUserDefault::rpcServerPath).value_or("");
    return url;
}
