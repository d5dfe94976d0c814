// The host type list without a display: the exact bytes of t_config.cnfg, adding, renaming and
// deleting types with their picture files, refused names, and the shipped list.
#include "core/HostTypes.h"
#include "grid/GxGrid.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace {

// Each test gets a fresh temporary folder and an empty type grid with the host type columns; every
// call under test writes into that folder, and the helpers below read it back byte for byte or as
// a sorted file list.
class HostTypesTest : public ::testing::Test {
protected:
    // Columns must exist before any add or load, since the tests read cells by column number:
    // column 2 is the zero-based index and column 3 the stored picture path.
    void SetUp() override { CreateHostTypeColumns(Types); }
    QString Folder() const { return QString::fromStdString(Dir.path()); }
    QString File(const QString& Name) const { return Folder() + "/" + Name; }
    // Reads the raw bytes, so encoding, byte order mark and line ends are compared exactly rather
    // than through Qt text decoding.
    std::string Bytes(const QString& Name) const { return zt::test::ReadFile(File(Name).toStdString()); }
    // A picture writer that writes Text as the picture's bytes.
    THostTypePictureWriter Writes(const std::string& Text) {
        // Text is captured by value, so the writer stays valid after Writes returns; returning
        // true tells the code under test that the picture was saved.
        return [Text](const QString& FileName) {
            zt::test::WriteFile(FileName.toStdString(), Text);
            return true;
        };
    }
    // Hidden files are listed too, so a picture left behind by a refused name such as ".hidden"
    // would show up; folders are left out and names come sorted.
    QStringList Files() const { return QDir(Folder()).entryList(QDir::Files | QDir::Hidden, QDir::Name); }

    zt::test::TempDir Dir;
    TDataGrid Types;
};

// Builds the expected file bytes as UTF-16 little-endian: the byte order mark, then each character
// followed by a zero byte, so "1," becomes FF FE 31 00 2C 00. This is only right for ASCII input.
std::string Utf16(const std::string& Ascii) {
    std::string out = "\xff\xfe";
    for (char c : Ascii) {
        out += c;
        out += '\0';
    }
    return out;
}

} // namespace

TEST_F(HostTypesTest, FileIsUtf16WithCommasAndCrLfAndRoundTrips) {
    // An empty string means success. In the expected line, the first field counts from 1 and the
    // third from 0, so "Core router" is 2 and 1.
    ASSERT_EQ(AddHostType(Types, Folder(), "Server", {}), "");
    ASSERT_EQ(AddHostType(Types, Folder(), "Core router", {}), "");
    EXPECT_EQ(
        Bytes("t_config.cnfg"),
        Utf16("1,Server,0,Data\\Types\\Server.bmp\r\n2,Core router,1,Data\\Types\\Core router.bmp\r\n"));
    TDataGrid loaded;
    CreateHostTypeColumns(loaded);
    ASSERT_TRUE(LoadHostTypeFile(loaded, Folder()));
    EXPECT_EQ(HostTypeNames(loaded), QStringList({"Server", "Core router"}));
    EXPECT_EQ(loaded.CellText(2, 1), "1");
    EXPECT_EQ(loaded.CellText(3, 1), "Data\\Types\\Core router.bmp");
    // Saving what was just loaded must give the same bytes again, which proves that load and save
    // agree on the format.
    SaveHostTypeFile(loaded, Folder());
    EXPECT_EQ(
        Bytes("t_config.cnfg"),
        Utf16("1,Server,0,Data\\Types\\Server.bmp\r\n2,Core router,1,Data\\Types\\Core router.bmp\r\n"));
}

TEST_F(HostTypesTest, MissingFileLoadsNoRows) {
    // A row that is present before the failed load is gone afterwards, so a missing file leaves
    // the grid empty rather than keeping stale rows.
    Types.AddRow(1);
    EXPECT_FALSE(LoadHostTypeFile(Types, Folder()));
    EXPECT_EQ(Types.RowCount(), 0);
}

