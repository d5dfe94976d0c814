// Tests of the HTTP client against a scripted server on loopback: the request on the wire, the
// probe's texts, framing, limits, the overall deadline, cancellation and the fetch into a stream.
#include "net/httpsend.h"

#include "tests/net/http_helpers.h"
#include "tests/support/TestSupport.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <thread>

using namespace zt::test;

namespace {

// The URL has no scheme; the tests rely on the client treating a bare host:port as http.
std::string Url(const TScriptedHttpServer& Server, const std::string& Path = "/") {
    return "127.0.0.1:" + std::to_string(Server.Port()) + Path;
}

const std::string kOk = "HTTP/1.0 200 OK\r\nContent-Length: 5\r\n\r\nhello";

// Elapsed times are only recorded as test properties; no timing is asserted.
long long MsSince(std::chrono::steady_clock::time_point Start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - Start)
        .count();
}

} // namespace

TEST(HttpClientWire, ProbeSendsTheDefaultBlock) {
    TScriptedHttpServer server({SendStep(kOk), CloseStep()});
    // HttpProbe returns the status code and reason joined by one space. Request returns what the
    // server received.
    EXPECT_EQ(HttpProbe(Url(server), 5000), "200 OK");
    // The server listens on a port other than 80, so the Host line carries the port.
    EXPECT_EQ(server.Request(), "GET / HTTP/1.0\r\n"
                                "Host: 127.0.0.1:" +
                                    std::to_string(server.Port()) +
                                    "\r\n"
                                    "Keep-Alive: 300\r\n"
                                    "Connection: keep-alive\r\n"
                                    "User-Agent: Mozilla/4.0 (compatible)\r\n"
                                    "\r\n");
}

TEST(HttpClientWire, PortEightyLeavesTheHostLineBare) {
    std::unique_ptr<TScriptedHttpServer> server;
    try {
        server = std::make_unique<TScriptedHttpServer>(std::vector<THttpStep>{SendStep(kOk), CloseStep()},
                                                       "127.0.0.2", 80);
    } catch (const std::exception& e) {
        GTEST_SKIP() << "port 80 on 127.0.0.2 not available: " << e.what();
    }
    // A bare host with no port goes to port 80, and then the Host line carries no port.
    EXPECT_EQ(HttpProbe("127.0.0.2", 5000), "200 OK");
    EXPECT_EQ(server->Request(), "GET / HTTP/1.0\r\n"
                                 "Host: 127.0.0.2\r\n"
                                 "Keep-Alive: 300\r\n"
                                 "Connection: keep-alive\r\n"
                                 "User-Agent: Mozilla/4.0 (compatible)\r\n"
                                 "\r\n");
}

TEST(HttpClientWire, IPv6HostIsBracketed) {
    std::unique_ptr<TScriptedHttpServer> server;
    // Machines without an IPv6 loopback cannot build this server, so the test is skipped.
    try {
        server =
            std::make_unique<TScriptedHttpServer>(std::vector<THttpStep>{SendStep(kOk), CloseStep()}, "::1");
    } catch (const std::exception& e) {
        GTEST_SKIP() << "no IPv6 loopback: " << e.what();
    }
    const std::string port = std::to_string(server->Port());
    EXPECT_EQ(HttpProbe("http://[::1]:" + port + "/a?b=1", 5000), "200 OK");
    const std::string request = server->Request();
    EXPECT_EQ(request.substr(0, request.find("\r\n")), "GET /a?b=1 HTTP/1.0");
    // The Host line brackets the address and keeps the port.
    EXPECT_NE(request.find("\r\nHost: [::1]:" + port + "\r\n"), std::string::npos);
}

