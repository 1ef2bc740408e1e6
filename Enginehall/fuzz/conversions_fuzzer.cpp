// Gid texts and option lists from arbitrary bytes.
//
// The first byte picks the conversion; the rest is its input. The results
// are checked against models written independently of the bridge (UTF-8
// validity is judged by nlohmann-json's writer).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "Enginehall/EHConversions.hpp"

namespace {

void check(bool ok) {
    if (!ok) std::abort();
}

bool isHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

std::optional<std::string> modelText(std::string s) {
    s = s.substr(0, s.find('\0'));
    try {
        (void)nlohmann::json(s).dump();
    } catch (const nlohmann::json::type_error&) {
        return std::nullopt;
    }
    return s;
}

void gidText(const std::string& text) {
    const aria2::A2Gid gid = EHToGid(text);
    bool valid = text.size() == 16;
    bool nonZero = false;
    for (char c : text) {
        valid = valid && isHex(c);
        nonZero = nonZero || (c != '0');
    }
    check((gid != 0) == (valid && nonZero));
    if (gid != 0) {
        std::string lower = text;
        for (char& c : lower) c = static_cast<char>(c >= 'A' && c <= 'F' ? c - 'A' + 'a' : c);
        check(GidToEH(gid) == lower);
    }
}

void gidNumber(const uint8_t* data, size_t size) {
    aria2::A2Gid gid = 0;
    std::memcpy(&gid, data, std::min(size, sizeof gid));
    const std::string text = GidToEH(gid);
    check(text.size() == 16);
    for (char c : text) check((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'));
    check(EHToGid(text) == gid);  // 0 included: 16 zeros read as the null gid
}

// Pairs separated by 0x01, name and value by 0x02.
void keyVals(const std::string& input) {
    aria2::KeyVals pairs;
    size_t start = 0;
    while (start <= input.size()) {
        size_t end = input.find('\x01', start);
        if (end == std::string::npos) end = input.size();
        std::string item = input.substr(start, end - start);
        size_t sep = item.find('\x02');
        if (sep == std::string::npos) {
            pairs.emplace_back(item, "");
        } else {
            pairs.emplace_back(item.substr(0, sep), item.substr(sep + 1));
        }
        start = end + 1;
    }
    std::map<std::string, std::string> model;
    for (const auto& [name, value] : pairs) {
        auto key = modelText(name);
        if (!key) continue;
        if (auto text = modelText(value)) {
            model[*key] = *text;
        } else {
            model.erase(*key);
        }
    }
    check(KeyValsToEH(pairs) == model);
    // And back: every entry becomes one pair, in the map's order.
    auto back = EHToKeyVals(model);
    check(back.size() == model.size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const std::string rest(reinterpret_cast<const char*>(data + 1), size - 1);
    switch (data[0] % 3) {
    case 0:
        gidText(rest);
        break;
    case 1:
        gidNumber(data + 1, size - 1);
        break;
    default:
        keyVals(rest);
        break;
    }
    return 0;
}
