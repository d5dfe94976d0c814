// The check thread end to end against fake probes: counters, thresholds, status texts, events in
// table log, the write-back to hosts, the overall state, and stop/start behaviour.
#include "core/CheckEngine.h"
#include "core/DatabaseTransaction.h"
#include "core/LangTexts.h"
#include "core/MonitorState.h"
#include "core/ProgramLog.h"
#include "tests/core/engine_fixture.h"
#include "tests/support/TestSupport.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <gtest/gtest.h>

#include <thread>

using Codes = std::vector<QString>;

// With a threshold of 3 and every echo answering "Timeout", two passes only count to 2 and record
// nothing. The third failure records a single "ID" event and sets the status to LangText(291)
// followed by the outcome text. More failing passes add no second event. The first answer records
// "IU" and resets the counter to 0.
TEST(CheckEngine, EchoDownAtThresholdOnceThenUpOnFirstAnswer) {
    EngineFixture f;
    f.SetThreshold(3);
    int id = f.AddHost({});
    f.Probes.SetPing("127.0.0.1", "Timeout");
    ASSERT_TRUE(f.RunPasses(2));
    EXPECT_EQ(f.EventCodes(id), Codes{});
    EXPECT_EQ(f.Cell(id, "ICMP_kol_vo_p"), "2");
    // The third consecutive failure reaches N = 3, so the down event is written in this pass and
    // not earlier.
    ASSERT_TRUE(f.RunPasses(1));
    EXPECT_EQ(f.EventCodes(id), Codes{"ID"});
    EXPECT_EQ(f.Cell(id, "ICMP_Status"), LangText(291) + " Timeout");
    // Two more failing passes past the threshold leave the event list unchanged: a standing down
    // state raises nothing new.
    ASSERT_TRUE(f.RunPasses(2));
    EXPECT_EQ(f.EventCodes(id), Codes{"ID"});
    // An empty outcome string is how the fake reports an answered echo.
    f.Probes.SetPing("127.0.0.1", "");
    ASSERT_TRUE(f.RunPasses(1));
    EXPECT_EQ(f.EventCodes(id), (Codes{"ID", "IU"}));
    EXPECT_EQ(f.Cell(id, "ICMP_kol_vo_p"), "0");
    EXPECT_EQ(f.Cell(id, "ICMP_Status"), LangText(290));
    // Ordered by ID, the log holds the down row first and then the up row, each tied to the host
    // through ID_h_d.
    auto rows = f.Rows(QStringLiteral("select L_Status, ID_h_d from log order by ID"));
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0][0], LangText(291) + " Timeout");
    EXPECT_EQ(rows[0][1], QString::number(id));
    EXPECT_EQ(rows[1][0], LangText(290));
    // The event's write-back stored the counters and statuses of the row.
    auto stored = f.Rows(QStringLiteral("select ICMP_kol_vo_p, ICMP_Status from hosts where id=%1").arg(id));
    EXPECT_EQ(stored[0][0], "0");
    EXPECT_EQ(stored[0][1], LangText(290));
}

TEST(CheckEngine, EchoTimeOutReadsAsTimeOutAnUnknownAnswerAsLanguageLine) {
    EngineFixture f;
    // In German: the time-out reads as the tools window's ping line for it.
    ASSERT_TRUE(LangTexts::Load(QString::fromStdString(zt::test::SourcePath("Data/")), "German"));
    const QString down =
        QString::fromUtf8("ICMP-Prüfung fehlgeschlagen! Zeitüberschreitung der Anforderung.");
    // With N = 2, two passes are enough for the silent host to write its down event.
    f.SetThreshold(2);
    int silent = f.AddHost({});
    HostSpec answering;
    answering.IP = QStringLiteral("127.0.0.2");
    int odd = f.AddHost(answering);
    // Nothing back in time: the echo client says "Unknown error" with no round trip.
    f.Probes.SetPingOutcome("127.0.0.1", {"Unknown error", -1});
    // The same text with a round trip of 3 means something came back. It does not read as a
    // time-out but as LangText(291), a space, and LangText(289).
    f.Probes.SetPingOutcome("127.0.0.2", {"Unknown error", 3});
    ASSERT_TRUE(f.RunPasses(2));
    EXPECT_EQ(f.Cell(silent, "ICMP_Status"), down);
    EXPECT_EQ(f.Rows(QStringLiteral("select L_Status, Stat_D from log where ID_h_d=%1").arg(silent)),
              (std::vector<std::vector<QString>>{{down, "ID"}}));
    EXPECT_EQ(f.Cell(odd, "ICMP_Status"), LangText(291) + " " + LangText(289));
    // Restores the built-in English texts, so later tests in the same process compare against the
    // English LangText values.
    LangTexts::UseBuiltInEnglish();
}

