#include "utf8_stream.hpp"

namespace vidsnare::detail {

namespace {

// The length of the character that `lead` starts, or 0 when no character
// starts with it.
int sequenceLength(unsigned char lead) {
    if (lead < 0x80) return 1;
    if (lead >= 0xC2 && lead <= 0xDF) return 2;
    if (lead >= 0xE0 && lead <= 0xEF) return 3;
    if (lead >= 0xF0 && lead <= 0xF4) return 4;
    return 0;  // a continuation byte, an overlong lead (C0, C1) or beyond U+10FFFF
}

// Whether `byte` may stand at position `index` (1..3) of the character that
// `lead` starts: the second byte rules out overlong forms, surrogates and
// code points above U+10FFFF.
bool fits(unsigned char lead, int index, unsigned char byte) {
    if (index == 1) {
        switch (lead) {
            case 0xE0: return byte >= 0xA0 && byte <= 0xBF;
            case 0xED: return byte >= 0x80 && byte <= 0x9F;
            case 0xF0: return byte >= 0x90 && byte <= 0xBF;
            case 0xF4: return byte >= 0x80 && byte <= 0x8F;
            default: break;
        }
    }
    return byte >= 0x80 && byte <= 0xBF;
}

}  // namespace

void Utf8Stream::decode(std::string_view bytes, std::string& text) {
    std::string joined;
    if (!pending_.empty()) {
        joined = pending_ + std::string(bytes);
        bytes = joined;
        pending_.clear();
    }
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
    const std::size_t size = bytes.size();
    std::size_t i = 0;
    std::size_t runStart = 0;  // start of the valid text not yet copied
    auto flush = [&](std::size_t end) { text.append(bytes.data() + runStart, end - runStart); };
    while (i < size) {
        const unsigned char lead = data[i];
        if (lead < 0x80) {
            ++i;
            continue;
        }
        const int length = sequenceLength(lead);
        int matched = 1;
        while (length > 0 && matched < length && i + matched < size && fits(lead, matched, data[i + matched]))
            ++matched;
        if (length > 0 && matched == length) {
            i += length;
        } else if (length > 0 && i + matched == size) {
            // The read ends inside this character: keep its first bytes.
            flush(i);
            pending_.assign(bytes.data() + i, size - i);
            return;
        } else {
            flush(i);
            i += 1;  // drop the byte that starts no character here
            runStart = i;
        }
    }
    flush(size);
}

}  // namespace vidsnare::detail
