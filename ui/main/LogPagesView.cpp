// The log pages' widgets and handlers; statements, windows and deletes live in core/LogPages.
#include "ui/main/LogPagesView.h"

#include "core/ExceptionGuard.h"
#include "core/LangTexts.h"
#include "core/LogGrids.h"
#include "core/MonitorServices.h"
#include "core/ProgramLog.h"
#include "grid/GxColumns.h"
#include "grid/GxGrid.h"
#include "grid/widgets/GxGridView.h"
#include "platform/MessageBox.h"
#include "ui/common/Widgets.h"
#include "ui/dialogs/Calendar_f.h"
#include "ui/main/LogPageState.h"
#include "ui/main/SettingsBinding.h"
#include "ui/main/StatusView.h"
#include "ui/main/main_form.h"

#include <QCheckBox>
#include <QClipboard>
#include <QFileDialog>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

namespace {

// Creates the button through the global MakeButton and appends it to Row, so a row's buttons
// appear left to right in the order of these calls.
QPushButton* MakeButton(const char* Name, const QString& Caption, QWidget* Parent, QHBoxLayout* Row) {
    auto* button = ::MakeButton(Name, Caption, Parent);
    Row->addWidget(button);
    return button;
}

// Only the listed column indexes get a caption; columns left out keep whatever caption the grid's
// column setup gave them.
void SetHeaders(TDataGrid& Grid, std::initializer_list<std::pair<int, QString>> Headers) {
    for (const auto& [col, caption] : Headers)
        Grid.Columns().GetColumn(col)->Header().SetCaption(caption);
}

// Widths go to columns 0, 1, 2 … in list order; columns beyond the list keep their width. The
// events page passes 0 for its hidden columns 5 and 6.
void SetWidths(TDataGrid& Grid, std::initializer_list<int> Widths) {
    int col = 0;
    for (int width : Widths)
        Grid.Columns().GetColumn(col++)->SetWidth(width);
}

// Even rows that are not selected take the alternate colour.
void AlternateRows(TDataGrid& Grid) {
    // Empty cells are never recoloured. LogRowAlternates gets the row and whether it is selected,
    // so a selected row keeps the selection colour. Only the background is changed; the font
    // colour parameter is left alone.
    Grid.OnCellColoring = [](QObject*, int, int Row, TColor& CellColor, TColor&, TCellState State) {
        if ((State & csEmpty) == 0 && LogRowAlternates(Row, (State & csSelected) != 0))
            CellColor = LogAlternateRowColor;
    };
}

} // namespace

// The three grids exist before any page is built, because the page builders fill their columns.
// The seams Now, AskSaveFileName and ShowCalendar get their defaults here and can be replaced
// afterwards, since every handler calls them through the members.
TLogPagesView::TLogPagesView(TMonitorServices& Services, TLogPagesParts Parts, QObject* parent)
    : QObject(parent), FParts(std::move(Parts)), FServices(&Services),
      FLogsGrid(std::make_unique<TDataGrid>()), FSyslogGrid(std::make_unique<TDataGrid>()),
      FProgramGrid(std::make_unique<TDataGrid>()) {
    setObjectName(QStringLiteral("LogPages"));
    // Default clock: the current local time in Unix seconds, read anew at each call.
    Now = [] {
        return CurrentLocalUnixTime();
    };
    // The dialog is parented to the logs page and filters on *.txt; a cancelled dialog gives an
    // empty name, which SaveLogToFile treats as "do nothing".
    AskSaveFileName = [this] {
        return QFileDialog::getSaveFileName(FParts.TabSheet2, QString(), QString(), QStringLiteral("*.txt"));
    };
    // Nothing happens when the services have no calendar role. ViewOtherLogsClick then finds the
    // paging unchanged and leaves the page's label as it was.
    ShowCalendar = [this] {
        if (ICalendarDialog* calendar = FServices->Roles().Calendar())
            calendar->ExecCalendar(&Logs_grid(), &Sys_log_grid(), &Program_log_Grid());
    };
    CreateEventPage();
    CreateSyslogPage();
    CreateProgramLogPage();
    // OnShow of the logs page and of its three pages.
    connect(FParts.PageControl1, &QTabWidget::currentChanged, this, [this](int Index) {
        if (FParts.PageControl1->widget(Index) == FParts.TabSheet2 &&
            FParts.PageControl2->currentIndex() == 0)
            Guarded("TForm1.TabSheet2Show", [this] { TabSheet2Show(); });
    });
    // Each inner page loads its own log when it becomes current. The events page reuses the
    // TabSheet2Show handler, so both paths load the same 24-hour statement.
    connect(FParts.PageControl2, &QTabWidget::currentChanged, this, [this](int Index) {
        QWidget* page = FParts.PageControl2->widget(Index);
        if (page == FParts.TabSheet4)
            Guarded("TForm1.TabSheet2Show", [this] { TabSheet2Show(); });
        else if (page == FParts.TabSheet5)
            Guarded("TForm1.TabSheet5Show", [this] { TabSheet5Show(); });
        else if (page == FParts.TabSheet6)
            Guarded("TForm1.TabSheet6Show", [this] { TabSheet6Show(); });
    });
}

