/*
 * Exercises writeAll on real pipes: once blocking with a reader thread, once non-blocking with
 * nobody reading, and on an invalid descriptor.
 */
#include "platform/io.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <thread>

namespace {

// Owns both ends of a pipe; -1 marks an end that is not open, which the destructor leaves alone.
struct PipeEnds {
    int read = -1;
    int write = -1;
    PipeEnds() {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) == 0) {
            read = fds[0];
            write = fds[1];
        }
    }
    ~PipeEnds() {
        if (read >= 0) ::close(read);
        if (write >= 0) ::close(write);
    }
};

}  // namespace

TEST(WriteAll, DeliversEveryByteThroughManyShortWrites) {
    // Four times a pipe's buffer: the writer blocks and resumes while a
    // slow reader drains it.
    PipeEnds pipe;
    ASSERT_GE(pipe.write, 0);
    std::string bytes(256 * 1024, '\0');
    // The repeating alphabet makes lost or reordered pieces visible, which equal bytes would hide.
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>('a' + i % 26);
    std::string received;
    std::thread reader([&] {
        char buffer[1000];
        ssize_t n;
        while ((n = ::read(pipe.read, buffer, sizeof buffer)) > 0) received.append(buffer, static_cast<std::size_t>(n));
    });
    const bool written = platform::io::writeAll(pipe.write, bytes);
    ::close(pipe.write);
    // The close above gives the reader its end of file, so it must precede the join. Resetting to
    // -1 keeps the destructor from closing that number again.
    pipe.write = -1;
    reader.join();
    EXPECT_TRUE(written);
    EXPECT_EQ(received, bytes);
}

TEST(WriteAll, ReportsAFullNonBlockingPipeAndAClosedDescriptor) {
    PipeEnds pipe;
    ASSERT_GE(pipe.write, 0);
    ASSERT_EQ(::fcntl(pipe.write, F_SETFL, O_NONBLOCK), 0);
    const std::string bytes(1 << 20, 'x');  // more than the pipe holds
    // Nothing drains the pipe, so it fills up and the next write would block.
    EXPECT_FALSE(platform::io::writeAll(pipe.write, bytes));
    EXPECT_EQ(errno, EAGAIN);

    EXPECT_FALSE(platform::io::writeAll(-1, "x"));
    EXPECT_EQ(errno, EBADF);
    EXPECT_TRUE(platform::io::writeAll(-1, "")) << "nothing to write is written";
}