TEST_F(HostTypesTest, AnUnreadableFileIsSaidNeverTakenForNoTypes) {
    const QString file = Folder() + "/t_config.cnfg";
    // A directory with the file's name makes the open fail. The load must report this in the error
    // argument and on stderr, not return an empty list as if the file held no types.
    ASSERT_TRUE(QDir().mkpath(file));
    zt::test::StderrCapture err;
    QString error;
    EXPECT_FALSE(LoadHostTypeFile(Types, Folder(), &error));
    EXPECT_EQ(error.toStdString(), (file + ": file to open is a directory").toStdString());
    EXPECT_NE(err.Take().find("Error in LoadHostTypeFile: " + error.toStdString()), std::string::npos);
}

TEST_F(HostTypesTest, AddWritesThePictureAndACancelledPictureStillAddsTheRow) {
    EXPECT_EQ(AddHostType(Types, Folder(), "Server", Writes("server picture")), "");
    EXPECT_EQ(AddHostType(Types, Folder(), "Camera", {}), "");
    EXPECT_EQ(Types.RowCount(), 2);
    EXPECT_EQ(Bytes("Server.bmp"), "server picture");
    EXPECT_EQ(Files(), QStringList({"Server.bmp", "t_config.cnfg"}));
    // A picture that cannot be written: the row is added and the failure said.
    const QString said = AddHostType(Types, Folder(), "Lamp", [](const QString&) { return false; });
    EXPECT_EQ(said, "The picture of \"Lamp\" could not be saved.");
    EXPECT_EQ(Types.RowCount(), 3);
    // The row count grew to 3 while no Lamp.bmp exists, so the row is kept even though its picture
    // failed.
    EXPECT_EQ(Files(), QStringList({"Server.bmp", "t_config.cnfg"}));
}

TEST_F(HostTypesTest, RefusedNamesChangeNoRowAndNoFile) {
    ASSERT_EQ(AddHostType(Types, Folder(), "Server", Writes("s")), "");
    const QStringList before = Files();
    // The names cover a parent-folder escape, an empty name, a leading dot, both path separators,
    // a tab and an embedded NUL character.
    for (const QString& name : {QString("../x"), QString(""), QString(".hidden"), QString("a/b"),
                                QString("a\\b"), QString("tab\there"), QString("nul") + QChar(0)}) {
        EXPECT_FALSE(AddHostType(Types, Folder(), name, Writes("x")).isEmpty()) << name.toStdString();
        EXPECT_FALSE(EditHostType(Types, Folder(), 0, name, Writes("x")).isEmpty()) << name.toStdString();
    }
    // Duplicates are compared without regard to case: "server" is refused because "Server" exists.
    EXPECT_FALSE(AddHostType(Types, Folder(), "server", {}).isEmpty());
    EXPECT_EQ(Types.RowCount(), 1);
    EXPECT_EQ(HostTypeNames(Types), QStringList({"Server"}));
    EXPECT_EQ(Files(), before);
    EXPECT_FALSE(QFile::exists(Folder() + "/../x.bmp"));
    EXPECT_EQ(AddHostType(Types, Folder(), "../x", {}),
              "\"../x\" cannot be a type name: it must not be empty, start with \".\", hold \"/\", \"\\\" or "
              "control characters, or repeat a type.");
}

TEST_F(HostTypesTest, RenameWithoutAPictureRenamesTheFileWithOneWritesTheNewFirst) {
    ASSERT_EQ(AddHostType(Types, Folder(), "Server", Writes("old picture")), "");
    // With no writer, the existing picture file is moved to the new name, not rewritten.
    EXPECT_EQ(EditHostType(Types, Folder(), 0, "Host", {}), "");
    EXPECT_EQ(Files(), QStringList({"Host.bmp", "t_config.cnfg"}));
    EXPECT_EQ(Bytes("Host.bmp"), "old picture");
    EXPECT_EQ(Types.CellText(3, 0), "Data\\Types\\Host.bmp");
    // A new picture that fails to write keeps the old picture and the old name.
    EXPECT_FALSE(EditHostType(Types, Folder(), 0, "Box", [](const QString&) { return false; }).isEmpty());
    EXPECT_EQ(Files(), QStringList({"Host.bmp", "t_config.cnfg"}));
    EXPECT_EQ(HostTypeNames(Types), QStringList({"Host"}));
    // Once the new picture is written, Host.bmp is removed, leaving only Box.bmp.
    EXPECT_EQ(EditHostType(Types, Folder(), 0, "Box", Writes("new picture")), "");
    EXPECT_EQ(Files(), QStringList({"Box.bmp", "t_config.cnfg"}));
    EXPECT_EQ(Bytes("Box.bmp"), "new picture");
    // The same name with a new picture replaces it.
    EXPECT_EQ(EditHostType(Types, Folder(), 0, "Box", Writes("third")), "");
    EXPECT_EQ(Bytes("Box.bmp"), "third");
}

