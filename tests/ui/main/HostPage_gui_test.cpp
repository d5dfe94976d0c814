// The hosts page on a real database: deletes with monitoring running, group editing, the filters,
// Enabled, the host menu and its commands, the drag onto a group (scripted drag backend) and the
// tree files.
#include "core/ColumnVisibility.h"
#include "core/DataFolder.h"
#include "core/DatabaseLoader.h"
#include "core/DatabaseSchema.h"
#include "core/HostDialogPreset.h"
#include "core/HostPage.h"
#include "core/HostTypes.h"
#include "core/LangTexts.h"
#include "core/MonitorServices.h"
#include "core/MonitorState.h"
#include "core/SQLiteDb.h"
#include "desktop/ScriptedDragDrop.h"
#include "grid/GxGrid.h"
#include "grid/widgets/GxGridView.h"
#include "platform/InputBox.h"
#include "platform/MessageBox.h"
#include "platform/ShellOpen.h"
#include "tests/support/TestSupport.h"
#include "ui/dialogs/m_tasks_add.h"
#include "ui/dialogs/tasks_add.h"
#include "ui/dialogs/types_of_host_form.h"
#include "ui/main/HostPageView.h"
#include "ui/main/LogPagesView.h"
#include "ui/main/OnlinePage.h"
#include "ui/main/main_form.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGroupBox>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <QUrl>

#include <cstdlib>
#include <gtest/gtest.h>
#include <memory>

namespace ztt = ::zt::test;

namespace {

// Shorthand that turns the helpers' std::string paths into QString.
QString Q(const std::string& Text) {
    return QString::fromStdString(Text);
}

// Every echo answers at once.
class InstantProbes : public IHostProbes {
public:
    TPingOutcome Ping(const std::string&, int) override { return {{}, 1, false}; }
    std::string HttpProbe(const std::string&, int) override { return "200 OK"; }
    std::string SnmpGet(const std::string&, const std::string&, const std::string&) override { return {}; }
    void CancelAll() override {}
    void ResetCancel() override {}
};

// Pumps events in 10 ms slices until Condition holds or LimitMs runs out. It returns the last
// check, so a late success still passes.
bool WaitFor(const std::function<bool()>& Condition, int LimitMs = 10000) {
    QElapsedTimer clock;
    clock.start();
    while (!Condition() && clock.elapsed() < LimitMs) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return Condition();
}

// Groups: 1 Servers (with sub-group 3 Web), 2 Office, 5 Printers. Hosts: ten of group 2
// (h0..h9, ids 1-10), two of group 5 (p0, p1), one of group 1 (s0).
class HostPageTest : public ::testing::Test {
protected:
    // The order matters here. The data folder and the box handlers come first, then the tables,
    // groups and hosts, and only then the form, which loads from that database. OpenHostDialog is
    // swapped for a recorder, so Add and Edit only append their preset to Presets.
    void SetUp() override {
        LangTexts::UseBuiltInEnglish();
        SetDataFolder(Q(Dir.path()));
        SetMessageBoxHandler([this](const QString&, const QString& Text) { Boxes << Text; });
        SetQuestionBoxHandler([this](const QString&, const QString& Text) {
            Questions << Text;
            return Answer;
        });
        MonitorDatabase.Open(Q(Dir.file("dbm.db")));
        CreateMissingTables(MonitorDatabase);
        // Each row holds a name, a group number and a parent number, or nullptr for a top-level
        // group; Web hangs under Servers.
        const char* groups[][3] = {{"Servers", "1", nullptr},
                                   {"Office", "2", nullptr},
                                   {"Web", "3", "1"},
                                   {"Printers", "5", nullptr}};
        for (const auto& g : groups) {
            MonitorDatabase.ExecuteStatement(
                "insert into list_group (Name, N_group, parent_id) values (?,?,?)",
                {QString::fromLatin1(g[0]), QString::fromLatin1(g[1]),
                 g[2] ? QVariant(QString::fromLatin1(g[2])) : QVariant()});
        }
        // Odd i gets OK and even i gets Down, so h0, h2, h4, h6 and h8 are the Down hosts of group
        // 2.
        for (int i = 0; i < 10; ++i) {
            AddHost(QStringLiteral("h%1").arg(i), QStringLiteral("127.0.0.%1").arg(10 + i), "2",
                    i % 2 ? "OK" : "Down");
        }
        AddHost("p0", "127.0.1.1", "5", "OK");
        AddHost("p1", "127.0.1.2", "5", "Down");
        AddHost("s0", "127.0.2.1", "1", "OK");
        Form = std::make_unique<TForm1>(*Services);
        Form->FormCreate();
        Load();
        ApplyColumnVisibility(Hosts(), TSettings{});
        Page().OpenHostDialog = [this](const THostDialogPreset& Preset) {
            Presets.push_back(Preset);
        };
        Form->resize(1000, 600);
    }
    // The form goes before the services it was built on. All handlers are reset because they
    // capture this fixture.
    void TearDown() override {
        Form.reset();
        Services.reset();
        MonitorDatabase.Close();
        SetMessageBoxHandler({});
        SetQuestionBoxHandler({});
        SetInputBoxHandler({});
        SetShellOpenHandler({});
        SetDataFolder(QString());
    }
    // Enabled is stored as "-1". Each note reads "note of <name>", which the description filter
    // tests depend on.
    void AddHost(const QString& Name, const QString& IP, const char* Group, const char* Status) {
        MonitorDatabase.ExecuteStatement(
            "insert into hosts (Host, IP, N_group, Status, Enabled, HType, Note_) values (?,?,?,?,?,?,?)",
            {Name, IP, QString::fromLatin1(Group), QString::fromLatin1(Status), QStringLiteral("-1"), 0,
             QStringLiteral("note of ") + Name});
    }
    // Fills the host grid and the form's group tree from the database, as at program start.
    void Load() {
        TDatabaseLoadContext context;
        context.DataFolder = Q(Dir.path()) + u'/';
        context.HostGrid = &Services->DataGrid1();
        context.GroupTree = Form.get();
        context.ProgressText = QStringLiteral("Loading");
        SetHostViewFromLoad(LoadDatabaseAtStart(MonitorDatabase, context));
    }
    THostPageView& Page() { return Form->HostPage(); }
    TDataGrid& Hosts() { return Services->DataGrid1(); }
    QString Cell(const char* Column, int Row) {
        return Hosts().CellText(Hosts().ColumnIndex(QLatin1String(Column)), Row);
    }
    // Returns -1 when no row carries that host name; tests use this to check that a row is gone.
    int RowOf(const QString& Host) {
        for (int r = 0; r < Hosts().RowCount(); ++r) {
            if (Cell("Host", r) == Host) {
                return r;
            }
        }
        return -1;
    }
    // Shown hosts as "name#number".
    QStringList Shown() {
        QStringList out;
        for (int r = 0; r < Hosts().RowCount(); ++r) {
            if (Hosts().GetRowVisible(r)) {
                out << Cell("Host", r) + u'#' + Cell("number_", r);
            }
        }
        return out;
    }
    QString One(const QString& SQL, const TSQLiteValues& Values = {}) {
        auto t = MonitorDatabase.OpenResultTable(SQL, Values);
        return t->AtEnd() ? QStringLiteral("<none>") : t->FieldTextOrEmpty(0);
    }
    QTreeWidgetItem* Node(const char* Group) { return Page().NodeOfGroup(QString::fromLatin1(Group)); }
    // Makes the group current and then calls the click handler directly, as a user's click would.
    void Choose(const char* Group) {
        Page().TreeView1->setCurrentItem(Node(Group));
        Page().TreeView1Click();
    }
    // Clears every row first, so only the named rows end up selected, hidden ones included.
    void Select(std::initializer_list<const char*> Names) {
        for (int r = 0; r < Hosts().RowCount(); ++r) {
            Hosts().SetRowSelected(r, false);
        }
        for (const char* name : Names) {
            Hosts().SetRowSelected(RowOf(QString::fromLatin1(name)), true);
        }
    }

