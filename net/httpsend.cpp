// The HTTP client: request block, incremental answer reader, the exchange over a TCP socket, and the
// two uses of the program (the host check and the fetch of a shared database file).
#include "net/httpsend.h"

#include "net/netcode.h"
#include "net/netip.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <ostream>

namespace {

// The reader's own failure codes are stored by Fail and read through Error(). ReceiveInto compares
// the socket's LastError with kErrClosed, so a socket reports a peer's close with this same
// number.
constexpr int kErrClosed = 10054;   // the peer closed before the answer was complete
constexpr int kErrTooLong = 10055;  // a line, the header block or the body over its limit
constexpr int kErrTimedOut = 10060; // no data within the time-out or the overall deadline
constexpr int kErrMalformed = 10022;

// Decimal digits only (at most 18); -1 otherwise.
int64_t DecimalOrMinusOne(const std::string& Text) {
    // The 18-digit cap keeps the value under the int64 maximum, so the loop cannot overflow. For
    // example, "0123" gives 123, while "", "+5" and "12a" all give -1.
    if (Text.empty() || Text.size() > 18)
        return -1;
    int64_t v = 0;
    for (char c : Text) {
        if (c < '0' || c > '9')
            return -1;
        v = v * 10 + (c - '0');
    }
    return v;
}

// Hexadecimal digits only (at most 15); -1 otherwise.
int64_t HexOrMinusOne(const std::string& Text) {
    // The 15-digit cap keeps the value below 2^60. For example, "1a" gives 26 and "1G" gives -1.
    if (Text.empty() || Text.size() > 15)
        return -1;
    int64_t v = 0;
    for (char c : Text) {
        int d;
        if (c >= '0' && c <= '9')
            d = c - '0';
        else if (c >= 'a' && c <= 'f')
            d = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            d = c - 'A' + 10;
        else
            return -1;
        v = v * 16 + d;
    }
    return v;
}

std::string HeaderValue(const std::string& Line) {
    return TrimSpace(SeparateRight(Line, ":"));
}

// An address with a colon (IPv6) is bracketed so that a port appended after it stays apart, as in
// "::1" to "[::1]".
std::string HostForHeader(const std::string& Host) {
    return Host.find(':') != std::string::npos ? "[" + Host + "]" : Host;
}

// The explicit length of 3 keeps the NUL in the set; a plain literal would end at it. A NUL, CR or
// LF anywhere counts.
bool HasControlBreak(const std::string& Text) {
    return Text.find_first_of(std::string("\r\n\0", 3)) != std::string::npos;
}

} // namespace

// ---- answer reader -------------------------------------------------------------------------------

void THTTPAnswer::Start(bool NoBody, bool ProxyMode, bool CloseAfterFlag) {
    // Start resets every result and every parser field, so that one reader can serve a new answer.
    // Reading then begins at the status line. ExpectedSize -1 means no usable length has been
    // seen.
    Headers.clear();
    Document.Clear();
    ResultCode = 0;
    ResultString.clear();
    MimeType = "text/html";
    TransferEncoding = TE_UNKNOWN;
    ExpectedSize = -1;
    DownloadSize = 0;
    // ExecuteMethod passes true for any protocol but 1.1. A Connection (or Proxy-Connection)
    // header containing CLOSE can set it later, but no header clears it.
    CloseAfter = CloseAfterFlag;
    FPhase = apStatus;
    FError = 0;
    FHasStatus = false;
    FNoBody = NoBody;
    FProxyMode = ProxyMode;
    FInInterim = false;
    FInterim = 0;
    FLine.clear();
    FSkipLF = FSkipCR = false;
    FHeaderBytes = 0;
    FRawHeaders.clear();
    FRemaining = 0;
    FInChunk = false;
    FFraming = 0;
}

void THTTPAnswer::Fail(int Code) {
    // Headers that never end (past their limit, cut, timed out) make no answer: its status line
    // alone must not read as a success.
    if (FPhase == apHeaders) {
        ResultCode = 0;
        ResultString.clear();
    }
    // Once the phase is apFailed, Finished() holds, so Feed, FeedClose and FeedError stop changing
    // the answer.
    FPhase = apFailed;
    FError = Code;
}

