// The main window's sound queue, mute and previews on the real mixer, heard through SDL's disk
// driver: what plays, in which order and tone, and how soon it stops.
// The queue is paced by its one-second timer, which a loaded machine runs late, and the disk
// driver's file falls behind the wall clock there too (tests/platform/DiskAudio.h): so the pacing
// is counted in the timer's ticks, the output is waited for in its own clock, and a stop is
// measured from the file's length right after the stop returned.
#include "core/AlertFlags.h"
#include "core/DataFolder.h"
#include "core/LangTexts.h"
#include "core/MonitorServices.h"
#include "core/SQLiteDb.h"
#include "core/SoundQueue.h"
#include "grid/GxGrid.h"
#include "platform/SoundChannel.h"
#include "tests/platform/DiskAudio.h"
#include "ui/dialogs/DisableSoundForm.h"
#include "ui/main/OptionsPage.h"
#include "ui/main/SoundControls.h"
#include "ui/main/main_form.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <cstdio>
#include <functional>
#include <gtest/gtest.h>
#include <memory>

using namespace zt::test;

namespace {

class SoundQueueOnDisk : public ::testing::Test {
protected:
    void SetUp() override {
        if (!HaveProgram("sox")) {
            GTEST_SKIP() << "sox is not installed (scripts/install-deps.sh)";
        }
        LangTexts::UseBuiltInEnglish();
        SoundMuted = false;
        QDir().mkpath(QString::fromStdString(Data.file("Sounds")));
        ASSERT_TRUE(QFile::copy(QString::fromStdString(SourcePath("Data/Sounds/beep.wav")),
                                QString::fromStdString(Data.file("Sounds/beep.wav"))));
        SetDataFolder(QString::fromStdString(Data.path()));
        Services = std::make_unique<TMonitorServices>(MonitorDatabase, QString::fromStdString(Data.path()));
        Form = std::make_unique<TForm1>(*Services);
        Form1 = Form.get();
        Dialog = std::make_unique<TSoundDisableForm>(*Services);
        SoundDisableForm = Dialog.get();
        // Starts the audio layer too.
        Form->FormCreate();
        Form->SoundControls().SetSoundOffDialog(Dialog.get());
        ASSERT_TRUE(SoundChannel.DeviceOpen());
    }
    void TearDown() override {
        Dialog.reset();
        SoundDisableForm = nullptr;
        Form.reset();
        Form1 = nullptr;
        SoundChannel.FreeDevice();
        SetDataFolder(QString());
        SoundMuted = false;
    }

    QString Tone(const std::string& name, double hz, double seconds) {
        const std::string path = Env.Dir().file(name);
        EXPECT_TRUE(MakeTone(path, hz, seconds));
        return QString::fromStdString(path);
    }
    void Queue(const QString& file, bool loop = false) {
        TDataGrid& grid = *Form->Sound_down_grid;
        const int r = grid.AddRow();
        grid.Cell(SoundFileColumn, r).SetAsString(file);
        grid.Cell(SoundLoopColumn, r).SetAsBoolean(loop);
    }
    bool Played(int row) { return Form->Sound_down_grid->Cell(SoundPlayedColumn, row).GetAsBoolean(); }
    double Now() const { return double(Env.FramesWritten()) / DiskRate; }

    // Counts the sound timer's ticks from here on, after the queue's own handler has run: the tick
    // that marked each row played (0: none yet) and the output's length then, ticks that marked
    // more than one row, and ticks
    // that started nothing although rows were waiting and the channel had been seen idle since the
    // tick before (by Watch; nothing but a tick starts the channel, so it was idle at that tick).
    void CountTicks() {
        RowTick.assign(size_t(Form->Sound_down_grid->RowCount()), 0);
        RowAt.assign(RowTick.size(), 0);
        QObject::connect(Form->sound_timer, &QTimer::timeout, Form.get(), [this] {
            ++Ticks;
            bool waiting = false;
            int started = 0;
            for (size_t r = 0; r < RowTick.size(); ++r) {
                if (RowTick[r] != 0) {
                    continue;
                }
                waiting = true;
                if (Played(int(r))) {
                    RowTick[r] = Ticks;
                    RowAt[r] = Now();
                    ++started;
                }
            }
            TicksStartingMore += started > 1 ? 1 : 0;
            IdleTicksPassedOver += waiting && started == 0 && IdleSinceTick ? 1 : 0;
            IdleSinceTick = false;
        });
    }
    // PumpUntil that also looks whether the channel is idle between the ticks.
    bool Watch(const std::function<bool()>& Done, int LimitMs) {
        return PumpUntil(
            [&] {
                IdleSinceTick = IdleSinceTick || !SoundChannel.IsPlaying();
                return Done();
            },
            LimitMs);
    }

