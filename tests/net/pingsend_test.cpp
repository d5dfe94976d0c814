// ICMP echo client: request layout and checksums, matching of answers, outcome texts, and echoes of
// the loopback addresses (over whichever socket kind this process may open).
#include "net/pingsend.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <atomic>
#include <cstring>
#include <set>
#include <thread>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// The 16-bit one's-complement sum of Data in memory order; 0xFFFF when a stored checksum verifies.
uint16_t OnesSum(const std::string& Data) {
    // Sums 16-bit words in a 32-bit total so carries survive until the fold; each word is read
    // with memcpy in host byte order, and since byte-swapping every word only byte-swaps the sum,
    // the 0xFFFF verdict comes out the same on either byte order.
    uint32_t Sum = 0;
    // The bound I + 1 < size stops before an unpaired last byte, which is added below.
    for (std::size_t I = 0; I + 1 < Data.size(); I += 2) {
        uint16_t Word;
        std::memcpy(&Word, Data.data() + I, 2);
        Sum += Word;
    }
    // An odd trailing byte is added as a word whose other byte is zero; on a little-endian host
    // that puts it first, where the odd-length checksum test expects it.
    if (Data.size() % 2)
        Sum += static_cast<uint8_t>(Data.back());
    // One fold can carry again, hence the loop: 0x1FFFF folds to 0x10000 and then to 0x0001.
    while (Sum >> 16)
        Sum = (Sum & 0xFFFF) + (Sum >> 16);
    return static_cast<uint16_t>(Sum);
}

// Builds the signature that matching compares answers with; Header fills the start of S.Bytes, and
// the 32-byte '7' payload is what ReplyTo appends, so a reply built here echoes it whole. Target
// stays at its default.
TIcmpRequestSignature Sig(bool IPv6, Bytes Header) {
    TIcmpRequestSignature S;
    S.IPv6 = IPv6;
    std::copy(Header.begin(), Header.end(), S.Bytes.begin());
    S.Payload.assign(32, '7');
    return S;
}

// Types 8 and 128 are the echo requests; bytes 2-3 are a checksum value that the IPv4 quote
// comparison checks, bytes 4-5 the identifier, and bytes 6-7 the sequence, stored low byte first
// so sequence 1 reads 0x01 0x00.
const Bytes Request4 = {8, 0, 0x12, 0x34, 0x21, 0x43, 0x01, 0x00};
const Bytes Request6 = {128, 0, 0x12, 0x34, 0x21, 0x43, 0x02, 0x00};

Bytes Ip4Header(uint8_t Protocol = 1) {
    // 0x45 is IPv4 with a 5-word (20-byte) header; byte 9 is the protocol field, 1 for ICMP.
    Bytes H(20, 0);
    H[0] = 0x45;
    H[9] = Protocol;
    return H;
}

Bytes Cat(std::initializer_list<Bytes> Parts) {
    // Joins the parts in order, to stack IP headers, ICMP headers and payloads.
    Bytes Out;
    for (const auto& P : Parts)
        Out.insert(Out.end(), P.begin(), P.end());
    return Out;
}

TIcmpReplyMatch Match(TIcmpPacketForm Form, const Bytes& Data, const TIcmpRequestSignature& S) {
    // Passes a null sender; the signatures used with it leave Target at its default.
    return MatchIcmpReply(Form, Data.data(), Data.size(), S, nullptr);
}

// An echo reply as it answers Request: same identifier and sequence, type changed.
Bytes ReplyTo(const Bytes& Request, uint8_t Type) {
    // Starting from the request carries its identifier and sequence over.
    Bytes R = Request;
    R[0] = Type;
    // The tests that match these replies show that the reply's own checksum is not compared.
    R[2] = R[3] = 0x55;
    // No IP header is added: raw IPv4 callers prepend Ip4Header, while the datagram and IPv6 forms
    // take the ICMP message bare.
    R.insert(R.end(), 32, '7');
    return R;
}

// An ICMP error message quoting the request behind the original packet's IP header.
Bytes ErrorQuoting4(uint8_t Type, uint8_t Code, const Bytes& Quoted) {
    // The layout is outer IPv4 header (20), error header with zero checksum and unused word (8),
    // quoted IPv4 header (20) and quoted request (8): 56 bytes for Request4.
    return Cat({Ip4Header(), {Type, Code, 0, 0, 0, 0, 0, 0}, Ip4Header(), Quoted});
}

