#include <gtest/gtest.h>

#include <dlfcn.h>
#include <signal.h>
#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "Vidsnare/Vidsnare.hpp"
#include "output.hpp"
#include "platform/process.hpp"
#include "stand_in.hpp"
#include "test_seam.hpp"
#include "testkit/temp_dir.hpp"

using vidsnare_test::PathOverride;
using vidsnare_test::StandIn;
namespace fs = std::filesystem;

// Gives the tests the resolver's path, its kept child and the lookup with a command of their
// choice. It stands outside the unnamed namespace, so that code elsewhere can name this same type.
struct VidsnareTestAccess {
    static const std::string& bin(const Vidsnare& v) { return v.bin; }
    // Returned by value: the caller shares ownership and can still compare a child after a later
    // run has replaced it.
    static std::shared_ptr<platform::process::Task> task(const Vidsnare& v) { return v.task; }
    static std::unique_ptr<Vidsnare> locate(const std::string& command) { return Vidsnare::locate(command); }
};

namespace {

using Access = VidsnareTestAccess;

// Asks the library for its count, since this program may hold a separate copy of the notification
// centre.
std::size_t registrations() { return vidsnare::detail::processObserverCount(); }

// An unset PATH and an empty one both come back as "", because a std::string must not be built
// from a null pointer.
std::string callerPath() {
    const char* p = std::getenv("PATH");
    return p ? p : "";
}

// Runs `f` and returns what it wrote to standard output.
template <typename F>
std::string stdoutOf(F&& f) {
    ::testing::internal::CaptureStdout();
    // Googletest allows one capture of standard output at a time, so `f` must not call stdoutOf
    // itself.
    f();
    return ::testing::internal::GetCapturedStdout();
}

std::string sample(const std::string& site = "example.com") {
    return R"({"site":")" + site + R"(","title":"Clip \u00e9","url":"https://v.example/1",)"
           R"("streams":{"sd":{"container":"mp4","size":1025,"video_profile":"360p","src":["https://cdn/sd"]},)"
           R"("hd":{"container":"mp4","size":1572864,"video_profile":"720p","src":["https://cdn/hd1","https://cdn/hd2"]}}})";
}

class Resolver : public ::testing::Test {
protected:
    // A fatal failure here skips the test body, so a leftover from an earlier test is not blamed
    // on this one.
    void SetUp() override { ASSERT_EQ(registrations(), 0u); }
    // Runs after the body has returned, when its local resolvers are already destroyed.
    void TearDown() override { EXPECT_EQ(registrations(), 0u) << "a run left a registration behind"; }

    // `standIn` must exist before this call, because init() has to find its program. The result
    // may be null after a recorded failure, which is why callers assert on it before use.
    std::unique_ptr<Vidsnare> make(StandIn& standIn) {
        auto resolver = Vidsnare::init();
        EXPECT_NE(resolver, nullptr);
        if (resolver) {
            EXPECT_EQ(Access::bin(*resolver), standIn.program().string());
        }
        // Forgets anything recorded so far, so that a later check sees only the runs of the test
        // itself.
        standIn.clearRecord();
        return resolver;
    }
};

}  // namespace

