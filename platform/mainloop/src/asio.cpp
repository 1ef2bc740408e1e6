// asio's compiled part (its scheduler, reactor, per-thread call stack and
// TLS engine), built once here for every library and program of the
// process; they all use it through BOOST_ASIO_SEPARATE_COMPILATION.
#include <boost/asio/impl/src.hpp>
#include <boost/asio/ssl/impl/src.hpp>

// The per-thread call stack every user of the loop shares
// (platform/asio_thread_state.hpp): defined here, once.
namespace boost::asio::detail {

template tss_ptr<call_stack<thread_context, thread_info_base>::context> call_stack<thread_context, thread_info_base>::top_;
#if defined(BOOST_ASIO_HAS_THREAD_KEYWORD_EXTENSION)
template BOOST_ASIO_THREAD_KEYWORD call_stack<thread_context, thread_info_base>::context*
    keyword_tss_ptr<call_stack<thread_context, thread_info_base>::context>::value_;
#endif

}  // namespace boost::asio::detail
