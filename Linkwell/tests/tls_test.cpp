// "wss" and "https" endpoints with a certificate from a test CA: refused
// until the CA is trusted through OpenSSL's SSL_CERT_FILE, reached after.
#include <gtest/gtest.h>

#include <cstdlib>

#include "Linkwell/Linkwell.hpp"
#include "testkit/scripted_ws_server.hpp"
#include "testkit/temp_dir.hpp"

using namespace std::chrono_literals;

namespace {

// The check has a function of its own because gtest's ASSERT macros need a void return, which a
// constructor cannot offer. A failed command ends only this call: the test is marked as failed,
// with the command in the message, and the caller carries on.
void run(const std::string& command) {
    ASSERT_EQ(std::system((command + " >/dev/null 2>&1").c_str()), 0) << command;
}

// A CA and a server certificate it signed, for the given subjectAltName.
struct TestPki {
    explicit TestPki(const std::string& altNames) {
        // Single quotes keep a path with blanks one word for the shell. `dir` is declared last but
        // is already built here, since members are initialised before the constructor body runs.
        const auto p = [&](const char* name) { return "'" + (dir / name).string() + "'"; };
        const std::string ec = " -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes ";
        // The CA pair has to exist before it can sign the server's request below. `-nodes` leaves
        // both keys unencrypted, so no passphrase prompt can stall the run.
        run("openssl req -x509" + ec + "-keyout " + p("ca.key") + " -out " + p("ca.pem") +
            " -days 2 -subj '/CN=Linkwell Test CA'");
        run("openssl req" + ec + "-keyout " + p("server.key") + " -out " + p("server.csr") + " -subj '/CN=server'");
        // The names go through an extension file because `openssl x509 -req` does not by default
        // carry extensions over from the request.
        dir.write("ext.cnf", "subjectAltName=" + altNames + "\n");
        run("openssl x509 -req -in " + p("server.csr") + " -CA " + p("ca.pem") + " -CAkey " + p("ca.key") +
            " -CAcreateserial -out " + p("server.pem") + " -days 2 -extfile " + p("ext.cnf"));
    }
    testkit::ScriptedWsServer::Options serverOptions() const {
        return {testkit::ScriptedWsServer::Handshake::accept, (dir / "server.pem").string(), (dir / "server.key").string()};
    }
    std::string caFile() const { return (dir / "ca.pem").string(); }

    testkit::TempDir dir{"linkwell-pki"};
};

// Connects and waits for the outcome; the "WebSocket disconnected" line of a
// refusal, or "" once connected.
std::string attempt(const std::string& url, testkit::ScriptedWsServer& server) {
    auto client = Linkwell::init(url, "s");
    // Capturing starts before connect() so that the refusal line cannot slip past it.
    testing::internal::CaptureStdout();
    client->connect();
    testkit::runMainLoopUntil([&] { return client->status() != ConnectionStatus::connecting; }, 10s);
    std::string out = testing::internal::GetCapturedStdout();
    if (client->status() == ConnectionStatus::connected) {
        // Read before the request goes out, so that the wait below picks this tellActive and not
        // an earlier request.
        const auto index = server.receivedCount();
        client->tellActive();
        EXPECT_EQ(server.waitForRequest(index)["id"].stringValue(), "tellActive");
        return "";
    }
    // Also fails when the ten seconds ran out with the client still connecting.
    EXPECT_EQ(client->status(), ConnectionStatus::disconnected);
    return out;
}

class ScopedCertFile {
public:
    // The variable is process-wide and replaces a value already set, so the object has to be alive
    // before attempt() connects.
    explicit ScopedCertFile(const std::string& file) { setenv("SSL_CERT_FILE", file.c_str(), 1); }
    ~ScopedCertFile() { unsetenv("SSL_CERT_FILE"); }
};

}  // namespace

TEST(TlsTest, UntrustedCaIsRefusedTrustedCaIsReached) {
    // The certificate covers both hosts dialled below, which leaves the unknown CA as the reason
    // for a refusal.
    TestPki pki("IP:127.0.0.1,DNS:localhost");
    testkit::ScriptedWsServer server(pki.serverOptions());
    for (const char* scheme : {"wss", "https"}) {
        SCOPED_TRACE(scheme);
        const std::string refused = attempt(server.url(scheme), server);
        EXPECT_NE(refused.find("WebSocket disconnected: "), std::string::npos) << refused;
        EXPECT_NE(refused.find("certificate verify failed"), std::string::npos) << refused;
        EXPECT_NE(refused.find("local issuer certificate"), std::string::npos) << refused;
        EXPECT_EQ(server.connectionCount(), 0u);
    }
    ScopedCertFile trust(pki.caFile());
    // Measured, not assumed to be zero, because a failed EXPECT above does not stop the test.
    const auto before = server.connectionCount();
    EXPECT_EQ(attempt(server.url("wss"), server), "");
    EXPECT_EQ(attempt(server.url("https"), server), "");
    // By name, which also goes out as SNI.
    const std::string byName = "wss://localhost:" + std::to_string(server.port()) + "/jsonrpc";
    EXPECT_EQ(attempt(byName, server), "");
    EXPECT_EQ(server.connectionCount(), before + 3);
}

TEST(TlsTest, TrustedCertificateForAnotherNameIsRefused) {
    TestPki pki("DNS:other.example");
    testkit::ScriptedWsServer server(pki.serverOptions());
    // With the CA trusted the chain verifies, so only the name check can refuse.
    ScopedCertFile trust(pki.caFile());
    for (const std::string host : {"127.0.0.1", "localhost"}) {
        const std::string refused = attempt("wss://" + host + ":" + std::to_string(server.port()) + "/", server);
        EXPECT_NE(refused.find("certificate verify failed"), std::string::npos) << refused;
        // OpenSSL words the failure differently for an address and a host name; "mismatch" occurs
        // in both.
        EXPECT_NE(refused.find("mismatch"), std::string::npos) << refused;
    }
    EXPECT_EQ(server.connectionCount(), 0u);
}

TEST(TlsTest, PlainWebSocketServerIsNoTlsEndpoint) {
    testkit::ScriptedWsServer server;  // no TLS
    const std::string refused = attempt(server.url("wss"), server);
    // Had the client connected, attempt() would have returned "" and this would fail.
    EXPECT_NE(refused.find("WebSocket disconnected: "), std::string::npos);
    EXPECT_EQ(refused.find("WebSocket disconnected: nil"), std::string::npos) << refused;
}