// With N = 2 and a failing echo, the first pass shows the packet-loss state, the second the down
// state, and the first answer the OK state. Each state has its own Status cell colour value.
TEST(CheckEngine, OverallStatePacketLossThenDownThenOk) {
    EngineFixture f;
    f.SetThreshold(2);
    int id = f.AddHost({});
    f.Probes.SetPing("127.0.0.1", "Timeout");
    ASSERT_TRUE(f.RunPasses(1));
    EXPECT_EQ(f.Cell(id, "Status"), LangText(278));
    EXPECT_EQ(f.Hosts.Cell("Status", f.RowOf(id)).Color(), 65535);
    EXPECT_EQ(f.Cell(id, "Kol_vo_p"), "1");
    // The first failure stamps Date_Pod in the grid, and the stamp reaches hosts together with the
    // down state.
    QString stamped = f.Cell(id, "Date_Pod");
    EXPECT_FALSE(stamped.isEmpty());
    // Packet loss is not written to hosts yet.
    EXPECT_EQ(f.Rows(QStringLiteral("select Status from hosts where id=%1").arg(id))[0][0], "OK");
    // The second failure reaches N = 2. The status, the counter 2 and the stamp are now written to
    // hosts.
    ASSERT_TRUE(f.RunPasses(1));
    EXPECT_EQ(f.Cell(id, "Status"), LangText(280));
    EXPECT_EQ(f.Hosts.Cell("Status", f.RowOf(id)).Color(), 255);
    auto stored = f.Rows(QStringLiteral("select Status, Kol_vo_p, Date_Pod from hosts where id=%1").arg(id));
    EXPECT_EQ(stored[0][0], LangText(280));
    EXPECT_EQ(stored[0][1], "2");
    EXPECT_FALSE(stored[0][2].isEmpty());
    f.Probes.SetPing("127.0.0.1", "");
    ASSERT_TRUE(f.RunPasses(1));
    EXPECT_EQ(f.Cell(id, "Status"), LangText(277));
    EXPECT_EQ(f.Hosts.Cell("Status", f.RowOf(id)).Color(), 65280);
    EXPECT_EQ(f.Rows(QStringLiteral("select Status, Kol_vo_p from hosts where id=%1").arg(id))[0],
              (std::vector<QString>{LangText(277), "0"}));
}

// Both the literal "Unknown" and the language's own word, LangText(399), lead to the packet-loss
// state after the first failure.
TEST(CheckEngine, UnknownLiteralAndLanguageWordBothCountAsUnknown) {
    EngineFixture f;
    f.SetThreshold(5);
    HostSpec spec;
    spec.Status = QStringLiteral("Unknown");
    int a = f.AddHost(spec);
    spec.IP = QStringLiteral("127.0.0.2");
    spec.Status = LangText(399);
    int b = f.AddHost(spec);
    f.Probes.SetPing("127.0.0.1", "Timeout");
    f.Probes.SetPing("127.0.0.2", "Timeout");
    ASSERT_TRUE(f.RunPasses(1));
    EXPECT_EQ(f.Cell(a, "Status"), LangText(278));
    EXPECT_EQ(f.Cell(b, "Status"), LangText(278));
}

// A host with no check enabled makes no probe call, yet it still counts passes. After 2 passes at
// N = 2 it reads as down.
TEST(CheckEngine, HostWithNoCheckGoesDownAtN) {
    EngineFixture f;
    f.SetThreshold(2);
    HostSpec spec;
    spec.Ping = false;
    int id = f.AddHost(spec);
    ASSERT_TRUE(f.RunPasses(2));
    EXPECT_EQ(f.Cell(id, "Status"), LangText(280));
    EXPECT_EQ(f.Probes.Calls(), 0);
}

