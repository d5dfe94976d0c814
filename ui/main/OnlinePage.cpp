// The online monitoring page's widgets and handlers; the refresh itself is core/OnlineMonitor.
#include "ui/main/OnlinePage.h"

#include "core/AlertPopupLogic.h"
#include "core/ExceptionGuard.h"
#include "core/LangTexts.h"
#include "core/OnlineMonitor.h"
#include "core/SettingsModel.h"
#include "grid/GxGrid.h"
#include "grid/widgets/GxGridView.h"
#include "ui/main/HostActions.h"
#include "ui/main/HostPageView.h"
#include "ui/main/LanguageTargets.h"
#include "ui/main/SettingsBinding.h"

#include <QCheckBox>
#include <QEvent>
#include <QFontMetrics>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QSpinBox>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <QVBoxLayout>

namespace {

// The tree's two images: 0 a plain group, 1 a group with a down host.
QIcon GroupImage(int Index) {
    // Draws a 16x16 rounded rectangle at run time, with a different fill for index 1. Each call
    // builds a new pixmap, so ShowGroupImages asks for one only when an item's image changes.
    QPixmap picture(16, 16);
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QColor(0x40, 0x40, 0x40));
    painter.setBrush(Index == 1 ? QColor(0xE0, 0x20, 0x20) : QColor(0xE8, 0xC8, 0x60));
    painter.drawRoundedRect(QRectF(1.5, 3.5, 13, 10), 2, 2);
    return QIcon(picture);
}

} // namespace