// The line is gathered in FLine across calls, so a line split between packets is completed by a
// later Feed. CR, LF, CR LF and LF CR each end one line: "a\r\n" is one line, but "\r\r" is two
// empty lines. It returns false both when the data ran out and when it failed.
bool THTTPAnswer::TakeLine(const char* Data, std::size_t Size, std::size_t& Pos, std::string& Line) {
    while (Pos < Size) {
        const char c = Data[Pos++];
        const bool skipLF = FSkipLF, skipCR = FSkipCR;
        FSkipLF = FSkipCR = false;
        if ((skipLF && c == '\n') || (skipCR && c == '\r'))
            continue; // second half of a CR LF or LF CR line end
        // Before the body, every status and header byte, line ends included, counts against the
        // one MaxHeaderBytes total. In the body, chunk framing counts against MaxLineLength, and
        // FeedBody resets that count after each chunk's data.
        std::size_t& budget = FPhase == apBody ? FFraming : FHeaderBytes;
        const std::size_t limit = FPhase == apBody ? MaxLineLength : MaxHeaderBytes;
        if (++budget > limit) {
            Fail(kErrTooLong);
            return false;
        }
        if (c == '\r' || c == '\n') {
            (c == '\r' ? FSkipLF : FSkipCR) = true;
            Line.swap(FLine);
            FLine.clear();
            return true;
        }
        // This per-line cap is checked apart from the block total, so one long line fails even
        // when the header block is small.
        if (FLine.size() >= MaxLineLength) {
            Fail(kErrTooLong);
            return false;
        }
        FLine += c;
    }
    return false;
}

void THTTPAnswer::OnStatusPhaseLine(const std::string& Line) {
    // A 1xx answer's header lines are discarded up to its empty line, after which a further status
    // line is awaited.
    if (FInInterim) {
        // The headers of an interim answer end with its empty line.
        FInInterim = !Line.empty();
        return;
    }
    if (Line.empty())
        return;
    // Without an "HTTP/" line, the answer has no status or headers. Its first line, with a CR LF
    // in place of whatever ended it, starts the document, and TransferEncoding stays TE_UNKNOWN,
    // so the rest is read until the close.
    if (!StartsText("HTTP/", Line)) {
        // No status line: the answer is a bare document, its first line included, read to the close.
        ResultCode = 0;
        if (!AppendBody(Line.data(), Line.size()) || !AppendBody("\r\n", 2))
            return;
        if (FNoBody) {
            FPhase = apDone;
            return;
        }
        FPhase = apBody;
        return;
    }
    int code = 0;
    std::string reason;
    ParseStatusLine(Line, code, reason);
    // 101 is taken as a final status. 100 and the other 1xx codes are counted as interim answers,
    // which SendRequest waits for when Expect is used.
    if (code >= 100 && code < 200 && code != 101) {
        ++FInterim;
        FInInterim = true;
        return;
    }
    // The status line becomes the first entry of Headers, ahead of the header lines FinishHeaders
    // adds.
    Headers.push_back(Line);
    ResultCode = code;
    ResultString = reason;
    FHasStatus = true;
    FPhase = apHeaders;
}

void THTTPAnswer::OnHeaderLine(const std::string& Line) {
    // Raw lines are kept until the empty line because a folded header continues on the lines after
    // it.
    FRawHeaders.push_back(Line);
    if (Line.empty())
        FinishHeaders();
}

void THTTPAnswer::FinishHeaders() {
    // Through a proxy, only Proxy-Connection decides CloseAfter; the plain Connection header is
    // then ignored for that purpose.
    const std::string connection = FProxyMode ? "PROXY-CONNECTION:" : "CONNECTION:";
    for (std::size_t i = 0; i < FRawHeaders.size();) {
        const std::string line = UnfoldHeaderLine(FRawHeaders, i);
        Headers.push_back(line);
        const std::string upper = UpperCase(line);
        // The rfind at position 0 is a prefix test on the upper-cased line. Content-Length sets
        // TE_IDENT only while nothing else is set, and chunked always overwrites it, so chunked
        // wins in either header order. An unreadable length such as "12a" leaves the body to be
        // read until the close.
        if (upper.rfind("CONTENT-LENGTH:", 0) == 0) {
            ExpectedSize = DecimalOrMinusOne(HeaderValue(line));
            if (ExpectedSize != -1 && TransferEncoding == TE_UNKNOWN)
                TransferEncoding = TE_IDENT;
        } else if (upper.rfind("CONTENT-TYPE:", 0) == 0) {
            MimeType = HeaderValue(line);
        } else if (upper.rfind("TRANSFER-ENCODING:", 0) == 0) {
            if (upper.find("CHUNKED") != std::string::npos)
                TransferEncoding = TE_CHUNKED;
        } else if (upper.rfind(connection, 0) == 0) {
            if (upper.find("CLOSE") != std::string::npos)
                CloseAfter = true;
        }
    }
    FRawHeaders.clear();
    BeginBody();
}

