// The add-many-hosts dialog: hosts by address range or list.
#include "ui/dialogs/m_tasks_add.h"

#include "core/DatabaseTransaction.h"
#include "core/ExceptionGuard.h"
#include "core/LangTexts.h"
#include "core/MonitorServices.h"
#include "core/ProgramLog.h"
#include "core/SettingsModel.h"
#include "core/SoundQueue.h"
#include "grid/GxGrid.h"
#include "ui/common/Widgets.h"
#include "ui/dialogs/HostDialogParts.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QStyle>
#include <QTabWidget>
#include <QTextBlock>
#include <QVBoxLayout>

// The add-many-hosts dialog: one tab takes an address range, the other a typed list of hosts with
// descriptions, and a shared details box below them gives the defaults for every new host. Execute
// restores the range's first three octets from the settings and runs the dialog modally, while
// ShowPage shows it without blocking. OK reads the entries from whichever tab is current, stores
// the range's first three octets back into the settings, and adds the hosts while monitoring is
// paused. The adding runs inside a long database transaction under a progress window. FitToPage
// keeps the tab control only as tall as the current tab.
TAdd_M_hosts* Add_M_hosts = nullptr;

namespace {

// A plain text editor whose line numbers are drawn beside the text: the text itself stays exactly
// what was typed.
class TNumberedLinesEdit : public QPlainTextEdit {
public:
    // No wrapping, so each text block is exactly one screen line and gets exactly one number in
    // the gutter.
    explicit TNumberedLinesEdit(QWidget* Parent) : QPlainTextEdit(Parent), FGutter(new TGutter(this)) {
        setLineWrapMode(QPlainTextEdit::NoWrap);
        // A new block can add a digit to the line count, which widens the gutter and the margin it
        // reserves.
        connect(this, &QPlainTextEdit::blockCountChanged, this, [this] { UpdateMargin(); });
        // A non-zero Dy means the text scrolled, so the gutter scrolls by the same amount;
        // otherwise only the strip beside the changed rectangle is repainted.
        connect(this, &QPlainTextEdit::updateRequest, this, [this](const QRect& Rect, int Dy) {
            if (Dy != 0) {
                FGutter->scroll(0, Dy);
            } else {
                FGutter->update(0, Rect.y(), FGutter->width(), Rect.height());
            }
        });
        UpdateMargin();
    }

    // The width is the digits of the line count plus one for the trailing dot, plus 8 pixels of
    // padding: 120 lines give 4 digit widths plus 8. qMax keeps at least one digit for an empty
    // count.
    int GutterWidth() const {
        const int digits = QString::number(qMax(1, blockCount())).size() + 1;
        return 8 + fontMetrics().horizontalAdvance(QLatin1Char('9')) * digits;
    }

protected:
    // The gutter sits over the left edge of the contents rectangle and has to be placed again on
    // each resize so that its height follows the editor.
    void resizeEvent(QResizeEvent* Event) override {
        QPlainTextEdit::resizeEvent(Event);
        const QRect area = contentsRect();
        FGutter->setGeometry(area.left(), area.top(), GutterWidth(), area.height());
    }

private:
    class TGutter : public QWidget {
    public:
        explicit TGutter(TNumberedLinesEdit* Edit) : QWidget(Edit), FEdit(Edit) {}

    protected:
        void paintEvent(QPaintEvent*) override { FEdit->PaintGutter(*this); }

    private:
        TNumberedLinesEdit* FEdit;
    };

    // The viewport margin reserves the gutter's width, so the text never runs underneath the
    // numbers.
    void UpdateMargin() {
        setViewportMargins(GutterWidth(), 0, 0, 0);
        const QRect area = contentsRect();
        FGutter->setGeometry(area.left(), area.top(), GutterWidth(), area.height());
    }

    // Walks the blocks from the first visible one, in viewport coordinates via contentOffset, and
    // stops once a block starts below the gutter. Each line is drawn 1-based with a dot,
    // right-aligned 4 pixels from the edge.
    void PaintGutter(QWidget& Gutter) {
        QPainter painter(&Gutter);
        painter.fillRect(Gutter.rect(), palette().window());
        painter.setPen(palette().color(QPalette::PlaceholderText));
        QTextBlock block = firstVisibleBlock();
        int top = qRound(blockBoundingGeometry(block).translated(contentOffset()).top());
        while (block.isValid() && top <= Gutter.height()) {
            const int height = qRound(blockBoundingRect(block).height());
            if (block.isVisible()) {
                painter.drawText(0, top, Gutter.width() - 4, height, Qt::AlignRight | Qt::AlignVCenter,
                                 QString::number(block.blockNumber() + 1) + QLatin1Char('.'));
            }
            top += height;
            block = block.next();
        }
    }

