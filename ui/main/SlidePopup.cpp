// The alert popups' shared window: layout, slide in and out, stacking, buttons and menu.
#include "ui/main/SlidePopup.h"

#include "core/AlertPopupLogic.h"
#include "core/ExceptionGuard.h"
#include "core/HostGridColumns.h"
#include "core/LangTexts.h"
#include "grid/GxGrid.h"
#include "grid/widgets/GxGridView.h"
#include "ui/main/HostActions.h"

#include <QClipboard>
#include <QEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QVBoxLayout>

#include <algorithm>

bool DownAlertStacked = false;
bool UpAlertStacked = false;

namespace {

// Draws the close mark as a 12×12 transparent pixmap with two antialiased 2-pixel lines, from
// (2,2) to (9,9) and from (9,2) to (2,9). The constructor and the Leave event draw it in dark
// grey, and hovering over Label3 redraws it in red.
QPixmap CloseMark(const QColor& Colour) {
    QPixmap pix(12, 12);
    pix.fill(Qt::transparent);
    QPainter p(&pix);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(Colour, 2));
    p.drawLine(2, 2, 9, 9);
    p.drawLine(9, 2, 2, 9);
    return pix;
}

// Placement, sliding and width limits all use the primary screen. It can be null, so every caller
// checks it and falls back to a fixed rectangle or width.
QScreen* PopupScreen() {
    return QGuiApplication::primaryScreen();
}

} // namespace

