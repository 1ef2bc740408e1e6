// A stream layer between the transport (TCP, or TLS over TCP) and Beast's
// WebSocket stream: reads pass through IncomingTextRepair, writes go
// straight through.
#pragma once

#include <cstddef>
#include <memory>
#include <type_traits>
#include <utility>

#include <boost/asio/associated_allocator.hpp>
#include <boost/asio/associated_executor.hpp>
#include <boost/asio/buffer.hpp>
#include <boost/asio/detail/handler_cont_helpers.hpp>
#include <boost/asio/handler_alloc_hook.hpp>
#include <boost/asio/handler_invoke_hook.hpp>
#include <boost/asio/post.hpp>
#include <boost/beast/core/bind_handler.hpp>
#include <boost/beast/core/error.hpp>
#include <boost/beast/websocket/teardown.hpp>

#include "text_repair.hpp"

namespace platform::websocket {

// The repair state covers the whole connection, so every read from the handshake response on must
// come through here: one made on next_layer() would make it lose its place in the frames. A
// pending read points to this object, which must stay where it is until the read completes. Only
// one read may be pending at a time, as they share the state and its buffer.
template <typename Next>
class TextRepairStream {
public:
    using executor_type = typename Next::executor_type;
    using next_layer_type = Next;

    // The arguments construct the transport; the repair starts out expecting the handshake
    // response.
    template <typename... Args>
    explicit TextRepairStream(Args&&... args) : next_(std::forward<Args>(args)...) {}

    executor_type get_executor() noexcept { return next_.get_executor(); }
    Next& next_layer() noexcept { return next_; }
    const Next& next_layer() const noexcept { return next_; }

    template <typename ConstBuffers, typename Handler>
    auto async_write_some(const ConstBuffers& buffers, Handler&& handler) {
        return next_.async_write_some(buffers, std::forward<Handler>(handler));
    }

    // The operation is a temporary: it moves itself into the transport's read or posts its
    // handler, so nothing is left to own here.
    template <typename MutableBuffers, typename Handler>
    void async_read_some(const MutableBuffers& buffers, Handler&& handler) {
        ReadOp<MutableBuffers, std::decay_t<Handler>>{*this, buffers, std::forward<Handler>(handler)}.start();
    }

private:
    // Hands over repaired bytes; reads from the transport until some are
    // ready. It is the transport read's own handler, running as the
    // caller's handler would (its executor, its allocator), so the caller
    // is called straight from the transport's completion. Bytes already
    // ready are handed over from the executor, never inside the call that
    // asked for them.
    template <typename MutableBuffers, typename Handler>
    class ReadOp {
    public:
        using executor_type = boost::asio::associated_executor_t<Handler, typename Next::executor_type>;
        using allocator_type = boost::asio::associated_allocator_t<Handler>;

        ReadOp(TextRepairStream& stream, const MutableBuffers& buffers, Handler handler)
            : stream_(&stream), buffers_(buffers), handler_(std::move(handler)) {}

        executor_type get_executor() const noexcept {
            // The handler's own executor, or the stream's when it has none.
            return boost::asio::get_associated_executor(handler_, stream_->get_executor());
        }
        allocator_type get_allocator() const noexcept { return boost::asio::get_associated_allocator(handler_); }

        void start() {
            auto& repair = stream_->repair_;
            // A read into no space completes with zero bytes and does not touch the transport.
            if (!repair.ready().empty() || boost::asio::buffer_size(buffers_) == 0) {
                const std::size_t copied = handOver();
                // Fetched before the post because it is looked up through handler_, which the same
                // call moves away.
                const auto executor = get_executor();
                boost::asio::post(executor, boost::beast::bind_front_handler(std::move(handler_),
                                                                             boost::beast::error_code{}, copied));
                return;
            }
            // With nothing waiting here, the transport reads straight into
            // the caller's buffer, to be repaired there.
            if (const boost::asio::mutable_buffer first = *boost::asio::buffer_sequence_begin(buffers_);
                repair.idle() && first.size() > 0) {
                // A nonzero size tells the completion that the bytes went to the caller's buffer.
                // Only the first buffer of the sequence is used, as a read may return less than
                // was asked for; if that one is empty, the read goes through the repair's buffer.
                direct_ = first;
                TextRepairStream& stream = *stream_;
                // This object is moved from here on, so none of its members may be used after the
                // call.
                stream.next_.async_read_some(first, std::move(*this));
                return;
            }
            readMore();
        }

