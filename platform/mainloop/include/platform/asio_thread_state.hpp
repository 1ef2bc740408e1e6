// Which io_context each thread is running, as asio records it: one record
// for the whole process.
//
// asio keeps that record (its per-thread call stack, with the thread's cache
// of handler memory) in static members of class templates, which every
// library that instantiates them would otherwise define for itself. A
// library built with hidden symbols then reads a record of its own that no
// running loop ever writes: to its code the main thread never seems to be
// inside the loop, so every completion that could run at once is queued for
// another turn of the loop, and no handler memory is reused.
//
// Everything that links libTovelMainLoop reads this header before its own
// code (the build passes it with -include). In code built for a shared
// library it declares those members as instantiated elsewhere, in
// libTovelMainLoop, which defines and exports them, so every library of the
// process shares them. A program needs nothing: its own definitions are
// exported and take the place of the library's for the whole process.
#pragma once

#include <boost/asio/detail/call_stack.hpp>
#include <boost/asio/detail/thread_context.hpp>
#include <boost/asio/detail/thread_info_base.hpp>
#include <boost/asio/detail/tss_ptr.hpp>

#pragma GCC visibility push(default)
namespace boost::asio::detail {

#if defined(__PIC__) && !defined(__PIE__) && !defined(TOVEL_MAINLOOP_DEFINES_ASIO_THREAD_STATE)
extern template tss_ptr<call_stack<thread_context, thread_info_base>::context> call_stack<thread_context, thread_info_base>::top_;
#if defined(BOOST_ASIO_HAS_THREAD_KEYWORD_EXTENSION)
extern template BOOST_ASIO_THREAD_KEYWORD call_stack<thread_context, thread_info_base>::context*
    keyword_tss_ptr<call_stack<thread_context, thread_info_base>::context>::value_;
#endif
#endif

}  // namespace boost::asio::detail
#pragma GCC visibility pop
