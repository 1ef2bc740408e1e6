/*
 * Draws frames at the top of the terminal's alternate screen and keeps a small scrolling region
 * below for diagnostics. resized() lays out the screen and forgets the last frame; show() redraws
 * when the lines differ from it. restore() undoes the setup once, whether called early or by the
 * destructor. Without a terminal, frames are simply printed one after another.
 */
#include "TerminalScreen.hpp"

#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace {
// Two lines at the bottom for diagnostics (a scrolling region needs two).
constexpr int kLogLines = 2;
}  // namespace

TerminalScreen::TerminalScreen() {
    tty_ = ::isatty(STDOUT_FILENO) == 1;
    // Needs tty_ to be set already; if the size cannot be read, the previous values stay.
    querySize();
    if (!tty_) return;
    if (::isatty(STDIN_FILENO) == 1 && ::tcgetattr(STDIN_FILENO, &saved_) == 0) {
        struct termios raw = saved_;
        // Keys arrive without Enter and are not echoed. ISIG is left alone, so Ctrl-C still raises
        // its signal.
        raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
        raw.c_cc[VMIN] = 1;
        raw.c_cc[VTIME] = 0;
        keys_ = ::tcsetattr(STDIN_FILENO, TCSANOW, &raw) == 0;
    }
    std::fflush(stdout);
    // Alternate screen, cursor hidden, then the scrolling region.
    writeAll("\x1b[?1049h\x1b[?25l");
    resized();
}

TerminalScreen::~TerminalScreen() { restore(); }

void TerminalScreen::querySize() {
    struct winsize ws {};
    if (tty_ && ::ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0 && ws.ws_row > 0) {
        columns_ = ws.ws_col;
        lines_ = ws.ws_row;
    }
}

int TerminalScreen::rows() const noexcept {
    if (!tty_) return 1000;
    // With 24 lines the frame gets 22 and diagnostics get 23 and 24; with 4 or fewer the frame
    // takes them all and no region is set.
    return lines_ > kLogLines + 2 ? lines_ - kLogLines : lines_;
}

void TerminalScreen::resized() {
    if (!tty_) return;
    querySize();
    std::string out = "\x1b[r\x1b[2J";
    if (lines_ > kLogLines + 2) {
        out += "\x1b[" + std::to_string(lines_ - kLogLines + 1) + ";" + std::to_string(lines_) + "r";
    }
    // Setting the region moves the cursor home, so it is put back on the bottom line afterwards.
    out += "\x1b[" + std::to_string(lines_) + ";1H";
    writeAll(out);
    // The screen is blank now, so the next show() must not skip a frame equal to the last one.
    last_.clear();
}

void TerminalScreen::show(const std::vector<std::string>& lines) {
    if (lines == last_) return;
    std::string out;
    if (tty_) {
        // Save the cursor (it rests in the diagnostics region), draw from
        // the top, clear what the last frame left below, come back.
        out = "\x1b" "7";
        const int height = rows();
        for (int i = 0; i < height; ++i) {
            out += "\x1b[" + std::to_string(i + 1) + ";1H";
            if (i < static_cast<int>(lines.size())) out += lines[static_cast<std::size_t>(i)];
            out += "\x1b[K";
            // Stops once both frames have run out: after five lines, a frame of three also blanks
            // rows 4 and 5.
            if (i >= static_cast<int>(lines.size()) && i >= static_cast<int>(last_.size())) break;
        }
        out += "\x1b" "8";
    } else {
        for (const auto& line : lines) out += line + "\n";
        out += "\n";
    }
    // Text still buffered by stdio must go out before the direct write, or the order would change.
    std::fflush(stdout);
    writeAll(out);
    last_ = lines;
}

void TerminalScreen::restore() {
    if (restored_) return;
    restored_ = true;
    if (!tty_) return;
    std::fflush(stdout);
    writeAll("\x1b[r\x1b[?25h\x1b[?1049l");
    if (keys_) ::tcsetattr(STDIN_FILENO, TCSANOW, &saved_);
}

void TerminalScreen::writeAll(const std::string& bytes) const {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(STDOUT_FILENO, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        // Other errors drop the rest of the output silently, so a closed terminal does not end in
        // a loop.
        if (n <= 0) return;
        done += static_cast<std::size_t>(n);
    }
}
