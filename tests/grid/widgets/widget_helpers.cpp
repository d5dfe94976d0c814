// Shared helpers of the grid widget tests.
#include "widget_helpers.h"

#include <QApplication>
#include <QDir>
#include <QStyle>
#include <QStyleFactory>
#include <QTimer>
#include <cmath>
#include <cstdio>

namespace widgettest {

// Adds the columns in a fixed order, so the cell indexes 0 to 3 used below and by the tests mean
// Name, Enabled, Count and Status. The locale is pinned to English (United States) so that number
// text does not follow the machine's settings.
std::unique_ptr<TDataGrid> MakeGrid(int rows) {
    auto grid = std::make_unique<TDataGrid>();
    grid->setObjectName(QStringLiteral("DataGrid1"));
    grid->SetLocale(QLocale(QLocale::English, QLocale::UnitedStates));
    grid->AddColumn<TGxTextColumn>(QStringLiteral("Name")).Header().SetCaption(QStringLiteral("Name"));
    grid->AddColumn<TGxCheckBoxColumn>(QStringLiteral("Enabled")).Header().SetCaption(QStringLiteral("On"));
    grid->AddColumn<TGxNumberColumn>(QStringLiteral("Count")).Header().SetCaption(QStringLiteral("Count"));
    grid->AddColumn<TGxTextColumn>(QStringLiteral("Status")).Header().SetCaption(QStringLiteral("Status"));
    // With rows of 0 or less, no update bracket is opened and no rows are added. The Enabled
    // column (1) is never filled.
    if (rows > 0) {
        grid->BeginUpdate();
        grid->AddRow(rows);
        for (int r = 0; r < rows; ++r) {
            // Row r gets "host<r>", r and "OK": row 2 reads host2, 2, OK.
            grid->Cell(0, r).SetAsString(QStringLiteral("host%1").arg(r));
            grid->Cell(2, r).SetAsInteger(r);
            grid->Cell(3, r).SetAsString(QStringLiteral("OK"));
        }
        grid->EndUpdate();
    }
    return grid;
}

std::unique_ptr<TGxGridView> MakeView(TDataGrid& grid, int width, int height) {
    // The view is shown, and its pending events are run once before UpdateScrollBars. The scroll
    // bars are then worked out from the size the shown window really has.
    auto view = std::make_unique<TGxGridView>(&grid);
    view->resize(width, height);
    view->show();
    QApplication::processEvents();
    view->UpdateScrollBars();
    return view;
}

QImage Grab(TGxGridView& view) {
    // Pending updates are flushed first so the grab holds what the view shows now. Converting to
    // RGB32 gives every grab the same pixel format for At().
    view.FlushPendingUpdates();
    return view.viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
}

std::unique_ptr<TDataGrid> MakeProbeGrid() {
    // Starts from the empty four-column grid and adds ProbeRows rows. Only rows 0 to 39 get Name
    // and Status text, and Count stays empty everywhere.
    auto grid = MakeGrid(0);
    grid->BeginUpdate();
    grid->AddRow(ProbeRows);
    for (int r = 0; r < 40; ++r) {
        grid->Cell(0, r).SetAsString(QStringLiteral("host%1").arg(r));
        grid->Cell(3, r).SetAsString(QStringLiteral("OK"));
    }
    // All four cells of row 5 get the same cell colour.
    for (int c = 0; c < 4; ++c)
        grid->Cell(c, 5).SetCellColor(0x00F5FCFE);
    grid->EndUpdate();
    grid->SetOptions(goHeader | goGrid | goSelectFullRow);
    grid->SetHeaderStyle(hsOffice2010);
    grid->SetAppearanceOptions(aoHighlightSlideCells); // the selection shows without focus too
    // The active and inactive selection colours are the same value, so row 3 paints alike with or
    // without focus.
    grid->SetSelectionColor(0x00C08040);
    grid->SetInactiveSelectionColor(0x00C08040);
    grid->SetSelectedRow(3);
    return grid;
}

void UseTestLook() {
    // A fixed style, that style's own palette and a fixed font keep the pixel checks apart from
    // the desktop's theme.
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    QApplication::setPalette(QApplication::style()->standardPalette());
    QApplication::setFont(QFont(QStringLiteral("DejaVu Sans"), 9));
}

void SaveShot(const QImage& image, const QString& name) {
    // Name "probe" gives QDir::tempPath() + "/zt_grid_probe.png". The result of save() is not
    // checked, and the path is printed either way.
    const QString path = QDir::tempPath() + QStringLiteral("/zt_grid_") + name + QStringLiteral(".png");
    image.save(path);
    std::printf("screenshot: %s\n", qPrintable(path));
}

bool ProcessEventsForTicks(int IntervalMs, int Ticks, const std::function<bool()>& Done) {
    int ticks = 0;
    QTimer yardstick;
    // The lambda counts the yardstick's timeouts into the local ticks. It only runs inside
    // processEvents below.
    QObject::connect(&yardstick, &QTimer::timeout, [&ticks] { ++ticks; });
    yardstick.start(IntervalMs);
    QElapsedTimer limit;
    limit.start();
    // The loop stops at the first of three things: Done() holds, Ticks timeouts are counted, or
    // 20000 ms pass. Done() is asked again for the result, so running out of ticks or time gives
    // false, and an empty Done always gives false.
    while (!(Done && Done()) && ticks < Ticks && limit.elapsed() < 20000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return Done && Done();
}

THeldRepeat WatchHeldRepeat(const std::function<double()>& Value, const QElapsedTimer& SincePress,
                            int IntervalMs, int YardstickTicks) {
    THeldRepeat held;
    // The value at the time of the call is the baseline, and any change from it counts as the
    // first repeated step.
    const double pressed = Value();
    QElapsedTimer limit;
    limit.start();
    while (Value() == pressed && limit.elapsed() < 10000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    // After 10 s with no change, the default result comes back: FirstRepeatMs -1 and Steps 0.
    if (Value() == pressed) {
        return held;
    }
    // Measured from the press, not from this call, so the delay before the first repeat is
    // included.
    held.FirstRepeatMs = SincePress.elapsed();
    const double first = Value();
    ProcessEventsForTicks(IntervalMs, YardstickTicks);
    // No Done is passed, so the yardstick always runs its full ticks (or 20 s). A value of 3 at
    // the first repeat and 8 afterwards gives Steps 5.
    held.Steps = std::fabs(Value() - first);
    return held;
}

} // namespace widgettest
