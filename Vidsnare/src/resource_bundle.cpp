/*
 * Finds a bundle folder by the identifier in its Info.json and serves its string table. The
 * one-argument withIdentifier has the other overload search the module's own folder and keeps the
 * outcome for the life of the process. Files that cannot be read or parsed count as absent, and a
 * miss is a null pointer that callers must test for.
 */
#include "resource_bundle.hpp"

#include <dlfcn.h>

#include <fstream>
#include <mutex>
#include <sstream>
#include <system_error>

#include "platform/json.hpp"

namespace vidsnare::detail {

namespace fs = std::filesystem;

namespace {

std::optional<platform::json::Value> readJson(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream text;
    text << in.rdbuf();
    auto parsed = platform::json::parse(text.str());
    if (!parsed) return std::nullopt;
    return parsed.value();
}

// The folder of the library file (or program) that holds this code.
fs::path moduleFolder() {
    Dl_info info{};
    if (::dladdr(reinterpret_cast<void*>(&moduleFolder), &info) == 0 || info.dli_fname == nullptr) return {};
    std::error_code ec;
    auto file = fs::canonical(info.dli_fname, ec);
    // canonical follows symbolic links, so bundles are sought beside the real file; if it fails,
    // the path is used as reported.
    return ec ? fs::path(info.dli_fname).parent_path() : file.parent_path();
}

}  // namespace

std::shared_ptr<const ResourceBundle> ResourceBundle::withIdentifier(std::string_view identifier,
                                                                     const fs::path& folder) {
    std::error_code ec;
    // With the error_code forms a missing folder does not throw: ec is set and the loop never
    // starts. Folders come in no set order, so of two bundles with one identifier either may win.
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const auto& dir = it->path();
        if (dir.extension() != ".bundle") continue;
        auto info = readJson(dir / "Info.json");
        if (!info || (*info)["CFBundleIdentifier"].stringValue() != identifier) continue;
        auto bundle = std::make_shared<ResourceBundle>();
        bundle->identifier_ = std::string(identifier);
        if (auto table = readJson(dir / "Resources" / "Localizable.json"))
            for (const auto& [key, text] : table->members())
                if (auto s = text.optionalString()) bundle->table_.emplace(key, *s);
        return bundle;
    }
    return nullptr;
}

std::shared_ptr<const ResourceBundle> ResourceBundle::withIdentifier(std::string_view identifier) {
    static std::mutex mutex;
    static std::map<std::string, std::shared_ptr<const ResourceBundle>, std::less<>> loaded;
    // Held during the load as well, so that threads asking at the same time cause a single load
    // per identifier.
    std::lock_guard lock(mutex);
    if (auto it = loaded.find(identifier); it != loaded.end()) return it->second;
    auto bundle = withIdentifier(identifier, moduleFolder());
    loaded.emplace(std::string(identifier), bundle);  // a miss is remembered too
    return bundle;
}

std::string ResourceBundle::localizedString(std::string_view key, std::string_view value) const {
    // An entry with empty text counts as found and is returned empty.
    if (auto it = table_.find(key); it != table_.end()) return it->second;
    return std::string(value.empty() ? key : value);
}

}  // namespace vidsnare::detail
