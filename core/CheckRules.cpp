// The check rules: latency verdict, traffic drop and rate, HTTP verdict and statement shapes.
#include "core/CheckRules.h"

#include "core/TextConversions.h"

#include <QTime>
#include <cstdlib>

bool ContainsText(const QString& Cell, const QString& Word) {
    return !Word.isEmpty() && Cell.contains(Word);
}

bool IsHttpDown(const QString& Result) {
    return Result == QLatin1String("0 ") || Result == QLatin1String("500 ");
}

TLatencyVerdict JudgeLatency(const std::vector<qint64>& SampleMs, qint64 ThresholdMs) {
    TLatencyVerdict verdict;
    verdict.Samples = int(SampleMs.size());
    qint64 sum = 0;
    int over = 0;
    for (qint64 sample : SampleMs) {
        sum += sample;
        if (sample > ThresholdMs) {
            ++over;
        }
    }
    // Integer division truncates the mean: samples {120, 85} give 205 / 2 = 102. With no samples,
    // 0 >= 0 makes AllOver true.
    verdict.Average = SampleMs.empty() ? 0 : sum / qint64(SampleMs.size());
    verdict.AllOver = over >= verdict.Samples;
    return verdict;
}

bool TrafficDropAlarm(qint64 Previous, qint64 Newest, qint64 ThresholdPercent) {
    // A zero previous rate would divide by zero, so it never alarms.
    if (Previous == 0) {
        return false;
    }
    // Previous 50000 and Newest 20000 give a 60% drop. A rise gives a negative drop, so it never
    // alarms.
    double drop = double(Previous - Newest) / double(Previous) * 100.0;
    return drop > double(ThresholdPercent) && Previous > 20000;
}

qint64 TrafficRate(qint64 Current, qint64 Last, qint64 Seconds, qint64 SpeedMbit, qint64 PreviousRate) {
    // Every early return hands back this absolute value.
    qint64 keep = std::llabs(PreviousRate);
    if (Seconds < 0) {
        return keep;
    }
    if (Seconds == 0) {
        Seconds = 1;
    }
    if (!(Current > 0 && Last > 0 && Current >= Last)) {
        return keep;
    }
    qint64 rate = (Current - Last) / Seconds;
    // Counters 2,000,000 after 1,000,000 over 10 s give 100,000 B/s. That is 800,000 bit/s, under
    // a 1 Mbit/s cap, so it is returned.
    if (SpeedMbit != 0 && double(rate) * 8.0 >= double(SpeedMbit) * 1000000.0) {
        return keep;
    }
    return std::llabs(rate);
}

QString PaddedAssignments(const QStringList& Columns, int Width) {
    QStringList parts;
    for (const QString& column : Columns) {
        QString head = column + QLatin1Char('=');
        // leftJustified pads without cutting, so a name longer than Width simply runs past it.
        parts << head.leftJustified(Width, QLatin1Char(' ')) + QLatin1Char('?');
    }
    return parts.join(QLatin1String(", "));
}

QString EchoFailureText(const QString& ReplyErrorDesc, int PingTimeMs, const QString& TimedOutText,
                        const QString& UnknownErrorText) {
    if (ReplyErrorDesc != QLatin1String("Unknown error")) {
        return ReplyErrorDesc;
    }
    return PingTimeMs < 0 ? TimedOutText : UnknownErrorText;
}

bool EventQualifies(int Colour, bool SendIfDown, bool SendIfUp) {
    // Only lime (up) events follow SendIfUp; red, yellow and any other colour follow SendIfDown.
    return Colour == EventColourLime ? SendIfUp : SendIfDown;
}

QString ClockText(double DateTime) {
    // Only the time of day is kept; the date part is dropped.
    return DateTimeToQDateTime(DateTime).time().toString(QStringLiteral("HH:mm:ss"));
}
