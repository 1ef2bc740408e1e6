// The WebSocket client on its own: URL parsing, the opening bound, large
// and fragmented messages, and ends of connections at awkward moments.
#include <gtest/gtest.h>

#include <memory>

#include "testkit/scripted_ws_server.hpp"
#include "platform/websocket.hpp"

using platform::websocket::Url;
using platform::websocket::WebSocket;
using namespace std::chrono_literals;

namespace {

// Writes each event down as a string, so that a test can compare the whole sequence and notice an
// extra or misplaced event.
struct Recorder : platform::websocket::Delegate {
    void webSocketDidOpen() override { events.push_back("open"); }
    void webSocketDidClose(const std::optional<std::string>& error) override {
        events.push_back("closed");
        closeError = error;
    }
    void webSocketDidReceiveText(std::string_view text) override {
        events.push_back("text");
        texts.emplace_back(text);
        // Runs last, after the text has been copied: the callback may destroy the socket, and the
        // view does not outlive the event.
        if (onText) onText();
    }
    void webSocketDidReceiveData(std::span<const std::uint8_t> data) override {
        events.push_back("data:" + std::to_string(data.size()));
    }
    // True only while the close is the latest event; anything reported after it makes this false.
    bool closed() const { return !events.empty() && events.back() == "closed"; }

    std::vector<std::string> events;
    std::vector<std::string> texts;
    std::optional<std::string> closeError;
    std::function<void()> onText;
};

// A socket opened to a scripted server, its events recorded.
struct OpenedSocket {
    OpenedSocket() {
        ws->setDelegate(&r);
        ws->open();
        // Waits for any first event, be it "open" or "closed". EXPECT is used because ASSERT
        // returns from the function, which a constructor does not allow.
        EXPECT_TRUE(testkit::runMainLoopUntil([&] { return r.events.size() == 1; }));
    }
    testkit::ScriptedWsServer server;
    // Declared after the server, whose address it needs. The recorder below is destroyed before
    // the socket, whose destructor makes no call to the delegate.
    std::unique_ptr<WebSocket> ws = WebSocket::create(server.url());
    Recorder r;
};

}  // namespace

TEST(UrlTest, ParsesWhatASocketNeedsAndRejectsNonUrls) {
    struct Case { const char* text; bool ok; const char* scheme; const char* host; int port; const char* target; };
    // A port of -1 stands for none in the URL. The good rows show that the scheme is lowercased
    // but the host is not, that user info and fragment are dropped, that an empty path becomes "/"
    // and that "host:" counts as no port. A relative path parses with an empty scheme, which
    // open() refuses later. Among the bad rows, 99999 is beyond the 16-bit range of a port.
    const Case cases[] = {
        {"ws://127.0.0.1:6800/jsonrpc", true, "ws", "127.0.0.1", 6800, "/jsonrpc"},
        {"HTTPS://Example.org/rpc?x=1#frag", true, "https", "Example.org", -1, "/rpc?x=1"},
        {"wss://[::1]:443", true, "wss", "::1", 443, "/"},
        {"http://user:pw@host:80/p", true, "http", "host", 80, "/p"},
        {"ws://host:/p", true, "ws", "host", -1, "/p"},
        {"relative/path", true, "", "", -1, "relative/path"},
        {"ftp://h/x", true, "ftp", "h", -1, "/x"},
        {"", false}, {"ws://host with blank/", false}, {"ws://h/\x01", false}, {"ws://h/%zz", false},
        {"ws://h/%4", false}, {"ws://h:99999/", false}, {"ws://h:12a/", false}, {"ws://[::1/", false},
        {"ws://h/\xc3\xa9", false}, {"ws://h/<x>", false},
    };
    for (const auto& c : cases) {
        const auto url = Url::parse(c.text);
        ASSERT_EQ(url.has_value(), c.ok) << c.text;
        if (!url) {
            // create() goes through the same parser, so it has to refuse the same texts.
            EXPECT_EQ(WebSocket::create(c.text), nullptr);
            continue;
        }
        EXPECT_EQ(url->scheme, c.scheme) << c.text;
        EXPECT_EQ(url->host, c.host) << c.text;
        EXPECT_EQ(url->port ? int(*url->port) : -1, c.port) << c.text;
        EXPECT_EQ(url->target, c.target) << c.text;
    }
}

TEST(WebSocketTest, StalledHandshakeEndsAtTheOpeningBound) {
    testkit::ScriptedWsServer server({testkit::ScriptedWsServer::Handshake::stall});
    auto ws = WebSocket::create(server.url());
    Recorder r;
    ws->setDelegate(&r);
    // Has to precede open(), which hands the bound to the attempt.
    ws->setOpenTimeout(300ms);
    ws->open();
    ASSERT_TRUE(testkit::runMainLoopUntil([&] { return r.closed(); }));
    // The attempt never opened, so the close is the only event.
    EXPECT_EQ(r.events, std::vector<std::string>{"closed"});
    // ASSERT, because the next line dereferences the error.
    ASSERT_TRUE(r.closeError);
    EXPECT_NE(r.closeError->find("timed out"), std::string::npos) << *r.closeError;
}

