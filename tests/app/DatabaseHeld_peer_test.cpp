// The real program on a Data folder whose database the sqlite3 shell holds (BEGIN EXCLUSIVE) while
// the program starts: it says so, keeps what it has to write, and opens the database, loads the
// hosts and monitors them once the shell lets go.
#include "core/SQLiteDb.h"

#include "tests/support/ProgramRun.h"
#include "tests/support/TestSupport.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/wait.h>

namespace fs = std::filesystem;
namespace ztt = zt::test;
using namespace std::chrono_literals;

TEST(DatabaseHeld, AtStartTheHostsAreLoadedAndMonitoredOnceTheShellLetsGo) {
    if (!ztt::HaveProgram("sqlite3"))
        GTEST_SKIP() << "sqlite3 shell not installed";
    ztt::TempDir dir;
    const fs::path program = ztt::CopyProgram(dir.path());
    const fs::path data = fs::path(dir.path()) / "Data";
    ztt::WriteHostDatabase(data, "127.0.0.1");
    // Pass delay 1 s, threshold 2; not a first start.
    ztt::WriteFile((data / "Settings.cnfg").string(), "1\r\n2000\r\n2\r\n");
    const std::string db = (data / "dbm.db").string();
    ztt::PeerProcess holder({"sh", "-c",
                             "(echo 'BEGIN EXCLUSIVE;'; echo \"select 'held';\"; sleep 12; echo 'COMMIT;') | "
                             "sqlite3 '" +
                                 db + "'"});
    ASSERT_TRUE(ztt::WaitUntil([&] { return DatabaseFileHeld(QString::fromStdString(db)); }, 10s));
    const fs::path log = fs::path(dir.path()) / "output.log";
    const pid_t pid = ztt::Launch(program, log);
    ASSERT_TRUE(ztt::WaitUntil([&] { return !holder.running(); }, 30s));
    // The first pass after the late load writes the host's state.
    const auto monitored = [&] {
        try {
            return ztt::QueryRows(db, "select Status from hosts") != std::vector<std::string>{"Unknown"};
        } catch (const ESQLiteException&) {
            return false;
        }
    };
    EXPECT_TRUE(ztt::WaitUntil(monitored, 60s));
    kill(pid, SIGTERM);
    bool ended = false;
    const int status = ztt::Reap(pid, &ended);
    ASSERT_TRUE(ended);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    const std::vector<std::string> lines = ztt::QueryRows(db, "select Status from program_log order by ID");
    ASSERT_GE(lines.size(), 4u) << ztt::ReadFile(log.string());
    EXPECT_EQ(lines[0], "Error! The database \"" + db + "\" cannot be written: database is locked");
    EXPECT_EQ(lines[1], "Error! The database \"" + db +
                            "\" is held by another program; it is opened and the hosts are loaded as soon as "
                            "it is let go.");
    const auto has = [&](const std::string& line) {
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    };
    EXPECT_TRUE(has("The database \"" + db + "\" can be written again."));
    EXPECT_TRUE(has("Zorvanite Tarnequill Pro has been started"));
    EXPECT_EQ(lines.back(), "Zorvanite Tarnequill Pro has been closed");
}