void THTTPAnswer::BeginBody() {
    // HEAD, 204 and 304 carry no body whatever their headers say. Chunked and unknown bodies enter
    // apBody with nothing preset.
    if (FNoBody || ResultCode == 204 || ResultCode == 304) {
        FPhase = apDone;
        return;
    }
    FPhase = apBody;
    if (TransferEncoding != TE_IDENT)
        return;
    // A declared length of 0 finishes the answer at once. A declared size over MaxBodySize fails
    // before any body byte is read; a MaxBodySize of 0 means no limit.
    if (ExpectedSize < 1) {
        FPhase = apDone;
        return;
    }
    if (MaxBodySize > 0 && static_cast<uint64_t>(ExpectedSize) > MaxBodySize) {
        Fail(kErrTooLong);
        return;
    }
    DownloadSize = ExpectedSize;
    FRemaining = ExpectedSize;
}

bool THTTPAnswer::AppendBody(const char* Data, std::size_t Size) {
    // The part that still fits is kept before failing, so Document ends holding exactly
    // MaxBodySize bytes. For example, with a limit of 100, 90 held and 20 arriving, 10 are
    // written.
    if (MaxBodySize > 0 && Document.Size() + Size > MaxBodySize) {
        Document.Write(Data, MaxBodySize - Document.Size());
        Fail(kErrTooLong);
        return false;
    }
    Document.Write(Data, Size);
    return true;
}

std::size_t THTTPAnswer::FeedBody(const char* Data, std::size_t Size) {
    // It returns how many bytes it used. Feed adds that count, and the rest stays for the next
    // answer on the connection.
    std::size_t pos = 0;
    while (pos < Size && FPhase == apBody) {
        // Raw data means an identity body, an unknown body, or the inside of a chunk. Everything
        // else is chunk framing read as lines.
        const bool rawData = TransferEncoding != TE_CHUNKED || FInChunk;
        // A size line (or the bare first line) that ended in CR may leave its LF at the head of
        // the data. That LF is dropped here so it does not become a body byte.
        if (rawData && (FSkipLF || FSkipCR)) {
            if ((FSkipLF && Data[pos] == '\n') || (FSkipCR && Data[pos] == '\r'))
                ++pos;
            FSkipLF = FSkipCR = false;
            continue;
        }
        if (TransferEncoding == TE_UNKNOWN) {
            if (AppendBody(Data + pos, Size - pos))
                pos = Size;
            return pos;
        }
        if (rawData) {
            // This takes the smaller of what is still owed and what has arrived, so bytes past the
            // body or chunk stay unused.
            const std::size_t n = static_cast<std::size_t>(std::min<int64_t>(FRemaining, Size - pos));
            if (!AppendBody(Data + pos, n))
                return pos;
            pos += n;
            FRemaining -= static_cast<int64_t>(n);
            // Once a chunk's data is complete, the CR LF after it reads as an empty framing line,
            // which the check on line.empty() skips.
            if (FRemaining == 0) {
                FInChunk = false;
                FFraming = 0;
                if (TransferEncoding == TE_IDENT)
                    FPhase = apDone;
            }
            continue;
        }
        std::string line;
        if (!TakeLine(Data, Size, pos, line))
            return pos;
        if (line.empty())
            continue;
        // The size is the hex text before any space and any ';'. For example, "1A; ext=1" gives
        // 26, and "" or "zz" fails as malformed.
        const int64_t size = HexOrMinusOne(TrimSpace(SeparateLeft(SeparateLeft(line, " "), ";")));
        if (size < 0) {
            Fail(kErrMalformed);
            return pos;
        }
        // A zero size ends the body. Trailer lines are consumed only when their closing empty line
        // is already here. Otherwise the position and line-end flags go back to just after the
        // size line, so Feed hands the unread bytes back to the caller.
        if (size == 0) {
            // Trailer lines are not waited for; those already received are used up, so that a kept
            // connection starts clean.
            const std::size_t afterSize = pos;
            const bool skipLF = FSkipLF, skipCR = FSkipCR;
            std::string trailer;
            bool ended = false;
            while (!ended && TakeLine(Data, Size, pos, trailer))
                ended = trailer.empty();
            if (!ended) {
                pos = afterSize;
                FSkipLF = skipLF;
                FSkipCR = skipCR;
                FLine.clear();
                FError = 0; // an over-long trailer line is left unread like any other
            }
            // This also overrides an apFailed set by TakeLine on an over-long trailer, so the
            // answer counts as complete.
            FPhase = apDone;
            return pos;
        }
        // Comparing against the room left, rather than adding, cannot overflow. It stays valid
        // because AppendBody never lets Document pass MaxBodySize.
        if (MaxBodySize > 0 && static_cast<uint64_t>(size) > MaxBodySize - Document.Size()) {
            Fail(kErrTooLong);
            return pos;
        }
        // DownloadSize holds the latest chunk's size, not a running total.
        DownloadSize = size;
        FRemaining = size;
        FInChunk = true;
    }
    return pos;
}