TEST(WebSocketTest, TwentyMegabyteMessageArrivesWholeAndTheSocketStaysUsable) {
    OpenedSocket s;
    auto& server = s.server;
    auto& ws = s.ws;
    auto& r = s.r;
    std::string big(20u << 20, 'a');
    // Puts varying marks 4093 bytes apart. The step is odd, so the marks do not line up with
    // power-of-two blocks, and a lost, repeated or swapped block shows up in the comparison.
    for (std::size_t i = 0; i < big.size(); i += 4093) big[i] = static_cast<char>('b' + i % 20);
    server.sendText(big);
    server.sendFragmentedText("after", 2);
    server.sendBinary(std::string(3, 'x'));
    // The open event plus three messages; the longer limit leaves time for 20 MiB.
    ASSERT_TRUE(testkit::runMainLoopUntil([&] { return r.events.size() == 4; }, 30s));
    EXPECT_EQ(r.events, (std::vector<std::string>{"open", "text", "text", "data:3"}));
    // Compared inside EXPECT_TRUE so that a failure does not print both 20 MiB strings.
    EXPECT_TRUE(r.texts.at(0) == big);
    // Sent as fragments but reported as one text.
    EXPECT_EQ(r.texts.at(1), "after");
    const std::string hello = "hello";
    ws->sendBinary(std::span(reinterpret_cast<const std::uint8_t*>(hello.data()), hello.size()));
    ws->sendText("text too");
    ASSERT_TRUE(testkit::runMainLoopUntil([&] { return server.receivedCount() == 2; }));
    EXPECT_TRUE(server.received().at(0).binary);
    EXPECT_EQ(server.received().at(0).text, "hello");
    EXPECT_FALSE(server.received().at(1).binary);
}

TEST(WebSocketTest, SendingWhileNotOpenIsDroppedAndOpeningTwiceIsIgnored) {
    testkit::ScriptedWsServer server;
    auto ws = WebSocket::create(server.url());
    Recorder r;
    ws->setDelegate(&r);
    // There is no connection yet, so this is dropped.
    ws->sendText("before open");
    ws->close();  // nothing to close
    ws->open();
    ws->open();
    // The connection exists but is still opening, and the message must not be held until it opens.
    ws->sendText("while opening");
    ASSERT_TRUE(testkit::runMainLoopUntil([&] { return !r.events.empty(); }));
    // Gives a second connection or a late message time to show up before the checks below.
    testkit::runMainLoopFor(50ms);
    EXPECT_EQ(r.events, std::vector<std::string>{"open"});
    EXPECT_EQ(server.tcpConnectionCount(), 1u);
    EXPECT_EQ(server.receivedCount(), 0u);
    ws->close();
    // close() has already left the open phase, so this is dropped while the closing handshake
    // runs.
    ws->sendText("while closing");
    ASSERT_TRUE(testkit::runMainLoopUntil([&] { return r.closed(); }));
    // A requested close carries no error.
    EXPECT_FALSE(r.closeError);
    EXPECT_EQ(server.receivedCount(), 0u);
}

TEST(WebSocketTest, DelegateMayDestroyTheSocketInsideAnEvent) {
    testkit::ScriptedWsServer server;
    auto ws = WebSocket::create(server.url());
    Recorder r;
    // Destroys the socket while its own text event is still on the stack. The event holds the Impl
    // and the read handler holds the connection, so both outlast the callback.
    r.onText = [&] { ws.reset(); };
    ws->setDelegate(&r);
    ws->open();
    ASSERT_TRUE(testkit::runMainLoopUntil([&] { return r.events.size() == 1; }));
    server.sendText("one");
    server.sendText("two");
    ASSERT_TRUE(testkit::runMainLoopUntil([&] { return !ws; }));
    // Time in which "two" would arrive if reading went on.
    testkit::runMainLoopFor(100ms);
    EXPECT_EQ(r.events, (std::vector<std::string>{"open", "text"}));
    // Destroying the socket also cuts the TCP connection, which the server notices.
    EXPECT_TRUE(testkit::runMainLoopUntil([&] { return !server.isConnected(); }));
}

TEST(WebSocketTest, TextThatIsNotUtf8CostsOnlyItsBadBytes) {
    OpenedSocket s;
    auto& server = s.server;
    auto& ws = s.ws;
    auto& r = s.r;
    // Reads that end inside a frame header, inside a character and at a
    // fragment boundary that cuts a character.
    const std::string whole = testkit::frameBytes(true, 1, "caf\xE9 \xE2\x82\xAC");
    // The first frame is five bytes and ends in E2. The next piece is one byte of the second
    // frame's header, and the last brings 82 AC, which complete the character, and FF, which
    // becomes '?'.
    const std::string fragments = testkit::frameBytes(false, 1, "ab\xE2") + testkit::frameBytes(true, 0, "\x82\xAC\xFF");
    server.sendRaw({whole.substr(0, 1), whole.substr(1, 7), whole.substr(8), fragments.substr(0, 5),
                    fragments.substr(5, 1), fragments.substr(6)});
    server.sendText("plain");
    ASSERT_TRUE(testkit::runMainLoopUntil([&] { return r.texts.size() == 3; }));
    EXPECT_EQ(r.texts, (std::vector<std::string>{"caf? \xE2\x82\xAC", "ab\xE2\x82\xAC?", "plain"}));
    // A close caused by the bad bytes might come after the texts, so the loop runs a little longer
    // before the events are compared.
    testkit::runMainLoopFor(50ms);
    EXPECT_EQ(r.events, (std::vector<std::string>{"open", "text", "text", "text"}));
    ws->sendText("still open");
    ASSERT_TRUE(testkit::runMainLoopUntil([&] { return server.receivedCount() == 1; }));
}
