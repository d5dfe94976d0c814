// The tools window's pages 0-3 offscreen: controls under their names with their defaults and
// captions, the menus' entry points, the ping toggle and a loopback ping, Enter in each field,
// the selection buttons and the saved selection, lookups, closing, clicks and screenshots.
#include "core/MonitorServices.h"
#include "ui/dialogs/Unit_tracert.h"

#include "core/DatabaseSchema.h"
#include "core/HostGrid.h"
#include "core/InterfaceWalk.h"
#include "core/LangTexts.h"
#include "core/SQLiteDb.h"
#include "core/TextConversions.h"
#include "core/ToolPing.h"
#include "grid/GxGrid.h"
#include "grid/widgets/GxGridView.h"
#include "net/pingsend.h"
#include "tests/core/snmpsim_peer.h"
#include "tests/support/TestSupport.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QSpinBox>
#include <QStackedWidget>
#include <gtest/gtest.h>

namespace {

// Processes events (and so the workers' steps) until Done or LimitMs.
bool WaitFor(const std::function<bool()>& Done, int LimitMs) {
    // Each round processes events for up to 20 ms, so worker steps posted to the event loop can
    // run. Done is asked once more after the loop, so a condition met at the last moment still
    // counts.
    QElapsedTimer clock;
    clock.start();
    while (!Done() && clock.elapsed() < LimitMs)
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    return Done();
}

// Sends only a key press, directly and synchronously, so its effect is visible when the call
// returns; no key release follows.
void PressEnter(QWidget* Field) {
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(Field, &press);
}

// Each test builds one window over a fresh database and a two-row host grid, with SNMP aimed at a
// local agent that never answers.
class ToolsWindow : public ::testing::Test {
protected:
    // Host 7 has a name and an address; host 8 has only the address text host-8 and is the grid's
    // current row. This lets the tests see that the window works on the host it was opened for.
    void SetUp() override {
        LangTexts::UseBuiltInEnglish();
        CreateMissingTables(Db);
        CreateHostGridColumns(Hosts);
        Hosts.AddRow(2);
        Hosts.Cell(u"Kod_", 0).SetAsString("7");
        Hosts.Cell(u"Host", 0).SetAsString("switch");
        Hosts.Cell(u"IP", 0).SetAsString("10.9.9.9");
        Hosts.Cell(u"Kod_", 1).SetAsString("8");
        Hosts.Cell(u"IP", 1).SetAsString("host-8");
        Hosts.SetSelectedRow(1); // the main grid's current row is another host
        Form.SetDatabase(&Db);
        Form.SetHostGrid(&Hosts);
        // Every SNMP request the window makes goes to the silent agent's port, so SNMP actions
        // keep running until they are stopped or time out.
        Form.SnmpPort = QString::fromStdString(Silent.PortText());
    }
    void TearDown() override {
        Form.FormCloseQuery();
        EXPECT_TRUE(Form.WaitForTools(3000));
    }
    // Appends a row to DataGrid2 the way an interface walk would: the index in column 1, then the
    // name, octet counts of 100 and 200, operational status up ('1') or down ('2'), admin status
    // up and the speed text. The tests expect column 0 to be ticked for an up interface.
    void AddListed(const char* Index, const char* Name, bool Up, const char* Speed) {
        const int row = Form.DataGrid2->AddRow();
        Form.DataGrid2->Cell(1, row).SetAsString(Index);
        TInterfaceRow data;
        data.Name = Name;
        data.InOctets = "100";
        data.OutOctets = "200";
        data.Oper = InterfaceStatusOf(Up ? "1" : "2", false);
        data.Speed = Speed;
        data.Admin = InterfaceStatusOf("1", true);
        WriteInterfaceRow(*Form.DataGrid2, row, data);
    }
    // Reads the nine stored m_port columns of every row, in id order, as text.
    std::vector<std::vector<std::string>> Ports() {
        std::vector<std::vector<std::string>> rows;
        auto table = Db.OpenResultTable("select ID_h,Nomer_p,Name_p,Enabled_p,alarm_traf_in,alarm_traf_out,"
                                        "in_value_pers,out_value_per,speed from m_port order by id");
        for (; !table->AtEnd(); table->NextRow()) {
            std::vector<std::string> row;
            for (int i = 0; i < table->ColumnCount(); ++i)
                row.push_back(table->FieldTextOrEmpty(i).toStdString());
            rows.push_back(row);
        }
        return rows;
    }
    // Tests that need a real echo are skipped when no ICMP socket kind is available for IPv4.
    static bool IcmpPossible() { return IcmpSocketKindFor(AF_INET) != ISK_None; }

