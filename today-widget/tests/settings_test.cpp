// The endpoint URL and the choice of suite, as a table of settings.
#include <gtest/gtest.h>

#include "Tovel.hpp"
#include "TovelUserDefault.hpp"
#include "widget_test_support.hpp"

using nlohmann::json;

namespace {

// Tests write the settings suites, then check what the widget derives from them: the endpoint URL,
// the active suite, the client in the shared holder, or the reason an endpoint is refused. The
// holder outlives a single test and keeps the client it was made with, so it is dropped before and
// after each test, and a test writes its settings before first asking for it.
class WidgetSettings : public ::testing::Test {
protected:
    void SetUp() override {
        widget_test::useFreshSettings();
        Tovel::resetSharedForTesting();
    }
    void TearDown() override { Tovel::resetSharedForTesting(); }
};

}  // namespace

TEST_F(WidgetSettings, UrlAndSuiteFollowTheSettings) {
    const json server = {{"RPCServerEnabledSSL", true}, {"RPCServerHost", "example.test"},
                         {"RPCServerPort", "6800"},     {"RPCServerPath", "/jsonrpc"}};
    struct Case {
        const char* what;
        // A null document leaves the suite without a file, while an empty object is a suite
        // without keys.
        json main, builtin, external;
        const char* url;
        std::string_view suite;
    };
    const Case cases[] = {
        {"TLS, host, port and path, joined in order", json::object(), json::object(), server,
         "https://example.test:6800/jsonrpc", TovelUserDefault::externalSuiteName},
        {"nothing set", json(), json(), json(), "http://:", TovelUserDefault::externalSuiteName},
        {"a path without a leading slash follows the port directly", json::object(), json::object(),
         {{"RPCServerHost", "h"}, {"RPCServerPort", "1"}, {"RPCServerPath", "rpc"}}, "http://h:1rpc",
         TovelUserDefault::externalSuiteName},
        {"embedded engine selects the builtin suite", {{"UseEmbeddedAria2", true}},
         {{"RPCServerHost", "127.0.0.1"}, {"RPCServerPort", "16800"}, {"RPCServerPath", "/jsonrpc"}}, server,
         "http://127.0.0.1:16800/jsonrpc", TovelUserDefault::builtinSuiteName},
        {"UseEmbeddedAria2 as text is not true", {{"UseEmbeddedAria2", "true"}}, {{"RPCServerHost", "b"}}, server,
         "https://example.test:6800/jsonrpc", TovelUserDefault::externalSuiteName},
        {"UseEmbeddedAria2 false", {{"UseEmbeddedAria2", false}}, {{"RPCServerHost", "b"}}, server,
         "https://example.test:6800/jsonrpc", TovelUserDefault::externalSuiteName},
        {"SSL as a number is not true; a numeric port counts as absent", json::object(), json::object(),
         {{"RPCServerEnabledSSL", 1}, {"RPCServerHost", "h"}, {"RPCServerPort", 6800}}, "http://h:",
         TovelUserDefault::externalSuiteName},
        {"texts are not trimmed or escaped", json::object(), json::object(),
         {{"RPCServerHost", " h "}, {"RPCServerPort", "80 "}, {"RPCServerPath", "/a b?c"}}, "http:// h :80 /a b?c",
         TovelUserDefault::externalSuiteName},
    };
    // The holder is not reset between rows, so both functions must follow the settings as they are
    // at the call.
    for (const auto& c : cases) {
        widget_test::writeSuites(c.main, c.builtin, c.external);
        EXPECT_EQ(rpcServerURL(), c.url) << c.what;
        EXPECT_EQ(activeSuite().name(), c.suite) << c.what;
    }
}

TEST_F(WidgetSettings, HolderIsMadeOnceAndHasNoClientForAUrlThatDoesNotParse) {
    widget_test::writeSuites(json::object(), json(), {{"RPCServerHost", "bad host"}, {"RPCServerPort", "1"}});
    auto holder = Tovel::shared();
    ASSERT_NE(holder, nullptr);
    EXPECT_EQ(holder->rpc, nullptr);
    EXPECT_EQ(Tovel::shared(), holder);

    // A later change reaches only a new process (here: a new holder).
    widget_test::writeSuites(json::object(), json(), widget_test::endpoint(6800));
    // The endpoint is valid by now, but the holder made from the bad one is still in use.
    EXPECT_EQ(Tovel::shared()->rpc, nullptr);
    Tovel::resetSharedForTesting();
    EXPECT_NE(Tovel::shared()->rpc, nullptr);
}

TEST_F(WidgetSettings, ControllerKeepsTheSuiteItWasMadeWith) {
    widget_test::writeSuites({{"UseEmbeddedAria2", true}}, json::object(), json::object());
    auto first = std::make_shared<TodayViewController>(std::nullopt, nullptr);
    widget_test::writeSuites({{"UseEmbeddedAria2", false}}, json::object(), json::object());
    auto second = std::make_shared<TodayViewController>(std::nullopt, nullptr);
    // Checked after the second write, so a controller that looked up its suite again would report
    // the external one here.
    EXPECT_EQ(first->defaults.name(), TovelUserDefault::builtinSuiteName);
    EXPECT_EQ(second->defaults.name(), TovelUserDefault::externalSuiteName);
    // The holder is common to both controllers although their suites differ.
    EXPECT_EQ(first->tovel, second->tovel);
    EXPECT_EQ(first->numberOfActive, -1);
    EXPECT_EQ(first->timeToConnectAria, 4);
    // The countdown starts at the full timeToConnectAria.
    EXPECT_EQ(first->countdownTimeToConnectAria, 4);
    EXPECT_EQ(first->nibName(), "TodayViewController");
}

TEST_F(WidgetSettings, AnEndpointThatDoesNotParseIsExplainedByItsSuiteAndKeys) {
    // The main suite is empty in these cases, so the external suite is the one named. Its name is
    // a string_view, which needs the explicit std::string before it can be joined with +.
    const std::string external = "in suite " + std::string(TovelUserDefault::externalSuiteName) + ", ";
    struct Case {
        json server;
        std::string reason;
    };
    // Faults of single keys are joined by "; ", port before path: "65536" and "rpc" give two. When
    // no key is wrong by itself, the reason quotes the whole URL, with the escape byte shown as
    // "?".
    const Case cases[] = {
        {{{"RPCServerHost", "h"}, {"RPCServerPort", "0"}, {"RPCServerPath", "/rpc"}},
         external + "RPCServerPort \"0\" is not a port from 1 to 65535"},
        {{{"RPCServerHost", "h"}, {"RPCServerPort", "65536"}, {"RPCServerPath", "rpc"}},
         external + "RPCServerPort \"65536\" is not a port from 1 to 65535; RPCServerPath \"rpc\" does not start with \"/\""},
        // Neither key at fault alone: all three and what they make.
        {{{"RPCServerHost", "a\x1b[2Jb"}, {"RPCServerPort", "6800"}},
         external + "RPCServerHost, RPCServerPort and RPCServerPath make \"http://a?[2Jb:6800\", which is no URL"},
    };
    for (const auto& c : cases) {
        widget_test::writeSuites(json::object(), json(), c.server);
        EXPECT_EQ(invalidEndpointReason(), c.reason);
    }
}