    // The close step, then the runs of the complete output.
    std::vector<TSoundRun> Finish() {
        Form->SoundControls().FreeAudio();
        EXPECT_FALSE(SoundChannel.DeviceOpen());
        return FindRuns(ReadLeftChannel(Env.File()));
    }

    TDiskAudioEnv Env;
    TempDir Data;
    std::unique_ptr<TMonitorServices> Services;
    std::unique_ptr<TForm1> Form;
    std::unique_ptr<TSoundDisableForm> Dialog;
    int Ticks = 0;
    std::vector<int> RowTick;
    std::vector<double> RowAt;
    int TicksStartingMore = 0;
    int IdleTicksPassedOver = 0;
    bool IdleSinceTick = false;
};

} // namespace

TEST_F(SoundQueueOnDisk, ThreeQueuedSoundsPlayInRowOrderAtMostASecondApart) {
    Queue(Tone("a.wav", 440, 0.3));
    Queue(Tone("b.wav", 660, 0.3));
    Queue(Tone("c.wav", 880, 0.3));
    CountTicks();
    Form->SoundControls().Queue().StartSoundTimer();
    ASSERT_TRUE(Form->sound_timer->isActive());
    EXPECT_EQ(Form->sound_timer->interval(), 1000);
    EXPECT_TRUE(Watch([&] { return Played(2); }, 10000));
    // The last row is started: the timer is off at once, the sound plays to its end.
    EXPECT_FALSE(Form->sound_timer->isActive());
    EXPECT_TRUE(PumpUntil([] { return !SoundChannel.IsPlaying(); }, 5000));
    PumpOutputFor(Env, 0.2);
    const std::vector<TSoundRun> runs = Finish();
    ASSERT_EQ(runs.size(), 3u); // apart: a sound waits for a tick, none is played at once
    const double tones[] = {440, 660, 880};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_NEAR(runs[i].Frequency, tones[i], 15) << i;
        EXPECT_NEAR(runs[i].Seconds(), 0.3, 0.03) << i;
        if (i > 0) {
            std::printf("gap before sound %zu: %.3f s of output\n", i + 1,
                        runs[i].StartSeconds() - runs[i - 1].EndSeconds());
        }
    }
    // At most a second apart, counted in the one-second timer's ticks: the first tick starts the
    // first row, each sound has a tick of its own in row order, and the first tick after a sound
    // has ended starts the next one (on an idle machine ticks 1, 2 and 3).
    ASSERT_EQ(RowTick.size(), 3u);
    EXPECT_EQ(RowTick[0], 1);
    EXPECT_GT(RowTick[1], RowTick[0]);
    EXPECT_GT(RowTick[2], RowTick[1]);
    EXPECT_EQ(TicksStartingMore, 0);
    EXPECT_EQ(IdleTicksPassedOver, 0);
}