// Down selects the variant: its column set, heading text, red heading and clipboard format.
// WA_ShowWithoutActivating lets the popup appear without taking keyboard focus from the window in
// use.
TSlidePopup::TSlidePopup(bool Down, QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint),
      ShowGrid(std::make_unique<TDataGrid>()), FDown(Down) {
    setAttribute(Qt::WA_ShowWithoutActivating);
    // The height stays fixed from here on. Only FitToList changes the width afterwards.
    setFixedSize(AlertPopupWidth, AlertPopupHeight);
    setAutoFillBackground(true);
    CreateAlertGridColumns(*ShowGrid, Down);
    ShowGrid->SetOptions(ShowGrid->Options() | goSelectFullRow);
    ShowGrid->SetReadOnly(true);
    // Captions are matched to columns by name. A name that has no column in this variant's set
    // gets a null from ColumnByName and is skipped. Only the columns visible now go into
    // FListColumns, which is the set FitToList measures and may hide.
    const std::pair<const char*, QString> headers[] = {
        {AlertColumn::Num_k, LangText(AlertNumberHeaderLine)},
        {AlertColumn::Host, LangText(AlertHostHeaderLine)},
        {AlertColumn::Description_, LangText(AlertDescriptionHeaderLine)},
        {AlertColumn::ID_, QStringLiteral("ID")},
        {AlertColumn::Time_d, LangText(AlertTimeHeaderLine)},
        {AlertColumn::State_, LangText(AlertStateHeaderLine)}};
    for (const auto& [name, caption] : headers) {
        if (TGxCustomColumn* column = ShowGrid->Columns().ColumnByName(QLatin1String(name))) {
            column->Header().SetCaption(caption);
            if (column->Visible())
                FListColumns.push_back(column);
        }
    }

    Label2 = new QLabel(this);
    Label2->setObjectName(QStringLiteral("Label2"));
    Label2->setText(LangText(Down ? AlertDownHeadingLine : AlertUpHeadingLine));
    QFont bold = Label2->font();
    bold.setBold(true);
    Label2->setFont(bold);
    if (Down) {
        Label2->setStyleSheet(QStringLiteral("color: #ff0000"));
    }
    Label3 = new QLabel(this);
    Label3->setObjectName(QStringLiteral("Label3"));
    Image6 = new QLabel(this);
    Image6->setObjectName(QStringLiteral("Image6"));
    Image6->setPixmap(CloseMark(Qt::darkGray));
    Label3->setText(QStringLiteral("x"));
    Label3->setCursor(Qt::PointingHandCursor);
    // Label3 and Label1 are handled as click targets through eventFilter. Mouse tracking on Label3
    // delivers MouseMove without a pressed button, which keeps the mark red while the pointer
    // rests on it.
    Label3->installEventFilter(this);
    Label3->setMouseTracking(true);
    Label1 = new QLabel(this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setCursor(Qt::PointingHandCursor);
    Label1->installEventFilter(this);

    ShowGridView = new TGxGridView(ShowGrid.get(), this);
    ShowGridView->setObjectName(QStringLiteral("ShowGrid"));
    ShowGridView->setContextMenuPolicy(Qt::CustomContextMenu);
    // The column argument is ignored: a click anywhere in a row opens that row's host.
    ShowGrid->OnCellClick = [this](QObject*, int col, int row) {
        ShowGridCellClick(col, row);
    };

    BitBtn6 = new QPushButton(LangText(AlertSoundOffButtonLine), this);
    BitBtn6->setObjectName(QStringLiteral("BitBtn6"));
    BitBtn1 = new QPushButton(LangText(AlertCloseButtonLine), this);
    BitBtn1->setObjectName(QStringLiteral("BitBtn1"));
    BitBtn2 = new QPushButton(LangText(AlertCopyButtonLine), this);
    BitBtn2->setObjectName(QStringLiteral("BitBtn2"));
    for (QPushButton* b : {BitBtn6, BitBtn1, BitBtn2}) {
        b->setFocusPolicy(Qt::NoFocus);
        // Three captions side by side in a narrow window: the style's wide padding would cut the last.
        b->setStyleSheet(QStringLiteral("QPushButton { padding: 2px 4px; }"));
    }
    // Each handler runs inside Guarded under a name that identifies it, so a failure is reported
    // against that handler.
    connect(BitBtn6, &QPushButton::clicked, this,
            [this] { Guarded("TAlert_window.BitBtn6Click", [this] { BitBtn6Click(); }); });
    connect(BitBtn1, &QPushButton::clicked, this,
            [this] { Guarded("TAlert_window.BitBtn1Click", [this] { BitBtn1Click(); }); });
    connect(BitBtn2, &QPushButton::clicked, this,
            [this] { Guarded("TAlert_window.BitBtn2Click", [this] { BitBtn2Click(); }); });

    PopupMenu2 = new QMenu(this);
    PopupMenu2->setObjectName(QStringLiteral("PopupMenu2"));
    // All four menu entries act on the selected row through CurrentKod, not on the row under the
    // pointer.
    PopupMenu2
        ->addAction(LangText(252), this,
                    [this] { Guarded("Explorehost1Click", [this] { Explorehost1Click(); }); })
        ->setObjectName(QStringLiteral("Explorehost1"));
    PopupMenu2->addAction(LangText(13), this, [this] { Guarded("Logs1Click", [this] { Logs1Click(); }); })
        ->setObjectName(QStringLiteral("Logs1"));
    PopupMenu2->addAction(LangText(254), this, [this] { Guarded("N1Click", [this] { N1Click(); }); })
        ->setObjectName(QStringLiteral("N1"));
    PopupMenu2
        ->addAction(LangText(255), this,
                    [this] { Guarded("raceroute1Click", [this] { raceroute1Click(); }); })
        ->setObjectName(QStringLiteral("raceroute1"));
    connect(ShowGridView, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& pos) { PopupMenu2->popup(ShowGridView->mapToGlobal(pos)); });

    // Layout: a heading row (heading, close mark, "x"), the host label, the list taking the spare
    // height, then the buttons, with the Copy button taking the spare width.
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 3, 4, 4);
    layout->setSpacing(2);
    auto* top = new QHBoxLayout;
    top->addWidget(Label2, 1);
    top->addWidget(Image6);
    top->addWidget(Label3);
    layout->addLayout(top);
    layout->addWidget(Label1);
    layout->addWidget(ShowGridView, 1);
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(3);
    buttons->addWidget(BitBtn6);
    buttons->addWidget(BitBtn1);
    buttons->addWidget(BitBtn2, 1);
    layout->addLayout(buttons);

    // Timer2 slides the popup in and Timer4 slides it out. Every 1 ms tick moves it one step until
    // the step function returns no value.
    Timer2.setInterval(1);
    Timer4.setInterval(1);
    connect(&Timer2, &QTimer::timeout, this,
            [this] { Guarded("TAlert_window.Timer2Timer", [this] { Timer2Timer(); }); });
    connect(&Timer4, &QTimer::timeout, this,
            [this] { Guarded("TAlert_window.Timer4Timer", [this] { Timer4Timer(); }); });

    if (QScreen* screen = PopupScreen()) {
        move(AlertStartPosition(screen->geometry(), width()));
    }
}