std::size_t THTTPAnswer::Feed(const char* Data, std::size_t Size) {
    // The loop stops at the end of the answer, not of the data, so bytes of a following answer
    // stay unused for the caller to keep.
    std::size_t pos = 0;
    while (pos < Size && !Finished()) {
        if (FPhase == apBody) {
            pos += FeedBody(Data + pos, Size - pos);
            continue;
        }
        std::string line;
        if (!TakeLine(Data, Size, pos, line))
            break;
        if (FPhase == apStatus)
            OnStatusPhaseLine(line);
        else
            OnHeaderLine(line);
    }
    // The second half of the last line end belongs to this answer, not to the next one.
    if (FPhase == apDone && pos < Size &&
        ((FSkipLF && Data[pos] == '\n') || (FSkipCR && Data[pos] == '\r'))) {
        ++pos;
        FSkipLF = FSkipCR = false;
    }
    return pos;
}

void THTTPAnswer::FeedClose() {
    // A close is a normal end only for a body of unknown length. A close during the headers also
    // clears the status through Fail.
    if (Finished())
        return;
    if (FPhase == apBody && TransferEncoding == TE_UNKNOWN) {
        FPhase = apDone;
        return;
    }
    Fail(kErrClosed);
}

void THTTPAnswer::FeedError(int SocketError) {
    // A zero socket error, meaning nothing arrived in time, is reported as a time-out.
    if (!Finished())
        Fail(SocketError == 0 ? kErrTimedOut : SocketError);
}

void ParseStatusLine(const std::string& Line, int& ResultCode, std::string& ResultString) {
    // For example, "HTTP/1.1 200 OK" gives code 200 and reason "OK", and "HTTP/1.1 200" gives 200
    // with an empty reason.
    const std::string rest = TrimSpace(SeparateRight(Line, " "));
    const std::string digits = SeparateLeft(rest, " ");
    const int64_t code = digits.size() == 3 ? DecimalOrMinusOne(digits) : -1;
    // A line without a code of three digits is no answer: its reason must not turn a failure ("0 ")
    // into an answer.
    if (code < 100) {
        ResultCode = 0;
        ResultString.clear();
        return;
    }
    ResultCode = static_cast<int>(code);
    ResultString = rest.find(' ') == std::string::npos ? std::string() : TrimSpace(SeparateRight(rest, " "));
}

void ParseCookies(const std::vector<std::string>& Headers, std::vector<std::string>& Cookies) {
    // Only the first name=value before any ';' attribute is kept. "Set-Cookie: a=1; Path=/" yields
    // "a=1", and a bare "flag" yields "flag=".
    for (const auto& line : Headers) {
        if (!StartsText("set-cookie:", line))
            continue;
        const std::string pair = TrimSpace(SeparateLeft(SeparateRight(line, ":"), ";"));
        const std::string name = TrimSpace(SeparateLeft(pair, "="));
        if (name.empty())
            continue;
        const std::string value =
            pair.find('=') == std::string::npos ? "" : TrimSpace(SeparateRight(pair, "="));
        // A cookie whose name is already held is replaced in place, so the last value received
        // wins and the order is kept.
        const auto same = std::find_if(Cookies.begin(), Cookies.end(),
                                       [&](const std::string& c) { return SeparateLeft(c, "=") == name; });
        if (same != Cookies.end())
            *same = name + "=" + value;
        else
            Cookies.push_back(name + "=" + value);
    }
}

