// The dialog's mail against aiosmtpd on loopback: the test mail's exact lines and log line, its
// failure shown and logged, the GUI kept working while a silent server is waited for, the alarm
// entry point with its body and send-if switches, and a mail abandoned at shut-down.
#include "core/CheckRules.h"
#include "core/MonitorState.h"
#include "tests/core/mail_helpers.h"
#include "tests/ui/dialogs/email_fixture.h"

#include <QJsonArray>
#include <QPlainTextEdit>
#include <QTimer>
#include <chrono>
#include <gtest/gtest.h>

namespace {

using namespace std::chrono;
using zt::test::CountingFront;
using zt::test::FrontMode;

// Sends mail from the email settings dialog to a recording SMTP peer or to a counting front that
// never answers, then checks three things: what reached the wire, what the dialog showed and
// logged, and how long a stuck send took. Each test first points the dialog at a port with
// UseServer. It then clicks the test button or calls SendNotificationMail, and reads the peer's
// per-message JSON records after WaitForMessages. The fixture skips every test when the peer
// reports a reason it is unavailable. TearDown clears the shutdown request and the monitoring
// flag, which some tests change, so a cancelled send does not carry over into the next test.
class EmailSettingsPeerTest : public EmailSettingsFixture {
protected:
    // The base SetUp runs before the skip check, so the fixture is complete even for a skipped
    // test and its TearDown still has something to undo. The skip message is the peer's own
    // reason.
    void SetUp() override {
        EmailSettingsFixture::SetUp();
        if (!Peer.Unavailable().empty()) {
            GTEST_SKIP() << Peer.Unavailable();
        }
    }
    // RequestShutdown and MonitoringActive are process-wide. If either were left set, every later
    // send would be abandoned at once, so both are reset before the base TearDown.
    void TearDown() override {
        ResetShutdownRequest();
        MonitoringActive = false;
        EmailSettingsFixture::TearDown();
    }
    // Serves a plain port and a TLS port. Messages() holds one JSON object per delivered mail
    // (subject, body, rcpt_tos, mail_from, tls, auth), and Auths() holds the logins it saw.
    zt::test::SmtpRecorder Peer;
};

TEST_F(EmailSettingsPeerTest, TestEmailSendsTheTwoLinesAndLogs) {
    // With no flags the connection is plain and unauthenticated, so the record's auth is null
    // further down.
    UseServer(Peer.PlainPort());
    // A comma-and-space list; the two rcpt_tos entries show that it is split into two recipients.
    Form->Email_Edit->setText("a@x.example, b@y.example");
    Form->Send_test_Email_Button->click();
    // Boxes gathers every message box shown. Joining them with '|' prints all of them if one
    // appears by mistake.
    EXPECT_TRUE(Boxes.isEmpty()) << Boxes.join('|').toStdString();
    // The click returns only once the send has ended, so the log line is already there. The peer's
    // record may still lag, which is why the wait comes afterwards.
    EXPECT_EQ(Log(), QStringList{"Send email alert: Test message"});
    ASSERT_TRUE(Peer.WaitForMessages(1));
    const QJsonObject m = Peer.Messages().at(0);
    EXPECT_EQ(m["subject"].toString(), "Host Alert: Host is change state!");
    // Every line, including the last, ends in CRLF on the wire.
    EXPECT_EQ(m["body"].toString(),
              "Host: Example site, www.example.org - ICMP check failed! Requested Timed out.\r\n"
              "This is test message from monitoring system - Zorvanite Tarnequill Pro.\r\n");
    EXPECT_EQ(m["rcpt_tos"].toArray().size(), 2);
    EXPECT_EQ(m["mail_from"].toString(), "alerts@mail.example");
    // Without the authentication switch the client never sends AUTH, so neither the message record
    // nor the peer's login list has an entry.
    EXPECT_TRUE(m["auth"].isNull());
    EXPECT_TRUE(Peer.Auths().empty());
}

TEST_F(EmailSettingsPeerTest, SslAndAuthenticationUseImplicitTlsAndLogin) {
    // The test's name shows these two switches as SSL and authentication; SSL here means TLS from
    // the first byte on the TLS port.
    UseServer(Peer.TlsPort(), true, true);
    // The body is given as lines; the empty first line gives the body a leading line break.
    const TMailResult r = SendNotificationMail("ops@x.example", "Subject", {"", "Host: web - Down"});
    ASSERT_TRUE(r.Sent) << r.Reason.toStdString();
    ASSERT_TRUE(Peer.WaitForMessages(1));
    const QJsonObject m = Peer.Messages().at(0);
    EXPECT_TRUE(m["tls"].toBool());
    EXPECT_EQ(m["auth"].toObject()["mechanism"].toString(), "LOGIN");
    // The login name is the same configured sender address that appears in mail_from.
    EXPECT_EQ(m["auth"].toObject()["login"].toString(), "alerts@mail.example");
    EXPECT_EQ(m["mail_from"].toString(), "alerts@mail.example");
}

TEST_F(EmailSettingsPeerTest, SslWithoutAuthenticationDoesNotLogIn) {
    UseServer(Peer.TlsPort(), true, false);
    ASSERT_TRUE(SendNotificationMail("ops@x.example", "Subject", {"b"}).Sent);
    ASSERT_TRUE(Peer.WaitForMessages(1));
    EXPECT_TRUE(Peer.Messages().at(0)["tls"].toBool());
    EXPECT_TRUE(Peer.Auths().empty());
}

TEST_F(EmailSettingsPeerTest, TestEmailFailureIsShownWithTheReasonAndLogged) {
    // Authentication is on with a plain connection, so the wrong password set next fails at login,
    // before any message is sent.
    UseServer(Peer.PlainPort(), false, true);
    Form->Pass_Edit->setText("wrong");
    Form->Email_Edit->setText("ops@x.example");
    Form->Send_test_Email_Button->click();
    ASSERT_EQ(Boxes.size(), 1);
    EXPECT_TRUE(Boxes[0].startsWith("The test email has not been sent: Login denied"))
        << Boxes[0].toStdString();
    ASSERT_EQ(Log().size(), 1);
    EXPECT_TRUE(Log()[0].startsWith("Send email alert: Test message not sent: Login denied"))
        << Log()[0].toStdString();
    // Login failed before DATA, so the peer has recorded no mail at all.
    EXPECT_TRUE(Peer.Messages().empty());
}

TEST_F(EmailSettingsPeerTest, AlarmEntryPointSendsTheBodyAsMemo1) {
    UseServer(Peer.PlainPort());
    // The alarm entry point logs nothing on success, unlike the test button. It still fills Memo1
    // with the body lines.
    const TMailResult r = SendNotificationMail("ops@x.example", "Host Alert: web changed state: Down",
                                               {"", "Host: web - Down"});
    ASSERT_TRUE(r.Sent) << r.Reason.toStdString();
    EXPECT_TRUE(Log().isEmpty());
    // Memo1 joins the lines with "\n": {"", "Host: web - Down"} gives "\nHost: web - Down". On the
    // wire each line ends in CRLF, which gives "\r\nHost: web - Down\r\n".
    EXPECT_EQ(Form->Memo1->toPlainText(), "\nHost: web - Down");
    ASSERT_TRUE(Peer.WaitForMessages(1));
    EXPECT_EQ(Peer.Messages().at(0)["body"].toString(), "\r\nHost: web - Down\r\n");
    EXPECT_EQ(Peer.Messages().at(0)["subject"].toString(), "Host Alert: web changed state: Down");
}

TEST_F(EmailSettingsPeerTest, SendIfDownOffAndSendIfUpOnMailsOnlyUpEvents) {
    UseServer(Peer.PlainPort());
    // FormCreate comes before the checkbox changes. The changes then reach Services.Settings(),
    // and the loop reads them back through a fresh Snapshot() for each event.
    Form->FormCreate();
    Form->CheckBox_send_if_down->setChecked(false);
    Form->CheckBox_send_if_up->setChecked(true);
    struct Event {
        QString State;
        int Colour;
    };
    int sent = 0;
    // Three events with their state colours. With send-if-down off and send-if-up on,
    // EventQualifies passes only the OK event, so exactly one mail goes out.
    for (const Event& e : {Event{"Down", 255}, Event{"OK", 65280}, Event{"Packet loss", 65535}}) {
        const auto options = Services.Settings().Snapshot();
        if (EventQualifies(e.Colour, options->CheckBox_send_if_down, options->CheckBox_send_if_up)) {
            sent += SendNotificationMail("ops@x.example", "web - " + e.State, {"", e.State}).Sent ? 1 : 0;
        }
    }
    EXPECT_EQ(sent, 1);
    ASSERT_TRUE(Peer.WaitForMessages(1));
    // After the first mail arrives, waiting another 200 ms gives a wrongly sent second mail time
    // to show up before the count is checked.
    std::this_thread::sleep_for(milliseconds(200));
    ASSERT_EQ(Peer.Messages().size(), 1u);
    EXPECT_EQ(Peer.Messages().at(0)["subject"].toString(), "web - OK");
}

TEST_F(EmailSettingsPeerTest, SilentServerFailsInTimeWhileTheGuiIsServed) {
    // The front listens on a port of its own, counts connections and never replies, so only the
    // reply time-out can end the send.
    CountingFront front(0, {FrontMode::Silent});
    UseServer(front.Port());
    // The connect time-out is 5000 ms and the reply wait is 300 ms.
    Form->SetMailTimeouts(5000, 300);
    Form->Email_Edit->setText("ops@x.example");
    int ticks = 0;
    QTimer timer;
    // The 10 ms timer fires only while the event loop runs, so a tick count above zero proves that
    // the click's send kept serving events.
    QObject::connect(&timer, &QTimer::timeout, [&] { ++ticks; });
    timer.start(10);
    const auto start = steady_clock::now();
    Form->Send_test_Email_Button->click();
    const auto took = duration_cast<milliseconds>(steady_clock::now() - start).count();
    timer.stop();
    // Two waits of 300 ms for a reply, far below one wait of the 5 s connect time-out; the bounds
    // leave a loaded machine room. A GUI held during the send would count no tick at all.
    EXPECT_LT(took, 4000);
    EXPECT_GE(ticks, 5);
    // Two connections, each ending after a 300 ms silent wait; the one message box gives the 300
    // ms reason.
    EXPECT_EQ(front.Connections(), 2);
    EXPECT_EQ(
        Boxes,
        QStringList{"The test email has not been sent: Timed out: no reply from the server within 300 ms"});
}

TEST_F(EmailSettingsPeerTest, TestButtonIsDisabledWhileItsMailIsInFlight) {
    CountingFront front(0, {FrontMode::Silent});
    UseServer(front.Port());
    Form->SetMailTimeouts(5000, 300);
    Form->Email_Edit->setText("ops@x.example");
    // Starts true, so a single-shot that never ran makes the check below fail.
    bool enabledDuring = true;
    // The first event the send serves, however late a loaded machine runs it.
    QTimer::singleShot(0, Form.get(), [&] { enabledDuring = Form->Send_test_Email_Button->isEnabled(); });
    Form->Send_test_Email_Button->click();
    EXPECT_FALSE(enabledDuring);
    // The button is enabled again once the send has returned.
    EXPECT_TRUE(Form->Send_test_Email_Button->isEnabled());
}

TEST_F(EmailSettingsPeerTest, ShutDownAbandonsTheMailInFlight) {
    CountingFront front(0, {FrontMode::Silent});
    UseServer(front.Port());
    // With 20 s time-outs, only the shutdown request can end the send inside the 10 s bound below.
    Form->SetMailTimeouts(20000, 20000);
    // Fires from the event loop that the blocked send keeps serving, 200 ms after the send starts.
    QTimer::singleShot(200, [] { RequestShutdown(); });
    const auto start = steady_clock::now();
    const TMailResult r = SendNotificationMail("ops@x.example", "s", {"b"});
    EXPECT_FALSE(r.Sent);
    EXPECT_EQ(r.Reason, "Cancelled: the mail was abandoned");
    // A failed alarm mail is logged with its recipient, although a successful one is not.
    EXPECT_EQ(Log(),
              QStringList{"Email alert: not sent to ops@x.example: Cancelled: the mail was abandoned"});
    // An abandoned mail is not retried: only the first connection is made.
    EXPECT_EQ(front.Connections(), 1);
    // Far below the 20 s time-outs, with room for a loaded machine.
    EXPECT_LT(duration_cast<milliseconds>(steady_clock::now() - start).count(), 10000);
}

TEST_F(EmailSettingsPeerTest, AlarmMailIsAbandonedWhenMonitoringEndsButATestMailIsNot) {
    CountingFront front(0, {FrontMode::Silent});
    UseServer(front.Port());
    Form->SetMailTimeouts(20000, 20000);
    // Dropping the flag 150 ms in, while the reply wait still has 20 s to go, abandons the alarm
    // mail.
    MonitoringActive = true;
    QTimer::singleShot(150, [] { MonitoringActive = false; });
    auto start = steady_clock::now();
    TMailResult r = SendNotificationMail("ops@x.example", "s", {"b"});
    EXPECT_EQ(r.Reason, "Cancelled: the mail was abandoned");
    // Far below the 20 s time-outs, with room for a loaded machine.
    EXPECT_LT(duration_cast<milliseconds>(steady_clock::now() - start).count(), 10000);

    // The second half uses the dialog's own SendNotificationMail, whose mail is not tied to
    // monitoring. It runs on to its 600 ms reply time-out even though the flag drops at 150 ms.
    Form->SetMailTimeouts(20000, 600);
    MonitoringActive = true;
    QTimer::singleShot(150, [] { MonitoringActive = false; });
    r = Form->SendNotificationMail("ops@x.example", "s");
    EXPECT_EQ(r.Reason, "Timed out: no reply from the server within 600 ms");
}

TEST_F(EmailSettingsPeerTest, AbandonMailInFlightEndsItAtOnce) {
    CountingFront front(0, {FrontMode::Silent});
    UseServer(front.Port());
    Form->SetMailTimeouts(20000, 20000);
    // Queued on the form, so it runs inside the event loop served by the blocked send below.
    QTimer::singleShot(150, Form.get(), [this] { Form->AbandonMailInFlight(); });
    const auto start = steady_clock::now();
    EXPECT_EQ(Form->SendNotificationMail("ops@x.example", "s").Reason, "Cancelled: the mail was abandoned");
    // Far below the 20 s time-outs, with room for a loaded machine.
    EXPECT_LT(duration_cast<milliseconds>(steady_clock::now() - start).count(), 10000);
    // The request ends with the mail: the next one runs normally.
    Form->SetMailTimeouts(20000, 300);
    EXPECT_EQ(Form->SendNotificationMail("ops@x.example", "s").Reason,
              "Timed out: no reply from the server within 300 ms");
}

} // namespace