Bytes ErrorQuoting6(uint8_t Type, uint8_t Code, const Bytes& Quoted) {
    // There is no outer header, because the IPv6 forms tested here take the ICMPv6 message without
    // one; the quoted header has version 6 and next header 58 at byte 6, so the request follows
    // directly: 8 + 40 + 8 = 56 bytes.
    Bytes Ip6(40, 0);
    Ip6[0] = 0x60;
    Ip6[6] = 58;
    return Cat({{Type, Code, 0, 0, 0, 0, 0, 0}, Ip6, Quoted});
}

bool CanEcho(int Family) {
    // The loopback tests skip, or assert less, when the family has only ISK_None.
    return IcmpSocketKindFor(Family) != ISK_None;
}

} // namespace

// IE_NoError maps to the empty text, which later tests use as the success check.
TEST(PingTexts, EveryOutcomeHasItsText) {
    EXPECT_EQ(ICMPErrorText(IE_NoError), "");
    EXPECT_EQ(ICMPErrorText(IE_Other), "Unknown error");
    EXPECT_EQ(ICMPErrorText(IE_TTLExceed), "TTL Exceeded");
    EXPECT_EQ(ICMPErrorText(IE_UnreachOther), "Unknown unreachable");
    EXPECT_EQ(ICMPErrorText(IE_UnreachRoute), "No route to destination");
    EXPECT_EQ(ICMPErrorText(IE_UnreachAdmin), "Administratively prohibited");
    EXPECT_EQ(ICMPErrorText(IE_UnreachAddr), "Address unreachable");
    EXPECT_EQ(ICMPErrorText(IE_UnreachPort), "Port unreachable");
}

TEST(PingTexts, NewClientStartsWithPartDefaultsAndNoAnswer) {
    // Before any ping, Seq is 0, PingTime is -1 and the outcome is IE_Other; the refused pings in
    // the failure tests leave the same values behind.
    TPINGSend P;
    EXPECT_EQ(P.Timeout, 5000);
    EXPECT_EQ(P.PacketSize, 32);
    EXPECT_EQ(P.TTL, 128);
    EXPECT_EQ(P.Seq(), 0);
    EXPECT_EQ(P.PingTime(), -1);
    EXPECT_EQ(P.ReplyError(), IE_Other);
    EXPECT_EQ(P.ReplyErrorDesc(), "Unknown error");
}

TEST(PingTranslate, RawRepliesByFamilyTypeAndCode) {
    struct Row {
        bool IPv6;
        uint8_t Type, Code;
        TICMPError Want;
    };
    // An IPv4 reply (type 0) is no error even with code 7; unlisted unreachable codes (10 on IPv4,
    // 5 on IPv6) give IE_UnreachOther; other types, including the other family's reply type, give
    // IE_Other.
    const Row Rows[] = {
        {false, 0, 7, IE_NoError},       {false, 11, 1, IE_TTLExceed},  {false, 3, 0, IE_UnreachRoute},
        {false, 3, 1, IE_UnreachAddr},   {false, 3, 3, IE_UnreachPort}, {false, 3, 13, IE_UnreachAdmin},
        {false, 3, 10, IE_UnreachOther}, {false, 12, 0, IE_Other},      {false, 129, 0, IE_Other},
        {true, 129, 0, IE_NoError},      {true, 3, 0, IE_TTLExceed},    {true, 1, 0, IE_UnreachRoute},
        {true, 1, 1, IE_UnreachAdmin},   {true, 1, 3, IE_UnreachAddr},  {true, 1, 4, IE_UnreachPort},
        {true, 1, 5, IE_UnreachOther},   {true, 0, 0, IE_Other},        {true, 11, 0, IE_Other},
    };
    // The streamed text names the failing row, such as "v6 1/5".
    for (const auto& R : Rows)
        EXPECT_EQ(TPINGSend::TranslateReply(R.IPv6, R.Type, R.Code), R.Want)
            << (R.IPv6 ? "v6 " : "v4 ") << int(R.Type) << "/" << int(R.Code);
}

// Numeric statuses map onto the same outcome set as TranslateReply; both 0 and 11000 count as no
// error.
TEST(PingTranslate, ServiceStatusNumbers) {
    EXPECT_EQ(TPINGSend::TranslateStatus(0), IE_NoError);
    EXPECT_EQ(TPINGSend::TranslateStatus(11000), IE_NoError);
    EXPECT_EQ(TPINGSend::TranslateStatus(11002), IE_UnreachRoute);
    EXPECT_EQ(TPINGSend::TranslateStatus(11003), IE_UnreachAddr);
    EXPECT_EQ(TPINGSend::TranslateStatus(11004), IE_UnreachAdmin);
    EXPECT_EQ(TPINGSend::TranslateStatus(11005), IE_UnreachPort);
    EXPECT_EQ(TPINGSend::TranslateStatus(11013), IE_TTLExceed);
    EXPECT_EQ(TPINGSend::TranslateStatus(11010), IE_Other);
}