// At N = 1, a 500 code that comes with a reason phrase counts as an answer: no event, counter 0.
// The HTTP time-out passed to the probe is five times Timeout_Spin.
TEST(CheckEngine, HttpFiveHundredWithReasonIsUp) {
    EngineFixture f;
    f.SetThreshold(1);
    HostSpec spec;
    spec.Ping = false;
    spec.Http = true;
    int id = f.AddHost(spec);
    f.Probes.SetHttp("127.0.0.1", "500 Internal Server Error");
    ASSERT_TRUE(f.RunPasses(1));
    EXPECT_EQ(f.EventCodes(id), Codes{});
    EXPECT_EQ(f.Cell(id, "Http_Kol_vo"), "0");
    EXPECT_EQ(f.Cell(id, "Status"), LangText(277));
    EXPECT_EQ(f.Probes.LastHttpTimeout(), 5 * f.Owner.Options().Timeout_Spin);
    // "500 " with an empty reason counts as a failure. One pass at N = 1 records "ID", and the
    // status is LangText(294) followed by the empty reason.
    f.Probes.SetHttp("127.0.0.1", "500 ");
    ASSERT_TRUE(f.RunPasses(1));
    EXPECT_EQ(f.EventCodes(id), Codes{"ID"});
    EXPECT_EQ(f.Cell(id, "Http_Status"), LangText(294) + " ");
    // On recovery the grid reads "HTTP check 200 OK". The log row is LangText(293) joined straight
    // to the status line with no space.
    f.Probes.SetHttp("127.0.0.1", "200 OK");
    ASSERT_TRUE(f.RunPasses(1));
    EXPECT_EQ(f.EventCodes(id), (Codes{"ID", "IU"}));
    EXPECT_EQ(f.Cell(id, "Http_Status"), "HTTP check 200 OK");
    EXPECT_EQ(f.Rows("select L_Status from log order by ID")[1][0], LangText(293) + "200 OK");
}

// SNMP is switched on but no community is set. After two passes there is no counter, no status and
// no event.
TEST(CheckEngine, EmptyCommunitySkipsSnmpEntirely) {
    EngineFixture f;
    f.SetThreshold(1);
    HostSpec spec;
    spec.Snmp = true;
    int id = f.AddHost(spec);
    ASSERT_TRUE(f.RunPasses(2));
    EXPECT_EQ(f.Cell(id, "SNMP_kol_vo_p"), "0");
    EXPECT_EQ(f.Cell(id, "SNMP_Status"), "");
    EXPECT_EQ(f.EventCodes(id), Codes{});
}

TEST(CheckEngine, SnmpDownAndUpWriteStatusToHosts) {
    EngineFixture f;
    f.SetThreshold(2);
    HostSpec spec;
    spec.Ping = false;
    spec.Snmp = true;
    spec.Comunity = QStringLiteral("public");
    int id = f.AddHost(spec);
    // The fake has no SNMP answer set, so two passes at N = 2 record "SD" and write LangText(296)
    // to hosts.
    ASSERT_TRUE(f.RunPasses(2));
    EXPECT_EQ(f.EventCodes(id), Codes{"SD"});
    EXPECT_EQ(f.Cell(id, "SNMP_Status"), LangText(296));
    EXPECT_EQ(f.Rows(QStringLiteral("select SNMP_Status from hosts where id=%1").arg(id))[0][0],
              LangText(296));
    // Answering the queried OID records "SU", writes LangText(297), and leaves the overall status
    // at OK.
    f.Probes.SetSnmp("127.0.0.1", "1.3.6.1.2.1.1.1.0", "Linux box");
    ASSERT_TRUE(f.RunPasses(1));
    EXPECT_EQ(f.EventCodes(id), (Codes{"SD", "SU"}));
    EXPECT_EQ(f.Rows(QStringLiteral("select SNMP_Status from hosts where id=%1").arg(id))[0][0],
              LangText(297));
    EXPECT_EQ(f.Cell(id, "Status"), LangText(277));
}