TSlidePopup::~TSlidePopup() = default;

// Hovering over Label3 swaps the mark's colour. A mouse release on Label3 or Label1 runs its click
// handler and returns true, so the label gets no further handling. Every other event goes to the
// base filter.
bool TSlidePopup::eventFilter(QObject* watched, QEvent* event) {
    if (watched == Label3) {
        if (event->type() == QEvent::Enter || event->type() == QEvent::MouseMove) {
            Image6->setPixmap(CloseMark(Qt::red));
        } else if (event->type() == QEvent::Leave) {
            Image6->setPixmap(CloseMark(Qt::darkGray));
        } else if (event->type() == QEvent::MouseButtonRelease) {
            Guarded("TAlert_window.Label3Click", [this] { Label3Click(); });
            return true;
        }
    } else if (watched == Label1 && event->type() == QEvent::MouseButtonRelease) {
        Guarded("TAlert_window.Label1Click", [this] { Label1Click(); });
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

// Row 0 is taken as the newest event. Its host goes into Label1 and its ID into FLabelKod. An
// empty list clears both, so a later Label1Click only slides the popup out.
void TSlidePopup::ListChanged() {
    FitToList();
    if (ShowGrid->RowCount() == 0) {
        Label1->clear();
        FLabelKod.clear();
        return;
    }
    Label1->setText(ShowGrid->Cell(AlertColumn::Host, 0).GetAsString());
    FLabelKod = ShowGrid->Cell(AlertColumn::ID_, 0).GetAsString();
}

// Each listed column gets the width of its widest text plus 14 pixels, counting the header
// caption. Example: caption 30 and cells 40 and 55 give 69. The counter column scans no cells. It
// measures max(rows, 1) instead, so 12 rows measure "12".
void TSlidePopup::FitToList() {
    const QFontMetrics metrics(ShowGridView->font());
    const int rows = ShowGrid->RowCount();
    // Room for the cell's margins and the header's sort mark.
    const int padding = 14;
    int listWidth = 0;
    for (TGxCustomColumn* column : FListColumns) {
        const bool counter = column->Name() == QLatin1String(AlertColumn::Num_k);
        int width = metrics.horizontalAdvance(column->Header().Caption());
        // A non-counter column starts as empty and stays so only if every cell is empty. When the
        // list has rows, such a column is hidden and its width is left out of listWidth.
        bool empty = !counter;
        for (int r = 0; r < rows && !counter; ++r) {
            const QString text = ShowGrid->Cell(column->Index(), r).GetAsString();
            empty = empty && text.isEmpty();
            width = std::max(width, metrics.horizontalAdvance(text));
        }
        if (counter)
            width = std::max(width, metrics.horizontalAdvance(QString::number(std::max(rows, 1))));
        // A column no event fills gives its room to the texts (the down list's description and
        // time are part of the host text).
        column->SetVisible(rows == 0 || !empty);
        column->SetWidth(width + padding);
        if (column->Visible())
            listWidth += width + padding;
    }
    // The list without sideways scrolling: its columns, frame and a vertical scroll bar; the
    // buttons with their captions; never narrower than the window was designed nor wider than the
    // screen.
    const int frame = 2 * ShowGridView->frameWidth() + style()->pixelMetric(QStyle::PM_ScrollBarExtent) + 4;
    // Each button adds its size hint plus the layout's 3-pixel spacing.
    int buttons = 0;
    for (QPushButton* button : {BitBtn6, BitBtn1, BitBtn2})
        buttons += button->sizeHint().width() + 3;
    const QMargins margins = layout()->contentsMargins();
    const int wanted = std::max(listWidth + frame, buttons) + margins.left() + margins.right();
    // With no screen, the limit is twice the designed width. Otherwise it is the available width
    // minus 6, raised to at least AlertPopupWidth so that std::clamp always gets low ≤ high.
    // Example: a 1920-wide work area gives 1914.
    int widest = 2 * AlertPopupWidth;
    if (QScreen* screen = PopupScreen())
        widest = std::max(AlertPopupWidth, screen->availableGeometry().width() - 6);
    const int width = std::clamp(wanted, AlertPopupWidth, widest);
    if (width != this->width()) {
        // The right edge stays where it is.
        const int right = x() + this->width();
        setFixedWidth(width);
        move(right - width, y());
    }
    ShowGridView->update();
}

void TSlidePopup::SlideIn() {
    // The list is refitted before any move, so the start position uses the new width.
    ListChanged();
    // A popup that is sliding out reverses from where it is. A hidden popup restarts from the
    // start position. A visible popup keeps its place and just resumes sliding in.
    if (Timer4.isActive()) {
        Timer4.stop();
    } else if (!isVisible()) {
        if (QScreen* screen = PopupScreen()) {
            move(AlertStartPosition(screen->geometry(), width()));
        }
    }
    show();
    Timer2.start();
}

void TSlidePopup::Timer2Timer() {
    // A down popup's tick does nothing while its slide-out timer runs.
    if (FDown && Timer4.isActive()) {
        return;
    }
    VisibleFlag() = true;
    StackedFlag() = false;
    int offset = 0;
    // The offset comes from the other popup's visible and stacked flags and its height. A positive
    // offset marks this popup as stacked on the other.
    if (FOther) {
        offset = AlertStackOffset(FOther->VisibleFlag(), FOther->StackedFlag(), FOther->height());
        StackedFlag() = offset > 0;
    }
    QScreen* screen = PopupScreen();
    // With no screen, a 1024×768 work area stands in. The step function returns the next top, or
    // nothing once the target is reached, which ends the slide-in.
    const QRect work = screen ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
    if (std::optional<int> top = AlertSlideInStep(y(), height(), work, offset)) {
        move(x(), *top);
    } else {
        Timer2.stop();
    }
}

void TSlidePopup::Timer4Timer() {
    // The flags are cleared on the first tick, so the other popup stops stacking on this one while
    // it leaves.
    VisibleFlag() = false;
    StackedFlag() = false;
    QScreen* screen = PopupScreen();
    // The slide-out steps against the full screen geometry rather than the available area, so the
    // popup can leave past the taskbar.
    const QRect geometry = screen ? screen->geometry() : QRect(0, 0, 1024, 768);
    if (std::optional<int> top = AlertSlideOutStep(y(), geometry)) {
        move(x(), *top);
        return;
    }
    // Once out of sight the popup hides (hideEvent runs PopupHidden), closes and drops its rows.
    // ListChanged then shrinks it back and clears the label for the next alert.
    Timer4.stop();
    hide();
    close();
    ShowGrid->ClearRows();
    ListChanged();
}

void TSlidePopup::StartSlideOut() {
    // Timer2 is stopped first, so the two slides never move the window in the same loop.
    Timer2.stop();
    Timer4.start();
}

void TSlidePopup::Label3Click() {
    StartSlideOut();
}

void TSlidePopup::BitBtn6Click() {
    if (HostActions().SoundOff) {
        HostActions().SoundOff();
    }
}

void TSlidePopup::BitBtn1Click() {
    // Close also silences the sound before sliding out.
    BitBtn6Click();
    StartSlideOut();
}

void TSlidePopup::Label1Click() {
    // The label names the newest event's host, found by its id now.
    if (!FLabelKod.isEmpty() && HostActions().ShowHost) {
        HostActions().ShowHost(FLabelKod, FDown);
    }
    StartSlideOut();
}

QString TSlidePopup::ClipboardText() const {
    return FDown ? DownAlertClipboardText(Label2->text(), *ShowGrid)
                 : UpAlertClipboardText(Label2->text(), *ShowGrid);
}

void TSlidePopup::BitBtn2Click() {
    CopyWideTextToClipboard(ClipboardText());
}

void TSlidePopup::OpenHostOfRow(int Row) {
    // Negative or past-the-end rows are ignored, as is a row whose ID is empty.
    if (Row < 0 || Row >= ShowGrid->RowCount()) {
        return;
    }
    const QString kod = ShowGrid->Cell(AlertColumn::ID_, Row).GetAsString();
    if (!kod.isEmpty() && HostActions().ShowHost) {
        HostActions().ShowHost(kod, FDown);
    }
}

void TSlidePopup::ShowGridCellClick(int, int Row) {
    OpenHostOfRow(Row);
}

// Returns an empty ID when no row is selected or the selection lies outside the rows.
QString TSlidePopup::CurrentKod() const {
    const int row = ShowGrid->SelectedRow();
    if (row < 0 || row >= ShowGrid->RowCount()) {
        return {};
    }
    return ShowGrid->Cell(AlertColumn::ID_, row).GetAsString();
}

// Looks up the host table by ID. Address and Name are written only when it returns true. It
// returns false without a host table or a matching row.
bool TSlidePopup::HostOf(const QString& Kod, QString& Address, QString& Name) const {
    if (!HostTable) {
        return false;
    }
    const int row = FindHostRowByKod(*HostTable, Kod);
    if (row < 0) {
        return false;
    }
    Address = HostTable->Cell(HostColumn::IP, row).GetAsString();
    Name = HostTable->Cell(HostColumn::Host, row).GetAsString();
    return true;
}

void TSlidePopup::Explorehost1Click() {
    QString address, name;
    if (HostOf(CurrentKod(), address, name) && HostActions().OpenUrl) {
        // An empty URL from ExploreUrl means nothing is opened.
        const QString url = ExploreUrl(address);
        if (!url.isEmpty()) {
            HostActions().OpenUrl(url);
        }
    }
}

void TSlidePopup::Logs1Click() {
    // Both popups load the chosen host's events.
    const QString kod = CurrentKod();
    // Only the ID is passed on, and only when the host table has a row with that ID.
    if (HostTable && FindHostRowByKod(*HostTable, kod) >= 0 && HostActions().OpenLogs) {
        HostActions().OpenLogs(kod);
    }
}

void TSlidePopup::N1Click() {
    QString address, name;
    if (HostOf(CurrentKod(), address, name) && HostActions().PingHost) {
        HostActions().PingHost(address, name);
    }
}

void TSlidePopup::raceroute1Click() {
    QString address, name;
    if (HostOf(CurrentKod(), address, name) && HostActions().TraceRoute) {
        // The popup's trace waits on its page for the operator's start.
        HostActions().TraceRoute(address, name, false);
    }
}

void TSlidePopup::hideEvent(QHideEvent* event) {
    // Hiding by any route stops the slide-in, not only the end of a slide-out.
    Timer2.stop();
    PopupHidden();
    QWidget::hideEvent(event);
}
