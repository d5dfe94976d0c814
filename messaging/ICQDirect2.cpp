// Direct connections: the peer wire (frames, initialisation, our scrambling, normal packets), the
// housekeeping timer, the peer connection and the manager.
#include "messaging/ICQDirect2.h"

#include "core/Synchronize.h"
#include "net/netsock.h"

#include <QPointer>
#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>
#include <exception>

#include "messaging/ICQClient.h"

// ---------------------------------------------------------------------------------------------------
// Peer wire

namespace {

// Appends the low N bytes of Value, least significant first. For example, Value 0x1234 with N 2
// appends 0x34 then 0x12; PutBE below appends the same bytes in the reverse order.
void PutLE(QByteArray& Out, quint32 Value, int N) {
    for (int i = 0; i < N; ++i)
        Out.append(static_cast<char>((Value >> (8 * i)) & 0xFF));
}

void PutBE(QByteArray& Out, quint32 Value, int N) {
    for (int i = N - 1; i >= 0; --i)
        Out.append(static_cast<char>((Value >> (8 * i)) & 0xFF));
}

// A packet holding the frame for the bounded readers; a frame longer than the packet is cut.
void LoadFrame(TRawPacket& Pkt, const quint8* Frame, int Length) {
    // The readers work on a copy of at most MaxPacketSize bytes, so anything past that is never
    // seen.
    PktLoad(Pkt, Frame, std::min(Length, MaxPacketSize));
}

// Our keystream table: 256 bytes of a fixed linear congruential sequence.
constexpr std::array<quint8, 256> MakeScrambleTable() {
    // Being constexpr, the table is computed at compile time. Each entry takes bits 16 to 23 of
    // the state after one step, so the same 256 bytes come out in every build and on both ends of
    // a connection.
    std::array<quint8, 256> table{};
    quint32 state = 0x6D2B79F5u;
    for (auto& entry : table) {
        state = state * 1103515245u + 12345u;
        entry = static_cast<quint8>(state >> 16);
    }
    return table;
}
constexpr std::array<quint8, 256> ScrambleTable = MakeScrambleTable();

// The check of the plain bytes from 5 on: FNV-1a seeded with the version and the length, each step
// folded through the table.
quint32 PacketCheck(const quint8* Data, int Length, quint16 Version) {
    // The version and the length go into the seed, so the same bytes checked under another version
    // or length give another value. A peer that decrypts with the wrong version therefore fails
    // the comparison in DCDecrypt.
    quint32 h = 0x811C9DC5u ^ Version ^ (static_cast<quint32>(Length) << 16);
    // Bytes 0 to 4 are left out: byte 0 is the frame type and bytes 1 to 4 hold this check itself
    // once DCEncrypt has written it.
    for (int i = 5; i < Length; ++i) {
        h = (h ^ Data[i]) * 0x01000193u;
        h ^= ScrambleTable[h >> 24];
    }
    return h;
}

void Scramble(quint8* Data, int Length, quint32 Check, quint16 Version) {
    for (int i = 5; i < Length; ++i) {
        // The key of byte i depends only on i, the check and the version, never on the data, so
        // XOR-ing twice with the same check restores the bytes. That is why DCDecrypt calls this
        // same function to unscramble.
        const quint8 key = ScrambleTable[(i + Check) & 0xFF] ^ static_cast<quint8>(Check >> (8 * (i & 3))) ^
                           static_cast<quint8>(Version);
        Data[i] ^= key;
    }
}

quint32 LoadLE32(const quint8* Data) {
    return quint32(Data[0]) | quint32(Data[1]) << 8 | quint32(Data[2]) << 16 | quint32(Data[3]) << 24;
}

} // namespace

// Prefixes the frame with its size as a 2-byte little-endian word, the prefix that
// TicqDCnormal::Receive reads back. A 48-byte init frame gets 0x30 0x00.
QByteArray DCFramed(const QByteArray& Frame) {
    QByteArray out;
    PutLE(out, static_cast<quint32>(Frame.size()), 2);
    out.append(Frame);
    return out;
}