TEST_F(SoundQueueOnDisk, ALoopingQueuedSoundPlaysUntilSoundOff) {
    Queue(Tone("loop.wav", 660, 0.25), true);
    Queue(Tone("behind.wav", 880, 0.3));
    CountTicks();
    Form->SoundControls().Queue().StartSoundTimer();
    // Two ticks after the one that started the loop, and 1.4 s of output since it started.
    ASSERT_TRUE(Watch([&] { return Ticks >= 3; }, 10000));
    EXPECT_TRUE(PumpUntil([&] { return Now() >= RowAt[0] + 1.4; }, 10000));
    EXPECT_TRUE(SoundChannel.IsPlaying());
    EXPECT_TRUE(Form->sound_timer->isActive()); // the second row waits behind the loop
    EXPECT_FALSE(Played(1));
    EXPECT_EQ(RowTick[0], 1);
    Form->BitBtn6->click();
    const double offAt = Now();
    EXPECT_EQ(Form->Sound_down_grid->RowCount(), 0);
    EXPECT_FALSE(Form->sound_timer->isActive());
    PumpFor(1500);
    const std::vector<TSoundRun> runs = Finish();
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_NEAR(runs[0].Frequency, 660, 15);
    EXPECT_GT(runs[0].Seconds(), 1.2);
    // Silent at once: what sounds after the click returned is at most the block in flight and
    // the file's write buffer.
    EXPECT_LT(runs[0].EndSeconds() - offAt, 0.1);
}

TEST_F(SoundQueueOnDisk, MutingDuringASoundSilencesItAtOnceAndNothingQueuedPlays) {
    Queue(Tone("long.wav", 440, 2.0));
    Queue(Tone("next.wav", 660, 0.3));
    Queue(Tone("last.wav", 880, 0.3));
    Form->SoundControls().Queue().StartSoundTimer();
    ASSERT_TRUE(PumpUntil([] { return SoundChannel.IsPlaying(); }, 5000));
    PumpOutputFor(Env, 0.3);
    double mutedAt = -1;
    QString label;
    // The first event the dialog's own loop serves: the mute has happened (before the dialog).
    QTimer::singleShot(0, [&] { mutedAt = Now(); });
    // The dialog stays up for more than a tick before it is answered.
    QTimer::singleShot(1300, [&] {
        auto* shown = qobject_cast<TSoundDisableForm*>(QApplication::activeModalWidget());
        ASSERT_NE(shown, nullptr);
        label = shown->Label2->text();
        shown->BitBtn1->click();
    });
    ASSERT_TRUE(SoundChannel.IsPlaying()); // the long tone is muted while it sounds
    Form->BitBtn3->click();
    EXPECT_EQ(label, LangText(343));
    EXPECT_TRUE(SoundMuted);
    EXPECT_EQ(Form->BitBtn3->text(), LangText(341));
    EXPECT_EQ(Form->StatusPanel(TStatusPanel::SoundState), LangText(322));
    PumpFor(2500);
    const std::vector<TSoundRun> runs = Finish();
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_NEAR(runs[0].Frequency, 440, 10);
    ASSERT_GE(mutedAt, 0);
    // Silent at once (the block in flight and the file's write buffer), and cut short of its 2 s.
    EXPECT_LT(runs[0].EndSeconds() - mutedAt, 0.1);
    EXPECT_LT(runs[0].Seconds(), 1.9);
}

TEST_F(SoundQueueOnDisk, PreviewPressedTwiceStopsAndAfterItEndedPlaysAgain) {
    // A whole second, so the second press finds it playing however late a loaded machine runs
    // this thread.
    Form->OptionsPage().Up_Sound_Edit->setText(Tone("preview.wav", 660, 1.0));
    Form->OptionsPage().Play_sound_button->click();
    PumpOutputFor(Env, 0.25);
    ASSERT_TRUE(SoundChannel.IsPlaying());
    Form->OptionsPage().Play_sound_button->click(); // stops it
    const double stoppedAt = Now();
    EXPECT_FALSE(SoundChannel.IsPlaying());
    PumpOutputFor(Env, 0.4);
    Form->OptionsPage().Play_sound_button->click(); // plays it whole
    EXPECT_TRUE(PumpUntil([] { return !SoundChannel.IsPlaying(); }, 5000));
    PumpOutputFor(Env, 0.3);
    Form->OptionsPage().Play_sound_button->click(); // ended by itself: plays again, does not only "stop"
    EXPECT_TRUE(SoundChannel.IsPlaying());
    EXPECT_TRUE(PumpUntil([] { return !SoundChannel.IsPlaying(); }, 5000));
    PumpOutputFor(Env, 0.2);
    const std::vector<TSoundRun> runs = Finish();
    ASSERT_EQ(runs.size(), 3u);
    EXPECT_LT(runs[0].EndSeconds() - stoppedAt, 0.1); // at once: the block in flight, the write buffer
    EXPECT_LT(runs[0].Seconds(), 0.9);
    EXPECT_NEAR(runs[1].Seconds(), 1.0, 0.03);
    EXPECT_NEAR(runs[2].Seconds(), 1.0, 0.03);
    for (const TSoundRun& run : runs) {
        EXPECT_NEAR(run.Frequency, 660, 15);
    }
}

