/*
 * Finds a bundle's texts, images and nibs by name, and fills an integer into a format. Resource
 * files go through one reader that turns a missing or oversized file into an empty result. Texts
 * are parsed afresh at each lookup, while images stay in a cache under the bundle's own mutex.
 * Nibs of the main bundle live in a process-wide table with a separate mutex, so they can be
 * registered after that bundle exists; other bundles keep the table given to their constructor.
 */
#include "platform/bundle.hpp"

#include <unistd.h>

#include <fstream>
#include <sstream>

#include "platform/json.hpp"

namespace platform {
namespace fs = std::filesystem;

namespace {

// Resources are small text files; refuse anything that is not.
constexpr std::uintmax_t kMaxResourceBytes = 1 << 20;

std::optional<std::string> readResource(const fs::path& path) {
    std::error_code ec;
    // On an error file_size returns the largest uintmax_t, so the size test refuses that too;
    // exactly 1048576 bytes still pass.
    if (!fs::is_regular_file(path, ec) || fs::file_size(path, ec) > kMaxResourceBytes || ec) return std::nullopt;
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::optional<json::Value> readJson(const fs::path& path) {
    const auto text = readResource(path);
    if (!text) return std::nullopt;
    auto doc = json::parse(*text);
    if (!doc) return std::nullopt;
    return doc.value();
}

fs::path executablePath() {
    std::error_code ec;
    auto p = fs::read_symlink("/proc/self/exe", ec);
    return ec ? fs::path() : p;
}

fs::path mainResources() {
    const fs::path exe = executablePath();
    const fs::path beside = exe.parent_path() / "Resources";
    std::error_code ec;
    // Without a known executable path this is the relative "Resources", resolved from the working
    // directory. An installed /opt/bin/app gives /opt/share/tovel/app/Resources.
    if (exe.empty() || fs::is_directory(beside, ec)) return beside;
    return exe.parent_path().parent_path() / "share" / "tovel" / exe.filename() / "Resources";
}

struct MainNibs {
    std::mutex mutex;
    Bundle::NibTable table;
};

MainNibs& mainNibs() {
    static MainNibs nibs;
    return nibs;
}

}  // namespace

const Bundle& Bundle::main() {
    // Built at the first call; nibs registered later are looked up anew.
    static const Bundle bundle(mainResources());
    return bundle;
}

void Bundle::registerMainNib(std::string name, Nib::Builder builder) {
    auto& nibs = mainNibs();
    std::lock_guard lock(nibs.mutex);
    // A name registered again gets the new builder; a Nib handed out earlier keeps its copy of the
    // old one.
    nibs.table.insert_or_assign(std::move(name), std::move(builder));
}

Bundle::Bundle(fs::path resources, NibTable nibs) : resources_(std::move(resources)), nibs_(std::move(nibs)) {}

Bundle::~Bundle() = default;

std::unique_ptr<Bundle> Bundle::withIdentifier(std::string_view identifier, const fs::path& folder) {
    std::error_code ec;
    // A folder that cannot be opened yields the end iterator, so the result is null. Entries come
    // in no fixed order, which decides between two bundles with the same identifier.
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const fs::path& dir = it->path();
        if (dir.extension() != ".bundle") continue;
        const auto info = readJson(dir / "Info.json");
        if (info && (*info)["CFBundleIdentifier"].stringValue() == identifier)
            return std::make_unique<Bundle>(dir / "Resources");
    }
    return nullptr;
}

std::string Bundle::localizedString(std::string_view key, std::string_view value) const {
    if (const auto table = readJson(resources_ / "Localizable.json"))
        if (auto text = (*table)[key].optionalString()) return std::move(*text);
    return std::string(value.empty() ? key : value);
}

std::optional<Image> Bundle::image(std::string_view name) const {
    // The empty test comes first because front() needs a character. Names refused here never reach
    // the cache or the file system.
    if (name.empty() || name.find('/') != std::string_view::npos || name.front() == '.') return std::nullopt;
    // Held during the file read as well, so threads asking for the same image at once read it only
    // once.
    std::lock_guard lock(imagesMutex_);
    if (auto it = images_.find(name); it != images_.end()) return it->second;
    std::optional<Image> image;
    if (auto text = readResource(resources_ / (std::string(name) + ".txt"))) {
        if (auto nl = text->find_first_of("\r\n"); nl != std::string::npos) text->resize(nl);
        image = Image{std::string(name), std::move(*text)};
    }
    // A miss is stored too: a file added after a failed lookup stays unseen by this Bundle.
    images_.emplace(std::string(name), image);
    return image;
}

std::optional<Nib> Bundle::nib(std::string_view name) const {
    // The main bundle is known by its address, since its own nibs_ is empty. The Nib copies the
    // builder under the lock but runs it later, so a builder may itself register or look up nibs.
    if (this == &main()) {
        auto& nibs = mainNibs();
        std::lock_guard lock(nibs.mutex);
        if (auto it = nibs.table.find(name); it != nibs.table.end()) return Nib(std::string(name), it->second);
        return std::nullopt;
    }
    if (auto it = nibs_.find(name); it != nibs_.end()) return Nib(std::string(name), it->second);
    return std::nullopt;
}

std::string formatString(std::string_view format, std::int64_t value) {
    std::string out;
    out.reserve(format.size() + 20);
    std::size_t i = 0;
    while (i < format.size()) {
        const char c = format[i];
        if (c != '%') {
            out += c;
            ++i;
            continue;
        }
        if (i + 1 < format.size() && format[i + 1] == '%') {
            out += '%';
            i += 2;
            continue;
        }
        // %[1$][l|ll](d|i|u|@)
        std::size_t j = i + 1;
        // j scans ahead while i stays on the percent sign. For "%1$lld" j goes from 1 to 3, then
        // to 5 at the 'd', and i resumes at 6.
        if (j + 1 < format.size() && format[j] == '1' && format[j + 1] == '$') j += 2;
        if (j < format.size() && format[j] == 'l') ++j;
        if (j < format.size() && format[j] == 'l') ++j;
        if (j < format.size() && (format[j] == 'd' || format[j] == 'i' || format[j] == '@' || format[j] == 'u')) {
            // With "%u", -1 becomes 18446744073709551615, as the value is taken as 64 bits wide
            // even without an "l".
            out += format[j] == 'u' && value < 0 ? std::to_string(static_cast<std::uint64_t>(value))
                                                  : std::to_string(value);
            i = j + 1;
            continue;
        }
        // Only the percent sign is copied here; the loop then takes what follows as ordinary text,
        // so "%s%d" with 3 gives "%s3".
        out += c;
        ++i;
    }
    return out;
}

}  // namespace platform