// The latency rule needs more than N passes: three passes at N = 3 only count to 3, and the fourth
// records "LP". With no Ping_data samples both figures in the status read 0, and this still counts
// as over the limit.
TEST(CheckEngine, LatencyNeedsMoreThanNPassesAndNoSamplesCountsAsOver) {
    EngineFixture f;
    f.SetThreshold(3);
    HostSpec spec;
    spec.Ping = false;
    spec.SPingAlarm = true;
    spec.SpingKolVo = 100;
    int id = f.AddHost(spec);
    ASSERT_TRUE(f.RunPasses(3));
    EXPECT_EQ(f.EventCodes(id), Codes{});
    EXPECT_EQ(f.Cell(id, "Latency_kol_vo_p"), "3");
    ASSERT_TRUE(f.RunPasses(1));
    EXPECT_EQ(f.EventCodes(id), Codes{"LP"});
    QString expected = LangText(298) + " " + LangText(300) + " 0 " + LangText(368) + " 0 " + LangText(65);
    EXPECT_EQ(f.Cell(id, "Latency_Status"), expected);
    EXPECT_EQ(f.Rows(QStringLiteral("select Latency_Status from hosts where id=%1").arg(id))[0][0], expected);
    // Samples under the threshold bring it back.
    for (int i = 0; i < 3; ++i) {
        f.Database.ExecuteStatement("insert into Ping_data (ID_h,Timeout,date_time) values (?,?,?)",
                                    {id, 100, 1});
    }
    ASSERT_TRUE(f.RunPasses(1));
    EXPECT_EQ(f.EventCodes(id), (Codes{"LP", "LU"}));
    EXPECT_EQ(f.Cell(id, "Avarage_Latency"), "100");
    EXPECT_EQ(f.Cell(id, "Latency_kol_vo_p"), "0");
    EXPECT_TRUE(f.Cell(id, "Latency_Status").startsWith(LangText(299)));
}

TEST(CheckEngine, TrafficDropRaisesOnceAndRemembersAlarm) {
    EngineFixture f;
    HostSpec spec;
    spec.Ping = false;
    spec.PortCheck = true;
    int id = f.AddHost(spec);
    // Port 7 runs at speed 100 with 70% limits on both directions and no notification raised yet.
    f.Database.ExecuteStatement(
        "insert into m_port (id,ID_h,Nomer_p,Name_p,Enabled_p,alarm_traf_in,alarm_traf_out,in_value_pers,"
        "out_value_per,in_notiffication,out_notiffication,speed) values "
        "(7,?,2,'eth1','-1','-1','-1','70','70',"
        "'0','0','100')",
        {id});
    auto sample = [&](int t, const char* in, const char* out) {
        f.Database.ExecuteStatement(
            "insert into traf_p (ID_p,T_in,T_out,date_time,Curr_traf_in,Curr_traf_out) "
            "values (7,'0','0',?,?,?)",
            {t, in, out});
    };
    // No sampling walk beside the passes: the test's own samples stay the newest.
    f.Owner.CloseSamplingWindow();
    // Both samples share the time 100. The second one, with in 8999 and out 9000, is the newer by
    // id.
    sample(100, "30000", "30000");
    sample(100, "8999", "9000"); // same time: the id decides which is newer
    ASSERT_TRUE(f.RunPasses(1));
    // Only the in side trips: one "LP" event and in_notiffication set to -1, while out, at 9000,
    // stays at 0. So 8999 lies on the alarm side of the limit and 9000 does not.
    EXPECT_EQ(f.EventCodes(id), Codes{"LP"});
    auto logs = f.Rows("select L_Status from log");
    EXPECT_EQ(logs[0][0], LangText(301) + " eth1 " + LangText(303) + " 70%!");
    EXPECT_EQ(f.Rows("select in_notiffication, out_notiffication from m_port")[0],
              (std::vector<QString>{"-1", "0"}));
    ASSERT_TRUE(f.RunPasses(1));
    EXPECT_EQ(f.EventCodes(id), Codes{"LP"}); // an alarm that stands raises nothing new
    // A newer sample at time 101 clears the in flag back to 0 without writing an event.
    sample(101, "30000", "30000");
    ASSERT_TRUE(f.RunPasses(1));
    EXPECT_EQ(f.Rows("select in_notiffication from m_port")[0][0], "0");
    EXPECT_EQ(f.EventCodes(id), Codes{"LP"}); // recovery records nothing
}