    TGutter* FGutter;
};

// A page control as tall as its current page: the plain one takes its tallest page's height for
// every page, so the range page would stand above the list page's empty height.
class TCurrentPageTabs : public QTabWidget {
public:
    using QTabWidget::QTabWidget;

    // Swaps the tallest page's height for the current page's height. With a base hint of 340, a
    // tallest page of 300 and a current page of 120, the result is 160.
    QSize sizeHint() const override {
        QSize hint = QTabWidget::sizeHint();
        const QWidget* current = currentWidget();
        // Without any page there is nothing to swap, so the plain hint is returned.
        if (!current) {
            return hint;
        }
        int tallest = 0;
        for (int i = 0; i < count(); ++i) {
            tallest = std::max(tallest, widget(i)->sizeHint().height());
        }
        hint.setHeight(hint.height() - tallest + current->sizeHint().height());
        return hint;
    }
};

// One octet of an IPv4 address, limited to 0-255.
QSpinBox* MakeOctet(const char* Name, int Value, QWidget* Parent) {
    auto* spin = Make<QSpinBox>(Name, Parent);
    spin->setRange(0, 255);
    spin->setValue(Value);
    return spin;
}

// A read-only copy that follows its source spin box. The end address's first three octets
// therefore always equal the start's, and only the last octet can differ.
QLineEdit* MakeMirror(const char* Name, QSpinBox* Source, QWidget* Parent) {
    auto* edit = Make<QLineEdit>(Name, Parent);
    edit->setReadOnly(true);
    edit->setMaximumWidth(50);
    edit->setText(QString::number(Source->value()));
    QObject::connect(Source, &QSpinBox::valueChanged, edit,
                     [edit](int Value) { edit->setText(QString::number(Value)); });
    return edit;
}

// An empty editor gives no lines instead of one empty line. A trailing newline still yields a
// final empty entry.
QStringList Lines(const QPlainTextEdit* Edit) {
    const QString text = Edit->toPlainText();
    return text.isEmpty() ? QStringList() : text.split(QLatin1Char('\n'));
}

} // namespace

TAdd_M_hosts::TAdd_M_hosts(TMonitorServices& Services, QWidget* parent)
    : QDialog(parent), FServices(&Services) {
    setObjectName(QStringLiteral("Add_M_hosts"));
    setWindowTitle(QStringLiteral("Add multiple hosts"));
    auto* layout = new QVBoxLayout(this);
    PageControl1 = new TCurrentPageTabs(this);
    PageControl1->setObjectName(QStringLiteral("PageControl1"));
    layout->addWidget(PageControl1);
    // Tab order fixes the indices: 0 is the range and 1 is the list. Entries and ShowPage rely on
    // these numbers.
    BuildRangePage();
    BuildListPage();
    // Both pages' tabs are offered: the operator adds by range or by a typed list.
    connect(PageControl1, &QTabWidget::currentChanged, this,
            [this](int Page) { Guarded("TAdd_M_hosts.PageControl1Change", [&] { FitToPage(Page); }); });
    // The details box sits below the tabs and applies to the hosts of either tab.
    layout->addWidget(BuildDetails());
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    BitBtn1 = MakeButton("BitBtn1", QStringLiteral("OK"), this);
    BitBtn2 = MakeButton("BitBtn2", QStringLiteral("Cancel"), this);
    buttons->addWidget(BitBtn1);
    buttons->addWidget(BitBtn2);
    layout->addLayout(buttons);
    BindClick(BitBtn1, "TAdd_M_hosts.BitBtn1Click", this, &TAdd_M_hosts::BitBtn1Click);
    BindClick(BitBtn2, "TAdd_M_hosts.BitBtn2Click", this, &TAdd_M_hosts::BitBtn2Click);
    BindClick(Clear_button, "TAdd_M_hosts.ClearClick", this, &TAdd_M_hosts::ClearClick);
    BindClick(Browse_button, "TAdd_M_hosts.BrowseClick", this, &TAdd_M_hosts::BrowseClick);
    BindClick(Play_sound_button, "TAdd_M_hosts.Play_sound_buttonClick", this,
              &TAdd_M_hosts::Play_sound_buttonClick);
}

