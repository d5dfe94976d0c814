// The sound queue without a display or a device: the one file rule, the timer's steps, "Sound
// off", mute, the previews and the up sound, against a channel that records every call.
#include "core/SoundQueue.h"

#include "core/AlertFlags.h"
#include "core/DataFolder.h"
#include "core/ProgramLogSink.h"
#include "grid/GxGrid.h"
#include "tests/core/RecordingAudioChannel.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QStringList>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

// Gives each test a fresh grid, timer and recording channel with a queue bound to them. Queue is
// declared after Grid, Timer and Channel, and members are initialised in declaration order, so the
// queue's references point at objects that already exist.
class SoundQueueTest : public ::testing::Test {
protected:
    // Each test starts from a known data folder, unmuted, with the queue's columns on the grid.
    // Every program log line goes into Log, so tests can compare the exact lines a skipped sound
    // writes.
    void SetUp() override {
        SetDataFolder(QStringLiteral("/opt/zt/Data"));
        SoundMuted = false;
        CreateSoundQueueColumns(Grid);
        // Most tests call Tick directly, so this interval matters only where the timer's timeout
        // is connected, and that test sets its own.
        Timer.setInterval(1000);
        SetProgramLogSink([this](const QString& line) { Log << line; });
    }
    // Undoes every global SetUp changed (log sink, data folder, mute flag), so later tests in the
    // same binary see none of it.
    void TearDown() override {
        SetProgramLogSink({});
        SetDataFolder(QString());
        SoundMuted = false;
    }
    // Appends one queue row with only file and loop set; QueueHasFileLoopAndPlayedColumns shows
    // the played cell then reads false.
    void Add(const QString& file, bool loop = false) {
        const int r = Grid.AddRow();
        Grid.Cell(SoundFileColumn, r).SetAsString(file);
        Grid.Cell(SoundLoopColumn, r).SetAsBoolean(loop);
    }
    // The played column in row order, which is the main evidence of how far the queue has
    // advanced.
    QList<bool> Played() {
        QList<bool> played;
        for (int r = 0; r < Grid.RowCount(); ++r) {
            played << Grid.Cell(SoundPlayedColumn, r).GetAsBoolean();
        }
        return played;
    }
    // Returns the calls recorded since the last take and clears them, so each expectation covers
    // only the step just before it.
    QStringList TakeCalls() {
        QStringList calls = Channel.Calls;
        Channel.Calls.clear();
        return calls;
    }

    TDataGrid Grid;
    QTimer Timer;
    TRecordingAudioChannel Channel;
    TSoundQueue Queue{Grid, Timer, Channel};
    QStringList Log;
};

} // namespace

// SoundFilePath takes the data folder with or without a trailing slash. It normalises relative
// names, so "./a/../c.mp3" lands on c.mp3 in Sounds. Any name whose normal form climbs above
// Sounds, and the empty name, give an empty string.
TEST(SoundFileRule, AbsolutePathsStandOtherNamesAreFilesOfDataSounds) {
    const QString data = QStringLiteral("/opt/zt/Data/");
    EXPECT_EQ(SoundFilePath("/home/op/bell.wav", data), "/home/op/bell.wav");
    EXPECT_EQ(SoundFilePath("beep.wav", data), "/opt/zt/Data/Sounds/beep.wav");
    EXPECT_EQ(SoundFilePath("beep.wav", "/opt/zt/Data"), "/opt/zt/Data/Sounds/beep.wav");
    // A relative name with a folder is still inside Data/Sounds, never the working folder.
    EXPECT_EQ(SoundFilePath("a/b.mp3", data), "/opt/zt/Data/Sounds/a/b.mp3");
    EXPECT_EQ(SoundFilePath("./a/../c.mp3", data), "/opt/zt/Data/Sounds/c.mp3");
    // An old database's drive name is tried as given (and fails to open on Linux).
    EXPECT_EQ(SoundFilePath("C:\\Program Files\\ZT\\Data\\Sounds\\ding.wav", data),
              "C:\\Program Files\\ZT\\Data\\Sounds\\ding.wav");
    // Names that leave the folder, and no name, give no file.
    EXPECT_EQ(SoundFilePath("../dbm.db", data), QString());
    EXPECT_EQ(SoundFilePath("a/../../x.wav", data), QString());
    EXPECT_EQ(SoundFilePath("..", data), QString());
    EXPECT_EQ(SoundFilePath("", data), QString());
    EXPECT_EQ(QString::fromLatin1(DefaultUpSound), "magic-wand-1.mp3");
}

