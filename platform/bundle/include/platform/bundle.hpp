// The program's bundle: the resources that ship next to its executable.
//
// A bundle is a folder of resources plus the program's nibs:
//   Resources/Localizable.json     localised texts, one JSON object of key -> text
//   Resources/<name>.txt           an image; in the terminal, the text it shows
// and nibs, which are named builders that create a view tree and connect
// its outlets to an owner. The main bundle's resources are found relative
// to the running executable (see Bundle::main); a library's bundle is a
// folder "<name>.bundle" with an Info.json that names its identifier (see
// Bundle::withIdentifier).
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace platform::views {
class View;
class Object;
}  // namespace platform::views

namespace platform {

// An image of the bundle. A terminal draws it as a short text.
struct Image {
    std::string name;
    std::string glyph;
};

// A nib: builds a fresh view tree each time it is instantiated and connects
// its outlets (and the owner's) to the views it made.
class Nib {
public:
    using Builder = std::function<std::shared_ptr<views::View>(views::Object* owner)>;

    Nib(std::string name, Builder builder) : name_(std::move(name)), builder_(std::move(builder)) {}

    const std::string& name() const noexcept { return name_; }
    // The nib's top-level view; none when the builder makes nothing.
    std::shared_ptr<views::View> instantiate(views::Object* owner) const {
        return builder_ ? builder_(owner) : nullptr;
    }

private:
    std::string name_;
    Builder builder_;
};

class Bundle {
public:
    using NibTable = std::map<std::string, Nib::Builder, std::less<>>;

    // The running program's bundle: the folder "Resources" next to the
    // executable, or "../share/tovel/<executable name>/Resources" from it
    // when installed; with the nibs registered through registerMainNib.
    static const Bundle& main();
    // Adds a nib to the main bundle (done by the program at start-up).
    static void registerMainNib(std::string name, Nib::Builder builder);

    // The bundle among the folders "<name>.bundle" in `folder` whose
    // "Info.json" holds {"CFBundleIdentifier": identifier}, with that
    // folder's "Resources"; none when there is no such bundle.
    static std::unique_ptr<Bundle> withIdentifier(std::string_view identifier, const std::filesystem::path& folder);

    explicit Bundle(std::filesystem::path resources, NibTable nibs = {});
    ~Bundle();
    Bundle(const Bundle&) = delete;
    Bundle& operator=(const Bundle&) = delete;

    const std::filesystem::path& resourcePath() const noexcept { return resources_; }

    // The localised text of a key from the default table, read anew at each
    // call, so that a changed table is seen at once. When the table lacks
    // the key: `value` when it is not empty, otherwise the key itself.
    std::string localizedString(std::string_view key, std::string_view value = {}) const;

    // The image of that name; none when the bundle has no such image.
    std::optional<Image> image(std::string_view name) const;

    // The nib of that name; none when the bundle has no such nib.
    std::optional<Nib> nib(std::string_view name) const;

private:
    std::filesystem::path resources_;
    NibTable nibs_;
    // Images are read once and kept, found or not.
    mutable std::mutex imagesMutex_;
    mutable std::map<std::string, std::optional<Image>, std::less<>> images_;
};

// printf-style formatting of one integer into a localised format, as the
// platform's formatted strings do: "%d", "%i", "%ld", "%lld", "%li", "%lli",
// "%u", "%@" and their positional form "%1$d" take the value, "%%" is a
// percent sign. Any other conversion is kept as it stands, so a format from
// a resource file can never read past the one argument.
std::string formatString(std::string_view format, std::int64_t value);

}  // namespace platform
