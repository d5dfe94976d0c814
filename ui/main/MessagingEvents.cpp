// Messaging events and the service that owns the client. The commands' answers are core logic
// (core/RemoteCommands); this unit finds the window's parts for them and drives the client.
#include "ui/main/MessagingEvents.h"

#include "core/ExceptionGuard.h"
#include "core/LangLines.h"
#include "core/LangTexts.h"
#include "core/LogGrids.h"
#include "core/ProgramLog.h"
#include "core/PumpDelay.h"
#include "core/SQLiteDb.h"
#include "core/TextConversions.h"
#include "grid/GxGrid.h"
#include "messaging/ICQClient.h"
#include "messaging/ICQDirect2.h"

namespace {

// Accepts 1 through 4294967295, the nonzero values a quint32 can hold, so the casts in Login and
// SendMessage never wrap; 0, -5 and 4294967296 all fail.
bool IsUIN(qint64 UIN) {
    return UIN > 0 && UIN <= 0xFFFFFFFFLL;
}

} // namespace

// Only the direct-connection callbacks are wired here. TMessagingService sets the other client
// callbacks. FCommands gets *this, so the remote commands reach the window through the accessors
// below.
TMessagingEvents::TMessagingEvents(TICQClient& Client, TMessagingParts Parts)
    : FClient(Client), FParts(std::move(Parts)), FCommands(*this) {
    FClient.OnDirectMessageRecv = [this](const QString& Msg, const QString& ClaimedUIN) {
        ICQClient1DirectMessageRecv(Msg, ClaimedUIN);
    };
    // The log line gets four arguments in order: the address, the claimed UIN, the dropped count
    // and the per-window limit DCMessagesPerWindow.
    FClient.OnDirectMessagesDropped = [this](const QString& Address, const QString& ClaimedUIN, int Dropped) {
        AddProgramLog(
            LangText(LangLine::DirectMessagesDropped)
                .arg(Address, ClaimedUIN, QString::number(Dropped), QString::number(DCMessagesPerWindow)));
    };
    FClient.OnAllDirectMessagesDropped = [this](int Dropped) {
        AddProgramLog(LangText(LangLine::DirectAllMessagesDropped)
                          .arg(QString::number(Dropped), QString::number(DCMessagesAllPerWindow)));
    };
}

// These lambdas capture this. Clearing them keeps the client, which is still alive while the
// service's Stop destroys the events, from calling into a freed object.
TMessagingEvents::~TMessagingEvents() {
    FClient.OnDirectMessageRecv = nullptr;
    FClient.OnDirectMessagesDropped = nullptr;
    FClient.OnAllDirectMessagesDropped = nullptr;
}

void TMessagingEvents::ICQClient1DirectMessageRecv(const QString& Msg, const QString& ClaimedUIN) {
    // Logged like every received message, but never answered, and marked: the UIN is only claimed.
    AddProgramLog(ReceivedMessageLogLine(LangText(LangLine::DirectClaimedSender).arg(ClaimedUIN), Msg));
}

void TMessagingEvents::ICQClient1MessageRecv(const QString& Msg, const QString& UIN) {
    // The remote command logic decides whether and how a message from a real sign-on is answered.
    FCommands.MessageReceived(Msg, UIN);
}

// Driven by the service's 100-second timer. Nothing happens unless a NotificationEnabled part
// exists and returns true. A dropped session is signed on again before the keep-alive is sent.
void TMessagingEvents::ICQ_keep_alive_TimerTimer() {
    if (!FParts.NotificationEnabled || !FParts.NotificationEnabled())
        return;
    if (!FClient.LoggedIn())
        FClient.Login(ICQInitialStatus, true);
    FClient.SendKeepAlive();
}

void TMessagingEvents::ICQClient1Login() {
    if (FParts.ShowOnline)
        FParts.ShowOnline(true);
}

void TMessagingEvents::ICQClient1LogOff() {
    if (FParts.ShowOnline)
        FParts.ShowOnline(false);
}

// SMS acknowledgements are accepted and ignored.
void TMessagingEvents::ICQClient1SMSAck(const QString&, const QString&, const QString&, bool) {}

bool TMessagingEvents::LoggedIn() const {
    return FClient.LoggedIn();
}

void TMessagingEvents::Login(qint64 UIN, const QString& Password, quint32 Status) {
    // An invalid UIN is stored as 0 rather than cast. For example, 4294967297 would otherwise wrap
    // to UIN 1.
    FClient.UIN = IsUIN(UIN) ? static_cast<quint32>(UIN) : 0;
    FClient.Password = Password;
    FClient.Login(Status);
}

bool TMessagingEvents::SendMessage(qint64 UIN, const QString& Text) {
    // Short-circuits: an invalid UIN returns false without touching the client.
    return IsUIN(UIN) && FClient.SendMessage(static_cast<quint32>(UIN), Text);
}

void TMessagingEvents::StartupSignOn(qint64 UIN, const QString& Password) {
    if (!FParts.NotificationEnabled || !FParts.NotificationEnabled() || FClient.LoggedIn())
        return;
    AddProgramLog(LangText(380));
    const bool started = Guarded("TMessagingEvents.StartupSignOn", [&] {
        Login(UIN, Password, ICQInitialStatus);
        // Sent only once signed on, so offline messages are not fetched here.
        FClient.RequestOfflineMessages();
    });
    if (!started)
        AddProgramLog(LangText(381));
}

void TMessagingEvents::SignOff() {
    // The close status goes out through Login with false before the session is logged off.
    FClient.Login(ICQCloseStatus, false);
    FClient.LogOff();
}

