/*
 * Keeps the program's single set of host-action hooks and fills the ones the main window and the
 * tools window can serve. HostActions() hands every caller the same THostActions, and the
 * installers assign its std::function members. The tool hooks look up the tools window anew at
 * each call. ShowHost captures the main window by pointer.
 */
#include "ui/main/HostActions.h"

#include "core/AlertPopupLogic.h"
#include "core/LangLines.h"
#include "core/LangTexts.h"
#include "core/MonitorServices.h"
#include "platform/MessageBox.h"
#include "platform/ShellOpen.h"
#include "ui/main/main_form.h"

#include <QPushButton>
#include <QTabWidget>
#include <QUrl>

// Built on the first call and kept until exit, so installers and callers all reach this one
// object.
THostActions& HostActions() {
    static THostActions actions;
    return actions;
}

void ExploreWebPage(const QString& Url) {
    // An empty Url does nothing and shows no message; after a failed open the address fills the
    // language line's placeholder.
    if (!Url.isEmpty() && !OpenWebPage(QUrl(Url))) {
        ShowMessageBox(LangText(LangLine::NoWebBrowser).arg(Url));
    }
}

void InstallToolHostActions(TWindowRoles& Roles) {
    // The tools window is looked up when asked for, and then runs modally: filled and never shown,
    // its ping or trace would run where nobody sees it.
    THostActions& a = HostActions();
    // The lambdas keep a pointer, so Roles must outlive the hooks; when Tools() gives null, the
    // hook does nothing.
    TWindowRoles* roles = &Roles;
    a.PingHost = [roles](const QString& Address, const QString& HostName) {
        if (IToolsWindow* tools = roles->Tools()) {
            tools->OpenPing(Address, HostName);
            tools->ExecTools();
        }
    };
    a.TraceRoute = [roles](const QString& Address, const QString& HostName, bool Start) {
        if (IToolsWindow* tools = roles->Tools()) {
            tools->OpenTraceRoute(Address, HostName, Start);
            tools->ExecTools();
        }
    };
    a.SnmpCheck = [roles](const QString& Address, const QString& Community) {
        if (IToolsWindow* tools = roles->Tools()) {
            tools->OpenSnmpCheck(Address, Community);
            tools->ExecTools();
        }
    };
}

void InstallDefaultHostActions(TForm1& Form) {
    THostActions& a = HostActions();
    TForm1* form = &Form;
    a.SoundOff = [form] {
        // The button may not exist yet. click() runs its own handler, so this takes the operator's
        // path.
        if (form->BitBtn6) {
            form->BitBtn6->click();
        }
    };
    a.ShowHost = [form](const QString& Kod, bool SelectGroup) {
        if (!form->DataGrid1) {
            return false;
        }
        // No value means no row has the id; the window is then left untouched and the hook reports
        // false.
        const std::optional<int> group = ShowOnlyHost(*form->DataGrid1, Kod);
        if (!group) {
            return false;
        }
        form->show();
        form->raise();
        form->activateWindow();
        if (form->PageControl1) {
            form->PageControl1->setCurrentIndex(0);
        }
        // Looked up at call time rather than captured, because the host page sets SetSelectedGroup
        // in its own FormCreate.
        if (SelectGroup && HostActions().SetSelectedGroup) {
            HostActions().SetSelectedGroup(*group);
        }
        return true;
    };
    InstallToolHostActions(form->Services().Roles());
    a.OpenUrl = ExploreWebPage;
    a.Telnet = [](const QString& Address) {
        // An empty text means the terminal started; any other text is the reason it could not,
        // shown as is.
        if (const QString refused = RunHostCommandInTerminal(QStringLiteral("telnet"), Address);
            !refused.isEmpty()) {
            ShowMessageBox(refused);
        }
    };
}
