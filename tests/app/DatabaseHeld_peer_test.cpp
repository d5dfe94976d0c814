// The real program started while the sqlite3 shell holds its database (BEGIN EXCLUSIVE): it says
// so, keeps its lines, and loads and monitors the hosts once the shell lets go.
#include "core/SQLiteDb.h"

#include "tests/support/ProgramRun.h"
#include "tests/support/TestSupport.h"

#include <csignal>
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/wait.h>

namespace ztt = zt::test;
using namespace std::chrono_literals;

TEST(DatabaseHeld, AtStartTheHostsAreLoadedAndMonitoredOnceTheShellLetsGo) {
    if (!ztt::HaveProgram("sqlite3"))
        GTEST_SKIP() << "sqlite3 shell not installed";
    ztt::TempDir dir;
    const std::filesystem::path data = std::filesystem::path(dir.path()) / "Data",
                                log = data / "../output.log";
    ztt::WriteHostDatabase(data, "127.0.0.1");
    ztt::WriteFile((data / "Settings.cnfg").string(), "1\r\n2000\r\n2\r\n"); // pass delay 1 s, threshold 2
    const std::string db = (data / "dbm.db").string();
    // The shell waits for the test's own probe of the file, which may hold a read lock for a moment,
    // and holds the lock until the program has said it met it (120 s at most), however slow its start.
    const std::string release = dir.file("release");
    ztt::PeerProcess holder(
        {"sh", "-c",
         "(echo '.timeout 5000'; echo 'BEGIN EXCLUSIVE;'; echo \"select 1;\"; i=0; while [ ! -e '" + release +
             "' ] && [ $i -lt 1200 ]; do sleep 0.1; i=$((i+1)); done) | sqlite3 '" + db + "'"});
    ASSERT_TRUE(ztt::WaitUntil([&] { return DatabaseFileHeld(QString::fromStdString(db)); }, 10s));
    const pid_t pid = ztt::Launch(ztt::CopyProgram(dir.path()), log);
    EXPECT_TRUE(ztt::WaitUntil(
        [&] { return ztt::ReadFile(log.string()).find("is held by another program") != std::string::npos; },
        90s));
    ztt::WriteFile(release, "");
    ASSERT_TRUE(ztt::WaitUntil([&] { return !holder.running(); }, 30s));
    // The first pass after the late load stamps the host's state (committed by the commit timer).
    EXPECT_TRUE(ztt::WaitUntil(
        [&] { return ztt::QueryRows(db, "select Status from hosts where Status = 'Unknown'").empty(); },
        60s));
    kill(pid, SIGTERM);
    bool ended = false;
    const int status = ztt::Reap(pid, &ended);
    ASSERT_TRUE(ended && WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    const std::string file = "The database \"" + db + "\"";
    EXPECT_EQ(
        ztt::QueryRows(db, "select Status from program_log where Status like '%database%' order by ID"),
        (std::vector<std::string>{"Error! " + file + " cannot be written: database is locked",
                                  "Error! " + file +
                                      " is held by another program; it is opened and the hosts are loaded "
                                      "as soon as it is let go.",
                                  file + " can be written again."}));
    EXPECT_EQ(ztt::QueryRows(db, "select count(*) from program_log where Status like '%has been started'"),
              std::vector<std::string>{"1"});
}