TEST_F(HostTypesTest, DeleteRemovesRowAndPictureAndRenumbers) {
    for (const char* name : {"A", "B", "C"})
        ASSERT_EQ(AddHostType(Types, Folder(), name, Writes(name)), "");
    // Deleting row 0 renumbers the rest, so B becomes 1 with index 0 and C becomes 2 with index 1,
    // as the file bytes show.
    EXPECT_EQ(DeleteHostType(Types, Folder(), 0), "");
    EXPECT_EQ(HostTypeNames(Types), QStringList({"B", "C"}));
    EXPECT_EQ(Files(), QStringList({"B.bmp", "C.bmp", "t_config.cnfg"}));
    EXPECT_EQ(Bytes("t_config.cnfg"), Utf16("1,B,0,Data\\Types\\B.bmp\r\n2,C,1,Data\\Types\\C.bmp\r\n"));
    // A row number past the end gives a message instead of changing anything.
    EXPECT_FALSE(DeleteHostType(Types, Folder(), 5).isEmpty());
}

TEST(HostTypePictureFile, ReadsBackslashesAndStaysInsideTheTypesFolder) {
    // The stored prefix and backslashes are replaced by the given folder, and a trailing slash on
    // that folder does not double the separator.
    EXPECT_EQ(HostTypePictureFile("/d/Types", "Data\\Types\\Server.bmp"), "/d/Types/Server.bmp");
    EXPECT_EQ(HostTypePictureFile("/d/Types/", "Data/Types/Server.bmp"), "/d/Types/Server.bmp");
    // Paths that climb out of the folder, name another data folder, are absolute or start the file
    // name with a dot all resolve to an empty string.
    EXPECT_EQ(HostTypePictureFile("/d/Types", "Data\\Types\\..\\..\\etc\\passwd"), "");
    EXPECT_EQ(HostTypePictureFile("/d/Types", "Data\\Types\\..bmp"), "");
    EXPECT_EQ(HostTypePictureFile("/d/Types", "Data\\Sounds\\siren.wav"), "");
    EXPECT_EQ(HostTypePictureFile("/d/Types", "/etc/passwd"), "");
    EXPECT_EQ(HostTypeStoredPath("Server"), "Data\\Types\\Server.bmp");
}

TEST(ShippedHostTypes, ListTheFiveTypesWithTheirPictures) {
    // ZT_SOURCE_DIR is supplied by the build, so this reads the shipped list and pictures from the
    // source tree.
    const QString folder = QStringLiteral(ZT_SOURCE_DIR) + "/Data/Types";
    TDataGrid types;
    CreateHostTypeColumns(types);
    ASSERT_TRUE(LoadHostTypeFile(types, folder));
    EXPECT_EQ(HostTypeNames(types), QStringList({"Server", "Router", "Switch", "Printer", "Workstation"}));
    for (int row = 0; row < types.RowCount(); ++row) {
        EXPECT_EQ(types.CellText(2, row), QString::number(row));
        const QString file = HostTypePictureFile(folder, types.CellText(3, row));
        EXPECT_TRUE(QFile::exists(file)) << file.toStdString();
        // 24-bit BMP of 100 x 85: 54 header bytes and 85 rows of 300 bytes.
        EXPECT_EQ(QFile(file).size(), 54 + 85 * 300);
    }
}