TEST_F(Resolver, HostileLinksReachYouGetAsOneArgumentAndRunNothing) {
    // $2 is the link, as the program is called with an option and then the link. Printing it back
    // shows that it arrived unaltered.
    StandIn standIn("printf 'info for %s' \"$2\"");
    auto resolver = make(standIn);
    ASSERT_TRUE(resolver);
    // This file can appear only if a shell runs part of a link as a command.
    const std::string canary = standIn.file("canary").string();
    const std::string links[] = {
        "https://v.example/watch?v=1&list=2#t=3",
        "with blanks  and\ttabs",
        "it's",
        "'",
        "\"double\"",
        "back\\slash\\",
        "x; touch " + canary,
        "x && touch " + canary,
        "x || touch " + canary,
        "x | touch " + canary,
        "x & touch " + canary,
        "x > " + canary,
        "< /etc/passwd",
        "$(touch " + canary + ")",
        "${PATH}$HOME$0",
        "`touch " + canary + "`",
        "*",
        "?[a-z]*",
        "~",
        "line one\ntouch " + canary,
        "'; touch " + canary + "; echo '",
        "\\'; touch " + canary + " #",
        "\"$(touch " + canary + ")\"",
        "",
        "-",
        "\xe8\xa7\x86\xe9\xa2\x91 \u2713",
    };
    // The record is cleared for each link, so a run that never started cannot pass on the
    // arguments of the one before. The empty link must still arrive as a third argument, "", and
    // not vanish.
    for (const auto& link : links) {
        standIn.clearRecord();
        auto info = resolver->fetchInfo(link);
        ASSERT_TRUE(info.has_value());
        EXPECT_EQ(*info, "info for " + link);
        auto args = standIn.lastArguments();
        ASSERT_TRUE(args.has_value()) << link;
        EXPECT_EQ(*args, (std::vector<std::string>{standIn.program().string(), "--info", link})) << link;
        EXPECT_FALSE(fs::exists(canary)) << "ran a command from: " << link;
    }
    // The other two options reach it the same way.
    for (auto option : {"--json", "--url"}) {
        standIn.clearRecord();
        // `option` is a const char*, so comparing it directly with a literal would compare
        // addresses.
        if (std::string_view(option) == "--json")
            resolver->fetchData("x; touch " + canary);
        else
            resolver->fetchUrl("x; touch " + canary);
        EXPECT_EQ(*standIn.lastArguments(),
                  (std::vector<std::string>{standIn.program().string(), option, "x; touch " + canary}));
    }
    EXPECT_FALSE(fs::exists(canary));
}

TEST_F(Resolver, LinkWithANulByteRunsNothing) {
    StandIn standIn("printf 'ran'");
    auto resolver = make(standIn);
    ASSERT_TRUE(resolver);
    // The length is spelled out: 18 characters, the NUL and 10 more make 29. Built from the
    // pointer alone, the string would end at the NUL.
    const std::string link("https://v.example/\0'; touch x", 29);
    // fetchInfo answers with an empty text where the other two calls give no value.
    EXPECT_EQ(resolver->fetchInfo(link), "");
    EXPECT_EQ(resolver->fetchUrl(link), std::nullopt);
    EXPECT_EQ(stdoutOf([&] { EXPECT_EQ(resolver->fetchData(link), std::nullopt); }), "you-get fetch data failed.\n");
    // make() cleared the record, so no arguments here means that the program was not started.
    EXPECT_FALSE(standIn.lastArguments().has_value());
}

TEST_F(Resolver, YouGetPathWithBlanksRunsAsOneProgram) {
    // Unquoted, this folder name would be split at its blanks, ended at the semicolon and have its
    // $(...) run by the shell.
    StandIn standIn("printf 'ok\\n'", "dir with  blanks; and $(more)");
    auto resolver = make(standIn);
    ASSERT_TRUE(resolver);
    EXPECT_EQ(resolver->fetchUrl("https://v.example/1"), "ok");
    EXPECT_EQ(standIn.lastArguments()->front(), standIn.program().string());
}

TEST_F(Resolver, NoYouGetAnywhereGivesNoObjectAndWritesNothing) {
    testkit::TempDir empty;
    // With a PATH that holds just an empty folder, the lookup has nothing to find there.
    PathOverride path(empty.path().string());
    std::unique_ptr<Vidsnare> resolver;
    EXPECT_EQ(stdoutOf([&] { resolver = Vidsnare::init(); }), "");
    EXPECT_EQ(resolver, nullptr);
}

// Newlines are removed wherever they stand, so "/a\nb/you-get" becomes "/ab/you-get". What decides
// whether there is an object is that something was printed: a lone newline gives one with an empty
// path, while silence gives none.
TEST_F(Resolver, LookupOutputBecomesThePathWithoutNewlines) {
    const struct {
        const char* lookup;
        bool object;
        const char* bin;
    } cases[] = {
        {"printf '/opt/you-get\\n'", true, "/opt/you-get"},
        {"printf '\\n'", true, ""},
        {"printf '\\n\\n'", true, ""},
        {"printf '/a\\nb/you-get'", true, "/ab/you-get"},
        {"true", false, ""},
        {"exit 1", false, ""},
    };
    for (const auto& c : cases) {
        auto resolver = Access::locate(c.lookup);
        ASSERT_EQ(resolver != nullptr, c.object) << c.lookup;
        if (resolver) {
            EXPECT_EQ(Access::bin(*resolver), c.bin) << c.lookup;
            EXPECT_EQ(resolver->processMode, ProcessMode::single);
            EXPECT_NE(Access::task(*resolver), nullptr) << "the lookup's child is kept";
        }
    }
}

