// The terminal the widget host draws on.
//
// On a terminal it switches to the alternate screen, hides the cursor,
// reads keys one at a time without echo, and keeps the bottom two lines as
// a scrolling region where the program's diagnostic lines go, so that they
// never run over the widget. Elsewhere (a pipe, a file) it writes each new
// frame as plain lines.
//
// Output stays as the descriptor came: keys are read from a descriptor of
// their own (the terminal opened anew), so that a reader in non-blocking
// mode never makes the output non-blocking too. A terminal's input and
// output usually share one open file description, and with it that mode.
#pragma once

#include <termios.h>
#include <unistd.h>

#include <string>
#include <vector>

class TerminalScreen {
public:
    // Draws on `output`, taking keys from the terminal that `input` is.
    explicit TerminalScreen(int input = STDIN_FILENO, int output = STDOUT_FILENO);
    ~TerminalScreen();  // restores the terminal
    TerminalScreen(const TerminalScreen&) = delete;
    TerminalScreen& operator=(const TerminalScreen&) = delete;

    bool isTerminal() const noexcept { return tty_; }
    int columns() const noexcept { return columns_; }
    // Lines the frame may take.
    int rows() const noexcept;
    // The terminal opened anew for reading keys, owned by the screen; -1
    // when there is none (not a terminal, or it cannot be opened).
    int keys() const noexcept { return keys_; }

    // Reads the size again and clears the screen (after SIGWINCH).
    void resized();
    // Shows the frame; writes nothing when it equals the last one drawn.
    // A frame is drawn only once all of it is written: false when a write
    // failed or was cut short, and the next call draws the whole frame.
    bool show(const std::vector<std::string>& lines);
    void restore();

private:
    void querySize();
    void openKeys();

    int input_;
    int output_;
    int keys_ = -1;
    bool tty_ = false;
    bool raw_ = false;
    bool restored_ = false;
    int columns_ = 80;
    int lines_ = 24;
    struct termios saved_ {};
    // The last frame drawn in full, when the screen shows it.
    bool drawn_ = false;
    std::vector<std::string> last_;
    // Rows from the top that may still hold text of earlier frames.
    std::size_t used_ = 0;
};
