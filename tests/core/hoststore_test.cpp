// The host store: inserts that return their own row's id while other threads insert on the same
// connection, bound values that round-trip exactly, column names only from the schema, the
// engine's write-backs as stored, and the loader's and engine's reads.
#include "core/DatabaseSchema.h"
#include "core/HostStore.h"
#include "core/ProgramLogSink.h"
#include "core/SQLiteDb.h"
#include "tests/core/store_fixture.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <set>
#include <thread>
#include <vector>

namespace {

using HostStoreTest = StoreFixture;

} // namespace

// Exercises THostStore and TSQLiteDatabase through the fixture's Store, Db and One helper, where
// One reads back a single value so each test checks what its statements left in the tables.
// Inserts go through InsertHost with parallel lists of column names and values, write-backs are
// statement objects built by THostStore's static builders and executed by Store.Run, and reads
// return result tables indexed by column position. This first test runs four threads of sixty host
// inserts each, with a program_log insert between them on the same connection, then requires each
// returned id to select its own name and all 240 ids to differ.
TEST_F(HostStoreTest, EachInsertGetsItsOwnIdWhileOtherThreadsInsert) {
    constexpr int Threads = 4;
    constexpr int PerThread = 60;
    std::vector<std::vector<std::pair<qint64, QString>>> made(Threads);
    std::vector<std::thread> workers;
    for (int t = 0; t < Threads; ++t) {
        workers.emplace_back([&, t] {
            for (int i = 0; i < PerThread; ++i) {
                const QString name = QStringLiteral("t%1-%2").arg(t).arg(i);
                // Each worker writes only its own made[t] vector, so the vectors need no lock; the
                // id kept is whatever InsertHost returned while the other threads were inserting
                // too.
                made[t].emplace_back(Store.InsertHost({"host", "IP"}, {name, "127.0.0.1"}), name);
                // Another statement between inserts on the same connection.
                Db.ExecuteStatement("insert into program_log (Date_time,Status) values ('1', ?)", {name});
            }
        });
    }
    for (std::thread& worker : workers) {
        worker.join();
    }
    std::set<qint64> ids;
    for (const auto& list : made) {
        for (const auto& [id, name] : list) {
            // An id that belonged to a concurrent insert would select another thread's name here.
            EXPECT_EQ(One("select host from hosts where id=?", {id}), name);
            ids.insert(id);
        }
    }
    // 4 threads times 60 inserts gives 240; fewer distinct ids means two inserts were handed the
    // same id.
    EXPECT_EQ(ids.size(), std::size_t(Threads * PerThread));
}

TEST_F(HostStoreTest, InsertBindsEveryValueAndTakesOnlySchemaColumns) {
    // The names HOST and note_ are accepted though their case differs from the schema's host and
    // Note_; the integer 7 is read back as the text "7", and the quotes and the semicolon in the
    // values stay plain data.
    const qint64 id = Store.InsertHost({"HOST", "note_", "N_group", "Comunity"},
                                       {"He said \"hi\"", "IP", 7, "Сеть; drop table hosts"});
    EXPECT_EQ(One("select host from hosts where id=?", {id}), "He said \"hi\"");
    EXPECT_EQ(One("select Note_ from hosts where id=?", {id}), "IP");
    EXPECT_EQ(One("select N_group from hosts where id=?", {id}), "7");
    EXPECT_EQ(One("select Comunity from hosts where id=?", {id}), "Сеть; drop table hosts");
    // A name carrying SQL, an unknown name, fewer values than names and an empty list all throw;
    // the count check below shows none of them added a row.
    EXPECT_THROW(Store.InsertHost({"host", "id) values (1); --"}, {"a", "b"}), ESQLiteException);
    EXPECT_THROW(Store.InsertHost({"nosuch"}, {"a"}), ESQLiteException);
    EXPECT_THROW(Store.InsertHost({"host", "IP"}, {"only one"}), ESQLiteException);
    EXPECT_THROW(Store.InsertHost({}, {}), ESQLiteException);
    EXPECT_EQ(One("select count(*) from hosts"), "1");
}

TEST_F(HostStoreTest, AnInsertThatInsertsNothingRaisesInsteadOfGivingAnOldId) {
    // An explicit id of 5 makes the next automatic id 6.
    Store.InsertHost({"id", "host"}, {5, "first"});
    // An insert or ignore that skips its row changes nothing, and ExecuteInsert throws instead of
    // returning the id of an earlier insert.
    EXPECT_THROW(Db.ExecuteInsert("insert or ignore into hosts (id,host) values (5,'again')"),
                 ESQLiteException);
    EXPECT_EQ(Db.ExecuteInsert("insert into hosts (host) values ('next')"), 6);
    // A default-constructed database has no open file, so an insert on it throws.
    TSQLiteDatabase closed;
    EXPECT_THROW(closed.ExecuteInsert("insert into hosts (host) values ('x')"), ESQLiteException);
}