    // Dir is declared before Services, whose initializer reads Dir.path(). It is also destroyed
    // last.
    ztt::TempDir Dir;
    // Before the window: the tree registers its drop target with the backend in use.
    TScopedScriptedBackend Backend;
    std::unique_ptr<TMonitorServices> Services =
        std::make_unique<TMonitorServices>(MonitorDatabase, Q(Dir.path()), std::make_unique<InstantProbes>());
    std::unique_ptr<TForm1> Form;
    std::vector<THostDialogPreset> Presets;
    QStringList Boxes;
    QStringList Questions; // asked Yes/Cancel, answered with Answer
    // The reply every question box gets. False stands for Cancel.
    bool Answer = true;
};

} // namespace

TEST_F(HostPageTest, DeletingThreeOfTenShownKeepsAHiddenSelectedRowAndNumbersTheRest) {
    Choose("2");
    ASSERT_EQ(Shown().size(), 10);
    // Kod_ is h1's id. The rows below link a port, a log event, a ping sample and port traffic to
    // it.
    const QString kod = Cell("Kod_", RowOf("h1"));
    const qint64 port = MonitorDatabase.ExecuteInsert("insert into m_port (ID_h) values (?)", {kod});
    MonitorDatabase.ExecuteStatement("insert into log (ID_h_d) values (?)", {kod});
    MonitorDatabase.ExecuteStatement("insert into Ping_data (ID_h) values (?)", {kod});
    MonitorDatabase.ExecuteStatement("insert into traf_p (ID_p) values (?)", {port});
    Select({"h1", "h4", "h8", "p0"}); // p0 is of another group: hidden, so it stays
    Page().Delete_bClick();
    // Three of the ten shown rows go, and the remaining seven are renumbered 1 to 7.
    EXPECT_EQ(Shown(), (QStringList{"h0#1", "h2#2", "h3#3", "h5#4", "h6#5", "h7#6", "h9#7"}));
    EXPECT_GE(RowOf("p0"), 0);
    // 13 hosts minus the 3 deleted ones leaves 10; p0 survives because it was hidden.
    EXPECT_EQ(One("select count(*) from hosts"), "10");
    EXPECT_EQ(One("select count(*) from hosts where Host in ('h1','h4','h8')"), "0");
    for (const char* sql :
         {"select count(*) from m_port where ID_h=?", "select count(*) from log where ID_h_d=?",
          "select count(*) from Ping_data where ID_h=?"}) {
        EXPECT_EQ(One(QString::fromLatin1(sql), {kod}), "0") << sql;
    }
    // The port's traffic row remains after its port is deleted.
    EXPECT_EQ(One("select count(*) from traf_p where ID_p=?", {port}), "1");

    // Nothing selected: nothing happens.
    Select({});
    Page().Delete_bClick();
    EXPECT_EQ(One("select count(*) from hosts"), "10");
    // Delete all takes every shown row, here the two printers.
    Choose("5");
    // Group 5 shows only p0 and p1, so these two are the rows removed here.
    Page().DeleteAll_bClick();
    EXPECT_EQ(Shown(), QStringList{});
    EXPECT_EQ(One("select count(*) from hosts where N_group='5'"), "0");
}

TEST_F(HostPageTest, ADeleteDuringMonitoringRestartsOnceAndRefusalsLeaveItRunning) {
    SetMessageBoxHandler([this](const QString&, const QString& Text) { Boxes << Text; });
    TMonitorController& monitor = Services->Controller();
    // Starts monitoring. The test then waits for a finished pass, so the delete below happens
    // while checks are running.
    ASSERT_TRUE(monitor.BitBtn7Click());
    ASSERT_TRUE(WaitFor([&] { return monitor.PassCount() >= 1; }));
    Choose("2");
    Select({"h0", "h1"});
    Page().Delete_bClick();
    // most records the highest number of check threads seen during the restart; at most one may
    // run at any time.
    int most = 0;
    ASSERT_TRUE(WaitFor([&] {
        most = std::max(most, monitor.RunningCheckThreads());
        return MonitoringActive.load() && !monitor.RestartPending();
    }));
    EXPECT_LE(most, 1);
    EXPECT_EQ(One("select count(*) from hosts where Host in ('h0','h1')"), "0");

    // A group with sub-groups, then the only group: refused, monitoring untouched.
    Choose("1");
    // Group 1 has the sub-group Web, so the delete is refused with text 325. Groups and hosts keep
    // their counts, and no restart is queued.
    Page().Deletegroup1Click();
    EXPECT_TRUE(MonitoringActive.load());
    EXPECT_FALSE(monitor.RestartPending());
    EXPECT_EQ(Boxes, QStringList{LangText(325)});
    EXPECT_EQ(One("select count(*) from list_group"), "4");
    EXPECT_EQ(One("select count(*) from hosts where N_group='1'"), "1");

    // The same call again stops monitoring, which the wait for no running threads confirms.
    monitor.BitBtn7Click();
    ASSERT_TRUE(WaitFor([&] { return !monitor.ThreadsRunning(); }));
}