TEST(PingChecksum, KnownValuesAndStoredChecksumVerifies) {
    // Word sum 0x0001 + 0xF203 + 0xF4F5 + 0xF6F7 (big-endian view) folds to 0xDDF2: checksum 0x220D.
    const std::string Data("\x00\x01\xF2\x03\xF4\xF5\xF6\xF7", 8);
    // Checksum returns a value to be copied into the packet as it is: its bytes in memory, not its
    // numeric value, are the wire checksum 0x22 0x0D.
    uint16_t Sum = TPINGSend::Checksum(Data);
    uint8_t Wire[2];
    std::memcpy(Wire, &Sum, 2);
    EXPECT_EQ(Wire[0], 0x22);
    EXPECT_EQ(Wire[1], 0x0D);
    // An empty input sums to 0, whose complement is 0xFFFF.
    EXPECT_EQ(TPINGSend::Checksum(""), 0xFFFF);
    // An odd last byte counts as the high byte of a word on the wire.
    std::string Odd("\x08\x00\x00\x00\x01", 5);
    // Bytes 2-3 of Odd are zero while the checksum is taken and then receive it, so the sum over
    // all five bytes must come out 0xFFFF.
    Sum = TPINGSend::Checksum(Odd);
    std::memcpy(&Odd[2], &Sum, 2);
    EXPECT_EQ(OnesSum(Odd), 0xFFFF);
}

TEST(PingChecksum, Checksum6CoversThePseudoHeader) {
    // Remote is ::1 and Local is fd00::2.
    std::array<uint8_t, 16> Remote{}, Local{};
    Remote[15] = 1;
    Local[0] = 0xFD;
    Local[15] = 2;
    // A 44-byte ICMPv6 echo request: type 128, code and checksum zero, then 40 bytes of '7'.
    std::string Data(44, '7');
    Data[0] = char(128);
    Data[1] = Data[2] = Data[3] = 0;
    const uint16_t Sum = TPINGSend::Checksum6(Data, Remote, Local);
    std::memcpy(&Data[2], &Sum, 2);
    // The pseudo-header holds both addresses, whose order cannot change a one's-complement sum,
    // then the length 44 as a big-endian 32-bit field ending at byte 35, and next header 58 at
    // byte 39.
    std::string Pseudo(40, '\0');
    std::memcpy(Pseudo.data(), Remote.data(), 16);
    std::memcpy(Pseudo.data() + 16, Local.data(), 16);
    Pseudo[35] = 44;
    Pseudo[39] = 58;
    // The check only passes if the checksum covered the pseudo-header too.
    EXPECT_EQ(OnesSum(Pseudo + Data), 0xFFFF);
    // The source address takes part: another one gives another checksum.
    Local[15] = 3;
    // Data now holds the checksum for the old addresses, so recomputing with them would give 0;
    // another local address must give a nonzero value.
    EXPECT_NE(TPINGSend::Checksum6(Data, Remote, Local), 0);
}

TEST(PingMatch, EchoReplyNeedsIdentifierAndSequence) {
    const auto S4 = Sig(false, Request4);
    const Bytes Reply = Cat({Ip4Header(), ReplyTo(Request4, 0)});
    // Raw IPv4 delivery includes the 20-byte IP header, so the ICMP header starts at offset 20.
    EXPECT_TRUE(Match(IPF_Raw4, Reply, S4).Matched);
    Bytes OtherSeq = Reply;
    // Offset 20 + 6 is the sequence's low byte; 2 instead of 1 makes it another echo's reply.
    OtherSeq[20 + 6] = 2;
    EXPECT_FALSE(Match(IPF_Raw4, OtherSeq, S4).Matched);
    Bytes OtherId = Reply;
    // Flipping one bit of the identifier is enough to reject the reply.
    OtherId[20 + 4] ^= 1;
    EXPECT_FALSE(Match(IPF_Raw4, OtherId, S4).Matched);
    // The IP header length comes from the first byte (options make it longer).
    Bytes WithOptions = Cat({Ip4Header(), {1, 1, 1, 1}, ReplyTo(Request4, 0)});
    // 0x46 declares a 6-word (24-byte) header that covers the four option bytes, so the ICMP
    // header is found at offset 24.
    WithOptions[0] = 0x46;
    EXPECT_TRUE(Match(IPF_Raw4, WithOptions, S4).Matched);

    const auto S6 = Sig(true, Request6);
    // Raw IPv6 and both datagram forms carry no IP header; on IPv6 only type 129 is a reply, so
    // type 0 fails.
    EXPECT_TRUE(Match(IPF_Raw6, ReplyTo(Request6, 129), S6).Matched);
    EXPECT_FALSE(Match(IPF_Raw6, ReplyTo(Request6, 0), S6).Matched);
    EXPECT_TRUE(Match(IPF_Dgram4, ReplyTo(Request4, 0), S4).Matched);
    EXPECT_TRUE(Match(IPF_Dgram6, ReplyTo(Request6, 129), S6).Matched);
    // An IPv6 datagram form never matches an IPv4 signature.
    EXPECT_FALSE(Match(IPF_Dgram6, ReplyTo(Request4, 0), S4).Matched);
}

