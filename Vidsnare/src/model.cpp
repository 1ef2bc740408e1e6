/*
 * Turns the JSON document of one video page into a result with its streams sorted, and prints that
 * result as labelled text. parseResult passes each member of the document's "streams" to
 * parseStream, which drops those without a source and swaps placeholders for localised words.
 * description() later builds the text from the stored fields, with formatSize wording the sizes.
 * Placeholder words and the labels written by appendLabelled come from localizedText, whose
 * callers share one bundle, looked up under a mutex.
 */
#include "model.hpp"

#include <dlfcn.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <mutex>

#include "platform/bundle.hpp"
#include "platform/text.hpp"

namespace vidsnare::detail {

namespace {

constexpr std::string_view kUnknown = "__unknown__";
constexpr std::string_view kDefault = "__default__";
constexpr std::string_view kBullet = "\u25CF ";                 // "● "
constexpr std::string_view kStreamBullet = "    \u25CF ";       // four blanks, "● "
constexpr std::string_view kDetailBullet = "        \u25CB ";   // eight blanks, "○ "

// `value` with two decimals, whatever the process's locale.
std::string fixed2(double value, std::string_view unit) {
    std::string text = platform::text::fixed(value, 2);
    text += ' ';
    text += unit;
    return text;
}

// Only `key` is localised; `value` is printed as given, so a caller has to localise it beforehand
// if needed.
void appendLabelled(std::string& out, std::string_view lead, std::string_view key, std::string_view value) {
    out += lead;
    out += localizedText(key);
    out += ": ";
    out += value;
    out += '\n';
}

// The folder of the library file (or program) that holds this code.
std::filesystem::path moduleFolder() {
    Dl_info info{};
    // dladdr maps this function's own address to the file it was loaded from, which finds the
    // library even inside another program. An empty path means that the lookup failed.
    if (::dladdr(reinterpret_cast<void*>(&moduleFolder), &info) == 0 || info.dli_fname == nullptr) return {};
    std::error_code ec;
    auto file = std::filesystem::canonical(info.dli_fname, ec);
    // When the path cannot be resolved, the folder is taken from the name as the loader reported
    // it, with links left in place.
    return ec ? std::filesystem::path(info.dli_fname).parent_path() : file.parent_path();
}

}  // namespace

std::string localizedText(std::string_view key) {
    // The library's bundle is looked for until it is found, and then kept;
    // its table is read anew at each use, so a changed label is seen.
    static std::mutex mutex;
    static std::shared_ptr<const platform::Bundle> found;
    std::shared_ptr<const platform::Bundle> bundle;
    {
        // The lock covers only the search and the copy of the pointer; the table is read after it
        // is released, through this call's own reference.
        std::lock_guard lock(mutex);
        if (!found) found = platform::Bundle::withIdentifier(kBundleIdentifier, moduleFolder());
        bundle = found;
    }
    // Without a bundle the key itself is the text, so labels still print, as "size" for example.
    return bundle ? bundle->localizedString(key, "") : std::string(key);
}

std::string formatSize(std::int64_t bytes) {
    // The factor is 1/1024, and the bounds are strict: 1536 bytes give "1.50 KB", but exactly 1024
    // give "1024 B" and 1048576 give "1024.00 KB". Zero and negative sizes end as the localised
    // "unknown".
    const double k = static_cast<double>(bytes) * 0.0009765625;
    if (k > 1024.0) return fixed2(k * 0.0009765625, "MB");
    if (k > 1.0) return fixed2(k, "KB");
    if (k > 0.0) return std::to_string(bytes) + " B";
    return localizedText("unknown");
}

std::optional<VSStream> parseStream(const std::string& key, const platform::json::Value& json) {
    VSStream stream;
    stream.container = json["container"].optionalString().value_or(std::string(kUnknown));
    stream.size = json["size"].optionalInt().value_or(0);
    stream.name = json["video_profile"].optionalString().value_or(std::string(kUnknown));
    const auto src = json["src"].optionalArray();
    if (!src) return std::nullopt;
    for (const auto& element : *src) stream.sources.push_back(element.stringValue());
    if (stream.sources.empty()) return std::nullopt;
    stream.key = key;
    // Needs name and container already set. It runs once per stream, so these two keep the wording
    // found at parsing, while description() looks its labels up at each call.
    stream.localizePlaceholders();
    return stream;
}

VSResult parseResult(const platform::json::Value& json) {
    const auto streams = json["streams"];
    VSResult result;
    result.title = json["title"].stringValue();
    result.site = json["site"].stringValue();
    for (const auto& [key, value] : streams.members())
        if (auto stream = parseStream(key, value)) result.streams.push_back(std::move(*stream));
    // std::sort is not stable, so streams of equal size, including those whose missing size became
    // 0, come in no promised order.
    std::sort(result.streams.begin(), result.streams.end(),
              [](const VSStream& a, const VSStream& b) { return a.size > b.size; });
    result.url = json["url"].optionalString().value_or("");
    return result;
}

void appendStreamDescription(const VSStream& stream, std::string& description) {
    description += kStreamBullet;
    description += stream.name;
    description += '\n';
    appendLabelled(description, kDetailBullet, "size", formatSize(stream.size));
    // A holder may have emptied the sources: the label stands alone then.
    appendLabelled(description, kDetailBullet, "realUrls",
                   stream.sources.empty() ? std::string_view() : std::string_view(stream.sources.front()));
}

}  // namespace vidsnare::detail

void VSStream::localizePlaceholders() {
    using vidsnare::detail::localizedText;
    // Only an exact match is replaced; a real profile or container name passes through unchanged.
    if (name == vidsnare::detail::kDefault) name = localizedText("default");
    if (container == vidsnare::detail::kUnknown) container = localizedText("unknown");
    if (name == vidsnare::detail::kUnknown) name = localizedText("unknown");
}

std::string VSResult::description() const {
    using vidsnare::detail::kBullet;
    std::string text;
    vidsnare::detail::appendLabelled(text, kBullet, "site", site);
    vidsnare::detail::appendLabelled(text, kBullet, "title", title);
    // Printed even when no stream was kept; the text then ends with this heading.
    text += "\u25CF Streams:\n";
    for (const auto& stream : streams) vidsnare::detail::appendStreamDescription(stream, text);
    return text;
}

std::ostream& operator<<(std::ostream& out, const VSResult& result) { return out << result.description(); }