TEST(HttpClientWire, ForwardProxyGetsTheAbsoluteTarget) {
    TScriptedHttpServer proxy({SendStep(kOk), CloseStep()});
    THTTPSend http;
    http.ProxyHost = "127.0.0.1";
    // Once a proxy is set, the client connects to the proxy and never to the origin host.
    http.ProxyPort = std::to_string(proxy.Port());
    http.ProxyUser = "pu";
    http.ProxyPass = "pp";
    // Names under ".invalid" never resolve, so a success here can only come through the proxy.
    ASSERT_TRUE(http.ExecuteMethod("GET", "http://origin.invalid/x?y=1"));
    EXPECT_EQ(http.Document.Bytes(), "hello");
    // The request line spells out port 80, but the Host line leaves it out.
    EXPECT_EQ(proxy.Request(), "GET http://origin.invalid:80/x?y=1 HTTP/1.0\r\n"
                               "Host: origin.invalid\r\n"
                               "Proxy-Authorization: Basic cHU6cHA=\r\n"
                               "Keep-Alive: 300\r\n"
                               "Proxy-Connection: keep-alive\r\n"
                               "User-Agent: Mozilla/4.0 (compatible)\r\n"
                               "\r\n");
}

// A status line counts only with a code of three digits from 100, in the blocking client and in the
// answer reader the engine's loop feeds; anything else reads "0 ", a failed check.
TEST(HttpClientProbe, StatusLineNeedsAThreeDigitCode) {
    // Each pair holds a status line and the probe text expected for it. "2000" has four digits and
    // "099" is below 100, so both read as "0 ".
    const char* Cases[][2] = {
        {"HTTP/1.0 200 OK", "200 OK"}, {"HTTP/1.1 404", "404 "},  {"HTTP/1.0 99999999999999999999 OK", "0 "},
        {"HTTP/1.0 2000 OK", "0 "},    {"HTTP/1.0 099 OK", "0 "}, {"HTTP/1.0 2x0 OK", "0 "}};
    for (const auto& [Line, Text] : Cases) {
        TScriptedHttpServer server({SendStep(std::string(Line) + "\r\n\r\n"), CloseStep()});
        EXPECT_EQ(HttpProbe(Url(server), 2000), Text) << Line;
        THTTPAnswer answer;
        answer.Start(false, false, true);
        answer.Feed(std::string(Line) + "\r\n\r\n");
        answer.FeedClose();
        // The same text must come from an answer fed directly, with no socket, through
        // HttpProbeText.
        EXPECT_EQ(HttpProbeText(answer), Text) << Line;
    }
}

TEST(HttpClientProbe, FailureTexts) {
    // Nobody listens: no connection.
    EXPECT_EQ(HttpProbe("127.0.0.1:" + std::to_string(FreeTcpPort()), 2000), "500 ");
    // Connected, but the answer has no status line.
    {
        TScriptedHttpServer server({SendStep("hello\r\nworld\r\n"), CloseStep()});
        EXPECT_EQ(HttpProbe(Url(server), 2000), "0 ");
    }
    // Connected, closed without a word.
    {
        TScriptedHttpServer server({CloseStep()});
        EXPECT_EQ(HttpProbe(Url(server), 2000), "0 ");
    }
    // A status line of 200, then headers without end: past the header limit it is a failure.
    {
        TScriptedHttpServer server({SendStep("HTTP/1.0 200 OK\r\n"), EndlessStep("X-Pad: 0123456789\r\n")});
        EXPECT_EQ(HttpProbe(Url(server), 5000), "0 ");
    }
    // Connected, silent until the time-out.
    {
        TScriptedHttpServer server({HoldStep()});
        // The probe's second argument bounds the wait, here 300 ms, against a server that never
        // answers.
        EXPECT_EQ(HttpProbe(Url(server), 300), "0 ");
    }
    // https: the program has no TLS layer, so the exchange fails at the TLS step.
    {
        TScriptedHttpServer server({SendStep(kOk), CloseStep()});
        EXPECT_EQ(HttpProbe("https://127.0.0.1:" + std::to_string(server.Port()) + "/", 2000), "500 ");
    }
    // A URL carrying a line break never reaches the wire.
    {
        TScriptedHttpServer server({SendStep(kOk), CloseStep()});
        EXPECT_EQ(HttpProbe(Url(server, "/\r\nX-Injected: 1"), 2000), "500 ");
        // Zero connections shows that the URL is rejected before any connect.
        EXPECT_EQ(server.Connections(), 0);
    }
}

