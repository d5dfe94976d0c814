// Event recording and the overall host state.
#include "core/HostStateMachine.h"

#include "core/CheckRules.h"
#include "core/HostGridColumns.h"
#include "core/HostRecord.h"
#include "core/LangLines.h"
#include "core/LangTexts.h"
#include "core/LanguageSwitch.h"
#include "core/TextConversions.h"
#include "grid/GxGrid.h"

namespace {

QString Text(TDataGrid& Grid, const char* Column, int Row) {
    return Grid.Cell(Column, Row).GetAsString();
}

// Collects the cell texts in the order of Columns, so the values line up with the assignments of a
// write-back statement built from the same list.
QStringList RowTexts(TDataGrid& Hosts, int Row, const QStringList& Columns) {
    QStringList values;
    for (const QString& column : Columns) {
        values << Hosts.Cell(column, Row).GetAsString();
    }
    return values;
}

// ICQ_e, Email_e, Sound_e and Loop_s hold Booleans and become check-box columns; every other queue
// column is text.
bool IsCheckBoxColumn(const QString& Name) {
    using namespace QueueColumn;
    return Name == QLatin1String(ICQ_e) || Name == QLatin1String(Email_e) || Name == QLatin1String(Sound_e) ||
           Name == QLatin1String(Loop_s);
}

} // namespace

QStringList DownHostGridColumnNames() {
    using namespace QueueColumn;
    return {Num_k, Host_name, Description_, Time_d, State,   ID_,         IP_D,
            Email, Email_e,   ICQ,          ICQ_e,  Sound_e, Alarm_sound, Loop_s};
}

// Columns are added in the order of DownHostGridColumnNames, which is the order the queue grid
// shows them in.
void CreateDownHostGridColumns(TDataGrid& Grid) {
    for (const QString& name : DownHostGridColumnNames()) {
        Grid.AddColumn(IsCheckBoxColumn(name) ? TGxColumnKind::CheckBox : TGxColumnKind::Text, name);
    }
}

// The queue row is added only when the host's Alarm_en is set. The log insert and the hosts
// write-back are built in every case.
THostEventWrites QueueHostEvent(TDataGrid& Hosts, TDataGrid& DownHostGrid, int Row, const QString& Text,
                                int Colour, const QString& Code, const QString& UpSoundText) {
    using namespace HostColumn;
    namespace Q = QueueColumn;
    namespace F = HostField;
    const THostRecord host =
        ReadHostRecord(Hosts, THostColumnIndexes(Hosts), Row,
                       F::Alarm_en | F::Note | F::IP | F::Host | F::ICQ_contacts_list | F::ICQ_alarm_enabled |
                           F::Email_contacts_list | F::Email_alarm_enabled | F::Sound_alarm_enabled |
                           F::Alarm | F::Loop_sound);
    const QString hostId = ::Text(Hosts, Kod_, Row);
    if (host.Alarm_en) {
        // The queue text reads "clock - Host, place". The place is the host's Note, or its IP when
        // Note is empty.
        const QString& where = host.Note.isEmpty() ? host.IP : host.Note;
        QString name = ClockText(NowDateTime()) + " - " + host.Host + ", " + where;
        int q = DownHostGrid.AddRow();
        DownHostGrid.Cell(Q::Host_name, q).SetAsString(name);
        DownHostGrid.Cell(Q::ICQ, q).SetAsString(host.ICQ_contacts_list);
        DownHostGrid.Cell(Q::ICQ_e, q).SetAsBoolean(host.ICQ_alarm_enabled);
        DownHostGrid.Cell(Q::Email, q).SetAsString(host.Email_contacts_list);
        DownHostGrid.Cell(Q::Email_e, q).SetAsBoolean(host.Email_alarm_enabled);
        DownHostGrid.Cell(Q::Sound_e, q).SetAsBoolean(host.Sound_alarm_enabled);
        // Alarm_sound is filled only when sound alerts are on. A red or yellow event takes the
        // host's own alarm sound; any other colour takes UpSoundText.
        if (host.Sound_alarm_enabled) {
            bool alarm = Colour == EventColourRed || Colour == EventColourYellow;
            DownHostGrid.Cell(Q::Alarm_sound, q).SetAsString(alarm ? host.Alarm : UpSoundText);
        }
        DownHostGrid.Cell(Q::Loop_s, q).SetAsBoolean(host.Loop_sound);
        // The host's id, not its row: a sort, filter or delete before the popup opens moves rows.
        DownHostGrid.Cell(Q::ID_, q).SetAsString(hostId);
        DownHostGrid.Cell(Q::IP_D, q).SetAsString(host.IP);
        TCell& state = DownHostGrid.Cell(Q::State, q);
        state.SetAsString(Text);
        state.SetCellColor(Colour);
    }
    THostEventWrites writes;
    writes.LogInsert =
        THostStore::EventLogInsert(Int64ToText(UnixTimeFromDateTime(NowDateTime())), Text, Code, hostId);
    // The values are read in EventWriteBackColumns order. PaddedUpdate throws when their count
    // differs from the column count.
    writes.HostsUpdate =
        THostStore::EventWriteBack(RowTexts(Hosts, Row, THostStore::EventWriteBackColumns()), hostId);
    return writes;
}

// The log insert runs before the hosts update. Run skips an empty statement and reports a failure
// instead of passing it up, so the second statement still runs after the first fails.
void RunHostWrites(THostStore& Store, const THostEventWrites& Writes) {
    Store.Run(Writes.LogInsert);
    Store.Run(Writes.HostsUpdate);
}