void TAdd_M_hosts::BuildRangePage() {
    TabSheet1 = Make<QWidget>("TabSheet1", PageControl1);
    PageControl1->addTab(TabSheet1, QStringLiteral("IP Address Range"));
    auto* page = new QVBoxLayout(TabSheet1);
    auto* box = Make<QGroupBox>("GroupBox1", TabSheet1);
    box->setTitle(QStringLiteral("Enter the start and end ip address"));
    page->addWidget(box);
    auto* grid = new QGridLayout(box);
    IPN_1 = MakeOctet("IPN_1", 192, box);
    IPN_2 = MakeOctet("IPN_2", 168, box);
    IPN_3 = MakeOctet("IPN_3", 0, box);
    IPN_4 = MakeOctet("IPN_4", 1, box);
    IPK_1 = MakeMirror("IPK_1", IPN_1, box);
    IPK_2 = MakeMirror("IPK_2", IPN_2, box);
    IPK_3 = MakeMirror("IPK_3", IPN_3, box);
    // The fourth octet is the only editable part of the end address.
    IPK_4 = MakeOctet("IPK_4", 1, box);
    grid->addWidget(MakeLabel("Label1", QStringLiteral("Start IP address:"), box), 0, 0);
    grid->addWidget(MakeLabel("Label2", QStringLiteral("End IP address:"), box), 1, 0);
    QWidget* start[] = {IPN_1, IPN_2, IPN_3, IPN_4};
    QWidget* end[] = {IPK_1, IPK_2, IPK_3, IPK_4};
    for (int i = 0; i < 4; ++i) {
        grid->addWidget(start[i], 0, 1 + i);
        grid->addWidget(end[i], 1, 1 + i);
    }
    // The stretch column keeps the octet fields packed to the left.
    grid->setColumnStretch(5, 1);
    page->addStretch();
}

void TAdd_M_hosts::BuildListPage() {
    TabSheet2 = Make<QWidget>("TabSheet2", PageControl1);
    PageControl1->addTab(TabSheet2, QStringLiteral("List of Hosts"));
    auto* page = new QVBoxLayout(TabSheet2);
    auto* box = Make<QGroupBox>("GroupBox2", TabSheet2);
    box->setTitle(QStringLiteral("Each string it is single host"));
    page->addWidget(box);
    auto* grid = new QGridLayout(box);
    // RichEdit1 holds the addresses and RichEdit2 the descriptions; Entries passes both line lists
    // to ExpandHostList together.
    RichEdit1 = new TNumberedLinesEdit(box);
    RichEdit1->setObjectName(QStringLiteral("RichEdit1"));
    RichEdit2 = new TNumberedLinesEdit(box);
    RichEdit2->setObjectName(QStringLiteral("RichEdit2"));
    Clear_button = MakeButton("Clear_button", QStringLiteral("Clear"), box);
    grid->addWidget(MakeLabel("Label3", QStringLiteral("IP or domain names:"), box), 0, 0);
    grid->addWidget(MakeLabel("Label4", QStringLiteral("Descriptions:"), box), 0, 1);
    grid->addWidget(RichEdit1, 1, 0);
    grid->addWidget(RichEdit2, 1, 1);
    grid->addWidget(Clear_button, 2, 1, Qt::AlignRight);
}

