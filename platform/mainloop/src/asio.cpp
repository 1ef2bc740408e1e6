// asio's compiled part (its scheduler, reactor, per-thread call stack and
// TLS engine), built once here for every library and program of the
// process; they all use it through BOOST_ASIO_SEPARATE_COMPILATION.
#include <boost/asio/impl/src.hpp>
#include <boost/asio/ssl/impl/src.hpp>

// The per-thread call stack every user of the loop shares
// (platform/asio_thread_state.hpp): defined here, once.
namespace boost::asio::detail {

template tss_ptr<thread_context::thread_call_stack::context> thread_context::thread_call_stack::top_;
#if defined(BOOST_ASIO_HAS_THREAD_KEYWORD_EXTENSION)
template BOOST_ASIO_THREAD_KEYWORD thread_context::thread_call_stack::context*
    keyword_tss_ptr<thread_context::thread_call_stack::context>::value_;
#endif

}  // namespace boost::asio::detail