// ---- request block -------------------------------------------------------------------------------

std::vector<std::string> BuildRequestHeaders(const std::string& Method, const TParsedURL& URL,
                                             const THTTPRequestOptions& Options,
                                             const std::vector<std::string>& Extra, bool ProxyMode) {
    std::string target = URL.Target.empty() ? "/" : URL.Target;
    if (ProxyMode)
        target = URL.Protocol + "://" + HostForHeader(URL.Host) + ":" + URL.Port + target;
    if (target == "/*")
        target = "*";

    std::vector<std::string> lines;
    std::string requestLine = UpperCase(Method) + " " + target;
    // For 0.9, the request line carries no version, and JoinRequestBlock then sends that line
    // alone.
    if (Options.Protocol != "0.9")
        requestLine += " HTTP/" + Options.Protocol;
    lines.push_back(requestLine);

    std::string host = "Host: " + HostForHeader(URL.Host);
    // Only port "80" is left out of Host when AddPortNumberToHost is set.
    if (Options.AddPortNumberToHost && URL.Port != "80")
        host += ":" + URL.Port;
    lines.push_back(host);

    if (ProxyMode && !Options.ProxyUser.empty())
        lines.push_back("Proxy-Authorization: Basic " +
                        EncodeBase64(Options.ProxyUser + ":" + Options.ProxyPass));
    // User and password come together from one source: the URL's when it names a user, otherwise
    // the options'.
    const bool urlUser = !URL.User.empty();
    const std::string user = urlUser ? URL.User : Options.UserName;
    const std::string pass = urlUser ? URL.Password : Options.Password;
    if (!user.empty())
        lines.push_back("Authorization: Basic " + EncodeBase64(user + ":" + pass));

    const std::string prefix = ProxyMode ? "Proxy-" : "";
    if (Options.KeepAlive) {
        lines.push_back("Keep-Alive: " + std::to_string(Options.KeepAliveTimeout));
        lines.push_back(prefix + "Connection: keep-alive");
    } else {
        lines.push_back(prefix + "Connection: close");
    }
    if (!Options.Cookies.empty()) {
        std::string cookie = "Cookie: ";
        for (std::size_t i = 0; i < Options.Cookies.size(); ++i)
            cookie += (i > 0 ? "; " : "") + Options.Cookies[i];
        lines.push_back(cookie);
    }
    // For example, start 100 and end 0 give "bytes=100-", and start 0 and end 499 give
    // "bytes=0-499".
    if (Options.RangeStart > 0 || Options.RangeEnd > 0) {
        std::string range = "Range: bytes=" + std::to_string(Options.RangeStart) + "-";
        if (Options.RangeEnd >= Options.RangeStart)
            range += std::to_string(Options.RangeEnd);
        lines.push_back(range);
    }
    if (!Options.UserAgent.empty())
        lines.push_back("User-Agent: " + Options.UserAgent);
    // Body headers appear only when there is a document. Expect is added under the same conditions
    // ExecuteMethod uses to wait for the interim answer.
    if (Options.DocumentSize > 0) {
        if (!Options.MimeType.empty())
            lines.push_back("Content-Type: " + Options.MimeType);
        lines.push_back("Content-Length: " + std::to_string(Options.DocumentSize));
        if (Options.Status100 && Options.Protocol == "1.1")
            lines.push_back("Expect: 100-continue");
    }
    // The caller's lines follow the built ones. A final empty line is added unless the last line
    // is already empty, so the joined block ends with a blank line.
    lines.insert(lines.end(), Extra.begin(), Extra.end());
    if (!lines.back().empty())
        lines.emplace_back();
    return lines;
}

std::string JoinRequestBlock(const std::vector<std::string>& Lines, const std::string& Protocol) {
    if (Lines.empty())
        return {};
    if (Protocol == "0.9")
        return Lines.front() + "\r\n";
    std::string block;
    for (const auto& line : Lines)
        block += line + "\r\n";
    return block;
}

// ---- the client ----------------------------------------------------------------------------------

namespace {

// The URL with its user and password %-decoded.
TParsedURL ParseRequestURL(const std::string& URL) {
    TParsedURL url = ParseURL(URL);
    // Only the credentials are %-decoded here, because they go into the Authorization header.
    url.User = DecodeURL(url.User);
    url.Password = DecodeURL(url.Password);
    return url;
}

} // namespace

