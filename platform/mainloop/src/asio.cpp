// asio's compiled part (its scheduler, reactor, per-thread call stack and
// TLS engine), built once here for every library and program of the
// process; they all use it through BOOST_ASIO_SEPARATE_COMPILATION.
#include <boost/asio/impl/src.hpp>
#include <boost/asio/ssl/impl/src.hpp>