// Builds the page: a group box holding the label, the grid view, a controls row and the context
// menu. The timers get intervals here, but only FormCreate starts them, after the settings are
// bound.
TOnlinePage::TOnlinePage(QWidget& Page, TParts Parts) : FParts(std::move(Parts)) {
    auto* pageLayout = new QVBoxLayout(&Page);
    GroupBox5 = new QGroupBox(&Page);
    GroupBox5->setObjectName(QStringLiteral("GroupBox5"));
    pageLayout->addWidget(GroupBox5);
    auto* box = new QVBoxLayout(GroupBox5);

    // The page owns the grid; the view gets a raw pointer to it.
    DownGrid = std::make_unique<TDataGrid>();
    DownGrid->setObjectName(QStringLiteral("DownGrid"));
    CreateDownGridColumns(*DownGrid);
    DownGridView = new TGxGridView(DownGrid.get(), GroupBox5);
    DownGridView->setObjectName(QStringLiteral("DownGrid"));
    // A custom policy, so the customContextMenuRequested handler below can pick the row before
    // PopupMenu1 shows.
    DownGridView->setContextMenuPolicy(Qt::CustomContextMenu);
    // The viewport's own resize: its width is final by then.
    FViewport = DownGridView->viewport();
    FViewport->installEventFilter(this);
    Label20 = new QLabel(GroupBox5);
    Label20->setObjectName(QStringLiteral("Label20"));
    Label20->setTextFormat(Qt::PlainText);
    box->addWidget(Label20);
    box->addWidget(DownGridView, 1);
    // Grid callbacks run inside Guarded under TForm1 handler names, so an exception in a handler
    // does not escape the grid.
    DownGrid->OnSelectCell = [this](QObject*, int Col, int Row) {
        Guarded("TForm1.DownGridSelectCell", [&] { DownGridSelectCell(Col, Row); });
    };
    DownGrid->OnCellDblClick = [this](QObject*, int Col, int Row) {
        Guarded("TForm1.DownGridCellDblClick", [&] { DownGridCellDblClick(Col, Row); });
    };

    auto* row = new QHBoxLayout;
    AutoUpdate_CheckBox1 = new QCheckBox(GroupBox5);
    AutoUpdate_CheckBox1->setObjectName(QStringLiteral("AutoUpdate_CheckBox1"));
    // Defaults of auto-update on and 30 seconds (range 1 to 10000). FormCreate's bindings may
    // replace them with the saved settings.
    AutoUpdate_CheckBox1->setChecked(true);
    SpinEdit1 = new QSpinBox(GroupBox5);
    SpinEdit1->setObjectName(QStringLiteral("SpinEdit1"));
    SpinEdit1->setRange(1, 10000);
    SpinEdit1->setValue(30);
    Label19 = new QLabel(GroupBox5);
    Label19->setObjectName(QStringLiteral("Label19"));
    BitBtn35 = new QPushButton(GroupBox5);
    BitBtn35->setObjectName(QStringLiteral("BitBtn35"));
    BitBtn35->setAutoDefault(false);
    row->addWidget(AutoUpdate_CheckBox1);
    row->addWidget(SpinEdit1);
    row->addWidget(Label19);
    row->addStretch(1);
    row->addWidget(BitBtn35);
    box->addLayout(row);
    // The refresh button runs the same Timer7Timer as the timer, so a manual refresh also takes
    // the interval from SpinEdit1.
    connect(BitBtn35, &QPushButton::clicked, this,
            [this] { Guarded("TForm1.Timer7Timer", [this] { Timer7Timer(); }); });

    PopupMenu1 = new QMenu(DownGridView);
    PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
    // Adds an untitled action (TranslateCaptions sets the text), names it, and connects it to the
    // member handler inside Guarded under that name. The name is a string literal, so capturing
    // the pointer is fine.
    auto item = [this](const char* Name, void (TOnlinePage::*Handler)()) {
        QAction* action = PopupMenu1->addAction(QString());
        action->setObjectName(QLatin1String(Name));
        connect(action, &QAction::triggered, this,
                [this, Name, Handler] { Guarded(Name, [&] { (this->*Handler)(); }); });
        return action;
    };
    MenuItem2 = item("MenuItem2", &TOnlinePage::MenuItem2Click);
    MenuItem3 = item("MenuItem3", &TOnlinePage::MenuItem3Click);
    MenuItem4 = item("MenuItem4", &TOnlinePage::MenuItem4Click);
    MenuItem5 = item("MenuItem5", &TOnlinePage::MenuItem5Click);
    MenuItem6 = item("MenuItem6", &TOnlinePage::MenuItem6Click);
    MenuItem7 = item("MenuItem7", &TOnlinePage::MenuItem7Click);
    MenuItem8 = item("MenuItem8", &TOnlinePage::MenuItem8Click);
    // The separator sets MenuItem1 apart, below the other items.
    PopupMenu1->addSeparator();
    MenuItem1 = item("MenuItem1", &TOnlinePage::MenuItem1Click);
    connect(PopupMenu1, &QMenu::aboutToShow, this, [this] {
        Guarded("TForm1.PopupMenu2Popup", [this] {
            // The host menu's popup hook runs only if the parts supply one.
            if (FParts.PopupMenu2Popup)
                FParts.PopupMenu2Popup();
        });
    });
    connect(DownGridView, &QWidget::customContextMenuRequested, this, [this](const QPoint& At) {
        // The row under the pointer becomes the chosen one before the menu shows.
        const QPoint cell = DownGridView->GetCellAt(At);
        // A click below the last row or outside every row keeps the previous choice. The column is
        // clamped to 0 when the point is left of every cell.
        if (cell.y() >= 0 && cell.y() < DownGrid->RowCount())
            DownGrid->SelectCell(std::max(cell.x(), 0), cell.y());
        PopupMenu1->popup(DownGridView->mapToGlobal(At));
    });

    // 30000 ms matches SpinEdit1's default of 30 seconds. From the first refresh on, the interval
    // follows the spin box. Timer8 keeps Timer7 in step with the checkbox every 5 seconds.
    Timer7.setInterval(30000);
    Timer8.setInterval(5000);
    connect(&Timer7, &QTimer::timeout, this,
            [this] { Guarded("TForm1.Timer7Timer", [this] { Timer7Timer(); }); });
    connect(&Timer8, &QTimer::timeout, this,
            [this] { Guarded("TForm1.Timer8Timer", [this] { Timer8Timer(); }); });
    TranslateCaptions();
}

TOnlinePage::~TOnlinePage() {
    // The view stays with the page's widgets and follows the grid's end; a resize it makes then
    // must not reach this half-gone page.
    if (FViewport)
        FViewport->removeEventFilter(this);
}

void TOnlinePage::FormCreate(TSettingsModel& Settings) {
    BindCheckBox(*AutoUpdate_CheckBox1, Settings, &TSettings::AutoUpdate_CheckBox1);
    BindSpinBox(*SpinEdit1, Settings, &TSettings::SpinEdit1);
    // The bindings come first, so Timer8's first check already sees the saved auto-update state.
    Timer7.start();
    Timer8.start();
}