TEST_F(Resolver, ChildSeesOnlyPathAndLocale) {
    // The body does nothing, because only the recorded environment matters here.
    StandIn standIn(":");
    auto resolver = make(standIn);
    ASSERT_TRUE(resolver);
    auto check = [&](const std::string& expectedPath) {
        resolver->fetchInfo("x");
        auto env = standIn.lastEnvironment();
        env.erase("PWD");  // the shell's own, for its children
        EXPECT_EQ(env, (std::map<std::string, std::string>{{"PATH", expectedPath}, {"LC_CTYPE", "en_US.UTF-8"}}));
    };
    ::setenv("VIDSNARE_TEST_SECRET", "must not pass", 1);
    // The caller's PATH comes first and the extra folder is appended after a colon. The comparison
    // is with the whole environment, so the variable set above would show up as an extra entry.
    check(callerPath() + ":/usr/local/bin");
    {
        // Without a PATH there is no leading colon.
        PathOverride noPath(std::nullopt);
        check("/usr/local/bin");
    }
    {
        // A PATH that is set but empty still gets the colon, unlike an unset one.
        PathOverride emptyPath{std::string()};
        check(":/usr/local/bin");
    }
    ::unsetenv("VIDSNARE_TEST_SECRET");
}

TEST_F(Resolver, FetchDataReadsTheDocument) {
    // Prints a file found relative to the program's own path, so each case only swaps the file and
    // needs no shell quoting of its content.
    StandIn standIn("cat \"$(dirname \"$0\")/../fixture\"");
    auto resolver = make(standIn);
    ASSERT_TRUE(resolver);
    const std::string marker(vidsnare::detail::kCleanOutputMarker);
    const struct {
        std::string fixture;
        bool result;
        const char* printed;  // a prefix of what goes to standard output
    } cases[] = {
        {sample(), true, ""},
        {sample() + "\n", true, ""},
        {sample(marker) + "\n" + "trailing line of that site\n", true, ""},  // cut off by cleanOutput
        {"", false, "you-get fetch data failed.\n"},
        {"\n", false, "JSON parse error: "},
        {sample().substr(0, 120), false, "JSON parse error: "},  // cut short
        {"not json at all\n", false, "JSON parse error: "},
        {"\"just a string\"", false, "JSON parse error: the top-level value"},
    };
    // Empty output and a lone newline fail in different ways: the first is reported as a failed
    // fetch, the second reaches the JSON parser and fails there.
    for (const auto& c : cases) {
        standIn.writeFile("fixture", c.fixture);
        std::optional<VSResult> result;
        auto printed = stdoutOf([&] { result = resolver->fetchData("https://v.example/1"); });
        EXPECT_EQ(result.has_value(), c.result) << c.fixture;
        // rfind with position 0 tests for a prefix. An empty prefix matches everything, so
        // successful cases are checked for silence separately below.
        EXPECT_EQ(printed.rfind(c.printed, 0), 0u) << printed;
        if (c.result) {
            EXPECT_EQ(printed, "");
            EXPECT_EQ(result->title, "Clip \u00e9");
            ASSERT_EQ(result->streams.size(), 2u);
            EXPECT_EQ(result->streams[0].key, "hd");
            EXPECT_EQ(result->url, "https://v.example/1");
        } else {
            // A failure prints exactly one line, parser message included.
            EXPECT_EQ(std::count(printed.begin(), printed.end(), '\n'), 1) << printed;
        }
    }
}

