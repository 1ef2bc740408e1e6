#include "Tovel.hpp"

#include <cstdio>
#include <mutex>

#include "TovelUserDefault.hpp"

namespace {

std::unique_ptr<Linkwell> clientFromSettings() {
    const std::string url = rpcServerURL();
    // Only a text value is a secret.
    auto secret = activeSuite().object(TovelUserDefault::rpcServerSecret).optionalString();
    auto client = Linkwell::init(url, std::move(secret));
    // Without a client the screen looks like an idle aria2; say why once.
    if (!client) std::fprintf(stderr, "warning: the settings give no valid endpoint: %s\n", invalidEndpointReason().c_str());
    return client;
}

struct Holder {
    std::mutex mutex;
    std::shared_ptr<Tovel> tovel;
};

// Never released: the client lives until the process ends, past the
// destruction of statics such as the main loop it runs on.
Holder& holder() {
    static Holder* h = new Holder;
    return *h;
}

}  // namespace

Tovel::Tovel() : rpc(clientFromSettings()) {}

std::shared_ptr<Tovel> Tovel::shared() {
    auto& h = holder();
    std::lock_guard lock(h.mutex);
    if (!h.tovel) h.tovel.reset(new Tovel());
    return h.tovel;
}

void Tovel::resetSharedForTesting() {
    auto& h = holder();
    std::lock_guard lock(h.mutex);
    h.tovel.reset();
}
