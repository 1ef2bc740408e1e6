// The client against a scripted WebSocket server: envelopes, status,
// reply dispatch, notifications and the multi-step flows.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "client_fixture.hpp"
#include "test_access.hpp"

using nlohmann::json;
using Value = platform::json::Value;

namespace {

// Unwraps a platform Value to the nlohmann tree inside it, so that a whole envelope can be
// compared with a single equality test in which the order of object keys plays no part.
json node(const Value& v) { return v.node(); }

}  // namespace

// ---------------------------------------------------------------- envelopes

TEST_F(ScriptedClientTest, EveryOperationSendsItsEnvelopeAsOneBinaryMessage) {
    // One row of the table: an operation to call and the method, id and params it must produce.
    // The params leave out the token, which the loop puts in front, so a row holds just what the
    // operation itself contributes.
    struct Case {
        const char* name;
        std::function<void(Linkwell&)> call;
        const char* method;
        const char* id;
        json paramsAfterToken;
    };
    // The ten bytes of "d4:infodee". Base64 makes three full groups of them and one padded group,
    // 16 characters ending in "==", so the text fits on one line. How longer data is split has a
    // test of its own.
    const std::vector<std::uint8_t> torrent{'d', '4', ':', 'i', 'n', 'f', 'o', 'd', 'e', 'e'};
    const Linkwell::OptionSet dir{{"dir", "/data"}};
    // An empty OptionSet still adds an empty object, while a call without options adds nothing.
    // Torrent options follow an empty URI list, because params are told apart by position alone.
    // Speeds become text with a K suffix, 512 giving "512K" and -5 giving "-5K", but 0 goes as a
    // bare "0". The id is the method name without its prefix unless the caller passes its own, as
    // the last row does.
    const Case cases[] = {
        {"add one uri", [](Linkwell& c) { c.add(std::string("http://h/f")); }, "aria2.addUri", "addUri",
         json::array({json::array({"http://h/f"})})},
        {"add uris, empty options", [](Linkwell& c) { c.add(std::vector<std::string>{"u1", "u2"}, Linkwell::OptionSet{}); },
         "aria2.addUri", "addUri", json::array({json::array({"u1", "u2"}), json::object()})},
        {"add uri with options", [&](Linkwell& c) { c.add(std::string("u"), dir); }, "aria2.addUri", "addUri",
         json::array({json::array({"u"}), {{"dir", "/data"}}})},
        {"add torrent", [&](Linkwell& c) { c.add(std::span<const std::uint8_t>(torrent)); }, "aria2.addTorrent",
         "addTorrent", json::array({"ZDQ6aW5mb2RlZQ=="})},
        {"add torrent with options", [&](Linkwell& c) { c.add(std::span<const std::uint8_t>(torrent), dir); },
         "aria2.addTorrent", "addTorrent", json::array({"ZDQ6aW5mb2RlZQ==", json::array(), {{"dir", "/data"}}})},
        {"getUris", [](Linkwell& c) { c.getUris("g1"); }, "aria2.getUris", "getUris", json::array({"g1"})},
        {"tellActive", [](Linkwell& c) { c.tellActive(); }, "aria2.tellActive", "tellActive", json::array()},
        {"tellWaiting", [](Linkwell& c) { c.tellWaiting(); }, "aria2.tellWaiting", "tellWaiting", json::array({0, 100})},
        {"tellStopped", [](Linkwell& c) { c.tellStopped(); }, "aria2.tellStopped", "tellStopped", json::array({0, 100})},
        {"getGlobalStatus", [](Linkwell& c) { c.getGlobalStatus(); }, "aria2.getGlobalStat", "getGlobalStat", json::array()},
        {"removeActive", [](Linkwell& c) { c.removeActive("g2"); }, "aria2.remove", "remove", json::array({"g2"})},
        {"removeOther", [](Linkwell& c) { c.removeOther("g3"); }, "aria2.removeDownloadResult", "removeDownloadResult",
         json::array({"g3"})},
        {"clearCompletedErrorRemoved", [](Linkwell& c) { c.clearCompletedErrorRemoved(); }, "aria2.purgeDownloadResult",
         "purgeDownloadResult", json::array()},
        {"pause", [](Linkwell& c) { c.pause("g4"); }, "aria2.pause", "pause", json::array({"g4"})},
        {"pauseAll", [](Linkwell& c) { c.pauseAll(); }, "aria2.pauseAll", "pauseAll", json::array()},
        {"unpause", [](Linkwell& c) { c.unpause("g5"); }, "aria2.unpause", "unpause", json::array({"g5"})},
        {"unpauseAll", [](Linkwell& c) { c.unpauseAll(); }, "aria2.unpauseAll", "unpauseAll", json::array()},
        {"change", [](Linkwell& c) { c.change({{"max-concurrent-downloads", "3"}}); }, "aria2.changeGlobalOption",
         "changeGlobalOption", json::array({{{"max-concurrent-downloads", "3"}}})},
        {"globalSpeedLimit", [](Linkwell& c) { c.globalSpeedLimit(0, 512); }, "aria2.changeGlobalOption",
         "changeGlobalOption",
         json::array({{{"max-overall-download-limit", "0"}, {"max-overall-upload-limit", "512K"}}})},
        {"lowSpeedLimit", [](Linkwell& c) { c.lowSpeedLimit(-5, 1); }, "aria2.changeGlobalOption", "changeGlobalOption",
         json::array({{{"max-overall-download-limit", "-5K"}, {"max-overall-upload-limit", "1K"}}})},
        {"shutdown", [](Linkwell& c) { c.shutdown(false); }, "aria2.shutdown", "shutdown", json::array()},
        {"forceShutdown", [](Linkwell& c) { c.shutdown(true); }, "aria2.forceShutdown", "forceShutdown", json::array()},
        {"request with method only", [](Linkwell& c) { c.request(Aria2Method::getUris, {"g6"}); }, "aria2.getUris",
         "getUris", json::array({"g6"})},
        {"request with id", [](Linkwell& c) { c.request(Aria2Method::tellStatus, "my-id", {"g7", 1}); },
         "aria2.tellStatus", "my-id", json::array({"g7", 1})},
    };
    for (const auto& c : cases) {
        c.call(*client);
        // Must be read before nextSent, which moves sentSeen on. The index then finds the same
        // message again in the server's raw list, where the binary flag and the exact text with
        // its line breaks can still be checked.
        const auto index = sentSeen;
        const Value sent = nextSent();
        ASSERT_FALSE(sent.isNull()) << c.name;
        const auto message = server.received().at(index);
        EXPECT_TRUE(message.binary) << c.name;
        EXPECT_NE(message.text.find('\n'), std::string::npos) << c.name << ": not pretty-printed";
        // The params form an array, so order is part of the contract: the token comes first and
        // the row's params follow in the order given.
        json expectedParams = json::array({std::string("token:") + secret});
        for (const auto& p : c.paramsAfterToken) expectedParams.push_back(p);
        const json expected = {{"jsonrpc", "2.0"}, {"id", c.id}, {"method", c.method}, {"params", expectedParams}};
        EXPECT_EQ(node(sent), expected) << c.name;
    }
    EXPECT_TRUE(take().empty());  // sending calls no slot
}