void TOnlinePage::TranslateCaptions() {
    GroupBox5->setTitle(LangText(17));
    AutoUpdate_CheckBox1->setText(LangText(54));
    Label19->setText(LangText(55));
    Label20->setText(LangText(57));
    BitBtn35->setText(LangText(56));
    MenuItem2->setText(LangText(252));
    MenuItem3->setText(LangText(254));
    MenuItem4->setText(LangText(255));
    MenuItem5->setText(LangText(256));
    MenuItem6->setText(LangText(259));
    MenuItem7->setText(LangText(260));
    MenuItem8->setText(LangText(261));
    MenuItem1->setText(LangText(32));
    // Each pair is a grid column and the language line of its caption.
    const std::pair<int, int> headers[] = {{1, 47}, {4, 49}, {5, 52}, {9, 50}, {12, 45}, {18, 51}, {19, 53}};
    // The view's own font is used, so the widths match the text as drawn.
    const QFontMetrics metrics(DownGridView->font());
    for (const auto& [column, line] : headers) {
        TGxCustomColumn* shown = DownGrid->Columns().GetColumn(column);
        shown->Header().SetCaption(LangText(line));
        // Wide enough for its caption, except the description, which takes the rest.
        if (column != OnlineColumn::Description)
            WidenColumnFor(*shown, metrics, LangText(line));
    }
    // These two columns are not in the list above; each is sized by its own helper.
    WidenDateColumn(*DownGrid->Columns().GetColumn(OnlineColumn::LastDown), metrics);
    WidenDownTimeColumn(*DownGrid->Columns().GetColumn(OnlineColumn::DownTime), metrics);
}

void TOnlinePage::Timer7Timer() {
    // The new interval takes effect from the next tick; for example, 45 seconds gives 45000 ms.
    Timer7.setInterval(SpinEdit1->value() * 1000);
    const int current = DownGrid->SelectedRow();
    // The chosen host's Kod is read before the refresh, because the refresh rewrites the rows.
    if (current >= 0 && current < DownGrid->RowCount())
        DownGridRow = DownGrid->CellText(OnlineColumn::Kod, current);
    static const TGroupTree noNodes;
    const TGroupTree& tree = FParts.GroupTree ? FParts.GroupTree() : noNodes;
    // Without a Hosts grid, the grid is left as it is and every node gets image 0, one entry per
    // tree node.
    FImages = FParts.Hosts ? RefreshOnlineGrid(*FParts.Hosts, *DownGrid, tree, CurrentOnlineStatusWords())
                           : std::vector<int>(tree.size(), 0);
    // The chosen host stays chosen wherever the refresh put it.
    const int again = FindOnlineRowByKod(*DownGrid, DownGridRow);
    // A host no longer listed gives -1: the selection stays where the refresh left it, and
    // DownGridRow keeps the old Kod, so ChosenText returns empty text for the menu.
    if (again >= 0)
        DownGrid->SelectCell(std::max(DownGrid->SelectedColumn(), 0), again);
    ShowGroupImages();
}

void TOnlinePage::GroupTreeChanged() {
    static const TGroupTree noNodes;
    // Recomputes the images from the rows already in the grid, without refreshing them, using the
    // current Down status word.
    FImages = OnlineGroupImages(*DownGrid, FParts.GroupTree ? FParts.GroupTree() : noNodes,
                                CurrentOnlineStatusWords().Down);
    ShowGroupImages();
}

void TOnlinePage::ShowGroupImages() {
    if (!FParts.TreeView1)
        return;
    // The images follow the tree's node list, which need not be in the tree's order (the loaded
    // list is in the groups' stored order): each item finds its node by its record.
    static const TGroupTree noNodes;
    const TGroupTree& tree = FParts.GroupTree ? FParts.GroupTree() : noNodes;
    QHash<const TGroupNodeRecord*, int> imageOf;
    // The loop is bounded by both sizes, so nodes added since the last refresh, and items with no
    // matching record, get image 0.
    for (size_t node = 0; node < tree.size() && node < FImages.size(); ++node)
        imageOf.insert(tree[node].Record.get(), FImages[node]);
    for (QTreeWidgetItemIterator it(FParts.TreeView1); *it; ++it) {
        const int image = imageOf.value(THostPageView::NodeRecord(*it).get(), 0);
        // Items whose stored image already matches keep their icon, so unchanged groups are not
        // redrawn on each refresh.
        if ((*it)->data(0, Qt::UserRole + 1) == image)
            continue;
        (*it)->setData(0, Qt::UserRole + 1, image);
        (*it)->setIcon(0, GroupImage(image));
    }
}

void TOnlinePage::Timer8Timer() {
    // Timer7 is only started when it is inactive, so the first refresh after the box is checked
    // again comes one full interval later, not at once.
    if (!AutoUpdate_CheckBox1->isChecked())
        Timer7.stop();
    else if (!Timer7.isActive())
        Timer7.start();
}