TEST(HttpClientProbe, StatusTexts) {
    struct Case {
        std::string answer;
        std::string text;
    };
    const std::vector<Case> cases = {
        {"HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n", "200 OK"},
        {"HTTP/1.0 404\r\n\r\n", "404 "},
        {"HTTP/1.1 503 Service Unavailable\r\nContent-Length: 3\r\n\r\nbye", "503 Service Unavailable"},
        {"http/1.0 301 Moved\nLocation: /x\n\n", "301 Moved"},
    };
    for (const auto& c : cases) {
        TScriptedHttpServer server({SendStep(c.answer), CloseStep()});
        EXPECT_EQ(HttpProbe(Url(server), 2000), c.text) << c.answer;
    }
}

TEST(HttpClientBody, FramingOverTheWire) {
    {
        // The chunked body arrives in pieces with pauses, and then the server holds the connection
        // open. Success therefore relies on the zero chunk, not on a close.
        TScriptedHttpServer server({SendStep("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"),
                                    SleepStep(50), SendStep("5\r\nhel"), SleepStep(50),
                                    SendStep("lo\r\n0\r\n\r\n"), HoldStep()});
        THTTPSend http;
        http.Timeout = 3000;
        ASSERT_TRUE(http.ExecuteMethod("GET", Url(server)));
        EXPECT_EQ(http.ResultCode, 200);
        EXPECT_EQ(http.TransferEncoding, TE_CHUNKED);
        EXPECT_EQ(http.Document.Bytes(), "hello");
        // After the exchange, the document is left at position 0, ready to be read.
        EXPECT_EQ(http.Document.Position(), 0u);
    }
    {
        // The body has no length, so it runs until the server closes.
        TScriptedHttpServer server({SendStep("HTTP/1.0 200 OK\r\nSet-Cookie: s=1; Path=/\r\n\r\nto the "),
                                    SleepStep(50), SendStep("close"), CloseStep()});
        THTTPSend http;
        ASSERT_TRUE(http.ExecuteMethod("GET", Url(server)));
        EXPECT_EQ(http.Document.Bytes(), "to the close");
        // A close by the peer that ends a read-to-close body leaves the socket's last error at 0.
        EXPECT_EQ(http.Sock.LastError(), 0);
        // Only the name=value part of Set-Cookie is kept, and "Path=/" is dropped.
        EXPECT_EQ(http.Cookies, std::vector<std::string>{"s=1"});
    }
    {
        // The server sends a body and holds, but after HEAD the client must not wait for those 5
        // bytes.
        TScriptedHttpServer server(
            {SendStep("HTTP/1.0 200 OK\r\nContent-Length: 5\r\n\r\nhello"), HoldStep()});
        THTTPSend http;
        ASSERT_TRUE(http.ExecuteMethod("HEAD", Url(server)));
        EXPECT_EQ(http.Document.Size(), 0u);
        EXPECT_EQ(server.Request().substr(0, 5), "HEAD ");
    }
}