// The bytes of each request are nlohmann's pretty form of the envelope's
// tree, whatever the secret, the id and the params hold.
TEST(ClientEnvelopeBytesTest, EachRequestIsThePrettyFormOfItsEnvelope) {
    // The method stands here without its "aria2." prefix, which is added when the expected
    // envelope is built. A null paramsAfterToken marks the torrent row; an empty array means
    // something else, namely that nothing follows the token.
    struct Case {
        std::function<void(Linkwell&)> call;
        std::string id;
        std::string method;
        json paramsAfterToken;
    };
    std::vector<std::uint8_t> torrent(100);
    // Gives 100 different bytes, since 37 is odd and the values are taken modulo 256: 11, 48, 85
    // and so on, with 270 wrapping to 14 at i = 7. Bytes above 127 are among them, so a mix-up of
    // signed and unsigned would show.
    for (std::size_t i = 0; i < torrent.size(); ++i) torrent[i] = static_cast<std::uint8_t>(i * 37 + 11);
    // Gathers what a JSON writer has to treat specially or leave alone: quote, backslash, slash,
    // control characters with and without a short escape, DEL, and UTF-8 sequences of two, three
    // and four bytes.
    const std::string escapes = "q\"b\\s/ \x01\x1f\x7f \b\f\n\r\t caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80";
    const Linkwell::OptionSet options{{"dir", "/home/\xc3\xa9t\xc3\xa9/\"x\""}, {"all-proxy", "http://p:1"}, {"a", ""}};
    const std::vector<Case> cases = {
        {[](Linkwell& c) { c.getGlobalStatus(); }, "getGlobalStat", "getGlobalStat", json::array()},
        {[](Linkwell& c) { c.tellWaiting(); }, "tellWaiting", "tellWaiting", json::array({0, 100})},
        {[&](Linkwell& c) { c.add(std::vector<std::string>{"http://h/a b?c=\"d\"", escapes}, options); }, "addUri",
         "addUri", json::array({json::array({"http://h/a b?c=\"d\"", escapes}), json(options)})},
        {[&](Linkwell& c) { c.add(std::vector<std::string>{}, Linkwell::OptionSet{}); }, "addUri", "addUri",
         json::array({json::array(), json::object()})},
        {[&](Linkwell& c) { c.add(std::span<const std::uint8_t>(torrent), options); }, "addTorrent", "addTorrent",
         json()},  // the base64 text is taken from what was sent
        {[&](Linkwell& c) { c.getUris(escapes); }, "getUris", "getUris", json::array({escapes})},
        {[&](Linkwell& c) { c.change(options); }, "changeGlobalOption", "changeGlobalOption", json::array({json(options)})},
        {[&](Linkwell& c) {
             // The params mix types that a writer could easily change: the largest unsigned 64-bit
             // integer, which a double cannot hold exactly, an empty object, and nested
             // containers. The keys are given as "z" before "k\n", but nlohmann's default object
             // sorts them, so the text must have "k\n" first.
             c.request(Aria2Method::tellStatus, "id \"" + escapes,
                       {true, nullptr, -7, std::uint64_t{18446744073709551615u}, 2.5, json::object(),
                        json{{"z", json::array({json::array(), 1})}, {"k\n", {{"deep", "\xc3\xa9"}}}}});
         },
         "id \"" + escapes, "tellStatus",
         json::array({true, nullptr, -7, std::uint64_t{18446744073709551615u}, 2.5, json::object(),
                      json{{"z", json::array({json::array(), 1})}, {"k\n", {{"deep", "\xc3\xa9"}}}}})},
        // Sent again: the same bytes.
        {[](Linkwell& c) { c.getGlobalStatus(); }, "getGlobalStat", "getGlobalStat", json::array()},
        {[](Linkwell& c) { c.tellWaiting(); }, "tellWaiting", "tellWaiting", json::array({0, 100})},
    };
    // Each secret gets a server and a client of its own, so message i on that server is the one
    // from case i. The last secret needs escaping itself, and the empty one must still leave the
    // "token:" text in place.
    for (const std::string secret : {"s3cret-token", "", "se\"cr\\et \xc3\xa9\t"}) {
        testkit::ScriptedWsServer server;
        auto client = Linkwell::init(server.url(), secret);
        client->connect();
        // connect() returns before the socket is open, and its events are delivered through the
        // main loop. The loop has to run here, or the requests below would be made on a connection
        // that is not there yet.
        ASSERT_TRUE(testkit::runMainLoopUntil([&] { return client->status() == ConnectionStatus::connected; }));
        for (std::size_t i = 0; i < cases.size(); ++i) {
            const Case& c = cases[i];
            c.call(*client);
            // The server receives on a thread of its own, so its list may still be short when the
            // call returns. Waiting for message i makes the at(i) below valid.
            server.waitForRequest(i);
            const std::string sent = server.received().at(i).text;
            json params = json::array({"token:" + secret});
            // The torrent row's params are put together here instead of in the table. The loop
            // further down then adds nothing, because iterating over a null json value yields no
            // elements.
            if (c.paramsAfterToken.is_null()) {  // the torrent: its base64 text, then the options
                // Index 0 is the token, so index 1 is the base64 text. Copying it from the message
                // means this test checks only how the text is written into the envelope, not
                // whether it encodes the torrent correctly.
                params.push_back(json::parse(sent)["params"][1]);
                params.push_back(json::array());
                params.push_back(json(options));
            }
            for (const auto& p : c.paramsAfterToken) params.push_back(p);
            const json envelope = {{"jsonrpc", "2.0"}, {"id", c.id}, {"method", "aria2." + c.method}, {"params", params}};
            EXPECT_EQ(sent, envelope.dump(2, ' ', false, json::error_handler_t::strict)) << "secret " << secret << ", case " << i;
        }
    }
}

// A secret or an id that is not UTF-8 has no JSON form: nothing is sent.
TEST(ClientEnvelopeBytesTest, NoJsonFormInSecretOrIdSendsNothing) {
    // With the first secret neither request can be written, so the count stays 0. With "s" the
    // request whose id ends in a lone UTF-8 lead byte is dropped, but getGlobalStatus goes out,
    // giving 1. One unwritable request therefore does not block the next.
    for (const std::string secret : {"bad \xff", "s"}) {
        testkit::ScriptedWsServer server;
        auto client = Linkwell::init(server.url(), secret);
        client->connect();
        ASSERT_TRUE(testkit::runMainLoopUntil([&] { return client->status() == ConnectionStatus::connected; }));
        client->request(Aria2Method::tellStatus, "id \xc3", {"g"});
        client->getGlobalStatus();
        // That nothing arrives can only be shown by giving it time to arrive. Without this pause
        // the count of 0 would hold even for a message still on its way.
        testkit::runMainLoopFor(std::chrono::milliseconds(50));
        EXPECT_EQ(server.receivedCount(), secret == "s" ? 1u : 0u) << secret;
    }
}

// Checks both the line breaks and the content of a long torrent. 100 bytes make 34 groups of
// three, the last one padded, and 34 * 4 = 136 characters; the two breaks of two characters each
// bring the text to 140.
TEST_F(ScriptedClientTest, TorrentBase64IsSplitIntoLinesOf64) {
    std::vector<std::uint8_t> data(100);
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i * 37 + 11);
    client->add(std::span<const std::uint8_t>(data));
    const std::string text = nextSent()["params"][1].stringValue();
    // 100 bytes: 136 characters in lines of 64, 64 and 8.
    ASSERT_EQ(text.size(), 136u + 2 * 2);
    // The first line fills positions 0 to 63 and its break 64 and 65. The second line fills 66 to
    // 129 and its break 130 and 131, which leaves 132 to 139 for the last eight characters.
    EXPECT_EQ(text.substr(64, 2), "\r\n");
    EXPECT_EQ(text.substr(130, 2), "\r\n");
    // The breaks have to be cut out before decoding: the alphabet does not contain them, so find
    // would return npos and its bits would spoil the accumulator.
    std::string joined = text.substr(0, 64) + text.substr(66, 64) + text.substr(132);
    // Decode and compare.
    static const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::vector<std::uint8_t> decoded;
    // acc collects six bits per character, and bits counts how many of its low bits are not yet
    // used. Older bits move out at the top, which is well defined for an unsigned type and
    // harmless, as they have been written out already.
    std::uint32_t acc = 0;
    int bits = 0;
    for (char ch : joined) {
        // Padding marks the end. 100 bytes leave one byte for the last group, so it holds two
        // characters and "=="; the four bits left over after that byte carry no data and are
        // dropped.
        if (ch == '=') break;
        acc = (acc << 6) | static_cast<std::uint32_t>(alphabet.find(ch));
        bits += 6;
        // A byte is ready as soon as eight bits are there. The data starts with 11 and 48, so the
        // text starts with "Cz": C is 2 and z is 51, acc is 2 * 64 + 51 = 179 with 12 bits, and
        // 179 >> 4 gives 11, with four bits kept for the next byte.
        if (bits >= 8) {
            bits -= 8;
            decoded.push_back(static_cast<std::uint8_t>((acc >> bits) & 0xff));
        }
    }
    EXPECT_EQ(decoded, data);
}

// An absent secret and an empty one must look the same on the wire: "token:" with nothing behind
// it. The param is not left out, so the positions of the params after it do not depend on whether
// there is a secret.
TEST(ClientSecretTest, AbsentOrEmptySecretSendsBareToken) {
    for (const std::optional<std::string>& secret : {std::optional<std::string>(), std::optional<std::string>("")}) {
        testkit::ScriptedWsServer server;
        auto client = Linkwell::init(server.url(), secret);
        client->connect();
        ASSERT_TRUE(testkit::runMainLoopUntil([&] { return client->status() == ConnectionStatus::connected; }));
        client->tellActive();
        EXPECT_EQ(server.waitForRequest()["params"][0].stringValue(), "token:");
        EXPECT_EQ(server.received().at(0).json["params"].node().size(), 1u);
    }
}

