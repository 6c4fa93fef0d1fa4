// Keeping open tabs and drafts between runs: one small file per project, named by a hash of its folder.
#include "core/services/storage/draft_store.h"

#include "core/services/storage/file_io.h"
#include "core/services/storage/user_files.h"
#include "core/utilities/velmora_utils.h"

#include <QCryptographicHash>
#include <QtConcurrent>
#include <QtDebug>

#include <sys/stat.h>

#include <nlohmann/json.hpp>

namespace velmora {
namespace {

const std::string kShownName = "drafts";
// Drafts hold what the user typed, bodies included: a collection's size.
constexpr std::uintmax_t kMaxDraftBytes = 64ULL * 1024 * 1024;

} // namespace

DraftStore::DraftStore()
{
    m_worker.setMaxThreadCount(1);
}

DraftStore::~DraftStore()
{
    m_worker.waitForDone();
}

std::string DraftStore::folder() const
{
    return fileio::joinPath(userfiles::folder(), "drafts");
}

std::string DraftStore::fileFor(const std::string& rootPath) const
{
    const QByteArray hash =
        QCryptographicHash::hash(QByteArray::fromStdString(rootPath), QCryptographicHash::Sha256).toHex().left(32);
    return fileio::joinPath(folder(), hash.toStdString() + ".json");
}

std::optional<Json> DraftStore::load(const std::string& rootPath) const
{
    try {
        const std::optional<std::string> bytes = fileio::readFileIfExists(
            fileFor(rootPath), kShownName, fileio::ReadLimit{.maxBytes = kMaxDraftBytes, .within = folder()});
        if (!bytes) return std::nullopt;
        Json kept = fileio::parseJsonFile(*bytes, kShownName);
        // A hash names the file: the folder inside says whose it is.
        if (!kept.is_object() || kept.value("rootPath", Json()) != Json(rootPath)) return std::nullopt;
        return kept;
    } catch (const std::exception& error) {
        qWarning().noquote() << "Velmora: the kept drafts could not be read:" << error.what();
        return std::nullopt;
    }
}

void DraftStore::saveNow(const std::string& rootPath, const Json& kept)
{
    Json file = kept;
    file["rootPath"] = rootPath;
    // What the user typed may hold a password or a token: readable by the user alone, like the secrets.
    for (const std::string& folderPath : {userfiles::folder(), folder()}) {
        fileio::ensureFolder(folderPath, kShownName);
        ::chmod(folderPath.c_str(), 0700);
    }
    fileio::writeFileAtomically(fileFor(rootPath), prettyJson(file), kShownName, fileio::FileAccess::Private);
}

QFuture<void> DraftStore::save(const std::string& rootPath, Json kept)
{
    return QtConcurrent::run(&m_worker, [this, rootPath, kept = std::move(kept)] {
        try {
            saveNow(rootPath, kept);
        } catch (const std::exception& error) {
            // Nothing the user did is lost yet: the drafts are still open in the window.
            qWarning().noquote() << "Velmora: the open drafts could not be kept:" << error.what();
        }
    });
}

} // namespace velmora