TEST(HttpClientBody, TruncatedAndResetAnswersFail) {
    {
        TScriptedHttpServer server(
            {SendStep("HTTP/1.0 200 OK\r\nContent-Length: 100\r\n\r\nonly ten.."), CloseStep()});
        THTTPSend http;
        EXPECT_FALSE(http.ExecuteMethod("GET", Url(server)));
        // The headers did complete, so ResultCode is set even though the body fell short.
        EXPECT_EQ(http.ResultCode, 200);
        EXPECT_EQ(http.AnswerError(), 10054);
    }
    {
        TScriptedHttpServer server(
            {SendStep("HTTP/1.0 200 OK\r\nContent-Length: 100\r\n\r\nabc"), SleepStep(50), ResetStep()});
        THTTPSend http;
        EXPECT_FALSE(http.ExecuteMethod("GET", Url(server)));
        TMemoryStream out;
        // A failed fetch writes nothing to the stream.
        EXPECT_FALSE(HttpGetToStream(Url(server), out));
        EXPECT_EQ(out.Size(), 0u);
    }
    {
        // "q" is not a hex digit, so the exchange fails with 10022 long before the 3000 ms wait
        // runs out.
        TScriptedHttpServer server(
            {SendStep("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nq\r\n"), HoldStep()});
        THTTPSend http;
        http.Timeout = 3000;
        EXPECT_FALSE(http.ExecuteMethod("GET", Url(server)));
        EXPECT_EQ(http.AnswerError(), 10022);
    }
}

TEST(HttpClientLimits, SlowDripEndsAtTheDeadline) {
    // The status arrives, then header bytes trickle in forever: each wait is short, only the overall
    // deadline ends the exchange.
    TScriptedHttpServer server({SendStep("HTTP/1.0 200 OK\r\n"), DripStep("X-Drip: abc\r\n", 20)});
    THTTPSend http;
    http.Timeout = 800;
    // Timeout and TotalTimeout are both 800. Bytes keep arriving, so only the total deadline can
    // end the exchange with 10060.
    http.TotalTimeout = 800;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(http.ExecuteMethod("GET", Url(server)));
    RecordProperty("drip_ms", std::to_string(MsSince(start)));
    EXPECT_EQ(http.AnswerError(), 10060);
    // The headers never ended: no answer, so the probe fails.
    EXPECT_EQ(http.ResultCode, 0);

    TScriptedHttpServer probed({SendStep("HTTP/1.0 200 OK\r\n"), DripStep("X-Drip: abc\r\n", 20)});
    // The probe also reports the dripping answer as a failure.
    EXPECT_EQ(HttpProbe(Url(probed), 800), "0 ");
}

TEST(HttpClientLimits, EndlessBodyStopsAtTheCap) {
    // The server sends 16384-byte blocks of body without end, and the client caps the body at
    // HttpProbeBodyLimit.
    TScriptedHttpServer server({SendStep("HTTP/1.0 200 OK\r\n\r\n"), EndlessStep(std::string(16384, 'z'))});
    THTTPSend http;
    http.Timeout = 5000;
    http.MaxBodySize = HttpProbeBodyLimit;
    EXPECT_FALSE(http.ExecuteMethod("GET", Url(server)));
    EXPECT_EQ(http.AnswerError(), 10055);
    // The document holds exactly the cap and no more; the failure comes with 10055.
    EXPECT_EQ(http.Document.Size(), HttpProbeBodyLimit);
    EXPECT_EQ(http.Sock.Socket(), -1); // a failed exchange does not keep its connection

    TScriptedHttpServer probed({SendStep("HTTP/1.0 200 OK\r\n\r\n"), EndlessStep(std::string(16384, 'z'))});
    // The probe still reports the status, because hitting the body cap does not fail a probe.
    EXPECT_EQ(HttpProbe(Url(probed), 5000), "200 OK");
}