TEST_F(HostPageTest, GroupsAreNumberedFromTheMaximumAndNamesRoundTrip) {
    std::vector<QStringList> asked;
    QStringList answers{QStringLiteral("He said \"hi\""), QStringLiteral("Серверы"), QStringLiteral("Name")};
    // Answers are handed out in order. Once the list is empty the box reports Cancel (nullopt),
    // and every prompt is recorded in asked.
    SetInputBoxHandler(
        [&](const QString& Caption, const QString& Prompt, const QString& Value) -> std::optional<QString> {
            asked.push_back({Caption, Prompt, Value});
            if (answers.isEmpty()) {
                return std::nullopt;
            }
            return answers.takeFirst();
        });
    Page().Createnewgroup1Click();
    EXPECT_EQ(asked.back(), (QStringList{"Input name of new group", "Name of new group", "New group"}));
    // The new group gets the highest existing number plus one: 5 + 1 = 6. It is created at top
    // level.
    EXPECT_EQ(One("select N_group from list_group where Name=?", {QStringLiteral("He said \"hi\"")}), "6");
    EXPECT_EQ(One("select parent_id is null from list_group where N_group=6"), "1");

    Choose("5");
    Page().Createsubgroup1Click();
    EXPECT_EQ(asked.back(), (QStringList{LangText(326), LangText(327), LangText(328)}));
    // The sub-group of Printers becomes number 7, with parent 5.
    EXPECT_EQ(
        One("select N_group || '|' || parent_id from list_group where Name=?", {QStringLiteral("Серверы")}),
        "7|5");
    ASSERT_NE(Node("7"), nullptr);
    EXPECT_EQ(Node("7")->parent(), Node("5"));

    // Rename the quoted group to a plain name and back; the box starts from the current name.
    Page().TreeView1->setCurrentItem(Node("6"));
    Page().Renamegroup1Click();
    EXPECT_EQ(asked.back()[2], "He said \"hi\"");
    EXPECT_EQ(One("select Name from list_group where N_group=6"), "Name");
    answers = {QStringLiteral("He said \"hi\"")};
    Page().Renamegroup1Click();
    EXPECT_EQ(One("select Name from list_group where N_group=6"), "He said \"hi\"");
    EXPECT_EQ(Node("6")->text(0), "He said \"hi\"");
    answers = {QStringLiteral("Принтеры «A»")};
    Page().TreeView1->setCurrentItem(Node("7"));
    Page().Renamegroup1Click();
    EXPECT_EQ(One("select Name from list_group where N_group=7"), QStringLiteral("Принтеры «A»"));
    answers = {QStringLiteral("Серверы")};
    Page().Renamegroup1Click();
    EXPECT_EQ(One("select Name from list_group where N_group=7"), QStringLiteral("Серверы"));
    Page().TreeView1->setCurrentItem(Node("6"));
    // Cancel and an empty name change nothing.
    Page().Renamegroup1Click();
    answers = {QString()};
    Page().Createnewgroup1Click();
    EXPECT_EQ(One("select count(*) from list_group"), "6");

    // group_list.cnfg: one node per line, indented by depth; lg_2.cnfg is the grid's text file.
    QFile list(Q(Dir.file("group_list.cnfg")));
    ASSERT_TRUE(list.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(list.readAll()),
              "Servers\r\n  Web\r\nOffice\r\nPrinters\r\n  Серверы\r\nHe said \"hi\"\r\n");
    QFile grid(Q(Dir.file("lg_2.cnfg")));
    ASSERT_TRUE(grid.open(QIODevice::ReadOnly));
    EXPECT_TRUE(grid.readAll().startsWith("\xFF\xFE"));
    // The window's tree for the other users (remote commands) follows.
    EXPECT_EQ(Form->GroupNodes.size(), 6u);
}

TEST_F(HostPageTest, DeletingAGroupTakesItsHostsThenTheGroup) {
    Choose("5");
    Page().Deletegroup1Click();
    // Deleting group 5 removes its node, its row and both printers, leaving 13 - 2 = 11 hosts.
    EXPECT_EQ(Node("5"), nullptr);
    EXPECT_EQ(One("select count(*) from list_group where N_group=5"), "0");
    EXPECT_EQ(One("select count(*) from hosts where N_group='5'"), "0");
    EXPECT_EQ(RowOf("p0"), -1);
    EXPECT_EQ(One("select count(*) from hosts"), "11");

    // Down to the only group: refused with 324, nothing changes.
    SetMessageBoxHandler([this](const QString&, const QString& Text) { Boxes << Text; });
    // Groups 2 and 3 are deleted without any message. Group 1, now the only one, is refused with
    // text 324, and only Servers and s0 remain.
    for (const char* group : {"2", "3"}) {
        Page().TreeView1->setCurrentItem(Node(group));
        Page().Deletegroup1Click();
    }
    EXPECT_TRUE(Boxes.isEmpty());
    Page().TreeView1->setCurrentItem(Node("1"));
    Page().Deletegroup1Click();
    EXPECT_EQ(Boxes, QStringList{LangText(324)});
    EXPECT_EQ(One("select group_concat(Name) from list_group"), "Servers");
    EXPECT_EQ(One("select group_concat(Host) from hosts"), "s0");
    EXPECT_NE(Node("1"), nullptr);
}