THTTPSend::THTTPSend() {
    Timeout = 90000;
    TargetPort = "80";
    Sock.Owner = this;
    Sock.ConvertLineEnd = true;
    Sock.SetSizeRecvBuffer(65536);
    Sock.SetSizeSendBuffer(65536);
}

THTTPSend::~THTTPSend() = default;

// Range is cleared after each request so that the next request does not repeat it. MimeType is set
// back to its default before the answer's type is copied in.
void THTTPSend::ResetAnswer() {
    RangeStart = RangeEnd = 0;
    Document.Clear();
    Headers.clear();
    MimeType = "text/html";
}

int THTTPSend::Budget() const {
    // Without TotalTimeout, each wait gets the full Timeout. With it, each wait gets the time left
    // since FStartTick, capped by Timeout and clamped at 0. For example, a total of 5000 with 4200
    // elapsed gives 800.
    if (TotalTimeout <= 0)
        return Timeout;
    const int64_t left = static_cast<int64_t>(TotalTimeout) - TickDelta(FStartTick, GetTick());
    return static_cast<int>(std::clamp<int64_t>(left, 0, Timeout));
}

void THTTPSend::CloseConnection() {
    // Clearing AliveHost forces the next request to reconnect. FPending is dropped because its
    // bytes belonged to the closed connection.
    Sock.CloseSocket();
    AliveHost.clear();
    AlivePort.clear();
    FPending.clear();
}

bool THTTPSend::EnsureConnection(bool Https) {
    // A kept connection is reused only for the same host and port, with no leftover bytes, nothing
    // readable at this moment (data or a close) and no socket error.
    if (Sock.Socket() != -1 && AliveHost == TargetHost && AlivePort == TargetPort && FPending.empty() &&
        !Sock.CanReadEx(0) && Sock.LastError() == 0)
        return true;
    CloseConnection();
    const int budget = Budget();
    if (budget <= 0)
        return false;
    Sock.ConnectionTimeout = budget;
    // Port "0" lets the system choose the local port on IPInterface.
    Sock.Bind(IPInterface, "0");
    if (Sock.LastError() != 0) {
        CloseConnection();
        return false;
    }
    Sock.Connect(TargetHost, TargetPort);
    if (Sock.LastError() != 0) {
        CloseConnection();
        return false;
    }
    if (Https) {
        // The target host is used as the TLS server name only when none was set. The caller's
        // value is put back after the handshake.
        const std::string ownName = Sock.SSL().SNIHost;
        if (ownName.empty())
            Sock.SSL().SNIHost = TargetHost;
        Sock.SSLDoConnect();
        Sock.SSL().SNIHost = ownName;
        if (Sock.LastError() != 0) {
            CloseConnection();
            return false;
        }
    }
    AliveHost = TargetHost;
    AlivePort = TargetPort;
    return true;
}

bool THTTPSend::ReceiveInto(THTTPAnswer& Answer, bool UntilStatus) {
    // With UntilStatus, waiting also stops at a final status line or at the first interim answer.
    auto waiting = [&] {
        return !Answer.Finished() &&
               !(UntilStatus && (Answer.HasStatusLine() || Answer.InterimAnswers() > 0));
    };
    while (waiting()) {
        if (!FPending.empty()) {
            // Leftover bytes are fed before reading the socket. Whatever Feed leaves unused goes
            // back into FPending for the next answer.
            const std::string data = std::move(FPending);
            FPending.clear();
            const std::size_t used = Answer.Feed(data);
            FPending = data.substr(used);
            continue;
        }
        const int budget = Budget();
        if (budget <= 0) {
            Answer.FeedError(kErrTimedOut);
            break;
        }
        const std::string packet = Sock.RecvPacket(budget);
        const int error = Sock.LastError();
        // An empty packet carrying kErrClosed means the peer closed the connection.
        if (packet.empty() && error == kErrClosed) {
            Answer.FeedClose();
            // The close is not left standing as a socket error once it has ended a complete
            // answer.
            if (Answer.Succeeded())
                Sock.ResetLastError(); // an orderly close ends a body read to the close
            break;
        }
        if (packet.empty() || error != 0) {
            Answer.FeedError(error == 0 ? kErrTimedOut : error);
            break;
        }
        const std::size_t used = Answer.Feed(packet);
        if (used < packet.size())
            FPending = packet.substr(used);
    }
    // An answer still unfinished (only possible with UntilStatus) counts as true, so the caller
    // can go on reading.
    return !Answer.Finished() || Answer.Succeeded();
}