TEST(CheckEngine, EventQueueRowAndAlarmOffHost) {
    EngineFixture f;
    f.SetThreshold(1);
    HostSpec noted;
    noted.Note = QStringLiteral("core switch");
    int a = f.AddHost(noted);
    HostSpec silent;
    silent.IP = QStringLiteral("127.0.0.2");
    silent.AlarmEn = false;
    int b = f.AddHost(silent);
    f.Probes.SetPing("127.0.0.1", "Timeout");
    f.Probes.SetPing("127.0.0.2", "Timeout");
    std::vector<std::vector<QString>> queued;
    // The dispatch hook copies each queued down-grid row and then empties the grid, as a consumer
    // of the queue would.
    f.Owner.Dispatch = [&] {
        for (int r = 0; r < f.DownHostGrid.RowCount(); ++r) {
            queued.push_back({f.DownHostGrid.Cell("Host_name", r).GetAsString(),
                              f.DownHostGrid.Cell("State", r).GetAsString(),
                              f.DownHostGrid.Cell("Alarm_sound", r).GetAsString(),
                              f.DownHostGrid.Cell("IP_D", r).GetAsString(),
                              QString::number(f.DownHostGrid.Cell("State", r).Color())});
        }
        f.DownHostGrid.ClearRows();
    };
    ASSERT_TRUE(f.RunPasses(1));
    ASSERT_EQ(queued.size(), 1u); // the host with alerts off queues nothing
    // The name cell is a time prefix, then " - ", the host name and the note. The length check
    // fits a hh:mm:ss prefix.
    EXPECT_TRUE(queued[0][0].endsWith(" - router, core switch")) << queued[0][0].toStdString();
    EXPECT_EQ(queued[0][0].size(), QString("00:00:00 - router, core switch").size());
    EXPECT_EQ(queued[0][1], LangText(291) + " Timeout");
    EXPECT_EQ(queued[0][2], "alarm.wav");
    EXPECT_EQ(queued[0][3], "127.0.0.1");
    EXPECT_EQ(queued[0][4], "255");
    // ... but still writes its event and its counters.
    EXPECT_EQ(f.EventCodes(b), Codes{"ID"});
    EXPECT_EQ(f.EventCodes(a), Codes{"ID"});
}

// Quotes and Cyrillic text pass through unchanged into table log, and hosts stores exactly the
// same text as the log row.
TEST(CheckEngine, QuotesAndCyrillicReachTheDatabaseExactly) {
    EngineFixture f;
    f.SetThreshold(1);
    int id = f.AddHost({});
    f.Probes.SetPing("127.0.0.1", "He said \"hi\" Сбой");
    ASSERT_TRUE(f.RunPasses(1));
    auto rows = f.Rows("select L_Status from log");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0][0], LangText(291) + " He said \"hi\" Сбой");
    EXPECT_EQ(f.Rows(QStringLiteral("select ICMP_Status from hosts where id=%1").arg(id))[0][0], rows[0][0]);
}

// A disabled host gets no echo call, and its stored status text is left as given.
TEST(CheckEngine, DisabledHostIsNotChecked) {
    EngineFixture f;
    HostSpec spec;
    spec.Enabled = false;
    spec.Status = QStringLiteral("Disabled");
    int id = f.AddHost(spec);
    ASSERT_TRUE(f.RunPasses(2));
    EXPECT_EQ(f.Probes.PingCalls("127.0.0.1"), 0);
    EXPECT_EQ(f.Cell(id, "Status"), "Disabled");
}

