// The library this program runs with is ours, found beside the build tree's
// Frameworks/ through a $ORIGIN-relative run path, and never Debian's
// libaria2.so.0.
#include <elf.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "engine_fixture.hpp"

#ifndef LIBARIA2_FILE
#error "LIBARIA2_FILE must name the library file"
#endif

namespace libaria2_test {
namespace {

namespace fs = std::filesystem;

// A loaded library appears on several lines of the map, one for each mapped segment; the set folds
// these into one path.
std::set<std::string> mappedAria2Libraries()
{
    std::set<std::string> paths;
    std::ifstream maps("/proc/self/maps");
    for (std::string line; std::getline(maps, line);) {
        // The path is the last field and the first to hold a slash. Anonymous mappings and entries
        // such as [heap] have none and are skipped.
        const auto slash = line.find('/');
        if (slash == std::string::npos) {
            continue;
        }
        const std::string name = fs::path(line.substr(slash)).filename().string();
        // rfind at position 0 is a prefix test. ".so" may stand anywhere after it, so versioned
        // names such as libaria2.so.0 are caught too.
        if (name.rfind("libaria2", 0) == 0 && name.find(".so") != std::string::npos) {
            paths.insert(line.substr(slash));
        }
    }
    return paths;
}

// DT_NEEDED and DT_RUNPATH/DT_RPATH entries of this program's own file.
struct DynamicEntries {
    std::vector<std::string> needed;
    std::vector<std::string> runpath;
};

// Reads the whole file and walks its section headers. The file must be a well-formed 64-bit ELF
// image in native byte order; one shorter than the ELF header gives empty lists.
DynamicEntries readDynamicEntries(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    const std::string image((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    DynamicEntries out;
    if (image.size() < sizeof(Elf64_Ehdr)) {
        return out;
    }
    const auto* base = reinterpret_cast<const unsigned char*>(image.data());
    const auto* eh = reinterpret_cast<const Elf64_Ehdr*>(base);
    const auto* sections = reinterpret_cast<const Elf64_Shdr*>(base + eh->e_shoff);
    for (int i = 0; i < eh->e_shnum; ++i) {
        if (sections[i].sh_type != SHT_DYNAMIC) {
            continue;
        }
        // A dynamic section's sh_link is the index of its string table, and the d_val of the
        // entries read below is an offset into that table.
        const char* strings = reinterpret_cast<const char*>(base + sections[sections[i].sh_link].sh_offset);
        const auto* dyn = reinterpret_cast<const Elf64_Dyn*>(base + sections[i].sh_offset);
        for (; dyn->d_tag != DT_NULL; ++dyn) {
            if (dyn->d_tag == DT_NEEDED) {
                out.needed.emplace_back(strings + dyn->d_un.d_val);
            } else if (dyn->d_tag == DT_RUNPATH || dyn->d_tag == DT_RPATH) {
                out.runpath.emplace_back(strings + dyn->d_un.d_val);
            }
        }
    }
    return out;
}

TEST(Linkage, OnlyOurLibraryIsLoadedFromFrameworksNextToTheBuildTree)
{
    // Make sure the library is in use, not merely mapped by the loader.
    SessionPtr session = makeSession();
    ASSERT_NE(session, nullptr);

    // Resolves the link to the real file, whose directory is what $ORIGIN stands for.
    const fs::path exe = fs::canonical("/proc/self/exe");
    const DynamicEntries entries = readDynamicEntries(exe);
    EXPECT_NE(std::find(entries.needed.begin(), entries.needed.end(), LIBARIA2_FILE), entries.needed.end());
    for (const auto& name : entries.needed) {
        EXPECT_NE(name, "libaria2.so.0");
    }

    // Every run path entry that leads to the library is relative to $ORIGIN.
    ASSERT_FALSE(entries.runpath.empty());
    std::vector<fs::path> found;
    for (const auto& runpath : entries.runpath) {
        std::string rest = runpath;
        // One run path string can hold several directories: "$ORIGIN/a:/b" gives "$ORIGIN/a", then
        // "/b". Without a further colon the entry takes all that remains and `rest` becomes empty,
        // which ends the loop.
        for (std::size_t at; !rest.empty();) {
            at = rest.find(':');
            std::string entry = rest.substr(0, at);
            rest = at == std::string::npos ? "" : rest.substr(at + 1);
            if (entry.rfind("$ORIGIN", 0) == 0) {
                // 7 is the length of "$ORIGIN". The loader expands it itself at run time; here it
                // has to be done by hand.
                entry.replace(0, 7, exe.parent_path().string());
            }
            std::error_code ec;
            // The error_code overload lets a directory without the library be passed over instead
            // of throwing. Resolving symlinks makes the result comparable with the path in the
            // memory map.
            const fs::path candidate = fs::canonical(fs::path(entry) / LIBARIA2_FILE, ec);
            if (!ec) {
                EXPECT_EQ(runpath.rfind("$ORIGIN", 0), 0u) << runpath;
                found.push_back(candidate);
            }
        }
    }
    ASSERT_FALSE(found.empty());

    const std::set<std::string> mapped = mappedAria2Libraries();
    std::string listing;
    for (const auto& path : mapped) {
        listing += path + "\n";
    }
    ASSERT_EQ(mapped.size(), 1u) << listing;
    // The run path is searched in order, so the first hit is the file expected in the map.
    EXPECT_EQ(fs::path(*mapped.begin()), found.front());
    EXPECT_EQ(fs::path(*mapped.begin()).filename(), LIBARIA2_FILE);
}

}  // namespace
}  // namespace libaria2_test
