// Figures for the SNMP client's CPU work: building and decoding v1 messages, SNMPv3 messages with
// authentication and privacy, key localisation, and the block ciphers' throughput. The v1 build and
// decode have net-snmp's doing the same message beside them (the _NetSnmp figures; its session set
// to SNMPv1 and community "public", one message buffer reused as ours reuses its record).
#include "net/netcrypt.h"
#include "net/snmpsend.h"

#include <benchmark/benchmark.h>

#ifdef ZT_NETSNMP_ANCHOR
#include "bench/BenchSnmpAnchor.h"
#endif

namespace {

// Builds the v1 GetResponse that both decode figures read, so ours and net-snmp's parse the same
// bytes; its one value has type 4.
std::string V1Response() {
    TSNMPRec R;
    R.Community = "public";
    R.PDUType = PDUGetResponse;
    R.AddVarBind("1.3.6.1.2.1.1.1.0", "Linux router 6.1.0 #1 SMP x86_64", 4);
    return R.EncodePacket();
}

// Both sides of the v3 decode figure call this, so the decoding record has the same user,
// passwords and engine fields as the one that encoded.
TSNMPRec V3Record(TV3Auth Auth, TV3Priv Priv) {
    TSNMPRec V;
    V.Version = 3;
    V.PDUType = PDUGetResponse;
    V.SecurityLevel = AuthPriv;
    V.AuthMode = Auth;
    V.PrivMode = Priv;
    V.UserName = "bench";
    V.AuthPassword = "bench-auth-pass";
    V.PrivPassword = "bench-priv-pass";
    // The explicit length 10 keeps the whole literal, because it holds a zero byte that would
    // otherwise end the string early.
    V.AuthEngineID = std::string("\x80\x00\x1f\x88\x04"
                                 "bench",
                                 10);
    V.AuthEngineBoots = 1;
    V.AuthEngineTime = 100;
    V.AddVarBind("1.3.6.1.2.1.1.1.0", "Linux router 6.1.0 #1 SMP x86_64", 4);
    return V;
}

void BM_EncodeV1Get(benchmark::State& State) {
    TSNMPRec Q;
    Q.Community = "public";
    Q.PDUType = PDUGetRequest;
    // A Get carries no value, so the bind is empty and has type 5.
    Q.AddVarBind("1.3.6.1.2.1.1.1.0", "", 5);
    // The same record is encoded again on every pass, so the figure covers only the encoding.
    for (auto _ : State)
        benchmark::DoNotOptimize(Q.EncodePacket());
}
BENCHMARK(BM_EncodeV1Get);

void BM_DecodeV1Response(benchmark::State& State) {
    const std::string Packet = V1Response();
    TSNMPRec R;
    for (auto _ : State)
        benchmark::DoNotOptimize(R.DecodePacket(Packet));
}
BENCHMARK(BM_DecodeV1Response);

#ifdef ZT_NETSNMP_ANCHOR
netsnmp_session V1Session() {
    snmpanchor::Init();
    netsnmp_session session;
    snmp_sess_init(&session);
    // Static, so the pointer stored in the session stays valid after this returns; sizeof minus 1
    // leaves out the terminating zero (7 - 1 = 6).
    static char community[] = "public";
    session.version = SNMP_VERSION_1;
    session.community = reinterpret_cast<u_char*>(community);
    session.community_len = sizeof community - 1;
    return session;
}

void BM_EncodeV1Get_NetSnmp(benchmark::State& State) {
    netsnmp_session session = V1Session();
    netsnmp_pdu* pdu = snmp_pdu_create(SNMP_MSG_GET);
    snmp_add_null_var(pdu, snmpanchor::SysDescr, sizeof snmpanchor::SysDescr / sizeof(oid));
    // What a send takes from the session before it builds.
    pdu->version = session.version;
    // Gives the pdu its own copy of the community, which snmp_free_pdu releases with the pdu at
    // the end.
    pdu->community = static_cast<u_char*>(netsnmp_memdup(session.community, session.community_len));
    pdu->community_len = session.community_len;
    // snmp_build takes the buffer and its size by pointer, so it can enlarge the 1500-byte start
    // buffer.
    size_t size = 1500;
    auto* buffer = static_cast<u_char*>(malloc(size));
    size_t offset = 0;
    // One untimed build first, so a failing build marks the figure as an error.
    if (snmp_build(&buffer, &size, &offset, &session, pdu) != 0) {
        State.SkipWithError("net-snmp could not build the message");
    }
    for (auto _ : State) {
        // Each build writes again from the start of the same buffer.
        offset = 0;
        benchmark::DoNotOptimize(snmp_build(&buffer, &size, &offset, &session, pdu));
    }
    free(buffer);
    snmp_free_pdu(pdu);
}
BENCHMARK(BM_EncodeV1Get_NetSnmp);

void BM_DecodeV1Response_NetSnmp(benchmark::State& State) {
    netsnmp_session session = V1Session();
    std::string packet = V1Response();
    // A separate pdu checks that the packet decodes into variables before timing starts; it is
    // freed before the loop.
    netsnmp_pdu* check = snmp_pdu_create(SNMP_MSG_RESPONSE);
    if (snmp_parse(nullptr, &session, check, reinterpret_cast<u_char*>(packet.data()), packet.size()) != 0 ||
        !check->variables) {
        State.SkipWithError("net-snmp could not decode the message");
    }
    snmp_free_pdu(check);
    for (auto _ : State) {
        // Each parse fills a new pdu, so creating and freeing one is part of every timed pass.
        netsnmp_pdu* pdu = snmp_pdu_create(SNMP_MSG_RESPONSE);
        benchmark::DoNotOptimize(
            snmp_parse(nullptr, &session, pdu, reinterpret_cast<u_char*>(packet.data()), packet.size()));
        snmp_free_pdu(pdu);
    }
}
BENCHMARK(BM_DecodeV1Response_NetSnmp);
#endif

// Keys are localised once and then reused by the record, as in a client that repeats queries.
void BM_DecodeV3AuthPriv(benchmark::State& State) {
    const TV3Priv Priv = static_cast<TV3Priv>(State.range(0));
    TSNMPRec V = V3Record(AuthSHA1, Priv);
    const std::string Packet = V.EncodePacket();
    TSNMPRec In = V3Record(AuthSHA1, Priv);
    // This first decode outside the loop is the one that pays for localising the keys.
    In.DecodePacket(Packet);
    for (auto _ : State)
        benchmark::DoNotOptimize(In.DecodePacket(Packet));
}
BENCHMARK(BM_DecodeV3AuthPriv)->Arg(PrivDES)->Arg(PrivAES)->Arg(Priv3DES);

void BM_LocalizeKey(benchmark::State& State) {
    // Arg 0 selects MD5 and 1 selects SHA1; each localisation takes long enough to be reported in
    // milliseconds.
    TSNMPRec V = V3Record(State.range(0) ? AuthSHA1 : AuthMD5, PrivDES);
    for (auto _ : State)
        benchmark::DoNotOptimize(V.LocalizeKey("bench-auth-pass"));
}
BENCHMARK(BM_LocalizeKey)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_Cipher(benchmark::State& State) {
    const std::string Data(4096, 'x');
    TNetDes Des("8bytekey");
    TNet3Des Des3("24-byte-key-for-3des-ede");
    TNetAes Aes("16-byte-aes-key!");
    TNetBlockCipher* Ciphers[] = {&Des, &Des3, &Aes};
    // range(0) selects DES (0), 3DES (1) or AES (2).
    TNetBlockCipher& C = *Ciphers[State.range(0)];
    for (auto _ : State) {
        // Reset before each pass, so every pass encrypts from the same starting state.
        C.Reset();
        // range(1) selects CFB when it is 1 and CBC when it is 0.
        benchmark::DoNotOptimize(State.range(1) ? C.EncryptCFBblock(Data) : C.EncryptCBC(Data));
    }
    // Bytes equal iterations × 4096, so the report shows throughput.
    State.SetBytesProcessed(static_cast<int64_t>(State.iterations()) * static_cast<int64_t>(Data.size()));
}
// The product gives 3 ciphers × 2 modes = 6 runs.
BENCHMARK(BM_Cipher)->ArgsProduct({{0, 1, 2}, {0, 1}});

} // namespace

BENCHMARK_MAIN();