        // The transport read's completion.
        void operator()(const boost::beast::error_code& ec, std::size_t n) {
            // Reporting zero bytes loses nothing that was ready: the transport is read only when
            // ready() is empty.
            if (ec) return handler_(ec, std::size_t{0});
            if (direct_.size() > 0) {
                const std::size_t ready = stream_->repair_.filledInPlace(static_cast<char*>(direct_.data()), n);
                // Cleared so that a further read completes through the repair's buffer. If the
                // transport gave only the first two bytes of a three-byte character, none is
                // ready, both have moved to that buffer, and the next bytes must be appended after
                // them.
                direct_ = {};
                if (ready > 0) return handler_(boost::beast::error_code{}, ready);
                return readMore();
            }
            stream_->repair_.filled(n);
            // Everything read may be held back. Success with zero bytes would tell the caller
            // nothing, so another read is made instead.
            if (stream_->repair_.ready().empty()) return readMore();
            // Copied and taken before the handler runs, since the handler may start the next read
            // at once.
            const std::size_t copied = handOver();
            handler_(boost::beast::error_code{}, copied);
        }

        // asio's older hooks, the caller's handler's own.
        friend bool asio_handler_is_continuation(ReadOp* op) {
            return boost_asio_handler_cont_helpers::is_continuation(op->handler_);
        }
        template <typename Function>
        friend boost::asio::asio_handler_invoke_is_deprecated asio_handler_invoke(Function&& f, ReadOp* op) {
            using boost::asio::asio_handler_invoke;
            // The unqualified call finds the handler's own hook if it has one and asio's default
            // otherwise.
            return asio_handler_invoke(f, std::addressof(op->handler_));
        }
        friend boost::asio::asio_handler_allocate_is_deprecated asio_handler_allocate(std::size_t size, ReadOp* op) {
            using boost::asio::asio_handler_allocate;
            return asio_handler_allocate(size, std::addressof(op->handler_));
        }
        friend boost::asio::asio_handler_deallocate_is_deprecated asio_handler_deallocate(void* p, std::size_t size,
                                                                                           ReadOp* op) {
            using boost::asio::asio_handler_deallocate;
            // Must go to the same handler as the allocation, so that memory returns to where it
            // came from.
            return asio_handler_deallocate(p, size, std::addressof(op->handler_));
        }

    private:
        void readMore() {
            // The span must stay valid until the read completes, so space() may not be called
            // again before then: it could move or resize the buffer under the transport.
            const auto space = stream_->repair_.space();
            TextRepairStream& stream = *stream_;
            stream.next_.async_read_some(boost::asio::buffer(space.data(), space.size()), std::move(*this));
        }

        std::size_t handOver() {
            auto& repair = stream_->repair_;
            const auto ready = repair.ready();
            // Copies the smaller of the two sizes. With 100 bytes ready and room for 60, 40 stay
            // and the next read gets them without touching the transport.
            const std::size_t copied = boost::asio::buffer_copy(buffers_, boost::asio::buffer(ready.data(), ready.size()));
            repair.take(copied);
            return copied;
        }

        TextRepairStream* stream_;
        MutableBuffers buffers_;
        Handler handler_;
        boost::asio::mutable_buffer direct_;  // the caller's buffer being read into
    };

    Next next_;
    IncomingTextRepair repair_;
};

// Closing the WebSocket tears down the transport underneath.
template <typename Next>
void teardown(boost::beast::role_type role, TextRepairStream<Next>& stream, boost::beast::error_code& ec) {
    using boost::beast::websocket::teardown;
    // Unqualified, so that an overload belonging to the transport's type is found as well as
    // Beast's own.
    teardown(role, stream.next_layer(), ec);
}

template <typename Next, typename Handler>
void async_teardown(boost::beast::role_type role, TextRepairStream<Next>& stream, Handler&& handler) {
    using boost::beast::websocket::async_teardown;
    // The handler goes along to the transport's teardown, which completes it.
    async_teardown(role, stream.next_layer(), std::forward<Handler>(handler));
}

}  // namespace platform::websocket