// A reply counts only from the address asked, with code 0 and the payload sent back whole; an error
// answer comes from a router.
TEST(PingMatch, EchoReplyNeedsTheTargetsAddressCodeZeroAndThePayloadSent) {
    for (const bool V6 : {false, true}) {
        // Both start zeroed; Target gets last address byte 2, so Neighbour is a different address
        // of the same family.
        TVarSin Target{}, Neighbour{};
        Target.sa.sa_family = Neighbour.sa.sa_family = V6 ? AF_INET6 : AF_INET;
        (V6 ? Target.sin6.sin6_addr.s6_addr[15] : reinterpret_cast<uint8_t*>(&Target.sin.sin_addr)[3]) = 2;
        auto S = Sig(V6, V6 ? Request6 : Request4);
        // Setting Target makes the sender's address part of the match.
        S.Target = Target;
        const Bytes Reply = ReplyTo(V6 ? Request6 : Request4, V6 ? 129 : 0);
        // Byte >= 0 overwrites R[At]; Byte == -2 passes a length one short, cutting the last
        // payload byte; the default -1 judges R unchanged.
        auto Judge = [&](Bytes R, const TVarSin* From, std::size_t At = 0, int Byte = -1) {
            if (Byte >= 0)
                R[At] = static_cast<uint8_t>(Byte);
            return MatchIcmpReply(V6 ? IPF_Dgram6 : IPF_Dgram4, R.data(), R.size() - (Byte == -2), S, From)
                .Matched;
        };
        EXPECT_TRUE(Judge(Reply, &Target)) << V6;
        // Each case must fail: a reply from the neighbour, one with no sender, code 5 instead of
        // 0, the payload byte at offset 20 zeroed, and a payload one byte short.
        EXPECT_FALSE(Judge(Reply, &Neighbour) || Judge(Reply, nullptr) || Judge(Reply, &Target, 1, 5) ||
                     Judge(Reply, &Target, 20, 0) || Judge(Reply, &Target, 0, -2))
            << V6;
        // An error may come from any router, so a raw error from Neighbour that quotes our request
        // still matches although Target is set (IPv6 type 3, IPv4 type 11).
        const Bytes Error = V6 ? ErrorQuoting6(3, 0, Request6) : ErrorQuoting4(11, 0, Request4);
        EXPECT_TRUE(
            MatchIcmpReply(V6 ? IPF_Raw6 : IPF_Raw4, Error.data(), Error.size(), S, &Neighbour).Matched);
    }
}

TEST(PingMatch, OwnRequestAndRedirectsAreSkipped) {
    const auto S4 = Sig(false, Request4);
    // Our own request looped back to a raw socket has the same identifier, sequence and payload,
    // but its request type keeps it from counting as an answer.
    const Bytes Own = Cat({Ip4Header(), Request4, Bytes(32, '7')});
    EXPECT_FALSE(Match(IPF_Raw4, Own, S4).Matched);
    // A redirect (type 5 on IPv4, 137 on IPv6) that quotes the request is ignored, unlike the
    // other errors.
    EXPECT_FALSE(Match(IPF_Raw4, ErrorQuoting4(5, 1, Request4), S4).Matched);
    const auto S6 = Sig(true, Request6);
    EXPECT_FALSE(Match(IPF_Raw6, Cat({Request6, Bytes(32, '7')}), S6).Matched);
    EXPECT_FALSE(Match(IPF_Raw6, ErrorQuoting6(137, 0, Request6), S6).Matched);
}