// The three columns are file, loop and played, at indices 0, 1 and 2.
TEST_F(SoundQueueTest, QueueHasFileLoopAndPlayedColumns) {
    ASSERT_EQ(Grid.ColumnCount(), 3);
    Add("x.wav", true);
    EXPECT_EQ(Grid.Cell(0, 0).GetAsString(), "x.wav");
    EXPECT_TRUE(Grid.Cell(1, 0).GetAsBoolean());
    EXPECT_FALSE(Grid.Cell(2, 0).GetAsBoolean());
}

// Tick 1 plays row 0, and ticks while Channel.Playing is true do nothing. Each later tick after
// the channel stops starts the next unplayed row with that row's own loop flag. The tick that
// starts the last row also stops the timer, so no extra tick is needed to notice the end.
TEST_F(SoundQueueTest, EachIdleTickStartsTheNextRowAndTheLastStopsTheTimer) {
    Add("one.wav");
    Add("/tmp/two.wav", true);
    Add("three.mp3");
    Queue.StartSoundTimer();
    ASSERT_TRUE(Queue.SoundTimerRunning());

    Queue.Tick();
    // The recorded order create, loop, play shows the loop flag is set on the new sound before it
    // starts.
    EXPECT_EQ(TakeCalls(), (QStringList{"create /opt/zt/Data/Sounds/one.wav", "loop off", "play"}));
    EXPECT_EQ(Played(), (QList<bool>{true, false, false}));
    // While the channel plays, a tick changes nothing.
    Queue.Tick();
    Queue.Tick();
    EXPECT_TRUE(TakeCalls().isEmpty());
    EXPECT_TRUE(Queue.SoundTimerRunning());

    // Clearing Playing is how these tests end a sound; the queue only looks at the channel's state
    // on its next tick.
    Channel.Playing = false; // the sound ended by itself
    Queue.Tick();
    EXPECT_EQ(TakeCalls(), (QStringList{"create /tmp/two.wav", "loop on", "play"}));
    EXPECT_EQ(Played(), (QList<bool>{true, true, false}));
    EXPECT_TRUE(Queue.SoundTimerRunning());

    Channel.Playing = false;
    Queue.Tick();
    EXPECT_EQ(TakeCalls(), (QStringList{"create /opt/zt/Data/Sounds/three.mp3", "loop off", "play"}));
    // The last row is played: the timer switches itself off in the same tick; the sound plays on.
    EXPECT_FALSE(Queue.SoundTimerRunning());
    EXPECT_TRUE(Channel.Playing);
    // Rows are not removed as they play; the played column alone records progress.
    EXPECT_EQ(Grid.RowCount(), 3); // the rows stay until the next dispatch or "Sound off"
}

// A failed play still uses up its row: the row is marked played, a log line is written, and the
// timer keeps running. The next row therefore gets its turn on the next tick, not in the same one.
TEST_F(SoundQueueTest, AFileThatCannotBeOpenedIsMarkedPlayedAndTheNextPlaysOnTheNextTick) {
    Add("missing.wav");
    Add("C:\\Sounds\\missing-too.wav");
    Add("good.wav");
    Queue.StartSoundTimer();
    Queue.Tick();
    EXPECT_EQ(TakeCalls(), (QStringList{"create /opt/zt/Data/Sounds/missing.wav", "loop off", "play"}));
    EXPECT_EQ(Played(), (QList<bool>{true, false, false}));
    EXPECT_TRUE(Queue.SoundTimerRunning());
    Queue.Tick();
    EXPECT_EQ(TakeCalls(), (QStringList{"create C:\\Sounds\\missing-too.wav", "loop off", "play"}));
    Queue.Tick();
    EXPECT_EQ(TakeCalls(), (QStringList{"create /opt/zt/Data/Sounds/good.wav", "loop off", "play"}));
    EXPECT_EQ(Played(), (QList<bool>{true, true, true}));
    // Three rows take three ticks; the tick that starts the last row stops the timer, as in the
    // idle-tick test.
    EXPECT_FALSE(Queue.SoundTimerRunning()); // Each skipped sound has its line; the one that played has none.
    // Each log line quotes the name as written in the row, not the resolved path, followed by the
    // channel's error text.
    EXPECT_EQ(Log, (QStringList{"Alarm sound \"missing.wav\" was not played: Unrecognized audio format",
                                "Alarm sound \"C:\\Sounds\\missing-too.wav\" was not played: Unrecognized "
                                "audio format"}));
    Log.clear();
    // PlayUpSound returns false for a name the path rule rejects and logs a reason of its own
    // instead of a channel error.
    EXPECT_FALSE(Queue.PlayUpSound("../../etc/passwd"));
    EXPECT_EQ(Log, QStringList{"Alarm sound \"../../etc/passwd\" was not played: the name is no file of the "
                               "Sounds folder"});
}