    zt::test::TempDir Dir;
    TSQLiteDatabase Db{QString::fromStdString(Dir.file("t.db"))};
    TDataGrid Hosts;
    // Declared before the form, so the agent is destroyed after it.
    zt::test::SilentUdpAgent Silent;
    TMonitorServices Services{Db, QString::fromStdString(Dir.path())};
    TPing_tracert_form Form{Services};
};

} // namespace

// Looks each control up by object name, then checks the defaults: 32 hops, localhost in both
// address fields, the default community and OID list, and a stopped 1000 ms ping timer.
TEST_F(ToolsWindow, ControlsUnderTheirNamesWithTheirDefaults) {
    const char* const names[] = {
        "PageControl1",  "edAddr",          "sedCount",       "btnStart",   "CheckBox1",    "memShowTracert",
        "Edit1",         "Edit2",           "Button1",        "Button2",    "Edit3",        "Button3",
        "Memo1",         "Host_snmp_Edit2", "com_snmp_Edit2", "DataGrid2",  "BitBtn3",      "BitBtn4",
        "BitBtn7",       "BitBtn8",         "BitBtn9",        "BitBtn10",   "ProgressBar2", "Host_snmp_Edit",
        "com_snmp_Edit", "Mib_snmp_Edit",   "Button7",        "BitBtn1",    "Button5",      "BitBtn2",
        "Memo5",         "DataGrid1",       "ProgressBar1",   "PopupMenu1", "GroupBox1",    "GroupBox2",
        "GroupBox3",     "GroupBox4",       "GroupBox5"};
    for (const char* name : names)
        EXPECT_NE(Form.findChild<QObject*>(QLatin1String(name)), nullptr) << name;
    for (int page = 1; page <= 9; ++page)
        EXPECT_NE(Form.findChild<QWidget*>(QStringLiteral("TabSheet%1").arg(page)), nullptr) << page;
    EXPECT_EQ(Form.PageControl1->count(), 9);
    EXPECT_EQ(Form.objectName(), "Ping_tracert_form");
    EXPECT_EQ(Form.sedCount->value(), 32);
    EXPECT_EQ(Form.edAddr->text(), "localhost");
    EXPECT_EQ(Form.Edit3->text(), "localhost");
    EXPECT_EQ(Form.com_snmp_Edit->text(), "vorpal");
    EXPECT_EQ(Form.com_snmp_Edit2->text(), "vorpal");
    QStringList items;
    for (int i = 0; i < Form.Mib_snmp_Edit->count(); ++i)
        items << Form.Mib_snmp_Edit->itemText(i);
    EXPECT_EQ(items, (QStringList{"1.3.6.1.2.1.1.3.0", "1.3.6.1.2.1.1.1.0", "1.3.6.1.4.1.9.1.1",
                                  "1.3.6.1.2.1.2.1.0", "1.3.6.1.2.1.2.2.1.2.1"}));
    EXPECT_EQ(Form.Mib_snmp_Edit->currentText(), "1.3.6.1.2.1.1.3.0");
    EXPECT_TRUE(Form.Mib_snmp_Edit->isEditable());
    EXPECT_EQ(Form.Timer1.interval(), 1000);
    EXPECT_FALSE(Form.Timer1.isActive());
    EXPECT_TRUE(Form.BitBtn2->isHidden());
    EXPECT_TRUE(Form.BitBtn7->isHidden());
    EXPECT_FALSE(Form.Button5->isHidden());
    // No push button is autoDefault, so Enter in a field of the dialog does not press a button;
    // each field handles Enter itself, as EnterActsOnTheFieldsOwnPage checks.
    for (QPushButton* button : Form.findChildren<QPushButton*>())
        EXPECT_FALSE(button->autoDefault()) << button->objectName().toStdString();
    EXPECT_EQ(Form.SnmpUtilPduType, 160);
}