QByteArray DCInitAck() {
    return QByteArray("\x01\x00\x00\x00", 4);
}

// The fields are written in the order ParseDCInit reads them, 48 bytes in all.
QByteArray BuildDCInit(const TDCInit& Init) {
    QByteArray out;
    out.append(static_cast<char>(DC_INIT));
    PutLE(out, Init.Version, 2);
    // 43 is the count of bytes after this word: the 48 bytes of the frame less the 5 before it.
    // ParseDCInit reads this word and skips it.
    PutLE(out, 43, 2);
    PutLE(out, Init.RemoteUIN, 4);
    PutLE(out, 0, 2);
    PutLE(out, Init.Port, 4);
    PutLE(out, Init.UIN, 4);
    PutBE(out, Init.ExternalIP, 4);
    PutBE(out, Init.InternalIP, 4);
    out.append(static_cast<char>(Init.Flags));
    PutLE(out, Init.Port, 4);
    PutLE(out, Init.Cookie, 4);
    PutLE(out, 0x50, 4);
    PutLE(out, 3, 4);
    PutLE(out, 0, 4);
    return out;
}

// A frame shorter than DCInitMinimum or of another type is refused before anything is read. The
// skipped word, the repeated port and the trailing words are not stored.
bool ParseDCInit(const quint8* Frame, int Length, TDCInit& Init) {
    if (Length < DCInitMinimum || Frame[0] != DC_INIT)
        return false;
    TRawPacket pkt;
    LoadFrame(pkt, Frame, Length);
    PktGetBE(pkt, 1);
    Init.Version = static_cast<quint16>(PktGetLE(pkt, 2));
    PktGetLE(pkt, 2); // length of the rest
    Init.RemoteUIN = PktGetLE(pkt, 4);
    PktGetLE(pkt, 2);
    Init.Port = PktGetLE(pkt, 4);
    Init.UIN = PktGetLE(pkt, 4);
    Init.ExternalIP = PktGetBE(pkt, 4);
    Init.InternalIP = PktGetBE(pkt, 4);
    Init.Flags = static_cast<quint8>(PktGetBE(pkt, 1));
    PktGetLE(pkt, 4); // the port again
    Init.Cookie = PktGetLE(pkt, 4);
    return true;
}

// Frames shorter than 5 bytes have no room for the check and are left as they are. Otherwise the
// check of the plain bytes is stored little-endian in bytes 1 to 4, and then bytes 5 onward are
// scrambled with it. Byte 0 stays plain, so the receiver can pick the frame type before
// decrypting.
void DCEncrypt(quint8* Data, int Length, quint16 Version) {
    if (Length < 5)
        return;
    const quint32 check = PacketCheck(Data, Length, Version);
    for (int i = 0; i < 4; ++i)
        Data[1 + i] = static_cast<quint8>(check >> (8 * i));
    Scramble(Data, Length, check, Version);
}

// Unscrambles in place with the check carried in bytes 1 to 4, then recomputes the check over the
// result. False means the bytes were altered or the wrong version was used, and the buffer then
// holds bytes that are not usable.
bool DCDecrypt(quint8* Data, int Length, quint16 Version) {
    if (Length < 5)
        return false;
    const quint32 check = LoadLE32(Data + 1);
    Scramble(Data, Length, check, Version);
    return PacketCheck(Data, Length, Version) == check;
}

// Layout: type at 0, check placeholder at 1 to 4 (filled by DCEncrypt), command at 5, a fixed word
// at 7, sequence at 9, 12 zero bytes, message type at 23, status at 25, flags at 27, text length
// at 29 counting the closing NUL, and the text from 31. These are the offsets ParseDCNormalPacket
// reads.
QByteArray BuildDCNormalPacket(const TDCNormalPacket& Packet) {
    QByteArray out;
    out.append(static_cast<char>(DC_NORMAL));
    PutLE(out, 0, 4);
    PutLE(out, Packet.Command, 2);
    PutLE(out, 0x0E, 2);
    PutLE(out, Packet.Seq, 2);
    out.append(QByteArray(12, '\0'));
    PutLE(out, Packet.MessageType, 2);
    PutLE(out, Packet.Status, 2);
    PutLE(out, Packet.Flags, 2);
    PutLE(out, static_cast<quint32>(Packet.Text.size() + 1), 2);
    out.append(Packet.Text);
    out.append('\0');
    return out;
}

