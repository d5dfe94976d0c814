// The tools window's line chart, painted with QPainter: value axis with unit labels, time axis.
#include "ui/dialogs/ToolChartView.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace {

// A round automatic maximum just above the largest value.
double NiceMaximum(double Max) {
    // Zero or negative maxima (no points, or all points at 0) give 1, so the axis maximum is never
    // 0 and PointPosition never divides by it.
    if (Max <= 0)
        return 1;
    // step is the power of ten at or below Max. For example, Max 37 gives log10 1.57, floor 1,
    // step 10; with 5% headroom the target is 38.85, and 50 is the first candidate reaching it.
    double step = std::pow(10.0, std::floor(std::log10(Max)));
    for (double f : {1.0, 2.0, 2.5, 5.0, 10.0})
        if (f * step >= Max * 1.05)
            return f * step;
    // Reached only when Max lies within 5% below the next power of ten. For example, 98 with step
    // 10: 100 is under 102.9, so 100 is returned with less headroom.
    return 10 * step;
}

// The unit is appended directly, with no space between number and unit.
QString ValueLabel(double Value, const QString& Unit) {
    // Whole numbers as the "0" format writes them; a fraction with the decimals it needs, so a
    // label at a quarter tick reads 0.25 rather than a rounded 0.3 beside it.
    double rounded = std::round(Value);
    // The 1e-9 tolerance catches quarters of the axis that land on whole numbers but carry
    // floating-point noise from axis * i / 4.
    if (std::fabs(Value - rounded) < 1e-9)
        return QString::number(qint64(rounded), 10) + Unit;
    // Three decimals, then trailing zeros are chopped: 0.25 becomes "0.250" and then "0.25", and
    // 12.5 becomes "12.500" and then "12.5".
    QString number = QString::number(Value, 'f', 3);
    while (number.endsWith(QLatin1Char('0')))
        number.chop(1);
    return number + Unit;
}

} // namespace

// paintEvent fills the whole rectangle white before drawing, so Qt can skip erasing the
// background.
TToolChartView::TToolChartView(QWidget* parent) : QWidget(parent) {
    setMinimumSize(360, 200);
    setAttribute(Qt::WA_OpaquePaintEvent);
}

// Time range, axis maximum and unit are kept; only the data and the failure text go.
void TToolChartView::Clear() {
    FSeries.clear();
    FFailure.clear();
    update();
}

// Growing the list leaves skipped slots as empty series, which paintEvent skips. For example,
// Index 2 on an empty chart gives size 3, with slots 0 and 1 empty.
void TToolChartView::SetSeries(int Index, std::vector<TChartPoint> Points, const QColor& Color) {
    if (int(FSeries.size()) <= Index)
        FSeries.resize(size_t(Index) + 1);
    FSeries[size_t(Index)] = {std::move(Points), Color};
    update();
}

void TToolChartView::SetTimeRange(qint64 From, qint64 To) {
    FFrom = From;
    // A range with To at or before From becomes From + 1, so FTo - FFrom is at least 1 wherever it
    // divides.
    FTo = To > From ? To : From + 1;
    update();
}

// Five labels from the same i/4 steps that PlotArea and paintEvent use. For example, axis 50 gives
// 0, 12.5, 25, 37.5, 50.
QStringList TToolChartView::ValueAxisLabels() const {
    const double axis = AxisMaximum();
    QStringList labels;
    for (int i = 0; i <= 4; ++i)
        labels << ValueLabel(axis * i / 4, FUnit);
    return labels;
}

// A fixed maximum wins. Otherwise the largest value over all series is rounded up; negative values
// are ignored because max starts at 0.
double TToolChartView::AxisMaximum() const {
    if (FAxisMax > 0)
        return FAxisMax;
    double max = 0;
    for (const TSeries& series : FSeries)
        for (const TChartPoint& point : series.Points)
            max = std::max(max, point.Value);
    return NiceMaximum(max);
}

// The left margin fits the widest value label plus 10. The right margin is half a "00:00" width so
// the last centred time label is not cut. The top is half a line so the top label, centred on the
// top grid line, fits. Width and height are never under 10.
QRectF TToolChartView::PlotArea() const {
    QFontMetrics metrics(font());
    double axis = AxisMaximum();
    int labelWidth = 0;
    for (int i = 0; i <= 4; ++i)
        labelWidth = std::max(labelWidth, metrics.horizontalAdvance(ValueLabel(axis * i / 4, FUnit)));
    const double left = labelWidth + 10;
    const double bottom = metrics.height() + 10;
    const double right = metrics.horizontalAdvance(QStringLiteral("00:00")) / 2.0 + 8;
    return QRectF(left, metrics.height() / 2.0 + 4, std::max(10.0, width() - left - right),
                  std::max(10.0, height() - bottom - metrics.height() / 2.0 - 4));
}