TEST_F(ToolsWindow, EnglishCaptions) {
    EXPECT_EQ(Form.windowTitle(), "TraceRoute");
    // Each pair names a widget and its caption: a group box's title or a button's text.
    const std::pair<QWidget*, const char*> captions[] = {
        {Form.GroupBox1, "Traceroute the host"},
        {Form.btnStart, "Traceroute"},
        {Form.CheckBox1, "Get host name from IP"},
        {Form.Button1, "Get host name from IP"},
        {Form.Button2, "Get IP from host name"},
        {Form.GroupBox2, "Host name from IP address / IP address from host name"},
        {Form.GroupBox3, "Ping the host"},
        {Form.Button3, "Ping"},
        {Form.GroupBox4, "Traffic monitoring"},
        {Form.BitBtn3, "Get interfaces"},
        {Form.BitBtn4, "OK"},
        {Form.BitBtn8, "Deselect all"},
        {Form.BitBtn9, "Select all"},
        {Form.BitBtn10, "Invert"},
        {Form.GroupBox5, "SNMP"},
        {Form.Button7, "Test"},
        {Form.BitBtn1, "Get interfaces"},
        {Form.Button5, "Traffic monitoring"}};
    for (const auto& [widget, text] : captions) {
        QString shown;
        if (auto* box = qobject_cast<QGroupBox*>(widget))
            shown = box->title();
        else if (auto* button = qobject_cast<QAbstractButton*>(widget))
            shown = button->text();
        EXPECT_EQ(shown, text) << widget->objectName().toStdString();
    }
    const std::pair<QLabel*, const char*> labels[] = {
        {Form.Label1, "Host:"},       {Form.Label2, "Max hops"},
        {Form.Label3, "IP address:"}, {Form.Label4, "Host name:"},
        {Form.Label5, "Host:"},       {Form.Label6, "Select interfaces what you want monitoring"},
        {Form.Label7, "Host:"},       {Form.Label8, "Community:"},
        {Form.Label9, "Host:"},       {Form.Label10, "Community:"},
        {Form.Label11, "OID:"}};
    for (const auto& [label, text] : labels)
        EXPECT_EQ(label->text(), text) << label->objectName().toStdString();
    EXPECT_EQ(Form.Enableport1->text(), "Enable port");
    EXPECT_EQ(Form.Disableport1->text(), "Disable port");
    // Both interface grids share these ten headers; columns 0 and 5 have none.
    const QStringList headers = {"", "Port",   "Interface name", "Traffic in",   "Traffic out",
                                 "", "Status", "Speed(Mbit/s)",  "Admin status", "#"};
    for (TDataGrid* grid : {Form.DataGrid1.get(), Form.DataGrid2.get()})
        for (int col = 0; col < headers.size(); ++col)
            EXPECT_EQ(grid->Columns().GetColumn(col)->Header().Caption(), headers[col]) << col;
}

TEST_F(ToolsWindow, TranslateCaptionsFollowsTheCurrentLanguage) {
    // Loads the German texts from the source tree's Data directory, and stops the test at once if
    // they cannot be read.
    ASSERT_TRUE(LangTexts::Load(QString::fromStdString(zt::test::SourcePath("Data")), "German"));
    // Starting a ping first checks that retranslation keeps the state-dependent caption: the ping
    // button must show the stop word in German.
    Form.Button3Click(); // pinging: the button shows the stop word
    Form.TranslateCaptions();
    EXPECT_EQ(Form.windowTitle(), "Routenverfolgung");
    EXPECT_EQ(Form.btnStart->text(), "Verfolgen");
    EXPECT_EQ(Form.Button3->text(), "Stopp");
    EXPECT_EQ(Form.BitBtn8->text(), "Alle abwählen");
    EXPECT_EQ(Form.DataGrid2->Columns().GetColumn(2)->Header().Caption(), "Schnittstellenname");
    // Every header is shown whole ("Verkehr eingehend", "Geschwindigkeit").
    for (TGxGridView* view : {Form.DataGrid1View, Form.DataGrid2View})
        for (int col : {1, 2, 3, 4, 6, 7, 8})
            EXPECT_GE(view->Grid().Columns().GetColumn(col)->Width(), view->BestFitWidth(col, bfHeaderOnly))
                << col;
    // Label11's caption is the same in German.
    EXPECT_EQ(Form.Label11->text(), "OID:");
    // Pinging is stopped and English restored before the test ends, and a second translation must
    // bring the English captions back.
    Form.Button3Click();
    LangTexts::UseBuiltInEnglish();
    Form.TranslateCaptions();
    EXPECT_EQ(Form.btnStart->text(), "Traceroute");
}

