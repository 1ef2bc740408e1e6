/*
 * Picks the settings suite in force and builds the aria2 endpoint URL from it. A flag in the main
 * suite chooses between the builtin and the external suite, and both the URL and the failure text
 * read through that choice. The URL is joined without any check; invalidEndpointReason() looks for
 * the cause once no client could be made from it.
 */
#include "TovelUserDefault.hpp"

#include <algorithm>

#include "platform/terminal.hpp"

using platform::settings::Suite;

namespace {

bool isPort(const std::string& text) {
    // At most five digits reach std::stol, so it can neither throw nor overflow; "70000" gets
    // through here and fails the range below.
    if (text.empty() || text.size() > 5 || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return false;
    const long value = std::stol(text);
    return value >= 1 && value <= 65535;
}

// Values go to a terminal: shown as the widget shows any text.
std::string quoted(std::string_view key, const std::string& value) {
    return std::string(key) + " \"" + platform::views::printable(value) + "\"";
}

}  // namespace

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

std::string invalidEndpointReason() {
    const Suite& suite = activeSuite();
    const std::string port = suite.stringValue(TovelUserDefault::rpcServerPort).value_or("");
    const std::string path = suite.stringValue(TovelUserDefault::rpcServerPath).value_or("");
    std::string faults;
    if (!port.empty() && !isPort(port)) faults = quoted(TovelUserDefault::rpcServerPort, port) + " is not a port from 1 to 65535";
    if (!path.empty() && path.front() != '/') {
        if (!faults.empty()) faults += "; ";
        faults += quoted(TovelUserDefault::rpcServerPath, path) + " does not start with \"/\"";
    }
    // Neither check explains the failure, as with an empty host, so the whole URL is shown.
    if (faults.empty()) {
        faults = std::string(TovelUserDefault::rpcServerHost) + ", " + std::string(TovelUserDefault::rpcServerPort) +
                 " and " + std::string(TovelUserDefault::rpcServerPath) + " make \"" + platform::views::printable(rpcServerURL()) + "\", which is no URL";
    }
    return "in suite " + suite.name() + ", " + faults;
}