void RecordHostEvent(TDataGrid& Hosts, TDataGrid& DownHostGrid, THostStore& Store, int Row,
                     const QString& Text, int Colour, const QString& Code, const QString& UpSoundText) {
    RunHostWrites(Store, QueueHostEvent(Hosts, DownHostGrid, Row, Text, Colour, Code, UpSoundText));
}

// The words are read once, when the object is built. Known is shared, so copies of this object
// compare against the same set of languages.
THostStatusWords::THostStatusWords()
    : Ok(LangText(LangLine::StatusOk)), PacketLoss(LangText(LangLine::StatusPacketLoss)),
      Down(LangText(LangLine::StatusDown)), Disabled(LangText(LangLine::StatusDisabled)),
      Unknown(LangText(LangLine::StatusUnknown)), Known(TKnownLanguages::Current()) {}

// This overload resolves the columns and the words on every call. For many rows, the caller should
// resolve them once and use the other overload.
std::optional<THostWriteBack> UpdateHostStatus(TDataGrid& Hosts, int Row, const THostPassResults& Results,
                                               int ThresholdN) {
    return UpdateHostStatus(Hosts, THostColumnIndexes(Hosts), THostStatusWords(), Row, Results, ThresholdN);
}

std::optional<THostWriteBack> UpdateHostStatus(TDataGrid& Hosts, const THostColumnIndexes& Columns,
                                               const THostStatusWords& Words, int Row,
                                               const THostPassResults& Results, int ThresholdN) {
    const QString& okWord = Words.Ok;
    const QString& lossWord = Words.PacketLoss;
    const QString& downWord = Words.Down;
    // A state stored in another language (a database of an earlier session) is the same state.
    const TKnownLanguages& known = *Words.Known;
    const bool http = Hosts.Cell(Columns.Http_check, Row).GetAsBoolean();
    const bool snmp = Hosts.Cell(Columns.SNMP_check, Row).GetAsBoolean();
    const bool pingOn = Hosts.Cell(Columns.Ping_check, Row).GetAsBoolean();
    const bool ping = pingOn && !Results.PingSkipped;
    // When the only check was an echo that could not be sent, this pass says nothing of the host.
    if (pingOn && !ping && !http && !snmp) {
        return std::nullopt;
    }
    // A single check that answered is enough for the host to count as answered.
    bool answered = false;
    if (http && !Results.HttpResult.isEmpty()) {
        answered = true;
    }
    if (ping && Results.PingError.isEmpty()) {
        answered = true;
    }
    if (snmp && !Results.SnmpReply.isEmpty()) {
        answered = true;
    }
    TCell& status = Hosts.Cell(Columns.Status, Row);
    bool changed = false;
    const QString* word = &okWord;
    if (!answered) {
        TCell& count = Hosts.Cell(Columns.Kol_vo_p, Row);
        // The lost count rises by one on each silent pass. With ThresholdN 3, a host that was OK
        // turns Packet loss on pass 1, stays Packet loss on pass 2, and becomes Down on pass 3.
        // Only that third pass sets changed and returns a write-back.
        qint64 lost = TextToInt64(count.GetAsString()) + 1;
        count.SetAsString(Int64ToText(lost));
        QString now = status.GetAsString();
        // A host added while monitoring runs has no state word yet: it is Unknown, so its first
        // silent pass shows Packet loss like any other host's.
        bool unknown =
            now.isEmpty() || now == QLatin1String("Unknown") || known.Is(now, LangLine::StatusUnknown);
        // Only a host that is OK, Unknown or Disabled moves to Packet loss and gets a new
        // Date_Pod. A host already in Packet loss or Down keeps its word.
        if (known.Is(now, LangLine::StatusOk) || unknown || known.Is(now, LangLine::StatusDisabled)) {
            status.SetAsString(lossWord);
            status.SetCellColor(EventColourYellow);
            Hosts.Cell(Columns.Date_Pod, Row).SetAsString(DateTimeToDisplayText(NowDateTime()));
        }
        // The test reads the word now in the cell. With ThresholdN 1, one call takes an OK host
        // through Packet loss to Down. A host that is already Down is not marked again.
        if (lost >= ThresholdN && !known.Is(status.GetAsString(), LangLine::StatusDown)) {
            status.SetAsString(downWord);
            word = &downWord;
            status.SetCellColor(EventColourRed);
            Hosts.Cell(Columns.Date_Pod, Row).SetAsString(DateTimeToDisplayText(NowDateTime()));
            changed = true;
        }
    } else if (!known.Is(status.GetAsString(), LangLine::StatusOk)) {
        status.SetAsString(okWord);
        status.SetCellColor(EventColourLime);
        Hosts.Cell(Columns.Kol_vo_p, Row).SetAsString(QStringLiteral("0"));
        changed = true;
    }
    if (!changed) {
        return std::nullopt;
    }
    // The state word just set and a count of 0 go as the shared texts, not as copies read back from
    // the row: the database layer holds each write until its transaction commits, and the first pass
    // over a long list of hosts never checked writes every host back.
    static const QString zero = QStringLiteral("0");
    QStringList values = RowTexts(Hosts, Row, THostStore::StatusWriteBackColumns());
    // Index 0 is Status and index 2 is Kol_vo_p, following the order of StatusWriteBackColumns.
    if (values[0] == *word) {
        values[0] = *word;
    }
    if (values[2] == zero) {
        values[2] = zero;
    }
    // The host's Kod_ is appended last, where it binds to the statement's "where ID=?".
    return THostStore::StatusWriteBack(values, Hosts.Cell(Columns.Kod_, Row).GetAsString());
}