TEST_F(HostPageTest, DeletingAGroupOrEveryShownHostAsksOnceAndCancelKeepsEveryRow) {
    MonitorDatabase.ExecuteStatement("insert into log (ID_h_d) values (?)", {Cell("Kod_", RowOf("p0"))});
    const QString counts = "select (select count(*) from hosts) || (select count(*) from list_group) || "
                           "(select count(*) from log)";
    // Answer is false, so both the group delete and the Delete all are cancelled. Each asks the
    // same question once, naming the 2 hosts of group 5.
    Answer = false;
    Choose("5");
    Page().Deletegroup1Click();
    Page().DeleteAll_bClick();
    EXPECT_EQ(Questions,
              QStringList(2, "Hosts to be deleted with all their events and samples: 2. Continue?"));
    // The counts are joined as text: 13 hosts, 4 groups and 1 log row give "1341".
    EXPECT_EQ(One(counts), "1341");
    // Deleting the selected hosts asks nothing; Yes lets the others run.
    Answer = true;
    Select({"p1"});
    Page().Delete_bClick();
    Page().Deletegroup1Click();
    EXPECT_EQ(Questions.size(), 3);
    // After p1 is deleted without a question and group 5 is confirmed, there are 11 hosts, 3
    // groups and 0 log rows, shown as "1130".
    EXPECT_EQ(One(counts), "1130");
}

TEST_F(HostPageTest, EveryGroupShowsItsImageFromTheStartAndARefreshMarksTheGroupsWithADownHost) {
    auto images = [this] {
        QString out;
        // Each tree node gives one character: '-' when it has no icon, otherwise the first
        // character of its Qt::UserRole + 1 data.
        for (QTreeWidgetItemIterator it(Page().TreeView1); *it; ++it)
            out += (*it)->icon(0).isNull() ? u'-' : (*it)->data(0, Qt::UserRole + 1).toString().at(0);
        return out;
    };
    EXPECT_EQ(images(), "0000"); // Servers, Web, Office, Printers
    // After the refresh, Office and Printers, the groups that hold a Down host, change their
    // character. Servers, whose only host is OK, and the empty Web keep theirs.
    Form->OnlinePage()->BitBtn35->click();
    EXPECT_EQ(images(), "0011");
    SetInputBoxHandler([](const QString&, const QString&, const QString&) { return QStringLiteral("Lab"); });
    Page().Createnewgroup1Click();
    EXPECT_EQ(images(), "00110");
}

TEST_F(HostPageTest, MovingGroupsSwapsTheirRowsSoAReloadKeepsOrderAndHosts) {
    auto topNames = [this] {
        QStringList names;
        for (int i = 0; i < Page().TreeView1->topLevelItemCount(); ++i) {
            names << Page().TreeView1->topLevelItem(i)->text(0);
        }
        return names;
    };
    Page().TreeView1->setCurrentItem(Node("5"));
    // Moving Printers up swaps it with Office; the next step moves Servers down past Printers.
    Page().BitBtn28Click();
    EXPECT_EQ(topNames(), (QStringList{"Servers", "Printers", "Office"}));
    Page().TreeView1->setCurrentItem(Node("1"));
    Page().BitBtn29Click();
    EXPECT_EQ(topNames(), (QStringList{"Printers", "Servers", "Office"}));
    // The first node moves up nowhere, the last down nowhere.
    Page().TreeView1->setCurrentItem(Node("5"));
    Page().BitBtn28Click();
    Page().TreeView1->setCurrentItem(Node("2"));
    Page().BitBtn29Click();
    EXPECT_EQ(topNames(), (QStringList{"Printers", "Servers", "Office"}));
    EXPECT_EQ(Node("3")->parent(), Node("1"));

    // Loading the tree again from the database shows that the new order and the parent links were
    // stored.
    const TGroupTree tree = BuildGroupTree(MonitorDatabase);
    QStringList loaded;
    for (const TGroupTreeNode& node : tree) {
        loaded << node.Caption + u'=' + node.Record->Group + u'<' + node.Record->ParentGroup;
    }
    EXPECT_EQ(loaded, (QStringList{"Printers=5<", "Servers=1<", "Office=2<", "Web=3<1"}));
    EXPECT_EQ(One("select count(*) from hosts where N_group='5'"), "2");
}

TEST_F(HostPageTest, FiltersUnderShowAllAndTheStatusWords) {
    Choose("2");
    // Turning on Show all makes every group's rows visible: 13 in all.
    Page().BitBtn12Click();
    EXPECT_TRUE(HostView.ShowAllHosts);
    EXPECT_EQ(Page().GroupBox3->title(), LangText(329));
    EXPECT_EQ(Shown().size(), 13);
    // The IP filter acts on every row.
    Page().Edit2->setText(QStringLiteral("127.0.1."));
    // The shown rows are renumbered from 1 after filtering.
    EXPECT_EQ(Shown(), (QStringList{"p0#1", "p1#2"}));
    Page().Edit2->clear();
    EXPECT_EQ(Shown().size(), 13);
    // Under "All hosts" the name and description filters act on every group's rows too.
    Page().Edit1->setText(QStringLiteral("P"));
    EXPECT_EQ(Shown(), (QStringList{"p0#1", "p1#2"}));
    Page().Edit1->clear();
    EXPECT_EQ(Shown().size(), 13);
    // Only s0's note, "note of s0", contains this text when case is ignored.
    Page().Edit4->setText(QStringLiteral("OF S"));
    EXPECT_EQ(Shown(), (QStringList{"s0#1"}));
    Page().Edit4->clear();

    Choose("2");
    EXPECT_EQ(Page().GroupBox3->title(), LangText(10) + QStringLiteral(": Office"));
    // Not Up hides the OK rows of every group; All shows every group.
    Page().ComboBox2->setCurrentIndex(5);
    EXPECT_EQ(Shown(), (QStringList{"h0#1", "h2#2", "h4#3", "h6#4", "h8#5", "p1#6"}));
    EXPECT_EQ(HostView.StatusFilterWord, "5");
    // Index 6 shows every row, and its word is also written into the saved settings.
    Page().ComboBox2->setCurrentIndex(6);
    EXPECT_EQ(Shown().size(), 13);
    EXPECT_EQ(Services->Settings().Snapshot()->StatusFilterWord, "6");

    Choose("1");
    EXPECT_EQ(Page().GroupBox3->title(), LangText(10) + QStringLiteral(": Servers"));
    Page().TreeView1->setCurrentItem(Node("3"));
    // A sub-group's caption holds the full path, joined with a backslash.
    EXPECT_EQ(Page().GroupBox3->title(), LangText(10) + QStringLiteral(": Servers\\Web"));
    EXPECT_EQ(HostView.SelectedGroup, 3);
    EXPECT_EQ(Page().Label12->text(), "3 Web 1");
}