// The library's own string table is edited in place: every test program of
// the library holds the lock "vidsnare_bundle", so no other test reads it
// meanwhile.
TEST_F(Resolver, ALabelChangedBetweenTwoFetchesIsSeen) {
    Dl_info info{};
    // dladdr names the file that holds init(), which leads to the copy of the library in use and
    // so to the bundle beside it.
    ASSERT_NE(::dladdr(reinterpret_cast<void*>(&Vidsnare::init), &info), 0);
    const fs::path table =
        fs::canonical(info.dli_fname).parent_path() / "Vidsnare.bundle" / "Resources" / "Localizable.json";
    const std::string shipped = testkit::readFile(table);
    // Stops before `restore` exists, whose destructor would otherwise write an empty table back.
    ASSERT_FALSE(shipped.empty()) << table;
    // Puts the shipped table back on every way out of the test, including the early return of a
    // failed ASSERT.
    struct Restore {
        fs::path file;
        std::string text;
        ~Restore() { std::ofstream(file, std::ios::binary | std::ios::trunc) << text; }
    } restore{table, shipped};

    // Size 0, the default profile and the absent container each call for a localised placeholder.
    StandIn standIn(R"(printf '%s' '{"site":"s","streams":{"a":{"size":0,"video_profile":"__default__","src":["u"]}}}')");
    auto resolver = make(standIn);
    ASSERT_TRUE(resolver);
    const auto first = resolver->fetchData("x");
    ASSERT_TRUE(first);
    ASSERT_EQ(first->streams.size(), 1u);
    EXPECT_EQ(first->streams[0].name, "default");
    EXPECT_EQ(first->streams[0].container, "unknown");

    // The temporary stream is closed at the end of this statement, so the table is complete on
    // disk before the next fetch. "title" and "realUrls" are left out on purpose of the check
    // below: they fall back to their keys.
    std::ofstream(table, std::ios::binary | std::ios::trunc)
        << R"({"site":"Website","size":"Größe","default":"Standard","unknown":"?"})";
    const auto second = resolver->fetchData("x");
    ASSERT_TRUE(second);
    ASSERT_EQ(second->streams.size(), 1u);
    // Name and container are fixed when a document is parsed, so `second` carries the new texts
    // while `first` keeps "default".
    EXPECT_EQ(second->streams[0].name, "Standard");
    EXPECT_EQ(second->streams[0].container, "?");
    // The description, too, reads the labels when it is made.
    EXPECT_EQ(first->description(),
              "\u25CF Website: s\n\u25CF title: \n\u25CF Streams:\n    \u25CF default\n"
              "        \u25CB Größe: ?\n        \u25CB realUrls: u\n");
}

TEST_F(Resolver, NonZeroExitAfterValidOutputStillCounts) {
    // The document has no newline of its own, so "line one" continues its line and "line two" is
    // the last complete one.
    StandIn standIn("printf '%s' '" + sample() + "'; printf 'line one\\nline two\\n'; exit 3");
    auto resolver = make(standIn);
    ASSERT_TRUE(resolver);
    EXPECT_EQ(resolver->fetchUrl("x"), "line two");
    // The extra lines go, since the whole output must now parse as one document; the exit status
    // stays at 3.
    standIn.setBody("printf '%s' '" + sample() + "'; exit 3");
    auto result = resolver->fetchData("x");
    ASSERT_TRUE(result);
    EXPECT_EQ(result->site, "example.com");
}

// The site whose `--json` output is shortened prints `--info` and `--url`
// output that comes back as printed.
TEST_F(Resolver, OnlyTheJsonOutputIsCleaned) {
    const std::string marker(vidsnare::detail::kCleanOutputMarker);
    // Were this cleaned, the last two pieces, the link and the empty rest after it, would be
    // dropped, and fetchUrl would return "Title: t".
    const std::string printed = "Site: " + marker + "\nTitle: t\nhttps://cdn/direct\n";
    StandIn standIn("printf '%s' '" + printed + "'");
    auto resolver = make(standIn);
    ASSERT_TRUE(resolver);
    EXPECT_EQ(resolver->fetchInfo("x"), printed);
    EXPECT_EQ(resolver->fetchUrl("x"), "https://cdn/direct");
}

TEST_F(Resolver, SilentYouGet) {
    // The message goes to standard error and must not turn up in any result.
    StandIn standIn("echo 'an error' >&2; exit 1");
    auto resolver = make(standIn);
    ASSERT_TRUE(resolver);
    EXPECT_EQ(stdoutOf([&] { EXPECT_EQ(resolver->fetchData("x"), std::nullopt); }), "you-get fetch data failed.\n");
    EXPECT_EQ(resolver->fetchInfo("x"), "");
    EXPECT_EQ(resolver->fetchUrl("x"), std::nullopt);
}