bool ParseDCNormalPacket(const quint8* Data, int Length, TDCNormalPacket& Packet) {
    if (Length < DCNormalHeaderSize || Data[0] != DC_NORMAL)
        return false;
    // Words past the end read as zeros; the text may run to the frame's last byte (8192 of them, more
    // than the server packet's readers take).
    auto word = [&](int At) -> quint16 {
        const quint16 low = At < Length ? Data[At] : 0;
        const quint16 high = At + 1 < Length ? Data[At + 1] : 0;
        return static_cast<quint16>(low | high << 8);
    };
    Packet.Command = word(5);
    Packet.Seq = word(9);
    Packet.MessageType = word(23);
    Packet.Status = word(25);
    Packet.Flags = word(27);
    const int textLength = word(29);
    constexpr int textAt = 31;
    // The stored length includes the NUL, hence the minus one, and the text is capped to what the
    // frame holds. For example, a 40-byte frame with length 6 gives min(5, 9) = 5 bytes, and a
    // length of 0 gives 0.
    const int available = std::max(0, std::min(textLength - 1, Length - textAt));
    Packet.Text = QByteArray(reinterpret_cast<const char*>(Data) + std::min(textAt, Length), available);
    // A text holding a NUL ends there.
    const qsizetype nul = Packet.Text.indexOf('\0');
    if (nul >= 0)
        Packet.Text.truncate(nul);
    return true;
}

// ---------------------------------------------------------------------------------------------------
// TicqBaseDC and TicqDCnormal

void TicqBaseDC::Error(const QString& Text) {
    // Direct-connection faults reach the manager's error event as protocol errors; nothing happens
    // when no handler is set.
    if (FOwner.OnError)
        FOwner.OnError(ERR_PROTOCOL, Text);
}

TicqDCnormal::TicqDCnormal(TicqDCM& Owner, TPeerRecord* Peer, int Handle, std::unique_ptr<TMySocket> Socket)
    : TicqBaseDC(Owner, Peer, Handle), FSocket(std::move(Socket)) {
    // Without a socket no events are hooked; frames sent are only dumped.
    if (!FSocket)
        return;
    TEventSocket& socket = FSocket->Socket();
    TicqDCM* owner = &FOwner;
    const int handle = FHandle;
    socket.OnDataAvailable = [this](const char* Data, int Length) {
        Receive(Data, Length);
    };
    // The close events go through the manager by handle rather than through this object. An event
    // that arrives after the connection is already closed therefore finds no handle and does
    // nothing.
    socket.OnDisconnect = [owner, handle] {
        owner->CloseConnection(handle);
    };
    socket.OnError = [owner, handle](int, const QString&) {
        owner->CloseConnection(handle);
    };
    socket.OnThreadException = [owner, handle](const QString&) {
        owner->CloseConnection(handle);
    };
}

TicqDCnormal::~TicqDCnormal() = default;

void TicqDCnormal::Disconnect() {
    // Marked closed first, so that SendPacket and Receive stop at once, even before the socket is
    // down.
    FState = TDCState::Closed;
    if (FSocket)
        FSocket->Socket().Disconnect();
}

