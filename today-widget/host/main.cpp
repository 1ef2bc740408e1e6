// Tovel_Widget: the extension host for the status widget, in a terminal.
//
// It does what the desktop's widget host does for the extension: creates
// the principal view controller, loads its view, shows it (viewDidLoad,
// viewWillAppear) and runs the main loop, drawing the view tree whenever a
// view changed. "q", SIGINT or SIGTERM take the view off screen
// (viewWillDisappear), wait briefly for the socket to close, restore the
// terminal and exit 0.
#include <unistd.h>

#include <algorithm>
#include <array>
#include <boost/asio/post.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/steady_timer.hpp>
#include <chrono>
#include <csignal>
#include <memory>

#include "TerminalScreen.hpp"
#include "TodayViewController.hpp"
#include "platform/main_loop.hpp"
#include "platform/terminal.hpp"

namespace {

// The widget is at most 80 columns wide, with a margin of one on each side.
constexpr int kMaxWidth = 80;

class Host {
public:
    Host()
        : signals_(platform::mainLoop(), SIGINT, SIGTERM),
          resize_(platform::mainLoop(), SIGWINCH),
          retry_(platform::mainLoop()) {}

    int run() {
        controller_ = std::make_shared<TodayViewController>(std::nullopt, nullptr);
        controller_->loadView();
        controller_->viewDidLoad();
        platform::views::setChangeHandler([this] { scheduleDraw(); });
        controller_->viewWillAppear();
        scheduleDraw();

        signals_.async_wait([this](const boost::system::error_code& ec, int) {
            if (!ec) quit();
        });
        waitForResize();
        // asio makes the descriptor non-blocking; it is the screen's own
        // (and this copy's), never standard output's.
        if (screen_.keys() >= 0) {
            keys_.emplace(platform::mainLoop(), ::dup(screen_.keys()));
            readKey();
        }

        auto& loop = platform::mainLoop();
        loop.run();
        closeDown();
        return 0;
    }

private:
    void scheduleDraw() {
        if (drawPending_ || quitting_) return;
        drawPending_ = true;
        boost::asio::post(platform::mainLoop(), [this] {
            drawPending_ = false;
            draw();
        });
    }

    void draw() {
        const auto& view = controller_->view();
        if (!view || quitting_) return;
        const int width = std::min(screen_.columns(), kMaxWidth);
        const int inner = std::max(width - 2, 1);
        std::vector<std::string> lines;
        lines.push_back(platform::views::fit(" Tovel", width));
        for (auto& line : platform::views::render(*view, inner, screen_.rows() - 1)) lines.push_back(" " + line);
        if (!screen_.show(lines)) drawAgainLater();
    }

    // A frame that did not go out in full is drawn whole at the next
    // tick, whether or not a view changes meanwhile.
    void drawAgainLater() {
        if (retryPending_) return;
        retryPending_ = true;
        retry_.expires_after(std::chrono::seconds(1));
        retry_.async_wait([this](const boost::system::error_code& ec) {
            retryPending_ = false;
            if (!ec) draw();
        });
    }

    void waitForResize() {
        resize_.async_wait([this](const boost::system::error_code& ec, int) {
            if (ec) return;
            screen_.resized();
            draw();
            waitForResize();
        });
    }

    void readKey() {
        keys_->async_read_some(boost::asio::buffer(key_), [this](const boost::system::error_code& ec, std::size_t n) {
            if (ec || n == 0) return;  // input closed: keep running until a signal
            if (std::find_if(key_.begin(), key_.begin() + static_cast<std::ptrdiff_t>(n),
                             [](char c) { return c == 'q' || c == 'Q'; }) != key_.begin() + static_cast<std::ptrdiff_t>(n)) {
                quit();
                return;
            }
            readKey();
        });
    }

    void quit() {
        if (quitting_) return;
        quitting_ = true;
        platform::mainLoop().stop();
    }

    // Off screen: disconnect and stop the timer, then give the socket a
    // moment to finish its closing handshake.
    void closeDown() {
        signals_.cancel();
        resize_.cancel();
        retry_.cancel();
        if (keys_) keys_->close();
        controller_->viewWillDisappear();
        auto& loop = platform::mainLoop();
        loop.restart();
        Linkwell* rpc = controller_->tovel ? controller_->tovel->rpc.get() : nullptr;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(1500);
        while (rpc != nullptr && rpc->status() != ConnectionStatus::disconnected &&
               std::chrono::steady_clock::now() < deadline) {
            loop.run_one_until(deadline);
        }
        platform::views::setChangeHandler(nullptr);
        screen_.restore();
    }

    TerminalScreen screen_;
    std::shared_ptr<TodayViewController> controller_;
    boost::asio::signal_set signals_;
    boost::asio::signal_set resize_;
    boost::asio::steady_timer retry_;
    std::optional<boost::asio::posix::stream_descriptor> keys_;
    std::array<char, 64> key_{};
    bool drawPending_ = false;
    bool retryPending_ = false;
    bool quitting_ = false;
};

}  // namespace

int main() {
    std::signal(SIGPIPE, SIG_IGN);
    Host host;
    return host.run();
}