TLogPagesView::~TLogPagesView() = default;

// Grid and view get the same object name. The grid becomes read-only and selects whole rows. The
// view is a child of Parent, while the grid itself stays owned by this object's unique_ptr.
TGxGridView* TLogPagesView::CreateGridView(TDataGrid& Grid, const char* Name, QWidget* Parent) {
    Grid.setObjectName(QLatin1String(Name));
    Grid.SetOptions(Grid.Options() | goGrid | goSelectFullRow);
    Grid.SetReadOnly(true);
    auto* view = new TGxGridView(&Grid, Parent);
    view->setObjectName(QLatin1String(Name));
    return view;
}

// Any kind other than syslog or program log maps to the events grid.
TDataGrid& TLogPagesView::GridOf(TLogKind Kind) {
    switch (Kind) {
    case lkSyslog:
        return *FSyslogGrid;
    case lkProgramLog:
        return *FProgramGrid;
    default:
        return *FLogsGrid;
    }
}

// Layout from top to bottom: load-state label, grid (stretch 1, so it takes the spare height),
// then a button row whose trailing stretch keeps the buttons at the left.
void TLogPagesView::CreateEventPage() {
    QWidget* page = FParts.TabSheet4;
    auto* layout = new QVBoxLayout(page);
    CreateEventLogGridColumns(*FLogsGrid);
    SetHeaders(*FLogsGrid, {{0, QStringLiteral("#")},
                            {1, LangText(95)},
                            {2, LangText(96)},
                            {3, LangText(97)},
                            {4, LangText(98)}});
    SetWidths(*FLogsGrid, {40, 140, 160, 150, 320, 0, 0});
    // Columns 5 and 6 are created by CreateEventLogGridColumns but never shown; they are also
    // given width 0 above.
    FLogsGrid->Columns().GetColumn(5)->SetVisible(false);
    FLogsGrid->Columns().GetColumn(6)->SetVisible(false);
    // FStates is indexed by TLogKind. The label is added before the grid view so it sits above the
    // grid.
    FStates[lkEvents] = new TLogPageState(*FServices, page, "LogsLoadState");
    layout->addWidget(FStates[lkEvents]->Label);
    Logs_gridView = CreateGridView(*FLogsGrid, "Logs_grid", page);
    layout->addWidget(Logs_gridView, 1);
    auto* row = new QHBoxLayout;
    BitBtn33 = MakeButton("BitBtn33", QStringLiteral("<<"), page, row);
    BitBtn34 = MakeButton("BitBtn34", QStringLiteral(">>"), page, row);
    BitBtn13 = MakeButton("BitBtn13", LangText(102), page, row);
    BitBtn15 = MakeButton("BitBtn15", LangText(103), page, row);
    BitBtn38 = MakeButton("BitBtn38", LangText(104), page, row);
    BitBtn16 = MakeButton("BitBtn16", LangText(105), page, row);
    BitBtn32 = MakeButton("BitBtn32", LangText(106), page, row);
    row->addStretch(1);
    layout->addLayout(row);
    connect(BitBtn33, &QPushButton::clicked, this,
            [this] { Guarded("TForm1.BitBtn33Click", [this] { BitBtn33Click(); }); });
    connect(BitBtn34, &QPushButton::clicked, this,
            [this] { Guarded("TForm1.BitBtn34Click", [this] { BitBtn34Click(); }); });
    connect(BitBtn13, &QPushButton::clicked, this,
            [this] { Guarded("TForm1.BitBtn13Click", [this] { SaveLogToFile(lkEvents); }); });
    connect(BitBtn15, &QPushButton::clicked, this,
            [this] { Guarded("TForm1.BitBtn15Click", [this] { ClearCurrentLogClick(lkEvents); }); });
    connect(BitBtn38, &QPushButton::clicked, this,
            [this] { Guarded("TForm1.BitBtn38Click", [this] { ClearAllLogsClick(lkEvents); }); });
    connect(BitBtn16, &QPushButton::clicked, this,
            [this] { Guarded("TForm1.BitBtn16Click", [this] { ViewOtherLogsClick(lkEvents); }); });
    connect(BitBtn32, &QPushButton::clicked, this,
            [this] { Guarded("TForm1.BitBtn32Click", [this] { BitBtn32Click(); }); });
}