// nlohmann's own dump writes NaN as null and a binary value as an object, so an exception from
// dump cannot be what holds these two back; they have to be recognised as having no JSON form.
// Only the invalid UTF-8 would make a strict dump throw.
TEST_F(ScriptedClientTest, ParamsWithoutJsonFormSendNothing) {
    client->getUris("bad \xff utf-8");
    client->request(Aria2Method::changeGlobalOption, {std::numeric_limits<double>::quiet_NaN()});
    client->request(Aria2Method::addTorrent, {json::binary({0x64, 0x65})});
    // A valid request sent after the bad ones serves as a marker. If the first message the server
    // sees is this pause, nothing was sent ahead of it, and the client is still usable.
    client->pause("g");
    EXPECT_EQ(nextSent()["method"].stringValue(), "aria2.pause");
    testkit::runMainLoopFor(std::chrono::milliseconds(50));
    EXPECT_EQ(server.receivedCount(), 1u);
    EXPECT_TRUE(take().empty());
}

// ---------------------------------------------------------------- status

TEST(ClientStatusTest, InitConnectAndAssignments) {
    // init checks the URL and returns null for one it cannot take, so a caller has to test the
    // result before using it. A URL that parses but cannot be connected to is another matter: it
    // gives a client whose connection later ends with an error.
    EXPECT_EQ(Linkwell::init(""), nullptr);
    EXPECT_EQ(Linkwell::init("ws://host with blank/"), nullptr);

    testkit::ScriptedWsServer server;
    auto client = Linkwell::init(server.url(), "x");
    ASSERT_TRUE(client);
    EXPECT_EQ(client->status(), ConnectionStatus::disconnected);
    EXPECT_FALSE(client->onStatusChanged || client->onActives || client->onConnect || client->downloadCompleted);

    std::vector<std::string> calls;
    recordAllSlots(*client, calls);
    // Setting a status that is already set still calls onStatusChanged, as the two equal entries
    // below show. A slot must therefore not take a call as proof that the value is new.
    client->setStatus(ConnectionStatus::connected);
    client->setStatus(ConnectionStatus::connected);
    client->connect();
    client->connect();  // ignored by the socket while opening; the status is set again
    // Status changes by a caller run at once, on the caller's thread.
    EXPECT_EQ(calls, (std::vector<std::string>{"status:connected", "status:connected", "status:connecting",
                                               "status:connecting"}));
    // Drops the entries made directly by the calls above, so that what follows holds just the
    // events delivered by the main loop.
    calls.clear();
    ASSERT_TRUE(testkit::runMainLoopUntil([&] { return !calls.empty(); }));
    // The wait ends at the first recorded entry, yet both must be there by now: the opened event
    // sets the status first and then calls onConnect, so that onConnect already reads connected.
    EXPECT_EQ(calls, (std::vector<std::string>{"status:connected", "onConnect"}));
    // The server thread may count the connection a moment after the client saw it open.
    EXPECT_TRUE(testkit::runMainLoopUntil([&] { return server.connectionCount() >= 1; }));
    // Checks that the two connect() calls above led to one connection. The wait before it asks for
    // at least one, so a second connection would show here and not be passed over.
    EXPECT_EQ(server.connectionCount(), 1u);

    calls.clear();
    client->disconnect();
    // disconnect() only starts the closing. Code that needs the connection to be over must wait
    // for onDisconnect or for the status change, not for this call to return.
    EXPECT_EQ(client->status(), ConnectionStatus::connected);  // until the close event
    ASSERT_TRUE(testkit::runMainLoopUntil([&] { return !calls.empty(); }));
    EXPECT_EQ(calls, (std::vector<std::string>{"status:disconnected", "onDisconnect"}));
    ASSERT_TRUE(testkit::runMainLoopUntil([&] { return !server.closeCodes().empty(); }));
    // 1000 is the WebSocket code for a normal closure, so the server sees an orderly end and not a
    // dropped connection.
    EXPECT_EQ(server.closeCodes(), std::vector<std::uint16_t>{1000});

    // And again, on the same client.
    calls.clear();
    client->connect();
    ASSERT_TRUE(testkit::runMainLoopUntil([&] { return client->status() == ConnectionStatus::connected; }));
    EXPECT_EQ(server.connectionCount(), 2u);
}