// With Device false the queue still marks each row played and stops after the last one; the empty
// Log shows no per-sound line is written here.
TEST_F(SoundQueueTest, WithoutADeviceTheQueueStillAdvancesAndEnds) {
    Channel.Device = false;
    Add("a.wav");
    Add("b.wav", true);
    Queue.StartSoundTimer();
    Queue.Tick();
    EXPECT_EQ(Played(), (QList<bool>{true, false}));
    Queue.Tick();
    EXPECT_EQ(Played(), (QList<bool>{true, true}));
    EXPECT_FALSE(Queue.SoundTimerRunning()); // Sound is off and was said so once at start: no line per sound.
    EXPECT_TRUE(Log.isEmpty());
}

// With no rows the first tick finds nothing to play and stops the timer without touching the
// channel.
TEST_F(SoundQueueTest, AnEmptyQueueStopsTheTimer) {
    Queue.StartSoundTimer();
    Queue.Tick();
    EXPECT_FALSE(Queue.SoundTimerRunning());
    EXPECT_TRUE(TakeCalls().isEmpty());
}

// One stop call, the timer stopped, and every row removed, including the unplayed b.wav.
TEST_F(SoundQueueTest, SoundOffStopsTheChannelTheTimerAndEmptiesTheQueue) {
    Add("a.wav", true);
    Add("b.wav");
    Queue.StartSoundTimer();
    Queue.Tick();
    TakeCalls();
    Queue.SoundOff();
    EXPECT_EQ(TakeCalls(), QStringList{"stop"});
    EXPECT_FALSE(Channel.Playing);
    EXPECT_FALSE(Queue.SoundTimerRunning());
    EXPECT_EQ(Grid.RowCount(), 0);
}

// Muting sets the global SoundMuted and ends the queue like SoundOff. Unmuting only clears the
// flag and does not restart the timer, so c.wav, added meanwhile, produces no calls.
TEST_F(SoundQueueTest, MutingAlsoEndsTheQueueUnmutingOnlyClearsTheFlag) {
    Add("a.wav");
    Add("b.wav");
    Queue.StartSoundTimer();
    Queue.Tick();
    TakeCalls();
    Queue.SetMuted(true);
    EXPECT_TRUE(SoundMuted);
    EXPECT_EQ(TakeCalls(), QStringList{"stop"});
    EXPECT_FALSE(Queue.SoundTimerRunning());
    EXPECT_EQ(Grid.RowCount(), 0);
    // Nothing queued behind the muted sound plays on a later tick.
    Queue.Tick();
    EXPECT_TRUE(TakeCalls().isEmpty());

    Add("c.wav");
    Queue.SetMuted(false);
    EXPECT_FALSE(SoundMuted);
    EXPECT_TRUE(TakeCalls().isEmpty());
    EXPECT_EQ(Grid.RowCount(), 1);
}

// Unlike a queue tick, the up sound does not wait for the channel: it stops whatever plays, then
// starts its file once with loop off.
TEST_F(SoundQueueTest, UpSoundStopsCreatesAndPlaysOnce) {
    Channel.Playing = true;
    Queue.PlayUpSound("/opt/zt/Data/Sounds/magic-wand-1.mp3");
    EXPECT_EQ(TakeCalls(),
              (QStringList{"stop", "create /opt/zt/Data/Sounds/magic-wand-1.mp3", "loop off", "play"}));
    // A bare name follows the same rule.
    Queue.PlayUpSound("up.wav");
    EXPECT_EQ(TakeCalls(), (QStringList{"stop", "create /opt/zt/Data/Sounds/up.wav", "loop off", "play"}));
}

