/*
 * Follows the server's bytes through the handshake response and the frames after it, and
 * overwrites bad text bytes one for one, so that frame lengths stay true. Bytes come in through
 * space() and then filled(), or through filledInPlace() while idle; both run scan(), which keeps
 * its state between calls, so a read may end anywhere. In the buffer begin_ <= scanned_ <= end_
 * holds, and held positions are indexes into it. ready() ends at the first held byte, and take()
 * releases what was copied out.
 */
#include "text_repair.hpp"

#include <algorithm>
#include <cstring>

#include "platform/utf8.hpp"

namespace platform::websocket {

// Reuses the room of taken bytes once they fill half the buffer or the free tail is too short.
// With 65536 bytes, begin_ 40000 and end_ 50000, the 10000 waiting bytes move to the front and the
// buffer grows to 75536. Moving or resizing makes earlier spans and views stale.
std::span<char> IncomingTextRepair::space(std::size_t atLeast) {
    if (begin_ > 0 && (begin_ * 2 >= buffer_.size() || buffer_.size() - end_ < atLeast)) {
        std::memmove(buffer_.data(), buffer_.data() + begin_, end_ - begin_);
        // Held positions and scanned_ are indexes, so they shift with the bytes. None can fall
        // below zero, because taking stops before the first held byte.
        for (std::size_t i = 0; i < heldCount_; ++i) held_[i] -= begin_;
        scanned_ -= begin_;
        end_ -= begin_;
        begin_ = 0;
    }
    if (buffer_.size() - end_ < atLeast) buffer_.resize(end_ + atLeast);
    return {buffer_.data() + end_, buffer_.size() - end_};
}

void IncomingTextRepair::filled(std::size_t n) {
    end_ += n;
    // Only the new bytes are scanned: the state has already moved past the earlier ones.
    scan(scanned_, end_);
    scanned_ = end_;
}

std::string_view IncomingTextRepair::ready() const noexcept {
    const std::size_t stop = heldCount_ > 0 ? held_[0] : scanned_;
    return {buffer_.data() + begin_, stop - begin_};
}

// `n` must not exceed the size of ready(). An emptied buffer starts again at the front, which
// saves a later move.
void IncomingTextRepair::take(std::size_t n) noexcept {
    begin_ += n;
    if (begin_ == end_ && heldCount_ == 0) begin_ = scanned_ = end_ = 0;
}

// Call only while idle, since the leftover is written over the start of the buffer. If 10 bytes
// end with the first two of a three-byte character, positions 8 and 9 are held, 8 is returned, the
// two bytes move here and their positions become 0 and 1.
std::size_t IncomingTextRepair::filledInPlace(char* bytes, std::size_t n) {
    inPlace_ = bytes;
    scan(0, n);
    inPlace_ = nullptr;
    const std::size_t ready = heldCount_ > 0 ? held_[0] : n;
    if (ready < n) {
        const std::size_t kept = n - ready;
        if (buffer_.size() < kept) buffer_.resize(kept);
        std::memcpy(buffer_.data(), bytes + ready, kept);
        for (std::size_t i = 0; i < heldCount_; ++i) held_[i] -= ready;
        begin_ = 0;
        // The moved bytes count as scanned: a second pass would feed them to the frame state
        // twice.
        scanned_ = end_ = kept;
    }
    return ready;
}

void IncomingTextRepair::scan(std::size_t from, std::size_t to) {
    while (from < to) {
        switch (state_) {
            case State::responseHeader: from = scanResponseHeader(from, to); break;
            case State::passThrough: from = to; break;
            case State::frameHeader: from = scanFrameHeader(from, to); break;
            case State::payload: {
                // The minimum is taken in 64 bits, as a frame's length may not fit std::size_t;
                // the result is bounded by to - from.
                const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(payloadLeft_, to - from));
                if (frameIsText_) repairText(from, from + n);
                from += n;
                payloadLeft_ -= n;
                if (payloadLeft_ == 0) frameEnded();
                break;
            }
        }
    }
}

// The HTTP response to the opening handshake ends at the first empty line.
// Frames follow only a "101 Switching Protocols"; any other answer is
// passed on as it is.
std::size_t IncomingTextRepair::scanResponseHeader(std::size_t from, std::size_t to) {
    for (std::size_t i = from; i < to; ++i) {
        const char c = data()[i];
        if (headerBytes_ < statusLine_.size()) statusLine_[headerBytes_] = c;
        ++headerBytes_;
        const char expected = endOfHeaderSeen_ % 2 == 0 ? '\r' : '\n';
        // Counts how much of "\r\n\r\n" has matched: an even count expects '\r', an odd one '\n'.
        // A '\r' out of place may start a new match, so it counts as 1, not 0.
        endOfHeaderSeen_ = c == expected ? endOfHeaderSeen_ + 1 : (c == '\r' ? 1 : 0);
        if (endOfHeaderSeen_ == 4) {
            const std::string_view status(statusLine_.data(), std::min(headerBytes_, statusLine_.size()));
            // Any minor version passes, as in "HTTP/1.1 101". The first test must come first:
            // substr(8) throws on a status shorter than eight bytes.
            const bool upgraded = status.substr(0, 7) == "HTTP/1." && status.substr(8) == " 101";
            state_ = upgraded ? State::frameHeader : State::passThrough;
            // Frames may follow in the same read, so scanning goes on right after the empty line.
            return i + 1;
        }
    }
    return to;
}