TEST(PingMatch, ErrorsMatchByTheQuotedRequest) {
    const auto S4 = Sig(false, Request4);
    auto M = Match(IPF_Raw4, ErrorQuoting4(11, 0, Request4), S4);
    // A matching error reports its own type and code, not those of the quoted request.
    EXPECT_TRUE(M.Matched);
    EXPECT_EQ(M.Type, 11);
    EXPECT_EQ(M.Code, 0);
    M = Match(IPF_Raw4, ErrorQuoting4(3, 13, Request4), S4);
    EXPECT_TRUE(M.Matched);
    EXPECT_EQ(M.Code, 13);
    // Another echo's request (other sequence) is not ours, nor is a quote with another checksum on IPv4.
    Bytes Other = Request4;
    Other[6] = 2;
    EXPECT_FALSE(Match(IPF_Raw4, ErrorQuoting4(11, 0, Other), S4).Matched);
    Bytes OtherSum = Request4;
    OtherSum[2] = 0;
    // Only the checksum byte differs, so raw IPv4 quotes are compared with their checksum.
    EXPECT_FALSE(Match(IPF_Raw4, ErrorQuoting4(11, 0, OtherSum), S4).Matched);
    // The outer error's own header never counts as the quote.
    Bytes Fake = Cat({Ip4Header(), {11, 0, 0x12, 0x34, 0x21, 0x43, 0x01, 0x00}});
    // Fake has type 11 followed by the request's checksum, identifier and sequence but no quoted
    // packet, so its own header must not be read as the quote.
    EXPECT_FALSE(Match(IPF_Raw4, Fake, S4).Matched);

    // On IPv6 the kernel writes its own checksum: the quote is compared without it.
    const auto S6 = Sig(true, Request6);
    Bytes Rewritten = Request6;
    Rewritten[2] = 0xAB;
    Rewritten[3] = 0xCD;
    // With checksum bytes 0xAB 0xCD in the quote, the IPv6 match still holds and reports type 1
    // code 4.
    M = Match(IPF_Raw6, ErrorQuoting6(1, 4, Rewritten), S6);
    EXPECT_TRUE(M.Matched);
    EXPECT_EQ(M.Type, 1);
    EXPECT_EQ(M.Code, 4);
    EXPECT_TRUE(Match(IPF_Raw6, ErrorQuoting6(3, 0, Request6), S6).Matched);
}

TEST(PingMatch, QueuedErrorsOfDatagramSockets) {
    const auto S4 = Sig(false, Request4);
    Bytes Quoted = Request4;
    Quoted[2] = 0; // kernel checksum
    // The queued form gets the type, the code and the quoted ICMP message alone; here a zeroed
    // checksum still matches, unlike a raw IPv4 quote.
    auto M = MatchIcmpQueuedError(11, 0, Quoted.data(), Quoted.size(), S4);
    EXPECT_TRUE(M.Matched);
    EXPECT_EQ(M.Type, 11);
    Bytes OtherSeq = Request4;
    OtherSeq[7] = 1;
    // Byte 7 is the sequence's high byte, so sequence 1 becomes 257.
    EXPECT_FALSE(MatchIcmpQueuedError(3, 1, OtherSeq.data(), OtherSeq.size(), S4).Matched);
    // Seven bytes are one short of a full ICMP header.
    EXPECT_FALSE(MatchIcmpQueuedError(3, 1, Quoted.data(), 7, S4).Matched);
    EXPECT_FALSE(MatchIcmpQueuedError(3, 1, nullptr, 0, S4).Matched);
    const auto S6 = Sig(true, Request6);
    EXPECT_TRUE(MatchIcmpQueuedError(1, 3, Request6.data(), Request6.size(), S6).Matched);
}

TEST(PingMatch, ShortAndMalformedPacketsNeverMatch) {
    const auto S4 = Sig(false, Request4);
    const Bytes Reply = Cat({Ip4Header(), ReplyTo(Request4, 0)});
    // Lengths 0 to 27 stop short of a 20-byte IP header plus an 8-byte ICMP header, so none may
    // match.
    for (std::size_t Length = 0; Length < 28; ++Length)
        EXPECT_FALSE(MatchIcmpReply(IPF_Raw4, Reply.data(), Length, S4, nullptr).Matched) << Length;
    Bytes BadIhl = Reply;
    BadIhl[0] = 0x44; // shorter than the minimum header
    EXPECT_FALSE(Match(IPF_Raw4, BadIhl, S4).Matched);
    EXPECT_FALSE(Match(IPF_Raw4, BadIhl, S4).Matched);
    // The packet is 28 bytes, while 0x4F declares a 60-byte header.
    Bytes LongIhl = Cat({Ip4Header(), Request4});
    LongIhl[0] = 0x4F; // longer than the packet
    EXPECT_FALSE(Match(IPF_Raw4, LongIhl, S4).Matched);
    // A null buffer of length 0 is refused.
    EXPECT_FALSE(MatchIcmpReply(IPF_Raw6, nullptr, 0, Sig(true, Request6), nullptr).Matched);
    // A family mismatch between form and request is never a match.
    EXPECT_FALSE(Match(IPF_Raw6, ReplyTo(Request4, 0), S4).Matched);
}