TEST(CheckEngine, DeletedHostIsSkippedNotConfused) {
    EngineFixture f;
    f.SetThreshold(1);
    HostSpec a;
    a.IP = QStringLiteral("127.0.0.10");
    int first = f.AddHost(a);
    HostSpec b;
    b.IP = QStringLiteral("127.0.0.11");
    int second = f.AddHost(b);
    // The first host's echo blocks. The test waits until it has started, then deletes that host's
    // row while the echo is in flight.
    f.Probes.SetHanging("127.0.0.10");
    f.Probes.SetPing("127.0.0.11", "Timeout");
    f.Owner.PassesAllowed = 1;
    ASSERT_TRUE(f.Start());
    ASSERT_TRUE(f.WaitFor([&] { return f.Probes.PingCalls("127.0.0.10") > 0; }, 5000));
    // While the first host's echo runs, the host is deleted from the table.
    f.Hosts.DeleteRow(f.RowOf(first));
    f.Probes.SetPing("127.0.0.10", "Timeout");
    // Release the hanging echo by stopping and restarting the probes' cancel is not wanted here;
    // instead stop monitoring: the first host's results must not land on the second host's row.
    ASSERT_TRUE(f.WaitEnded(5000));
    // After the stop, neither host has a counter or an event. The deleted host's result does not
    // land on the row that now holds the other host.
    EXPECT_EQ(f.Cell(second, "ICMP_kol_vo_p"), "0");
    EXPECT_EQ(f.EventCodes(second), Codes{});
    EXPECT_EQ(f.EventCodes(first), Codes{});
}

TEST(CheckEngineRows, NonNumericCounterDoesNotStopLaterHosts) {
    EngineFixture f;
    f.SetThreshold(2);
    HostSpec odd;
    odd.IP = QStringLiteral("127.0.0.20");
    int first = f.AddHost(odd);
    HostSpec later;
    later.IP = QStringLiteral("127.0.0.21");
    int second = f.AddHost(later);
    // Counter cells holding non-numeric text: "x7" for the echo counter and "many" for the overall
    // one.
    f.Hosts.Cell("ICMP_kol_vo_p", f.RowOf(first)).SetAsString("x7");
    f.Hosts.Cell("Kol_vo_p", f.RowOf(first)).SetAsString("many");
    f.Probes.SetPing("127.0.0.20", "Timeout");
    f.Probes.SetPing("127.0.0.21", "Timeout");
    ASSERT_TRUE(f.RunPasses(2));
    // The text reads as 0, so the first host counts from there like any other.
    EXPECT_EQ(f.Cell(first, "ICMP_kol_vo_p"), "2");
    EXPECT_EQ(f.EventCodes(first), Codes{"ID"});
    EXPECT_EQ(f.EventCodes(second), Codes{"ID"});
    EXPECT_EQ(f.Cell(second, "Status"), LangText(280));
}

TEST(CheckEngineOptions, AChangeDuringAHostAppliesFromTheNextHostNeverHalfWithinOne) {
    EngineFixture f;
    f.SetThreshold(1);
    f.SetPingTimeout(100);
    HostSpec first;
    first.IP = QStringLiteral("127.0.0.40");
    first.Http = true;
    int a = f.AddHost(first);
    HostSpec second = first;
    second.IP = QStringLiteral("127.0.0.41");
    int b = f.AddHost(second);
    f.Probes.SetHttp("127.0.0.40", "0 ");
    f.Probes.SetHttp("127.0.0.41", "0 ");
    // While the first host's HTTP probe runs, the operator raises the threshold and the time-out.
    f.Probes.OnHttp = [&](const std::string& Host) {
        if (Host == "127.0.0.40") {
            f.Owner.SetOptions([](TSettings& s) {
                s.ploss_spin = 5;
                s.Timeout_Spin = 300;
            });
        }
    };
    ASSERT_TRUE(f.RunPasses(1));
    f.Probes.OnHttp = nullptr;
    // The first host's steps all use the options of its start: 5 x 100 ms, down at N = 1.
    EXPECT_EQ(f.Probes.HttpTimeout("127.0.0.40"), 500);
    EXPECT_EQ(f.EventCodes(a), Codes{"ID"});
    EXPECT_EQ(f.Cell(a, "Http_Status"), LangText(294) + " ");
    // The next host takes the new ones: 5 x 300 ms, and one failure is not yet N = 5.
    EXPECT_EQ(f.Probes.HttpTimeout("127.0.0.41"), 1500);
    EXPECT_EQ(f.EventCodes(b), Codes{});
    EXPECT_EQ(f.Cell(b, "Http_Kol_vo"), "1");
    EXPECT_EQ(f.Cell(b, "Http_Status"), "");
    // The echo keeps the time-out the run started with.
    EXPECT_EQ(f.Probes.LastPingTimeout("127.0.0.40"), 100);
    EXPECT_EQ(f.Probes.LastPingTimeout("127.0.0.41"), 100);
}