QWidget* TAdd_M_hosts::BuildDetails() {
    auto* box = Make<QGroupBox>("GroupBox3", this);
    box->setTitle(QStringLiteral("Hosts details"));
    auto* form = new QFormLayout(box);
    Edit3 = Make<QComboBox>("Edit3", box);
    Edit5 = Make<QLineEdit>("Edit5", box);
    Edit5->setText(QStringLiteral("vorpal"));
    Edit4 = Make<QComboBox>("Edit4", box);
    Edit4->setEditable(true);
    Edit4->setEditText(QString::fromLatin1(DefaultUpSound));
    Browse_button = MakeButton("Browse_button", QStringLiteral("Browse"), box);
    Play_sound_button = MakeButton("Play_sound_button", QString(), box);
    Play_sound_button->setIcon(style()->standardIcon(QStyle::SP_MediaPlay));
    Play_sound_button->setToolTip(QStringLiteral("Play"));
    Edit1 = Make<QLineEdit>("Edit1", box);
    // The preset is kept so that RenewNamePreset can tell whether the operator has replaced it.
    FNamePreset = LangText(284);
    Edit1->setText(FNamePreset);
    form->addRow(MakeLabel("Label5", QStringLiteral("Type of hosts:"), box), Edit3);
    form->addRow(MakeLabel("Label6", QStringLiteral("Community:"), box), Edit5);
    auto* sound = new QHBoxLayout;
    sound->addWidget(Edit4, 1);
    sound->addWidget(Browse_button);
    sound->addWidget(Play_sound_button);
    form->addRow(MakeLabel("Label7", QStringLiteral("Alarm sound file:"), box), sound);
    form->addRow(MakeLabel("Label8", QStringLiteral("Hosts names begin from:"), box), Edit1);
    CheckBox_Alarm = MakeCheck("CheckBox_Alarm", QStringLiteral("Enable alert"), box, true);
    CheckBox_loops = MakeCheck("CheckBox_loops", QStringLiteral("Loop sound"), box, false);
    CheckBox_Ping_check = MakeCheck("CheckBox_Ping_check", QStringLiteral("ICMP check"), box, true);
    CheckBox_SNMP_check = MakeCheck("CheckBox_SNMP_check", QStringLiteral("SNMP check"), box, false);
    CheckBox_HTTP_Check = MakeCheck("CheckBox_HTTP_Check", QStringLiteral("HTTP check"), box, false);
    auto* checks = new QGridLayout;
    checks->addWidget(CheckBox_Alarm, 0, 0);
    checks->addWidget(CheckBox_loops, 0, 1);
    checks->addWidget(CheckBox_Ping_check, 1, 0);
    checks->addWidget(CheckBox_SNMP_check, 1, 1);
    checks->addWidget(CheckBox_HTTP_Check, 2, 0);
    form->addRow(checks);
    return box;
}

void TAdd_M_hosts::FormCreate() {}

// Hidden pages get an Ignored vertical policy, so their heights and minimums drop out of the
// layout. The signal blocker stops setCurrentIndex from re-entering this method through the
// currentChanged connection. The height is set to the new hint, and the width is the larger of the
// current width and the hint.
void TAdd_M_hosts::FitToPage(int Page) {
    // The other page's height no longer counts (its minimum neither); the width never shrinks, so
    // the details keep their room.
    for (int i = 0; i < PageControl1->count(); ++i) {
        const bool shown = i == Page;
        PageControl1->widget(i)->setSizePolicy(QSizePolicy::Preferred,
                                               shown ? QSizePolicy::Preferred : QSizePolicy::Ignored);
    }
    {
        const QSignalBlocker block(PageControl1);
        PageControl1->setCurrentIndex(Page);
    }
    PageControl1->updateGeometry();
    layout()->activate();
    resize(std::max(width(), sizeHint().width()), sizeHint().height());
}

// The error is kept so that ShowPage can show it again each time the dialog opens.
void TAdd_M_hosts::SetHostTypes(const QStringList& Names, const QString& Error) {
    FTypesError = Error;
    FillHostTypeCombo(Edit3, Names, Error);
}

void TAdd_M_hosts::RenewNamePreset() {
    // The preset was made before the language loaded; a name the operator typed stays.
    if (Edit1->text() == FNamePreset) {
        FNamePreset = LangText(284);
        Edit1->setText(FNamePreset);
    }
}

// Any page other than 1 falls back to the range tab. The group is stored for Defaults.
void TAdd_M_hosts::ShowPage(int Page, int Group) {
    RenewNamePreset();
    ShowHostTypeError(Edit3, FTypesError);
    FitToPage(Page == 1 ? 1 : 0);
    SelectedGroup = Group;
    show();
    raise();
}