TEST_F(ToolsWindow, EntryPointsOfTheMenus) {
    // OpenPing goes to page 1, fills in the address and starts the ping timer. A second call while
    // pinging keeps it running, with the button still on Stop.
    Form.OpenPing("127.0.0.1", "srv");
    EXPECT_EQ(Form.PageControl1->currentIndex(), 1);
    EXPECT_EQ(Form.windowTitle(), "Ping the host");
    EXPECT_EQ(Form.GroupBox3->title(), "Ping srv");
    EXPECT_EQ(Form.Edit3->text(), "127.0.0.1");
    EXPECT_TRUE(Form.Timer1.isActive());
    Form.OpenPing("127.0.0.2", "srv2"); // a second call keeps pinging
    EXPECT_TRUE(Form.Timer1.isActive());
    EXPECT_EQ(Form.Button3->text(), "Stop");
    Form.FormCloseQuery();

    // OpenSnmpCheck goes to page 3 and sets the OID and community both in the controls and in
    // SnmpUtilOid and SnmpUtilCommunity.
    Form.OpenSnmpCheck("127.0.0.1", "public");
    EXPECT_EQ(Form.PageControl1->currentIndex(), 3);
    EXPECT_EQ(Form.windowTitle(), "SNMP tool");
    EXPECT_EQ(Form.GroupBox5->title(), "SNMP check tool");
    EXPECT_EQ(Form.Host_snmp_Edit->text(), "127.0.0.1");
    EXPECT_EQ(Form.com_snmp_Edit->text(), "public");
    EXPECT_EQ(Form.Mib_snmp_Edit->currentText(), "1.3.6.1.2.1.1.1.0");
    EXPECT_EQ(Form.SnmpUtilOid, "1.3.6.1.2.1.1.1.0");
    EXPECT_EQ(Form.SnmpUtilCommunity, "public");
    // Test and Get interfaces are running against a silent agent: both wait, disabled.
    EXPECT_FALSE(Form.Button7->isEnabled());
    EXPECT_FALSE(Form.BitBtn1->isEnabled());
    QElapsedTimer clock;
    clock.start();
    // reject() gives both buttons back at once, without waiting for the silent agent's queries.
    Form.reject();
    EXPECT_TRUE(Form.Button7->isEnabled());
    EXPECT_TRUE(Form.BitBtn1->isEnabled());
    // Far below the 5 s a silent agent holds each query, with room for a loaded machine.
    EXPECT_TRUE(Form.WaitForTools(3000));
    EXPECT_LT(clock.elapsed(), 3000);

    // A leftover row shows that OpenInterfaceSelection empties the list.
    Form.DataGrid2->AddRow();
    Form.OpenInterfaceSelection("7", "switch", "127.0.0.1", "public");
    EXPECT_EQ(Form.PageControl1->currentIndex(), 2);
    EXPECT_EQ(Form.windowTitle(), "Traffic monitoring: switch");
    EXPECT_EQ(Form.Host_snmp_Edit2->text(), "127.0.0.1");
    EXPECT_EQ(Form.com_snmp_Edit2->text(), "public");
    EXPECT_EQ(Form.DataGrid2->RowCount(), 0);

    // The tool entry points set the page, the window title and the group box title;
    // OpenTraceRouteTool uses its argument as the group box title.
    Form.OpenTraceRouteTool("Trace route");
    EXPECT_EQ(Form.PageControl1->currentIndex(), 0);
    EXPECT_EQ(Form.windowTitle(), "Trace route tool");
    EXPECT_EQ(Form.GroupBox1->title(), "Trace route");
    Form.OpenPingTool();
    EXPECT_EQ(Form.PageControl1->currentIndex(), 1);
    EXPECT_EQ(Form.windowTitle(), "Ping tool");
    EXPECT_EQ(Form.GroupBox3->title(), "Ping a host");
    Form.OpenSnmpTool();
    EXPECT_EQ(Form.PageControl1->currentIndex(), 3);
    EXPECT_EQ(Form.windowTitle(), "SNMP tool");
    EXPECT_EQ(Form.GroupBox5->title(), "SNMP check tool");
    // Button5 on the SNMP page leads to the interface selection, and BitBtn2Click leaves the page
    // at 2.
    Form.Button5->click();
    EXPECT_EQ(Form.PageControl1->currentIndex(), 2);
    Form.BitBtn2Click();
    EXPECT_EQ(Form.PageControl1->currentIndex(), 2);
}

TEST_F(ToolsWindow, TraceOverLoopbackFromTheHostMenu) {
    if (!IcmpPossible())
        GTEST_SKIP() << "no ICMP echo possible here";
    // Opening the trace from the host menu starts it at once, so btnStart stays disabled until the
    // trace ends, within 10 s.
    Form.OpenTraceRoute("127.0.0.1", "srv", true);
    EXPECT_EQ(Form.PageControl1->currentIndex(), 0);
    EXPECT_EQ(Form.windowTitle(), "Trace route tool");
    EXPECT_EQ(Form.GroupBox1->title(), "Trace route to srv");
    EXPECT_FALSE(Form.btnStart->isEnabled());
    ASSERT_TRUE(WaitFor([&] { return Form.btnStart->isEnabled(); }, 10000));
    // The output splits into five parts, of which the first four are checked: the header, the hop
    // limit, one hop with three times in ms, and the closing line.
    const QStringList lines = Form.memShowTracert->toPlainText().split('\n');
    ASSERT_EQ(lines.size(), 5) << Form.memShowTracert->toPlainText().toStdString();
    EXPECT_EQ(lines[0], "Tracing route to 127.0.0.1 [127.0.0.1]");
    EXPECT_EQ(lines[1], "over of maximum 32 hops:");
    EXPECT_TRUE(QRegularExpression("^  1:( +\\d+ ms){3}  127\\.0\\.0\\.1$").match(lines[2]).hasMatch());
    EXPECT_EQ(lines[3], "Trace complete.");
}