// x is linear in time, so points outside From..To fall outside the area and are cut by
// paintEvent's clip. y is capped at the axis maximum, so larger values sit on the top line. For
// example, area left 50, width 300, range 0..60, WallSeconds 30 gives x = 200.
QPointF TToolChartView::PointPosition(qint64 WallSeconds, double Value) const {
    QRectF area = PlotArea();
    double axis = AxisMaximum();
    double x = area.left() + area.width() * double(WallSeconds - FFrom) / double(FTo - FFrom);
    double y = area.bottom() - area.height() * std::min(Value, axis) / axis;
    return {x, y};
}

QDateTime TToolChartView::AxisTimeAt(double X) const {
    const QRectF area = PlotArea();
    const double share = (X - area.left()) / area.width();
    // The inverse of PointPosition's x mapping, rounded to whole seconds and passed through
    // ChartWallTime like the tick labels.
    return ChartWallTime(FFrom + qint64(std::llround(share * double(FTo - FFrom))));
}

void TToolChartView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), Qt::white);
    const QRectF area = PlotArea();
    const double axis = AxisMaximum();
    QFontMetrics metrics(font());

    // Value axis: five labels and grid lines.
    painter.setPen(QColor(0xD0, 0xD0, 0xD0));
    for (int i = 0; i <= 4; ++i) {
        double y = area.bottom() - area.height() * i / 4;
        painter.drawLine(QPointF(area.left(), y), QPointF(area.right(), y));
    }
    painter.setPen(Qt::black);
    for (int i = 0; i <= 4; ++i) {
        double y = area.bottom() - area.height() * i / 4;
        QString label = ValueAxisLabels()[i];
        painter.drawText(QRectF(0, y - metrics.height() / 2.0, area.left() - 5, metrics.height()),
                         Qt::AlignRight | Qt::AlignVCenter, label);
    }
    // Time axis: hh:mm (hh:mm:ss for spans up to five minutes), spaced to fit.
    const bool seconds = FTo - FFrom <= 300;
    const QString format = seconds ? QStringLiteral("HH:mm:ss") : QStringLiteral("HH:mm");
    const int labelWidth =
        metrics.horizontalAdvance(seconds ? QStringLiteral("00:00:00") : QStringLiteral("00:00"));
    // Ticks get a label width plus a 60% gap, clamped to 1..6. For example, width 400 and label
    // width 30 give 400 / 48 = 8, capped to 6.
    int ticks = std::max(1, std::min(6, int(area.width() / (labelWidth * 1.6))));
    for (int i = 0; i <= ticks; ++i) {
        // Tick times use integer division, while x is evenly spaced.
        qint64 t = FFrom + (FTo - FFrom) * i / ticks;
        double x = area.left() + area.width() * i / ticks;
        painter.setPen(QColor(0xD0, 0xD0, 0xD0));
        painter.drawLine(QPointF(x, area.top()), QPointF(x, area.bottom()));
        painter.setPen(Qt::black);
        painter.drawText(QRectF(x - labelWidth, area.bottom() + 4, labelWidth * 2, metrics.height()),
                         Qt::AlignHCenter | Qt::AlignTop, ChartWallTime(t).toString(format));
    }
    painter.drawRect(area);

    painter.setRenderHint(QPainter::Antialiasing, false);
    // The clip reaches one pixel past the frame so the 2-pixel pen on edge points is not halved.
    painter.setClipRect(area.adjusted(-1, -1, 1, 1));
    for (const TSeries& series : FSeries) {
        if (series.Points.empty())
            continue;
        painter.setPen(QPen(series.Color, 2));
        QPainterPath path;
        bool first = true;
        for (const TChartPoint& point : series.Points) {
            QPointF p = PointPosition(point.WallSeconds, point.Value);
            if (first)
                path.moveTo(p);
            else
                path.lineTo(p);
            first = false;
        }
        // A one-point path holds only a moveTo, which draws nothing, so the point is drawn on its
        // own.
        if (series.Points.size() == 1)
            painter.drawPoint(path.currentPosition());
        painter.drawPath(path);
    }
    // The failure text is drawn over any series, not instead of them.
    if (!FFailure.isEmpty()) {
        painter.setPen(Qt::red);
        painter.drawText(area.adjusted(8, 8, -8, -8), Qt::AlignCenter | Qt::TextWordWrap, FFailure);
    }
}