TEST_F(SoundQueueOnDisk, AbsolutePathAsItStandsBareNameFromDataSoundsMissingFilePassedOver) {
    Queue(Tone("abs.wav", 660, 0.3));  // an absolute path in a temporary folder
    Queue(QStringLiteral("beep.wav")); // Data/Sounds/beep.wav
    Queue(QStringLiteral("not-there.wav"));
    Queue(Tone("after.wav", 880, 0.3));
    CountTicks();
    Form->SoundControls().Queue().StartSoundTimer();
    EXPECT_TRUE(Watch([&] { return Played(3); }, 12000));
    EXPECT_TRUE(PumpUntil([] { return !SoundChannel.IsPlaying(); }, 5000));
    PumpOutputFor(Env, 0.2);
    EXPECT_TRUE(Played(0) && Played(1) && Played(2) && Played(3));
    const std::vector<TSoundRun> runs = Finish();
    ASSERT_EQ(runs.size(), 3u);
    EXPECT_NEAR(runs[0].Frequency, 660, 15);
    EXPECT_NEAR(runs[1].Frequency, 1000, 20);
    EXPECT_NEAR(runs[1].Seconds(), 0.25, 0.03);
    EXPECT_NEAR(runs[2].Frequency, 880, 15);
    // The missing file took a tick of its own, after the beep's, and left the channel idle: the
    // row after it started at the very next tick (on an idle machine two ticks after the beep).
    // Counted in ticks: the output's silences are no clock on a loaded machine.
    ASSERT_EQ(RowTick.size(), 4u);
    EXPECT_GT(RowTick[1], RowTick[0]);
    EXPECT_GT(RowTick[2], RowTick[1]);
    EXPECT_EQ(RowTick[3], RowTick[2] + 1);
    EXPECT_EQ(TicksStartingMore, 0);
    EXPECT_EQ(IdleTicksPassedOver, 0);
}

TEST_F(SoundQueueOnDisk, UpSoundStopsWhatPlaysAndPlaysOnce) {
    Queue(Tone("alarm.wav", 440, 0.3), true);
    Form->SoundControls().Queue().StartSoundTimer();
    ASSERT_TRUE(PumpUntil([] { return SoundChannel.IsPlaying(); }, 5000));
    PumpOutputFor(Env, 0.7);
    EXPECT_TRUE(Form->SoundControls().Queue().PlayUpSound(QStringLiteral("beep.wav"))); // plays now
    EXPECT_TRUE(SoundChannel.IsPlaying());
    EXPECT_TRUE(PumpUntil([] { return !SoundChannel.IsPlaying(); }, 5000));
    PumpOutputFor(Env, 0.3);
    Form->SoundControls().FreeAudio();
    const std::vector<float> pcm = ReadLeftChannel(Env.File());
    // The beep follows the cut loop at once (its answer and the channel above say so): one run,
    // joined over a silence of up to 0.3 s, which scheduling alone can make (between the stop and
    // the start the GUI thread opens the beep's file, and a loaded machine may hold it there while
    // the driver writes silence).
    const std::vector<TSoundRun> runs = FindRuns(pcm, 0.01f, 0.3);
    ASSERT_EQ(runs.size(), 1u);
    // It ends with the beep's quarter second, and nothing of the loop after it.
    const size_t tail = static_cast<size_t>(0.2 * DiskRate);
    EXPECT_NEAR(ToneOf(pcm, runs[0].End - tail, runs[0].End), 1000, 20);
    EXPECT_NEAR(ToneOf(pcm, runs[0].Start, runs[0].Start + tail), 440, 10);
}