void TicqDCnormal::SendPacket(const QByteArray& Frame) {
    if (FState == TDCState::Closed)
        return;
    if (!FSocket) {
        Dump(reinterpret_cast<const quint8*>(Frame.constData()), static_cast<int>(Frame.size()), false);
        return;
    }
    // A send on a socket that is no longer connected closes this connection through the manager
    // instead of sending.
    if (!FSocket->Connected()) {
        FOwner.CloseConnection(FHandle);
        return;
    }
    const QByteArray framed = DCFramed(Frame);
    FSocket->Send(framed.constData(), static_cast<int>(framed.size()));
    if (FPeer)
        FPeer->LastActivity = FOwner.Now();
    // The dump shows the frame without its 2-byte length prefix, the same way incoming frames are
    // dumped.
    Dump(reinterpret_cast<const quint8*>(Frame.constData()), static_cast<int>(Frame.size()), false);
}

// Reassembles frames out of any split of the stream. While FExpected is negative, bytes are
// gathered one at a time until the 2-byte little-endian size is complete; then up to that many
// bytes are copied. For example, the prefix 0x30 0x00 means 48 bytes, so take = min(remaining, 50
// - FFill). Each complete frame is passed on without its prefix, and the loop stops as soon as one
// of them closes the connection.
void TicqDCnormal::Receive(const char* Data, int Length) {
    int at = 0;
    while (at < Length && FState != TDCState::Closed) {
        if (FExpected < 0) {
            // The time at which the first byte of the current frame arrived; Housekeeping uses it
            // to close connections that stall in the middle of a frame.
            if (FFill == 0)
                FPartialSince = FOwner.Now();
            FBuffer[FFill++] = static_cast<quint8>(Data[at++]);
            if (FFill < 2)
                continue;
            FExpected = FBuffer[0] | FBuffer[1] << 8;
            // The size is checked against DCMaxFrame before any of the frame's bytes are copied
            // into FBuffer.
            if (FExpected > DCMaxFrame) {
                Error(QStringLiteral("Buffer Overrun Error"));
                FOwner.CloseConnection(FHandle);
                return;
            }
        }
        const int take = std::min(Length - at, 2 + FExpected - FFill);
        std::memcpy(FBuffer + FFill, Data + at, static_cast<size_t>(take));
        FFill += take;
        at += take;
        if (FFill < 2 + FExpected)
            continue;
        const int frameLength = FExpected;
        FFill = 0;
        FExpected = -1;
        ParsePacket(FBuffer + 2, frameLength);
    }
}

void TicqDCnormal::Dump(const quint8* Buffer, int Length, bool Incoming) {
    if (!FOwner.OnPktDump)
        return;
    const quint32 address = FSocket ? FSocket->PeerAddress() : 0;
    const quint16 port = FSocket ? FSocket->PeerPort() : 0;
    FOwner.OnPktDump(IPToText(address), port, Buffer, Length, Incoming);
}

void TicqDCnormal::ParsePacket(const quint8* Frame, int Length) {
    // Any frame counts as activity for the idle check, including an empty one or one that arrives
    // after the connection was closed.
    if (FPeer)
        FPeer->LastActivity = FOwner.Now();
    Dump(Frame, Length, true);
    if (Length <= 0 || FState == TDCState::Closed)
        return;
    switch (Frame[0]) {
    case DC_INIT:
        HandleInit(Frame, Length);
        break;
    case DC_INIT_REPLY:
        FState = TDCState::Initialised;
        break;
    case DC_NORMAL:
        HandleNormal(Frame, Length);
        break;
    default:
        break;
    }
}

// Copies the peer's announced UIN, version, port and addresses into its record and marks it
// connected and initialised. It then sends the acknowledgement, followed by our own init addressed
// to the UIN the peer claimed. A frame that ParseDCInit refuses changes nothing.
void TicqDCnormal::HandleInit(const quint8* Frame, int Length) {
    TDCInit theirs;
    if (!ParseDCInit(Frame, Length, theirs))
        return;
    if (FPeer) {
        FPeer->UIN = theirs.UIN;
        FPeer->Version = theirs.Version;
        FPeer->Port = static_cast<quint16>(theirs.Port);
        FPeer->ExternalIP = theirs.ExternalIP;
        FPeer->InternalIP = theirs.InternalIP;
        FPeer->Connected = true;
    }
    FState = TDCState::Initialised;
    SendPacket(DCInitAck());
    TDCInit ours;
    ours.Version = DCProtocolVersion;
    ours.RemoteUIN = theirs.UIN;
    ours.Port = FOwner.Port();
    ours.UIN = FOwner.UIN();
    ours.ExternalIP = FOwner.OwnRecord().ExternalIP;
    ours.InternalIP = FOwner.OwnRecord().InternalIP;
    ours.Flags = 4;
    ours.Cookie = FOwner.ConnectionCookie;
    SendPacket(BuildDCInit(ours));
}

