/*
 * Runs real shell commands through Task, Pipe, RunLoop and NotificationCenter, and calls spawn
 * directly for the options Task leaves alone. Most Task checks go through one helper, which arms a
 * read, launches, waits for the exit and then turns the run loop until the output ends. The run
 * loop and default notification center are shared by the tests, so observers must be removed and
 * armed reads used up or dropped before the next test.
 */
#include "platform/process.hpp"
#include "platform/spawn.hpp"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <map>
#include <string>

using namespace platform::process;

namespace {

// What one run left behind. The status stays empty when the exit status could not be collected.
struct Outcome {
    std::string output;
    int dataNotes = 0;
    int exitNotes = 0;
    bool launched = false;
    std::optional<int> status;
};

// Runs `sh -c script` the way a client of this library does: one armed read
// per notification, wait for the exit, then serve the reads to the end.
Outcome run(const std::string& script, std::map<std::string, std::string> env = {{"PATH", "/usr/bin:/bin"}}) {
    Outcome o;
    auto pipe = std::make_shared<Pipe>();
    auto task = std::make_shared<Task>();
    task->setLaunchPath("/bin/sh");
    task->setArguments({"-c", script});
    task->setEnvironment(std::move(env));
    task->setStandardOutput(pipe);
    auto reader = pipe->fileHandleForReading();
    // Armed before the launch, so even output written at once finds a waiting read.
    reader->waitForDataInBackgroundAndNotify();
    auto& center = NotificationCenter::defaultCenter();
    bool ended = false;
    NotificationCenter::Token dataToken;
    NotificationCenter::Token exitToken;
    // The handler captures locals by reference, its own token among them, so it must be removed
    // before this function returns.
    dataToken = center.addObserver(FileHandleDataAvailableNotification, reader.get(), [&](const Notification&) {
        ++o.dataNotes;
        auto bytes = reader->availableData();
        // Empty data on a notification means end of input. The read is not armed again, which lets
        // the loop below finish.
        if (bytes.empty()) {
            ended = true;
            center.removeObserver(dataToken);
            return;
        }
        o.output += bytes;
        // One arming yields one notification, so without this line the output would stop after its
        // first piece.
        reader->waitForDataInBackgroundAndNotify();
    });
    exitToken = center.addObserver(TaskDidTerminateNotification, task.get(), [&](const Notification&) {
        ++o.exitNotes;
        center.removeObserver(exitToken);
    });
    o.launched = task->launch();
    if (o.launched) {
        task->waitUntilExit();
        // The exit can be reported while output is still in the pipe. This drains the rest and
        // also stops when the run loop has nothing left to wait for.
        while (!ended && RunLoop::current().runOnce()) {
        }
    }
    // Needed when the launch failed and no handler ran; removing a token a second time does
    // nothing.
    center.removeObserver(dataToken);
    center.removeObserver(exitToken);
    o.status = task->terminationStatus();
    return o;
}

// Runs each test with SIGCHLD at its default and with it ignored. When it is ignored, the kernel
// reaps children itself and waitpid finds no status, so the exit has to be noticed in another way.
class SigchldDisposition : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override {
        if (GetParam()) previous_ = ::signal(SIGCHLD, SIG_IGN);
    }
    void TearDown() override {
        if (GetParam()) ::signal(SIGCHLD, previous_);
    }
    // The disposition belongs to the whole process, so it is put back for the tests that follow.
    sighandler_t previous_ = SIG_DFL;
};

}  // namespace

TEST_P(SigchldDisposition, EveryRunGetsItsWholeOutputAndItsExit) {
    // The cases cover silent children, output in two pieces, output that closes before the exit,
    // and 300000 bytes. The last is more than a Linux pipe holds by default (65536), so the child
    // can exit only if reads are served while waitUntilExit is waiting.
    const struct {
        const char* script;
        std::string expected;
    } cases[] = {
        {"printf abc", "abc"},
        {"", ""},
        {"exit 3", ""},
        {"printf one; sleep 0.05; printf two; exit 1", "onetwo"},
        {"printf early; exec >&-; sleep 0.3", "early"},  // output ends well before the exit
        {"head -c 300000 /dev/zero | tr '\\0' x", std::string(300000, 'x')},
    };
    for (int round = 0; round < 3; ++round) {
        for (const auto& c : cases) {
            auto o = run(c.script);
            ASSERT_TRUE(o.launched) << c.script;
            EXPECT_EQ(o.output, c.expected) << c.script;
            EXPECT_EQ(o.exitNotes, 1) << c.script;
        }
    }
    // Both observers of each run must be gone from the shared center, or later posts would call
    // handlers whose locals no longer exist.
    EXPECT_EQ(NotificationCenter::defaultCenter().observerCount(), 0u);
}

