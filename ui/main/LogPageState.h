// The word a log page shows above its grid when the grid cannot show the log: the log could not be
// read, or another program holds the database file; a held page loads again once the file is back.
#pragma once

#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>

class QLabel;
class QWidget;
class TMonitorServices;

class TLogPageState : public QObject {
public:
    // The label is a hidden child of Page, named Name; the owner places it.
    TLogPageState(TMonitorServices& Services, QWidget* Page, const char* Name);

    // A page's load: gives the loader's failure (empty when every row was read).
    using TLoad = std::function<QString()>;
    // Runs Load unless the file is held now (reading then would wait in the engine on this thread),
    // and says what keeps the page from showing the log.
    void Load(TLoad Load);
    // A load already made elsewhere (the day picker) that failed with Error; Reload repeats it.
    void Loaded(const QString& Error, TLoad Reload);
    // While held: the load runs again once the file can be read and written again.
    bool Waiting() const { return bool(FWaiting); }
    void RetryTimer();

    QLabel* Label = nullptr;
    QTimer Retry;

private:
    bool Held() const;
    void Show(const QString& Error, TLoad Reload);

    TMonitorServices& FServices;
    TLoad FWaiting;
};