// The identifier by which the shared raw socket hands a packet to its exchange: the reply's own, or
// the one in the request an error quotes; the request bytes 0x21 0x43 read as 0x4321.
TEST(PingMatch, AnsweredIdentifierOfRepliesAndQuotingErrors) {
    // Yields the identifier, or -1 when the packet answers no echo.
    auto Id = [](bool IPv6, const Bytes& Data) {
        return IcmpAnsweredIdentifier(IPv6, Data.data(), Data.size());
    };
    EXPECT_EQ(Id(false, Cat({Ip4Header(), ReplyTo(Request4, 0)})), 0x4321);
    // IPv4 types 3, 4, 11 and 12 all count as errors that quote a request.
    for (uint8_t Type : {3, 4, 11, 12})
        EXPECT_EQ(Id(false, ErrorQuoting4(Type, 0, Request4)), 0x4321) << int(Type);
    EXPECT_EQ(Id(true, ReplyTo(Request6, 129)), 0x4321);
    // IPv6 types 1 to 4 do likewise.
    for (uint8_t Type : {1, 2, 3, 4})
        EXPECT_EQ(Id(true, ErrorQuoting6(Type, 0, Request6)), 0x4321) << int(Type);
    // An IP header with options before the quoted request.
    Bytes Options = Cat({Ip4Header(), {3, 1, 0, 0, 0, 0, 0, 0}, Ip4Header(), Bytes(4, 1), Request4});
    // Byte 28 is the quoted header's first byte, after the 20-byte outer header and the 8-byte
    // error header; 0x46 makes that header 24 bytes, which skips the four option bytes.
    Options[28] = 0x46;
    EXPECT_EQ(Id(false, Options), 0x4321);

    // No answer: requests (our own, looped back), redirects, errors quoting anything but an echo
    // request, a quoted IPv6 packet with extension headers, and every truncation.
    EXPECT_EQ(Id(false, Cat({Ip4Header(), Request4, Bytes(32, '7')})), -1);
    EXPECT_EQ(Id(false, ErrorQuoting4(5, 1, Request4)), -1);
    EXPECT_EQ(Id(true, ErrorQuoting6(137, 0, Request6)), -1);
    // An error quoting a reply (type 0) instead of a request gives -1.
    EXPECT_EQ(Id(false, ErrorQuoting4(3, 3, ReplyTo(Request4, 0))), -1);
    Bytes Extension = ErrorQuoting6(1, 4, Request6);
    // Offset 8 skips the ICMPv6 error header, and byte 6 of the quoted header is its next-header
    // field.
    Extension[8 + 6] = 0; // hop-by-hop options first
    EXPECT_EQ(Id(true, Extension), -1);
    const Bytes Error4 = ErrorQuoting4(11, 0, Request4);
    // Every cut of the 56-byte error down to zero bytes gives -1, including cuts inside the quoted
    // request.
    for (std::size_t Length = 0; Length < Error4.size(); ++Length)
        EXPECT_EQ(IcmpAnsweredIdentifier(false, Error4.data(), Length), -1) << Length;
    const Bytes Error6 = ErrorQuoting6(3, 0, Request6);
    // The same holds for each cut of the IPv6 error.
    for (std::size_t Length = 0; Length < Error6.size(); ++Length)
        EXPECT_EQ(IcmpAnsweredIdentifier(true, Error6.data(), Length), -1) << Length;
    Bytes BadIhl = Cat({Ip4Header(), ReplyTo(Request4, 0)});
    BadIhl[0] = 0x44;
    // IHL 4 (16 bytes) is below the minimum IPv4 header.
    EXPECT_EQ(Id(false, BadIhl), -1);
    EXPECT_EQ(IcmpAnsweredIdentifier(false, nullptr, 0), -1);
}

TEST(PingIds, ProcessWideCounterGivesDistinctIdentifiers) {
    // Each of the four threads fills its own list of 2000, so no list is shared.
    std::vector<std::vector<uint16_t>> Seen(4);
    std::vector<std::thread> Threads;
    for (auto& List : Seen)
        Threads.emplace_back([&List] {
            for (int I = 0; I < 2000; ++I)
                List.push_back(NextIcmpId());
        });
    for (auto& T : Threads)
        T.join();
    std::set<uint16_t> All;
    for (const auto& List : Seen)
        for (uint16_t Id : List) {
            EXPECT_LE(Id, 32766);
            All.insert(Id);
        }
    // 8000 distinct set entries mean no identifier repeated, within a thread or across threads.
    EXPECT_EQ(All.size(), 8000u);
}