void TicqDCnormal::HandleNormal(const quint8* Frame, int Length) {
    // The peer's version from its init is used once it is known; before that, our own version is
    // used.
    const quint16 version = FPeer && FPeer->Version != 0 ? FPeer->Version : DCProtocolVersion;
    // Decryption works in place, so it runs on a copy and leaves the receive buffer untouched.
    QByteArray plain(reinterpret_cast<const char*>(Frame), Length);
    auto* bytes = reinterpret_cast<quint8*>(plain.data());
    TDCNormalPacket packet;
    if (!DCDecrypt(bytes, Length, version) || !ParseDCNormalPacket(bytes, Length, packet))
        return;
    const quint32 peerUIN = FPeer ? FPeer->UIN : 0;
    if (packet.Command == DC_CMD_ACK) {
        if (FOwner.OnDirectPacketAck)
            FOwner.OnDirectPacketAck(peerUIN, packet.Seq);
        return;
    }
    if (packet.Command != DC_CMD_MESSAGE)
        return;
    // A request carrying all the away bits is answered with an acknowledgement that has the same
    // sequence and type and carries the auto-away text. It is not rate-limited and is not passed
    // on as a message.
    if ((packet.MessageType & DCAwayRequestBits) == DCAwayRequestBits) {
        TDCNormalPacket reply;
        reply.Command = DC_CMD_ACK;
        reply.Seq = packet.Seq;
        reply.MessageType = packet.MessageType;
        reply.Text = FOwner.AutoAwayMessage.toUtf8();
        QByteArray frame = BuildDCNormalPacket(reply);
        DCEncrypt(reinterpret_cast<quint8*>(frame.data()), static_cast<int>(frame.size()), version);
        SendPacket(frame);
        return;
    }
    if ((packet.MessageType & 0xFF) != DCPlainMessage)
        return;
    QString text = DecodeMessageText(packet.Text);
    if (FOwner.ConvertToPlaintext)
        text = RTFToPlainText(text);
    // Empty texts are dropped before AdmitMessage, so they use up no budget. The budget is keyed
    // by the socket's address, not by the UIN the peer claimed.
    if (text.isEmpty() || !FOwner.AdmitMessage(FSocket ? FSocket->PeerAddress() : 0, peerUIN))
        return;
    if (text.size() > DCMaxMessageChars) {
        // Cut whole characters; the count of those left out stays in the line.
        const int keep =
            text.at(DCMaxMessageChars - 1).isHighSurrogate() ? DCMaxMessageChars - 1 : DCMaxMessageChars;
        text = text.left(keep) + QStringLiteral("\u2026 (+%1)").arg(text.size() - keep);
    }
    if (FOwner.OnMessageRecv)
        FOwner.OnMessageRecv(text, QString::number(peerUIN));
}

// ---------------------------------------------------------------------------------------------------
// TicqDCM

namespace {
constexpr int PortAttempts = 4;
}