TEST_F(HostPageTest, EnabledIsStoredPerFlippedRowAndAClickSetsTheStatus) {
    Choose("2");
    Select({"h2", "h3"});
    // Flips Enabled on the two selected rows and stores "0" for each of them.
    Page().BitBtn8Click();
    const QString h2 = Cell("Kod_", RowOf("h2"));
    EXPECT_EQ(One("select Enabled from hosts where ID=?", {h2}), "0");
    EXPECT_EQ(One("select count(*) from hosts where Enabled='0'"), "2");
    // A restart reads what was stored.
    Hosts().ClearRows();
    Load();
    EXPECT_FALSE(Hosts().Cell(u"Enabled", RowOf("h2")).GetAsBoolean());
    EXPECT_TRUE(Hosts().Cell(u"Enabled", RowOf("h1")).GetAsBoolean());

    // The check box's click: the new value decides the status word and colour.
    const int row = RowOf("h2");
    const int enabled = Hosts().ColumnIndex(u"Enabled");
    // The click handler acts only on the current row. The cell is set first, because the handler
    // reads the new value from the grid.
    Hosts().SetSelectedRow(row);
    Hosts().Cell(enabled, row).SetAsBoolean(true);
    Page().DataGrid1CellClick(enabled, row);
    EXPECT_EQ(Cell("Status", row), LangText(399));
    EXPECT_EQ(Hosts().Cell(u"Status", row).Color(), clWhite);
    EXPECT_EQ(One("select Enabled from hosts where ID=?", {h2}), "-1");
    Hosts().Cell(enabled, row).SetAsBoolean(false);
    Page().DataGrid1CellClick(enabled, row);
    EXPECT_EQ(Cell("Status", row), LangText(281));
    EXPECT_EQ(Hosts().Cell(u"Status", row).Color(), clGray);
    EXPECT_EQ(One("select Enabled from hosts where ID=?", {h2}), "0");
    // Another column, or a row that is not current, does nothing.
    Page().DataGrid1CellClick(enabled, RowOf("h5"));
    EXPECT_EQ(Cell("Status", RowOf("h5")), "OK");
}

TEST_F(HostPageTest, AddAndEditHandTheDialogItsPreset) {
    // With no current group, Add opens nothing.
    Page().TreeView1->setCurrentItem(nullptr);
    Page().Add_bClick();
    EXPECT_TRUE(Presets.empty()); // no chosen group: nothing opens
    Choose("3");
    Page().Add_bClick();
    ASSERT_EQ(Presets.size(), 1u);
    EXPECT_EQ(Presets[0].Mode, THostDialogPreset::TMode::Add);
    EXPECT_EQ(Presets[0].Caption, LangText(285));
    EXPECT_EQ(Presets[0].GroupPath, "Servers\\Web");
    EXPECT_EQ(Presets[0].GroupNumber, 3);
    EXPECT_EQ(Presets[0].Fields.value("Host"), LangText(284));

    Choose("2");
    Select({});
    Page().Edit_bClick();
    EXPECT_EQ(Presets.size(), 1u); // nothing selected: nothing opens
    EXPECT_EQ(Boxes, (QStringList{LangText(405), LangText(406)}));
    // Edit counts only shown rows, so the hidden p0 does not change this into a multi-host edit.
    Select({"h3", "p0"}); // p0 is hidden: one shown selected row
    Page().Edit_bClick();
    ASSERT_EQ(Presets.size(), 2u);
    EXPECT_EQ(Presets[1].Mode, THostDialogPreset::TMode::Edit);
    EXPECT_EQ(Presets[1].Caption, LangText(287) + QStringLiteral(" h3"));
    EXPECT_EQ(Presets[1].Row, RowOf("h3"));
    EXPECT_EQ(Presets[1].Fields.value("IP"), "127.0.0.13");
    EXPECT_EQ(Presets[1].Fields.value("Note_"), "note of h3");
    EXPECT_EQ(Presets[1].Fields.size(), 19);
    Select({"h3", "h4"});
    Page().Edit_bClick();
    ASSERT_EQ(Presets.size(), 3u);
    // Two selected rows give the multi-host caption and list both row numbers.
    EXPECT_EQ(Presets[2].Caption, LangText(288));
    EXPECT_EQ(Presets[2].SelectedRows, (std::vector<int>{RowOf("h3"), RowOf("h4")}));
}

TEST_F(HostPageTest, AddManyHostsGoIntoTheChosenGroupAndItsRangeIsKept) {
    TAdd_M_hosts dialog(*Services);
    dialog.FormCreate();
    Services->Roles().SetAddMany(&dialog);
    // The settings hold 127.0.0 as the start of the range. The dialog then sets the third part to
    // 1 and the last part from 10 to 20.
    Services->Settings().Update([](TSettings& S) { S.IPN_1 = 127, S.IPN_2 = 0, S.IPN_3 = 0; });
    Choose("5");
    // The zero-delay timer fills in and confirms the dialog. It fires once events are processed
    // while BitBtn1Click is waiting on it.
    QTimer::singleShot(0, &dialog, [&] {
        dialog.IPN_3->setValue(1), dialog.IPN_4->setValue(10), dialog.IPK_4->setValue(20);
        dialog.BitBtn1->click();
    });
    Page().BitBtn1Click();
    Services->Roles().SetAddMany(nullptr);
    EXPECT_EQ(One("select count(*) from hosts where N_group = 5 and IP like '127.0.1.__'"), "11");
    EXPECT_EQ(QString::fromStdString(ztt::ReadFile(Dir.file("Settings.cnfg"))).split("\r\n").mid(31, 3),
              (QStringList{"127", "0", "1"}));
}

