// The terminal the widget host draws on.
//
// On a terminal it switches to the alternate screen, hides the cursor,
// reads keys one at a time without echo, and keeps the bottom two lines as
// a scrolling region where the program's diagnostic lines go, so that they
// never run over the widget. Elsewhere (a pipe, a file) it writes each new
// frame as plain lines.
#pragma once

#include <termios.h>

#include <string>
#include <vector>

class TerminalScreen {
public:
    TerminalScreen();
    ~TerminalScreen();  // restores the terminal
    TerminalScreen(const TerminalScreen&) = delete;
    TerminalScreen& operator=(const TerminalScreen&) = delete;

    bool isTerminal() const noexcept { return tty_; }
    int columns() const noexcept { return columns_; }
    // Lines the frame may take.
    int rows() const noexcept;

    // Reads the size again and clears the screen (after SIGWINCH).
    void resized();
    // Shows the frame; writes nothing when it equals the last one.
    void show(const std::vector<std::string>& lines);
    void restore();

private:
    void querySize();
    void writeAll(const std::string& bytes) const;

    bool tty_ = false;
    bool keys_ = false;
    bool restored_ = false;
    int columns_ = 80;
    int lines_ = 24;
    struct termios saved_ {};
    std::vector<std::string> last_;
};
