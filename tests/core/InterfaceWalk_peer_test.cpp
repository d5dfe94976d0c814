// The interface walk and the SNMP utility against the SNMP simulator from Debian: the rows of a
// device with ifIndex 1, 2, 10001, a device whose ifDescr values are numbers, a silent device, a
// walk cancelled half-way, and the utility's one line.
#include "core/InterfaceWalk.h"

#include "core/LangTexts.h"
#include "core/SnmpUtility.h"
#include "core/Synchronize.h"
#include "core/ToolWorkers.h"
#include "grid/GxGrid.h"
#include "tests/core/snmpsim_peer.h"

#include <QElapsedTimer>
#include <gtest/gtest.h>

namespace {

// Found starts at -1, so a job that never set it can be told apart from a walk that found 0.
// Progress keeps each (Found, Filled) pair the walk reports, in the order of the calls.
struct TWalkResult {
    int Found = -1;
    std::vector<std::pair<int, int>> Progress;
};

TWalkResult Walk(TDataGrid& Grid, const std::string& Port, int TimeoutMs = 5000) {
    TWalkResult result;
    TToolWorkers workers;
    workers.Start([&](TToolJob& Job) {
        TGet_interfacesThread walk({"127.0.0.1", "vorpal", Port, TimeoutMs}, Grid,
                                   [&](int Found, int Filled) {
                                       result.Progress.push_back({Found, Filled});
                                   });
        result.Found = walk.Execute(Job);
    });
    EXPECT_TRUE(workers.WaitIdle(60000));
    return result;
}

// Reads columns 0 to 8 of each row as text, the width of the expected rows below.
std::vector<QStringList> Rows(const TDataGrid& Grid) {
    std::vector<QStringList> rows;
    for (int r = 0; r < Grid.RowCount(); ++r) {
        QStringList row;
        for (int c = 0; c < 9; ++c)
            row << Grid.CellText(c, r);
        rows.push_back(row);
    }
    return rows;
}

class WalkPeer : public ::testing::Test {
protected:
    // English texts are chosen before the columns are made, so status words such as Up, Admin down
    // and Unknown come out as the tests expect.
    void SetUp() override {
        LangTexts::UseBuiltInEnglish();
        CreateInterfaceGridColumns(Grid, false);
    }
    TDataGrid Grid;
};

} // namespace

TEST_F(WalkPeer, ThreeInterfacesWithTheirNamesCountersAndStatus) {
    zt::test::SnmpsimPeer agent("three");
    if (!agent.Ready())
        GTEST_SKIP() << "snmpsimd did not come up";
    Grid.AddRow(3); // a walk starts from an empty list
    const TWalkResult walk = Walk(Grid, agent.PortText());
    // Three rows come from ifIndex 1, 2 and 10001, and the three rows added before the walk are
    // not among them.
    EXPECT_EQ(walk.Found, 3);
    // 4294967295 is the largest 32-bit unsigned value and is shown as is, not wrapped to a
    // negative number. Only the first row has True in column 0, and column 5 is empty in every
    // row.
    const std::vector<QStringList> expected = {
        {"True", "1", "eth0 - Intel Ethernet - uplink", "4294967295", "123", "", "Up", "1000", "Up"},
        {"False", "2", "eth1 - backup", "0", "0", "", "Down", "0", "Admin down"},
        {"False", "10001", "Loopback interface", "77", "88", "", "Testing", "10", "Testing"}};
    EXPECT_EQ(Rows(Grid), expected);
    // Columns 6 and 8 are coloured by their word: Down and Admin down share one colour, and
    // Testing has another in both columns.
    EXPECT_EQ(Grid.Cell(6, 0).Color(), 0x008000);
    EXPECT_EQ(Grid.Cell(6, 1).Color(), 0x0000FF);
    EXPECT_EQ(Grid.Cell(8, 1).Color(), 0x0000FF);
    EXPECT_EQ(Grid.Cell(6, 2).Color(), 0x00FFFF);
    EXPECT_EQ(Grid.Cell(8, 2).Color(), 0x00FFFF);
    // Emptied first, the count once known, then rows filled in (in steps of up to 50 ms), up to all.
    ASSERT_GE(walk.Progress.size(), 3u);
    EXPECT_EQ(walk.Progress[0], (std::pair<int, int>{0, 0}));
    EXPECT_EQ(walk.Progress[1], (std::pair<int, int>{3, 0}));
    EXPECT_EQ(walk.Progress.back(), (std::pair<int, int>{3, 3}));
    // From the third report on, Filled must rise strictly. After {3, 0} it can rise at most three
    // times, so three rows give 3 to 5 reports.
    for (size_t i = 2; i < walk.Progress.size(); ++i)
        EXPECT_GT(walk.Progress[i].second, walk.Progress[i - 1].second);
}

