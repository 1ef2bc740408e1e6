// The widget host's screen on outputs that refuse part of a frame: a pipe
// and a terminal (a pseudo-terminal here) whose buffer is full while the
// descriptor is non-blocking, as it is when another process sharing the
// terminal made it so.
#include "TerminalScreen.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace {

void setNonBlocking(int fd, bool on) {
    const int flags = ::fcntl(fd, F_GETFL);
    ::fcntl(fd, F_SETFL, on ? flags | O_NONBLOCK : flags & ~O_NONBLOCK);
}

bool isNonBlocking(int fd) { return (::fcntl(fd, F_GETFL) & O_NONBLOCK) != 0; }

// Everything readable from `fd` until it has been quiet for a while.
std::string drain(int fd) {
    std::string out;
    char buffer[4096];
    pollfd p{fd, POLLIN, 0};
    while (::poll(&p, 1, 300) == 1 && (p.revents & POLLIN) != 0) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n <= 0) break;
        out.append(buffer, static_cast<std::size_t>(n));
    }
    return out;
}

// Fills the descriptor's buffer until it takes no more.
void fill(int fd) {
    setNonBlocking(fd, true);
    const std::string junk(4096, 'z');
    while (::write(fd, junk.data(), junk.size()) > 0) {
    }
}

// The two ends of an output: the screen draws on one, the test reads the other.
struct Output {
    int screen = -1;
    int reader = -1;
    ~Output() {
        if (screen >= 0) ::close(screen);
        if (reader >= 0) ::close(reader);
    }
};

void openPipe(Output& o) {
    int fds[2];
    ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
    o.reader = fds[0];
    o.screen = fds[1];
}

void openTerminal(Output& o, int columns, int rows) {
    o.reader = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(o.reader, 0);
    ASSERT_EQ(::grantpt(o.reader), 0);
    ASSERT_EQ(::unlockpt(o.reader), 0);
    const winsize size{static_cast<unsigned short>(rows), static_cast<unsigned short>(columns), 0, 0};
    ASSERT_EQ(::ioctl(o.reader, TIOCSWINSZ, &size), 0);
    o.screen = ::open(::ptsname(o.reader), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(o.screen, 0);
}

std::vector<std::string> frame(int lines, int columns) {
    std::vector<std::string> out;
    for (int i = 0; i < lines; ++i) {
        std::string line = "line " + std::to_string(i) + " ";
        out.push_back(line + std::string(static_cast<std::size_t>(columns) - line.size(), 'x'));
    }
    return out;
}

}  // namespace

TEST(TerminalScreen, AFrameThatDoesNotGoOutWholeIsDrawnWholeNextTime) {
    for (const bool terminal : {false, true}) {
        SCOPED_TRACE(terminal ? "terminal" : "pipe");
        Output out;
        if (terminal) {
            openTerminal(out, 100, 40);
        } else {
            openPipe(out);
        }
        if (HasFatalFailure()) return;
        TerminalScreen screen(out.screen, out.screen);
        ASSERT_EQ(screen.isTerminal(), terminal);
        const auto lines = frame(terminal ? screen.rows() : 30, 100);

        fill(out.screen);
        EXPECT_FALSE(screen.show(lines)) << "a frame that did not go out is not drawn";

        std::string seen;
        std::thread reader([&] { seen = drain(out.reader); });
        setNonBlocking(out.screen, false);
        EXPECT_TRUE(screen.show(lines)) << "the same frame again";
        reader.join();
        const auto junkEnd = seen.find_last_of('z');
        const std::string drawn = seen.substr(junkEnd == std::string::npos ? 0 : junkEnd + 1);
        for (const auto& line : lines) EXPECT_NE(drawn.find(line), std::string::npos) << line;

        EXPECT_TRUE(screen.show(lines));
        EXPECT_EQ(drain(out.reader), "") << "a frame drawn in full is not drawn again";
    }
}

TEST(TerminalScreen, KeysComeFromADescriptorOfTheirOwn) {
    Output out;
    openTerminal(out, 80, 24);
    if (HasFatalFailure()) return;
    std::string shown;
    std::thread reader([&] { shown = drain(out.reader); });
    {
        TerminalScreen screen(out.screen, out.screen);
        ASSERT_GE(screen.keys(), 0);
        // What an asynchronous reader does to its descriptor.
        setNonBlocking(screen.keys(), true);
        EXPECT_FALSE(isNonBlocking(out.screen)) << "the output became non-blocking with the key reader";

        ASSERT_EQ(::write(out.reader, "q", 1), 1);
        pollfd p{screen.keys(), POLLIN, 0};
        ASSERT_EQ(::poll(&p, 1, 2000), 1);
        char key = 0;
        EXPECT_EQ(::read(screen.keys(), &key, 1), 1);
        EXPECT_EQ(key, 'q');

        termios mode{};
        ASSERT_EQ(::tcgetattr(out.screen, &mode), 0);
        EXPECT_EQ(mode.c_lflag & (ICANON | ECHO), 0u) << "keys one at a time, without echo";
    }
    termios mode{};
    ASSERT_EQ(::tcgetattr(out.screen, &mode), 0);
    EXPECT_NE(mode.c_lflag & ECHO, 0u) << "restored";
    reader.join();
}
