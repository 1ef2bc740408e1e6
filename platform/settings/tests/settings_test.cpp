/*
 * Tests the settings suites against real files in a temporary folder. Each test uses a fixture
 * that redirects the base directory, puts a file there through writeSuite or as raw text, then
 * reads it back through a Suite. The raw route exists for content that writeSuite would refuse or
 * for changes made behind its back. Together the tests pin down that a failed read yields a
 * default value instead of an error, and that a refused write reports false.
 */
#include "platform/settings.hpp"

#include <gtest/gtest.h>

#include "testkit/temp_dir.hpp"

#include <sys/stat.h>

#include <cstdlib>
#include <fstream>

namespace fs = std::filesystem;
namespace settings = platform::settings;
using platform::json::Node;

namespace {

// Points XDG_CONFIG_HOME at a fresh folder for the length of one test.
class SettingsTest : public ::testing::Test {
protected:
    void SetUp() override { ::setenv("XDG_CONFIG_HOME", root_.c_str(), 1); }
    void TearDown() override { ::unsetenv("XDG_CONFIG_HOME"); }
    // Puts text at the suite's path without the checks of writeSuite, so malformed JSON can be
    // tested. The folder is made first because an ofstream does not create it, and the temporary
    // stream closes at the end of the statement, so the text is on disk before the next read.
    void writeRaw(const std::string& name, const std::string& text) {
        fs::create_directories(settings::suiteDirectory());
        std::ofstream(settings::suitePath(name)) << text;
    }
    // Must stay declared before root_, whose initialiser reads it; members are initialised in
    // declaration order.
    testkit::TempDir temp_{"tovel-settings"};
    fs::path root_ = temp_.path();
};

}  // namespace

TEST_F(SettingsTest, SuiteFilesFollowTheBaseDirectoryRules) {
    EXPECT_EQ(settings::suitePath("group.a"), root_ / "tovel" / "suites" / "group.a.json");
    // An empty path is how suitePath refuses a name that is empty, a dot entry or holds a slash,
    // any of which could lead outside the suites folder.
    for (const char* bad : {"", ".", "..", "a/b", "../x"}) EXPECT_TRUE(settings::suitePath(bad).empty()) << bad;

    ::setenv("XDG_CONFIG_HOME", "relative/ignored", 1);
    // A relative XDG_CONFIG_HOME has to be ignored, so the expected path falls back to .config
    // under HOME, or under "/" when HOME is unset.
    const char* home = std::getenv("HOME");
    EXPECT_EQ(settings::suiteDirectory(), fs::path(home ? home : "/") / ".config" / "tovel" / "suites");
}

