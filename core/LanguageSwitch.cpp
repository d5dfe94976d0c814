// Status words of the host table carried over to a newly loaded language.
#include "core/LanguageSwitch.h"

#include "core/DataFolder.h"
#include "core/LangLines.h"
#include "core/LangTexts.h"
#include "grid/GxGrid.h"

#include <QDir>
#include <QRegularExpression>

#include <initializer_list>
#include <mutex>

namespace {

// Says what the text after a prefix word is, and so how TranslatedTail rewrites it.
enum class TTail {
    Free,    // the rest is no language text (an HTTP result)
    Echo,    // an echo's failure: its time-out or unknown error lines, else the client's own text
    Latency, // "<300> n <368> n <65>"
};

// Describes one status column of the host table: its name, the language lines its words come from
// and how the tail after a word is handled.
struct TStatusColumn {
    const char16_t* Name;
    bool Prefix; // the word may be followed by a blank and a reason
    std::initializer_list<int> Lines;
    TTail Tail;
};

// Status has Prefix false, so a Status cell must equal one of its words exactly. The other columns
// also accept a word followed by a blank and more text.
const TStatusColumn StatusColumns[] = {
    {u"Status",
     false,
     {LangLine::StatusOk, LangLine::StatusPacketLoss, LangLine::StatusDown, LangLine::StatusDisabled,
      LangLine::StatusUnknown},
     TTail::Free},
    {u"ICMP_Status", true, {LangLine::IcmpDown, LangLine::IcmpUp}, TTail::Echo},
    {u"Http_Status", true, {LangLine::HttpDown}, TTail::Free},
    {u"SNMP_Status", true, {LangLine::SnmpDown, LangLine::SnmpUp}, TTail::Free},
    {u"Latency_Status", true, {LangLine::LatencyProblem, LangLine::LatencyNormal}, TTail::Latency},
};

using TSources = std::vector<const LangTextTable*>;

QString TranslatedTail(const QString& Tail, TTail Kind, const TSources& Sources, const LangTextTable& New) {
    // Sources are tried in order and the first one that matches wins. Any tail that no source
    // matches comes back unchanged, and so does every Free tail.
    for (const LangTextTable* from : Sources) {
        if (Kind == TTail::Echo) {
            // Only an exact match with the time-out or unknown-error text is translated; any other
            // echo tail is kept as it is.
            for (int line : {LangLine::PingTimedOut, LangLine::EchoUnknownError})
                if (!from->Text(line).isEmpty() && Tail == from->Text(line))
                    return New.Text(line);
        } else if (Kind == TTail::Latency) {
            const QString& average = from->Text(LangLine::LatencyAverage);
            const QString& samples = from->Text(LangLine::LatencySamples);
            const QString& unit = from->Text(LangLine::LatencyUnit);
            // A source that lacks any of the three words cannot build a pattern, so it is skipped.
            if (average.isEmpty() || samples.isEmpty() || unit.isEmpty())
                continue;
            static const QString number = QStringLiteral(" (-?[0-9]+) ");
            // The words are escaped so they match literally, and the two numbers (possibly
            // negative) are captured. With words "avg", "of" and "ms", the tail "avg 12 of 5 ms"
            // gives New's three words around 12 and 5.
            const QRegularExpression pattern(QLatin1Char('^') + QRegularExpression::escape(average) + number +
                                             QRegularExpression::escape(samples) + number +
                                             QRegularExpression::escape(unit) + QLatin1Char('$'));
            const QRegularExpressionMatch match = pattern.match(Tail);
            if (match.hasMatch())
                return New.Text(LangLine::LatencyAverage) + QLatin1Char(' ') + match.captured(1) +
                       QLatin1Char(' ') + New.Text(LangLine::LatencySamples) + QLatin1Char(' ') +
                       match.captured(2) + QLatin1Char(' ') + New.Text(LangLine::LatencyUnit);
        }
    }
    return Tail;
}

// The cell's text in the new language, or a null string when it holds none of the column's words.
QString Translated(const QString& Cell, const TStatusColumn& Column, const TSources& Sources,
                   const LangTextTable& New) {
    // The longest word first, so a word that begins another never takes its place.
    int best = -1;
    qsizetype length = 0;
    // Because the test is strict, empty words are skipped (length starts at 0) and the earlier
    // source wins a tie. With words "Down" and "Down hard", the cell "Down hard x" picks the
    // 9-character word and leaves "x" as the tail.
    for (const LangTextTable* from : Sources) {
        for (int line : Column.Lines) {
            const QString& word = from->Text(line);
            if (word.size() <= length)
                continue;
            const bool whole = Cell == word;
            const bool prefix = Column.Prefix && Cell.size() > word.size() && Cell.startsWith(word) &&
                                Cell.at(word.size()) == QLatin1Char(' ');
            if (whole || prefix) {
                best = line;
                length = word.size();
            }
        }
    }
    if (best < 0)
        return {};
    QString text = New.Text(best);
    // The tail starts after the word and its blank, hence length + 1.
    if (Cell.size() > length)
        text += QLatin1Char(' ') + TranslatedTail(Cell.mid(length + 1), Column.Tail, Sources, New);
    // A cell that is already in the new language also gives null, so callers rewrite only cells
    // that change.
    return text == Cell ? QString() : text;
}

} // namespace