TEST_F(Resolver, OutputInSmallPiecesKeepsEverySplitCharacter) {
    // "{"title":"●é🎬", ...}" written a few bytes at a time, characters cut
    // between writes; one byte that starts no character is dropped alone.
    const std::string opening =  // "{"title":"●é", cut inside both characters
        "printf '{\"title\":\"\\342\\227'; sleep 0.05;"
        "printf '\\217\\303'; sleep 0.05;";
    // The pauses let the pieces arrive as separate reads. \360\237 has to wait for \216\254 to
    // complete the third character, while \377 right after it can start none and disappears. The
    // ellipsis in the last line is cut after two of its three bytes.
    StandIn standIn(opening +
        "printf '\\251\\360\\237'; sleep 0.05;"
        "printf '\\216\\254\\377\", \"site\":\"s\\n\"}'; sleep 0.05;"
        "printf '\\nurl \\342\\200'; sleep 0.05; printf '\\246\\n'");
    auto resolver = make(standIn);
    ASSERT_TRUE(resolver);
    EXPECT_EQ(resolver->fetchInfo("x"), "{\"title\":\"\u25CF\u00e9\U0001F3AC\", \"site\":\"s\n\"}\nurl \u2026\n");
    EXPECT_EQ(resolver->fetchUrl("x"), "url \u2026");
    // \251 completes the character opened by \303 in the previous piece, after which the document
    // closes normally.
    standIn.setBody(opening + "printf '\\251\", \"streams\":{}}'");
    auto result = resolver->fetchData("x");
    ASSERT_TRUE(result);
    EXPECT_EQ(result->title, "\u25CF\u00e9");
}

TEST_F(Resolver, CharacterCutOffByTheEndOfOutputIsDropped) {
    // The output ends after two bytes of a three-byte character, so no later read can complete it.
    StandIn standIn("printf 'whole\\n\\342\\227'");
    auto resolver = make(standIn);
    ASSERT_TRUE(resolver);
    EXPECT_EQ(resolver->fetchInfo("x"), "whole\n");
}

TEST_F(Resolver, SingleModeKeepsTheLatestChildAndMultiplyModeLeavesIt) {
    StandIn standIn("printf 'x\\n'");
    auto resolver = make(standIn);
    ASSERT_TRUE(resolver);
    // Each child is held in a local until the end, so its address cannot be reused and different
    // pointers do mean different tasks.
    auto lookupChild = Access::task(*resolver);
    ASSERT_NE(lookupChild, nullptr);
    EXPECT_FALSE(lookupChild->isRunning());

    resolver->fetchInfo("a");
    auto first = Access::task(*resolver);
    EXPECT_NE(first, lookupChild);
    resolver->fetchUrl("b");
    auto second = Access::task(*resolver);
    EXPECT_NE(second, first);
    EXPECT_NE(second->processIdentifier(), first->processIdentifier());

    // From here runs are not stored, so the kept child must remain the one from the last
    // single-mode run.
    resolver->processMode = ProcessMode::multiply;
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(resolver->fetchUrl("c"), "x");
        EXPECT_EQ(Access::task(*resolver), second);
    }
    // Switching back makes the next run replace the kept child again.
    resolver->processMode = ProcessMode::single;
    resolver->fetchInfo("d");
    EXPECT_NE(Access::task(*resolver), second);
}

TEST_F(Resolver, MultiplyModeRunsFromManyThreadsAtOnce) {
    // Each run prints its link before and after a pause, so runs overlap and a line that strayed
    // into another run's output would be noticed.
    StandIn standIn("printf '%s\\n' \"$2\"; sleep 0.02; printf 'end %s\\n' \"$2\"");
    auto resolver = make(standIn);
    ASSERT_TRUE(resolver);
    resolver->processMode = ProcessMode::multiply;
    // The threads only count mismatches, and the one check is made after they have ended.
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        // `t` is captured by value because the loop goes on changing it; the rest is shared by
        // reference, which holds because the threads are joined before those locals go away.
        threads.emplace_back([&, t] {
            for (int i = 0; i < 6; ++i) {
                const std::string link = "thread " + std::to_string(t) + " run " + std::to_string(i);
                if (resolver->fetchInfo(link) != link + "\nend " + link + "\n") ++wrong;
                if (resolver->fetchUrl(link) != "end " + link) ++wrong;
            }
        });
    }
    for (auto& th : threads) th.join();
    EXPECT_EQ(wrong.load(), 0);
}

