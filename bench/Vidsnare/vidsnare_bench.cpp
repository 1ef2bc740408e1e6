// The resolver's costs: building and describing a result, decoding output
// that arrives in reads, and one whole `you-get` run through the shell.
#include <benchmark/benchmark.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "Vidsnare/Vidsnare.hpp"
#include "model.hpp"
#include "utf8_stream.hpp"

namespace {

std::string documentWith(int streams) {
    std::string doc = R"({"site":"Example","title":"A clip \u00e9t\u00e9","url":"https://v.example/1","streams":{)";
    for (int i = 0; i < streams; ++i) {
        if (i) doc += ',';
        doc += "\"s" + std::to_string(i) + R"(":{"container":"mp4","size":)" + std::to_string(1000 + 7919 * i) +
               R"(,"video_profile":"__default__","src":["https://cdn.example/)" + std::to_string(i) +
               R"(/a.mp4","https://cdn.example/b.mp4"]})";
    }
    return doc + "}}";
}

void BM_ParseResultAndDescribe(benchmark::State& state) {
    const std::string doc = documentWith(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        auto parsed = platform::json::parse(doc);
        auto result = vidsnare::detail::parseResult(parsed.value());
        benchmark::DoNotOptimize(result.description());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * doc.size()));
}
BENCHMARK(BM_ParseResultAndDescribe)->Arg(4)->Arg(64);

void BM_Utf8StreamDecode(benchmark::State& state) {
    std::string bytes;
    while (bytes.size() < (1 << 20)) bytes += "plain ascii text, then \u25CF\u00e9\U0001F3AC and more\n";
    // A line of the text is 42 bytes in UTF-8 and 65536 leaves 16 over, so the cuts drift through
    // the line. The twelfth falls after the first byte of U+25CF and the fifteenth in the middle
    // of U+1F3AC, so the run includes characters split between two calls of decode.
    const std::size_t read = 65536;
    for (auto _ : state) {
        vidsnare::detail::Utf8Stream stream;
        std::string text;
        for (std::size_t at = 0; at < bytes.size(); at += read)
            stream.decode(std::string_view(bytes).substr(at, read), text);
        benchmark::DoNotOptimize(text.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_Utf8StreamDecode);

// A stand-in `you-get` that prints a small document, first on PATH.
class StandInOnPath {
public:
    StandInOnPath() {
        char pattern[] = "/tmp/vidsnare-bench-XXXXXX";
        folder_ = ::mkdtemp(pattern);
        const auto program = folder_ / "you-get";
        // The document can stand in single quotes because it contains none, and %s prints its
        // backslashes untouched. The temporary stream closes at the end of this statement, so the
        // script is complete before it is made executable and run.
        std::ofstream(program) << "#!/bin/sh\nprintf '%s\\n' '" << documentWith(4) << "'\n";
        ::chmod(program.c_str(), 0755);
        const char* path = std::getenv("PATH");
        ::setenv("PATH", (folder_.string() + ":" + (path ? path : "/usr/bin:/bin")).c_str(), 1);
    }
    ~StandInOnPath() { std::filesystem::remove_all(folder_); }

private:
    std::filesystem::path folder_;
};

void BM_FetchData(benchmark::State& state) {
    // Declared before the resolver, so that PATH already leads to the script when init runs and
    // the folder outlives the resolver.
    StandInOnPath standIn;
    auto resolver = Vidsnare::init();
    if (!resolver) {
        state.SkipWithError("stand-in not found");
        return;
    }
    for (auto _ : state) benchmark::DoNotOptimize(resolver->fetchData("https://v.example/1"));
}
BENCHMARK(BM_FetchData)->Unit(benchmark::kMillisecond);

}  // namespace
