#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "testkit/aria2c.hpp"
#include "testkit/child_process.hpp"
#include "testkit/http_file_server.hpp"
#include "testkit/net.hpp"
#include "testkit/temp_dir.hpp"
#include "testkit/torrent.hpp"

TEST(HttpFileServer, ServesWholeFilesRangesAndRefusesEscapes) {
    testkit::TempDir dir;
    dir.write("www/f.bin", "0123456789");
    dir.write("secret.txt", "outside");
    testkit::HttpFileServer server(dir / "www");

    auto whole = testkit::loopbackExchange(server.port(), "GET /f.bin HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
    EXPECT_NE(whole.find("200 OK"), std::string::npos);
    // The body comes last in the reply, so its final ten characters must be the whole file.
    EXPECT_EQ(whole.substr(whole.size() - 10), "0123456789");

    auto part = testkit::loopbackExchange(server.port(), "GET /f.bin HTTP/1.1\r\nHost: x\r\nRange: bytes=3-5\r\nConnection: close\r\n\r\n");
    EXPECT_NE(part.find("206"), std::string::npos);
    EXPECT_NE(part.find("Content-Range: bytes 3-5/10"), std::string::npos);
    EXPECT_EQ(part.substr(part.size() - 3), "345");

    // The file does exist one level above the served root, so a 404 here means the path was
    // refused, not that nothing was found.
    auto escape = testkit::loopbackExchange(server.port(), "GET /../secret.txt HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
    EXPECT_NE(escape.find("404"), std::string::npos);
}

TEST(HttpFileServer, RateCapKeepsATransferGoing) {
    testkit::TempDir dir;
    dir.writeSized("www/slow.bin", 40000);
    testkit::HttpFileServer server(dir / "www", {.rateLimit = 100000});
    const auto t0 = std::chrono::steady_clock::now();
    auto body = testkit::loopbackExchange(server.port(), "GET /slow.bin HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
    const auto took = std::chrono::steady_clock::now() - t0;
    // 40000 bytes at 100000 a second take about 0.4 s; the lower bound leaves room for an initial
    // burst.
    EXPECT_GE(took, std::chrono::milliseconds(300));
    EXPECT_GT(body.size(), 40000u);
}

TEST(Aria2c, ListensOnLoopbackAndComesBackOnTheSamePort) {
    testkit::Aria2c aria2;
    EXPECT_TRUE(testkit::portAcceptsConnections(aria2.port()));
    EXPECT_EQ(aria2.wsUrl(), "ws://127.0.0.1:" + std::to_string(aria2.port()) + "/jsonrpc");
    aria2.stop();
    EXPECT_TRUE(testkit::waitFor([&] { return !testkit::portAcceptsConnections(aria2.port()); }));
    aria2.start();
    EXPECT_TRUE(testkit::portAcceptsConnections(aria2.port()));
}

TEST(ChildProcess, TerminateEndsAStubbornChild) {
    // The shell ignores SIGTERM and keeps a grandchild; both must go.
    testkit::TempDir dir;
    const auto mark = dir / "alive";
    testkit::ChildProcess child({"sh", "-c", "trap '' TERM; (sleep 1; touch '" + mark.string() + "') & wait"});
    EXPECT_TRUE(child.running());
    child.terminate(std::chrono::milliseconds(200));
    EXPECT_FALSE(child.running());
    // The grandchild would create the file one second after its start, so this wait outlasts it.
    std::this_thread::sleep_for(std::chrono::milliseconds(1300));
    EXPECT_FALSE(std::filesystem::exists(mark));
}

TEST(Torrent, SingleFileMetainfoIsWellFormed) {
    testkit::TempDir dir;
    auto f = dir.writeSized("data.bin", 40000);
    auto t = testkit::makeTorrent(f, "http://127.0.0.1:1/announce", 16384);
    EXPECT_EQ(t.front(), 'd');
    EXPECT_EQ(t.back(), 'e');
    EXPECT_NE(t.find("8:announce"), std::string::npos);
    EXPECT_NE(t.find("6:lengthi40000e"), std::string::npos);
    // 40000 bytes in pieces of 16384 make two full pieces and one of 7232.
    EXPECT_NE(t.find("6:pieces60:"), std::string::npos);  // three 20-byte hashes
}
