// The bytes a WebSocket client reads from its server, with every byte of a
// text message that is not UTF-8 replaced by '?'.
//
// Beast fails a whole connection on a text frame that is not UTF-8. Servers
// do send such frames (aria2 puts file names into its replies as the bytes
// it has), so the client reads through this filter: it follows the server's
// opening handshake response and then the frames, and repairs the payloads
// of text messages in place, one '?' per bad byte, so that every frame keeps
// its length. Characters cut by a frame or a read are judged once their
// next bytes arrive: until then those bytes, and whatever follows them, are
// held back.
//
// Frames are read as the client sees them: unmasked and without extensions
// (the client asks for none). A masked frame is passed on untouched, for
// the WebSocket layer to refuse.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace platform::websocket {

class IncomingTextRepair {
public:
    // Room for the next bytes read from the transport into this layer (at
    // least `atLeast`), for reads made while bytes wait here.
    std::span<char> space(std::size_t atLeast = 65536);
    // `n` bytes were written at the start of the last space().
    void filled(std::size_t n);

    // Bytes repaired and not yet taken, in stream order.
    std::string_view ready() const noexcept;
    void take(std::size_t n) noexcept;

    // Nothing waits here: no byte ready, none held back. Bytes may then be
    // read straight into the reader's own buffer and repaired there.
    bool idle() const noexcept { return begin_ == end_ && heldCount_ == 0; }
    // `n` bytes were read into `bytes` while idle; they are repaired in
    // place. Returns how many of them are ready there: the rest (a
    // character still cut off, and what follows it) move here and come back
    // through ready().
    std::size_t filledInPlace(char* bytes, std::size_t n);

private:
    enum class State { responseHeader, passThrough, frameHeader, payload };

    void scan(std::size_t from, std::size_t to);
    std::size_t scanResponseHeader(std::size_t from, std::size_t to);
    std::size_t scanFrameHeader(std::size_t from, std::size_t to);
    void frameHeaderComplete();
    void frameEnded();
    void repairText(std::size_t from, std::size_t to);
    void finishText();
    void replace(std::size_t at) noexcept { data()[at] = '?'; }
    // The bytes being scanned: the reader's while repairing in place.
    char* data() noexcept { return inPlace_ != nullptr ? inPlace_ : buffer_.data(); }

    std::vector<char> buffer_;
    char* inPlace_ = nullptr;
    std::size_t begin_ = 0;    // first byte not yet taken
    std::size_t scanned_ = 0;  // end of the bytes looked at
    std::size_t end_ = 0;      // end of the bytes read

    State state_ = State::responseHeader;
    // The response header: its first bytes (the status line) and how many
    // bytes of "\r\n\r\n" were just seen.
    std::array<char, 12> statusLine_{};
    std::size_t headerBytes_ = 0;
    std::size_t endOfHeaderSeen_ = 0;

    // The frame being read.
    std::array<std::uint8_t, 14> header_{};
    std::size_t headerLength_ = 0;
    std::size_t headerNeeded_ = 2;
    std::uint64_t payloadLeft_ = 0;
    bool frameIsText_ = false;
    bool frameEndsMessage_ = false;
    bool inTextMessage_ = false;

    // Text bytes that begin a character still cut off: their places in the
    // buffer. Nothing from the first of them on is ready.
    std::array<std::size_t, 3> held_{};
    std::size_t heldCount_ = 0;
};

}  // namespace platform::websocket