std::size_t IncomingTextRepair::scanFrameHeader(std::size_t from, std::size_t to) {
    while (from < to && headerLength_ < headerNeeded_) {
        header_[headerLength_++] = static_cast<std::uint8_t>(data()[from++]);
        if (headerLength_ == 2) {
            const unsigned shortLength = header_[1] & 0x7f;
            // The second byte tells the header's full size: two bytes, 0, 2 or 8 of extended
            // length, and 4 of mask. The largest, 2 + 8 + 4 = 14, fills header_.
            headerNeeded_ = 2 + (shortLength == 126 ? 2 : shortLength == 127 ? 8 : 0) + ((header_[1] & 0x80) ? 4 : 0);
        }
    }
    if (headerLength_ == headerNeeded_) frameHeaderComplete();
    return from;
}

void IncomingTextRepair::frameHeaderComplete() {
    const unsigned opcode = header_[0] & 0x0f;
    const bool final = (header_[0] & 0x80) != 0;
    const bool masked = (header_[1] & 0x80) != 0;
    const unsigned shortLength = header_[1] & 0x7f;
    std::uint64_t length = shortLength;
    if (shortLength >= 126) {
        const std::size_t bytes = shortLength == 126 ? 2 : 8;
        length = 0;
        // The extended length is big-endian: bytes 1 and 0 give 256.
        for (std::size_t i = 0; i < bytes; ++i) length = (length << 8) | header_[2 + i];
    }
    // Data frames: 0 continues a message, 1 starts a text one, 2 a binary
    // one. Control frames (8 and up) come between and leave it as it is.
    const bool data = opcode <= 2;
    if (opcode == 1 || opcode == 2) {
        finishText();
        inTextMessage_ = opcode == 1;
    }
    // A continuation frame does not say what it carries, so it takes the kind of the message it
    // belongs to.
    frameIsText_ = data && inTextMessage_ && !masked;
    frameEndsMessage_ = data && final;
    payloadLeft_ = length;
    headerLength_ = 0;
    headerNeeded_ = 2;
    state_ = State::payload;
    // An empty frame ends here, without waiting for scan() to see another byte. Otherwise
    // characters held from a message that an empty final frame closes would stay back until the
    // next frame.
    if (length == 0) frameEnded();
}

void IncomingTextRepair::frameEnded() {
    // False for control frames, so a ping between two fragments leaves the held bytes and the
    // message's kind alone.
    if (frameEndsMessage_) {
        finishText();
        inTextMessage_ = false;
    }
    state_ = State::frameHeader;
}

// A message that ends inside a character: its bytes are bad too.
void IncomingTextRepair::finishText() {
    for (std::size_t i = 0; i < heldCount_; ++i) replace(held_[i]);
    heldCount_ = 0;
}

void IncomingTextRepair::repairText(std::size_t from, std::size_t to) {
    // First the character that the held bytes begin: it is judged on them
    // and on as many new bytes as it can take.
    while (heldCount_ > 0 && from < to) {
        char window[4];
        std::size_t length = 0;
        // Held bytes are gathered by position because they need not be adjacent: a frame header or
        // a whole control frame may lie between them.
        for (std::size_t i = 0; i < heldCount_; ++i) window[length++] = data()[held_[i]];
        std::size_t added = 0;
        while (length < 4 && from + added < to) window[length++] = data()[from + added++];
        const std::string_view candidate(window, length);
        if (utf8::incompleteTail(candidate) == length) {
            // Still cut off: the new bytes wait with the held ones.
            for (std::size_t i = 0; i < added; ++i) held_[heldCount_++] = from + i;
            return;
        }
        const utf8::Char c = utf8::read(candidate);
        // With E2 82 held and AC 41 new, the character is three bytes long: two come from the held
        // ones and one from the new, and scanning goes on at 41.
        const std::size_t fromHeld = std::min(c.length, heldCount_);
        const std::size_t fromNew = c.length - fromHeld;
        if (!c.valid) {
            for (std::size_t i = 0; i < fromHeld; ++i) replace(held_[i]);
            for (std::size_t i = 0; i < fromNew; ++i) replace(from + i);
        }
        // Held bytes after the judged piece may begin a character themselves, so they move to the
        // front for another round.
        std::copy(held_.begin() + fromHeld, held_.begin() + heldCount_, held_.begin());
        heldCount_ -= fromHeld;
        from += fromNew;
    }
    // Then the rest, where it lies. Most texts are well-formed: checked as
    // a whole, only a character cut off at the end is held.
    const std::string_view all(data() + from, to - from);
    const std::size_t tail = utf8::incompleteTail(all);
    if (utf8::isValid(all.substr(0, all.size() - tail))) {
        for (std::size_t i = to - tail; i < to; ++i) held_[heldCount_++] = i;
        return;
    }
    while (from < to) {
        if (static_cast<unsigned char>(data()[from]) < 0x80) {
            ++from;
            continue;
        }
        const std::string_view rest(data() + from, to - from);
        const utf8::Char c = utf8::read(rest);
        if (!c.valid) {
            // A character cut off by the end of the range is not bad yet: it is held until its
            // next bytes, or the end of the message, decide.
            if (c.length == rest.size() && utf8::incompleteTail(rest) == rest.size()) {
                for (std::size_t i = 0; i < rest.size(); ++i) held_[heldCount_++] = from + i;
                return;
            }
            for (std::size_t i = 0; i < c.length; ++i) replace(from + i);
        }
        from += c.length;
    }
}

}  // namespace platform::websocket