namespace {

// Says what it adds, in any language.
QPushButton* MoreButton(const char* Name, QWidget* Page) {
    // The caption is "+" followed by the page size, so it needs no language line. The button
    // starts disabled until UpdateMoreButtons finds rows held back.
    auto* button = new QPushButton(QStringLiteral("+%1").arg(LogPageRows), Page);
    button->setObjectName(QString::fromLatin1(Name));
    button->setEnabled(false);
    return button;
}

} // namespace

void TLogPagesView::CreateSyslogPage() {
    QWidget* page = FParts.TabSheet5;
    auto* layout = new QVBoxLayout(page);
    CreateSyslogGridColumns(*FSyslogGrid);
    SetHeaders(*FSyslogGrid,
               {{0, QStringLiteral("#")}, {1, LangText(95)}, {2, LangText(99)}, {3, LangText(100)}});
    SetWidths(*FSyslogGrid, {40, 140, 480, 160});
    AlternateRows(*FSyslogGrid);
    // Col and Row are captured by reference; Guarded runs the lambda before this handler returns,
    // so the references stay valid.
    FSyslogGrid->OnCellDblClick = [this](QObject*, int Col, int Row) {
        Guarded("TForm1.Sys_log_gridCellDblClick", [&] { Sys_log_gridCellDblClick(Col, Row); });
    };
    SyslogListenState = new QLabel(page);
    SyslogListenState->setObjectName(QStringLiteral("SyslogListenState"));
    SyslogListenState->setWordWrap(true);
    SyslogListenState->setStyleSheet(QStringLiteral("color: #c00000; font-weight: bold;"));
    SyslogListenState->hide();
    // Above the grid, so the row of buttons below keeps the width the languages need.
    auto* top = new QHBoxLayout;
    top->addWidget(SyslogListenState, 1);
    SyslogMore = MoreButton("SyslogMore", page);
    top->addWidget(SyslogMore, 0, Qt::AlignRight | Qt::AlignTop);
    layout->addLayout(top);
    // Order on this page: listen-state row, load-state label, grid, then the checkbox and buttons.
    FStates[lkSyslog] = new TLogPageState(*FServices, page, "SyslogLoadState");
    layout->addWidget(FStates[lkSyslog]->Label);
    Sys_log_gridView = CreateGridView(*FSyslogGrid, "Sys_log_grid", page);
    layout->addWidget(Sys_log_gridView, 1);
    auto* row = new QHBoxLayout;
    SysLog_CheckBox = new QCheckBox(LangText(108), page);
    SysLog_CheckBox->setObjectName(QStringLiteral("SysLog_CheckBox"));
    row->addWidget(SysLog_CheckBox);
    // The test button's caption is a fixed word, not a language line.
    BitBtn17 = MakeButton("BitBtn17", QStringLiteral("test"), page, row);
    BitBtn21 = MakeButton("BitBtn21", LangText(107), page, row);
    BitBtn19 = MakeButton("BitBtn19", LangText(102), page, row);
    BitBtn18 = MakeButton("BitBtn18", LangText(103), page, row);
    BitBtn39 = MakeButton("BitBtn39", LangText(104), page, row);
    BitBtn20 = MakeButton("BitBtn20", LangText(105), page, row);
    row->addStretch(1);
    layout->addLayout(row);
    // Released, not toggled: loading the settings sets the box without switching anything.
    connect(SysLog_CheckBox, &QCheckBox::clicked, this,
            [this] { Guarded("TForm1.SysLog_CheckBoxMouseUp", [this] { SysLog_CheckBoxMouseUp(); }); });
    connect(BitBtn17, &QPushButton::clicked, this,
            [this] { Guarded("TForm1.BitBtn17Click", [this] { BitBtn17Click(); }); });
    connect(BitBtn21, &QPushButton::clicked, this,
            [this] { Guarded("TForm1.BitBtn21Click", [this] { BitBtn21Click(); }); });
    connect(BitBtn19, &QPushButton::clicked, this,
            [this] { Guarded("TForm1.BitBtn19Click", [this] { SaveLogToFile(lkSyslog); }); });
    connect(BitBtn18, &QPushButton::clicked, this,
            [this] { Guarded("TForm1.BitBtn18Click", [this] { ClearCurrentLogClick(lkSyslog); }); });
    connect(BitBtn39, &QPushButton::clicked, this,
            [this] { Guarded("TForm1.BitBtn39Click", [this] { ClearAllLogsClick(lkSyslog); }); });
    connect(BitBtn20, &QPushButton::clicked, this,
            [this] { Guarded("TForm1.BitBtn20Click", [this] { ViewOtherLogsClick(lkSyslog); }); });
    connect(SyslogMore, &QPushButton::clicked, this,
            [this] { Guarded("TForm1.SyslogMoreClick", [this] { SyslogMoreClick(); }); });
}

