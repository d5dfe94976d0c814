// The SMTP sender against loopback fronts that drop or never answer: refused input makes no
// connection, the time-outs and a cancel end a session, a failed first connection gets exactly one
// more, and the pumping wait keeps the calling thread's work going.
#include "core/SmtpSend.h"
#include "tests/core/mail_helpers.h"

#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <thread>

namespace {

using namespace std::chrono;
using zt::test::CountingFront;
using zt::test::FrontMode;

// Builds a message that passes every input check, so a test that spoils one field gets back the
// reason for that field alone.
TMailMessage Alert() {
    TMailMessage m;
    m.SenderAddress = "alerts@mail.example";
    m.Recipients = {"ops@x.example"};
    m.Subject = "Host Alert: web - Down";
    m.BodyLines = {"", "Host: web - Down"};
    return m;
}

// Loopback with a 2 s connect and a 300 ms reply time-out, so a silent front ends a session
// quickly; tests raise one limit where the other must govern.
TSmtpSettings Loopback(int Port) {
    TSmtpSettings s;
    s.Host = "127.0.0.1";
    s.Port = Port;
    s.ConnectTimeoutMs = 2000;
    s.ReplyTimeoutMs = 300;
    return s;
}

TEST(SmtpSendTest, LineBreaksInHostRecipientsOrSenderAreRefusedWithoutConnecting) {
    // The Drop front counts every connection it accepts, so the zero at the end proves each
    // refusal below came before any socket was opened.
    CountingFront front(0, {FrontMode::Drop});
    TSmtpCancel cancel;
    // A CR LF followed by a command, a trailing LF, and a trailing NUL appended as a QChar because
    // a literal would end there; all three give one reason.
    for (const QString& host :
         {QString("127.0.0.1\r\nMAIL FROM:<x>"), QString("127.0.0.1\n"), QString("127.0.0.1") + QChar(0)}) {
        TSmtpSettings s = Loopback(front.Port());
        s.Host = host;
        const TMailResult r = SendMail(s, Alert(), cancel);
        EXPECT_FALSE(r.Sent);
        EXPECT_EQ(r.Reason, "The SMTP server name holds a line break or NUL character.");
        EXPECT_EQ(r.Connections, 0);
    }
    // The bad recipient follows a good one, so the check reaches past the first address.
    TMailMessage badRecipient = Alert();
    badRecipient.Recipients << "b@y.example\r\nDATA";
    EXPECT_EQ(SendMail(Loopback(front.Port()), badRecipient, cancel).Reason,
              "A recipient address holds a line break or NUL character.");
    TMailMessage badSender = Alert();
    badSender.SenderAddress = "alerts@mail.example\nRSET";
    EXPECT_EQ(SendMail(Loopback(front.Port()), badSender, cancel).Reason,
              "The sender address holds a line break or NUL character.");
    EXPECT_EQ(front.Connections(), 0);
}

TEST(SmtpSendTest, HostAndPortMustBePlain) {
    TSmtpSettings s = Loopback(25);
    s.Host = "";
    EXPECT_EQ(SmtpSettingsProblem(s), "No SMTP server given.");
    // Each host holds a slash, at sign, space or question mark and is quoted back in the reason;
    // the IPv6 literal ::1 below passes.
    for (const char* host : {"mail.example/path", "user@mail.example", "mail example", "mail.example?x"}) {
        s.Host = host;
        EXPECT_EQ(SmtpSettingsProblem(s),
                  QStringLiteral("The SMTP server name \"%1\" is no host name or address.").arg(host));
    }
    s.Host = "::1";
    EXPECT_TRUE(SmtpSettingsProblem(s).isEmpty());
    s.Port = 0;
    EXPECT_EQ(SmtpSettingsProblem(s), "The SMTP port 0 is outside 1 to 65535.");
    s.Port = 25;
    // With login on, a CR LF in the password gets the reason shared with the user name.
    s.Login = true;
    s.Password = "a\r\nb";
    EXPECT_EQ(SmtpSettingsProblem(s), "The user name or password holds a line break or NUL character.");
}

TEST(SmtpSendTest, BothConnectionsDroppedIsNotSentAfterExactlyTwo) {
    // The Drop front fails both sessions: a failed first connection gets exactly one more and
    // never a third, counted by the result and by the front alike.
    CountingFront front(0, {FrontMode::Drop});
    TSmtpCancel cancel;
    const TMailResult r = SendMail(Loopback(front.Port()), Alert(), cancel);
    EXPECT_FALSE(r.Sent);
    EXPECT_FALSE(r.Reason.isEmpty());
    EXPECT_EQ(r.Connections, 2);
    EXPECT_EQ(front.Connections(), 2);
}

TEST(SmtpSendTest, RefusedConnectionIsNotSent) {
    // Nothing listens on this port, so each connect is refused; a refusal also earns the one
    // retry, and "onnect" matches the reason whatever the case of its first letter.
    const int closedPort = zt::test::FreeTcpPort();
    TSmtpCancel cancel;
    const TMailResult r = SendMail(Loopback(closedPort), Alert(), cancel);
    EXPECT_FALSE(r.Sent);
    EXPECT_EQ(r.Connections, 2);
    EXPECT_TRUE(r.Reason.contains("onnect")) << r.Reason.toStdString();
}

TEST(SmtpSendTest, SilentServerFailsWithinTheReplyTimeOut) {
    // The Silent front accepts and never answers; with the reply limit far below the connect
    // limit, each of the two sessions ends after 300 ms of silence, about 600 ms in all.
    CountingFront front(0, {FrontMode::Silent});
    TSmtpCancel cancel;
    TSmtpSettings s = Loopback(front.Port());
    s.ConnectTimeoutMs = 10000;
    s.ReplyTimeoutMs = 300;
    const auto start = steady_clock::now();
    const TMailResult r = SendMail(s, Alert(), cancel);
    const auto took = duration_cast<milliseconds>(steady_clock::now() - start);
    EXPECT_FALSE(r.Sent);
    EXPECT_EQ(r.Reason, "Timed out: no reply from the server within 300 ms");
    EXPECT_EQ(front.Connections(), 2);
    // Two waits of 300 ms, far below one of the 10 s connect time-out; room for a loaded machine.
    EXPECT_LT(took.count(), 6000);
}

TEST(SmtpSendTest, SilentServerDuringTheConnectPhaseMeetsTheConnectTimeOut) {
    // Limits swapped: the session must end near the 250 ms connect limit, not the 30 s reply
    // limit, so waiting for the first answer counts against the connect time-out.
    CountingFront front(0, {FrontMode::Silent});
    TSmtpCancel cancel;
    TSmtpSettings s = Loopback(front.Port());
    s.ConnectTimeoutMs = 250;
    s.ReplyTimeoutMs = 30000;
    const auto start = steady_clock::now();
    const TMailResult r = SendMail(s, Alert(), cancel);
    EXPECT_FALSE(r.Sent);
    EXPECT_TRUE(r.Reason.contains("imeout") || r.Reason.contains("timed out")) << r.Reason.toStdString();
    EXPECT_LT(duration_cast<milliseconds>(steady_clock::now() - start).count(), 5000);
}

TEST(SmtpSendTest, CancelFromAnotherThreadEndsTheSessionWithoutASecondConnection) {
    CountingFront front(0, {FrontMode::Silent});
    TSmtpCancel cancel;
    TSmtpSettings s = Loopback(front.Port());
    s.ConnectTimeoutMs = 20000;
    s.ReplyTimeoutMs = 20000;
    // Cancels 200 ms into the first session's wait; joining right after SendMail returns keeps
    // cancel alive for the whole life of the thread.
    std::thread canceller([&] {
        std::this_thread::sleep_for(milliseconds(200));
        cancel.Cancel();
    });
    const auto start = steady_clock::now();
    const TMailResult r = SendMail(s, Alert(), cancel);
    canceller.join();
    EXPECT_FALSE(r.Sent);
    EXPECT_EQ(r.Reason, "Cancelled: the mail was abandoned");
    // A cancelled session gets no retry, unlike a failed one.
    EXPECT_EQ(front.Connections(), 1);
    // Far below the 20 s time-outs, with room for a loaded machine.
    EXPECT_LT(duration_cast<milliseconds>(steady_clock::now() - start).count(), 10000);
}

TEST(SmtpSendTest, PumpingWaitServesTheCallerAndAbandonCancels) {
    CountingFront front(0, {FrontMode::Silent});
    TSmtpSettings s = Loopback(front.Port());
    s.ConnectTimeoutMs = 20000;
    s.ReplyTimeoutMs = 20000;
    int pumps = 0;
    const auto start = steady_clock::now();
    // The pump callback runs while the send waits and the predicate is asked whether to abandon;
    // it turns true after 300 ms, which ends the session like a cancel.
    const TMailResult r = SendMailPumping(
        s, Alert(), [&] { ++pumps; }, [&] { return steady_clock::now() - start > milliseconds(300); });
    EXPECT_FALSE(r.Sent);
    EXPECT_EQ(r.Reason, "Cancelled: the mail was abandoned");
    EXPECT_EQ(r.Connections, 1);
    // Served every 5 ms while it waited (some 60 times on an idle machine; a loaded one runs the
    // waiting thread less often); a wait that did not serve the caller would count none.
    EXPECT_GE(pumps, 5);
    // Far below the 20 s time-outs, with room for a loaded machine.
    EXPECT_LT(duration_cast<milliseconds>(steady_clock::now() - start).count(), 10000);
}

TEST(SmtpSendTest, PumpingWaitReturnsTheWorkersResult) {
    CountingFront front(0, {FrontMode::Drop});
    std::atomic<int> pumps{0};
    // Empty callbacks are accepted, and the pumping wait returns the same two-connection failure
    // as the plain sender.
    const TMailResult r = SendMailPumping(Loopback(front.Port()), Alert(), [&] { ++pumps; }, {});
    EXPECT_FALSE(r.Sent);
    EXPECT_EQ(r.Connections, 2);
    TMailMessage noRecipient = Alert();
    noRecipient.Recipients.clear();
    EXPECT_EQ(SendMailPumping(Loopback(front.Port()), noRecipient, {}, {}).Reason, "No recipient address.");
}

} // namespace