// The housekeeping timer runs whether or not the manager listens. FPort stays 0 when Listen is
// off.
TicqDCM::TicqDCM(const TDCSettings& Settings, QObject* Parent) : QObject(Parent), FSettings(Settings) {
    FOwn.UIN = FSettings.UIN;
    FOwn.Created = Now();
    FOwn.LastActivity = FOwn.Created;
    if (FSettings.Listen) {
        RefreshLocalAddress();
        FPort = FindFreePort();
        FServer = std::make_unique<TSrvSocket>();
        FServer->OnClientConnected = [this](std::unique_ptr<TMySocket> Socket) {
            AddConnection(std::move(Socket));
        };
        FServer->OnError = [this](int, const QString& Text) {
            if (OnError)
                OnError(ERR_SOCKET, Text);
        };
        // Nobody has hooked the error event yet: the owner reads StartError() instead. The probe
        // lets its port go before the server binds it, so another process may take it in between:
        // a port found taken gives way to the next free one, a few times at most.
        for (int attempt = 1; FPort != 0; ++attempt) {
            if (FServer->Start(FPort, FSettings.Language))
                break;
            if (FServer->Server().LastError() != WSAEADDRINUSE || attempt == PortAttempts) {
                FStartError = FServer->Server().LastErrorText();
                break;
            }
            FPort = FindFreePort();
        }
        // FindFreePort giving 0, whether at the start or during a retry, ends the loop and leaves
        // this error text.
        if (FPort == 0)
            FStartError = GetICQErrorText(FSettings.Language, 22);
        FOwn.Port = FPort;
    }
    FTimer = new TTHreadTimer(this);
    FTimer->SetOnTimer([this] { Housekeeping(); });
    FTimer->SetInterval(1000);
    FTimer->SetEnabled(true);
}

TicqDCM::~TicqDCM() {
    // Events are unhooked first, so the drop reports and closures made by Shutdown reach no
    // handler. The parked connections are then freed at once rather than by the posted release.
    Unhook();
    Shutdown();
    FClosed.clear();
}

