// The benchmarks' SNMP anchor: net-snmp's asynchronous client doing the GETs the checks do (SNMPv1,
// sysDescr, one fresh session and socket per GET, no retry), so a figure of ours has the library's
// beside it. Only benchmarks link the library; the program never does.
#pragma once

#include <net-snmp/library/large_fd_set.h>
#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

struct TSnmpAnchorFigures {
    double Wall = -1;
    int Answered = 0;
};

namespace snmpanchor {

inline const oid SysDescr[] = {1, 3, 6, 1, 2, 1, 1, 1, 0};

struct TRequest {
    netsnmp_session* Session = nullptr;
    bool Done = false;
    bool Answered = false;
};

inline int Received(int Operation, netsnmp_session*, int, netsnmp_pdu* Pdu, void* Magic) {
    auto* request = static_cast<TRequest*>(Magic);
    request->Done = true;
    request->Answered = Operation == NETSNMP_CALLBACK_OP_RECEIVED_MESSAGE && Pdu &&
                        Pdu->errstat == SNMP_ERR_NOERROR && Pdu->variables;
    return 1;
}

// The library reads no MIB, configuration or persistent files.
inline void Init() {
    static const bool done = [] {
        setenv("MIBS", "", 1);
        setenv("SNMPCONFPATH", "/nonexistent", 1);
        netsnmp_ds_set_boolean(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_DISABLE_PERSISTENT_LOAD, 1);
        netsnmp_ds_set_boolean(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_DISABLE_PERSISTENT_SAVE, 1);
        init_snmp("zt-bench");
        return true;
    }();
    (void)done;
}

// Opens a session to Host and sends its GET; false when either fails.
inline bool Start(const std::string& Host, const std::string& Port, const std::string& Community,
                  int TimeoutMs, TRequest& Request) {
    netsnmp_session settings;
    snmp_sess_init(&settings);
    std::string peer = "udp:" + Host + ":" + Port;
    std::string community = Community;
    settings.version = SNMP_VERSION_1;
    settings.peername = peer.data();
    settings.community = reinterpret_cast<u_char*>(community.data());
    settings.community_len = community.size();
    settings.timeout = long(TimeoutMs) * 1000;
    settings.retries = 0;
    settings.callback = Received;
    settings.callback_magic = &Request;
    Request.Session = snmp_open(&settings);
    if (!Request.Session) {
        return false;
    }
    netsnmp_pdu* pdu = snmp_pdu_create(SNMP_MSG_GET);
    snmp_add_null_var(pdu, SysDescr, sizeof SysDescr / sizeof SysDescr[0]);
    if (!snmp_send(Request.Session, pdu)) {
        snmp_free_pdu(pdu);
        snmp_close(Request.Session);
        Request.Session = nullptr;
        return false;
    }
    return true;
}

} // namespace snmpanchor

// GETs of every host with at most InFlight sessions open at once, each within TimeoutMs.
inline TSnmpAnchorFigures NetSnmpGets(const std::vector<std::string>& Hosts, const std::string& Port,
                                      const std::string& Community, int InFlight, int TimeoutMs) {
    using namespace snmpanchor;
    Init();
    TSnmpAnchorFigures figures;
    std::vector<TRequest> requests(Hosts.size());
    std::vector<std::size_t> open;
    std::size_t next = 0;
    const auto start = std::chrono::steady_clock::now();
    netsnmp_large_fd_set fds;
    netsnmp_large_fd_set_init(&fds, 1 << 16);
    for (;;) {
        while (int(open.size()) < InFlight && next < Hosts.size()) {
            if (Start(Hosts[next], Port, Community, TimeoutMs, requests[next])) {
                open.push_back(next);
            }
            ++next;
        }
        if (open.empty()) {
            break;
        }
        int count = 0;
        int block = 1;
        timeval wait{};
        NETSNMP_LARGE_FD_ZERO(&fds);
        snmp_select_info2(&count, &fds, &wait, &block);
        const int ready = netsnmp_large_fd_set_select(count, &fds, nullptr, nullptr, block ? nullptr : &wait);
        if (ready > 0) {
            snmp_read2(&fds);
        } else if (ready == 0) {
            snmp_timeout();
        }
        std::size_t kept = 0;
        for (std::size_t index : open) {
            TRequest& request = requests[index];
            if (!request.Done) {
                open[kept++] = index;
                continue;
            }
            figures.Answered += request.Answered ? 1 : 0;
            snmp_close(request.Session);
            request.Session = nullptr;
        }
        open.resize(kept);
    }
    netsnmp_large_fd_set_cleanup(&fds);
    figures.Wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return figures;
}