void TLogPagesView::CreateProgramLogPage() {
    QWidget* page = FParts.TabSheet6;
    auto* layout = new QVBoxLayout(page);
    CreateProgramLogGridColumns(*FProgramGrid);
    SetHeaders(*FProgramGrid, {{0, QStringLiteral("#")}, {1, LangText(95)}, {2, LangText(101)}});
    SetWidths(*FProgramGrid, {40, 140, 600});
    AlternateRows(*FProgramGrid);
    ProgramLogMore = MoreButton("ProgramLogMore", page);
    // This page has no listen state, so its "more" button sits alone at the right above the
    // load-state label.
    layout->addWidget(ProgramLogMore, 0, Qt::AlignRight);
    FStates[lkProgramLog] = new TLogPageState(*FServices, page, "ProgramLogLoadState");
    layout->addWidget(FStates[lkProgramLog]->Label);
    Program_log_GridView = CreateGridView(*FProgramGrid, "Program_log_Grid", page);
    layout->addWidget(Program_log_GridView, 1);
    auto* row = new QHBoxLayout;
    BitBtn24 = MakeButton("BitBtn24", LangText(102), page, row);
    BitBtn26 = MakeButton("BitBtn26", LangText(103), page, row);
    BitBtn40 = MakeButton("BitBtn40", LangText(104), page, row);
    BitBtn27 = MakeButton("BitBtn27", LangText(105), page, row);
    row->addStretch(1);
    layout->addLayout(row);
    connect(BitBtn24, &QPushButton::clicked, this,
            [this] { Guarded("TForm1.BitBtn24Click", [this] { SaveLogToFile(lkProgramLog); }); });
    connect(BitBtn26, &QPushButton::clicked, this,
            [this] { Guarded("TForm1.BitBtn26Click", [this] { ClearCurrentLogClick(lkProgramLog); }); });
    connect(BitBtn40, &QPushButton::clicked, this,
            [this] { Guarded("TForm1.BitBtn40Click", [this] { ClearAllLogsClick(lkProgramLog); }); });
    connect(BitBtn27, &QPushButton::clicked, this,
            [this] { Guarded("TForm1.BitBtn27Click", [this] { ViewOtherLogsClick(lkProgramLog); }); });
    connect(ProgramLogMore, &QPushButton::clicked, this,
            [this] { Guarded("TForm1.ProgramLogMoreClick", [this] { ProgramLogMoreClick(); }); });
}

// Ties the checkbox to the services' SysLog_CheckBox setting; it must run after CreateSyslogPage
// has created the box.
void TLogPagesView::FormCreate() {
    BindCheckBox(*SysLog_CheckBox, FServices->Settings(), &TSettings::SysLog_CheckBox);
}

TSyslogServer& TLogPagesView::Server() {
    return FServices->SyslogServer();
}

void TLogPagesView::TabSheet2Show() {
    // A held page tries again with the 24 hours up to the moment it can read.
    LoadPage(lkEvents, [this] { return EventDays.Shown(Now()); });
}

void TLogPagesView::TabSheet5Show() {
    LoadPage(lkSyslog, [this] { return Last24HoursStatement(lkSyslog, Now()); });
}