std::shared_ptr<const TKnownLanguages> TKnownLanguages::Current() {
    // Every caller shares this cache under one mutex. It is rebuilt only when the table in force
    // or the Data folder changes; otherwise the same object is returned.
    static std::mutex mutex;
    static std::shared_ptr<const LangTextTable> current;
    static QString folder;
    static std::shared_ptr<const TKnownLanguages> known;
    const std::lock_guard lock(mutex);
    std::shared_ptr<const LangTextTable> now = LangTexts::Snapshot();
    const QString data = DataFolder();
    if (known && now == current && data == folder)
        return known;
    // The table in force comes first, then English, then each file in name order.
    TTables tables{now, LangTextTable::BuiltInEnglish()};
    const QString files = data + QStringLiteral("lang_files");
    // Only regular files are listed, and a file that ReadLangFile refuses is left out without a
    // message.
    for (const QString& name : QDir(files).entryList(QDir::Files, QDir::Name)) {
        const LangFileContent file = ReadLangFile(files + QLatin1Char('/') + name);
        if (file.ok)
            tables.push_back(std::make_shared<const LangTextTable>(LangTextTable().WithLines(file.lines)));
    }
    current = std::move(now);
    folder = data;
    known = std::make_shared<const TKnownLanguages>(std::move(tables));
    return known;
}

bool TKnownLanguages::Contains(const QString& Cell, int Line) const {
    // Empty texts are skipped because every cell contains the empty string.
    for (const auto& table : FTables)
        if (!table->Text(Line).isEmpty() && Cell.contains(table->Text(Line)))
            return true;
    return false;
}

bool TKnownLanguages::Is(const QString& Cell, int Line) const {
    for (const auto& table : FTables)
        if (!table->Text(Line).isEmpty() && Cell == table->Text(Line))
            return true;
    return false;
}

std::vector<TTranslatedCell> TranslateHostStatusWords(TDataGrid& Hosts, const LangTextTable& Old,
                                                      const LangTextTable& New,
                                                      const TKnownLanguages::TTables& Others) {
    // The old language's reading first where two languages share a word.
    TSources sources{&Old, &New};
    // Others come after Old and New, so they lose every tie.
    for (const auto& table : Others)
        sources.push_back(table.get());
    std::vector<TTranslatedCell> changed;
    // Kod_ may be absent, and the rewritten cells then carry an empty Kod.
    const int kod = Hosts.ColumnIndex(u"Kod_");
    for (const TStatusColumn& column : StatusColumns) {
        const int col = Hosts.ColumnIndex(column.Name);
        if (col < 0)
            continue;
        for (int row = 0; row < Hosts.RowCount(); ++row) {
            const QString text = Translated(Hosts.CellText(col, row), column, sources, New);
            // Null means the cell holds no word of the column, or its text would not change.
            if (text.isNull())
                continue;
            Hosts.Cell(col, row).SetAsString(text);
            changed.push_back(
                {QString::fromUtf16(column.Name), kod >= 0 ? Hosts.CellText(kod, row) : QString(), text});
        }
    }
    return changed;
}