TEST_P(SigchldDisposition, ExitStatusIsKeptWhenTheChildCanStillBeWaitedFor) {
    auto o = run("exit 7");
    if (GetParam()) {
        EXPECT_FALSE(o.status.has_value());  // the kernel reaped it
    } else {
        // The status is the raw wait value: exit 7 is stored as 7 << 8 = 1792, and WEXITSTATUS
        // takes the 7 out again.
        ASSERT_TRUE(o.status.has_value());
        EXPECT_TRUE(WIFEXITED(*o.status));
        EXPECT_EQ(WEXITSTATUS(*o.status), 7);
    }
}

INSTANTIATE_TEST_SUITE_P(Process, SigchldDisposition, ::testing::Values(false, true),
                         [](const auto& param) { return param.param ? "SigchldIgnored" : "SigchldDefault"; });

TEST(Task, ChildGetsExactlyItsEnvironmentAndDefaultSignals) {
    // Ignored signals are inherited across exec, so without a reset in the launch both would show
    // up in the mask that grep prints.
    auto previousPipe = ::signal(SIGPIPE, SIG_IGN);
    auto previousChld = ::signal(SIGCHLD, SIG_IGN);
    auto o = run("/usr/bin/env; grep -E '^Sig(Ign|Blk)' /proc/self/status",
                 {{"PATH", "/usr/bin:/bin"}, {"ONLY", "this one"}});
    ::signal(SIGPIPE, previousPipe);
    ::signal(SIGCHLD, previousChld);
    // dash adds PWD of its own; nothing of the host's environment comes through.
    EXPECT_NE(o.output.find("PATH=/usr/bin:/bin\n"), std::string::npos) << o.output;
    EXPECT_NE(o.output.find("ONLY=this one\n"), std::string::npos) << o.output;
    EXPECT_EQ(o.output.find("HOME="), std::string::npos) << o.output;
    EXPECT_NE(o.output.find("SigBlk:\t0000000000000000"), std::string::npos) << o.output;
    auto at = o.output.find("SigIgn:\t");
    ASSERT_NE(at, std::string::npos) << o.output;
    // The label with its tab is 8 characters long and is followed by 16 hexadecimal digits.
    const unsigned long long ignored = std::stoull(o.output.substr(at + 8, 16), nullptr, 16);
    // Signal n is bit n - 1 of the mask: SIGPIPE is 13 on Linux, so it would show as 0x1000.
    EXPECT_EQ(ignored & (1ULL << (SIGPIPE - 1)), 0u) << o.output;
    EXPECT_EQ(ignored & (1ULL << (SIGCHLD - 1)), 0u) << o.output;
}

// What Task does not use: the caller's own environment, a program found on
// PATH, a process group of the child's own, and a blocked signal cleared.
TEST(Spawn, SearchedProgramGetsThisEnvironmentItsOwnGroupAndNothingBlocked) {
    ::setenv("TOVEL_SPAWN_PROBE", "inherited", 1);
    // SIGUSR1 is blocked in this thread across the spawn, since a child starts with its creator's
    // mask unless told otherwise. Left in place, it would make SigBlk nonzero.
    sigset_t usr1;
    sigset_t previous;
    sigemptyset(&usr1);
    sigaddset(&usr1, SIGUSR1);
    ::pthread_sigmask(SIG_BLOCK, &usr1, &previous);
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    pid_t pid = -1;
    // In /proc/<pid>/stat, field 1 is the pid and field 5 the process group, hence $1 and $5. The
    // environment option is left unset, so the probe variable must arrive through the caller's
    // environment.
    const int rc = spawn(pid,
                         // The shell reads its own mask with builtins: a program it
                         // starts would see the mask it sets while it forks.
                         {"sh", "-c",
                          "echo \"probe=$TOVEL_SPAWN_PROBE\"; "
                          "while IFS= read -r line; do case \"$line\" in SigBlk*) echo \"$line\";; esac; "
                          "done < /proc/$$/status; "
                          "set -- $(cat /proc/$$/stat); echo \"group=$5 self=$1\""},
                         {.fileActions = &actions, .searchPath = true, .newProcessGroup = true});
    posix_spawn_file_actions_destroy(&actions);
    ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    ::unsetenv("TOVEL_SPAWN_PROBE");
    ::close(fds[1]);
    // Checked after the cleanup above, so a failed spawn does not leave the mask, the variable or
    // the write end behind.
    ASSERT_EQ(rc, 0);
    std::string out;
    char buffer[512];
    // Reading ends when the last write end closes. The parent's copy is already closed, so that
    // happens when the shell exits.
    for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) > 0;) out.append(buffer, static_cast<std::size_t>(n));
    ::close(fds[0]);
    int status = 0;
    // spawn leaves reaping to its caller.
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_NE(out.find("probe=inherited\n"), std::string::npos) << out;
    EXPECT_NE(out.find("SigBlk:\t0000000000000000\n"), std::string::npos) << out;
    const std::string self = std::to_string(pid);
    // A group equal to the child's own pid shows that it leads a new group and did not stay in the
    // test's.
    EXPECT_NE(out.find("group=" + self + " self=" + self + "\n"), std::string::npos) << out;

    EXPECT_EQ(spawn(pid, {}), EINVAL);
    EXPECT_EQ(spawn(pid, {"no-such-program-anywhere"}, {.searchPath = true}), ENOENT);
}

