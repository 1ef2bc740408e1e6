// The repairing layer on its own: a server's byte stream in, the same
// stream out with each bad byte of a text message replaced, however the
// stream is cut into reads.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "../src/text_repair.hpp"
#include "testkit/scripted_ws_server.hpp"

using testkit::frameBytes;
using platform::websocket::IncomingTextRepair;

namespace {

// The layer repairs only after a switch to WebSocket, so every case starts with this header. The
// accept value would not satisfy a real handshake, but repair does not depend on it.
const std::string upgraded =
    "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
    "Sec-WebSocket-Accept: x\r\n\r\n";

// Feeds the stream in the pieces given and collects what comes out; with
// `inPlace`, reads made while nothing waits go straight into the reader's
// buffer, as the stream layer reads them.
std::string passThrough(const std::string& stream, const std::vector<std::size_t>& cuts, bool inPlace = false) {
    IncomingTextRepair repair;
    std::string out;
    std::size_t at = 0;
    auto feed = [&](std::size_t to) {
        while (at < to) {
            // Reading in place is possible only while nothing is held back, because held bytes
            // have to come out ahead of new ones.
            if (inPlace && repair.idle()) {
                std::string read = stream.substr(at, to - at);
                at = to;
                // Only the first `ready` bytes may be passed on; the rest wait inside the repairer
                // and come out through ready() later.
                const std::size_t ready = repair.filledInPlace(read.data(), read.size());
                out.append(read, 0, ready);
                continue;
            }
            auto space = repair.space(1);
            // The space offered may be smaller than the piece, so the loop goes round until the
            // piece is used up.
            const std::size_t n = std::min(space.size(), to - at);
            std::copy_n(stream.data() + at, n, space.data());
            repair.filled(n);
            at += n;
            const auto ready = repair.ready();
            // Copied before take(), which gives up the bytes that the view shows.
            out.append(ready);
            repair.take(ready.size());
        }
    };
    for (std::size_t cut : cuts) feed(cut);
    // The remainder after the last cut; with no cuts, the whole stream is one read.
    feed(stream.size());
    return out;
}

// Both strings have the same length, since one bad byte becomes one '?'. That is what lets the
// length in a frame's header stay as it was sent.
struct Case {
    const char* name;
    std::string in;        // after the response header
    std::string expected;  // the same, repaired
};

// The first argument of frameBytes marks a message's last frame, the second is the opcode: 1 text,
// 2 binary, 0 a continuation, 9 a ping.
std::vector<Case> cases() {
    const std::string euro = "\xE2\x82\xAC";
    const std::string rocket = "\xF0\x9F\x9A\x80";
    const std::string ping = frameBytes(true, 9, "p\xE9");
    // Two of these and one more byte make a payload of 601, too long for the 7-bit length and so
    // sent with the 16-bit one; 70001 bytes exceed 65535 and need the 64-bit form.
    const std::string big(300, 'a');
    // The ill-formed row holds an overlong form (C0 AF), a surrogate (ED A0 80), a value beyond
    // U+10FFFF (F4 90 80 80), a character cut short by "A", which itself survives, and a byte that
    // never occurs in UTF-8. In the broken-fragment row the "!" condemns two bytes of the frame
    // before it, so those must be held until the next payload byte is seen. In the masked row,
    // 0x82 is the mask bit plus length 2, and "abcd" is the mask.
    return {
        {"Latin-1 byte in a text message", frameBytes(true, 1, "caf\xE9-latin1.bin"),
         frameBytes(true, 1, "caf?-latin1.bin")},
        {"well-formed characters stay", frameBytes(true, 1, "\xC3\xA9" + euro + rocket),
         frameBytes(true, 1, "\xC3\xA9" + euro + rocket)},
        {"each ill-formed byte becomes one '?'",
         frameBytes(true, 1, "\xC0\xAF|\xED\xA0\x80|\xF4\x90\x80\x80|\xE2\x82" "A|\xFF"),
         frameBytes(true, 1, "??|???|????|??A|?")},
        {"a character continued in the next fragment",
         frameBytes(false, 1, "ab\xE2\x82") + frameBytes(true, 0, "\xAC" "cd"),
         frameBytes(false, 1, "ab\xE2\x82") + frameBytes(true, 0, "\xAC" "cd")},
        {"a character cut by a fragment and broken in the next",
         frameBytes(false, 1, "ab\xF0\x9F") + frameBytes(true, 0, "!"),
         frameBytes(false, 1, "ab??") + frameBytes(true, 0, "!")},
        {"a control frame between fragments is left alone",
         frameBytes(false, 1, "x\xE2") + ping + frameBytes(false, 0, "\x82") + frameBytes(true, 0, "\xAC\xE9"),
         frameBytes(false, 1, "x\xE2") + ping + frameBytes(false, 0, "\x82") + frameBytes(true, 0, "\xAC?")},
        {"a message that ends inside a character",
         frameBytes(true, 1, "x\xE2\x82") + frameBytes(true, 1, "\xAC"),
         frameBytes(true, 1, "x??") + frameBytes(true, 1, "?")},
        {"an empty last fragment ends the character too",
         frameBytes(false, 1, "\xF0\x9F\x9A") + frameBytes(true, 0, ""),
         frameBytes(false, 1, "???") + frameBytes(true, 0, "")},
        {"binary messages and their fragments are not text",
         frameBytes(false, 2, "\xE9\xFF") + frameBytes(true, 0, "\xE9") + frameBytes(true, 1, "\xE9"),
         frameBytes(false, 2, "\xE9\xFF") + frameBytes(true, 0, "\xE9") + frameBytes(true, 1, "?")},
        {"16-bit length", frameBytes(true, 1, big + "\xE9" + big), frameBytes(true, 1, big + "?" + big)},
        {"64-bit length", frameBytes(true, 1, std::string(70000, 'b') + "\xE9"),
         frameBytes(true, 1, std::string(70000, 'b') + "?")},
        {"a masked frame is not touched", std::string("\x81\x82" "abcd", 6) + "\xE9\xE9",
         std::string("\x81\x82" "abcd", 6) + "\xE9\xE9"},
    };
}

}  // namespace