// ---------------------------------------------------------------------------------------------------
// The remote commands' view of the window

const TGroupTree& TMessagingEvents::GroupTree() {
    // FNoGroups is an empty tree, so the commands always get a tree even without a GroupTree part.
    return FParts.GroupTree ? FParts.GroupTree() : FNoGroups;
}

// Creates a private grid in the given holder on first use and reuses it after that. Only the logs
// fallback gets event log columns.
TDataGrid& TMessagingEvents::OwnGrid(std::unique_ptr<TDataGrid>& Grid, bool EventColumns) {
    if (!Grid) {
        Grid = std::make_unique<TDataGrid>();
        if (EventColumns)
            CreateEventLogGridColumns(*Grid);
    }
    return *Grid;
}

TDataGrid& TMessagingEvents::HostGrid() {
    // The part may be missing or may return nullptr; the main window's DownGrid part does that
    // while there is no online page. Either way a private grid stands in.
    TDataGrid* grid = FParts.HostGrid ? FParts.HostGrid() : nullptr;
    return grid ? *grid : OwnGrid(FOwnHosts, false);
}

TDataGrid& TMessagingEvents::DownGrid() {
    TDataGrid* grid = FParts.DownGrid ? FParts.DownGrid() : nullptr;
    return grid ? *grid : OwnGrid(FOwnDownGrid, false);
}

void TMessagingEvents::RefreshDownGrid() {
    if (FParts.RefreshDownGrid)
        FParts.RefreshDownGrid();
}

TDataGrid& TMessagingEvents::LogsGrid() {
    TDataGrid* grid = FParts.LogsGrid ? FParts.LogsGrid() : nullptr;
    return grid ? *grid : OwnGrid(FOwnLogs, true);
}

TSQLiteDatabase& TMessagingEvents::Database() {
    // Without a Database part, the global MonitorDatabase is used.
    return FParts.Database ? *FParts.Database : MonitorDatabase;
}

void TMessagingEvents::PumpDelay(int Milliseconds) {
    // The PumpDelay part lets the wait be replaced; otherwise the global pumping wait runs.
    if (FParts.PumpDelay)
        FParts.PumpDelay(Milliseconds);
    else
        ::PumpDelay(Milliseconds);
}

double TMessagingEvents::Now() {
    return FParts.Now ? FParts.Now() : NowDateTime();
}

void TMessagingEvents::AddProgramLog(const QString& Text) {
    if (FParts.AddProgramLog)
        FParts.AddProgramLog(Text);
    else
        ::AddProgramLog(Database(), Text);
}

// ---------------------------------------------------------------------------------------------------
// The service

TMessagingService::TMessagingService(TMessagingParts Parts) : FClient(std::make_unique<TICQClient>()) {
    FClient->setObjectName(QStringLiteral("ICQClient1"));
    // The events are made after the client because they hold a reference to *FClient. The lambdas
    // below capture a raw pointer, which stays valid until Stop clears them.
    FEvents = std::make_unique<TMessagingEvents>(*FClient, std::move(Parts));
    TMessagingEvents* events = FEvents.get();
    FClient->OnMessageRecv = [events](const QString& Msg, const QString& UIN) {
        events->ICQClient1MessageRecv(Msg, UIN);
    };
    FClient->OnLogin = [events] {
        events->ICQClient1Login();
    };
    FClient->OnLogOff = [events] {
        events->ICQClient1LogOff();
    };
    FClient->OnSMSAck = [events](const QString& Source, const QString& Network, const QString& MsgId,
                                 bool Deliverable) {
        events->ICQClient1SMSAck(Source, Network, MsgId, Deliverable);
    };
    FKeepAlive.setObjectName(QStringLiteral("ICQ_keep_alive_Timer"));
    // 100000 ms is 100 seconds between ticks. The timer runs from construction, but each tick does
    // nothing until notifications are enabled.
    FKeepAlive.setInterval(100000);
    QObject::connect(&FKeepAlive, &QTimer::timeout, [events] {
        // Each tick runs inside Guarded, so a throwing sign-on or keep-alive does not escape into
        // the event loop.
        Guarded("TForm1.ICQ_keep_alive_TimerTimer", [events] { events->ICQ_keep_alive_TimerTimer(); });
    });
    FKeepAlive.start();
}

TMessagingService::~TMessagingService() {
    // After Stop, FEvents is null, so every wrapper below returns false or does nothing.
    Stop();
}

bool TMessagingService::LoggedIn() const {
    return FEvents && FEvents->LoggedIn();
}

void TMessagingService::Login(qint64 UIN, const QString& Password, quint32 Status) {
    if (FEvents)
        FEvents->Login(UIN, Password, Status);
}

bool TMessagingService::SendMessage(qint64 UIN, const QString& Text) {
    return FEvents && FEvents->SendMessage(UIN, Text);
}

void TMessagingService::StartupSignOn(qint64 UIN, const QString& Password) {
    if (FEvents)
        FEvents->StartupSignOn(UIN, Password);
}

void TMessagingService::SignOff() {
    if (FEvents)
        FEvents->SignOff();
}

void TMessagingService::Stop() {
    // Stopped first, so no keep-alive tick can reach the events while they go. Stop can run twice:
    // the second call finds both holders empty.
    FKeepAlive.stop();
    // The events go first: the client's end fires nothing into them.
    if (FClient) {
        FClient->OnMessageRecv = nullptr;
        FClient->OnLogin = nullptr;
        FClient->OnLogOff = nullptr;
        FClient->OnSMSAck = nullptr;
    }
    FEvents.reset();
    FClient.reset();
}
