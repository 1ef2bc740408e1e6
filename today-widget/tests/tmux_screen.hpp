// A program run in a detached tmux session of a private tmux server, read
// as a person would read the terminal (capture-pane).
#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <string>

namespace widget_test {

class TmuxScreen {
public:
    // Starts `command` (run by the shell) in an 80x30 pane by default.
    explicit TmuxScreen(const std::string& command, int columns = 80, int rows = 30);
    ~TmuxScreen();  // ends the private tmux server and what runs in it
    TmuxScreen(const TmuxScreen&) = delete;
    TmuxScreen& operator=(const TmuxScreen&) = delete;

    std::string capture() const;
    // Polls the screen until `seen` holds; the last screen is in *last.
    bool waitFor(const std::function<bool(const std::string&)>& seen, std::chrono::milliseconds timeout,
                 std::string* last = nullptr) const;
    bool waitForText(const std::string& text, std::chrono::milliseconds timeout, std::string* last = nullptr) const;
    void sendKeys(const std::string& keys) const;
    void resize(int columns, int rows) const;

    pid_t panePid() const;
    // Whether the program has ended, and its exit status once it has.
    bool dead() const;
    int exitStatus() const;

private:
    std::string tmux(const std::string& args) const;
    std::string socket_;
};

// The text in single quotes for the shell.
std::string shellQuote(const std::string& text);

}  // namespace widget_test
