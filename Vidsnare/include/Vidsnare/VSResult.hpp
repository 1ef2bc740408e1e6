// What one video page resolves to: its site, title and streams, and a text
// form of it for people to read.
#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "Vidsnare/Export.hpp"

namespace platform::json {
class Value;
}

struct VSStream;
struct VSResult;

namespace vidsnare::detail {
std::optional<VSStream> parseStream(const std::string& key, const platform::json::Value& json);
VSResult parseResult(const platform::json::Value& json);
}  // namespace vidsnare::detail

// One downloadable variant of the page's video.
struct VIDSNARE_EXPORT VSStream {
    std::string container;             // container format, or the localised "unknown"
    std::int64_t size = 0;             // bytes; 0 when not known
    std::vector<std::string> sources;  // the stream's URLs, in order
    std::string key;                   // its name among the document's streams
    std::string name;                  // its profile, or the localised "default"/"unknown"

private:
    VSStream() = default;
    // Replaces the "__default__" and "__unknown__" placeholders of `name`
    // and `container` with their localised texts.
    void localizePlaceholders();
    friend std::optional<VSStream> vidsnare::detail::parseStream(const std::string&, const platform::json::Value&);
};

struct VIDSNARE_EXPORT VSResult {
    std::string site;
    std::string title;
    std::string url;                // not printed by the description
    std::vector<VSStream> streams;  // largest first

    // Site, title and every stream (name, size, first source), one item per
    // line, each line ended by "\n". Computed anew at each call.
    std::string description() const;

private:
    VSResult() = default;
    friend VSResult vidsnare::detail::parseResult(const platform::json::Value&);
};

// A result prints as its description.
VIDSNARE_EXPORT std::ostream& operator<<(std::ostream& out, const VSResult& result);
