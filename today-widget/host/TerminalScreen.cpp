#include "TerminalScreen.hpp"

#include <fcntl.h>
#include <sys/ioctl.h>

#include <algorithm>
#include <cstdio>

#include "platform/io.hpp"

namespace {
// Two lines at the bottom for diagnostics (a scrolling region needs two).
constexpr int kLogLines = 2;
}  // namespace

TerminalScreen::TerminalScreen(int input, int output) : input_(input), output_(output) {
    tty_ = ::isatty(output_) == 1;
    querySize();
    if (!tty_) return;
    if (::isatty(input_) == 1 && ::tcgetattr(input_, &saved_) == 0) {
        struct termios raw = saved_;
        raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
        raw.c_cc[VMIN] = 1;
        raw.c_cc[VTIME] = 0;
        raw_ = ::tcsetattr(input_, TCSANOW, &raw) == 0;
    }
    std::fflush(stdout);
    // Alternate screen, cursor hidden, then the scrolling region.
    platform::io::writeAll(output_, "\x1b[?1049h\x1b[?25l");
    resized();
    // Last, so that a warning lands among the diagnostics.
    if (raw_) openKeys();
}

TerminalScreen::~TerminalScreen() {
    restore();
    if (keys_ >= 0) ::close(keys_);
}

void TerminalScreen::openKeys() {
    // The input's own terminal by name, else the controlling terminal.
    const char* name = ::ttyname(input_);
    for (const char* path : {name, "/dev/tty"}) {
        if (path == nullptr) continue;
        keys_ = ::open(path, O_RDONLY | O_NOCTTY | O_CLOEXEC);
        if (keys_ >= 0) return;
    }
    std::fprintf(stderr, "warning: cannot open the terminal to read keys; quit with Ctrl-C\n");
}

void TerminalScreen::querySize() {
    struct winsize ws {};
    if (tty_ && ::ioctl(output_, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0 && ws.ws_row > 0) {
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
    out += "\x1b[" + std::to_string(lines_) + ";1H";
    drawn_ = false;
    used_ = platform::io::writeAll(output_, out) ? 0 : static_cast<std::size_t>(lines_);
}

bool TerminalScreen::show(const std::vector<std::string>& lines) {
    if (drawn_ && lines == last_) return true;
    std::string out;
    if (tty_) {
        // Save the cursor (it rests in the diagnostics region), draw from
        // the top, clear what earlier frames left below, come back. After a
        // frame cut short the cursor may be anywhere: put it back first.
        if (!drawn_) out = "\x1b[" + std::to_string(lines_) + ";1H";
        out += "\x1b" "7";
        const int height = rows();
        for (int i = 0; i < height; ++i) {
            const auto row = static_cast<std::size_t>(i);
            if (row >= lines.size() && row >= used_) break;
            out += "\x1b[" + std::to_string(i + 1) + ";1H";
            if (row < lines.size()) out += lines[row];
            out += "\x1b[K";
        }
        out += "\x1b" "8";
    } else {
        for (const auto& line : lines) out += line + "\n";
        out += "\n";
    }
    std::fflush(stdout);
    drawn_ = platform::io::writeAll(output_, out);
    // A frame cut short may have drawn any of its rows.
    used_ = drawn_ ? lines.size() : std::max(used_, lines.size());
    if (drawn_) last_ = lines;
    return drawn_;
}

void TerminalScreen::restore() {
    if (restored_) return;
    restored_ = true;
    if (!tty_) return;
    std::fflush(stdout);
    platform::io::writeAll(output_, "\x1b[r\x1b[?25h\x1b[?1049l");
    if (raw_) ::tcsetattr(input_, TCSANOW, &saved_);
}
