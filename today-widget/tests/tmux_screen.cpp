/*
 * Drives a terminal program by running one short tmux command per action and reading its output.
 * The constructor starts a server on its own socket with one session, "w", which every later
 * command targets. Waiting is done by polling captures, and the destructor ends the server. State
 * such as the pane's pid or exit status is asked of tmux each time, so the object stores only the
 * socket name.
 */
#include "tmux_screen.hpp"

#include <unistd.h>

#include <array>
#include <cstdio>
#include <stdexcept>
#include <thread>

namespace widget_test {

// A single quote can't be escaped inside single quotes, so each one closes the text, adds \' and
// opens it again: it's becomes 'it'\''s'. Empty text gives '', still one argument.
std::string shellQuote(const std::string& text) {
    std::string out = "'";
    for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

TmuxScreen::TmuxScreen(const std::string& command, int columns, int rows) {
    static int serial = 0;
    // The pid separates test programs running at once, the serial the screens within one program.
    socket_ = "tovel-widget-test-" + std::to_string(::getpid()) + "-" + std::to_string(++serial);
    // With /dev/null as configuration, the user's own tmux settings can't change the result. The
    // command is quoted to reach tmux as one argument.
    tmux("-f /dev/null new-session -d -s w -x " + std::to_string(columns) + " -y " + std::to_string(rows) + " " +
         shellQuote(command));
    // Keeps the pane after its program ends; dead() and exitStatus() read from it then.
    tmux("set-option -t w remain-on-exit on");
}

TmuxScreen::~TmuxScreen() { tmux("kill-server"); }

// The arguments pass through a shell, so callers quote them first. Error text is dropped, and a
// failing tmux command shows up only as missing output.
std::string TmuxScreen::tmux(const std::string& args) const {
    // -u: the pane holds UTF-8 whatever the locale of the machine running the tests.
    const std::string command = "tmux -u -L " + socket_ + " " + args + " 2>/dev/null";
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) throw std::runtime_error("cannot run tmux");
    std::string out;
    std::array<char, 4096> buffer{};
    std::size_t n = 0;
    while ((n = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0) out.append(buffer.data(), n);
    ::pclose(pipe);
    return out;
}

std::string TmuxScreen::capture() const { return tmux("capture-pane -p -t w"); }

bool TmuxScreen::waitFor(const std::function<bool(const std::string&)>& seen, std::chrono::milliseconds timeout,
                         std::string* last) const {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    std::string screen;
    for (;;) {
        // Captures before looking at the clock, so even a zero timeout gets one look at the
        // screen.
        screen = capture();
        if (seen(screen)) break;
        if (std::chrono::steady_clock::now() >= deadline) {
            if (last != nullptr) *last = screen;
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    if (last != nullptr) *last = screen;
    return true;
}

bool TmuxScreen::waitForText(const std::string& text, std::chrono::milliseconds timeout, std::string* last) const {
    return waitFor([&](const std::string& s) { return s.find(text) != std::string::npos; }, timeout, last);
}

void TmuxScreen::sendKeys(const std::string& keys) const { tmux("send-keys -t w " + shellQuote(keys)); }

void TmuxScreen::resize(int columns, int rows) const {
    tmux("resize-window -t w -x " + std::to_string(columns) + " -y " + std::to_string(rows));
}

pid_t TmuxScreen::panePid() const { return static_cast<pid_t>(std::atol(tmux("display -p -t w '#{pane_pid}'").c_str())); }

// Tests the start only, because tmux ends its answer with a newline.
bool TmuxScreen::dead() const { return tmux("display -p -t w '#{pane_dead}'").rfind("1", 0) == 0; }

int TmuxScreen::exitStatus() const { return std::atoi(tmux("display -p -t w '#{pane_dead_status}'").c_str()); }

}  // namespace widget_test
