// The online monitoring page offscreen: controls under their names, the timers and the auto-update
// box, the group tree's icons, the chosen host kept by id through a refresh for the menu and the
// double click, and the menu's actions with the host's own address.
#include "ui/main/OnlinePage.h"

#include "core/HostGrid.h"
#include "core/LangTexts.h"
#include "core/OnlineMonitor.h"
#include "core/SettingsModel.h"
#include "core/StatusSummary.h"
#include "core/TextConversions.h"
#include "grid/GxGrid.h"
#include "grid/widgets/GxGridView.h"
#include "tests/support/TestSupport.h"
#include "ui/main/HostActions.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QElapsedTimer>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <memory>

namespace {

// Fixture that builds the online page offscreen over a two-level group tree (Office with Lab under
// it) and an empty host grid; each test adds its hosts with AddHost and then refreshes.
class OnlinePageTest : public ::testing::Test {
protected:
    void SetUp() override {
        LangTexts::UseBuiltInEnglish();
        // HostActions is emptied here and again in TearDown, so hooks one test installs never
        // reach the next.
        HostActions() = THostActions{};
        // The host grid gets its columns before AddHost runs, because AddHost finds its cells by
        // column name.
        CreateHostGridColumns(Hosts);
        // Node's first argument is the parent's index in Tree: -1 makes Office a root, and 0 hangs
        // Lab under Office. The third argument is the group number that AddHost's N_group values
        // match.
        Tree.push_back(Node(-1, "Office", "1"));
        Tree.push_back(Node(0, "Lab", "2"));
        auto* layout = new QVBoxLayout(&Window);
        TreeView1 = new QTreeWidget(&Window);
        layout->addWidget(TreeView1);
        Page = new QWidget(&Window);
        layout->addWidget(Page, 1);
        // Each item carries its node's record, as the host page's tree does.
        auto* office = new QTreeWidgetItem(TreeView1, {"Office"});
        office->setData(0, Qt::UserRole, QVariant::fromValue(Tree[0].Record));
        auto* lab = new QTreeWidgetItem(office, {"Lab"});
        lab->setData(0, Qt::UserRole, QVariant::fromValue(Tree[1].Record));
        // The parts hand the page the host grid, a getter that reads Tree each time it is called,
        // the tree widget, and a callback that the test counts in Popups whenever the page's menu
        // opens.
        Online = std::make_unique<TOnlinePage>(
            *Page, TOnlinePage::TParts{&Hosts, [this]() -> const TGroupTree& { return Tree; }, TreeView1,
                                       [this] {
                                           ++Popups;
                                       }});
        // FormCreate reads a freshly constructed Settings, so the first test sees the model's
        // defaults.
        Online->FormCreate(Settings);
        Window.resize(1100, 500); // the main window's width
    }
    void TearDown() override {
        // The page goes first, while the widgets it was built on still exist; HostActions is
        // emptied after it.
        Online.reset();
        HostActions() = THostActions{};
    }
    // Builds one group node whose shared record carries the same name and group number as the node
    // itself.
    static TGroupTreeNode Node(int Parent, const char* Name, const char* Group) {
        auto record = std::make_shared<TGroupNodeRecord>();
        record->Name = Name;
        record->Group = Group;
        return {Parent, Name, record};
    }
    // Appends one host row and returns its index. Day sets the Date_Pod time to that day at 9:00,
    // which orders the down list newest first: days 6, 5 and 4 list as ids 33, 31 and 32 in the
    // menu test.
    int AddHost(const char* Kod, const char* Name, const char* Address, const char* Status, const char* Group,
                int Day) {
        const int row = Hosts.AddRow();
        Hosts.Cell(u"Kod_", row).SetAsString(Kod);
        Hosts.Cell(u"Host", row).SetAsString(Name);
        Hosts.Cell(u"IP", row).SetAsString(Address);
        Hosts.Cell(u"Status", row).SetAsString(Status);
        Hosts.Cell(u"N_group", row).SetAsString(Group);
        Hosts.Cell(u"Comunity", row).SetAsString("public");
        Hosts.Cell(u"Date_Pod", row)
            .SetAsString(
                DateTimeToDisplayText(QDateTimeToDateTime(QDateTime(QDate(2026, 3, Day), QTime(9, 0)))));
        return row;
    }
    // Reads the image index that the page stores under Qt::UserRole + 1; the tests expect 1 for a
    // group with a down host and 0 otherwise.
    int Image(QTreeWidgetItem* Item) { return Item->data(0, Qt::UserRole + 1).toInt(); }
    QString Listed(int Row) { return Online->DownGrid->CellText(OnlineColumn::Host, Row); }