TEST(Task, ProgramThatCannotStartFailsToLaunchAndLeavesNothingBehind) {
    auto pipe = std::make_shared<Pipe>();
    Task task;
    task.setLaunchPath("/nonexistent/program");
    task.setStandardOutput(pipe);
    pipe->fileHandleForReading()->waitForDataInBackgroundAndNotify();
    EXPECT_FALSE(task.launch());
    // Must come right after the launch, before another call can change errno.
    EXPECT_EQ(errno, ENOENT);
    EXPECT_FALSE(task.isRunning());
    task.waitUntilExit();  // returns at once
    // A failed launch also closes the parent's write end; left open, it would keep the reader from
    // seeing the end of input.
    EXPECT_EQ(pipe->writeDescriptor(), -1);
    // The armed read sees the end of input, since no writer is left.
    int notes = 0;
    auto token = NotificationCenter::defaultCenter().addObserver(
        FileHandleDataAvailableNotification, pipe->fileHandleForReading().get(), [&](const Notification&) { ++notes; });
    // The read was armed before this observer existed. The notification is posted from inside
    // runOnce, so the observer still gets it.
    EXPECT_TRUE(RunLoop::current().runOnce());
    EXPECT_EQ(notes, 1);
    EXPECT_TRUE(pipe->fileHandleForReading()->availableData().empty());
    NotificationCenter::defaultCenter().removeObserver(token);
}

TEST(RunLoop, WatchOfAHandleThatIsGoneIsDropped) {
    {
        auto pipe = std::make_shared<Pipe>();
        pipe->fileHandleForReading()->waitForDataInBackgroundAndNotify();
    }
    // The pipe was the last owner of the handle, so the watch must not keep it alive or count as
    // pending work.
    EXPECT_FALSE(RunLoop::current().runOnce());  // nothing left to wait for
}

// Uses a center of its own, so the counts do not depend on the shared one. The senders serve just
// as addresses to compare.
TEST(NotificationCenter, DeliversBySenderAndStopsAfterRemoval) {
    NotificationCenter center;
    int a = 0, b = 0, any = 0;
    int senderA, senderB;
    auto ta = center.addObserver("n", &senderA, [&](const Notification&) { ++a; });
    auto tb = center.addObserver("n", &senderB, [&](const Notification&) { ++b; });
    auto tany = center.addObserver("n", nullptr, [&](const Notification&) { ++any; });
    center.post({"n", &senderA});
    center.post({"other", &senderA});
    center.removeObserver(ta);
    // The second removal of the same token must be harmless.
    center.removeObserver(ta);
    center.post({"n", &senderA});
    EXPECT_EQ(a, 1);
    EXPECT_EQ(b, 0);
    // A null sender matches any sender, but the name must still match: the first and third posts
    // count, "other" does not.
    EXPECT_EQ(any, 2);
    EXPECT_EQ(center.observerCount(), 2u);
    center.removeObserver(tb);
    center.removeObserver(tany);
    // A null token is accepted and removes nothing.
    center.removeObserver(nullptr);
    EXPECT_EQ(center.observerCount(), 0u);
}
