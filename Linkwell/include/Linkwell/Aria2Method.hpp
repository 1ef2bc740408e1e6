// The aria2 method and notification names the client uses.
//
// The raw value of a case is exactly its name; the name sent to aria2 is
// "aria2." followed by it. Use the cases like enumerators:
//
//     Aria2Method m = Aria2Method::tellActive;
//     m.rawValue();                         // "tellActive"
//     Aria2Method::init("onDownloadStart"); // the onDownloadStart case
//     switch (m) { case Aria2Method::tellActive: ... }
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include "Linkwell/Export.hpp"

class LINKWELL_EXPORT Aria2Method {
public:
    // The cases carry aria2's method names; some of them (shutdown, remove,
    // pause) are also names of C library functions.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wshadow"
    enum Case : std::uint8_t {
        getGlobalStat,
        tellStatus,
        tellActive,
        tellWaiting,
        tellStopped,
        shutdown,
        forceShutdown,
        addUri,
        addTorrent,
        getUris,
        changeGlobalOption,
        remove,
        removeDownloadResult,
        purgeDownloadResult,
        pause,
        pauseAll,
        unpause,
        unpauseAll,
        // Notifications aria2 sends; recognised, never sent.
        onDownloadStart,
        onDownloadPause,
        onDownloadStop,
        onDownloadComplete,
        onBtDownloadComplete,
        onDownloadError,
    };
#pragma GCC diagnostic pop

    // Number of cases.
    static constexpr std::size_t caseCount = 24;

    constexpr Aria2Method(Case c) noexcept : case_(c) {}  // NOLINT: implicit by design

    // The case whose name equals the whole text (case-sensitive); none otherwise.
    static std::optional<Aria2Method> init(std::string_view rawValue) noexcept;

    // The case name.
    std::string_view rawValue() const noexcept;

    // Lets switch and == work on the cases.
    constexpr operator Case() const noexcept { return case_; }  // NOLINT: implicit by design

private:
    Case case_;
};

template <>
struct std::hash<Aria2Method> {
    std::size_t operator()(Aria2Method m) const noexcept {
        return std::hash<int>()(static_cast<int>(static_cast<Aria2Method::Case>(m)));
    }
};
