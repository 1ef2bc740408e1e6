// cleanOutput, fetchUrl's line splitting and the UTF-8 decoding of reads
// on arbitrary output.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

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

// The pieces between newlines, as a list: the plain reading of how the
// output is split, for comparison.
std::vector<std::string> pieces(const std::string& text) {
    std::vector<std::string> out(1);
    for (char c : text) {
        if (c == '\n')
            out.emplace_back();
        else
            out.back() += c;
    }
    return out;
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

    const auto split = pieces(text);
    std::string expectedClean;
    for (std::size_t i = 0; i + 2 < split.size(); ++i) expectedClean += split[i] + "\n";
    if (text.find(kCleanOutputMarker) == std::string::npos) expectedClean = text;
    require(cleanOutput(text) == expectedClean);

    const auto line = lastCompleteLine(text);
    require(line.has_value() == (split.size() > 1));
    if (line) require(*line == split[split.size() - 2]);
    return 0;
}
