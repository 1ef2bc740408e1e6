// Display texts. They are built without the C library's locale, so the
// decimal point is always "." and there is no digit grouping.
#include <charconv>
#include <cstdlib>
#include <string>

#include "Linkwell/Aria2Speed.hpp"
#include "Linkwell/Aria2Task.hpp"
#include "platform/text.hpp"

namespace {

constexpr double perKiB = 0.0009765625;  // 1/1024, exact

// printf's "%.2f", locale-free.
std::string fixed2(double v) { return platform::text::fixed(v, 2); }

// printf's "%02d", locale-free: a minus sign, then zeros up to two places.
std::string padded2(std::int64_t v) {
    char buf[32];
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    std::string s(buf, r.ptr);
    const std::size_t sign = v < 0 ? 1 : 0;
    if (s.size() < 2) s.insert(sign, 2 - s.size(), '0');
    return s;
}

}  // namespace

std::string Aria2Speed::getStringBySpeed(std::int64_t v) {
    const double k = static_cast<double>(v) * perKiB;
    if (k > 1024.0) return fixed2(k * perKiB) + " MB/s";
    if (v >= 2) return std::to_string(static_cast<std::int64_t>(k)) + " KB/s";
    if (v == 1) return "1 B/s";
    return "0 KB/s";
}

std::string Aria2Speed::downloadString() const { return getStringBySpeed(download); }
std::string Aria2Speed::uploadString() const { return getStringBySpeed(upload); }

std::string Aria2Task::getStringByFileSize(double k) {
    if (k > 1048576.0) return fixed2(k * perKiB * perKiB) + " GB";
    if (k > 1024.0) return fixed2(k * perKiB) + " MB";
    return fixed2(k) + " KB";
}

std::string Aria2Task::progressString() const {
    const double p = progress();
    if (p == -1) return "Unknown";
    return fixed2(p) + " %";
}

std::string Aria2Task::fileSizeString() const {
    if (fileSize && *fileSize == 0) return "Unknown";
    return getStringByFileSize(fileSize ? static_cast<double>(*fileSize) * perKiB : 0.0);
}

std::string Aria2Task::remainingString() const {
    const std::int64_t r = remaining();
    if (r == -1) return " \u221e remaining";
    return padded2(r / 3600) + ":" + padded2((r / 60) % 60) + ":" + padded2(r % 60) + " remaining";
}
