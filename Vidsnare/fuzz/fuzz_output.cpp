// cleanOutput, fetchUrl's line splitting and the UTF-8 decoding of reads
// on arbitrary output.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "output.hpp"
#include "utf8_stream.hpp"

namespace {

void require(bool ok) {
    if (!ok) std::abort();
}

std::string decode(std::string_view bytes, std::size_t cut) {
    vidsnare::detail::Utf8Stream stream;
    std::string text;
    stream.decode(bytes.substr(0, cut), text);
    stream.decode(bytes.substr(cut), text);
    stream.finish();
    return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace vidsnare::detail;
    if (size == 0) return 0;
    // The first byte picks where the output is cut between two reads.
    const std::size_t cut = data[0] % size;
    const std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);

    const std::string text = decode(bytes, std::min(cut, bytes.size()));
    require(text == decode(bytes, 0));
    require(decode(text, text.size() / 2) == text);  // what comes out is valid throughout
    require(text.size() <= bytes.size());

    const std::string cleaned = cleanOutput(text);
    if (text.find(kCleanOutputMarker) == std::string::npos) {
        require(cleaned == text);
    } else {
        require(text.compare(0, cleaned.size(), cleaned) == 0);
        require(cleaned.empty() || cleaned.back() == '\n');
    }

    const auto line = lastCompleteLine(text);
    require(line.has_value() == (text.find('\n') != std::string::npos));
    if (line) {
        require(line->find('\n') == std::string::npos);
        const auto last = text.rfind('\n');
        require(last >= line->size() && text.compare(last - line->size(), line->size(), *line) == 0);
        require(last == line->size() || text[last - line->size() - 1] == '\n');
    }
    return 0;
}