TEST_F(ToolsWindow, AnUnresolvableTraceGivesTheButtonBack) {
    // An empty address cannot be resolved, so this case runs without ICMP.
    Form.edAddr->clear();
    Form.btnStartClick();
    ASSERT_TRUE(WaitFor([&] { return Form.btnStart->isEnabled(); }, 5000));
    EXPECT_EQ(Form.memShowTracert->toPlainText(), "Host not found\n");
}

TEST_F(ToolsWindow, PingToggleAndFiveSecondsOfLoopback) {
    if (!IcmpPossible())
        GTEST_SKIP() << "no ICMP echo possible here";
    // Starting a ping must clear the old memo text.
    Form.Memo1->setPlainText("old");
    Form.Edit3->setText("127.0.0.1");
    Form.Button3->click();
    EXPECT_TRUE(Form.Timer1.isActive());
    EXPECT_EQ(Form.Button3->text(), "Stop");
    EXPECT_EQ(Form.Memo1->toPlainText(), "");
    // Five seconds of events at one tick per 1000 ms give four to six reply lines, allowing for
    // timing.
    WaitFor([] { return false; }, 5000);
    Form.Button3->click();
    EXPECT_FALSE(Form.Timer1.isActive());
    EXPECT_EQ(Form.Button3->text(), "Ping");
    // Waiting for the tools lets the last echo finish before the memo is read.
    EXPECT_TRUE(Form.WaitForTools(3000));
    const QStringList lines = Form.Memo1->toPlainText().split('\n');
    EXPECT_GE(lines.size(), 4);
    EXPECT_LE(lines.size(), 6);
    const QRegularExpression shape("^(.+) Reply from 127\\.0\\.0\\.1 bytes=32 time=\\d+ ms$");
    for (const QString& line : lines) {
        const auto match = shape.match(line);
        EXPECT_TRUE(match.hasMatch()) << line.toStdString();
        // Each line must start with a date and time in the program's display format.
        EXPECT_TRUE(DisplayTextToDateTime(match.captured(1)).has_value()) << line.toStdString();
    }
}

TEST_F(ToolsWindow, EachPingTakesItsTargetWhenTheTickStartsIt) {
    if (!IcmpPossible())
        GTEST_SKIP() << "no ICMP echo possible here";
    Form.Edit3->setText("127.0.0.1");
    // One tick starts one echo with the address read at that moment; clearing Edit3 while the echo
    // is under way must not change its target.
    Form.Timer1Timer();
    Form.Edit3->setText(""); // changed while the echo is under way
    EXPECT_TRUE(Form.WaitForTools(5000));
    EXPECT_TRUE(Form.Memo1->toPlainText().endsWith(" Reply from 127.0.0.1 bytes=32 time=0 ms") ||
                Form.Memo1->toPlainText().contains(" Reply from 127.0.0.1 bytes=32 time="))
        << Form.Memo1->toPlainText().toStdString();
}

TEST_F(ToolsWindow, ClosingStopsPingingAndIsAlwaysAllowed) {
    // Closing while pinging is allowed; it stops the timer and puts the button back to Ping.
    Form.Button3Click();
    Form.show();
    EXPECT_TRUE(Form.close());
    EXPECT_FALSE(Form.isVisible());
    EXPECT_FALSE(Form.Timer1.isActive());
    EXPECT_EQ(Form.Button3->text(), "Ping");
}