TEST_F(HostPageTest, RenamingTheChosenGroupRenamesTheCaption) {
    SetInputBoxHandler([](auto&&...) { return std::optional<QString>("Lab"); });
    // The group that is chosen after loading is renamed, and the caption follows.
    Page().Renamegroup1Click();
    EXPECT_EQ(Page().GroupBox3->title(), LangText(10) + ": Lab");
}

TEST_F(HostPageTest, TreeAndCaptionFollowTheGroupTheHostDialogListed) {
    Page().ShowGroupOfDialog(5);
    EXPECT_EQ(Page().TreeView1->currentItem(), Node("5"));
    EXPECT_EQ(Page().GroupBox3->title(), LangText(10) + ": Printers");
}

TEST_F(HostPageTest, TheLanguageLoadedAtStartKeepsTheListOnTheChosenGroup) {
    Page().LanguageApplied();
    EXPECT_EQ(Page().GroupBox3->title(), LangText(10) + ": Servers");
    EXPECT_EQ(Shown(), QStringList{"s0#1"});
}

TEST_F(HostPageTest, ANewHostTypeIsInTheTypeFilterAtOnceAndTheListKeepsItsGroup) {
    TTypes_form types(*Services);
    QDir().mkpath(types.TypesFolder);
    ASSERT_EQ(AddHostType(*types.DataGrid1, types.TypesFolder, "Camera", {}), QString());
    types.LoadHostTypes();
    EXPECT_EQ(Page().ComboBox1->itemText(0), "Camera");
    EXPECT_EQ(Shown(), QStringList{"s0#1"});
}

TEST_F(HostPageTest, TheHostDialogsSoundListHoldsEveryFileOfSounds) {
    QDir().mkpath(Q(Dir.file("Sounds")));
    ztt::WriteFile(Dir.file("Sounds/a.mp3"), "x"), ztt::WriteFile(Dir.file("Sounds/b.wav"), "x");
    Page().Add_bClick();
    TTasks_form dialog(*Services);
    dialog.PrepareHost(Presets.at(0));
    EXPECT_EQ(dialog.Edit4->count(), 2);
}

TEST_F(HostPageTest, HostMenuCaptionsAndItsCommands) {
    SetMessageBoxHandler([this](const QString&, const QString& Text) { Boxes << Text; });
    Choose("5");
    // No current row: the first shown row (row 0 is hidden here).
    Hosts().SetSelectedRow(-1);
    Page().PopupMenu2Popup();
    EXPECT_EQ(Page().N1->text(), LangText(330) + QStringLiteral(" p0"));
    EXPECT_EQ(Page().raceroute1->text(), LangText(331) + QStringLiteral(" p0"));
    EXPECT_EQ(Hosts().SelectedRow(), RowOf("p0"));
    // No tools window in this test: its items wait for it.
    EXPECT_FALSE(Page().N1->isEnabled());

    std::vector<QUrl> opened;
    SetShellOpenHandler([&](const QUrl& Url) {
        opened.push_back(Url);
        return true;
    });
    Hosts().Cell(u"IP", RowOf("p0")).SetAsString(QStringLiteral("fe80::1"));
    Page().Explorehost1Click();
    ASSERT_EQ(opened.size(), 1u);
    // An IPv6 address is put in brackets inside the URL.
    EXPECT_EQ(opened[0].toString(), "http://[fe80::1]");

    // A stub terminal on PATH records its arguments.
    const std::string bin = Dir.file("bin");
    ztt::RunCommand("mkdir -p " + bin);
    // The stub writes each argument on its own line to a .part file and then moves it into place.
    // The waits below therefore never read a half-written file.
    ztt::WriteFile(bin + "/x-terminal-emulator",
                   "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > " + Dir.file("argv") +
                       ".part\nmv " + Dir.file("argv") + ".part " + Dir.file("argv") + "\n");
    ztt::RunCommand("chmod +x " + bin + "/x-terminal-emulator");
    const std::string path = std::getenv("PATH") ? std::getenv("PATH") : "";
    setenv("PATH", (bin + ":" + path).c_str(), 1);
    Hosts().Cell(u"IP", RowOf("p0")).SetAsString(QStringLiteral("127.0.0.9"));
    Page().CMDPing1Click();
    EXPECT_TRUE(WaitFor([&] { return !ztt::ReadFile(Dir.file("argv")).empty(); }, 5000));
    EXPECT_EQ(ztt::ReadFile(Dir.file("argv")), "-e\nping\n127.0.0.9\n");
    std::remove(Dir.file("argv").c_str());
    Page().elnet1Click();
    EXPECT_TRUE(WaitFor([&] { return !ztt::ReadFile(Dir.file("argv")).empty(); }, 5000));
    EXPECT_EQ(ztt::ReadFile(Dir.file("argv")), "-e\ntelnet\n127.0.0.9\n");
    std::remove(Dir.file("argv").c_str());
    // An address that would read as an option, or holds a blank, is refused.
    for (const char* address : {"-x", "127.0.0.9 -f", "a\tb"}) {
        Hosts().Cell(u"IP", RowOf("p0")).SetAsString(QString::fromLatin1(address));
        Boxes.clear();
        Page().CMDPing1Click();
        EXPECT_EQ(Boxes.size(), 1) << address;
    }
    // No terminal at all gives a message.
    setenv("PATH", Dir.file("nothing").c_str(), 1);
    Hosts().Cell(u"IP", RowOf("p0")).SetAsString(QStringLiteral("127.0.0.9"));
    Boxes.clear();
    Page().CMDPing1Click();
    setenv("PATH", path.c_str(), 1);
    ASSERT_EQ(Boxes.size(), 1);
    EXPECT_TRUE(Boxes[0].contains("x-terminal-emulator"));
    QApplication::processEvents();
    // No terminal was started, so the argument file stays empty.
    EXPECT_TRUE(ztt::ReadFile(Dir.file("argv")).empty());

    // Outside a desktop environment "Explore the host" needs a browser: none says so, one gets the
    // address.
    SetShellOpenHandler({});
    const QByteArray desktop = qgetenv("XDG_CURRENT_DESKTOP");
    // Without a desktop variable and without BROWSER, the page searches PATH for a browser.
    qunsetenv("XDG_CURRENT_DESKTOP"), qunsetenv("BROWSER");
    setenv("PATH", Dir.file("nothing").c_str(), 1);
    Page().Explorehost1Click();
    EXPECT_EQ(Boxes.last(), "No web browser could be started for http://127.0.0.9. Install a web browser "
                            "(for example the Debian package firefox-esr).");
    setenv("PATH", (bin + ":" + path).c_str(), 1);
    // The stub is copied as x-www-browser, so the URL becomes its only argument.
    ztt::RunCommand("cp " + bin + "/x-terminal-emulator " + bin + "/x-www-browser");
    Page().Explorehost1Click();
    setenv("PATH", path.c_str(), 1), qputenv("XDG_CURRENT_DESKTOP", desktop);
    EXPECT_TRUE(WaitFor([&] { return ztt::ReadFile(Dir.file("argv")) == "http://127.0.0.9\n"; }, 5000));

    // An empty table gives the fallback captions.
    Page().DeleteAll_bClick();
    Page().BitBtn12Click();
    Page().DeleteAll_bClick();
    ASSERT_EQ(Hosts().RowCount(), 0);
    Page().PopupMenu2Popup();
    EXPECT_EQ(Page().N1->text(), LangText(332));
    EXPECT_EQ(Page().raceroute1->text(), LangText(333));
    Boxes.clear();
    Page().CMDPing1Click();
    Page().Explorehost1Click();
    // Ping and Explore both fail with text 406, and no URL is opened.
    EXPECT_EQ(Boxes, QStringList(2, LangText(406)));
    EXPECT_EQ(opened.size(), 1u);
}