    TDataGrid Hosts;
    TGroupTree Tree;
    TSettingsModel Settings;
    QWidget Window;
    QTreeWidget* TreeView1 = nullptr;
    QWidget* Page = nullptr;
    std::unique_ptr<TOnlinePage> Online;
    int Popups = 0;
};

} // namespace

// Every named control must be a child of Page under that object name. The checks then read the
// built-in English captions and the defaults: auto update on at 30 s, so Timer7 runs at 30000 ms,
// and Timer8 ticks every 5000 ms.
TEST_F(OnlinePageTest, ControlsTimersAndCaptions) {
    for (const char* name : {"GroupBox5", "DownGrid", "AutoUpdate_CheckBox1", "SpinEdit1", "Label19",
                             "BitBtn35", "PopupMenu1", "MenuItem1", "MenuItem2", "MenuItem3", "MenuItem4",
                             "MenuItem5", "MenuItem6", "MenuItem7", "MenuItem8"})
        EXPECT_NE(Page->findChild<QObject*>(QLatin1String(name)), nullptr) << name;
    EXPECT_EQ(Online->GroupBox5->title(), "Not Up:");
    EXPECT_EQ(Online->AutoUpdate_CheckBox1->text(), "Auto update every");
    EXPECT_TRUE(Online->AutoUpdate_CheckBox1->isChecked());
    EXPECT_EQ(Online->SpinEdit1->value(), 30);
    EXPECT_EQ(Online->BitBtn35->text(), "Refresh now");
    EXPECT_EQ(Online->MenuItem1->text(), "Edit");
    EXPECT_EQ(Online->MenuItem2->text(), "Explore the host");
    EXPECT_EQ(Online->MenuItem6->text(), "Connect by telnet");
    EXPECT_EQ(Online->MenuItem8->text(), "View Syslog");
    EXPECT_TRUE(Online->Timer7.isActive());
    EXPECT_EQ(Online->Timer7.interval(), 30000);
    EXPECT_TRUE(Online->Timer8.isActive());
    EXPECT_EQ(Online->Timer8.interval(), 5000);
    // The settings drive both controls.
    Settings.Update([](TSettings& S) {
        S.SpinEdit1 = 12;
        S.AutoUpdate_CheckBox1 = false;
    });
    EXPECT_EQ(Online->SpinEdit1->value(), 12);
    EXPECT_FALSE(Online->AutoUpdate_CheckBox1->isChecked());
    // The new SpinEdit1 value reaches Timer7 once Refresh now is clicked: 12 s gives 12000 ms.
    Online->BitBtn35->click();
    EXPECT_EQ(Online->Timer7.interval(), 12000);
    // Opening the menu calls the parts' callback once; the menu is hidden again so that no popup
    // stays up.
    Online->PopupMenu1->popup(QPoint(10, 10));
    EXPECT_EQ(Popups, 1);
    Online->PopupMenu1->hide();
}

// There is one host per status. Down and Disabled hosts are listed and the OK host is not. The
// Disabled office-pc still leaves Office at image 0, and lab-switch (day 3) sorts above office-pc
// (day 2).
TEST_F(OnlinePageTest, RefreshListsHostsAndLightsTheTreeIcons) {
    AddHost("1", "lab-switch", "192.0.2.1", "Down", "2", 3);
    AddHost("2", "office-pc", "192.0.2.2", "Disabled", "1", 2);
    AddHost("3", "office-ok", "192.0.2.3", "OK", "1", 1);
    Online->BitBtn35->click();
    ASSERT_EQ(Online->DownGrid->RowCount(), 2);
    EXPECT_EQ(Listed(0), "lab-switch");
    EXPECT_EQ(Listed(1), "office-pc");
    // The Disabled row's status cell gets a colour of its own.
    EXPECT_EQ(Online->DownGrid->Cell(OnlineColumn::Status, 1).Color(), 0x808080u);
    QTreeWidgetItem* office = TreeView1->topLevelItem(0);
    QTreeWidgetItem* lab = office->child(0);
    EXPECT_EQ(Image(office), 0); // its only down host sits in the sub-group
    EXPECT_EQ(Image(lab), 1);
    EXPECT_FALSE(lab->icon(0).isNull());
    // The window is shown so that layout gives the columns real widths. The screenshot goes to
    // ZT_SCREENSHOTS when that is set, or else to the temp folder.
    Window.show();
    QApplication::processEvents();
    const char* dir = std::getenv("ZT_SCREENSHOTS");
    const QString path =
        (dir ? QString::fromLocal8Bit(dir) : QDir::tempPath()) + QStringLiteral("/zt_online_page.png");
    Window.grab().save(path);
    std::printf("screenshot: %s\n", qPrintable(path));
    // The description column takes the rest of the width.
    const int visible = Online->DownGrid->Columns().TotalVisibleWidth();
    const int room = Online->DownGridView->viewport()->width();
    EXPECT_LE(visible, room - 20);
    EXPECT_GE(visible, room - 40);
    EXPECT_GT(Online->DownGrid->Columns().GetColumn(OnlineColumn::Description)->Width(), 60);
    Window.hide();

    // Hosts rows 0 and 1 are lab-switch and office-pc. Bringing both up and calling the refresh
    // handler directly empties the list and turns both icons off.
    Hosts.Cell(u"Status", 0).SetAsString("OK");
    Hosts.Cell(u"Status", 1).SetAsString("OK");
    Online->Timer7Timer();
    EXPECT_EQ(Online->DownGrid->RowCount(), 0);
    EXPECT_EQ(Image(office), 0);
    EXPECT_EQ(Image(lab), 0);
}

