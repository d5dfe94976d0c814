// Language lines into captions, hints, tab texts, titles, column headers and combo items.
#include "ui/main/LanguageTargets.h"

#include "core/LangTexts.h"
#include "core/StatusSummary.h"
#include "core/TextConversions.h"
#include "grid/GxGrid.h"
#include "grid/widgets/GxGridView.h"
#include "grid/widgets/GxMonthCalendar.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDateTime>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QMultiHash>
#include <QTabWidget>
#include <QTextDocument>

#include <algorithm>

namespace {

#include "ui/main/LangTargets.inc"

// Walks up the parents to the nearest tab widget and returns it only when Page is one of its own
// pages, writing that page's index. A widget nested deeper inside a page gets index -1 and
// nullptr, because the search ends at the first tab widget met.
QTabWidget* TabsShowing(QWidget* Page, int* Index) {
    for (QWidget* parent = Page->parentWidget(); parent; parent = parent->parentWidget()) {
        if (auto* tabs = qobject_cast<QTabWidget*>(parent)) {
            *Index = tabs->indexOf(Page);
            return *Index >= 0 ? tabs : nullptr;
        }
    }
    return nullptr;
}

// Lists the kinds that SetCaption writes and LangTargetText reads. LangTargetText treats any other
// kind as a group box, so a kind added here must be added in both of those as well.
bool HasCaption(QObject* Object) {
    return qobject_cast<QMenu*>(Object) || qobject_cast<QAction*>(Object) ||
           qobject_cast<QAbstractButton*>(Object) || qobject_cast<QLabel*>(Object) ||
           qobject_cast<QGroupBox*>(Object) || qobject_cast<TGxMonthCalendar*>(Object);
}

// The named controls of the kind the property needs; a grid's model may share its view's name.
bool Fits(QObject* Object, const TLangTarget& Target) {
    // Each case checks the kind that Apply and LangTargetText later static_cast to, so those casts
    // are only sound for objects that passed here.
    switch (Target.Property) {
    case lpText:
        return HasCaption(Object);
    case lpHint:
        return Object->isWidgetType() || qobject_cast<QAction*>(Object);
    case lpTab: {
        int index = -1;
        // A page that is not a direct page of a tab widget fails here, so its tab row is skipped
        // rather than applied to some other tab.
        return Object->isWidgetType() && TabsShowing(static_cast<QWidget*>(Object), &index);
    }
    case lpTitle:
        return Object->isWidgetType();
    case lpHeader: {
        auto* view = qobject_cast<TGxGridView*>(Object);
        // SetHeader and LangTargetText dereference the column without checking it, which relies on
        // this check having found it.
        return view && view->Grid().Columns().ColumnByName(QLatin1String(Target.Column));
    }
    case lpItem: {
        auto* combo = qobject_cast<QComboBox*>(Object);
        return combo && Target.Item < combo->count();
    }
    }
    return false;
}

// A tooltip that looks like markup is escaped, so it shows as written.
QString PlainHint(const QString& Text) {
    // A hint such as "<b>x</b>" would otherwise show in bold. Its escaped form has no tags, so the
    // added <p> makes Qt read it as rich text and show the entities as the literal characters.
    return Qt::mightBeRichText(Text) ? QStringLiteral("<p>") + Text.toHtmlEscaped() + QStringLiteral("</p>")
                                     : Text;
}

void SetCaption(QObject* Object, const QString& Text) {
    if (auto* menu = qobject_cast<QMenu*>(Object))
        menu->setTitle(Text);
    else if (auto* action = qobject_cast<QAction*>(Object))
        action->setText(Text);
    else if (auto* button = qobject_cast<QAbstractButton*>(Object))
        button->setText(Text);
    else if (auto* label = qobject_cast<QLabel*>(Object)) {
        // Plain text format keeps a label text that looks like markup from being rendered.
        label->setTextFormat(Qt::PlainText);
        label->setText(Text);
    } else if (auto* box = qobject_cast<QGroupBox*>(Object))
        box->setTitle(Text);
    else if (auto* calendar = qobject_cast<TGxMonthCalendar*>(Object))
        calendar->SetTodayCaption(Text); // the caption of a month sheet is its Today button's
}

void SetHeader(TGxGridView& View, const char* Column, const QString& Text) {
    TGxCustomColumn* column = View.Grid().Columns().ColumnByName(QLatin1String(Column));
    // An unchanged caption returns early, so the column is not widened again.
    if (column->Header().Caption() == Text)
        return;
    column->Header().SetCaption(Text);
    // A caption longer than its column gets room, also in a column shown only later; one that
    // got shorter leaves the width alone.
    WidenColumnFor(*column, View.fontMetrics(), Text);
}

void Apply(QObject* Object, const TLangTarget& Target, const QString& Text) {
    switch (Target.Property) {
    case lpText:
        SetCaption(Object, Text);
        break;
    case lpHint:
        if (auto* action = qobject_cast<QAction*>(Object))
            action->setToolTip(PlainHint(Text));
        else
            static_cast<QWidget*>(Object)->setToolTip(PlainHint(Text));
        break;
    case lpTab: {
        int index = -1;
        if (QTabWidget* tabs = TabsShowing(static_cast<QWidget*>(Object), &index))
            tabs->setTabText(index, Text);
        break;
    }
    case lpTitle:
        static_cast<QWidget*>(Object)->setWindowTitle(Text);
        break;
    case lpHeader:
        SetHeader(*static_cast<TGxGridView*>(Object), Target.Column, Text);
        break;
    case lpItem:
        static_cast<QComboBox*>(Object)->setItemText(Target.Item, Text);
        break;
    }
}

} // namespace