TEST(CheckEngineOwner, APassRunsOnATestOwnerAloneAndDispatchesOnlyQueuedEvents) {
    EngineFixture f;
    f.SetThreshold(2);
    // With N = 2, the first failing pass queues no down row, so the owner dispatches nothing. The
    // second pass dispatches a queue of one row, which is then cleared from the grid.
    int id = f.AddHost({});
    f.Probes.SetPing("127.0.0.1", "Timeout");
    ASSERT_TRUE(f.RunPasses(1));
    EXPECT_EQ(f.PassCount(), 1);
    EXPECT_TRUE(f.Owner.DispatchedQueueSizes.empty()); // nothing queued: no dispatch
    // The last progress line names the host being checked, after LangText(378).
    EXPECT_EQ(f.Owner.LastProgress(), LangText(378) + " router");
    ASSERT_TRUE(f.RunPasses(1));
    EXPECT_EQ(f.Owner.DispatchedQueueSizes, std::vector<int>{1});
    EXPECT_EQ(f.EventCodes(id), Codes{"ID"});
    EXPECT_EQ(f.DownHostGrid.RowCount(), 0);
}

// Another program holds the file: no check fails (the latency rule's read waits for a later pass),
// and the host that comes back meanwhile gets its status and event at once, with their own time.
TEST(CheckEngine, AHeldFileFailsNoCheckAndTheHostKeepsItsTime) {
    EngineFixture f;
    f.SetThreshold(2);
    HostSpec spec;
    spec.SPingAlarm = true;
    // A latency limit this high keeps the latency rule from failing because of the echo's own
    // samples.
    spec.SpingKolVo = 100000;
    const int id = f.AddHost(spec);
    f.Probes.SetPing("127.0.0.1", "Timeout");
    ASSERT_TRUE(f.RunPasses(2));
    const QString down = f.Cell(id, "Status");
    // The long transaction is committed first, so the second connection can take the exclusive
    // lock.
    ASSERT_TRUE(CommitLongTransaction(f.Database));
    zt::test::StderrCapture quiet;
    TSQLiteDatabase other(QString::fromStdString(f.Dir.file("dbm.db")));
    // A second connection holds the file exclusively, so the engine's writes during the next pass
    // cannot reach it.
    other.ExecuteStatement("BEGIN EXCLUSIVE");
    f.Probes.SetPing("127.0.0.1", "");
    // The time bounds around the pass let the event's stored time be checked against when the pass
    // ran.
    const qint64 before = CurrentLocalUnixTime();
    ASSERT_TRUE(f.RunPasses(1));
    const qint64 after = CurrentLocalUnixTime();
    // The grid shows the host as up at once, even though the file is held.
    const QString up = f.Cell(id, "Status");
    EXPECT_NE(up, down);
    // The lock is held a little over two seconds before commit. FlushKeptWrites then waits up to
    // 5000 ms for the writes that were held back.
    std::this_thread::sleep_for(std::chrono::milliseconds(2100));
    other.ExecuteStatement("COMMIT");
    ASSERT_TRUE(f.Database.FlushKeptWrites(5000));
    const auto rows =
        f.Rows(QStringLiteral("select Date_time from log where ID_h_d=%1 and Stat_D='IU'").arg(id));
    // The single "IU" row carries a time between the pass's bounds, not the later time it was
    // written.
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_GE(rows[0][0].toLongLong(), before);
    EXPECT_LE(rows[0][0].toLongLong(), after);
    EXPECT_EQ(f.Rows(QStringLiteral("select Status from hosts where id=%1").arg(id))[0][0], up);
    // No program log line begins with "Error in": the held file is not reported as an error.
    for (const QString& line : ProgramLogLines(f.Database))
        EXPECT_FALSE(line.startsWith("Error in")) << line.toStdString();
}
