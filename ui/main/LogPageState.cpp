// A log page's failure or hold, said above its grid, and the held page's reload.
#include "ui/main/LogPageState.h"

#include "core/ExceptionGuard.h"
#include "core/LangLines.h"
#include "core/LangTexts.h"
#include "core/LogPages.h"
#include "core/MonitorServices.h"

#include <QLabel>

TLogPageState::TLogPageState(TMonitorServices& Services, QWidget* Page, const char* Name)
    : QObject(Page), FServices(Services) {
    Label = new QLabel(Page);
    Label->setObjectName(QLatin1String(Name));
    Label->setWordWrap(true);
    Label->setStyleSheet(QStringLiteral("color: #c00000; font-weight: bold;"));
    Label->hide();
    Retry.setInterval(TMonitorServices::OpenRetryMs);
    connect(&Retry, &QTimer::timeout, this,
            [this] { Guarded("TLogPageState.RetryTimer", [this] { RetryTimer(); }); });
}

bool TLogPageState::Held() const {
    return LogDatabaseHeld(FServices.WaitingForDatabase(), FServices.Database());
}

void TLogPageState::Load(TLoad Load) {
    const QString error = Held() ? QString() : Load();
    Show(error, std::move(Load));
}

void TLogPageState::Loaded(const QString& Error, TLoad Reload) {
    Show(Error, std::move(Reload));
}

void TLogPageState::Show(const QString& Error, TLoad Reload) {
    // Rows that wait to be written while another program holds the file are missing from what
    // could be read, so a page read during a hold loads again too.
    const bool held = Held() || FServices.Database().WritesHeld();
    FWaiting = held ? std::move(Reload) : TLoad();
    if (held)
        Retry.start();
    else
        Retry.stop();
    if (held)
        Label->setText(LangText(LangLine::LogPageHeld));
    else if (!Error.isEmpty())
        Label->setText(LangText(LangLine::LogReadFailed) + QLatin1Char(' ') + Error);
    Label->setVisible(held || !Error.isEmpty());
}

void TLogPageState::RetryTimer() {
    if (!FWaiting) {
        Retry.stop();
        return;
    }
    if (Held() || FServices.Database().WritesHeld())
        return;
    TLoad load = std::move(FWaiting);
    Load(std::move(load));
}