TEST_F(HostStoreTest, WriteBacksStoreTheirValues) {
    const qint64 id = Store.InsertHost({"host"}, {"router"});
    const QString kod = QString::number(id);
    // The select below lists the ten columns in the order of the builder's values, so what is
    // stored must equal the input list item for item.
    Store.Run(THostStore::EventWriteBack(
        {"1", "2", "3", "4", "ICMP \"down\"", "SNMP", "Latency", "Loss", "5", "HTTP"}, kod));
    auto row = Db.OpenResultTable(
        "select SNMP_kol_vo_p,Latency_kol_vo_p,P_lost_kol_vo_p,ICMP_kol_vo_p,ICMP_Status,"
        "SNMP_Status,Latency_Status,P_lost_Status,Http_Kol_vo,Http_Status from hosts where id=?",
        {id});
    QStringList stored;
    for (int c = 0; c < row->ColumnCount(); ++c) {
        stored << row->FieldTextOrEmpty(c);
    }
    EXPECT_EQ(stored,
              (QStringList{"1", "2", "3", "4", "ICMP \"down\"", "SNMP", "Latency", "Loss", "5", "HTTP"}));
    // A write-back with a value missing is refused, never half stored.
    EXPECT_THROW(THostStore::EventWriteBack({"1", "2"}, kod), ESQLiteException);
    Store.Run(THostStore::StatusWriteBack({"Down", "log text", "3", "1.1.2030 10:00:00"}, kod));
    EXPECT_EQ(One("select Status||'|'||Log||'|'||Kol_vo_p||'|'||Date_Pod from hosts where id=?", {id}),
              "Down|log text|3|1.1.2030 10:00:00");
    // The lower-case avarage_latency is matched to the schema's Avarage_Latency.
    Store.Run(THostStore::ColumnWriteBack("avarage_latency", "17", kod));
    EXPECT_EQ(One("select Avarage_Latency from hosts where id=?", {id}), "17");
    // A column name with SQL in it is refused while the statement is built, before anything runs.
    EXPECT_THROW(THostStore::ColumnWriteBack("Status= 'x', IP", "y", kod), ESQLiteException);
    // EventLogInsert adds one log row with the time, the status text, the third argument in Stat_D
    // and the host's id in ID_h_d.
    Store.Run(THostStore::EventLogInsert("1700000000", "Сбой", "ID", kod));
    EXPECT_EQ(One("select Date_time||'|'||L_Status||'|'||Stat_D||'|'||ID_h_d from log"),
              "1700000000|Сбой|ID|" + kod);

    Db.ExecuteStatement(
        "insert into m_port (id,ID_h,in_notiffication,out_notiffication) values (7,?,'0','0')", {id});
    // The flag picks the column: true writes in_notiffication and false writes out_notiffication
    // of the m_port row whose id is the last argument, leaving the other column as it was.
    Store.Run(THostStore::PortAlarmWriteBack(true, "-1", "7"));
    EXPECT_EQ(One("select in_notiffication||out_notiffication from m_port"), "-10");
    Store.Run(THostStore::PortAlarmWriteBack(false, "-1", "7"));
    EXPECT_EQ(One("select in_notiffication||out_notiffication from m_port"), "-1-1");
    // A statement that fails is discarded.
    EXPECT_NO_THROW(Store.Run({"UPDATE nosuch SET x=?", {"1"}}));
}

// A log table without L_Status fails every event alike: one program-log line for the cause.
TEST_F(HostStoreTest, AFailedEventWriteIsLoggedOncePerCause) {
    // The sink collects program-log lines; three event inserts failing on one cause and one update
    // failing on another must give exactly two lines.
    QStringList lines;
    SetProgramLogSink([&](const QString& Line) { lines.append(Line); });
    // Recreating log without L_Status makes every EventLogInsert fail on the same missing column.
    Db.ExecuteStatement("drop table log");
    Db.ExecuteStatement(
        "create table log (ID INTEGER PRIMARY KEY, Date_time TEXT, Stat_D TEXT, ID_h_d INTEGER)");
    for (int i = 0; i < 3; ++i)
        Store.Run(THostStore::EventLogInsert("1700000000", "down", "ID", "1"));
    Store.Run({"UPDATE nosuch SET x=?", {"1"}});
    // Clearing the sink before the comparison keeps later log lines out of the captured list.
    SetProgramLogSink({});
    EXPECT_EQ(lines,
              (QStringList{"Error! writing a check's result failed: Error executing SQL \"insert into log "
                           "(Date_time,L_Status,Stat_D,ID_h_d)values(?, ?, ?, ? )\" : table log has no "
                           "column named L_Status",
                           "Error! writing a check's result failed: Error executing SQL \"UPDATE nosuch "
                           "SET x=?\" : no such table: nosuch"}));
}