TEST_F(HostPageTest, ALogEventsDoubleClickShowsOnlyItsHost) {
    TDataGrid& events = Form->LogPages().Logs_grid();
    const int row = events.AddRow();
    events.Cell(u"ID_h_d", row).SetAsString(Cell("Kod_", RowOf("p1")));
    Choose("2");
    // A double-click on an event whose ID_h_d is p1's id chooses p1's group and shows only p1.
    events.OnCellDblClick(nullptr, 1, row);
    EXPECT_EQ(Shown(), QStringList{"p1#1"});
    EXPECT_EQ(HostView.SelectedGroup, 5);
}

TEST_F(HostPageTest, AHostDraggedOntoGroup5IsStoredThereAndHidden) {
    Form->show();
    Form->PageControl1->setCurrentWidget(Form->TabSheet1);
    Choose("2");
    QApplication::processEvents();
    TGxGridView& view = *Page().HostGridView;
    auto press = [&](int Row) {
        return view.CellRect(Hosts().ColumnIndex(u"Host"), Row).center();
    };
    auto node = [&](const char* Group) {
        QTreeWidget* tree = Page().TreeView1;
        return tree->viewport()->mapToGlobal(tree->visualItemRect(Node(Group)).center());
    };
    auto drag = [&](int Row, QPoint To) {
        // The scripted pointer moves 30 px to the right at 250 ms, which starts a drag. The script
        // then moves to the target, nudges by one pixel and releases.
        Backend->SetTime(0);
        Backend->SetInput(
            {{TScriptedInput::siMove, 250, view.viewport()->mapToGlobal(press(Row)) + QPoint(30, 0)}});
        Backend->SetDragScript(
            {TDragStep::Move(To), TDragStep::Move(To + QPoint(1, 1)), TDragStep::Release()});
        return Page().DataGrid1MouseDown(press(Row));
    };
    const int h3 = RowOf("h3");
    const QString kod = Cell("Kod_", h3);
    ASSERT_TRUE(drag(h3, node("5")));
    ASSERT_EQ(Backend->Drags().size(), 1u);
    EXPECT_EQ(Backend->Drags()[0].OkEffects, DROPEFFECT_COPY);
    EXPECT_EQ(One("select N_group from hosts where ID=?", {kod}), "5");
    EXPECT_FALSE(Hosts().GetRowVisible(h3));
    EXPECT_EQ(Cell("N_group", h3), "5");
    // h3 is hidden after the move. The nine rows left are renumbered, so h9 becomes number 9.
    EXPECT_EQ(Shown().size(), 9);
    EXPECT_EQ(Shown().last(), "h9#9");

    // Sorted by name, descending: the row under the pointer is the one that goes.
    Hosts().SortColumn(Hosts().Columns().ColumnByName("Host"), false);
    QApplication::processEvents();
    ASSERT_EQ(Cell("Host", 0), "s0");
    const int h9 = RowOf("h9");
    ASSERT_TRUE(drag(h9, node("5")));
    EXPECT_EQ(One("select N_group from hosts where Host='h9'"), "5");
    EXPECT_FALSE(Hosts().GetRowVisible(h9));

    // Off every node, and foreign texts: nothing changes.
    const QString before = One("select group_concat(N_group) from hosts");
    QTreeWidget* tree = Page().TreeView1;
    // A drop near the bottom of the tree's viewport, below every node.
    ASSERT_TRUE(drag(RowOf("h0"), tree->viewport()->mapToGlobal(QPoint(20, tree->viewport()->height() - 5))));
    for (const char* text : {"999|0", "abc", "|3"}) {
        TStaticDataObject foreign;
        const QString value = QString::fromLatin1(text);
        foreign.Put(CF_UNICODETEXT,
                    QByteArray(reinterpret_cast<const char*>(value.utf16()), value.size() * 2 + 2));
        uint32_t effect = 0;
        Backend->RunForeignDrag(&foreign, DROPEFFECT_COPY, {TDragStep::Move(node("5")), TDragStep::Release()},
                                &effect);
    }
    EXPECT_EQ(One("select group_concat(N_group) from hosts"), before);
    // 10 rows of group 2, minus the moved h3 and h9, leaves 8 shown.
    EXPECT_EQ(Shown().size(), 8);

    // Under Show all hosts the moved row stays shown.
    Page().BitBtn12Click();
    const int h0 = RowOf("h0");
    ASSERT_TRUE(drag(h0, node("1")));
    EXPECT_EQ(Cell("N_group", h0), "1");
    EXPECT_TRUE(Hosts().GetRowVisible(h0));
    Form->hide();
}

