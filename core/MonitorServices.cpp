// The services' grids, their wiring, and the order in which they go.
#include "core/MonitorServices.h"

#include "core/DatabaseTransaction.h"
#include "core/ExceptionGuard.h"
#include "core/HostGrid.h"
#include "core/HostPage.h"
#include "core/HostStateMachine.h"
#include "core/MonitorState.h"
#include "core/NetHostProbes.h"
#include "core/SettingsFiles.h"
#include "core/SoundQueue.h"

TMonitorServices::TMonitorServices(TSQLiteDatabase& Database, const QString& DataFolder,
                                   std::unique_ptr<IHostProbes> Probes)
    : FDatabase(Database), FDataFolder(DataFolder), FWriter(Database), FHostStore(Database),
      FProbes(Probes ? std::move(Probes) : std::make_unique<TNetHostProbes>()),
      FDispatcher(Database, FSettings, FChannels, FDownHostGrid, FUpHostGrid, FSound_down_grid, DataFolder),
      FSyslogServer(Database) {
    FDataGrid1.setObjectName(QStringLiteral("DataGrid1"));
    CreateHostGridColumns(FDataGrid1);
    FDownHostGrid.setObjectName(QStringLiteral("DownHostGrid"));
    CreateDownHostGridColumns(FDownHostGrid);
    FUpHostGrid.setObjectName(QStringLiteral("UpHostGrid"));
    CreateDownHostGridColumns(FUpHostGrid);
    FSound_down_grid.setObjectName(QStringLiteral("Sound_down_grid"));
    CreateSoundQueueColumns(FSound_down_grid);
    FController = std::make_unique<TMonitorController>(FDataGrid1, FDownHostGrid, FDatabase, FSettings,
                                                       *FProbes, FChannels);
    FController->SetDispatcher([this] { FDispatcher.DispatchAlarms(); });
    FController->SetCommitRequest([this] {
        if (FWriter.Running())
            FWriter.Ask();
        else if (FDatabase.IsOpen())
            CycleLongTransaction(FDatabase);
    });
    FOpenRetryTimer.setInterval(OpenRetryMs);
    QObject::connect(&FOpenRetryTimer, &QTimer::timeout,
                     [this] { Guarded("database open retry", [this] { OpenRetryTimer(); }); });
    FBackupTimer.setInterval(3600000);
    QObject::connect(&FBackupTimer, &QTimer::timeout,
                     [this] { Guarded("Timer6", [this] { BackupTimerTimer(); }); });
}

TMonitorServices::~TMonitorServices() {
    Stop();
    FController.reset();
    SetMessaging(nullptr);
}

void TMonitorServices::SetMessaging(std::unique_ptr<IMessagingService> Service) {
    FChannels.SetMessaging(Service.get());
    if (FMessaging)
        FMessaging->Stop();
    FMessaging = std::move(Service);
}

TDatabaseLoadResult TMonitorServices::LoadDatabase(TDatabaseLoadContext Context) {
    Context.DataFolder = FDataFolder;
    Context.HostGrid = &FDataGrid1;
    Context.GroupTree = FGroupTree;
    // Lines 40 and 41 choose the database's source; the options page shows what the load used.
    if (const auto settings = ReadSettingsFile(FDataFolder + QStringLiteral("Settings.cnfg")))
        Context.Settings = FileTextToLines(*settings);
    const TDatabaseLoadResult result = LoadDatabaseAtStart(FDatabase, Context);
    if (FDatabase.IsOpen()) {
        // What waited through a held start goes back on the writer thread, not here.
        try {
            if (!FDatabase.InTransaction())
                FDatabase.StartTransaction();
        } catch (const ESQLiteException&) {
            // The writer opens it at its first turn; the layer said why it could not.
        }
        FWriter.Start();
        FWriter.Ask();
    }
    FLoadContext = Context;
    if (result.Held)
        FOpenRetryTimer.start();
    FSettings.Update([&result](TSettings& s) {
        s.Synchronize_db_Check = result.SynchronizeDb;
        s.Edit_db = result.EditDb;
    });
    SetHostViewFromLoad(result);
    return result;
}

void TMonitorServices::OpenRetryTimer() {
    // The load waits for the lock it meets; asking first keeps the window from waiting with it.
    if (DatabaseFileHeld(FDataFolder + QStringLiteral("dbm.db")))
        return;
    FOpenRetryTimer.stop();
    LoadDatabase(FLoadContext);
    // The first pass starts as the start-up's would have, now that the hosts are there.
    if (FDatabase.IsOpen() && !MonitoringActive.load())
        FController->Timer4.start();
}

void TMonitorServices::StartBackupTimer() {
    FBackupTimer.start();
}

void TMonitorServices::BackupTimerTimer() {
    if (FDatabase.IsOpen())
        FBackup.Start(FDataFolder, FDatabase);
}

bool TMonitorServices::WorkersLeftBehind() const {
    return FController->GaveUpOnWorkers() || FToolWorkers.GaveUpOnJobs();
}

void TMonitorServices::Stop() {
    FController->Shutdown(2000);
    FWriter.Stop();
    // Its events write to the program log and read the host table.
    if (FMessaging)
        FMessaging->Stop();
    FToolWorkers.Stop(2000);
    FRealtimeSampler.Stop();
    FSyslogServer.Stop();
    FBackupTimer.stop();
    FOpenRetryTimer.stop();
    FBackup.Cancel();
    FBackup.Wait();
}