TEST_F(ToolsWindow, EnterActsOnTheFieldsOwnPage) {
    // Enter in Edit3 toggles pinging even with an empty address, and leaves the trace page alone.
    Form.Edit3->setText("");
    PressEnter(Form.Edit3);
    EXPECT_TRUE(Form.Timer1.isActive());
    EXPECT_TRUE(Form.btnStart->isEnabled());
    EXPECT_EQ(Form.memShowTracert->toPlainText(), "");
    PressEnter(Form.Edit3);
    EXPECT_FALSE(Form.Timer1.isActive());

    // Enter in either field of the SNMP page starts the test query (Button7 disabled) but not the
    // page 2 walk. FormCloseQuery stops the query before the next field is tried.
    for (QLineEdit* field : {Form.Host_snmp_Edit, Form.com_snmp_Edit}) {
        Form.Host_snmp_Edit->setText("127.0.0.1");
        PressEnter(field);
        EXPECT_FALSE(Form.Button7->isEnabled());
        EXPECT_TRUE(Form.BitBtn3->isEnabled());
        EXPECT_TRUE(Form.btnStart->isEnabled());
        Form.FormCloseQuery();
    }
    // Enter in either field of page 2 starts the interface walk, which disables both of its
    // buttons, and leaves the SNMP test alone.
    for (QLineEdit* field : {Form.Host_snmp_Edit2, Form.com_snmp_Edit2}) {
        Form.Host_snmp_Edit2->setText("127.0.0.1");
        PressEnter(field);
        EXPECT_FALSE(Form.BitBtn3->isEnabled());
        EXPECT_FALSE(Form.BitBtn4->isEnabled()) << "no save of a half-listed device";
        EXPECT_TRUE(Form.Button7->isEnabled());
        EXPECT_TRUE(Form.btnStart->isEnabled());
        Form.FormCloseQuery();
    }
    // Enter in the trace address starts a trace, which fails for an empty address, and does not
    // start pinging.
    Form.edAddr->setText("");
    PressEnter(Form.edAddr);
    ASSERT_TRUE(WaitFor([&] { return Form.btnStart->isEnabled(); }, 5000));
    EXPECT_EQ(Form.memShowTracert->toPlainText(), "Host not found\n");
    EXPECT_FALSE(Form.Timer1.isActive());
}

TEST_F(ToolsWindow, SelectDeselectInvert) {
    AddListed("1", "a", true, "1");
    AddListed("2", "b", false, "1");
    AddListed("3", "c", false, "1");
    // Builds a string of column 0 for each row, top to bottom: 1 for ticked, 0 for not.
    auto ticks = [&] {
        QString t;
        for (int r = 0; r < Form.DataGrid2->RowCount(); ++r)
            t += Form.DataGrid2->Cell(0, r).GetAsBoolean() ? '1' : '0';
        return t;
    };
    EXPECT_EQ(ticks(), "100"); // the walk ticked the interface that is up
    // BitBtn10 inverts the ticks, BitBtn9 ticks every row and BitBtn8 unticks every row.
    Form.BitBtn10->click();
    EXPECT_EQ(ticks(), "011");
    Form.BitBtn9->click();
    EXPECT_EQ(ticks(), "111");
    Form.BitBtn8->click();
    EXPECT_EQ(ticks(), "000");
}

TEST_F(ToolsWindow, OkSavesForTheHostTheWindowWasOpenedFor) {
    int requests = 0;
    // Counts the signal the window sends after OK. Each of the first three cases below must emit
    // it once, whether or not anything is saved.
    QObject::connect(&Form, &TPing_tracert_form::Portmonitoring2Requested, [&] { ++requests; });
    // Opened for host 7 with a new address; eth0 is up and so ticked, eth1 is down and so
    // unticked.
    Form.OpenInterfaceSelection("7", "switch", "198.18.30.1", "public");
    AddListed("1", "eth0 - uplink", true, "1000");
    AddListed("2", "eth1", false, "0");
    // OK stores one m_port row per listed interface for host 7. The ticked one gets Enabled_p
    // '-1', both get alarms off and thresholds of 70, and a listed speed of 0 is stored as 100
    // while 1000 stays 1000.
    Form.BitBtn4->click();
    EXPECT_EQ(requests, 1);
    using Rows = std::vector<std::vector<std::string>>;
    EXPECT_EQ(Ports(), (Rows{{"7", "1", "eth0 - uplink", "-1", "0", "0", "70", "70", "1000"},
                             {"7", "2", "eth1", "0", "0", "0", "70", "70", "100"}}));
    // The opened host's grid row takes the address, the community and Port_check; the grid's
    // current row, host 8, keeps host-8 and no port check.
    EXPECT_EQ(Hosts.CellText(Hosts.ColumnIndex(u"IP"), 0), "198.18.30.1");
    EXPECT_EQ(Hosts.CellText(Hosts.ColumnIndex(u"Comunity"), 0), "public");
    EXPECT_TRUE(Hosts.Cell(u"Port_check", 0).GetAsBoolean());
    EXPECT_EQ(Hosts.CellText(Hosts.ColumnIndex(u"IP"), 1), "host-8");
    EXPECT_FALSE(Hosts.Cell(u"Port_check", 1).GetAsBoolean());
    EXPECT_EQ(Form.PageControl1->currentIndex(), 4); // on to the host's monitored interfaces

    // A failing save keeps the stored rows and the host row as they were.
    Form.OpenInterfaceSelection("7", "switch", "198.18.30.1", "public");
    AddListed("1", "eth0 - uplink", true, "1000");
    AddListed("2", "eth1", false, "0");
    // The trigger aborts every insert into m_port. Port_check is cleared and the ticks are
    // inverted, so any part of the save that went through would show in the checks below.
    Db.ExecuteStatement("create trigger refuse before insert on m_port begin select raise(abort, 'no'); end");
    Hosts.Cell(u"Port_check", 0).SetAsBoolean(false);
    Form.BitBtn10->click();
    Form.BitBtn4->click();
    EXPECT_EQ(requests, 2);
    EXPECT_EQ(Ports().size(), 2u);
    EXPECT_EQ(Ports()[0][3], "-1");
    EXPECT_FALSE(Hosts.Cell(u"Port_check", 0).GetAsBoolean());
    Db.ExecuteStatement("drop trigger refuse");

    // The host was deleted meanwhile: nothing is saved.
    Form.OpenInterfaceSelection("7", "switch", "198.18.30.1", "public");
    AddListed("1", "eth0 - uplink", true, "1000");
    AddListed("2", "eth1", false, "0");
    // Deleting row 0 removes host 7 from the grid after the selection was opened, so the inverted
    // ticks must not reach m_port.
    Hosts.DeleteRow(0);
    Form.BitBtn10->click();
    Form.BitBtn4->click();
    EXPECT_EQ(requests, 3);
    EXPECT_EQ(Ports()[0][3], "-1");
    EXPECT_EQ(Ports()[1][3], "0");

    // Opened without a host (the Tools menu): nothing is saved either.
    Form.OpenSnmpTool();
    Form.Button5->click();
    Form.BitBtn4->click();
    EXPECT_EQ(Ports().size(), 2u);
}