// SelectHosts returns all 40 columns of hosts in table order, so host is column 1 and IP column 4;
// SelectHost with an id that matches no row gives an empty table.
TEST_F(HostStoreTest, ReadsKeepTheTablesColumnOrder) {
    const qint64 id = Store.InsertHost({"host", "IP"}, {"a", "10.0.0.1"});
    auto hosts = Store.SelectHosts();
    ASSERT_EQ(hosts->RowCount(), 1);
    EXPECT_EQ(hosts->ColumnCount(), 40);
    EXPECT_EQ(hosts->FieldTextOrEmpty(1), "a");
    EXPECT_EQ(hosts->FieldTextOrEmpty(4), "10.0.0.1");
    EXPECT_EQ(Store.SelectHost(QString::number(id))->FieldTextOrEmpty(1), "a");
    EXPECT_EQ(Store.SelectHost("99")->RowCount(), 0);

    Db.ExecuteStatement(
        "insert into list_group (Name,N_group,parent_id) values ('Группа',1,''),('sub',2,'1')");
    auto groups = Store.SelectGroups();
    ASSERT_EQ(groups->RowCount(), 2);
    EXPECT_EQ(groups->FieldTextOrEmpty(1), "Группа");
    EXPECT_EQ(Store.SelectGroupByNumber("2")->FieldTextOrEmpty(3), "1");

    Db.ExecuteStatement(
        "insert into m_port (id,ID_h,Nomer_p,Name_p,Enabled_p,speed) values (3,?,2,'eth1','-1','100')", {id});
    // SelectHostPorts returns all 12 port columns, while SelectSampledPorts returns only five, in
    // the order id, Nomer_p, Name_p, Enabled_p, speed.
    auto all = Store.SelectHostPorts(QString::number(id));
    EXPECT_EQ(all->ColumnCount(), 12);
    EXPECT_EQ(all->FieldTextOrEmpty(3), "eth1");
    auto sampled = Store.SelectSampledPorts(QString::number(id));
    ASSERT_EQ(sampled->ColumnCount(), 5);
    EXPECT_EQ(sampled->FieldTextOrEmpty(0), "3");
    EXPECT_EQ(sampled->FieldTextOrEmpty(1), "2");
    EXPECT_EQ(sampled->FieldTextOrEmpty(2), "eth1");
    EXPECT_EQ(sampled->FieldTextOrEmpty(3), "-1");
    EXPECT_EQ(sampled->FieldTextOrEmpty(4), "100");
}

// A host deleted while its event waits for the file leaves no orphan: the delete of its events goes
// in behind the event.
TEST_F(HostStoreTest, DeletingAHostWhileItsEventWaitsLeavesNoOrphan) {
    // Captures what is written to stderr while the file is locked, keeping it out of the test
    // output.
    zt::test::StderrCapture quiet;
    const qint64 id = Store.InsertHost({"host", "IP"}, {"gone", "127.0.0.2"});
    // A second connection on the same file takes an exclusive lock, so the event insert cannot be
    // written at once and is kept for later.
    TSQLiteDatabase other(QString::fromStdString(Dir.file("dbm.db")));
    other.ExecuteStatement("BEGIN EXCLUSIVE");
    Store.Run(THostStore::EventLogInsert("1700000000", "down", "ID", QString::number(id)));
    other.ExecuteStatement("COMMIT");
    // The delete is issued after the event has been kept, so its removal of the host's events has
    // to run after that event's insert.
    Store.DeleteHost(QString::number(id));
    // Waits, with 5000 as its limit, for the kept writes to run; true means they all did.
    EXPECT_TRUE(Db.FlushKeptWrites(5000));
    EXPECT_EQ(One("select count(*) from log where ID_h_d=?", {id}), "0");
    EXPECT_EQ(One("select count(*) from hosts"), "0");
}
