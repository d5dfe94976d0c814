// The shared language table: reading language files (line ends, byte-order mark, short and
// missing files, unsafe names), the built-in English fallback, concurrent reading while a reload
// runs, and the first-start language from the locale environment.
#include "core/LangTexts.h"

#include "core/ProgramLogSink.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <QDir>

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace {

using zt::test::TempDir;
using zt::test::WriteFile;

// n lines "<prefix><index>" joined with the given line end.
std::string NumberedLines(int n, const std::string& prefix, const std::string& lineEnd = "\r\n") {
    // Tests the process-wide language table behind LangText: LangTexts::Load reads
    // <folder>/lang_files/<name>, Snapshot hands out a table that later loads leave unchanged, and
    // UseBuiltInEnglish resets to the compiled-in English. The fixture resets to built-in English
    // before and after each test and captures program-log lines under a mutex, so a failed load
    // can be counted by its log lines. A failed load keeps the current texts, a short file
    // replaces only the lines it has, and the lines compared with cell text never become empty.
    // The last tests cover the first-start language chosen from LC_ALL, LC_MESSAGES and LANG.
    std::string text;
    for (int i = 0; i < n; ++i)
        text += prefix + std::to_string(i) + lineEnd;
    return text;
}

// A Data folder with a lang_files folder, and program-log lines captured for the test's lifetime.
class LangTextsTest : public ::testing::Test {
protected:
    void SetUp() override {
        QDir().mkpath(QString::fromStdString(dir_.file("lang_files")));
        // The lock lets Log() copy the list safely while lines are being appended.
        SetProgramLogSink([this](const QString& line) {
            std::lock_guard lock(logMutex_);
            log_.append(line);
        });
        // Starting from built-in English keeps each test independent of what earlier tests loaded
        // into the shared table.
        LangTexts::UseBuiltInEnglish();
    }
    void TearDown() override {
        SetProgramLogSink({});
        LangTexts::UseBuiltInEnglish();
    }
    void WriteLanguage(const std::string& name, const std::string& bytes) {
        WriteFile(dir_.file("lang_files/" + name), bytes);
    }
    QString Folder() const { return QString::fromStdString(dir_.path()); }
    QStringList Log() {
        std::lock_guard lock(logMutex_);
        return log_;
    }

    TempDir dir_;
    std::mutex logMutex_;
    QStringList log_;
};

TEST_F(LangTextsTest, BuiltInEnglishIsCurrentAtStart) {
    EXPECT_EQ(LangText(277), "OK");
    EXPECT_EQ(LangText(280), "Down");
    EXPECT_EQ(LangText(399), "Unknown");
    // Indices below 0 or at LangTextCount and above give an empty string.
    EXPECT_EQ(LangText(-1), "");
    EXPECT_EQ(LangText(LangTextCount), "");
    EXPECT_EQ(LangText(1000000), "");
}

TEST_F(LangTextsTest, ReadsAllLinesWithCrLfOrLf) {
    for (const std::string lineEnd : {"\r\n", "\n"}) {
        // 408 lines numbered 0 to 407; with LF alone as the line end, no CR may be left in a line.
        WriteLanguage("Test", NumberedLines(408, "text ", lineEnd));
        ASSERT_TRUE(LangTexts::Load(Folder(), "Test"));
        EXPECT_EQ(LangText(0), "text 0");
        EXPECT_EQ(LangText(277), "text 277");
        EXPECT_EQ(LangText(407), "text 407");
        EXPECT_FALSE(LangText(12).contains(QLatin1Char('\r')));
    }
    // Successful loads write nothing to the program log.
    EXPECT_TRUE(Log().isEmpty());
}

TEST_F(LangTextsTest, StripsByteOrderMarkAndKeepsUtf8) {
    // The byte-order mark ahead of the first line is dropped, and that line's UTF-8 bytes must
    // decode to the expected word; 407 numbered lines follow.
    WriteLanguage("Russian", "\xEF\xBB\xBF"
                             "\xD0\xA4\xD0\xB0\xD0\xB9\xD0\xBB\r\n" +
                                 NumberedLines(407, "x"));
    // A folder path with a trailing slash is accepted as well.
    ASSERT_TRUE(LangTexts::Load(Folder() + "/", "Russian"));
    EXPECT_EQ(LangText(0), QString::fromUtf8("Файл"));
    EXPECT_EQ(LangText(1), "x0");
}

TEST_F(LangTextsTest, KeepsBlanksInsideLinesAndEmptyLines) {
    // Four lines, the last without a line end; blanks at the ends of a line are kept as they are.
    WriteLanguage("Test", "Host Alert: \r\n\r\n changed state: \r\nlast");
    ASSERT_TRUE(LangTexts::Load(Folder(), "Test"));
    EXPECT_EQ(LangText(0), "Host Alert: ");
    EXPECT_EQ(LangText(1), "");
    EXPECT_EQ(LangText(2), " changed state: ");
    EXPECT_EQ(LangText(3), "last") << "a last line without a line end still counts";
}

TEST_F(LangTextsTest, ShortFileFillsWhatItHasAndKeepsTheRest) {
    WriteLanguage("Short", NumberedLines(10, "short "));
    ASSERT_TRUE(LangTexts::Load(Folder(), "Short"));
    EXPECT_EQ(LangText(9), "short 9");
    // Beyond the file's ten lines the current texts remain, here still built-in English.
    EXPECT_EQ(LangText(10), LangTextTable::BuiltInEnglish()->Text(10));
    EXPECT_EQ(LangText(277), "OK") << "the status word keeps its text; an empty one would match every cell";

    // After another language, a short file keeps that language's texts beyond its end.
    WriteLanguage("Full", NumberedLines(408, "full "));
    ASSERT_TRUE(LangTexts::Load(Folder(), "Full"));
    // Short's first ten lines replace Full's, while index 200 keeps Full's text.
    ASSERT_TRUE(LangTexts::Load(Folder(), "Short"));
    EXPECT_EQ(LangText(3), "short 3");
    EXPECT_EQ(LangText(200), "full 200");
}

TEST_F(LangTextsTest, EmptyLinesNeverEmptyTheWordsThatCellsAreComparedWith) {
    // Status words, filter words, the echo error's replacement and the checks' down texts: an empty
    // one would match (or never match) every cell, so an empty line keeps the built-in English text.
    const int compared[] = {277, 278, 279, 280, 281, 282, 283, 289, 291, 294, 296, 298, 399};
    WriteLanguage("German", NumberedLines(408, "de "));
    ASSERT_TRUE(LangTexts::Load(Folder(), "German"));
    // 408 bare LF lines, all empty, loaded on top of German.
    WriteLanguage("Blank", std::string(408, '\n'));
    ASSERT_TRUE(LangTexts::Load(Folder(), "Blank"));
    for (int line : compared) {
        // The compared lines fall back to built-in English, not to the German text loaded before.
        EXPECT_EQ(LangText(line), LangTextTable::BuiltInEnglish()->Text(line)) << "line " << line;
        EXPECT_FALSE(LangText(line).isEmpty()) << "line " << line;
    }
    // Every other line is the file's, empty or not.
    EXPECT_EQ(LangText(290), "");
    EXPECT_EQ(LangText(293), "");
    EXPECT_EQ(LangText(10), "");
    EXPECT_EQ(LangText(276), "");
}

// Only the first LangTextCount lines of the 500 are kept; index LangTextCount stays out of range
// and gives an empty string.
TEST_F(LangTextsTest, LinesBeyond409AreIgnored) {
    WriteLanguage("Long", NumberedLines(500, "long "));
    ASSERT_TRUE(LangTexts::Load(Folder(), "Long"));
    EXPECT_EQ(LangText(408), "long 408");
    EXPECT_EQ(LangText(407), "long 407");
    EXPECT_EQ(LangText(LangTextCount), "");
    // ReadLangFile reads a file without applying it and reports success in ok.
    const LangFileContent content = ReadLangFile(Folder() + "/lang_files/Long");
    EXPECT_TRUE(content.ok);
    EXPECT_EQ(content.lines.size(), LangTextCount);
}

TEST_F(LangTextsTest, ApplyingTheSameLanguageTwiceChangesNothing) {
    WriteLanguage("Test", NumberedLines(408, "t"));
    ASSERT_TRUE(LangTexts::Load(Folder(), "Test"));
    const auto first = LangTexts::Snapshot();
    ASSERT_TRUE(LangTexts::Load(Folder(), "Test"));
    const auto second = LangTexts::Snapshot();
    for (int line = 0; line < LangTextCount; ++line)
        EXPECT_EQ(first->Text(line), second->Text(line));
}

// The texts already shown came from the last file read: a bad file must not mix in English.
TEST_F(LangTextsTest, MissingFileKeepsTheCurrentTextsWithOneLogLine) {
    WriteLanguage("Test", NumberedLines(408, "t"));
    ASSERT_TRUE(LangTexts::Load(Folder(), "Test"));
    // A missing file makes Load return false, writes one log line with the full path and the
    // reason, and leaves the Test texts in place.
    EXPECT_FALSE(LangTexts::Load(Folder(), "Klingon"));
    EXPECT_EQ(LangText(277), "t277");
    EXPECT_EQ(LangText(0), "t0");
    const QStringList log = Log();
    ASSERT_EQ(log.size(), 1);
    EXPECT_EQ(log[0], "Language file \"" + Folder() +
                          "/lang_files/Klingon\" could not be read (the file does not exist); the current "
                          "texts are kept.");
}

TEST_F(LangTextsTest, UnreadableFileKeepsTheCurrentTexts) {
    // A folder of the language's name cannot be read as a file.
    QDir().mkpath(Folder() + "/lang_files/Folder");
    // Failing while built-in English is current leaves built-in English, so index 280 still reads
    // Down.
    EXPECT_FALSE(LangTexts::Load(Folder(), "Folder"));
    EXPECT_EQ(LangText(280), "Down");
    EXPECT_EQ(Log().size(), 1);
    EXPECT_FALSE(ReadLangFile(Folder() + "/lang_files/Folder").ok);
    EXPECT_FALSE(ReadLangFile(Folder() + "/lang_files/none").ok);

    // A 2 MiB file of one long line is refused, with a second log line.
    WriteLanguage("Huge", std::string(2 * 1024 * 1024, 'x'));
    EXPECT_FALSE(LangTexts::Load(Folder(), "Huge"));
    // File is built-in English's text at index 0, so nothing was applied.
    EXPECT_EQ(LangText(0), "File");
    EXPECT_EQ(Log().size(), 2);
}

TEST_F(LangTextsTest, NamesThatLeaveTheFolderAreRefused) {
    WriteFile(dir_.file("outside"), NumberedLines(408, "outside "));
    // A parent step, an empty name, the current or parent folder, and a subfolder path: each gets
    // an empty path from LangFilePath, and Load fails with one log line for each, five in all.
    for (const char* name : {"../outside", "", ".", "..", "a/b"}) {
        EXPECT_TRUE(LangFilePath(Folder(), QString::fromUtf8(name)).isEmpty()) << name;
        EXPECT_FALSE(LangTexts::Load(Folder(), QString::fromUtf8(name))) << name;
        EXPECT_EQ(LangText(0), "File");
    }
    EXPECT_EQ(Log().size(), 5);
    // A folder given with or without a trailing slash yields the same path.
    EXPECT_EQ(LangFilePath("/data", "German"), "/data/lang_files/German");
    EXPECT_EQ(LangFilePath("/data/", "German"), "/data/lang_files/German");
}

TEST_F(LangTextsTest, SnapshotStaysWholeAcrossAReload) {
    WriteLanguage("A", NumberedLines(408, "a"));
    ASSERT_TRUE(LangTexts::Load(Folder(), "A"));
    // held is kept across the load of B and must still read A's texts.
    const auto held = LangTexts::Snapshot();
    WriteLanguage("B", NumberedLines(408, "b"));
    ASSERT_TRUE(LangTexts::Load(Folder(), "B"));
    EXPECT_EQ(held->Text(100), "a100");
    EXPECT_EQ(LangText(100), "b100");
}

// A reader thread (the check thread) looks words up while the GUI thread switches languages; every
// text it sees is whole and belongs to one of the languages (run under ThreadSanitizer too).
TEST_F(LangTextsTest, ReadersSeeWholeTextsDuringReloads) {
    WriteLanguage("A", NumberedLines(408, "alpha "));
    WriteLanguage("B", NumberedLines(408, "bravo "));
    std::atomic<bool> stop{false};
    std::atomic<int> bad{0};
    std::thread reader([&] {
        // The reader stops after 200000 lookups or once the main thread has finished its loads.
        for (int round = 0; round < 200000 && !stop.load(); ++round) {
            const int line = round % LangTextCount;
            const QString text = LangText(line);
            const QString number = QString::number(line);
            // Built-in English is accepted too, since it is current until the first load has been
            // applied.
            if (text != "alpha " + number && text != "bravo " + number &&
                text != LangTextTable::BuiltInEnglish()->Text(line))
                bad.fetch_add(1);
        }
    });
    // Loads B and A in turn, 200 times; the results are not checked, only what the reader saw.
    for (int i = 0; i < 200; ++i)
        LangTexts::Load(Folder(), i % 2 ? "A" : "B");
    stop.store(true);
    reader.join();
    EXPECT_EQ(bad.load(), 0);
}

// Sets or clears one environment variable for the test's lifetime.
class ScopedEnv {
public:
    // The old value is saved, or nothing if the variable was unset, so the destructor can restore
    // it; a null value unsets the variable.
    ScopedEnv(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name))
            old_ = old;
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    ~ScopedEnv() {
        if (old_)
            setenv(name_, old_->c_str(), 1);
        else
            unsetenv(name_);
    }
    // A copy would restore the saved value a second time.
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    const char* name_;
    std::optional<std::string> old_;
};