TEST_F(Resolver, RunsReturnWhenSigchldIsIgnored) {
    StandIn standIn("printf 'line\\n'");
    // While SIGCHLD is ignored the system discards the status of an ended child, so waiting for
    // one reports that there is no such child. A run must take that as its end and not wait
    // forever.
    auto previous = ::signal(SIGCHLD, SIG_IGN);
    {
        auto resolver = make(standIn);
        ASSERT_TRUE(resolver);
        // The cases cover a normal run, no output, output closed before the exit, and a line of
        // 1000000 bytes. The last is more than a pipe usually buffers, so it must be read while
        // the child is still writing.
        const struct {
            const char* body;
            std::optional<std::string> url;
        } cases[] = {
            {"printf 'line\\n'", "line"},
            {"exit 0", std::nullopt},
            {"printf 'a\\nb\\n'; exec >&-; sleep 0.2", "b"},
            {"head -c 1000000 /dev/zero | tr '\\0' x; printf '\\nlast\\n'", "last"},
        };
        for (int round = 0; round < 3; ++round) {
            for (auto mode : {ProcessMode::single, ProcessMode::multiply}) {
                resolver->processMode = mode;
                for (const auto& c : cases) {
                    standIn.setBody(c.body);
                    EXPECT_EQ(resolver->fetchUrl("x"), c.url) << c.body;
                }
            }
        }
        standIn.setBody("printf '%s' '" + sample() + "'");
        EXPECT_TRUE(resolver->fetchData("x").has_value());
    }
    ::signal(SIGCHLD, previous);
}

TEST_F(Resolver, OutputClosedEarlyIsReturnedOnceTheChildHasExited) {
    // The child closes its output at once but lives for another 1.5 seconds, so end of output and
    // exit are clearly apart.
    StandIn standIn("printf 'early\\n'; exec >&-; sleep 1.5; touch \"$(dirname \"$0\")/../exited\"");
    auto resolver = make(standIn);
    ASSERT_TRUE(resolver);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(resolver->fetchInfo("x"), "early\n");
    // 1400 ms leaves 100 ms of slack below the child's sleep.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1400));
    // The file is created after the sleep, so its presence shows that the child got to its end.
    EXPECT_TRUE(fs::exists(standIn.file("exited")));
}

namespace {

long peakResidentKiB() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    // Linux reports this in KiB. It is a high-water mark that never falls, so a difference of two
    // readings shows only growth beyond the earlier peak.
    return usage.ru_maxrss;
}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// GCC announces its sanitizers through these macros, Clang through __has_feature. That test is
// nested because a compiler without __has_feature could not parse it in the same condition.
constexpr bool kInstrumented = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr bool kInstrumented = true;
#else
constexpr bool kInstrumented = false;
#endif
#else
constexpr bool kInstrumented = false;
#endif

}  // namespace

TEST_F(Resolver, FiftyMegabytesOfOutputComeWholeInBoundedMemory) {
    // 25 million short lines, then a few with multi-byte characters.
    constexpr long kSize = 50L * 1000 * 1000;
    // The final printf writes 10 bytes, 6 for its first line and 4 for its second, which is why
    // head stops 10 short. Each line of `yes v` is 2 bytes.
    StandIn standIn("yes v | head -c " + std::to_string(kSize - 10) + "; printf 'x\\303\\251nd\\n\\342\\200\\246\\n'");
    auto resolver = make(standIn);
    ASSERT_TRUE(resolver);
    const long before = peakResidentKiB();
    auto info = resolver->fetchInfo("x");
    ASSERT_TRUE(info.has_value());
    EXPECT_EQ(info->size(), static_cast<std::size_t>(kSize));
    // The last 12 bytes are those 10 and one more "v" line before them, so the join is checked
    // too.
    EXPECT_EQ(info->substr(info->size() - 12), "v\nx\u00e9nd\n\u2026\n");
    EXPECT_EQ(std::count(info->begin(), info->end(), 'v'), (kSize - 10) / 2);
    // Frees the first result, so that the second run's peak does not come on top of it.
    info.reset();
    EXPECT_EQ(resolver->fetchUrl("x"), "\u2026");
    const long grownKiB = peakResidentKiB() - before;
    if (!kInstrumented) {
        // Allows about three times the output, 146484 KiB. Sanitizers add memory of their own, so
        // the limit is not applied under them.
        EXPECT_LT(grownKiB, 3 * kSize / 1024) << "peak grew by " << grownKiB << " KiB";
    }
}