// TogglePreview returns whether a preview plays after the press, and a press while it plays sends
// stop. Once the channel has ended the sound by itself, PreviewPlaying turns false, so the next
// press starts the file again instead of stopping.
TEST_F(SoundQueueTest, PreviewPressedTwiceStopsAndAfterItEndedPlaysAgain) {
    EXPECT_TRUE(Queue.TogglePreview("beep.wav"));
    EXPECT_EQ(TakeCalls(), (QStringList{"create /opt/zt/Data/Sounds/beep.wav", "loop off", "play"}));
    EXPECT_TRUE(Queue.PreviewPlaying());
    EXPECT_FALSE(Queue.TogglePreview("beep.wav"));
    EXPECT_EQ(TakeCalls(), QStringList{"stop"});

    EXPECT_TRUE(Queue.TogglePreview("beep.wav"));
    TakeCalls();
    Channel.Playing = false; // ended by itself
    EXPECT_FALSE(Queue.PreviewPlaying());
    EXPECT_TRUE(Queue.TogglePreview("beep.wav"));
    EXPECT_EQ(TakeCalls(), (QStringList{"create /opt/zt/Data/Sounds/beep.wav", "loop off", "play"}));
}

// The tick replaced the preview with alarm.wav on the shared channel. Because the queue no longer
// counts the channel as playing the preview, the next press creates the preview anew.
TEST_F(SoundQueueTest, PreviewReplacedByAQueuedSoundIsNoLongerThePreview) {
    EXPECT_TRUE(Queue.TogglePreview("beep.wav"));
    Channel.Playing = false;
    Add("alarm.wav", true);
    Queue.StartSoundTimer();
    Queue.Tick();
    TakeCalls();
    // The press starts the preview again rather than stopping the alarm as if it were the preview.
    EXPECT_TRUE(Queue.TogglePreview("beep.wav"));
    EXPECT_EQ(TakeCalls(), (QStringList{"create /opt/zt/Data/Sounds/beep.wav", "loop off", "play"}));
}

// The failed play makes the press return false and leaves PreviewPlaying false, so a second press
// tries to play again instead of sending stop.
TEST_F(SoundQueueTest, PreviewOfAMissingFileDoesNotCountAsPlaying) {
    EXPECT_FALSE(Queue.TogglePreview("missing.wav"));
    EXPECT_FALSE(Queue.PreviewPlaying());
    TakeCalls();
    EXPECT_FALSE(Queue.TogglePreview("missing.wav"));
    EXPECT_EQ(TakeCalls(), (QStringList{"create /opt/zt/Data/Sounds/missing.wav", "loop off", "play"}));
}

// PlayOrStop decides only by Channel.Playing. The first press stops any sound, not just this file;
// with nothing playing, the second press plays the file.
TEST_F(SoundQueueTest, DialogPlayStopsWhateverPlaysElsePlaysTheFile) {
    Channel.Playing = true;
    Queue.PlayOrStop("beep.wav");
    EXPECT_EQ(TakeCalls(), QStringList{"stop"});
    Queue.PlayOrStop("beep.wav");
    EXPECT_EQ(TakeCalls(), (QStringList{"create /opt/zt/Data/Sounds/beep.wav", "loop off", "play"}));
}

// The only test driven by the real QTimer: each timeout ends the current sound and ticks, so three
// rows need three timeouts.
TEST_F(SoundQueueTest, TheTimerDrivesTheQueueInRealTime) {
    Timer.setInterval(20);
    QObject::connect(&Timer, &QTimer::timeout, [this] {
        Channel.Playing = false; // every sound is short
        Queue.Tick();
    });
    Add("a.wav");
    Add("b.wav");
    Add("c.wav");
    Queue.StartSoundTimer();
    QElapsedTimer clock;
    clock.start();
    // processEvents delivers the timer's timeouts, and the 5000 ms cap keeps a queue that never
    // stops from hanging the run.
    while (Queue.SoundTimerRunning() && clock.elapsed() < 5000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    EXPECT_FALSE(Queue.SoundTimerRunning());
    EXPECT_EQ(Played(), (QList<bool>{true, true, true}));
    // Exactly three creates, so no row was played twice.
    EXPECT_EQ(Channel.Calls.filter("create").size(), 3);
}