// Only the first three octets are restored; both last octets keep whatever values they already
// have.
int TAdd_M_hosts::Execute(int Group) {
    SelectedGroup = Group;
    const TSettingsSnapshot kept = FServices->Settings().Snapshot();
    IPN_1->setValue(kept->IPN_1);
    IPN_2->setValue(kept->IPN_2);
    IPN_3->setValue(kept->IPN_3);
    RenewNamePreset();
    // Recomputes the size for whichever tab is current, since the size policies depend on the last
    // tab fitted.
    FitToPage(PageControl1->currentIndex());
    return exec();
}

// On the range tab, an end below the start lowers the start to the end: a start of .50 with an end
// of .10 becomes the single address .10.
std::vector<TBulkHostEntry> TAdd_M_hosts::Entries() {
    if (PageControl1->currentIndex() == 1) {
        return ExpandHostList(Lines(RichEdit1), Lines(RichEdit2), Edit1->text());
    }
    if (IPK_4->value() < IPN_4->value()) {
        IPN_4->setValue(IPK_4->value());
    }
    return ExpandHostRange(IPN_1->value(), IPN_2->value(), IPN_3->value(), IPN_4->value(), IPK_4->value(),
                           Edit1->text());
}

// Copies the details box into the defaults given to every added host. TypeIndex is the host-type
// combo's index, not its text.
TBulkHostDefaults TAdd_M_hosts::Defaults() const {
    TBulkHostDefaults d;
    d.TypeIndex = Edit3->currentIndex();
    d.Comunity = Edit5->text();
    d.Alarm = Edit4->currentText();
    d.AlertEnabled = CheckBox_Alarm->isChecked();
    d.Loop_sound = CheckBox_loops->isChecked();
    d.Ping_check = CheckBox_Ping_check->isChecked();
    d.SNMP_check = CheckBox_SNMP_check->isChecked();
    d.Http_check = CheckBox_HTTP_Check->isChecked();
    d.Group = SelectedGroup;
    return d;
}

// Entries are read first because they can lower IPN_4, and accept hides the dialog with the
// Accepted result before the slower adding starts.
int TAdd_M_hosts::BitBtn1Click() {
    const std::vector<TBulkHostEntry> entries = Entries();
    accept();
    // The range's block is what the next "Add Many Hosts" starts from, also after a restart.
    FServices->Settings().Update([this](TSettings& S) {
        S.IPN_1 = IPN_1->value();
        S.IPN_2 = IPN_2->value();
        S.IPN_3 = IPN_3->value();
    });
    int added = 0;
    // Monitoring stops first and starts again once its old threads have ended.
    FServices->Controller().RunWithMonitoringPaused([&] { added = AddHosts(entries); });
    return added;
}

// Returns 0 if an error is raised before AddBulkHosts reports its count.
int TAdd_M_hosts::AddHosts(const std::vector<TBulkHostEntry>& Entries) {
    TDataGrid& hosts = FServices->DataGrid1();
    TSQLiteDatabase& database = FServices->Database();
    int added = 0;
    // The work is guarded here: the progress window closes and the restart follows even after an error.
    Guarded("TAdd_M_hosts.BitBtn1Click", [&] {
        // A transaction is opened only when none is running, so an outer transaction is reused.
        if (database.IsOpen() && !database.InTransaction()) {
            OpenLongTransaction(database);
        }
        // New rows are numbered after the hosts already shown.
        const int first = ShownRowCount(hosts);
        RunWithProgress(FServices->Roles().Progress(), QStringLiteral("Multi adding hosts... "),
                        int(Entries.size()) - 1, [&](const std::function<void(int)>& Step) {
                            added =
                                AddBulkHosts(hosts, FServices->HostStore(), Entries, Defaults(), first, Step);
                        });
        // CycleLongTransaction runs only while a transaction is still open.
        if (database.IsOpen() && database.InTransaction()) {
            CycleLongTransaction(database);
        }
    });
    return added;
}

void TAdd_M_hosts::BitBtn2Click() {
    reject();
}

// Empties both the address list and the description list.
void TAdd_M_hosts::ClearClick() {
    RichEdit1->clear();
    RichEdit2->clear();
}

void TAdd_M_hosts::BrowseClick() {
    BrowseHostSound(this, Edit4);
}

void TAdd_M_hosts::Play_sound_buttonClick() {
    PlayOrStopHostSound(Edit4->currentText());
}
