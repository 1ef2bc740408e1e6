/*
 * Reads and writes settings suites as JSON files. Each typed read asks for the current snapshot,
 * which is parsed again only when the file's stamp differs from the cached one; a mutex guards
 * that cache. Writing goes through a temporary file in the same folder and a rename, so a reader
 * opens either the old file or the complete new one.
 */
#include "platform/settings.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>

#include "platform/io.hpp"

namespace platform::settings {
namespace fs = std::filesystem;

namespace {

// A settings file is small; anything bigger is not one of ours.
constexpr off_t kMaxSuiteBytes = 1 << 20;

// Identifies one state of a file. A rename over it changes the inode, and an edit in place changes
// the times or the size. The defaults, with size -1, match no real file and stand for absence.
struct FileStamp {
    dev_t dev = 0;
    ino_t ino = 0;
    off_t size = -1;
    std::int64_t mtimeNs = -1;
    std::int64_t ctimeNs = -1;
    bool operator==(const FileStamp&) const = default;
};

FileStamp stampOf(const struct stat& st) {
    return FileStamp{st.st_dev, st.st_ino, st.st_size,
                     std::int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec,
                     std::int64_t(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec};
}

// Reads at most the size given. Short reads are continued, and a file that shrank meanwhile yields
// the bytes that were there.
std::optional<std::string> readAll(int fd, off_t size) {
    std::string text(static_cast<std::size_t>(size), '\0');
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::read(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return std::nullopt;
        if (n == 0) break;
        done += static_cast<std::size_t>(n);
    }
    text.resize(done);
    return text;
}

}  // namespace

// Never changed once published, so a reader can go on using it while another thread installs a
// newer one.
struct Suite::Snapshot {
    FileStamp stamp;  // size -1: there was no readable file
    json::Value values;
};

fs::path suiteDirectory() {
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    fs::path base;
    // The base-directory rules ignore a relative value.
    if (xdg != nullptr && xdg[0] == '/') {
        base = xdg;
    } else {
        const char* home = std::getenv("HOME");
        // Without an absolute HOME the base becomes /.config.
        base = fs::path(home != nullptr && home[0] == '/' ? home : "/") / ".config";
    }
    return base / "tovel" / "suites";
}

fs::path suitePath(std::string_view name) {
    // The explicit length 2 keeps the NUL in the search set; as a plain C string the set would end
    // after the slash.
    if (name.empty() || name == "." || name == ".." ||
        name.find_first_of(std::string_view("/\0", 2)) != std::string_view::npos) {
        return {};
    }
    return suiteDirectory() / (std::string(name) + ".json");
}

// The path is worked out once, so later changes to the environment do not move an existing suite.
Suite::Suite(std::string name) : name_(std::move(name)), path_(suitePath(name_)) {}

std::shared_ptr<const Suite::Snapshot> Suite::current() const {
    std::lock_guard lock(mutex_);
    struct stat st {};
    const bool present = !path_.empty() && ::stat(path_.c_str(), &st) == 0 && S_ISREG(st.st_mode);
    const FileStamp stamp = present ? stampOf(st) : FileStamp{};
    // Absence is cached too: two default stamps are equal, so a missing file costs one stat per
    // read.
    if (snapshot_ && snapshot_->stamp == stamp) return snapshot_;

    auto next = std::make_shared<Snapshot>();
    next->stamp = stamp;
    if (present) {
        // The file may have been swapped since the stat; O_NONBLOCK keeps the open from hanging if
        // a FIFO now stands there.
        const int fd = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
        struct stat fst {};
        if (fd >= 0 && ::fstat(fd, &fst) == 0 && S_ISREG(fst.st_mode) && fst.st_size <= kMaxSuiteBytes) {
            // Stamped from the open descriptor, so the stamp belongs to the file actually read. If
            // the open fails, the stamp from stat stays, and a later chmod changes the ctime and
            // leads to a new attempt.
            next->stamp = stampOf(fst);
            if (auto text = readAll(fd, fst.st_size)) {
                auto parsed = json::parse(*text);
                if (parsed && parsed.value().isObject()) next->values = parsed.value();
            }
            // Mode 0640 warns and 0600 does not. The warning comes once per reload, not at each
            // read.
            if (!next->values["RPCServerSecret"].isNull() && (fst.st_mode & (S_IRGRP | S_IROTH)) != 0) {
                std::fprintf(stderr,
                             "warning: settings file %s holds a secret and is readable by other users; "
                             "make it readable by its owner only (chmod 600)\n",
                             path_.c_str());
            }
        }
        if (fd >= 0) ::close(fd);
    }
    snapshot_ = std::move(next);
    return snapshot_;
}

// Each call looks at the file afresh, so two reads in a row may see different versions of it.
json::Value Suite::object(std::string_view key) const { return current()->values[key]; }

bool Suite::boolValue(std::string_view key) const {
    const auto v = object(key);
    // The type is tested first, since get<bool> throws on a value that is not a boolean.
    return v.node().is_boolean() && v.node().get<bool>();
}

std::int64_t Suite::integerValue(std::string_view key) const { return object(key).optionalInt().value_or(0); }

std::optional<std::string> Suite::stringValue(std::string_view key) const { return object(key).optionalString(); }

bool writeSuite(std::string_view name, const json::Node& values, std::string* error) {
    auto fail = [&](std::string why) {
        if (error != nullptr) *error = std::move(why);
        return false;
    };
    const fs::path path = suitePath(name);
    if (path.empty()) return fail("not a suite name: " + std::string(name));
    if (!values.is_object()) return fail("suite values must be a JSON object");
    const auto text = json::writePretty(values);
    if (!text) return fail("suite values have no JSON form");

    std::error_code ec;
    fs::create_directories(path.parent_path(), ec);
    if (ec) return fail("cannot create " + path.parent_path().string() + ": " + ec.message());
    ::chmod(path.parent_path().c_str(), 0700);

    std::random_device rd;
    // Beside the target, because rename cannot cross file systems. The pid and a random number
    // keep writers apart, and O_EXCL refuses a name already taken.
    const fs::path tmp = path.string() + ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(rd());
    const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return fail("cannot create " + tmp.string() + ": " + std::strerror(errno));
    if (!platform::io::writeAll(fd, *text)) {
        // Taken before close and unlink, which may overwrite errno.
        const std::string why = std::strerror(errno);
        ::close(fd);
        ::unlink(tmp.c_str());
        return fail("cannot write " + tmp.string() + ": " + why);
    }
    // The umask may have narrowed the mode further, never widened it; make
    // it exact so that the owner can still read and rewrite it.
    ::fchmod(fd, 0600);
    // close can report a delayed write error, so the old file is replaced only after it succeeds.
    if (::close(fd) != 0 || ::rename(tmp.c_str(), path.c_str()) != 0) {
        const std::string why = std::strerror(errno);
        ::unlink(tmp.c_str());
        return fail("cannot replace " + path.string() + ": " + why);
    }
    return true;
}

}  // namespace platform::settings
