/*
 * Checks bundle lookups against real files in a temporary folder, and integer formatting against a
 * table of cases. The fixture writes resources straight into the folder that the tests pass to
 * Bundle as its resource path, so no executable or installed layout is involved. The library
 * bundle test builds whole "<name>.bundle" folders instead. The nib test also registers with the
 * process-wide main bundle, and that entry outlives the test.
 */
#include "platform/bundle.hpp"

#include <gtest/gtest.h>

#include "testkit/temp_dir.hpp"

#include <cstdlib>
#include <fstream>

namespace fs = std::filesystem;
using platform::Bundle;

namespace {

class BundleTest : public ::testing::Test {
protected:

    // The stream is a temporary, closed at the end of the statement, so the next lookup reads the
    // complete text. An existing file is truncated first.
    void write(const std::string& name, const std::string& text) { std::ofstream(dir_ / name) << text; }
    testkit::TempDir temp_{"tovel-bundle"};
    // Initialised from temp_, so it has to stay declared after it.
    fs::path dir_ = temp_.path();
};

}  // namespace

TEST_F(BundleTest, LocalisedTextsFallBackToTheKey) {
    write("Localizable.json", R"({"greeting": "Hello", "count": "%d left", "number": 5})");
    Bundle b(dir_);
    EXPECT_EQ(b.localizedString("greeting"), "Hello");
    EXPECT_EQ(b.localizedString("count"), "%d left");
    EXPECT_EQ(b.localizedString("missing"), "missing");
    EXPECT_EQ(b.localizedString("missing", "fallback"), "fallback");
    EXPECT_EQ(b.localizedString("number"), "number") << "only texts are entries";

    write("Localizable.json", "{ broken");
    // A table that does not parse counts as no table, just like the missing folder below.
    EXPECT_EQ(Bundle(dir_).localizedString("greeting"), "greeting");
    EXPECT_EQ(Bundle(dir_ / "nowhere").localizedString("greeting"), "greeting");
}

TEST_F(BundleTest, AChangedTableIsSeenAtTheNextLookup) {
    write("Localizable.json", R"({"greeting": "Hello"})");
    Bundle b(dir_);
    EXPECT_EQ(b.localizedString("greeting"), "Hello");
    // The same Bundle object is used throughout; a fresh one would not show whether the table is
    // cached.
    write("Localizable.json", R"({"greeting": "Hallo"})");
    EXPECT_EQ(b.localizedString("greeting"), "Hallo");
    fs::remove(dir_ / "Localizable.json");
    EXPECT_EQ(b.localizedString("greeting"), "greeting");
}

TEST_F(BundleTest, LibraryBundlesAreFoundByIdentifier) {
    auto writeAt = [&](const fs::path& file, const std::string& text) {
        // An ofstream creates the file but not the folders above it.
        fs::create_directories(file.parent_path());
        std::ofstream(file) << text;
    };
    writeAt(dir_ / "Other.bundle/Info.json", R"({"CFBundleIdentifier":"com.example.Other"})");
    // Uses the same key as the wanted bundle, so that picking the wrong folder shows up in the
    // text.
    writeAt(dir_ / "Other.bundle/Resources/Localizable.json", R"({"site":"wrong"})");
    // An unreadable Info.json must only skip its folder, not end the search, wherever the
    // directory order places it.
    writeAt(dir_ / "Broken.bundle/Info.json", "{not json");
    writeAt(dir_ / "Mine.bundle/Info.json", R"({"CFBundleIdentifier":"com.example.Mine"})");
    writeAt(dir_ / "Mine.bundle/Resources/Localizable.json", R"({"site":"Website","realUrls":"Adresse réelle"})");
    // The identifier is valid here; only the folder's extension rules it out.
    writeAt(dir_ / "Mine.txt/Info.json", R"({"CFBundleIdentifier":"com.example.NotABundle"})");

    const auto mine = Bundle::withIdentifier("com.example.Mine", dir_);
    ASSERT_NE(mine, nullptr);
    EXPECT_EQ(mine->resourcePath(), dir_ / "Mine.bundle" / "Resources");
    EXPECT_EQ(mine->localizedString("site"), "Website");
    EXPECT_EQ(mine->localizedString("realUrls"), "Adresse réelle");
    EXPECT_EQ(Bundle::withIdentifier("com.example.Missing", dir_), nullptr);
    EXPECT_EQ(Bundle::withIdentifier("com.example.NotABundle", dir_), nullptr);
    EXPECT_EQ(Bundle::withIdentifier("com.example.Mine", dir_ / "nowhere"), nullptr);
}

TEST_F(BundleTest, ImagesAreTextResourcesFoundByName) {
    write("Icon.txt", "[BT]\nsecond line is not part of it");
    Bundle b(dir_);
    auto icon = b.image("Icon");
    ASSERT_TRUE(icon);
    EXPECT_EQ(icon->name, "Icon");
    EXPECT_EQ(icon->glyph, "[BT]");
    EXPECT_FALSE(b.image("Missing"));
    EXPECT_FALSE(b.image(""));
    EXPECT_FALSE(b.image("../Icon"));
}

TEST_F(BundleTest, NibsAreLookedUpByName) {
    int built = 0;
    Bundle b(dir_, {{"Cell", [&](platform::views::Object*) { ++built; return nullptr; }}});
    auto nib = b.nib("Cell");
    ASSERT_TRUE(nib);
    EXPECT_EQ(nib->name(), "Cell");
    nib->instantiate(nullptr);
    nib->instantiate(nullptr);
    // Looking the nib up builds nothing; each instantiate runs the builder once, even though it
    // returns no view.
    EXPECT_EQ(built, 2);
    EXPECT_FALSE(b.nib("Other"));

    // This lookup makes sure the main bundle exists before the registration, and that an earlier
    // miss is not remembered.
    EXPECT_FALSE(Bundle::main().nib("RegisteredLater"));
    Bundle::registerMainNib("RegisteredLater", [](platform::views::Object*) { return nullptr; });
    EXPECT_TRUE(Bundle::main().nib("RegisteredLater"));
}

TEST(FormatString, FillsOnlyIntegerConversions) {
    struct Case { const char* format; std::int64_t value; const char* text; };
    // There is one argument, so further conversions in a format take the same value again; this
    // lets the -7 row cover five spellings.
    const Case cases[] = {
        {"in %d s", 3, "in 3 s"},
        {"%i|%ld|%lld|%li|%@", -7, "-7|-7|-7|-7|-7"},
        {"%1$d seconds", 15, "15 seconds"},
        {"100%% after %d", 2, "100% after 2"},
        {"%s and %n and %x", 1, "%s and %n and %x"},
        {"trailing %", 1, "trailing %"},
        {"big %lld", 9223372036854775807LL, "big 9223372036854775807"},
        {"no conversion", 4, "no conversion"},
    };
    for (const auto& c : cases) EXPECT_EQ(platform::formatString(c.format, c.value), c.text) << c.format;
}