TEST_F(SettingsTest, TypedReadsTakeOnlyValuesOfTheirOwnType) {
    ASSERT_TRUE(settings::writeSuite("s", Node{{"t", true}, {"f", false}, {"one", 1}, {"n", 42},
                                              {"neg", -3}, {"real", 2.5}, {"text", "7"},
                                              {"yes", "true"}, {"null", nullptr}, {"list", Node::array({1})}}));
    settings::Suite s("s");
    struct Case { const char* key; bool b; std::int64_t i; std::optional<std::string> text; };
    // Each row gives the expected result of all three typed reads for one key. The near misses
    // matter most: 1 is not true, 2.5 reads as integer 0 and not 2, and the texts "7" and "true"
    // are not converted.
    const Case cases[] = {
        {"t", true, 0, std::nullopt},       {"f", false, 0, std::nullopt},
        {"one", false, 1, std::nullopt},    {"n", false, 42, std::nullopt},
        {"neg", false, -3, std::nullopt},   {"real", false, 0, std::nullopt},
        {"text", false, 0, "7"},            {"yes", false, 0, "true"},
        {"null", false, 0, std::nullopt},   {"list", false, 0, std::nullopt},
        {"absent", false, 0, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(s.boolValue(c.key), c.b) << c.key;
        EXPECT_EQ(s.integerValue(c.key), c.i) << c.key;
        EXPECT_EQ(s.stringValue(c.key), c.text) << c.key;
    }
    // The untyped read still hands out the stored value, so a caller can tell a missing key from
    // one of another type.
    EXPECT_TRUE(s.object("n").node().is_number_integer());
    EXPECT_TRUE(s.object("absent").isNull());
}

TEST_F(SettingsTest, AbsentBrokenOrForeignFilesReadAsEmptySuites) {
    EXPECT_TRUE(settings::Suite("never.written").object("k").isNull());

    // Three ways a suite can exist and yet be unusable: JSON that ends too early, valid JSON whose
    // root is not an object, and a directory where the file should be.
    writeRaw("broken", "{\"k\": 1,");
    writeRaw("list", "[1, 2]");
    fs::create_directories(settings::suitePath("dir"));
    for (const char* name : {"broken", "list", "dir"}) {
        settings::Suite s(name);
        EXPECT_TRUE(s.object("k").isNull()) << name;
        EXPECT_EQ(s.integerValue("k"), 0) << name;
    }
    EXPECT_TRUE(settings::Suite("a/b").object("k").isNull());
}

TEST_F(SettingsTest, ReadsFollowTheFileWhenItChangesOrGoes) {
    // The same Suite object serves the whole test, so every later read has to notice the change on
    // disk; a value cached at construction would fail here.
    settings::Suite s("live");
    EXPECT_EQ(s.integerValue("n"), 0);
    ASSERT_TRUE(settings::writeSuite("live", Node{{"n", 1}}));
    EXPECT_EQ(s.integerValue("n"), 1);
    ASSERT_TRUE(settings::writeSuite("live", Node{{"n", 2}}));
    EXPECT_EQ(s.integerValue("n"), 2);
    // Rewritten in place, same size: the modification time still tells.
    writeRaw("live", "{\"n\": 3}");
    EXPECT_EQ(s.integerValue("n"), 3);
    fs::remove(settings::suitePath("live"));
    EXPECT_EQ(s.integerValue("n"), 0);
}

TEST_F(SettingsTest, ASuiteFileKeptElsewhereAndLinkedInIsRead) {
    // The target lies outside the suites folder, so this read works only if the link is followed.
    const fs::path kept = root_ / "dotfiles" / "suite.json";
    fs::create_directories(kept.parent_path());
    std::ofstream(kept) << "{\"n\": 5}";
    fs::create_directories(settings::suiteDirectory());
    fs::create_symlink(kept, settings::suitePath("linked"));
    EXPECT_EQ(settings::Suite("linked").integerValue("n"), 5);
}

TEST_F(SettingsTest, WrittenFilesAreOwnerOnlyAndExposedSecretsAreReported) {
    ASSERT_TRUE(settings::writeSuite("secret", Node{{"RPCServerSecret", "s3cret"}}));
    struct stat st {};
    ASSERT_EQ(::stat(settings::suitePath("secret").c_str(), &st), 0);
    // The mask drops the file type bits that st_mode also carries and leaves the permissions.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(settings::suiteDirectory().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    ::testing::internal::CaptureStderr();
    // The Suite is built and read between the capture calls, so a warning from either step would
    // be caught.
    EXPECT_EQ(settings::Suite("secret").stringValue("RPCServerSecret"), "s3cret");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");

    ::chmod(settings::suitePath("secret").c_str(), 0644);
    ::testing::internal::CaptureStderr();
    // Loosened permissions bring a warning only; the value must still be returned.
    EXPECT_EQ(settings::Suite("secret").stringValue("RPCServerSecret"), "s3cret");
    const std::string warned = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(warned.find("readable by other users"), std::string::npos) << warned;
    EXPECT_EQ(warned.find("s3cret"), std::string::npos) << "the warning must not show the secret";

    // A readable file without a secret is nobody's business.
    writeRaw("plain", "{\"TodayTasksNumber\": 3}");
    ::chmod(settings::suitePath("plain").c_str(), 0644);
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(settings::Suite("plain").integerValue("TodayTasksNumber"), 3);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

TEST_F(SettingsTest, WriteRejectsWhatCannotBeASuite) {
    std::string why;
    EXPECT_FALSE(settings::writeSuite("../escape", Node{{"a", 1}}, &why));
    EXPECT_FALSE(why.empty());
    // A suite must be an object at its root, so an array is refused even though it is valid JSON.
    EXPECT_FALSE(settings::writeSuite("s", Node::array({1}), &why));
    // The byte 0xFF never occurs in UTF-8, so this string cannot be stored as JSON text.
    EXPECT_FALSE(settings::writeSuite("s", Node{{"a", "\xff"}}, &why));
    // Neither refused write to "s" may leave a file behind, not even an empty one.
    EXPECT_FALSE(fs::exists(settings::suitePath("s")));
}