TEST_F(ToolsWindow, LookupsBothWays) {
    Form.Edit1->setText("127.0.0.1");
    Form.Button1->click();
    EXPECT_FALSE(Form.Button1->isEnabled());
    ASSERT_TRUE(WaitFor([&] { return Form.Button1->isEnabled(); }, 5000));
    EXPECT_EQ(Form.Edit2->text(), "localhost");
    Form.Edit1->clear();
    Form.Button2->click();
    ASSERT_TRUE(WaitFor([&] { return Form.Button2->isEnabled(); }, 5000));
    EXPECT_EQ(Form.Edit1->text(), "127.0.0.1");
    // A name that is empty resolves to nothing and leaves the address field alone.
    Form.Edit2->clear();
    Form.Button2->click();
    ASSERT_TRUE(WaitFor([&] { return Form.Button2->isEnabled(); }, 5000));
    EXPECT_EQ(Form.Edit1->text(), "127.0.0.1");
    // An address that cannot be parsed gives an empty host name.
    Form.Edit1->setText("no address");
    Form.Button1->click();
    ASSERT_TRUE(WaitFor([&] { return Form.Button1->isEnabled(); }, 5000));
    EXPECT_EQ(Form.Edit2->text(), "");
}

TEST_F(ToolsWindow, ClicksInTheInterfaceLists) {
    // The window is shown at a fixed size, so the cell rectangles are real areas for the synthetic
    // clicks.
    Form.resize(780, 560);
    Form.PageControl1->setCurrentIndex(2);
    Form.show();
    AddListed("1", "a", false, "1");
    AddListed("2", "b", false, "1");
    QApplication::processEvents();
    // Sends a mouse press at a cell's centre to the grid view's viewport, with the matching global
    // position.
    auto click = [](TGxGridView* view, int col, int row, Qt::MouseButton button) {
        const QPoint at = view->CellRect(col, row).center();
        QMouseEvent press(QEvent::MouseButtonPress, QPointF(at), view->viewport()->mapToGlobal(QPointF(at)),
                          button, button, Qt::NoModifier);
        QApplication::sendEvent(view->viewport(), &press);
    };
    // A left click in column 0 ticks that row and selects it; a click in column 2 selects the row
    // without ticking it.
    click(Form.DataGrid2View, 0, 1, Qt::LeftButton);
    EXPECT_TRUE(Form.DataGrid2->Cell(0, 1).GetAsBoolean());
    EXPECT_FALSE(Form.DataGrid2->Cell(0, 0).GetAsBoolean());
    EXPECT_EQ(Form.DataGrid2->SelectedRow(), 1);
    click(Form.DataGrid2View, 2, 0, Qt::LeftButton);
    EXPECT_FALSE(Form.DataGrid2->Cell(0, 0).GetAsBoolean());
    EXPECT_EQ(Form.DataGrid2->SelectedRow(), 0);

    Form.PageControl1->setCurrentIndex(3);
    for (const char* index : {"4", "5"}) {
        const int row = Form.DataGrid1->AddRow();
        Form.DataGrid1->Cell(1, row).SetAsString(index);
    }
    QApplication::processEvents();
    // A right click selects the row and opens PopupMenu1.
    click(Form.DataGrid1View, 2, 1, Qt::RightButton);
    EXPECT_EQ(Form.DataGrid1->SelectedRow(), 1);
    EXPECT_TRUE(Form.PopupMenu1->isVisible());
    Form.PopupMenu1->hide();
    // "Disable port" works on the selected row: the SET is under way, the items wait for it.
    Form.Disableport1->trigger();
    EXPECT_FALSE(Form.Disableport1->isEnabled());
    Form.FormCloseQuery();
    EXPECT_TRUE(Form.Disableport1->isEnabled());
    Form.hide();
}

