// Opens an address in the desktop's default program; console commands in a terminal window.
#include "platform/ShellOpen.h"

#include <QDesktopServices>
#include <QProcess>
#include <QStandardPaths>

namespace {
// One handler shared by ShellOpenUrl and OpenWebPage, so a test sees both kinds of call.
std::function<bool(const QUrl&)>& Handler() {
    static std::function<bool(const QUrl&)> handler;
    return handler;
}
} // namespace

bool ShellOpenUrl(const QUrl& Url) {
    if (Handler())
        return Handler()(Url);
    return QDesktopServices::openUrl(Url);
}

void SetShellOpenHandler(std::function<bool(const QUrl&)> Value) {
    Handler() = std::move(Value);
}

namespace {
// The browser program found in PATH: the first word of $BROWSER's first entry, else Debian's
// alternative; empty when neither is there.
QString FindWebBrowser() {
    // Takes the first colon-separated entry, trimmed, then its first blank-separated word:
    // "firefox --new-window:lynx" gives "firefox". A name not found in PATH falls back to
    // WebBrowserProgram.
    const QString named = qEnvironmentVariable("BROWSER").section(QLatin1Char(':'), 0, 0).trimmed();
    const QString first = named.section(QLatin1Char(' '), 0, 0);
    if (!first.isEmpty()) {
        if (QString found = QStandardPaths::findExecutable(first); !found.isEmpty()) {
            return found;
        }
    }
    return QStandardPaths::findExecutable(QString::fromLatin1(WebBrowserProgram));
}
} // namespace

bool OpenWebPage(const QUrl& Url) {
    if (Handler()) {
        return Handler()(Url);
    }
    // The desktop opener is tried only when XDG_CURRENT_DESKTOP is set and non-empty; if it
    // returns false, the browser search below still runs.
    if (!qEnvironmentVariableIsEmpty("XDG_CURRENT_DESKTOP") && QDesktopServices::openUrl(Url)) {
        return true;
    }
    const QString browser = FindWebBrowser();
    // The address goes fully encoded as a single argument, with no shell in between.
    return !browser.isEmpty() && QProcess::startDetached(browser, {Url.toString(QUrl::FullyEncoded)});
}

QString TerminalHostArgument(const QString& Address) {
    // Empty input is refused too. A leading '-' would be read as an option by ping or telnet.
    if (Address.isEmpty() || Address.startsWith(QLatin1Char('-')) || Address.size() > MaxTerminalHostLength) {
        return {};
    }
    // Refuses any blank, control (Cc) or format (Cf) character, e.g. a tab, a newline or a
    // zero-width space.
    for (const QChar c : Address) {
        if (c.isSpace() || c.category() == QChar::Other_Control || c.category() == QChar::Other_Format) {
            return {};
        }
    }
    return Address;
}

bool RunInTerminal(const QString& Command, const QStringList& Arguments) {
    // Each argument stays a separate element: RunInTerminal("ping", {"host"}) starts
    // x-terminal-emulator -e ping host.
    QStringList arguments{QStringLiteral("-e"), Command};
    arguments += Arguments;
    return QProcess::startDetached(QString::fromLatin1(TerminalProgram), arguments);
}

namespace {
// The Debian package of each command the host menus start.
QString PackageOf(const QString& Command) {
    // Any other command is named as its own package.
    if (Command == u"ping") {
        return QStringLiteral("iputils-ping");
    }
    if (Command == u"telnet") {
        return QStringLiteral("inetutils-telnet");
    }
    return Command;
}
} // namespace

QString RunHostCommandInTerminal(const QString& Command, const QString& Address) {
    // Checked before TerminalHostArgument, which refuses long addresses as well but would give
    // only the generic message instead of the length.
    if (Address.size() > MaxTerminalHostLength) {
        return QStringLiteral("The address is %1 characters long; a command takes at most %2.")
            .arg(Address.size())
            .arg(MaxTerminalHostLength);
    }
    const QString host = TerminalHostArgument(Address);
    if (host.isEmpty()) {
        return QStringLiteral("\"%1\" is not an address a command can be given.").arg(Address);
    }
    const QString terminal = QString::fromLatin1(TerminalProgram);
    // The terminal and then the command are looked up in PATH before anything starts, so each
    // missing program gets its own message.
    if (QStandardPaths::findExecutable(terminal).isEmpty()) {
        return QStringLiteral("No terminal program (%1) is installed. Install a terminal emulator "
                              "(Debian package xterm).")
            .arg(terminal);
    }
    if (QStandardPaths::findExecutable(Command).isEmpty()) {
        return QStringLiteral("The program \"%1\" is not installed (Debian package %2).")
            .arg(Command, PackageOf(Command));
    }
    if (!RunInTerminal(Command, {host})) {
        return QStringLiteral("No terminal could be started (%1). Install a terminal emulator.")
            .arg(terminal);
    }
    // An empty text tells the caller the terminal was started.
    return {};
}
