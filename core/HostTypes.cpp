// The host type list and its files; see HostTypes.h.
#include "core/HostTypes.h"

#include "core/ExceptionGuard.h"
#include "core/HostBulkAdd.h"
#include "core/HostGridColumns.h"
#include "core/HostStore.h"
#include "core/SQLiteDb.h"
#include "core/SettingsFiles.h"
#include "grid/GxColumnClasses.h"
#include "grid/GxGrid.h"
#include "grid/GxGridFiles.h"
#include "grid/GxTypes.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <filesystem>
#include <stdexcept>
#include <system_error>

namespace {

constexpr int NumberColumn = 0;
constexpr int NameColumn = 1;
constexpr int ImageColumn = 2;
constexpr int PathColumn = 3;

const QChar Separator = u',';
const QChar LineBreak = u'|';

// Builds the picture path for Name inside TypesFolder. For example, folder "/x/Data/Types/" and
// name "Router" give "/x/Data/Types/Router.bmp", because cleanPath drops the trailing slash. Both
// callers pass only names that ValidHostTypeName has accepted.
QString PictureFileOf(const QString& TypesFolder, const QString& Name) {
    return QDir::cleanPath(TypesFolder) + QLatin1Char('/') + Name + QStringLiteral(".bmp");
}

// A picture goes in under a temporary name first, so a failed write never costs the old one.
QString TemporaryPictureFile(const QString& TypesFolder) {
    // The leading dot keeps this file out of reach of HostTypePictureFile, which refuses any file
    // name that starts with ".".
    return QDir::cleanPath(TypesFolder) + QStringLiteral("/.new-picture.bmp");
}

// std::filesystem::rename replaces an existing target. The error_code overload reports failure as
// false and does not throw.
bool RenameOver(const QString& From, const QString& To) {
    std::error_code error;
    std::filesystem::rename(From.toStdString(), To.toStdString(), error);
    return !error;
}

// Any leftover temporary file is removed first, then the writer fills a fresh one. If the writer
// or the rename fails, the temporary file is removed and Target keeps its earlier content.
bool WritePicture(const QString& TypesFolder, const QString& Target, const THostTypePictureWriter& Picture) {
    const QString temporary = TemporaryPictureFile(TypesFolder);
    QFile::remove(temporary);
    if (!Picture(temporary) || !RenameOver(temporary, Target)) {
        QFile::remove(temporary);
        return false;
    }
    return true;
}

// Row -1 matches no row, so HostTypeNames gets every name. EditHostType passes its own row, so a
// type may keep its current name without counting as a duplicate.
QStringList NamesExcept(const TDataGrid& Types, int Row) {
    QStringList names;
    for (int row = 0; row < Types.RowCount(); ++row) {
        if (row != Row) {
            names << Types.CellText(NameColumn, row);
        }
    }
    return names;
}

QString RefusedName(const QString& Name) {
    return QStringLiteral("\"%1\" cannot be a type name: it must not be empty, start with \".\", hold \"/\", "
                          "\"\\\" or control characters, or repeat a type.")
        .arg(Name);
}

// Sets ImageType to the row index, the same value that SaveHostTypeFile assigns before writing.
void SetRow(TDataGrid& Types, int Row, const QString& Name) {
    Types.SetCellText(NameColumn, Row, Name);
    Types.SetCellText(PathColumn, Row, HostTypeStoredPath(Name));
    Types.GetCellObject(ImageColumn, Row).SetAsInteger(Row);
}

// Gives an empty text when the file was written. On failure the grid keeps its changed rows and
// only the message reports the problem.
QString Saved(TDataGrid& Types, const QString& TypesFolder) {
    try {
        SaveHostTypeFile(Types, TypesFolder);
        return {};
    } catch (const std::exception& e) {
        return QStringLiteral("The type list could not be saved: ") + QString::fromUtf8(e.what());
    }
}

// The system's words for a file the settings reader refused.
QString UnreadableReason(const QString& File) {
    // Opens the file again only to get the system's reason. If it opens, the refusal came from the
    // reader's own checks, which are described by the size bound.
    QFile probe(File);
    if (!probe.open(QIODevice::ReadOnly))
        return File + QStringLiteral(": ") + probe.errorString();
    return File + QStringLiteral(": not a regular file, or larger than %1 bytes").arg(MaxSettingsFileBytes);
}

} // namespace

void CreateHostTypeColumns(TDataGrid& Types) {
    Types.AddColumn<TGxNumberColumn>(QStringLiteral("GxNumberColumn1")).SetCellKind(ckInteger);
    Types.AddColumn<TGxTextColumn>(QStringLiteral("Type_name"));
    Types.AddColumn<TGxImageColumn>(QStringLiteral("ImageType")).SetCellKind(ckInteger);
    Types.AddColumn<TGxTextColumn>(QStringLiteral("Path"));
}

bool LoadHostTypeFile(TDataGrid& Types, const QString& TypesFolder, QString* Error) {
    const QString file = QDir::cleanPath(TypesFolder) + QLatin1Char('/') + QLatin1String(HostTypesFileName);
    try {
        const auto bytes = ReadSettingsFile(file);
        if (!bytes) {
            Types.ClearRows();
            // None at all is a first start; one that is there was refused, and said so.
            if (QFileInfo::exists(file))
                throw std::runtime_error(UnreadableReason(file).toStdString());
            return false;
        }
        // May throw on text that is not a grid file. The catch below clears the rows so that a
        // partly loaded list is never kept.
        Types.LoadFromTextBytes(*bytes, Separator, LineBreak);
        return true;
    } catch (const std::exception& e) {
        ReportCurrentException("LoadHostTypeFile");
        Types.ClearRows();
        if (Error)
            *Error = QString::fromUtf8(e.what());
        return false;
    }
}