TEST_F(ToolsWindow, PortSwitchWithoutARowDoesNothing) {
    // With DataGrid1 empty, neither menu item nor a click in column 10 starts a tool, and the
    // items stay enabled.
    Form.Enableport1Click();
    Form.Disableport1Click();
    Form.DataGrid1CellClick(10, 0);
    EXPECT_EQ(Form.RunningTools(), 0);
    EXPECT_TRUE(Form.Enableport1->isEnabled());
}

TEST_F(ToolsWindow, Screenshots) {
    Form.resize(780, 560);
    Form.show();
    // Sample contents fill pages 0 to 3, so each page's screenshot shows filled controls.
    Form.memShowTracert->setPlainText(
        "Tracing route to trace-target [198.18.43.2]\nover of maximum 32 hops:\n"
        "  1:      0 ms      0 ms      0 ms  hop-one[198.18.41.1]\n"
        "  2:     *         1 ms     *      [198.18.42.2]\n"
        "  3:      0 ms      0 ms      0 ms  trace-target[198.18.43.2]\n"
        "Trace complete.");
    Form.Edit1->setText("127.0.0.1");
    Form.Edit2->setText("localhost");
    Form.Memo1->setPlainText(DatedPingLine(NowDateTime(), "Reply from 127.0.0.1 bytes=32 time=0 ms") + "\n" +
                             DatedPingLine(NowDateTime(), "Destination host unreachable."));
    Form.Host_snmp_Edit2->setText("127.0.0.1");
    AddListed("1", "eth0 - Intel Ethernet - uplink", true, "1000");
    AddListed("2", "eth1 - backup", false, "0");
    AddListed("10001", "Loopback interface", false, "10");
    Form.Host_snmp_Edit->setText("127.0.0.1");
    Form.Memo5->setPlainText("Simulated switch");
    for (const char* name : {"eth0", "eth1"}) {
        const int row = Form.DataGrid1->AddRow();
        Form.DataGrid1->Cell(1, row).SetAsString(QString::number(row + 1));
        TInterfaceRow data;
        data.Name = name;
        // Row 0 is up and row 1 is down.
        data.Oper = InterfaceStatusOf(row ? "2" : "1", false);
        data.Admin = InterfaceStatusOf("1", true);
        data.Speed = "100";
        WriteInterfaceRow(*Form.DataGrid1, row, data);
    }
    for (int page = 0; page < 4; ++page) {
        Form.PageControl1->setCurrentIndex(page);
        QApplication::processEvents();
        // The grab must match the window's size; each page is saved to the temporary directory and
        // its path is printed.
        const QImage shot = Form.grab().toImage();
        EXPECT_EQ(shot.size(), Form.size());
        const QString path = QDir::tempPath() + QStringLiteral("/zt_tools_page%1.png").arg(page);
        shot.save(path);
        std::printf("screenshot: %s\n", qPrintable(path));
        // No caption is cut: every shown label and button is as wide as its text needs.
        for (QWidget* widget : Form.PageControl1->currentWidget()->findChildren<QWidget*>()) {
            if (!widget->isVisible())
                continue;
            if (auto* button = qobject_cast<QPushButton*>(widget))
                EXPECT_GE(button->width(), button->fontMetrics().horizontalAdvance(button->text()) + 8)
                    << button->objectName().toStdString();
            if (auto* label = qobject_cast<QLabel*>(widget))
                EXPECT_GE(label->width(), label->fontMetrics().horizontalAdvance(label->text()))
                    << label->objectName().toStdString();
        }
    }
    Form.hide();
}