TEST(PingFailures, NoTimeLeftFailsAtOnceWithoutCountingARequest) {
    // Zero and negative timeouts leave no time to wait for an answer.
    for (int Timeout : {0, -1, -5000}) {
        TPINGSend P;
        P.Timeout = Timeout;
        EXPECT_FALSE(P.Ping("127.0.0.1"));
        EXPECT_EQ(P.PingTime(), -1);
        EXPECT_EQ(P.ReplyErrorDesc(), "Unknown error");
        // Seq stays 0 because no request was counted.
        EXPECT_EQ(P.Seq(), 0);
        EXPECT_EQ(P.LastError(), 10060);
    }
}

TEST(PingFailures, AnyAddressAndEmptyHostAreNeverPinged) {
    // The IPv4 and IPv6 any addresses, in three spellings, and an empty host.
    for (const char* Host : {"0.0.0.0", "::", "::0", ""}) {
        TPINGSend P;
        EXPECT_FALSE(P.Ping(Host)) << Host;
        // No socket is opened, so SocketKind stays ISK_None.
        EXPECT_EQ(P.SocketKind(), ISK_None) << Host;
        EXPECT_EQ(P.Seq(), 0);
        EXPECT_EQ(P.ReplyErrorDesc(), "Unknown error");
    }
}

TEST(PingFailures, EchoPrimitiveRefusesAnyAddressAndUnknownFamily) {
    TIcmpEchoParams Params;
    // Params left at their defaults carry no usable target family.
    EXPECT_EQ(IcmpEchoExchange(Params).LastError, 10047);
    ResolveSockAddr(Params.Target, "0.0.0.0", "0", true, SOCK_DGRAM, IPPROTO_UDP, AF_INET);
    // Stops here if resolution did not yield an IPv4 address.
    ASSERT_EQ(SinFamily(Params.Target), AF_INET);
    const auto R = IcmpEchoExchange(Params);
    EXPECT_FALSE(R.Sent);
    EXPECT_FALSE(R.Answered);
    // The any address is refused before anything is sent.
    EXPECT_EQ(R.LastError, 10039);
}

TEST(PingFailures, RaisedCancelEndsThePingAtOnce) {
    TPINGSend P;
    // Abort raises Cancel before Ping starts, so the ping ends at once with LastError 10053.
    P.Abort();
    EXPECT_FALSE(P.Ping("127.0.0.1"));
    EXPECT_EQ(P.LastError(), 10053);
    EXPECT_EQ(P.ReplyErrorDesc(), "Unknown error");
    // Cancel stays raised until Reset; after that the same client pings normally wherever IPv4
    // echo is possible.
    P.Cancel->Reset();
    if (CanEcho(AF_INET)) {
        EXPECT_TRUE(P.Ping("127.0.0.1"));
    }
}

TEST(PingLoopback, Ipv4ReplyCarriesSequenceOneThenTwo) {
    if (!CanEcho(AF_INET))
        GTEST_SKIP() << "no ICMP socket kind permitted";
    TPINGSend P;
    // The same client pings twice, and Seq counts its pings: 1, then 2.
    for (int Round = 1; Round <= 2; ++Round) {
        ASSERT_TRUE(P.Ping("127.0.0.1"));
        EXPECT_EQ(P.ReplyErrorDesc(), "");
        EXPECT_EQ(P.ReplyError(), IE_NoError);
        EXPECT_EQ(P.ReplyFrom(), "127.0.0.1");
        EXPECT_EQ(P.ReplyType(), 0);
        EXPECT_GE(P.PingTime(), 0);
        EXPECT_EQ(P.Seq(), Round);
        // The reply echoes the request: header as sent (sequence in machine order) and 32 bytes "7".
        const std::string& B = P.Buffer();
        // On raw sockets Buffer begins with the IP header, whose length is the low nibble of its
        // first byte times 4 (0x45 gives 20); datagram sockets put the ICMP message at offset 0.
        const std::size_t At = P.SocketKind() == ISK_Raw ? (static_cast<uint8_t>(B[0]) & 0x0F) * 4u : 0u;
        // 12 bytes before the payload plus the default 32-byte payload make 44.
        ASSERT_EQ(B.size(), At + 44);
        // The sequence is stored low byte first, so round 2 reads 0x02 0x00.
        EXPECT_EQ(static_cast<uint8_t>(B[At + 6]), Round);
        EXPECT_EQ(static_cast<uint8_t>(B[At + 7]), 0);
        EXPECT_EQ(B.substr(At + 12), std::string(32, '7'));
        // The reply's checksum verifies over the ICMP part alone.
        EXPECT_EQ(OnesSum(B.substr(At)), 0xFFFF);
    }
}