qint64 TicqDCM::Now() const {
    // The Clock hook, when set, replaces the steady clock for every budget, idle and stall time.
    if (Clock)
        return Clock();
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void TicqDCM::Unhook() {
    OnError = nullptr;
    OnPktDump = nullptr;
    OnDirectPacketAck = nullptr;
    OnMessageRecv = nullptr;
    OnMessagesDropped = nullptr;
    OnAllMessagesDropped = nullptr;
}

// First closes any expired windows. A sender then passes only if both its own budget and the
// all-senders budget have room. A message refused for its sender is counted only against that
// sender and uses none of the shared budget. The claimed UIN stored is always the latest one, and
// it is what the drop report shows.
bool TicqDCM::AdmitMessage(quint32 Address, quint32 ClaimedUIN) {
    const qint64 now = Now();
    EndBudgets(now, false);
    auto [entry, fresh] = FBudgets.try_emplace(Address);
    TSenderBudget& budget = entry->second;
    if (fresh)
        budget.WindowStart = now;
    budget.ClaimedUIN = ClaimedUIN;
    if (budget.Passed >= DCMessagesPerWindow) {
        ++budget.Dropped;
        return false;
    }
    if (!FAllSenders)
        FAllSenders.emplace().WindowStart = now;
    if (FAllSenders->Passed >= DCMessagesAllPerWindow) {
        ++FAllSenders->Dropped;
        return false;
    }
    ++FAllSenders->Passed;
    ++budget.Passed;
    return true;
}

// With All set, every window ends whatever its age. The budget is copied before it is erased, so
// the report can use it after the erase. Handlers are called only for windows that dropped
// something.
void TicqDCM::EndBudgets(qint64 Now, bool All) {
    if (FAllSenders && (All || Now - FAllSenders->WindowStart >= DCMessageWindowMs)) {
        const int dropped = FAllSenders->Dropped;
        FAllSenders.reset();
        if (dropped > 0 && OnAllMessagesDropped)
            OnAllMessagesDropped(dropped);
    }
    for (auto it = FBudgets.begin(); it != FBudgets.end();) {
        if (!All && Now - it->second.WindowStart < DCMessageWindowMs) {
            ++it;
            continue;
        }
        const TSenderBudget budget = it->second;
        const quint32 address = it->first;
        it = FBudgets.erase(it);
        if (budget.Dropped > 0 && OnMessagesDropped)
            OnMessagesDropped(IPToText(address), QString::number(budget.ClaimedUIN), budget.Dropped);
    }
}

void TicqDCM::RefreshLocalAddress() {
    const qint64 address = GetLocalIP();
    // A negative result from GetLocalIP is stored as address 0. Both the internal and the external
    // address get the local one.
    const quint32 value = address < 0 ? 0 : static_cast<quint32>(address);
    FOwn.InternalIP = value;
    FOwn.ExternalIP = value;
}

TPeerRecord* TicqDCM::FindPeer(quint32 PeerUIN) {
    for (const auto& peer : FPeers)
        if (peer->UIN == PeerUIN)
            return peer.get();
    return nullptr;
}

// Does nothing after Shutdown. For a known UIN, its open connections are closed before the new
// address, port and version replace the old ones, and Connected is cleared until an init arrives.
void TicqDCM::AddOrUpdatePeer(quint32 PeerUIN, quint32 ExternalIP, quint32 InternalIP, quint16 PeerPort,
                              quint16 Version) {
    if (FShutDown)
        return;
    TPeerRecord* peer = FindPeer(PeerUIN);
    if (peer) {
        for (const int handle : peer->Slots)
            if (handle >= 0)
                CloseConnection(handle);
    } else {
        FPeers.push_back(std::make_unique<TPeerRecord>());
        peer = FPeers.back().get();
        peer->UIN = PeerUIN;
        peer->Created = Now();
        peer->LastActivity = peer->Created;
    }
    peer->ExternalIP = ExternalIP;
    peer->InternalIP = InternalIP;
    peer->Port = PeerPort;
    peer->Version = Version;
    peer->Connected = false;
}

std::vector<int> TicqDCM::ConnectionHandles() const {
    std::vector<int> handles;
    handles.reserve(FConnections.size());
    for (const auto& entry : FConnections)
        handles.push_back(entry.first);
    return handles;
}

TicqDCnormal* TicqDCM::Connection(int Handle) const {
    const auto found = FConnections.find(Handle);
    return found == FConnections.end() ? nullptr : found->second.get();
}

int TicqDCM::AddConnection(std::unique_ptr<TMySocket> Socket) {
    if (FShutDown)
        return -1;
    // At the limit, the connection whose peer was active longest ago is closed to make room. A
    // connection without a peer record counts as activity 0, so it is chosen first.
    if (static_cast<int>(FConnections.size()) >= DCMaxConnections) {
        int oldest = -1;
        qint64 oldestActivity = 0;
        for (const auto& [handle, connection] : FConnections) {
            const qint64 activity = connection->Peer() ? connection->Peer()->LastActivity : 0;
            if (oldest < 0 || activity < oldestActivity) {
                oldest = handle;
                oldestActivity = activity;
            }
        }
        CloseConnection(oldest);
    }
    const int handle = FNextHandle++;
    // Every accepted socket gets its own record, with no UIN, in FAccepted; HandleInit fills the
    // UIN in later. Handles come from an ever-rising counter.
    FAccepted.push_back(std::make_unique<TPeerRecord>());
    TPeerRecord* peer = FAccepted.back().get();
    peer->Created = Now();
    peer->LastActivity = peer->Created;
    peer->Slots[DCS_NORMAL] = handle;
    if (Socket)
        Socket->Socket().SetProxy(FSettings.Proxy);
    FConnections.emplace(handle, std::make_unique<TicqDCnormal>(*this, peer, handle, std::move(Socket)));
    FOwn.Slots[DCS_NORMAL] = handle;
    return handle;
}

void TicqDCM::ClearSlots(int Handle) {
    auto clear = [Handle](TPeerRecord& Record) {
        for (int& slot : Record.Slots)
            if (slot == Handle)
                slot = -1;
    };
    clear(FOwn);
    for (const auto& peer : FPeers)
        clear(*peer);
}

void TicqDCM::CloseConnection(int Handle) {
    const auto found = FConnections.find(Handle);
    if (found == FConnections.end())
        return;
    // The entry is taken out of the map before Disconnect. If the disconnect makes the socket
    // report a close through CloseConnection again, that call finds no handle and returns.
    std::unique_ptr<TicqDCnormal> connection = std::move(found->second);
    FConnections.erase(found);
    ClearSlots(Handle);
    if (TPeerRecord* peer = connection->Peer()) {
        // Detached before its accepted record is erased, so the parked connection no longer points
        // at freed memory.
        connection->Detach();
        std::erase_if(FAccepted,
                      [peer](const std::unique_ptr<TPeerRecord>& Record) { return Record.get() == peer; });
    }
    connection->Disconnect();
    // Its socket may be inside one of its own events: freed from the event loop.
    FClosed.push_back(std::move(connection));
    // Only one release is posted at a time; every connection closed before it runs is freed by
    // that one call.
    if (!FReleasePending) {
        FReleasePending = true;
        PostToGui(this, "TicqDCM.ReleaseClosed", [this] { ReleaseClosed(); });
    }
}

void TicqDCM::ReleaseClosed() {
    FReleasePending = false;
    FClosed.clear();
}

void TicqDCM::ClosePeer(quint32 PeerUIN) {
    const auto found =
        std::find_if(FPeers.begin(), FPeers.end(),
                     [PeerUIN](const std::unique_ptr<TPeerRecord>& Peer) { return Peer->UIN == PeerUIN; });
    if (found == FPeers.end())
        return;
    // The record is taken out of FPeers before its connections close. ClearSlots then no longer
    // reaches it, and the Slots array being looped over stays unchanged.
    const std::unique_ptr<TPeerRecord> peer = std::move(*found);
    FPeers.erase(found);
    for (const int handle : peer->Slots)
        if (handle >= 0)
            CloseConnection(handle);
}

void TicqDCM::Housekeeping() {
    const qint64 now = Now();
    EndBudgets(now, false);
    // Handles are collected first and closed afterwards, because closing changes FConnections and
    // FAccepted while they are being iterated. A connection is closed when its record is idle
    // longer than DCIdleLimitMs, when it is stuck in a partial frame, or when it is still Waiting
    // more than DCStallLimitMs after its record was created.
    std::vector<int> idle;
    auto check = [&](const TPeerRecord& Record) {
        const int handle = Record.Slots[DCS_NORMAL];
        if (handle >= 0 && now - Record.LastActivity > DCIdleLimitMs)
            idle.push_back(handle);
    };
    for (const auto& peer : FPeers)
        check(*peer);
    for (const auto& peer : FAccepted)
        check(*peer);
    for (const auto& [handle, connection] : FConnections) {
        const TPeerRecord* peer = connection->Peer();
        const qint64 partial = connection->PartialSince();
        if ((partial >= 0 && now - partial > DCStallLimitMs) ||
            (connection->State() == TDCState::Waiting && peer && now - peer->Created > DCStallLimitMs))
            idle.push_back(handle);
    }
    std::sort(idle.begin(), idle.end());
    // One handle may be listed both as idle and as stalled; duplicates are removed so that each is
    // closed once.
    idle.erase(std::unique(idle.begin(), idle.end()), idle.end());
    for (const int handle : idle)
        CloseConnection(handle);
}

void TicqDCM::Shutdown() {
    // Pending drop reports go out first, unless Unhook has already cleared the handlers as the
    // destructor does. FShutDown then refuses any new peers and connections.
    EndBudgets(Now(), true);
    FShutDown = true;
    if (FTimer)
        FTimer->SetEnabled(false);
    if (FServer) {
        FServer->OnClientConnected = nullptr;
        FServer->OnError = nullptr;
        FServer->Stop();
    }
    // Each ClosePeer call removes the front record, so the loop ends once FPeers is empty. The
    // remaining accepted connections are closed from a snapshot of the handles, because
    // CloseConnection erases from the map.
    while (!FPeers.empty())
        ClosePeer(FPeers.front()->UIN);
    for (const int handle : ConnectionHandles())
        CloseConnection(handle);
}
