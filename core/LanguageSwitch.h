// What a language switch changes in data the program compares with language texts: the status
// words already in the host table, and the languages those may have been written in.
#pragma once

#include <QString>

#include <memory>
#include <vector>

class LangTextTable;
class TDataGrid;

// Every language a stored text may be in: the one in force, the built-in English and each readable
// file of the Data folder's lang_files. A database keeps the words of the language it was written
// in, so a host's state is recognised in any of them.
class TKnownLanguages {
public:
    using TTables = std::vector<std::shared_ptr<const LangTextTable>>;
    explicit TKnownLanguages(TTables Tables) : FTables(std::move(Tables)) {}

    // Those of the language in force; the files are read again after each switch.
    static std::shared_ptr<const TKnownLanguages> Current();

    const TTables& Tables() const { return FTables; }
    // Whether Cell contains the text of Line in one of the languages (an empty text never does).
    bool Contains(const QString& Cell, int Line) const;
    // Whether Cell is the text of Line in one of the languages (an empty text never is).
    bool Is(const QString& Cell, int Line) const;

private:
    TTables FTables;
};

// One host cell that a switch rewrote: its column, the host's Kod_ and the new text.
struct TTranslatedCell {
    QString Column;
    QString Kod;
    QString Text;
};

// Rewrites the host table's status cells (Status, ICMP_Status, Http_Status, SNMP_Status,
// Latency_Status) into the New language, so that the filters and the check engine, which compare
// cells with the current words, see a down host as still down. A cell is rewritten when it is one
// of its column's words in Old, New or one of Others, or starts with such a word and a blank; the
// text after the blank is rewritten too where it comes from a language line (an echo's time-out or
// unknown error, a latency event's words around its numbers), so no text is left half in one
// language. Other cells stay. Returns the cells rewritten.
std::vector<TTranslatedCell> TranslateHostStatusWords(TDataGrid& Hosts, const LangTextTable& Old,
                                                      const LangTextTable& New,
                                                      const TKnownLanguages::TTables& Others = {});