TEST(HttpClientCancel, AbortAndCancelEndALongWait) {
    TScriptedHttpServer server({HoldStep()});
    {
        THTTPSend http;
        http.Timeout = 10000;
        std::thread stopper([&] {
            // Request waits until the request has arrived, so the abort hits the wait for the
            // answer, not the connect.
            server.Request(); // connected and sent
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            // Abort from another thread ends the 10000 ms wait. The exchange fails with 10053 and
            // no ResultCode.
            http.Abort();
        });
        const auto start = std::chrono::steady_clock::now();
        EXPECT_FALSE(http.ExecuteMethod("GET", Url(server)));
        stopper.join();
        RecordProperty("abort_ms", std::to_string(MsSince(start)));
        EXPECT_EQ(http.AnswerError(), 10053);
        EXPECT_EQ(http.ResultCode, 0);
    }
    TScriptedHttpServer second({HoldStep()});
    // The cancel object is shared between the probe and the stopper thread, which raises it once
    // the request has arrived.
    auto cancel = std::make_shared<TNetCancel>();
    std::thread stopper([&] {
        second.Request();
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        cancel->Raise();
    });
    const auto start = std::chrono::steady_clock::now();
    // A raised cancel makes the probe report "0 ", and Raised stays true afterwards.
    EXPECT_EQ(HttpProbe(Url(second), 10000, cancel), "0 ");
    stopper.join();
    RecordProperty("cancel_ms", std::to_string(MsSince(start)));
    EXPECT_TRUE(cancel->Raised());
}

TEST(HttpClientFetch, OnlyACompleteSuccessIsWritten) {
    TempDir dir;
    {
        TScriptedHttpServer server({SendStep(kOk), CloseStep()});
        std::stringstream out;
        // On success the stream holds only the body; the "old" text written before is gone.
        out << "old";
        EXPECT_TRUE(HttpGetToStream(Url(server), out));
        EXPECT_EQ(out.str(), "hello");
    }
    {
        TScriptedHttpServer server(
            {SendStep("HTTP/1.0 404 Not Found\r\nContent-Length: 9\r\n\r\nnot found"), CloseStep()});
        std::stringstream out;
        // A 404 counts as failure, so none of its body reaches the stream.
        EXPECT_FALSE(HttpGetToStream(Url(server), out));
        EXPECT_EQ(out.str(), "");
        EXPECT_FALSE(HttpGetToFile(Url(server), dir.file("db")));
        // After a failed fetch, no file is left under the target name or under the name with
        // ".part" added.
        EXPECT_FALSE(std::filesystem::exists(dir.file("db")));
        EXPECT_FALSE(std::filesystem::exists(dir.file("db.part")));
    }
    {
        TScriptedHttpServer server(
            {SendStep("HTTP/1.0 200 OK\r\nContent-Length: 9\r\n\r\nshort"), CloseStep()});
        EXPECT_FALSE(HttpGetToFile(Url(server), dir.file("db")));
        EXPECT_FALSE(std::filesystem::exists(dir.file("db")));
    }
    // Nothing listens on this port, so the connect fails and no file appears.
    EXPECT_FALSE(HttpGetToFile("127.0.0.1:" + std::to_string(FreeTcpPort()), dir.file("db")));
    EXPECT_FALSE(std::filesystem::exists(dir.file("db")));
    {
        TScriptedHttpServer server({SendStep(kOk), CloseStep()});
        EXPECT_TRUE(HttpGetToFile(Url(server), dir.file("db")));
        EXPECT_EQ(ReadFile(dir.file("db")), "hello");
    }
}

TEST(HttpClientUpload, ExpectContinueWaitsForTheInterimAnswer) {
    TScriptedHttpServer server({SendStep("HTTP/1.1 100 Continue\r\n\r\n"), SleepStep(100),
                                SendStep("HTTP/1.1 201 Created\r\nContent-Length: 0\r\n\r\n"), HoldStep()});
    THTTPSend http;
    // Status100 is paired with protocol 1.1. The interim 100 comes first, then the final 201 after
    // a 100 ms pause.
    http.Protocol = "1.1";
    http.Status100 = true;
    http.Timeout = 3000;
    // The document written before the call becomes the upload body, so UploadSize is 7, the length
    // of "payload".
    http.Document.Write("payload");
    ASSERT_TRUE(http.ExecuteMethod("PUT", Url(server, "/doc")));
    // ResultCode is the final 201, not the interim 100.
    EXPECT_EQ(http.ResultCode, 201);
    EXPECT_EQ(http.UploadSize, 7);
    EXPECT_NE(server.Request().find("Expect: 100-continue\r\n"), std::string::npos);
}