TEST_F(WalkPeer, NumericDescriptionsAddNoRows) {
    zt::test::SnmpsimPeer agent("numeric");
    if (!agent.Ready())
        GTEST_SKIP() << "snmpsimd did not come up";
    // The numeric description 7 stays as text in column 2 of the first row and does not count as
    // an interface, so two ifIndex values give two rows.
    EXPECT_EQ(Walk(Grid, agent.PortText()).Found, 2);
    ASSERT_EQ(Grid.RowCount(), 2);
    EXPECT_EQ(Grid.CellText(1, 0), "1");
    EXPECT_EQ(Grid.CellText(1, 1), "2");
    EXPECT_EQ(Grid.CellText(2, 0), "7");
    EXPECT_EQ(Grid.CellText(6, 0), "Unknown");
}

TEST_F(WalkPeer, ASilentDeviceGivesNoRowsAfterItsTimeOut) {
    zt::test::SilentUdpAgent agent;
    QElapsedTimer clock;
    clock.start();
    const TWalkResult walk = Walk(Grid, agent.PortText());
    // Walk's default time-out is 5000 ms, so a walk that returned before 4900 ms would not have
    // waited for the device.
    EXPECT_GE(clock.elapsed(), 4900);
    // Found is 0, not -1, so Execute did return.
    EXPECT_EQ(walk.Found, 0);
    EXPECT_EQ(Grid.RowCount(), 0);
}

TEST_F(WalkPeer, ACancelledWalkStopsAndWritesNoMore) {
    zt::test::SnmpsimPeer agent("many:300");
    if (!agent.Ready())
        GTEST_SKIP() << "snmpsimd did not come up";
    TToolWorkers workers;
    std::atomic<int> rowsSeen{0};
    workers.Start([&](TToolJob& Job) {
        TGet_interfacesThread walk({"127.0.0.1", "vorpal", agent.PortText(), 5000}, Grid, [&](int, int) {});
        walk.Execute(Job);
    });
    // Waits up to 20 s for 20 of the 300 rows. The result is not used, since the row count is
    // checked below.
    WaitServingSynchronize([&] { return Grid.RowCount() >= 20; }, 20000);
    workers.CancelAll();
    // Taken right after CancelAll. The last check compares it with the count once the workers are
    // idle, so any row written after the cancel fails the test.
    rowsSeen = Grid.RowCount();
    QElapsedTimer clock;
    clock.start();
    EXPECT_TRUE(workers.WaitIdle(5000));
    EXPECT_LT(clock.elapsed(), 3000); // below a query's 5 s time-out, with room for a loaded machine
    EXPECT_GE(rowsSeen.load(), 20);
    // Below 300, so the walk stopped before the device's last interface.
    EXPECT_LT(rowsSeen.load(), 300);
    EXPECT_EQ(Grid.RowCount(), rowsSeen.load());
}

TEST(SnmpUtilityPeer, OneLinePerTestEmptyOnFailure) {
    zt::test::SnmpsimPeer agent("three");
    if (!agent.Ready())
        GTEST_SKIP() << "snmpsimd did not come up";
    // memo starts with a line of its own, so a result without it shows the clear callback ran
    // before any line was added. Each run has its own workers and a 1000 ms time-out.
    auto run = [&](const std::string& Oid, const std::string& Community) {
        QStringList memo{"old line"};
        TToolWorkers workers;
        workers.Start([&](TToolJob& Job) {
            TSNMP_util_Thread test(
                {"127.0.0.1", Community, agent.PortText(), 1000}, Oid, 160, [&] { memo.clear(); },
                [&](const QString& Line) { memo << Line; });
            test.Execute(Job);
        });
        EXPECT_TRUE(workers.WaitIdle(10000));
        return memo;
    };
    // An answer gives exactly one line with its value. An OID the agent lacks and a wrong
    // community each give one empty line, not an empty list.
    EXPECT_EQ(run("1.3.6.1.2.1.1.3.0", "vorpal"), QStringList{"12345"});
    EXPECT_EQ(run("1.3.6.1.2.1.1.1.0", "vorpal"), QStringList{"Simulated switch"});
    EXPECT_EQ(run("1.3.6.1.4.1.9.1.1", "vorpal"), QStringList{""});
    EXPECT_EQ(run("1.3.6.1.2.1.1.1.0", "wrong"), QStringList{""});
}