void SaveHostTypeFile(TDataGrid& Types, const QString& TypesFolder) {
    for (int row = 0; row < Types.RowCount(); ++row) {
        // Number is 1-based and ImageType is 0-based: three rows get 1, 2, 3 and 0, 1, 2.
        // Renumbering on every save leaves no gap after a delete.
        Types.GetCellObject(NumberColumn, row).SetAsInteger(row + 1);
        Types.GetCellObject(ImageColumn, row).SetAsInteger(row);
    }
    Types.SaveToTextFile(QDir::cleanPath(TypesFolder) + QLatin1Char('/') + QLatin1String(HostTypesFileName),
                         Separator, 1, LineBreak);
}

QStringList HostTypeNames(const TDataGrid& Types) {
    return NamesExcept(Types, -1);
}

QString HostTypeStoredPath(const QString& Name) {
    return QStringLiteral("Data\\Types\\") + Name + QStringLiteral(".bmp");
}

QString HostTypePictureFile(const QString& TypesFolder, const QString& StoredPath) {
    QString path = StoredPath;
    // Example: "Data\Types\Router.bmp" becomes "<folder>/Router.bmp". "Data\Types\..\x.bmp" leaves
    // "../x.bmp", which starts with "." and gives empty.
    path.replace(QLatin1Char('\\'), QLatin1Char('/'));
    const QString prefix = QStringLiteral("Data/Types/");
    // The prefix is compared case-insensitively, so "data\types\" is accepted too.
    if (!path.startsWith(prefix, Qt::CaseInsensitive)) {
        return {};
    }
    const QString file = path.mid(prefix.size());
    if (file.isEmpty() || file.contains(QLatin1Char('/')) || file.startsWith(QLatin1Char('.'))) {
        return {};
    }
    return QDir::cleanPath(TypesFolder) + QLatin1Char('/') + file;
}

QString AddHostType(TDataGrid& Types, const QString& TypesFolder, const QString& Name,
                    const THostTypePictureWriter& Picture) {
    if (!ValidHostTypeName(Name, HostTypeNames(Types))) {
        return RefusedName(Name);
    }
    QString failure;
    // The picture is written before the row exists. A failed picture write still lets the row be
    // added.
    if (Picture && !WritePicture(TypesFolder, PictureFileOf(TypesFolder, Name), Picture)) {
        // The type is still added; its picture is the placeholder until one is chosen.
        failure = QStringLiteral("The picture of \"%1\" could not be saved.").arg(Name);
    }
    const int row = Types.AddRow(1);
    SetRow(Types, row, Name);
    const QString saved = Saved(Types, TypesFolder);
    // A save error outranks the picture message, so only one message is returned.
    return saved.isEmpty() ? failure : saved;
}

QString EditHostType(TDataGrid& Types, const QString& TypesFolder, int Row, const QString& Name,
                     const THostTypePictureWriter& Picture) {
    if (Row < 0 || Row >= Types.RowCount()) {
        return QStringLiteral("No type is selected.");
    }
    if (!ValidHostTypeName(Name, NamesExcept(Types, Row))) {
        return RefusedName(Name);
    }
    // The old file must be resolved before SetRow overwrites the stored path.
    const QString oldFile = HostTypePictureFile(TypesFolder, Types.CellText(PathColumn, Row));
    const QString newFile = PictureFileOf(TypesFolder, Name);
    if (Picture) {
        if (!WritePicture(TypesFolder, newFile, Picture)) {
            return QStringLiteral("The picture of \"%1\" could not be saved.").arg(Name);
        }
        // Without the inequality check, an edit that keeps the same name would delete the picture
        // just written.
        if (!oldFile.isEmpty() && oldFile != newFile) {
            QFile::remove(oldFile);
        }
    } else if (!oldFile.isEmpty() && oldFile != newFile && QFile::exists(oldFile)) {
        // If this rename fails, the function returns before SetRow, so the grid and the file stay
        // unchanged.
        if (!RenameOver(oldFile, newFile)) {
            return QStringLiteral("The picture of \"%1\" could not be renamed.").arg(Name);
        }
    }
    SetRow(Types, Row, Name);
    return Saved(Types, TypesFolder);
}

QString DeleteHostType(TDataGrid& Types, const QString& TypesFolder, int Row) {
    if (Row < 0 || Row >= Types.RowCount()) {
        return QStringLiteral("No type is selected.");
    }
    // The result of the removal is ignored; the row is deleted even if the file stays.
    const QString file = HostTypePictureFile(TypesFolder, Types.CellText(PathColumn, Row));
    if (!file.isEmpty()) {
        QFile::remove(file);
    }
    Types.DeleteRow(Row);
    return Saved(Types, TypesFolder);
}

bool ShiftHostTypes(TDataGrid& Hosts, THostStore& Store, int Index) {
    // Both type columns are found by name, so the host grid's column order does not matter here.
    const int types[] = {Hosts.ColumnIndex(QLatin1String("HType")),
                         Hosts.ColumnIndex(QLatin1String("HType2"))};
    for (int row = 0; row < Hosts.RowCount(); ++row) {
        for (int column : types) {
            TCell& cell = Hosts.GetCellObject(column, row);
            bool ok = false;
            // Cells whose text is not a number are skipped. With Index 2, a host of type 3 becomes
            // 2, while a host of type 2 keeps 2.
            const int value = cell.GetAsString().toInt(&ok);
            if (ok && value > Index) {
                cell.SetAsInteger(value - 1);
            }
        }
    }
    // The grid has already changed at this point. A failed database step is only reported through
    // the returned false.
    return RunDatabaseStep("Move the hosts of later types", [&] { Store.ShiftHostTypesDown(Index); });
}
