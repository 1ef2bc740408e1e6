// A stream layer between the transport (TCP, or TLS over TCP) and Beast's
// WebSocket stream: reads pass through IncomingTextRepair, writes go
// straight through.
#pragma once

#include <cstddef>
#include <utility>

#include <boost/asio/buffer.hpp>
#include <boost/asio/compose.hpp>
#include <boost/asio/post.hpp>
#include <boost/beast/core/error.hpp>
#include <boost/beast/websocket/teardown.hpp>

#include "text_repair.hpp"

namespace platform::websocket {

template <typename Next>
class TextRepairStream {
public:
    using executor_type = typename Next::executor_type;
    using next_layer_type = Next;

    template <typename... Args>
    explicit TextRepairStream(Args&&... args) : next_(std::forward<Args>(args)...) {}

    executor_type get_executor() noexcept { return next_.get_executor(); }
    Next& next_layer() noexcept { return next_; }
    const Next& next_layer() const noexcept { return next_; }

    template <typename ConstBuffers, typename Handler>
    auto async_write_some(const ConstBuffers& buffers, Handler&& handler) {
        return next_.async_write_some(buffers, std::forward<Handler>(handler));
    }

    template <typename MutableBuffers, typename Handler>
    auto async_read_some(const MutableBuffers& buffers, Handler&& handler) {
        return boost::asio::async_compose<Handler, void(boost::beast::error_code, std::size_t)>(
            ReadOp<MutableBuffers>{*this, buffers}, handler, next_);
    }

private:
    // Hands over repaired bytes; reads from the transport until some are
    // ready. Bytes already ready are handed over from the executor, never
    // inside the call that asked for them.
    template <typename MutableBuffers>
    struct ReadOp {
        TextRepairStream& stream;
        MutableBuffers buffers;
        enum { starting, reading, handing } step = starting;

        template <typename Self>
        void operator()(Self& self, boost::beast::error_code ec = {}, std::size_t n = 0) {
            auto& repair = stream.repair_;
            switch (step) {
                case starting:
                    if (!repair.ready().empty() || boost::asio::buffer_size(buffers) == 0) {
                        step = handing;
                        boost::asio::post(stream.get_executor(), std::move(self));
                        return;
                    }
                    step = reading;
                    readMore(self);
                    return;
                case reading:
                    if (ec) return self.complete(ec, 0);
                    repair.filled(n);
                    if (repair.ready().empty()) return readMore(self);
                    break;
                case handing: break;
            }
            const auto ready = repair.ready();
            const std::size_t copied = boost::asio::buffer_copy(buffers, boost::asio::buffer(ready.data(), ready.size()));
            repair.take(copied);
            self.complete({}, copied);
        }

        template <typename Self>
        void readMore(Self& self) {
            const auto space = stream.repair_.space();
            stream.next_.async_read_some(boost::asio::buffer(space.data(), space.size()), std::move(self));
        }
    };

    Next next_;
    IncomingTextRepair repair_;
};

// Closing the WebSocket tears down the transport underneath.
template <typename Next>
void teardown(boost::beast::role_type role, TextRepairStream<Next>& stream, boost::beast::error_code& ec) {
    using boost::beast::websocket::teardown;
    teardown(role, stream.next_layer(), ec);
}

template <typename Next, typename Handler>
void async_teardown(boost::beast::role_type role, TextRepairStream<Next>& stream, Handler&& handler) {
    using boost::beast::websocket::async_teardown;
    async_teardown(role, stream.next_layer(), std::forward<Handler>(handler));
}

}  // namespace platform::websocket