TEST(TextRepairTest, RepairsTextPayloadsByteForByteWhereverTheReadsEnd) {
    for (const auto& c : cases()) {
        SCOPED_TRACE(c.name);
        const std::string in = upgraded + c.in;
        const std::string expected = upgraded + c.expected;
        // Checks the table itself: a case whose two sides differ in length is a mistake in the
        // case.
        ASSERT_EQ(in.size(), expected.size());
        for (const bool inPlace : {false, true}) {
            SCOPED_TRACE(inPlace ? "read in place" : "read here");
            EXPECT_EQ(passThrough(in, {}, inPlace), expected);
            // Trying every cut costs the square of the length, so the 70000-byte case gets a few
            // chosen ones. Its frame header takes ten bytes: h + 1, h + 5 and h + 9 fall inside
            // it, h + 12 lies two bytes into the payload.
            if (in.size() > 1000) {
                // Cuts inside the length, the payload and before the last byte.
                const std::size_t h = upgraded.size();
                EXPECT_EQ(passThrough(in, {h + 1, h + 5, h + 9, h + 12, in.size() - 1}, inPlace), expected);
                continue;
            }
            for (std::size_t cut = 1; cut < in.size(); ++cut) {
                // ASSERT stops at the first bad cut instead of reporting hundreds.
                ASSERT_EQ(passThrough(in, {cut}, inPlace), expected) << "cut at " << cut;
            }
            // Each byte becomes a read of its own, so every state has to survive between reads.
            std::vector<std::size_t> everyByte;
            for (std::size_t i = 1; i < in.size(); ++i) everyByte.push_back(i);
            EXPECT_EQ(passThrough(in, everyByte, inPlace), expected);
        }
    }
}

TEST(TextRepairTest, BytesWaitOnlyWhileTheirCharacterIsCutOff) {
    IncomingTextRepair repair;
    auto feed = [&](const std::string& bytes) {
        auto space = repair.space();
        std::copy(bytes.begin(), bytes.end(), space.data());
        repair.filled(bytes.size());
    };
    // The frame is two header bytes, "ab" and a three-byte character. Five bytes end just after
    // E2, so only four may come out and E2 waits.
    feed(upgraded + frameBytes(true, 1, "ab\xE2\x82\xAC").substr(0, 5));
    EXPECT_EQ(repair.ready(), upgraded + frameBytes(true, 1, "ab\xE2\x82\xAC").substr(0, 4));
    repair.take(repair.ready().size());
    feed("\x82");
    EXPECT_EQ(repair.ready(), "");  // still one byte short
    feed("\xAC");
    // The last byte completes the character, and all three are released together.
    EXPECT_EQ(repair.ready(), "\xE2\x82\xAC");
}

TEST(TextRepairTest, AnythingButASwitchToWebSocketPassesUnchanged) {
    // The bytes after the refusal look like a text frame full of bad bytes, yet they are an HTTP
    // body and must not change.
    const std::string refused = "HTTP/1.1 403 Forbidden\r\nContent-Length: 6\r\n\r\n" + frameBytes(true, 1, "\xE9\xE9\xE9\xE9");
    EXPECT_EQ(passThrough(refused, {}), refused);
    // A "101" elsewhere in the header does not count.
    const std::string other = "HTTP/1.1 200 OK\r\nX: 101\r\n\r\n" + frameBytes(true, 1, "\xE9");
    // The cut at 20 falls right before the "101" of the X field, so the last read begins with
    // those digits.
    EXPECT_EQ(passThrough(other, {3, 20}), other);
}
