// The widget process's holder of its one aria2 client.
#pragma once

#include <memory>

#include "Linkwell/Linkwell.hpp"

class Tovel {
public:
    // The process's holder, made from the settings at the first call.
    static std::shared_ptr<Tovel> shared();

    // The client, or none when the endpoint URL does not parse. Fixed for
    // the holder's life.
    const std::unique_ptr<Linkwell> rpc;

    // Tests only: the next shared() makes a new holder from the settings as
    // they are then. Holders handed out before stay as they are.
    static void resetSharedForTesting();

private:
    Tovel();
};