TEST_F(OnlinePageTest, ClearingAutoUpdateStopsRefreshesAndRefreshNowStillWorks) {
    // One second in SpinEdit1 makes the real Timer7 tick often enough for the waits below.
    Online->SpinEdit1->setValue(1);
    Online->Timer8.setInterval(5000);
    Online->BitBtn35->click(); // takes the 1 s interval
    EXPECT_EQ(Online->Timer7.interval(), 1000);
    // The timers' own ticks are counted (after the page's handlers): a loaded machine runs them
    // late, so a wait of so many seconds says nothing.
    int refreshes = 0, gateTicks = 0;
    QObject::connect(&Online->Timer7, &QTimer::timeout, [&refreshes] { ++refreshes; });
    QObject::connect(&Online->Timer8, &QTimer::timeout, [&gateTicks] { ++gateTicks; });
    // Pumps events until Done holds or 20 s have passed. It returns Done's final value, so a
    // timeout fails the ASSERT instead of hanging.
    auto waitFor = [](const std::function<bool()>& Done) {
        QElapsedTimer limit;
        limit.start();
        while (!Done() && limit.elapsed() < 20000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        return Done();
    };
    AddHost("1", "a", "192.0.2.1", "Down", "1", 1);
    ASSERT_TRUE(waitFor([&] { return refreshes >= 1; }));
    EXPECT_EQ(Online->DownGrid->RowCount(), 1); // the timer refreshed
    Online->AutoUpdate_CheckBox1->setChecked(false);
    // Timer8's next tick finds the box cleared and stops the refreshes.
    const int gateBefore = gateTicks;
    ASSERT_TRUE(waitFor([&] { return gateTicks > gateBefore; }));
    EXPECT_FALSE(Online->Timer7.isActive());
    const int stoppedAt = refreshes;
    AddHost("2", "b", "192.0.2.2", "Down", "1", 2);
    // With Timer7 at 1000 ms, a 1.5 s wait would have covered at least one tick had it still run.
    // The count stays put and host b stays unlisted.
    QTest::qWait(1500);
    EXPECT_EQ(refreshes, stoppedAt);
    EXPECT_EQ(Online->DownGrid->RowCount(), 1);
    // Refresh now still lists b while auto update is off.
    Online->BitBtn35->click();
    EXPECT_EQ(Online->DownGrid->RowCount(), 2);
    // Ticked again: the next Timer8 tick starts the refreshes again.
    Online->AutoUpdate_CheckBox1->setChecked(true);
    // The handler is called directly instead of waiting for the next tick.
    Online->Timer8Timer();
    EXPECT_TRUE(Online->Timer7.isActive());
}

TEST_F(OnlinePageTest, TheChosenHostSurvivesARefreshForTheMenuAndTheDoubleClick) {
    QString logs, url, shown, telnet, ping, syslog, snmp;
    bool selectGroup = false;
    // Each hook records what the page passed, so the checks below see the exact id, address, name
    // or community.
    HostActions().OpenLogs = [&](const QString& Kod) {
        logs = Kod;
    };
    HostActions().OpenUrl = [&](const QString& Url) {
        url = Url;
    };
    HostActions().ShowHost = [&](const QString& Kod, bool Select) {
        shown = Kod;
        selectGroup = Select;
        return true;
    };
    HostActions().Telnet = [&](const QString& Address) {
        telnet = Address;
    };
    HostActions().PingHost = [&](const QString& Address, const QString& Name) {
        ping = Address + " " + Name;
    };
    HostActions().ViewSyslog = [&](const QString& Address) {
        syslog = Address;
    };
    HostActions().SnmpCheck = [&](const QString& Address, const QString& Community) {
        snmp = Address + " " + Community;
    };
    AddHost("31", "v6-router", "fe80::1", "Down", "1", 5);
    AddHost("32", "older", "192.0.2.32", "Down", "1", 4);
    Online->BitBtn35->click();
    ASSERT_EQ(Listed(0), "v6-router");
    // Right-click on the row of "v6-router" chooses it.
    Window.show();
    QApplication::processEvents();
    // The right-click is emitted as the view's signal at the centre of row 0's Host cell, so no
    // real mouse event is needed; the menu is hidden straight after.
    const QRect cell = Online->DownGridView->CellRect(OnlineColumn::Host, 0);
    emit Online->DownGridView->customContextMenuRequested(cell.center());
    Online->PopupMenu1->hide();
    EXPECT_EQ(Online->DownGridRow, "31");
    // A newer host goes down: the refresh puts it on top, the chosen host moves.
    AddHost("33", "newest", "192.0.2.33", "Down", "1", 6);
    Online->Timer7Timer();
    ASSERT_EQ(Listed(0), "newest");
    EXPECT_EQ(Online->DownGridRow, "31");
    // The chosen id 31 moved from row 0 to row 1, and the grid's selection followed it there.
    EXPECT_EQ(Online->DownGrid->SelectedRow(), 1);
    Online->MenuItem7->trigger();
    EXPECT_EQ(logs, "31");
    logs.clear();
    Online->MenuItem1->trigger(); // "Edit": the same host's log
    EXPECT_EQ(logs, "31");
    Online->MenuItem2->trigger();
    // The IPv6 address is bracketed in the URL. Telnet, ping, SNMP and syslog get it bare, along
    // with the host name or the public community that AddHost set.
    EXPECT_EQ(url, "http://[fe80::1]");
    Online->MenuItem6->trigger();
    EXPECT_EQ(telnet, "fe80::1");
    Online->MenuItem3->trigger();
    EXPECT_EQ(ping, "fe80::1 v6-router");
    Online->MenuItem5->trigger();
    EXPECT_EQ(snmp, "fe80::1 public");
    Online->MenuItem8->trigger();
    EXPECT_EQ(syslog, "fe80::1");
    // The double click shows the clicked row's host with its group.
    Online->DownGridCellDblClick(1, 2);
    EXPECT_EQ(shown, "32");
    EXPECT_TRUE(selectGroup);
    Window.hide();

    // The chosen host comes back up: the menu does nothing rather than act on another host.
    Online->DownGridSelectCell(0, 1);
    ASSERT_EQ(Online->DownGridRow, "31");
    Hosts.Cell(u"Status", 0).SetAsString("OK");
    Online->Timer7Timer();
    logs.clear();
    url.clear();
    Online->MenuItem7->trigger();
    Online->MenuItem2->trigger();
    EXPECT_EQ(logs, "");
    EXPECT_EQ(url, "");
}

// An address starting with "-" is listed, but neither the explore item nor the telnet item passes
// it to the hooks, which keep their initial text.
TEST_F(OnlinePageTest, AnAddressThatReadsAsAnOptionReachesNoCommand) {
    QString telnet = "untouched", url = "untouched";
    HostActions().Telnet = [&](const QString& Address) {
        telnet = Address;
    };
    HostActions().OpenUrl = [&](const QString& Url) {
        url = Url;
    };
    AddHost("41", "evil", "-oProxyCommand=x", "Down", "1", 1);
    Online->BitBtn35->click();
    Online->DownGridSelectCell(0, 0);
    Online->MenuItem2->trigger();
    EXPECT_EQ(url, "untouched");
    Online->MenuItem6->trigger();
    EXPECT_EQ(telnet, "untouched");
}

// Russian captions are loaded from the source tree's Data folder and applied before the refresh.
// Each of the three columns must be at least as wide as the view's best fit for it.
TEST_F(OnlinePageTest, DatesDownTimesAndTheDescriptionCaptionShowWholeInRussianToo) {
    AddHost("1", "lab-switch", "192.0.2.1", "Down", "2", 28);
    // The down time is 10 days, 23 h, 59 min and 58 s: (10*24+23)*3600 + 59*60 + 58 = 950398
    // seconds.
    Hosts.Cell(u"TimeDown", 0).SetAsString(TimeDownText((10 * 24 + 23) * 3600 + 59 * 60 + 58));
    ASSERT_TRUE(LangTexts::Load(QString::fromStdString(zt::test::SourcePath("Data")), "Russian"));
    Online->TranslateCaptions();
    Online->BitBtn35->click();
    Window.show();
    for (int column : {OnlineColumn::LastDown, OnlineColumn::DownTime, OnlineColumn::Description})
        EXPECT_GE(Online->DownGrid->Columns().GetColumn(column)->Width(),
                  Online->DownGridView->BestFitWidth(column, bfAll, true))
            << column;
    // English is put back so that later code in the process reads English captions.
    LangTexts::UseBuiltInEnglish();
}
