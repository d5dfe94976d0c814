// Shared pieces of the host dialogs; see HostDialogParts.h.
#include "ui/dialogs/HostDialogParts.h"

#include "core/DataFolder.h"
#include "core/DatabaseLoader.h"
#include "core/LangLines.h"
#include "core/LangTexts.h"
#include "core/SoundQueue.h"
#include "platform/FileDialog.h"
#include "ui/main/SoundControls.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

namespace {

// Set only by SetHostDialogAudio. While it is null, HostDialogAudio uses the platform channel.
IAudioChannel* TestAudio = nullptr;

// Closes the progress window on every way out of the work.
class TProgressScope {
public:
    // A null Progress makes the scope do nothing, so work can run without a window.
    TProgressScope(IHostLoadProgress* Progress, const QString& Caption, int Maximum) : FProgress(Progress) {
        if (!FProgress) {
            return;
        }
        FProgress->SetMaximum(Maximum);
        FProgress->SetPosition(0);
        FProgress->SetCaption(Caption);
        FProgress->ShowProgress();
    }
    ~TProgressScope() {
        if (FProgress) {
            FProgress->CloseProgress();
        }
    }
    TProgressScope(const TProgressScope&) = delete;
    TProgressScope& operator=(const TProgressScope&) = delete;

private:
    IHostLoadProgress* FProgress;
};

} // namespace

IAudioChannel& HostDialogAudio() {
    return TestAudio ? *TestAudio : PlatformSoundChannel();
}

void SetHostDialogAudio(IAudioChannel* Channel) {
    TestAudio = Channel;
}

// A press while a sound plays only stops it and returns false. If the trimmed name resolves to no
// path or the stream cannot be created, nothing plays.
bool PlayOrStopHostSound(const QString& FileName) {
    IAudioChannel& channel = HostDialogAudio();
    if (channel.IsPlaying()) {
        channel.Stop();
        return false;
    }
    const QString file = SoundFilePath(FileName.trimmed(), DataFolder());
    if (file.isEmpty() || !channel.CreateStream(file)) {
        return false;
    }
    channel.SetLoop(false);
    return channel.Play();
}

void BrowseHostSound(QWidget* Parent, QComboBox* Target) {
    const QString file =
        OpenFileDialog(Parent, DataFolder() + QStringLiteral("Sounds"), QString::fromLatin1(SoundFileFilter));
    if (!file.isEmpty() && Target) {
        Target->setEditText(file);
    }
}

void FillHostTypeCombo(QComboBox* Combo, const QStringList& Names, const QString& Error) {
    if (!Combo) {
        return;
    }
    Combo->clear();
    Combo->addItems(Names);
    // Index -1 leaves no item chosen, so the placeholder text with any error shows in the box.
    Combo->setCurrentIndex(-1);
    ShowHostTypeError(Combo, Error);
}

void ShowHostTypeError(QComboBox* Combo, const QString& Error) {
    if (!Combo) {
        return;
    }
    const QString text =
        Error.isEmpty() ? QString() : LangText(LangLine::HostTypesReadFailed) + QLatin1Char(' ') + Error;
    Combo->setPlaceholderText(text);
    Combo->setToolTip(text);
}

void RunWithProgress(IHostLoadProgress* Progress, const QString& Caption, int Maximum,
                     const std::function<void(const std::function<void(int)>& Step)>& Work) {
    // Created before Work runs, so its destructor closes the window even when Work throws.
    TProgressScope scope(Progress, Caption, Maximum);
    // Step moves the bar and pumps events only when a window is given. With a null Progress, Work
    // still runs and Step does nothing.
    Work([Progress](int Position) {
        if (Progress) {
            Progress->SetPosition(Position);
            QCoreApplication::processEvents();
        }
    });
}