// Statement is called at each try, not once. When the file is held, TLogPageState skips the
// lambda, shows the hold, and keeps the lambda for its retry timer. The "more" buttons are updated
// after every real load, retries included.
void TLogPagesView::LoadPage(TLogKind Kind, std::function<TLogStatement()> Statement) {
    StateOf(Kind).Load([this, Kind, Statement = std::move(Statement)] {
        const QString error = LoadLogGrid(Kind, Statement(), GridOf(Kind));
        UpdateMoreButtons();
        return error;
    });
}

// When the last paging of this kind belongs to another grid, nothing happens. Otherwise the load
// state shows that paging's error, and the reload repeats its statement, copied into the lambda at
// this moment.
void TLogPagesView::SayLastLoad(TLogKind Kind) {
    const TLogPaging& last = LogPaging(Kind);
    if (last.Grid == &GridOf(Kind))
        StateOf(Kind).Loaded(last.Error, [this, Kind, Statement = last.Statement] {
            const QString error = LoadLogGrid(Kind, Statement, GridOf(Kind));
            UpdateMoreButtons();
            return error;
        });
}

// The statement is copied once here, so a retry repeats exactly the last query rather than a fresh
// 24 hours.
void TLogPagesView::ReloadPage(TLogKind Kind) {
    const TLogPaging& last = LogPaging(Kind);
    if (last.Grid != &GridOf(Kind))
        return;
    LoadPage(Kind, [Statement = last.Statement] { return Statement; });
}

void TLogPagesView::SyslogMoreClick() {
    // The page's label is updated only when LoadMoreLogRows reports true; the button state is
    // refreshed either way.
    if (LoadMoreLogRows(lkSyslog, *FSyslogGrid))
        SayLastLoad(lkSyslog);
    UpdateMoreButtons();
}

void TLogPagesView::ProgramLogMoreClick() {
    if (LoadMoreLogRows(lkProgramLog, *FProgramGrid))
        SayLastLoad(lkProgramLog);
    UpdateMoreButtons();
}

// Each button is enabled only while LogRowsHeldBack reports more rows for its own grid.
void TLogPagesView::UpdateMoreButtons() {
    SyslogMore->setEnabled(LogRowsHeldBack(lkSyslog, *FSyslogGrid));
    ProgramLogMore->setEnabled(LogRowsHeldBack(lkProgramLog, *FProgramGrid));
}

void TLogPagesView::TabSheet6Show() {
    LoadPage(lkProgramLog, [this] { return Last24HoursStatement(lkProgramLog, Now()); });
}

void TLogPagesView::BitBtn33Click() {
    // The old rows are cleared before the load, so a held or failed load leaves an empty grid
    // rather than the previous day under the new day's label.
    FLogsGrid->ClearRows();
    // EventDays.Back is called once per click and its statement is captured, so a retry reloads
    // that same day without stepping again. BitBtn34Click does the same going forward.
    LoadPage(lkEvents, [Statement = EventDays.Back(Now())] { return Statement; });
}

void TLogPagesView::BitBtn34Click() {
    FLogsGrid->ClearRows();
    LoadPage(lkEvents, [Statement = EventDays.Forward(Now())] { return Statement; });
}

void TLogPagesView::SaveLogToFile(TLogKind Kind) {
    const QString file = AskSaveFileName();
    if (file.isEmpty())
        return;
    // The grid is written to the chosen file with ',' and '|' as the characters passed to
    // SaveToTextFile.
    GridOf(Kind).SaveToTextFile(file, u',', 1, u'|');
}

void TLogPagesView::ClearCurrentLogClick(TLogKind Kind) {
    // Rows the delete could not take are shown again rather than an empty page.
    if (!ClearCurrentLog(Kind, GridOf(Kind), Now()))
        ReloadPage(Kind);
    UpdateMoreButtons();
}

void TLogPagesView::ClearAllLogsClick(TLogKind Kind) {
    if (!ClearAllLogs(Kind, GridOf(Kind)))
        ReloadPage(Kind);
    UpdateMoreButtons();
}

void TLogPagesView::ViewOtherLogsClick(TLogKind Kind) {
    CalendarMode = Kind;
    // Taken by value because LogPaging returns a reference to stored state that the day picker may
    // overwrite. A reference here would always compare equal to after.
    const TLogPaging before = LogPaging(Kind);
    ShowCalendar();
    // The day picker may have filled the page's grid with a day (its first page): the page says how
    // that load went.
    const TLogPaging& after = LogPaging(Kind);
    // A load counts as new only when it targets this page's grid and its SQL, its bound values or
    // its error differ from before. A picker closed without choosing leaves the label untouched.
    if (after.Grid == &GridOf(Kind) &&
        (after.Statement.SQL != before.Statement.SQL || after.Statement.Values != before.Statement.Values ||
         after.Error != before.Error))
        SayLastLoad(Kind);
    UpdateMoreButtons();
}