bool THTTPSend::SendRequest(const std::string& Block, THTTPAnswer& Answer, bool Expect100) {
    const std::string& body = Document.Bytes();
    // With Expect, only the header block goes first. The body follows only if an interim answer
    // came; a final status means the server answers without it.
    if (Expect100) {
        Sock.SendString(Block);
        if (Sock.LastError() != 0)
            return false;
        // Wait for the interim answer; a final status instead means the body is not wanted.
        ReceiveInto(Answer, true);
        if (Answer.Finished() || Answer.HasStatusLine())
            return !Answer.Finished() || Answer.Succeeded();
        Sock.SendString(body);
        UploadSize = static_cast<int64_t>(body.size());
        return Sock.LastError() == 0;
    }
    // A body under 64 KiB goes in the same write as the headers. UploadSize then counts the
    // headers too, but with separate writes it counts only the body.
    if (!body.empty() && body.size() < 65536) {
        Sock.SendString(Block + body);
        UploadSize = static_cast<int64_t>(Block.size() + body.size());
    } else {
        Sock.SendString(Block);
        if (!body.empty() && Sock.LastError() == 0) {
            Sock.SendString(body);
            UploadSize = static_cast<int64_t>(body.size());
        }
    }
    return Sock.LastError() == 0;
}

bool THTTPSend::ExecuteMethod(const std::string& Method, const std::string& URL) {
    // Every early return leaves ResultCode 500 with an empty reason.
    ResultCode = 500;
    ResultString.clear();
    DownloadSize = UploadSize = 0;
    FAnswerError = 0;
    FStartTick = GetTick();
    // The check on Method and URL runs before anything is built or connected.
    if (HasControlBreak(URL) || HasControlBreak(Method))
        return false; // a line break would let the URL write its own header lines

    const TParsedURL url = ParseRequestURL(URL);
    const bool https = UpperCase(url.Protocol) == "HTTPS";
    bool proxyMode = false;
    // For HTTPS, the proxy is reached as a tunnel set up by the socket, with the URL's host as the
    // target. Plain HTTP talks to the proxy itself, using an absolute target and Proxy- headers.
    if (https) {
        Sock.HTTPTunnelIP = ProxyHost;
        Sock.HTTPTunnelPort = ProxyPort;
        Sock.HTTPTunnelUser = ProxyUser;
        Sock.HTTPTunnelPass = ProxyPass;
    } else {
        Sock.HTTPTunnelIP.clear();
        Sock.HTTPTunnelPort.clear();
        Sock.HTTPTunnelUser.clear();
        Sock.HTTPTunnelPass.clear();
        proxyMode = !ProxyHost.empty();
    }

    THTTPRequestOptions options;
    options.Protocol = Protocol;
    options.KeepAlive = KeepAlive;
    options.KeepAliveTimeout = KeepAliveTimeout;
    options.Status100 = Status100;
    options.ProxyHost = ProxyHost;
    options.ProxyPort = ProxyPort;
    options.ProxyUser = ProxyUser;
    options.ProxyPass = ProxyPass;
    options.UserAgent = UserAgent;
    options.Cookies = Cookies;
    options.RangeStart = RangeStart;
    options.RangeEnd = RangeEnd;
    options.AddPortNumberToHost = AddPortNumberToHost;
    options.MimeType = MimeType;
    options.DocumentSize = Document.Size();
    options.UserName = UserName;
    options.Password = Password;
    // The caller's Headers enter as extra request lines and are replaced by the full request, and
    // later by the answer's headers. Extra lines must therefore be set again before each call.
    Headers = BuildRequestHeaders(Method, url, options, Headers, proxyMode);
    const std::string block = JoinRequestBlock(Headers, Protocol);

    TargetHost = proxyMode ? ProxyHost : url.Host;
    TargetPort = proxyMode ? ProxyPort : url.Port;
    if (!EnsureConnection(https))
        return false;

    THTTPAnswer answer;
    answer.MaxBodySize = MaxBodySize;
    // HEAD reads no body. CloseAfter starts true for any protocol but 1.1.
    answer.Start(UpperCase(Method) == "HEAD", proxyMode, Protocol != "1.1");
    const bool expect100 = Document.Size() > 0 && Status100 && Protocol == "1.1";
    Document.Seek(0);
    const bool sent = SendRequest(block, answer, expect100);
    // The answer is read only after the request was sent in full.
    bool result = sent && ReceiveInto(answer, false) && answer.Succeeded();

    ResetAnswer();
    Headers = std::move(answer.Headers);
    Document = std::move(answer.Document);
    Document.Seek(0);
    // If sending failed, the answer is unfinished, and ResultCode keeps its 500 unless an answer
    // completed during the Expect wait.
    if (sent || answer.Finished()) {
        ResultCode = answer.ResultCode;
        ResultString = answer.ResultString;
    }
    MimeType = answer.MimeType;
    TransferEncoding = answer.TransferEncoding;
    DownloadSize = answer.DownloadSize;
    FAnswerError = answer.Error();
    if (!sent)
        result = false;
    // A connection is kept for the next request only after success without a close request.
    if (!result || answer.CloseAfter)
        CloseConnection();
    // Cookies received here are merged into Cookies and sent with the next request.
    ParseCookies(Headers, Cookies);
    return result;
}

