/*
 * Uses the public headers as an outside program would, and exits 0 only if an empty address gives
 * no client and a failed connection reports its end.
 */
#include <Linkwell/Linkwell.hpp>
#include <platform/main_loop.hpp>

#include <cstdio>

int main() {
    auto client = Linkwell::init("ws://127.0.0.1:1/jsonrpc", "secret");
    if (!client || Linkwell::init("")) return 1;
    bool closed = false;
    client->onDisconnect = [&] { closed = true; };
    client->connect();  // nothing listens on port 1: the attempt ends as closed
    platform::mainLoop().run_for(std::chrono::seconds(10));
    std::printf("%s\n", Aria2Method(Aria2Method::tellActive).rawValue().data());
    return closed ? 0 : 1;
}