void TOnlinePage::DownGridSelectCell(int, int Row) {
    // The Kod is recorded rather than the row index, so the choice survives a refresh that
    // reorders the rows. Rows out of range are ignored.
    if (Row >= 0 && Row < DownGrid->RowCount())
        DownGridRow = DownGrid->CellText(OnlineColumn::Kod, Row);
}

void TOnlinePage::DownGridCellDblClick(int, int Row) {
    // Selects first, so DownGridRow names the clicked row's host before ShowHost is asked.
    DownGridSelectCell(0, Row);
    if (HostActions().ShowHost && !DownGridRow.isEmpty())
        HostActions().ShowHost(DownGridRow, true);
}

bool TOnlinePage::eventFilter(QObject* Watched, QEvent* Event) {
    // Compared by address only: while the view is destroyed its viewport still sends events.
    if (FViewport && Watched == FViewport && Event->type() == QEvent::Resize)
        Guarded("TForm1.DownGridResize", [this] { DownGridResize(); });
    // The event is passed on, never consumed, so the viewport still handles its own resize.
    return QObject::eventFilter(Watched, Event);
}

void TOnlinePage::DownGridResize() {
    TGxCustomColumn* description = DownGrid->Columns().GetColumn(OnlineColumn::Description);
    // OnlineDescriptionWidth works from the description's current width, the viewport width and
    // the total visible column width. The result is then raised to the column's minimum and its
    // caption's fit.
    const int width = OnlineDescriptionWidth(description->Width(), FViewport->width(),
                                             DownGrid->Columns().TotalVisibleWidth());
    // Never narrower than its caption: the row then scrolls sideways instead.
    const int caption = DownGridView->BestFitWidth(OnlineColumn::Description, bfHeaderOnly, true);
    description->SetWidth(std::max({width, description->MinWidth(), caption}));
}

QString TOnlinePage::ChosenText(int Column) const {
    // Searches by Kod on every call. Each menu handler that reads several cells therefore searches
    // once per cell, and gets empty text once the host has left the grid.
    const int row = FindOnlineRowByKod(*DownGrid, DownGridRow);
    return row >= 0 ? DownGrid->CellText(Column, row) : QString();
}

void TOnlinePage::MenuItem2Click() {
    const QString url = ExploreUrl(ChosenText(OnlineColumn::Address));
    // An empty address, or one ExploreUrl turns into an empty URL, opens nothing.
    if (!url.isEmpty() && HostActions().OpenUrl)
        HostActions().OpenUrl(url);
}

void TOnlinePage::MenuItem3Click() {
    // An empty Kod means no chosen host, and then the action is skipped.
    if (!ChosenText(OnlineColumn::Kod).isEmpty() && HostActions().PingHost)
        HostActions().PingHost(ChosenText(OnlineColumn::Address), ChosenText(OnlineColumn::Host));
}

void TOnlinePage::MenuItem4Click() {
    if (!ChosenText(OnlineColumn::Kod).isEmpty() && HostActions().TraceRoute)
        HostActions().TraceRoute(ChosenText(OnlineColumn::Address), ChosenText(OnlineColumn::Host), true);
}

void TOnlinePage::MenuItem5Click() {
    if (!ChosenText(OnlineColumn::Kod).isEmpty() && HostActions().SnmpCheck)
        HostActions().SnmpCheck(ChosenText(OnlineColumn::Address), ChosenText(OnlineColumn::Community));
}

void TOnlinePage::MenuItem6Click() {
    const QString address = SafeHostArgument(ChosenText(OnlineColumn::Address));
    // If SafeHostArgument returns an empty string, no telnet session is started.
    if (!address.isEmpty() && HostActions().Telnet)
        HostActions().Telnet(address);
}

void TOnlinePage::MenuItem7Click() {
    const QString kod = ChosenText(OnlineColumn::Kod);
    // The log view is opened by the host's Kod, not its address.
    if (!kod.isEmpty() && HostActions().OpenLogs)
        HostActions().OpenLogs(kod);
}

void TOnlinePage::MenuItem8Click() {
    if (!ChosenText(OnlineColumn::Kod).isEmpty() && HostActions().ViewSyslog)
        HostActions().ViewSyslog(ChosenText(OnlineColumn::Address));
}

void TOnlinePage::MenuItem1Click() {
    // The host table's "View Log", for the online row's host rather than the host table's row.
    MenuItem7Click();
}