// ---- the program's uses ----------------------------------------------------------------------------

namespace {

// The body of a complete 2xx GET, or false.
bool FetchBody(const std::string& URL, const std::shared_ptr<TNetCancel>& Cancel, TMemoryStream& Body) {
    // A fresh client is made on each call, so no connection is reused between fetches. Only a
    // complete answer with a 2xx status gives a body.
    THTTPSend http;
    http.Cancel = Cancel;
    if (!http.ExecuteMethod("GET", URL))
        return false;
    if (http.ResultCode < 200 || http.ResultCode > 299)
        return false;
    Body = std::move(http.Document);
    return true;
}

} // namespace

bool HttpGetToStream(const std::string& URL, std::ostream& Stream, std::shared_ptr<TNetCancel> Cancel) {
    TMemoryStream body;
    if (!FetchBody(URL, Cancel, body))
        return false;
    Stream.seekp(0);
    Stream.write(body.Bytes().data(), static_cast<std::streamsize>(body.Size()));
    Stream.flush();
    return Stream.good();
}

bool HttpGetToStream(const std::string& URL, TMemoryStream& Stream, std::shared_ptr<TNetCancel> Cancel) {
    TMemoryStream body;
    if (!FetchBody(URL, Cancel, body))
        return false;
    Stream.Seek(0);
    Stream.Write(body.Bytes());
    return true;
}

bool HttpGetToFile(const std::string& URL, const std::string& FileName, std::shared_ptr<TNetCancel> Cancel) {
    TMemoryStream body;
    if (!FetchBody(URL, Cancel, body))
        return false;
    // The body goes to a ".part" file that is renamed onto FileName only after it was written
    // whole. On any failure the partial file is removed.
    const std::string temp = FileName + ".part";
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        out.write(body.Bytes().data(), static_cast<std::streamsize>(body.Size()));
        out.flush();
        if (!out.good()) {
            out.close();
            std::remove(temp.c_str());
            return false;
        }
    }
    if (std::rename(temp.c_str(), FileName.c_str()) != 0) {
        std::remove(temp.c_str());
        return false;
    }
    return true;
}

std::string HttpProbe(const std::string& URL, int TimeoutMs, std::shared_ptr<TNetCancel> Cancel) {
    THTTPSend http;
    http.Cancel = std::move(Cancel);
    // Setting both limits to TimeoutMs bounds the connect, the send and every read together, not
    // just each wait.
    http.Timeout = TimeoutMs;
    http.TotalTimeout = TimeoutMs;
    http.MaxBodySize = HttpProbeBodyLimit;
    // The success flag is ignored; the text reports what was copied. For example, a failure before
    // sending gives "500 ", and a bare document gives "0 ". A body over HttpProbeBodyLimit still
    // reports its status, because the status survives a failure in the body.
    http.ExecuteMethod("GET", URL);
    return std::to_string(http.ResultCode) + " " + http.ResultString;
}

std::string HttpProbeRequest(const std::string& URL) {
    // A fresh client's defaults are the options' defaults.
    const THTTPRequestOptions options;
    return JoinRequestBlock(BuildRequestHeaders("GET", ParseRequestURL(URL), options, {}, false),
                            options.Protocol);
}

std::string HttpProbeText(const THTTPAnswer& Answer) {
    // This gives the same "code reason" text as HttpProbe, for an answer that was fed directly.
    return std::to_string(Answer.ResultCode) + " " + Answer.ResultString;
}