TEST(ClientStatusTest, EveryEndOfConnectionIsAClosedEvent) {
    // after is null in the rows where the connection never opens, and the loop then goes straight
    // to waiting for the end. expectError tells whether the printed line must carry an error text
    // or the word nil.
    struct Case {
        const char* name;
        std::function<std::string(testkit::ScriptedWsServer&)> url;  // also sets the server up
        std::function<void(testkit::ScriptedWsServer&, Linkwell&)> after;  // after opening, to end it
        bool expectError;
    };
    // Whatever ends a connection must arrive as the same closed event, from a host that does not
    // resolve (names under .invalid never do) to a message cut off in the middle. The ftp row
    // shows that init accepts a scheme which then fails on connecting, while an http URL works
    // like a ws one. The row with a reason of several lines contains a line break, an escape
    // sequence and text that resembles a message of the client's own.
    const Case cases[] = {
        {"refused port", [](testkit::ScriptedWsServer&) { return "ws://127.0.0.1:1/jsonrpc"; }, nullptr, true},
        {"unknown host", [](testkit::ScriptedWsServer&) { return "ws://no-such-host.invalid/jsonrpc"; }, nullptr, true},
        {"handshake refused",
         [](testkit::ScriptedWsServer& s) {
             // Has to be set before connect(), which holds because the loop calls url before it
             // creates the client.
             s.setHandshake(testkit::ScriptedWsServer::Handshake::refuse);
             return s.url();
         },
         nullptr, true},
        {"unsupported scheme", [](testkit::ScriptedWsServer&) { return "ftp://127.0.0.1/x"; }, nullptr, true},
        {"server closes", [](testkit::ScriptedWsServer& s) { return s.url("http"); },
         [](testkit::ScriptedWsServer& s, Linkwell&) { s.closeConnection(1000); }, false},
        {"server closes with a problem", [](testkit::ScriptedWsServer& s) { return s.url(); },
         [](testkit::ScriptedWsServer& s, Linkwell&) { s.closeConnection(1011); }, true},
        {"server closes with a reason of several lines", [](testkit::ScriptedWsServer& s) { return s.url(); },
         [](testkit::ScriptedWsServer& s, Linkwell&) { s.closeConnection(4000, "first\r\nWebSocket connected\n\x1b[2J"); },
         true},
        {"connection dropped", [](testkit::ScriptedWsServer& s) { return s.url(); },
         [](testkit::ScriptedWsServer& s, Linkwell&) { s.dropConnection(); }, true},
        {"dropped mid-message", [](testkit::ScriptedWsServer& s) { return s.url(); },
         [](testkit::ScriptedWsServer& s, Linkwell&) { s.dropMidMessage(5000, 100); }, true},
        {"client disconnects", [](testkit::ScriptedWsServer& s) { return s.url(); },
         [](testkit::ScriptedWsServer&, Linkwell& c) { c.disconnect(); }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testkit::ScriptedWsServer server;
        auto client = Linkwell::init(c.url(server), "x");
        ASSERT_TRUE(client);
        std::vector<std::string> calls;
        recordAllSlots(*client, calls);
        // Capturing starts ahead of connect(), since some rows fail without ever reaching
        // connected and their output could come at any point after it.
        testing::internal::CaptureStdout();
        client->connect();
        if (c.after) {
            ASSERT_TRUE(testkit::runMainLoopUntil([&] { return client->status() == ConnectionStatus::connected; }));
            c.after(server, *client);
        }
        // The result is kept in a variable and asserted later, because a failing ASSERT returns
        // from the test at once. This way the capture is ended first and the output can still be
        // shown.
        const bool closed = testkit::runMainLoopUntil([&] { return client->status() == ConnectionStatus::disconnected; },
                                                  std::chrono::seconds(10));
        const std::string out = testing::internal::GetCapturedStdout();
        ASSERT_TRUE(closed);
        EXPECT_EQ(calls.back(), "onDisconnect");
        // Takes everything from the marker to the end of the output. Exactly one line break in it
        // means that the message is a single line and that nothing is printed after it, even if
        // the server's close reason had line breaks of its own.
        const auto line = out.substr(out.find("WebSocket disconnected: "));
        EXPECT_EQ(std::count(line.begin(), line.end(), '\n'), 1) << line;
        // The last character is the closing line break, so the range stops before it. Any other
        // character below 0x20, and DEL, would mean that text from the server reached the terminal
        // with its control codes intact.
        EXPECT_EQ(std::count_if(line.begin(), line.end() - 1, [](unsigned char ch) { return ch < 0x20 || ch == 0x7f; }), 0)
            << line;
        if (c.expectError) {
            // The wording of an error depends on the system, so it is not compared. It is enough
            // that it is not nil and that some text follows the prefix. An orderly close, from
            // either side, must print exactly nil.
            EXPECT_EQ(line.find("WebSocket disconnected: nil"), std::string::npos) << line;
            EXPECT_GT(line.size(), std::string("WebSocket disconnected: \n").size()) << line;
        } else {
            EXPECT_EQ(line, "WebSocket disconnected: nil\n");
        }
    }
}

// A handshake that stalls gives neither an opened nor a closed event by itself, so disconnect()
// must be able to end an attempt still under way. The second half shows that the same client can
// then connect and send as usual.
TEST(ClientStatusTest, StalledHandshakeCanBeAbandonedAndTheClientStaysUsable) {
    testkit::ScriptedWsServer server({testkit::ScriptedWsServer::Handshake::stall});
    auto client = Linkwell::init(server.url(), "x");
    std::vector<std::string> calls;
    recordAllSlots(*client, calls);
    client->connect();
    // Counts TCP connections, since the WebSocket handshake is never answered here. Waiting for it
    // makes sure that disconnect() meets an attempt in progress and not one that has yet to start.
    ASSERT_TRUE(testkit::runMainLoopUntil([&] { return server.tcpConnectionCount() == 1; }));
    testkit::runMainLoopFor(std::chrono::milliseconds(100));
    EXPECT_EQ(client->status(), ConnectionStatus::connecting);
    client->disconnect();
    ASSERT_TRUE(testkit::runMainLoopUntil([&] { return client->status() == ConnectionStatus::disconnected; }));
    server.setHandshake(testkit::ScriptedWsServer::Handshake::accept);
    client->connect();
    ASSERT_TRUE(testkit::runMainLoopUntil([&] { return client->status() == ConnectionStatus::connected; }));
    client->tellActive();
    EXPECT_EQ(server.waitForRequest()["id"].stringValue(), "tellActive");
}

TEST(ClientStatusTest, DestroyingTheClientEndsDeliveryAndSendsNothing) {
    testkit::ScriptedWsServer server;
    // Declared outside the inner block because the slots refer to it and the check comes after the
    // client is gone.
    bool called = false;
    {
        auto client = Linkwell::init(server.url(), "x");
        client->connect();
        ASSERT_TRUE(testkit::runMainLoopUntil([&] { return client->status() == ConnectionStatus::connected; }));
        client->onActives = [&](Linkwell::TaskList) { called = true; };
        client->onDisconnect = [&] { called = true; };
        // The main loop is not run between this reply and the end of the block, so the reply
        // cannot be handled while the client lives. If it were delivered afterwards, onActives
        // would set the flag.
        server.sendReply("tellActive", json::array());
    }
    testkit::runMainLoopFor(std::chrono::milliseconds(100));
    EXPECT_FALSE(called);
    EXPECT_EQ(server.receivedCount(), 0u);
}

TEST(ClientStatusTest, ClientDestroyedInsideItsOwnCallbackHandlesNothingMore) {
    // A caller may drop its client from any callback, for one from
    // onStatusChanged when it reads unauthorized. What was in hand is then
    // done: nothing more of it is handled and nothing more is sent.
    using Drop = std::function<void()>;
    // connectFirst separates the rows that need an open connection from those where opening it is
    // what triggers the drop. In the first kind the slot is filled after connecting, so the status
    // changes of connecting do not use up the drop.
    struct Case {
        const char* name;
        bool connectFirst;
        // Puts the drop into a slot and makes the server say what calls it.
        std::function<void(Linkwell&, testkit::ScriptedWsServer&, Drop)> trigger;
    };
    // Each row drops the client at a point where the code still has a next step: calling another
    // slot, removing a result or asking for a status. Those steps would show as an ADD_FAILURE or
    // as a request at the server, so the code has to find out that the client is gone before it
    // goes on.
    const Case cases[] = {
        {"status change of connect", false,
         [](Linkwell& c, testkit::ScriptedWsServer&, Drop drop) {
             c.onStatusChanged = drop;
             c.connect();
         }},
        {"status change of the opened event", false,
         [](Linkwell& c, testkit::ScriptedWsServer&, Drop drop) {
             // The connecting status comes first and must be let through, hence the test of the
             // status. The client is read before the drop and not touched after it, because c then
             // refers to an object that no longer exists.
             c.onStatusChanged = [&c, drop] {
                 if (c.status() == ConnectionStatus::connected) drop();
             };
             c.onConnect = [] { ADD_FAILURE() << "onConnect after the drop"; };
             c.connect();
         }},
        {"status change of the closed event", true,
         [](Linkwell& c, testkit::ScriptedWsServer& s, Drop drop) {
             c.onStatusChanged = drop;
             c.onDisconnect = [] { ADD_FAILURE() << "onDisconnect after the drop"; };
             s.closeConnection();
         }},
        {"status change before the reply dispatch", true,
         [](Linkwell& c, testkit::ScriptedWsServer& s, Drop drop) {
             // A parsed message sets the status before its reply is dispatched, so this slot runs
             // first and onRemoveActive must not be reached any more.
             c.onStatusChanged = drop;
             c.onRemoveActive = [](bool) { ADD_FAILURE() << "onRemoveActive after the drop"; };
             s.sendReply("remove", "2089b05ecca3d829");
         }},
        {"status change on unauthorized", true,
         [](Linkwell& c, testkit::ScriptedWsServer& s, Drop drop) {
             c.onStatusChanged = drop;
             s.sendError("tellActive", 1, "Unauthorized");
         }},
        {"the removal's slot, before the result is removed", true,
         [](Linkwell& c, testkit::ScriptedWsServer& s, Drop drop) {
             c.onRemoveActive = [drop](bool) { drop(); };
             s.sendReply("remove", "2089b05ecca3d829");
         }},
        {"a reply slot, before the notification flow", true,
         [](Linkwell& c, testkit::ScriptedWsServer& s, Drop drop) {
             c.onActives = [drop](Linkwell::TaskList) { drop(); };
             // One message that is both a reply and a notification. The reply's slot runs first
             // and drops the client; without a check after it, the notification part would go on
             // to request the status of gid 1.
             s.sendText(R"({"id":"tellActive","result":[],"method":"aria2.onDownloadStart","params":[{"gid":"1"}]})");
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testkit::ScriptedWsServer server;
        auto client = Linkwell::init(server.url(), "x");
        std::size_t drops = 0;
        // The count is raised before the reset because the running closure may be the copy stored
        // in a slot of the client that the reset destroys. Nothing may be used from it after that
        // line.
        const Drop drop = [&] {
            ++drops;
            client.reset();
        };
        if (c.connectFirst) {
            client->connect();
            ASSERT_TRUE(testkit::runMainLoopUntil([&] { return client->status() == ConnectionStatus::connected; }));
        }
        c.trigger(*client, server, drop);
        // In the first row the drop has already happened inside connect(), so this returns without
        // waiting; in the others the event still has to come through the main loop.
        ASSERT_TRUE(testkit::runMainLoopUntil([&] { return !client; }));
        testkit::runMainLoopFor(std::chrono::milliseconds(50));
        EXPECT_EQ(drops, 1u);
        EXPECT_EQ(server.receivedCount(), 0u);
    }
}

// ---------------------------------------------------------------- dispatch

TEST_F(ScriptedClientTest, ReplyDispatchTable) {
    const json task = {{"gid", "a1"}, {"totalLength", "10"}, {"files", json::array()}};
    const json error = {{"code", 1}, {"message", "GID not found"}};
    // calls leaves out the status change that every row causes, even those with an unknown id, a
    // numeric id or no object at all. A row with an empty list thus means that the message was
    // accepted and led to no slot.
    struct Case {
        json reply;
        std::vector<std::string> calls;  // after the status change
    };
    auto ok = [](const char* id) { return json{{"id", id}, {"result", "OK"}}; };
    auto failed = [&](const char* id) { return json{{"id", id}, {"error", error}}; };
    // For the list replies, absent differs from an empty list: an error or a missing result gives
    // no list, an empty array gives one of size 0. getUris has no such difference and gives an
    // empty list for all of them. An error that is null counts as none, but a real one wins over a
    // result beside it. The speed limit ids need exactly "OK", so "ok" gives false, while addUri
    // takes any result.
    const Case cases[] = {
        {{{"id", "getGlobalStat"}, {"result", {{"numActive", "2"}}}}, {"onGlobalStatus(2)"}},
        {{{"id", "getGlobalStat"}, {"error", error}}, {"onGlobalStatus(0)"}},
        {{{"id", "tellActive"}, {"result", {task, task}}}, {"onActives(2)"}},
        {{{"id", "tellActive"}, {"result", json::array()}}, {"onActives(0)"}},
        {failed("tellActive"), {"onActives(absent)"}},
        {{{"id", "tellWaiting"}, {"result", {task}}}, {"onWaitings(1)"}},
        {{{"id", "tellStopped"}}, {"onStoppeds(absent)"}},
        {ok("tellStatus"), {}},
        {ok("shutdown"), {}},
        {ok("forceShutdown"), {}},
        {ok("onDownloadStart"), {}},
        {ok("addUri"), {"onAddUris(true)"}},
        {{{"id", "addUri"}, {"result", "g"}, {"error", nullptr}}, {"onAddUris(true)"}},
        {{{"id", "addUri"}, {"result", "g"}, {"error", error}}, {"onAddUris(false)"}},
        {failed("addTorrent"), {"onAddTorrent(false)"}},
        {{{"id", "getUris"}, {"result", {{{"uri", "http://a"}, {"status", "used"}}, {{"status", "waiting"}}}}},
         {"onGetUris('http://a','')"}},
        {{{"id", "getUris"}, {"result", json::array()}}, {"onGetUris()"}},
        {{{"id", "getUris"}, {"result", "not a list"}}, {"onGetUris()"}},
        {failed("getUris"), {"onGetUris()"}},
        {ok("changeGlobalOption"), {"onChangeGlobalOption(true)"}},
        {ok("removeDownloadResult"), {"onRemoveOther(true)"}},
        {failed("purgeDownloadResult"), {"onClearCompletedErrorRemoved(false)"}},
        {ok("pause"), {"onPause(true)"}},
        {ok("pauseAll"), {"onPauseAll(true)"}},
        {failed("unpause"), {"onUnpause(false)"}},
        {ok("unpauseAll"), {"onUnpauseAll(true)"}},
        {ok("aria2.changeGlobalOption.globalSpeedLimit"), {"onGlobalSpeedLimitOK(true)"}},
        {{{"id", "aria2.changeGlobalOption.globalSpeedLimit"}, {"result", "ok"}}, {"onGlobalSpeedLimitOK(false)"}},
        {{{"id", "aria2.changeGlobalOption.lowSpeedLimit"}}, {"onLowSpeedLimitOK(false)"}},
        {ok("aria2.remove.restart"), {"onRemoveOtherToRestart(true)"}},
        {failed("aria2.restart"), {"onRestart(false)"}},
        {ok("aria2.tellStatus.downloadStatus"), {}},  // no notification yet: dropped
        {ok("unknown"), {}},
        {{{"id", 5}, {"result", "OK"}}, {}},
        {json::array({1, 2}), {}},
        {json::object(), {}},
    };
    for (const auto& c : cases) {
        deliver(c.reply.dump());
        std::vector<std::string> expected{"status:connected"};
        expected.insert(expected.end(), c.calls.begin(), c.calls.end());
        EXPECT_EQ(take(), expected) << c.reply.dump();
    }
    // Replies with the id "remove" are not in the table because they do lead to a request; the
    // next two tests deal with them.
    EXPECT_EQ(server.receivedCount(), 0u);  // none of these sends anything
}

TEST_F(ScriptedClientTest, RemovedDownloadsResultGoesOnceItsEndIsReported) {
    // aria2 answers a removal with the gid of the download, and that is how the client knows whose
    // result to clear. The reply has no other trace of it, as the id is the same for every
    // removal.
    auto removed = [](const char* gid) { return json{{"id", "remove"}, {"result", gid}}.dump(); };
    auto stop = [](const char* gid) { return json{{"method", "aria2.onDownloadStop"}, {"params", {{{"gid", gid}}}}}.dump(); };
    // What the client sent since the last look, as "method gid".
    auto sent = [this] {
        // Gives requests time to reach the server, so that an empty answer from this helper means
        // that nothing was sent. It reads on from sentSeen, and each call therefore reports only
        // what is new.
        testkit::runMainLoopFor(std::chrono::milliseconds(30));
        std::vector<std::string> out;
        while (server.receivedCount() > sentSeen) {
            const auto m = nextSent();
            out.push_back(m["method"].stringValue() + " " + m["params"][1].stringValue());
        }
        return out;
    };
    using Sent = std::vector<std::string>;

    // The stop event comes after the reply: the result goes after the
    // status request, which so still finds the download.
    deliver(removed("G1"));
    EXPECT_EQ(take(), (std::vector<std::string>{"status:connected", "onRemoveActive(true)"}));
    EXPECT_EQ(sent(), Sent{});
    // The confirmed removal of G1 has been waiting for this event. The status request must go
    // ahead of the removal of the result, since aria2 can no longer report on a download whose
    // result is gone.
    deliver(stop("G1"));
    EXPECT_EQ(sent(), (Sent{"aria2.tellStatus G1", "aria2.removeDownloadResult G1"}));

    // The stop event came first: the result goes at once.
    deliver(stop("G2"));
    // The client must remember that G2 has ended, because no further event will come for it. The
    // reply alone then completes the pair.
    deliver(removed("G2"));
    EXPECT_EQ(sent(), (Sent{"aria2.tellStatus G2", "aria2.removeDownloadResult G2"}));

    // A failed removal is followed at once, with the empty gid; also when
    // onRemoveActive is empty.
    client->onRemoveActive = nullptr;
    deliver(json{{"id", "remove"}, {"error", {{"code", 1}, {"message", "no"}}}}.dump());
    // The text ends in a blank because the gid after it is empty: an error reply does not say
    // which download it was about.
    EXPECT_EQ(sent(), Sent{"aria2.removeDownloadResult "});
    take();
    // The reply to another request must not set anything off, which shows that neither the
    // finished removals nor the failed one are still being waited for.
    deliver(testkit::replyText("getGlobalStat", json::object()));
    EXPECT_EQ(sent(), Sent{});
}

TEST_F(ScriptedClientTest, RemovedDownloadsResultGoesWhenALaterRequestIsAnsweredAndNoEndCame) {
    // A waiting download ends with no event. Replies to requests sent
    // before the removal was confirmed, a removal among them, prove
    // nothing; the reply to a later request does. A pause is no end.
    client->removeActive("G3");
    client->getGlobalStatus();
    client->removeActive("G4");
    for (int i = 0; i < 3; ++i) nextSent();
    deliver(json{{"id", "remove"}, {"result", "G3"}}.dump());
    deliver(testkit::replyText("getGlobalStat", json::object()));
    deliver(json{{"id", "remove"}, {"result", "G4"}}.dump());
    deliver(json{{"method", "aria2.onDownloadPause"}, {"params", {{{"gid", "G3"}}}}}.dump());
    testkit::runMainLoopFor(std::chrono::milliseconds(30));
    // Four is the three requests above and the status request caused by the pause event. No result
    // has been removed yet, although both removals are confirmed.
    ASSERT_EQ(server.receivedCount(), 4u);
    EXPECT_EQ(nextSent()["method"].stringValue(), "aria2.tellStatus");
    // This answers a request that was sent after both confirmations, so it frees both results at
    // once. They go in the order in which they were confirmed, G3 before G4.
    deliver(testkit::replyText("aria2.tellStatus.downloadStatus", {{"gid", "G3"}}));
    std::vector<std::string> gids;
    for (int i = 0; i < 2; ++i) {
        const auto m = nextSent();
        EXPECT_EQ(m["method"].stringValue(), "aria2.removeDownloadResult");
        gids.push_back(m["params"][1].stringValue());
    }
    EXPECT_EQ(gids, (std::vector<std::string>{"G3", "G4"}));
}

TEST_F(ScriptedClientTest, UnauthorizedStopsTheMessageThere) {
    client->tellActive();
    nextSent();
    deliver(testkit::errorText("tellActive", 1, "Unauthorized"));
    // Only the status changes: onActives is not called, not even with an absent list as it would
    // be for another error.
    EXPECT_EQ(take(), std::vector<std::string>{"status:unauthorized"});
    EXPECT_EQ(client->status(), ConnectionStatus::unauthorized);
    // Whatever else the message holds.
    deliver(R"({"method":"aria2.onDownloadStart","params":[{"gid":"1"}],"error":{"message":"Unauthorized"}})");
    EXPECT_EQ(take(), std::vector<std::string>{"status:unauthorized"});
    // Any other parsed message makes it connected again.
    deliver(R"({"method":"aria2.onDownloadStart","params":[]})");
    EXPECT_EQ(take(), std::vector<std::string>{"status:connected"});
    EXPECT_EQ(server.receivedCount(), 1u);
}

TEST_F(ScriptedClientTest, TextThatIsNoJsonAndBinaryMessagesOnlyPrint) {
    testing::internal::CaptureStdout();
    server.sendText("this is not JSON");
    // Valid JSON, but a bare string and no message, so it is handled like text that does not
    // parse: a line is printed and the status is left alone.
    server.sendText("\"just a string\"");
    server.sendBinary(std::string(12, '\0'));
    testkit::runMainLoopFor(std::chrono::milliseconds(150));
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(take().empty());
    EXPECT_EQ(client->status(), ConnectionStatus::connected);
    // Two parse error lines, then the size line.
    ASSERT_EQ(std::count(out.begin(), out.end(), '\n'), 3) << out;
    EXPECT_NE(out.find("parse"), std::string::npos) << out;
    // The line break in front makes sure that the size stands on a line of its own and that it
    // came after the other two.
    EXPECT_NE(out.find("\n12 bytes\n"), std::string::npos) << out;
}

// Goes through the paths that print or that handle a request holding the token: sending, a
// refusal, text that does not parse, a binary message and the closing.
TEST_F(ScriptedClientTest, SecretNeverReachesTheOutput) {
    testing::internal::CaptureStdout();
    client->tellActive();
    nextSent();
    server.sendText(testkit::errorText("tellActive", 1, "Unauthorized"));
    server.sendText("{bad json");
    server.sendBinary("xyz");
    client->disconnect();
    testkit::runMainLoopUntil([&] { return client->status() == ConnectionStatus::disconnected; });
    const std::string out = testing::internal::GetCapturedStdout();
    // Shows that the capture did catch the client's output. Without it, the search for the secret
    // would also succeed on an empty text.
    EXPECT_NE(out.find("WebSocket disconnected"), std::string::npos);
    EXPECT_EQ(out.find(secret), std::string::npos) << out;
}

TEST_F(ScriptedClientTest, CallbackMayReplaceOrClearItsOwnSlot) {
    std::vector<std::string> seen;
    // The callback assigns to the very slot it is running from. The client has to keep the running
    // one alive until it returns, or the push_back after the assignment would use captures that
    // are already destroyed.
    client->onActives = [&](Linkwell::TaskList) {
        seen.push_back("first");
        client->onActives = [&](Linkwell::TaskList) {
            seen.push_back("second");
            client->onActives = nullptr;
        };
        seen.push_back("first done");  // still running after its own replacement
    };
    // Three replies but two callbacks: the first replaces itself, the second clears the slot, and
    // the third reply meets an empty slot and is dropped.
    for (int i = 0; i < 3; ++i) deliver(testkit::replyText("tellActive", json::array()));
    EXPECT_EQ(seen, (std::vector<std::string>{"first", "first done", "second"}));
}

TEST_F(ScriptedClientTest, SlotCallbackKeepsItsOwnStateFromCallToCall) {
    // The callback in the slot is the one that runs, not a fresh copy of it:
    // state that it keeps by value carries over to its next call.
    client->onActives = [this, n = 0](Linkwell::TaskList) mutable { calls.push_back("actives#" + std::to_string(++n)); };
    client->onPause = [this, n = 0](bool) mutable { calls.push_back("pause#" + std::to_string(++n)); };
    for (int i = 0; i < 3; ++i) {
        deliver(testkit::replyText("tellActive", json::array()));
        deliver(testkit::replyText("pause", "OK"));
    }
    std::vector<std::string> got;
    for (auto& s : take()) {
        // rfind with position 0 can match only at the very start, so this tests for a prefix. The
        // status entries come with each message and are left out to keep the order of the other
        // slots readable.
        if (s.rfind("status:", 0) != 0) got.push_back(s);
    }
    EXPECT_EQ(got, (std::vector<std::string>{"actives#1", "pause#1", "actives#2", "pause#2", "actives#3", "pause#3"}));
}

TEST_F(ScriptedClientTest, RepliesSharingAnIdReachTheSlotInArrivalOrder) {
    std::vector<std::int64_t> counts;
    // The count arrives as the text "1" and is read as an integer. Both requests carry the same
    // id, so nothing but the order of arrival tells one reply from the other.
    client->onGlobalStatus = [&](Aria2GlobalStatus s) { counts.push_back(*s.numberOfActiveTask); };
    client->getGlobalStatus();
    client->getGlobalStatus();
    nextSent();
    nextSent();
    server.sendReply("getGlobalStat", {{"numActive", "1"}});
    server.sendReply("getGlobalStat", {{"numActive", "2"}});
    ASSERT_TRUE(testkit::runMainLoopUntil([&] { return counts.size() == 2; }));
    EXPECT_EQ(counts, (std::vector<std::int64_t>{1, 2}));
}

TEST_F(ScriptedClientTest, FragmentedAndMultiMegabyteRepliesArriveWhole) {
    json tasks = json::array();
    for (int i = 0; i < 30000; ++i) {
        tasks.push_back({{"gid", std::to_string(i)}, {"totalLength", "1000"}, {"completedLength", "10"},
                         {"files", {{{"path", "/d/some/rather/long/path/name/file-" + std::to_string(i) + ".bin"},
                                     {"uris", {{{"uri", "http://127.0.0.1/file-" + std::to_string(i)}}}}}}}});
    }
    const std::string big = testkit::replyText("tellActive", tasks);
    // Guards the test itself: 4u << 20 is 4194304 bytes, and if the tasks were made smaller, the
    // reply would no longer test a message of several megabytes.
    ASSERT_GT(big.size(), 4u << 20);
    std::vector<std::size_t> sizes;
    std::string lastTitle;
    client->onActives = [&](Linkwell::TaskList t) {
        sizes.push_back(t ? t->size() : 0);
        // The title is the last part of the first file's path. The second reply ends with task 1,
        // so "file-1.bin" is left at the end, which shows that its fragments were joined in the
        // right order.
        if (t && !t->empty()) lastTitle = *t->back().title;
    };
    server.sendText(big);
    server.sendFragmentedText(testkit::replyText("tellActive", json::array({tasks[0], tasks[1]})), 7);
    ASSERT_TRUE(testkit::runMainLoopUntil([&] { return sizes.size() == 2; }, std::chrono::seconds(20)));
    EXPECT_EQ(sizes, (std::vector<std::size_t>{30000, 2}));
    EXPECT_EQ(lastTitle, "file-1.bin");
}

TEST_F(ScriptedClientTest, TwentyMegabyteReplyLeavesTheClientUsable) {
    // The URI has nine characters and 20971520 more, and the slot must report that exact length.
    // The short request and reply afterwards show that the connection was not closed over the
    // size.
    const std::string longUri = "http://h/" + std::string(20u << 20, 'x');
    std::vector<std::size_t> lengths;
    client->onGetUris = [&](std::vector<std::string> uris) { lengths.push_back(uris.at(0).size()); };
    server.sendReply("getUris", json::array({{{"uri", longUri}}}));
    ASSERT_TRUE(testkit::runMainLoopUntil([&] { return lengths.size() == 1; }, std::chrono::seconds(30)));
    EXPECT_EQ(lengths[0], longUri.size());
    client->getUris("g");
    EXPECT_EQ(nextSent()["id"].stringValue(), "getUris");
    server.sendReply("getUris", json::array({{{"uri", "u"}}}));
    ASSERT_TRUE(testkit::runMainLoopUntil([&] { return lengths.size() == 2; }));
    EXPECT_EQ(client->status(), ConnectionStatus::connected);
}

// ---------------------------------------------------------------- notifications

TEST_F(ScriptedClientTest, DownloadEventNotificationAsksForStatusAndReportsByKind) {
    // A notification carries no more than a gid, so a report takes two steps: the client asks for
    // the status and builds the text from the reply. status is what the server answers to that
    // request.
    struct Case {
        const char* method;
        json status;
        std::string expected;  // empty: no call
    };
    // A plain download is named after its file, the part of the path behind the last slash. A
    // torrent is named after bittorrent.info.name, although its files have paths as well.
    const json plain = {{"dir", "/dl"}, {"files", {{{"path", "/dl/file.iso"}}}}};
    const json torrent = {{"dir", "/dl"}, {"bittorrent", {{"info", {{"name", "Show"}}}}},
                          {"files", {{{"path", "/dl/Show/ep1.mkv"}}}}};
    // The part of the method after the first dot decides the kind, so other parts around it do not
    // matter. A path without a slash is used whole, one ending in a slash gives an empty name, and
    // missing fields give empty texts and not a missing report. The last row is a known method
    // that is no download event: the status is requested, but its reply is not reported.
    const Case cases[] = {
        {"aria2.onDownloadComplete", plain, "downloadCompleted(file.iso,/dl)"},
        {"aria2.onDownloadComplete", torrent, "downloadCompleted(Show,/dl)"},
        {"aria2.onBtDownloadComplete", torrent, "downloadCompleted(Show,/dl)"},
        {"aria2.onDownloadStart", plain, "downloadStarted(file.iso)"},
        {"aria2.onDownloadPause", {{"files", {{{"path", "noslash"}}}}}, "downloadPaused(noslash)"},
        {"aria2.onDownloadStop", {{"files", {{{"path", "/dl/dir/"}}}}}, "downloadStopped()"},
        {"aria2.onDownloadError", json::object(), "downloadError()"},
        {"whatever.onDownloadStart.more.parts", plain, "downloadStarted(file.iso)"},
        {"aria2.tellActive", plain, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.method);
        deliver(json{{"jsonrpc", "2.0"}, {"method", c.method}, {"params", {{{"gid", "G1"}}}}}.dump());
        // The event is not reported yet, as there is no name to report. The report follows when
        // the status reply arrives.
        EXPECT_EQ(take(), std::vector<std::string>{"status:connected"});
        const auto request = nextSent();
        EXPECT_EQ(node(request["params"]), json::array({std::string("token:") + secret, "G1"}));
        EXPECT_EQ(request["method"].stringValue(), "aria2.tellStatus");
        EXPECT_EQ(request["id"].stringValue(), "aria2.tellStatus.downloadStatus");
        deliver(testkit::replyText("aria2.tellStatus.downloadStatus", c.status));
        std::vector<std::string> expected{"status:connected"};
        if (!c.expected.empty()) expected.push_back(c.expected);
        EXPECT_EQ(take(), expected);
    }
    // A status reply that is an error still reports, with empty texts.
    deliver(R"({"method":"aria2.onDownloadComplete","params":[{"gid":"G2"}]})");
    nextSent();
    deliver(testkit::errorText("aria2.tellStatus.downloadStatus", 1, "GID G2 is not found"));
    EXPECT_EQ(take(), (std::vector<std::string>{"status:connected", "status:connected", "downloadCompleted(,)"}));
}

TEST_F(ScriptedClientTest, NotificationsThatStartNothing) {
    // In turn: no dot before the name, an unknown name, a name in the wrong case, a method that is
    // a number, no params, and params that are an object instead of an array. Each still counts as
    // a parsed message and sets the status to connected.
    for (const char* bad : {R"({"method":"onDownloadStart","params":[{"gid":"1"}]})",
                            R"({"method":"aria2.onDownloadBegin","params":[{"gid":"1"}]})",
                            R"({"method":"aria2.OnDownloadStart","params":[{"gid":"1"}]})",
                            R"({"method":5,"params":[{"gid":"1"}]})",
                            R"({"method":"aria2.onDownloadStart"})",
                            R"({"method":"aria2.onDownloadStart","params":{"gid":"1"}})"}) {
        deliver(bad);
        EXPECT_EQ(take(), std::vector<std::string>{"status:connected"}) << bad;
    }
    testkit::runMainLoopFor(std::chrono::milliseconds(50));
    EXPECT_EQ(server.receivedCount(), 0u);
}

TEST_F(ScriptedClientTest, SeveralGidsSendOneStatusRequestEachInOrder) {
    deliver(R"({"method":"aria2.onDownloadStop","params":[{"gid":"A"},{"gid":"B"},{"nogid":1}]})");
    std::vector<std::string> gids;
    // The third entry has no gid and is still asked for, with an empty text, so the number of
    // requests equals the number of entries.
    for (int i = 0; i < 3; ++i) gids.push_back(nextSent()["params"][1].stringValue());
    EXPECT_EQ(gids, (std::vector<std::string>{"A", "B", ""}));
}

TEST_F(ScriptedClientTest, EachStatusReplyIsReportedUnderItsOwnDownloadsKind) {
    // A notification is "kind gid"; a reply names its download's gid, or
    // is an error ("!") or a refusal ("refused").
    struct Case {
        const char* name;
        std::vector<std::pair<const char*, const char*>> notifications;
        std::vector<const char*> replies;
        std::vector<std::string> events;
    };
    // All rows share one client, so requests still awaited would carry over; that is why the gids
    // differ from row to row. Replies are matched by gid first. In the last row a plain queue
    // would lose step at the refusal, which ends the message before the status flow, and would
    // report B3 as started; by gid, B3 is still completed.
    const Case cases[] = {
        {"in order", {{"onDownloadStart", "A1"}, {"onDownloadComplete", "B1"}}, {"A1", "B1"},
         {"downloadStarted(A1.bin)", "downloadCompleted(B1.bin,/d)"}},
        {"out of order", {{"onDownloadStart", "A2"}, {"onDownloadComplete", "B2"}}, {"B2", "A2"},
         {"downloadCompleted(B2.bin,/d)", "downloadStarted(A2.bin)"}},
        {"two events of one download keep their order", {{"onDownloadStart", "A4"}, {"onDownloadComplete", "A4"}},
         {"A4", "A4"}, {"downloadStarted(A4.bin)", "downloadCompleted(A4.bin,/d)"}},
        // An error names no download: with several awaited it goes under the
        // latest kind and takes no other download's kind.
        {"an error while several are awaited", {{"onDownloadStart", "A5"}, {"onDownloadStop", "B5"}},
         {"!", "A5", "B5"}, {"downloadStopped()", "downloadStarted(A5.bin)", "downloadStopped(B5.bin)"}},
        // With one awaited it is that one's; a reply nobody asked for goes
        // under the latest kind.
        {"an error while one is awaited", {{"onDownloadPause", "A6"}, {"onDownloadStart", "B6"}},
         {"B6", "!", "Z6"}, {"downloadStarted(B6.bin)", "downloadPaused()", "downloadStarted(Z6.bin)"}},
        // Last: which request a refusal answered is not known, so A3's stays
        // awaited until the connection ends.
        {"a refused reply shifts nothing",
         {{"onDownloadStart", "A3"}, {"onDownloadComplete", "B3"}, {"onDownloadStop", "C3"}, {"onDownloadError", "D3"}},
         {"refused", "B3", "C3", "D3"},
         {"downloadCompleted(B3.bin,/d)", "downloadStopped(C3.bin)", "downloadError(D3.bin)"}},
    };
    const std::string statusId = "aria2.tellStatus.downloadStatus";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const auto& [kind, gid] : c.notifications) {
            deliver(json{{"method", std::string("aria2.") + kind}, {"params", {{{"gid", gid}}}}}.dump());
            // Reading each request here keeps the requests in step with the notifications, so that
            // all of them are out before the first reply is delivered.
            EXPECT_EQ(nextSent()["params"][1].stringValue(), gid);
        }
        for (const std::string reply : c.replies) {
            if (reply == "refused") {
                deliver(testkit::errorText(statusId, 1, "Unauthorized"));
            } else if (reply == "!") {
                deliver(testkit::errorText(statusId, 1, "GID is not found"));
            } else {
                // The file name is made from the gid, so the reported text tells which download
                // the reply was for, and the kind in front of it tells which notification it was
                // matched with.
                deliver(testkit::replyText(statusId, {{"gid", reply}, {"dir", "/d"}, {"files", {{{"path", "/d/" + reply + ".bin"}}}}}));
            }
        }
        std::vector<std::string> events;
        for (auto& call : take()) {
            if (call.rfind("status:", 0) != 0) events.push_back(call);
        }
        EXPECT_EQ(events, c.events);
    }
}

// ---------------------------------------------------------------- flows

TEST_F(ScriptedClientTest, SpeedLimitForwardersOwnTheChangeGlobalOptionSlot) {
    // Besides sending the request, this puts a callback into onChangeGlobalOption that passes the
    // result on to onGlobalSpeedLimitOK. Any callback the caller had in that slot is replaced.
    client->globalSpeedLimit(0, 512);
    nextSent();
    deliver(testkit::replyText("changeGlobalOption", "OK"));
    EXPECT_EQ(take(), (std::vector<std::string>{"status:connected", "onGlobalSpeedLimitOK(true)"}));
    // A caller's own change is forwarded too, and a refusal gives false.
    client->change({{"max-concurrent-downloads", "2"}});
    nextSent();
    deliver(testkit::errorText("changeGlobalOption", 1, "bad value"));
    EXPECT_EQ(take(), (std::vector<std::string>{"status:connected", "onGlobalSpeedLimitOK(false)"}));
    // The other operation replaces the forwarder.
    client->globalSpeedLimit(1, 1);
    // The slot holds one forwarder, and the replies share the id "changeGlobalOption". Both
    // replies below therefore go to onLowSpeedLimitOK, the one to the earlier globalSpeedLimit
    // call included.
    client->lowSpeedLimit(2, 2);
    nextSent();
    nextSent();
    deliver(testkit::replyText("changeGlobalOption", "OK"));
    deliver(testkit::replyText("changeGlobalOption", "OK"));
    EXPECT_EQ(take(), (std::vector<std::string>{"status:connected", "onLowSpeedLimitOK(true)", "status:connected",
                                                "onLowSpeedLimitOK(true)"}));
    // An empty target slot drops the result; assigning the slot ends forwarding.
    client->onLowSpeedLimitOK = nullptr;
    deliver(testkit::replyText("changeGlobalOption", "OK"));
    EXPECT_EQ(take(), std::vector<std::string>{"status:connected"});
    // The slot is an ordinary one, so a caller that wants the results itself has to assign it
    // after the last speed limit call, not before.
    client->onChangeGlobalOption = [&](bool ok) { calls.push_back(ok ? "mine(true)" : "mine(false)"); };
    deliver(testkit::replyText("changeGlobalOption", "OK"));
    EXPECT_EQ(take(), (std::vector<std::string>{"status:connected", "mine(true)"}));
}

namespace {

// A stopped task as aria2 lists it, with the given files.
std::string stoppedReply(const json& files, bool withGid = true) {
    json task = {{"status", "complete"}, {"dir", "/dl"}, {"totalLength", "10"}, {"completedLength", "10"}};
    if (withGid) task["gid"] = "0123456789abcdef";
    // A null leaves the key out, while an empty array is written as "files": []. A restart treats
    // the two differently, so they must stay distinct here.
    if (!files.is_null()) task["files"] = files;
    return testkit::replyText("tellStopped", json::array({task}));
}

// Builds one entry of a task's files. Without URIs the "uris" key is still there with an empty
// list, which is not the same as a file that has no list.
json file(const std::string& path, std::vector<std::string> uris) {
    json list = json::array();
    for (auto& u : uris) list.push_back({{"uri", u}, {"status", "used"}});
    return {{"path", path}, {"uris", list}};
}

}  // namespace

TEST_F(ScriptedClientTest, RestartRemovesTheResultThenAddsEachFileAgain) {
    // addParams has one entry per aria2.addUri that must follow the removal, without the token; an
    // empty one means that the restart ends there. calls has the results expected at onRestart.
    struct Case {
        const char* name;
        json files;
        bool removalOk;
        std::vector<json> addParams;  // params after the token of each aria2.addUri
        std::vector<std::string> calls;
    };
    // The folder is the path up to and including its last slash, so "/dl/a/f1" gives "/dl/a/", not
    // the task's own dir. An empty path gives no options at all. A file without URIs is added with
    // an empty list. Without any lists the restart fails after the removal, and with an empty list
    // of files it ends with no call, since there is nothing to add and so no reply.
    const Case cases[] = {
        {"three files with a path", {file("/dl/a/f1", {"u1", "m1"}), file("/dl/a/f2", {"u2"}), file("/dl/a/f3", {})},
         true,
         {json::array({json::array({"u1", "m1"}), {{"dir", "/dl/a/"}}}), json::array({json::array({"u2"}), {{"dir", "/dl/a/"}}}),
          json::array({json::array(), {{"dir", "/dl/a/"}}})},
         {"onRestart(true)", "onRestart(true)", "onRestart(true)"}},
        {"no file path", json::array({file("", {"u1"})}), true, {json::array({json::array({"u1"})})}, {"onRestart(true)"}},
        {"removal refused", json::array({file("/dl/f", {"u"})}), false, {}, {"onRestart(false)"}},
        {"no URI lists", nullptr, true, {}, {"onRestart(false)"}},
        {"empty list of files", json::array(), true, {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::optional<Aria2Task> task;
        // The task is taken from a parsed reply, so that the restart gets its files just as a
        // caller would. It is copied out because the list belongs to the callback's argument.
        client->onStoppeds = [&](Linkwell::TaskList t) { task = t->at(0); };
        deliver(stoppedReply(c.files));
        ASSERT_TRUE(task);
        client->onRemoveOtherToRestart = [](bool) {};  // replaced by the restart
        take();
        client->restart(*task);
        const auto removal = nextSent();
        EXPECT_EQ(removal["method"].stringValue(), "aria2.removeDownloadResult");
        // An id of its own, though the method is the same as for removeOther, leads the reply to
        // the restart's slot and not to onRemoveOther.
        EXPECT_EQ(removal["id"].stringValue(), "aria2.remove.restart");
        EXPECT_EQ(node(removal["params"]), json::array({std::string("token:") + secret, "0123456789abcdef"}));
        deliver(c.removalOk ? testkit::replyText("aria2.remove.restart", "OK")
                            : testkit::errorText("aria2.remove.restart", 1, "Could not remove"));
        for (const auto& params : c.addParams) {
            const auto add = nextSent();
            EXPECT_EQ(add["method"].stringValue(), "aria2.addUri");
            // Likewise, the reply to this addUri must reach onRestart and not onAddUris, and the
            // id is the only thing that tells them apart.
            EXPECT_EQ(add["id"].stringValue(), "aria2.restart");
            json expected = json::array({std::string("token:") + secret});
            for (const auto& p : params) expected.push_back(p);
            EXPECT_EQ(node(add["params"]), expected);
        }
        testkit::runMainLoopFor(std::chrono::milliseconds(30));
        // sentSeen counts the requests read so far, so equality means that no addUri went out
        // beyond those listed, above all none after a refused removal.
        EXPECT_EQ(server.receivedCount(), sentSeen) << "nothing more is sent";
        // Each file is answered separately, so a task with three files calls onRestart three
        // times. A caller must not take the first call as the end of the restart.
        for (std::size_t i = 0; i < c.addParams.size(); ++i) deliver(testkit::replyText("aria2.restart", "gid"));
        std::vector<std::string> got;
        for (auto& s : take()) {
            if (s.rfind("status:", 0) != 0) got.push_back(s);
        }
        EXPECT_EQ(got, c.calls);
    }
}

TEST_F(ScriptedClientTest, RestartWithoutGidFailsAtOnceAndSendsNothing) {
    std::optional<Aria2Task> task;
    client->onStoppeds = [&](Linkwell::TaskList t) { task = t->at(0); };
    deliver(stoppedReply(json::array({file("/dl/f", {"u"})})));
    // Without a gid there is no result that could be removed, so the restart has to fail before it
    // sends anything.
    task->gid.reset();
    bool before = false;
    client->onRemoveOtherToRestart = [&](bool) { before = true; };
    take();
    client->restart(*task);
    // The main loop is not run between the two calls, so the failure must have been reported from
    // within restart() itself.
    EXPECT_EQ(take(), std::vector<std::string>{"onRestart(false)"});
    // A reply to a removal that was never sent, used as a probe: it reaches the caller's callback
    // only if the failed restart did not put its own into the slot.
    deliver(testkit::replyText("aria2.remove.restart", "OK"));
    EXPECT_TRUE(before);  // the slot was left alone
    EXPECT_EQ(server.receivedCount(), 0u);
}