TEST(PingLoopback, Ipv6Answers) {
    if (!CanEcho(AF_INET6))
        GTEST_SKIP() << "no ICMPv6 socket kind permitted";
    TPINGSend P;
    ASSERT_TRUE(P.Ping("::1"));
    EXPECT_EQ(P.ReplyErrorDesc(), "");
    EXPECT_EQ(P.ReplyFrom(), "::1");
    EXPECT_EQ(P.ReplyType(), 129);
    // After an IPv6 ping the type accessors give that family's values: 128, 129 and 1.
    EXPECT_EQ(P.IcmpEcho(), 128);
    EXPECT_EQ(P.IcmpEchoReply(), 129);
    EXPECT_EQ(P.IcmpUnreach(), 1);
    // Buffer holds the ICMPv6 message without an IP header: 44 bytes, with the sequence's low byte
    // at offset 6.
    ASSERT_EQ(P.Buffer().size(), 44u);
    EXPECT_EQ(static_cast<uint8_t>(P.Buffer()[6]), 1);
}

TEST(PingLoopback, PacketSizeSetsTheRequestLength) {
    if (!CanEcho(AF_INET))
        GTEST_SKIP() << "no ICMP socket kind permitted";
    TIcmpEchoParams Params;
    ResolveSockAddr(Params.Target, "127.0.0.1", "0", true, SOCK_DGRAM, IPPROTO_UDP, AF_INET);
    Params.TimeoutMs = 2000;
    // A negative size is clamped to 0, so -3 gives the bare 12-byte request and 100 gives 112
    // bytes.
    for (int Size : {0, 1, 100, -3}) {
        Params.PacketSize = Size;
        const auto R = IcmpEchoExchange(Params);
        ASSERT_TRUE(R.Answered) << Size;
        EXPECT_EQ(R.Request.size(), 12u + std::max(Size, 0)) << Size;
        EXPECT_EQ(R.Request[0], 8);
        if (R.Kind == ISK_Raw) {
            // The request checksum is checked only when the raw kind was used.
            EXPECT_EQ(OnesSum(R.Request), 0xFFFF);
        }
    }
}

TEST(PingLoopback, TwoThreadsNeverTakeEachOthersReplies) {
    if (!CanEcho(AF_INET))
        GTEST_SKIP() << "no ICMP socket kind permitted";
    std::atomic<int> Wrong{0}, Failed{0};
    // Every round uses a fresh client with a 2000 ms timeout; a failure or an error text counts as
    // Failed, and a reply from the other thread's address counts as Wrong.
    auto Pinger = [&](const std::string& Target) {
        for (int I = 0; I < 1000; ++I) {
            TPINGSend P;
            P.Timeout = 2000;
            if (!P.Ping(Target) || !P.ReplyErrorDesc().empty())
                ++Failed;
            else if (P.ReplyFrom() != Target)
                ++Wrong;
        }
    };
    // The two threads ping distinct loopback addresses at the same time, so a reply handed to the
    // wrong exchange shows up as Wrong.
    std::thread A(Pinger, "127.0.0.1");
    std::thread B(Pinger, "127.0.0.2");
    A.join();
    B.join();
    EXPECT_EQ(Wrong.load(), 0);
    // Under concurrent load the kernel may drop a raw socket's copy of a reply (seen about once in
    // 10,000 echoes, also with other programs); a lost echo is a failure, never someone else's reply.
    EXPECT_LE(Failed.load(), 3);
}

TEST(PingLoopback, AvailabilityProbeAgreesWithTheEcho) {
    const bool Any = IcmpEchoAvailable();
    // The probe is true exactly when either family has a socket kind.
    EXPECT_EQ(Any, CanEcho(AF_INET) || CanEcho(AF_INET6));
    if (!CanEcho(AF_INET))
        GTEST_SKIP();
    TPINGSend P;
    EXPECT_TRUE(P.Ping("127.0.0.1"));
    // A successful ping uses the kind that IcmpSocketKindFor reports for IPv4.
    EXPECT_EQ(P.SocketKind(), IcmpSocketKindFor(AF_INET));
}