// The 16 pixels are room around the text. For example, a text 84 px wide needs 100, so a 90 px
// column grows to 100 while a 120 px column stays as it is.
void WidenColumnFor(TGxCustomColumn& Column, const QFontMetrics& Metrics, const QString& Text) {
    const int needed = Metrics.horizontalAdvance(Text) + 16;
    if (Column.Width() < needed)
        Column.SetWidth(needed);
}

void WidenDateColumn(TGxCustomColumn& Column, const QFontMetrics& Metrics) {
    // Every digit at its widest place: the 28th of December, 23:58:58.
    const QDateTime widest(QDate(2026, 12, 28), QTime(23, 58, 58));
    WidenColumnFor(Column, Metrics, DateTimeToDisplayText(QDateTimeToDateTime(widest)));
}

void WidenDownTimeColumn(TGxCustomColumn& Column, const QFontMetrics& Metrics) {
    // 18 days, 23 hours, 58 minutes and 58 seconds, which is 1,641,538 seconds.
    WidenColumnFor(Column, Metrics, TimeDownText(((18 * 24 + 23) * 60 + 58) * 60 + 58));
}

std::span<const TLangTarget> LangTargets() {
    // ApplyLangTargets stops at the first row whose line is past its count, so a row placed after
    // that one is never applied.
    return LangTargetRows;
}

namespace {

// The window's objects by name, looked up once for all of its rows.
class TNamedObjects {
public:
    // Indexes each named descendant once, when the object is built. Names may repeat, hence the
    // multi-hash, and objects created later are not found.
    explicit TNamedObjects(QWidget& Window) : FWindow(Window) {
        for (QObject* object : Window.findChildren<QObject*>())
            if (!object->objectName().isEmpty())
                FObjects.insert(object->objectName(), object);
    }

    QObject* Find(const TLangTarget& Target) const {
        if (FWindow.objectName() != QLatin1String(Target.Window))
            return nullptr;
        // An empty control name means the row targets the window itself.
        if (!*Target.Control)
            return Fits(&FWindow, Target) ? &FWindow : nullptr;
        // values() lists the latest insertion first; the first made object comes first.
        const QList<QObject*> named = FObjects.values(QLatin1String(Target.Control));
        // The first object that fits wins, so a grid model that shares its view's name is passed
        // over for a header row.
        for (auto it = named.rbegin(); it != named.rend(); ++it)
            if (Fits(*it, Target))
                return *it;
        return nullptr;
    }

private:
    QWidget& FWindow;
    QMultiHash<QString, QObject*> FObjects;
};

} // namespace

// Builds a whole name index for one lookup. ApplyLangTargets builds it once and reuses it for all
// rows.
QObject* FindLangTarget(QWidget& Window, const TLangTarget& Target) {
    return TNamedObjects(Window).Find(Target);
}

// Returns an empty string when no fitting object is found.
QString LangTargetText(QWidget& Window, const TLangTarget& Target) {
    QObject* object = FindLangTarget(Window, Target);
    if (!object)
        return {};
    switch (Target.Property) {
    case lpText:
        if (auto* menu = qobject_cast<QMenu*>(object))
            return menu->title();
        if (auto* action = qobject_cast<QAction*>(object))
            return action->text();
        if (auto* button = qobject_cast<QAbstractButton*>(object))
            return button->text();
        if (auto* label = qobject_cast<QLabel*>(object))
            return label->text();
        if (auto* calendar = qobject_cast<TGxMonthCalendar*>(object))
            return calendar->TodayCaption();
        // Fits let through only the kinds HasCaption names, and a group box is the one left at
        // this point.
        return static_cast<QGroupBox*>(object)->title();
    case lpHint:
        if (auto* action = qobject_cast<QAction*>(object))
            return action->toolTip();
        return static_cast<QWidget*>(object)->toolTip();
    case lpTab: {
        int index = -1;
        // Fits has already found this tab widget, so the result is not null here.
        return TabsShowing(static_cast<QWidget*>(object), &index)->tabText(index);
    }
    case lpTitle:
        return static_cast<QWidget*>(object)->windowTitle();
    case lpHeader:
        return static_cast<TGxGridView*>(object)
            ->Grid()
            .Columns()
            .ColumnByName(QLatin1String(Target.Column))
            ->Header()
            .Caption();
    case lpItem:
        return static_cast<QComboBox*>(object)->itemText(Target.Item);
    }
    return {};
}

int ApplyLangTargets(QWidget& Window, const LangTextTable& Texts, int LineCount) {
    const TNamedObjects objects(Window);
    int found = 0;
    for (const TLangTarget& target : LangTargets()) {
        // Uses break, not continue: every row after this one is left out as well.
        if (target.Line >= LineCount)
            break;
        if (QObject* object = objects.Find(target)) {
            Apply(object, target, Texts.Text(target.Line));
            ++found;
        }
    }
    // The number of rows that found their object and were applied.
    return found;
}

void ApplyLangTargetsToAllWindows(const LangTextTable& Texts, int LineCount) {
    for (QWidget* window : QApplication::topLevelWidgets()) {
        const QString name = window->objectName();
        // Only top-level windows whose name appears as the window of some row get the texts, and
        // the whole table is scanned once per window.
        const bool named = std::any_of(LangTargets().begin(), LangTargets().end(),
                                       [&](const TLangTarget& t) { return name == QLatin1String(t.Window); });
        if (named)
            ApplyLangTargets(*window, Texts, LineCount);
    }
}
