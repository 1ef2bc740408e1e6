// parseResult and VSResult::description on arbitrary `--json` documents.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "model.hpp"

namespace {

// Aborts instead of using assert, so the checks also work with NDEBUG, and the fuzzer records the
// input as a crash.
void require(bool ok) {
    if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto parsed = platform::json::parse(text);
    // Text that is no JSON is not a finding; only parsed documents reach the checks.
    if (!parsed) return 0;
    const VSResult result = vidsnare::detail::parseResult(parsed.value());
    for (std::size_t i = 0; i < result.streams.size(); ++i) {
        const auto& s = result.streams[i];
        require(!s.sources.empty());
        // Sizes never increase, but equal neighbours are allowed.
        require(i == 0 || result.streams[i - 1].size >= s.size);
        require(s.name != "__default__" && s.name != "__unknown__" && s.container != "__unknown__");
    }
    const std::string description = result.description();
    require(!description.empty() && description.back() == '\n');
    // The heading must appear even when there are no streams.
    require(description.find("\u25CF Streams:\n") != std::string::npos);
    // A copy describes the same, and emptied sources still describe.
    VSResult copy = result;
    require(copy.description() == description);
    // Without sources the text can only lose content, so it must not grow.
    for (auto& s : copy.streams) s.sources.clear();
    require(copy.description().size() <= description.size());
    return 0;
}