// A null field means that variable is unset; id and name are the expected results.
struct LocaleCase {
    const char* lcAll;
    const char* lcMessages;
    const char* lang;
    int id;
    const char* name;
};

TEST(SystemLanguage, FirstLanguageFollowsTheLocaleEnvironment) {
    const LocaleCase cases[] = {
        {nullptr, nullptr, "de_DE.UTF-8", LangIdGerman, "German"},
        {nullptr, nullptr, "de_AT", LangIdGerman, "German"},
        {nullptr, nullptr, "ru_RU.UTF-8", LangIdRussian, "Russian"},
        {nullptr, nullptr, "en_GB.UTF-8", LangIdEnglish, "English"},
        {nullptr, nullptr, "fr_FR.UTF-8", LangIdEnglish, "English"},
        {nullptr, nullptr, "C", LangIdEnglish, "English"},
        {nullptr, nullptr, nullptr, LangIdEnglish, "English"},
        // LC_MESSAGES before LANG, LC_ALL before both; empty values count as unset.
        {nullptr, "ru_RU.UTF-8", "de_DE.UTF-8", LangIdRussian, "Russian"},
        {"de_DE.UTF-8", "ru_RU.UTF-8", "en_US.UTF-8", LangIdGerman, "German"},
        {"C.UTF-8", "ru_RU.UTF-8", "de_DE.UTF-8", LangIdEnglish, "English"},
        {"", "", "ru_RU.UTF-8", LangIdRussian, "Russian"},
    };
    for (const LocaleCase& c : cases) {
        // The three guards are created anew for each case and undone at the end of the loop body
        // in reverse order.
        ScopedEnv all("LC_ALL", c.lcAll);
        ScopedEnv messages("LC_MESSAGES", c.lcMessages);
        ScopedEnv lang("LANG", c.lang);
        SCOPED_TRACE(std::string("LANG=") + (c.lang ? c.lang : "(unset)"));
        // The identifier and the name must agree; a locale in a language other than German or
        // Russian, or none, gives English.
        EXPECT_EQ(SystemLanguageId(), c.id);
        EXPECT_EQ(FirstLanguageName(), c.name);
    }
}

TEST(SystemLanguage, NamesOfIdentifiers) {
    EXPECT_EQ(LanguageNameForId(1031), "German");
    EXPECT_EQ(LanguageNameForId(1049), "Russian");
    EXPECT_EQ(LanguageNameForId(1033), "English");
    // An identifier of 0 also gives English.
    EXPECT_EQ(LanguageNameForId(0), "English");
}

// The first-start name is a file the program ships.
TEST(SystemLanguage, ShippedFilesLoadByTheirNames) {
    // Loads from the source tree's own Data folder, not from a temporary one.
    const QString data = QString::fromStdString(zt::test::SourcePath("Data"));
    for (const char* name : {"English", "German", "Russian"}) {
        EXPECT_TRUE(LangTexts::Load(data, QString::fromUtf8(name))) << name;
        // Only the presence of the status word is checked here; Russian, loaded last, is checked
        // by its text at index 280.
        EXPECT_FALSE(LangText(277).isEmpty());
    }
    EXPECT_EQ(LangText(280), QString::fromUtf8("Недоступен"));
    // Resets the shared table, since this test has no fixture to do so.
    LangTexts::UseBuiltInEnglish();
}

} // namespace
