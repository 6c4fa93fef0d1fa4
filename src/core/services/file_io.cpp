// File access for the stores, translated into StorageError and FormatError at this edge.
#include "core/services/file_io.h"

#include "core/errors.h"
#include "core/utilities/velmora_utils.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <algorithm>

namespace velmora::fileio {
namespace {

QString toQString(const std::string& text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

std::string describe(const QFileDevice& file)
{
    return file.errorString().toStdString();
}

} // namespace

std::string readFile(const std::string& path, const std::string& shownName)
{
    QFile file(toQString(path));
    if (!file.open(QIODevice::ReadOnly)) throw StorageError("Could not read " + shownName + ": " + describe(file));
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) throw StorageError("Could not read " + shownName + ": " + describe(file));
    return bytes.toStdString();
}

Json readJsonFile(const std::string& path, const std::string& shownName)
{
    const std::string text = readFile(path, shownName);
    try {
        return parseJson(text);
    } catch (const FormatError& error) {
        throw FormatError(shownName + ": " + error.message());
    }
}

bool writeFileAtomically(const std::string& path, const std::string& bytes, const std::string& shownName)
{
    const QString name = toQString(path);
    if (QFileInfo(name).isSymLink()) {
        // A link would carry the write to wherever it points; replace the link itself instead.
        if (!QFile::remove(name)) throw StorageError("Could not replace the link " + shownName);
    } else {
        QFile existing(name);
        if (existing.size() == static_cast<qint64>(bytes.size()) && existing.open(QIODevice::ReadOnly) &&
            existing.readAll() == QByteArray::fromRawData(bytes.data(), static_cast<qsizetype>(bytes.size())))
            return false;
    }
    QSaveFile file(name);
    if (!file.open(QIODevice::WriteOnly)) throw StorageError("Could not write " + shownName + ": " + describe(file));
    if (file.write(bytes.data(), static_cast<qint64>(bytes.size())) != static_cast<qint64>(bytes.size())) {
        const std::string reason = describe(file);
        file.cancelWriting();
        throw StorageError("Could not write " + shownName + ": " + reason);
    }
    if (!file.commit()) throw StorageError("Could not write " + shownName + ": " + describe(file));
    return true;
}

void ensureFolder(const std::string& path, const std::string& shownName)
{
    const QString name = toQString(path);
    if (QFileInfo(name).isDir()) return;
    if (!QDir().mkpath(name) || !QFileInfo(name).isDir())
        throw StorageError("Could not create the folder " + shownName);
}

void removeFile(const std::string& path, const std::string& shownName)
{
    QFile file(toQString(path));
    if (!file.exists()) return;
    if (!file.remove()) throw StorageError("Could not delete " + shownName + ": " + describe(file));
}

bool isFile(const std::string& path)
{
    return QFileInfo(toQString(path)).isFile();
}

bool isFolder(const std::string& path)
{
    return QFileInfo(toQString(path)).isDir();
}

std::vector<std::string> listJsonFiles(const std::string& folder, const std::string& shownName)
{
    QDir dir(toQString(folder));
    if (!dir.exists()) throw StorageError("Could not list " + shownName + ": the folder does not exist");
    std::vector<std::string> names;
    const QFileInfoList entries = dir.entryInfoList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
    for (const QFileInfo& entry : entries) {
        if (!entry.isFile()) continue;
        std::string fileName = entry.fileName().toStdString();
        if (fileName.ends_with(".json")) names.push_back(std::move(fileName));
    }
    std::sort(names.begin(), names.end());
    return names;
}

std::string joinPath(const std::string& folder, const std::string& name)
{
    if (folder.empty() || folder.back() == '/') return folder + name;
    return folder + "/" + name;
}

} // namespace velmora::fileio
