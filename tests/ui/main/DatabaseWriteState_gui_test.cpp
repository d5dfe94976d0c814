// The main window shows in its status bar when the database cannot be written, as reported by the
// database layer from any thread, and again when writing works.
#include "core/LangTexts.h"
#include "core/MonitorServices.h"
#include "core/SQLiteDb.h"
#include "desktop/StatusBarEx.h"
#include "ui/main/StatusView.h"
#include "ui/main/main_form.h"

#include "tests/support/TestSupport.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <gtest/gtest.h>

#include <thread>

namespace {

// Writes from a thread of its own, as the check thread does; failures are the caller's to see.
void WriteFromWorker(const QString& SQL) {
    // The worker swallows the SQLite exception, and join() makes the write finish before this
    // returns. The status report still arrives later through the event loop, which is why callers
    // wait with WaitForText.
    std::thread worker([SQL] {
        try {
            MonitorDatabase.ExecuteStatement(SQL);
        } catch (const ESQLiteException&) {
        }
    });
    worker.join();
}

// Pumps events in 10 ms slices for up to 5000 ms, then compares once more. A text that arrives on
// the last slice still counts as a pass.
bool WaitForText(TForm1& Form, const QString& Text) {
    QElapsedTimer clock;
    clock.start();
    while (Form.DatabaseWriteState() != Text && clock.elapsed() < 5000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return Form.DatabaseWriteState() == Text;
}

} // namespace

TEST(DatabaseWriteState, StatusBarShowsTheFailedWriteAndTheRecovery) {
    zt::test::TempDir dir;
    const QString file = QString::fromStdString(dir.file("dbm.db"));
    MonitorDatabase.Open(file);
    MonitorDatabase.ExecuteStatement(QStringLiteral("create table t (x INTEGER)"));
    {
        TMonitorServices services{MonitorDatabase, QString()};
        TForm1 form(services);
        auto* bar = form.findChild<TStatusBarPro*>(QStringLiteral("StatusBar1"));
        ASSERT_NE(bar, nullptr);
        TStatusPanelPro& panel = bar->Panels()[DatabaseWriteStatePanel];
        // Before any write has failed, the form reports an empty state.
        EXPECT_EQ(form.DatabaseWriteState(), QString());
        zt::test::StderrCapture quiet;
        // With query_only on, every later write fails with SQLite's read-only error. Two failing
        // writes are made, yet the test expects a single message text for them.
        MonitorDatabase.ExecuteStatement(QStringLiteral("PRAGMA query_only = 1"));
        WriteFromWorker(QStringLiteral("insert into t values (1)"));
        WriteFromWorker(QStringLiteral("insert into t values (2)"));
        EXPECT_TRUE(
            WaitForText(form, QStringLiteral("Error! The database \"%1\" cannot be written: attempt to "
                                             "write a readonly database")
                                  .arg(file)))
            << form.DatabaseWriteState().toStdString();
        // The panel shows a short text in red, while the long text with the file path stays in
        // DatabaseWriteState.
        EXPECT_EQ(panel.Text(), "Database not writable");
        EXPECT_EQ(panel.FontColor(), clRed);
        // Turning query_only off lets the next write succeed, which brings the recovery text and a
        // black panel font.
        MonitorDatabase.ExecuteStatement(QStringLiteral("PRAGMA query_only = 0"));
        WriteFromWorker(QStringLiteral("insert into t values (3)"));
        EXPECT_TRUE(WaitForText(form, QStringLiteral("The database \"%1\" can be written again.").arg(file)));
        EXPECT_EQ(panel.FontColor(), clBlack);
        // Said in the language in force.
        ASSERT_TRUE(
            LangTexts::Load(QString::fromStdString(zt::test::SourcePath("Data")), QStringLiteral("German")));
        MonitorDatabase.ExecuteStatement(QStringLiteral("PRAGMA query_only = 1"));
        WriteFromWorker(QStringLiteral("insert into t values (5)"));
        EXPECT_TRUE(
            WaitForText(form, QStringLiteral("Fehler! In die Datenbank \"%1\" kann nicht geschrieben werden: "
                                             "attempt to write a readonly database")
                                  .arg(file)));
        MonitorDatabase.ExecuteStatement(QStringLiteral("PRAGMA query_only = 0"));
        WriteFromWorker(QStringLiteral("insert into t values (6)"));
        EXPECT_TRUE(WaitForText(
            form, QStringLiteral("In die Datenbank \"%1\" kann wieder geschrieben werden.").arg(file)));
        // Restores built-in English so that later tests compare against the English texts.
        LangTexts::UseBuiltInEnglish();
    }
    // The window has gone: a report now reaches nobody and harms nothing.
    MonitorDatabase.ExecuteStatement(QStringLiteral("PRAGMA query_only = 1"));
    WriteFromWorker(QStringLiteral("insert into t values (4)"));
    QCoreApplication::processEvents();
    MonitorDatabase.Close();
}