TEST_F(HostPageTest, TreeExpansionIsWrittenAtCloseAndAShortFileLeavesLaterNodes) {
    Node("1")->setExpanded(true);
    Node("5")->setExpanded(false);
    Form->FormCloseQuery();
    // One line per node in tree order (Servers, Web, Office, Printers): -1 for expanded and 0 for
    // collapsed.
    EXPECT_EQ(ztt::ReadFile(Dir.file("tr_ex.cnfg")), "-1\r\n0\r\n0\r\n0\r\n");
    // Saved settings carry the view state.
    Choose("5");
    Form->SaveSettings();
    const QStringList lines = QString::fromStdString(ztt::ReadFile(Dir.file("Settings.cnfg"))).split("\r\n");
    ASSERT_GT(lines.size(), 36);
    EXPECT_EQ(lines[35], "5");
    EXPECT_EQ(lines[36], "0");

    // The file now holds a single line, so only Servers is set from it. Web keeps the expanded
    // state it was given.
    ztt::WriteFile(Dir.file("tr_ex.cnfg"), "0\r\n");
    Node("1")->setExpanded(true);
    Node("3")->setExpanded(true);
    Page().RestoreTreeExpansion();
    EXPECT_FALSE(Node("1")->isExpanded());
    EXPECT_TRUE(Node("3")->isExpanded());
}

TEST_F(HostPageTest, ThePageShownWithItsControls) {
    Form->PageControl1->setCurrentWidget(Form->TabSheet1);
    Choose("2");
    Form->show();
    QApplication::processEvents();
    QWidget* const widgets[] = {Page().Add_b, Page().Delete_b,  Page().BitBtn12,
                                Page().Edit1, Page().ComboBox2, Page().TreeView1};
    for (QWidget* w : widgets) {
        EXPECT_TRUE(w->isVisible()) << w->objectName().toStdString();
        EXPECT_GE(w->width(), w->minimumSizeHint().width()) << w->objectName().toStdString();
    }
    // The status filter starts on index 6, which shows every row.
    EXPECT_EQ(Page().ComboBox2->currentIndex(), 6);
    EXPECT_NE(Form->findChild<QMenu*>("ools1"), nullptr);
    EXPECT_NE(Form->findChild<QMenu*>("Help1"), nullptr);
    // The host menu opens where the list was right-clicked, with the host's captions.
    const QPoint at = Page().HostGridView->viewport()->mapToGlobal(QPoint(60, 30));
    // Emitting the signal opens the menu without a real mouse. Its position must match the clicked
    // point mapped to global coordinates.
    emit Page().HostGridView->customContextMenuRequested(QPoint(60, 30));
    QApplication::processEvents();
    EXPECT_TRUE(Page().PopupMenu2->isVisible());
    EXPECT_EQ(Page().PopupMenu2->pos(), at);
    EXPECT_EQ(Page().N1->text(), LangText(330) + QStringLiteral(" h0"));
    if (const char* dir = std::getenv("ZT_SCREENSHOTS")) {
        Form->grab().save(QString::fromLocal8Bit(dir) + QStringLiteral("/HostPage.png"));
        Page().PopupMenu2->grab().save(QString::fromLocal8Bit(dir) + QStringLiteral("/HostMenu.png"));
    }
    Page().PopupMenu2->hide();
    Form->hide();
}

TEST_F(HostPageTest, ClickAndCtrlClickSelectTheRowsADeleteTakes) {
    Form->PageControl1->setCurrentWidget(Form->TabSheet1);
    Choose("2");
    Form->show();
    QApplication::processEvents();
    TGxGridView& view = *Page().HostGridView;
    const int host = Hosts().ColumnIndex(u"Host");
    // Each press is let go at 100 ms: a click, never a drag.
    auto click = [&](const char* Name, Qt::KeyboardModifiers Keys) {
        Backend->SetTime(0);
        // The button goes up at 100 ms, before any scripted move, so each press ends as a click
        // and no drag is recorded.
        Backend->SetInput({{TScriptedInput::siButtonUp, 100, QPoint()}});
        QTest::mouseClick(view.viewport(), Qt::LeftButton, Keys, view.CellRect(host, RowOf(Name)).center());
    };
    click("h2", {});
    click("h5", Qt::ControlModifier);
    QApplication::processEvents();
    EXPECT_TRUE(Hosts().GetRowSelected(RowOf("h2")));
    EXPECT_TRUE(Hosts().GetRowSelected(RowOf("h5")));
    EXPECT_FALSE(Hosts().GetRowSelected(RowOf("h3")));
    EXPECT_TRUE(Backend->Drags().empty());
    Page().Delete_b->click();
    // h2 and h5 are deleted, and the other eight rows are renumbered 1 to 8.
    EXPECT_EQ(Shown(), (QStringList{"h0#1", "h1#2", "h3#3", "h4#4", "h6#5", "h7#6", "h8#7", "h9#8"}));
    Form->hide();
}

TEST_F(HostPageTest, HostNamesWidenWhereThereIsRoomAndALongDescriptionScrollsSideways) {
    AddHost("charlieprinter-floor2", "127.0.1.9", "1", "OK");
    // A 200-character note in every row makes the Note_ column wider than the window.
    MonitorDatabase.ExecuteStatement("update hosts set Note_ = ?", {QString(200, u'n')});
    Load();
    Form->resize(1100, 600);
    Form->show();
    QApplication::processEvents();
    TGxGridView& view = *Page().HostGridView;
    const int host = Hosts().ColumnIndex(QStringLiteral("Host"));
    // The host column is sized to its best-fit width, since the window leaves room for it.
    EXPECT_EQ(Hosts().Columns().GetColumn(host)->Width(), view.BestFitWidth(host));
    TSettings settings;
    settings.CheckBox_note = true;
    ApplyColumnVisibility(Hosts(), settings);
    Page().DataGrid1Resize();
    const int note = Hosts().ColumnIndex(QStringLiteral("Note_"));
    EXPECT_EQ(Hosts().Columns().GetColumn(note)->Width(), view.BestFitWidth(note)); // not cut at the edge
    // The note column keeps its full best-fit width, so a horizontal scroll bar appears.
    EXPECT_TRUE(view.HorzScrollBar().Visible());
}
