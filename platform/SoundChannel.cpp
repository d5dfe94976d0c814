// SDL2_mixer behind the shared channel: the stream is a mixer music object, so a new stream
// replaces (and halts) the old one and looping is seamless.
#include "platform/SoundChannel.h"

#include "platform/TerminationSignals.h"

#include <QFile>
#include <QFileInfo>
#include <SDL.h>
#include <SDL_mixer.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

TSoundChannel SoundChannel;

namespace {

constexpr int OutputRate = 44100;
constexpr int OutputChannels = 2;
// About 23 ms per mixing block: short enough that a stop is heard at once.
constexpr int BlockFrames = 1024;

QString SdlError() {
    return QString::fromUtf8(SDL_GetError());
}

} // namespace

TSoundChannel::~TSoundChannel() {
    FreeDevice();
}

QString TSoundChannel::InitDevice() {
    if (FOpen) {
        return {};
    }
    // The program owns SIGINT and SIGTERM; the audio subsystem must not take them over.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    // The audio threads opened here keep SIGTERM and SIGINT held: a termination signal never
    // lands in (or interrupts) the mixer.
    const TTerminationSignalsHeld held;
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        const QString why = SdlError();
        SDL_Quit();
        return why;
    }
    Mix_Init(MIX_INIT_MP3);
    // No format changes allowed: the device always gets 44100 Hz 16-bit stereo.
    if (Mix_OpenAudioDevice(OutputRate, AUDIO_S16SYS, OutputChannels, BlockFrames, nullptr, 0) != 0) {
        const QString why = SdlError();
        Mix_Quit();
        SDL_Quit();
        return why;
    }
    FOpen = true;
    FLoop = false;
    return {};
}

void TSoundChannel::FreeDevice() {
    if (!FOpen) {
        return;
    }
    Mix_HaltMusic();
    FreeStream();
    Mix_CloseAudio();
    Mix_Quit();
    SDL_Quit();
    FOpen = false;
}

void TSoundChannel::FreeStream() {
    if (FStream) {
        Mix_FreeMusic(FStream);
        FStream = nullptr;
    }
}

bool TSoundChannel::CreateStream(const QString& FileName) {
    if (!FOpen) {
        return false;
    }
    FreeStream();
    FLoop = false;
    FStreamError.clear();
    if (FileName.isEmpty()) {
        FStreamError = QStringLiteral("no file name");
        return false;
    }
    // Only a regular file is opened, and the open never waits: a pipe or a device named as a sound
    // would hold the window's thread in the open, and with it the answer to a termination signal.
    const int fd =
        ::open(QFile::encodeName(FileName).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        FStreamError = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        FStreamError = QStringLiteral("it is not a regular file");
        return false;
    }
    FILE* file = ::fdopen(fd, "rb");
    SDL_RWops* source = file ? SDL_RWFromFP(file, SDL_TRUE) : nullptr;
    if (!source) {
        FStreamError = file ? SdlError() : QString::fromLocal8Bit(std::strerror(errno));
        file ? std::fclose(file) : ::close(fd);
        return false;
    }
    // The kind by the name's extension as the mixer's own file loader takes it, else by the contents.
    const QString extension = QFileInfo(FileName).suffix().toLower();
    Mix_MusicType type = MUS_NONE;
    if (extension == QLatin1String("mp3"))
        type = MUS_MP3;
    else if (extension == QLatin1String("wav"))
        type = MUS_WAV;
    else if (extension == QLatin1String("ogg"))
        type = MUS_OGG;
    else if (extension == QLatin1String("flac"))
        type = MUS_FLAC;
    FStream = Mix_LoadMUSType_RW(source, type, 1);
    if (!FStream) {
        FStreamError = SdlError();
    }
    return FStream != nullptr;
}

void TSoundChannel::SetLoop(bool Loop) {
    FLoop = Loop;
}

bool TSoundChannel::Play() {
    if (!FOpen || !FStream) {
        return false;
    }
    if (Mix_PlayMusic(FStream, FLoop ? -1 : 0) != 0) {
        FStreamError = SdlError();
        return false;
    }
    return true;
}

void TSoundChannel::Stop() {
    if (FOpen) {
        Mix_HaltMusic();
    }
}

bool TSoundChannel::IsPlaying() const {
    return FOpen && FStream && Mix_PlayingMusic() != 0;
}