void TLogPagesView::BitBtn32Click() {
    CopyWideTextToClipboard(EventLogClipboardText(*FLogsGrid));
}

void TLogPagesView::BitBtn21Click() {
    LoadPage(lkSyslog, [] { return SyslogShowAllStatement(); });
}

void TLogPagesView::Sys_log_gridCellDblClick(int Col, int Row) {
    // KeepSyslogSender receives the syslog grid and the clicked cell.
    KeepSyslogSender(*FSyslogGrid, Col, Row);
}

void TLogPagesView::LookSyslog1Click() {
    TDataGrid& hosts = FServices->DataGrid1();
    const int row = hosts.SelectedRow();
    // No selection (a negative row) or a stale index past the row count does nothing.
    if (row < 0 || row >= hosts.RowCount())
        return;
    // The host's address is read as text from its "IP" column.
    ShowHostSyslog(hosts.Cell(u"IP", row).GetAsString());
}

void TLogPagesView::ShowHostSyslog(const QString& Address) {
    // Showing the pages loads their 24 hours first; the host's rows replace them.
    FParts.PageControl1->setCurrentWidget(FParts.TabSheet2);
    FParts.PageControl2->setCurrentWidget(FParts.TabSheet5);
    LoadPage(lkSyslog, [Address] { return HostSyslogStatement(Address); });
}

void TLogPagesView::SysLog_CheckBoxMouseUp() {
    // Settings are saved before the server is switched, so the saved option already matches the
    // box. SaveSettings may be unset, and is then skipped.
    if (FParts.SaveSettings)
        FParts.SaveSettings();
    // A failed start shows its reason in a message box as well as in the label above the grid.
    const TSyslogStartResult result = StartSyslogServer();
    if (!result.Ok)
        ShowMessageBox(result.Reason);
}

TSyslogStartResult TLogPagesView::StartSyslogServer() {
    // The server's enabled flag follows the box in both directions. When the box is off, the
    // result stays Ok with an empty reason and the server is stopped.
    const bool on = SysLog_CheckBox->isChecked();
    Server().SetEnabled(on);
    TSyslogStartResult result{true, 0, QString()};
    if (on)
        result = Server().Start(FAddress, FPort);
    else
        Server().Stop();
    ShowListenState(result);
    return result;
}

void TLogPagesView::ShowListenState(const TSyslogStartResult& Result) {
    // The text is set even on success; the label is visible only while the result is not Ok, so an
    // old reason disappears once a start succeeds.
    SyslogListenState->setText(Result.Reason);
    SyslogListenState->setVisible(!Result.Ok);
}

void TLogPagesView::StopSyslogServer() {
    Server().Stop();
}

void TLogPagesView::SetSyslogEndpoint(const std::string& Address, int Port) {
    FAddress = Address;
    FPort = Port;
}

void TLogPagesView::BitBtn17Click() {
    // Port 0 (tests) means the port the listener was given.
    SendSyslogTestMessage("127.0.0.1", FPort == 0 ? Server().BoundPort() : FPort);
}

// The main window's side: the view is built with the pages.
void TForm1::CreateLogPages() {
    TLogPagesParts parts;
    parts.PageControl1 = PageControl1;
    parts.TabSheet2 = TabSheet2;
    parts.PageControl2 = PageControl2;
    parts.TabSheet4 = TabSheet4;
    parts.TabSheet5 = TabSheet5;
    parts.TabSheet6 = TabSheet6;
    // The view reaches the main window's settings saving only through this callback.
    parts.SaveSettings = [this] {
        SaveSettings();
    };
    // The view is created without a Qt parent, so its lifetime is that of FLogPages. FServices
    // must be set before this call.
    FLogPages = std::make_unique<TLogPagesView>(*FServices, std::move(parts));
}

void TForm1::StartSyslogServer() {
    const TSyslogStartResult result = FLogPages->StartSyslogServer();
    // On failure, the settings loader's path reports the reason to the status view too, besides
    // the label the view sets itself.
    if (!result.Ok)
        FStatus->ShowSyslogListenFailure(result.Reason);
}
