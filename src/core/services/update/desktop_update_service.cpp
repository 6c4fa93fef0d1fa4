// The update feed, the hash lists, verified downloads into the staging folder, and the hand-over to the helper.
// Everything here runs on worker threads: a check hashes the whole installation, and downloads block on sockets.
#include "core/services/update/desktop_update_service.h"

#include "core/errors.h"
#include "core/services/http/curl_fetch.h"
#include "core/services/storage/file_io.h"
#include "core/utilities/velmora_utils.h"

#include "build_config.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QPromise>
#include <QtConcurrent>

#include <curl/curl.h>

#include <nlohmann/json.hpp>

#include <atomic>
#include <charconv>
#include <unordered_map>
#include <unordered_set>

namespace velmora {
namespace {

using update::HashedFile;

constexpr std::size_t kMaxListBytes = 64 * 1024 * 1024;
constexpr const char* kPartSuffix = ".part";

// A required key of the given kind; the feed's formats have no optional keys but a change's "type".
const Json& field(const Json& object, const char* key, Json::value_t kind, const std::string& where,
                  bool nullable = false)
{
    const auto it = object.find(key);
    const bool ok = it != object.end() &&
                    (it->type() == kind || (kind == Json::value_t::number_integer && it->is_number_integer()) ||
                     (nullable && it->is_null()));
    if (!ok) {
        const char* kinds[] = {"null",          "an object",  "a list",     "text",
                               "true or false", "an integer", "an integer", "a number"};
        throw FormatError(where + "\"" + key + "\" is missing or not " + kinds[static_cast<int>(kind)]);
    }
    return *it;
}

struct FeedRelease
{
    AppUpdateInfo info;
    std::int64_t shortVersion = 0;
    std::string url;
    std::string platform;
};

std::vector<FeedRelease> readFeed(const std::string& body)
{
    Json feed;
    try {
        feed = parseJson(body);
    } catch (const FormatError& error) {
        throw FormatError("The update feed is not JSON: " + error.message());
    }
    if (!feed.is_object()) throw FormatError("The update feed is not a JSON object");
    const std::string where = "The update feed is malformed: ";
    field(feed, "appName", Json::value_t::string, where);
    field(feed, "description", Json::value_t::string, where);
    std::vector<FeedRelease> releases;
    for (const Json& item : field(feed, "items", Json::value_t::array, where)) {
        const std::string at = where + "release " + std::to_string(releases.size() + 1) + ": ";
        if (!item.is_object()) throw FormatError(at + "not an object");
        FeedRelease release;
        release.info.version = field(item, "version", Json::value_t::string, at).get<std::string>();
        release.shortVersion = field(item, "shortVersion", Json::value_t::number_integer, at).get<std::int64_t>();
        for (const Json& change : field(item, "changes", Json::value_t::array, at)) {
            if (!change.is_object()) throw FormatError(at + "a change is not an object");
            const Json& type = field(change, "type", Json::value_t::string, at + "change: ", true);
            release.info.changes.push_back(
                AppUpdateChange{field(change, "message", Json::value_t::string, at + "change: ").get<std::string>(),
                                type.is_null() ? std::nullopt : std::optional(type.get<std::string>())});
        }
        field(item, "date", Json::value_t::string, at);
        release.info.mandatory = field(item, "mandatory", Json::value_t::boolean, at).get<bool>();
        release.url = field(item, "url", Json::value_t::string, at).get<std::string>();
        release.platform = field(item, "platform", Json::value_t::string, at).get<std::string>();
        releases.push_back(std::move(release));
    }
    return releases;
}

std::vector<HashedFile> readHashList(const std::string& body)
{
    Json list;
    try {
        list = parseJson(body);
    } catch (const FormatError& error) {
        throw FormatError("hashes.json is not JSON: " + error.message());
    }
    if (!list.is_array()) throw FormatError("hashes.json is not a JSON list");
    std::vector<HashedFile> files;
    std::unordered_set<std::string> seen;
    for (const Json& entry : list) {
        const std::string at = "hashes.json, file " + std::to_string(files.size() + 1) + ": ";
        if (!entry.is_object()) throw FormatError(at + "not an object");
        HashedFile file{field(entry, "path", Json::value_t::string, at).get<std::string>(),
                        field(entry, "calculatedHash", Json::value_t::string, at).get<std::string>(),
                        field(entry, "length", Json::value_t::number_integer, at).get<std::int64_t>()};
        // One bad path refuses the whole release, before anything is written.
        if (const auto problem = update::releasePathProblem(file.path))
            throw FormatError("The update is refused: " + *problem);
        if (file.length < 0) throw FormatError(at + "\"length\" is negative");
        // Two entries for one file (or for names that one file system takes as one) would race for it.
        if (!seen.insert(lowerCase(file.path)).second)
            throw FormatError("The update is refused: the path \"" + file.path + "\" is listed twice");
        files.push_back(std::move(file));
    }
    return files;
}

std::int64_t parseBuildNumber(const std::string& text)
{
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size())
        throw FormatError("The current version \"" + text + "\" is not a build number");
    return value;
}

// Progress of one update, shared by its downloads: kibibytes received of the total, reported in order.
class Progress
{
public:
    Progress(QPromise<AppUpdateProgress>& promise, double totalKiB)
        : m_promise(promise)
        , m_total(totalKiB)
    {
    }

    void received(std::size_t bytes, const std::string& path)
    {
        report(static_cast<double>(bytes) / 1024.0, path, false);
    }
    void finished(const std::string& path) { report(0, path, true); }

private:
    void report(double kibibytes, const std::string& path, bool always)
    {
        std::lock_guard lock(m_mutex);
        m_received += kibibytes;
        const double fraction = std::clamp(m_total > 0 ? m_received / m_total : 1.0, 0.0, 1.0);
        // Pieces come every few kilobytes: a report per thousandth is all a progress bar can show.
        const int permille = static_cast<int>(fraction * 1000);
        if (!always && permille == m_lastPermille && path == m_lastPath) return;
        m_lastPermille = permille;
        m_lastPath = path;
        m_promise.addResult(AppUpdateProgress{fraction, path});
    }

    QPromise<AppUpdateProgress>& m_promise;
    std::mutex m_mutex;
    double m_total;
    double m_received = 0;
    int m_lastPermille = -1;
    std::string m_lastPath;
};

struct DownloadContext
{
    QFile* file;
    QCryptographicHash* hash;
    Progress* progress;
    const std::string* path;
    const std::atomic_bool* failed;
    CURL* easy;
    bool lengthKnown = false;
    bool lengthAsked = false;
    std::int64_t written = 0;
    std::int64_t listedLength = 0;
    bool tooLong = false;
};

// Downloads one file into `<staging>/<path>.part` while hashing it; when it is complete and matches the hash
// list, renames it into place. Throws Error with the reason.
void downloadFile(const std::string& baseUrl, const std::string& staging, const HashedFile& expected,
                  Progress& progress, const std::atomic_bool& failed, const std::atomic_bool& stop,
                  const DesktopUpdateOptions& options)
{
    const std::string url = baseUrl + "/" + expected.path;
    update::requireInside(staging, expected.path);
    const std::string target = fileio::joinPath(staging, expected.path);
    QDir().mkpath(QFileInfo(QString::fromStdString(target)).absolutePath());
    QFile part(QString::fromStdString(target + kPartSuffix));
    QFile::remove(part.fileName()); // a link of that name is removed, never written through
    if (!part.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw Error("Could not write " + expected.path + ": " + part.errorString().toStdString());
    QCryptographicHash hash(QCryptographicHash::Blake2b_512);
    curl::Handle handle;
    char errorBuffer[CURL_ERROR_SIZE] = {};
    // The file's listed length at the slowest rate still taken, on top of the time a list may take.
    const auto deadline =
        options.listTimeout +
        std::chrono::milliseconds(expected.length * 1000 / std::max<std::int64_t>(1, options.minimumBytesPerSecond));
    curl::configure(handle.easy, url, errorBuffer, stop, deadline);
    DownloadContext context{&part, &hash, &progress, &expected.path, &failed, handle.easy};
    context.listedLength = expected.length;
    curl_easy_setopt(handle.easy, CURLOPT_WRITEDATA, &context);
    curl_easy_setopt(
        handle.easy, CURLOPT_WRITEFUNCTION, +[](char* data, std::size_t size, std::size_t count, void* user) {
            auto* context = static_cast<DownloadContext*>(user);
            const std::size_t bytes = size * count;
            long status = 0;
            curl_easy_getinfo(context->easy, CURLINFO_RESPONSE_CODE, &status);
            if (status != 200 || context->failed->load()) return std::size_t{0}; // an error page is never staged
            if (!context->lengthAsked) {
                curl_off_t length = -1;
                curl_easy_getinfo(context->easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
                context->lengthKnown = length >= 0;
                context->lengthAsked = true;
            }
            // More than the hash list says is never a right file: it stops here, not when the disk is full.
            context->written += static_cast<std::int64_t>(bytes);
            if (context->written > context->listedLength) {
                context->tooLong = true;
                return std::size_t{0};
            }
            if (context->file->write(data, static_cast<qint64>(bytes)) != static_cast<qint64>(bytes))
                return std::size_t{0};
            context->hash->addData(QByteArrayView(data, static_cast<qsizetype>(bytes)));
            if (context->lengthKnown) context->progress->received(bytes, *context->path);
            return bytes;
        });
    const CURLcode code = curl_easy_perform(handle.easy);
    long status = 0;
    curl_easy_getinfo(handle.easy, CURLINFO_RESPONSE_CODE, &status);
    part.close();
    const auto discard = [&] { QFile::remove(part.fileName()); };
    if (status != 200 && status != 0) {
        discard();
        throw Error("Failed to download file: " + url);
    }
    if (context.tooLong) {
        discard();
        throw Error("The downloaded file " + expected.path + " is longer than the update's hash list says (" +
                    std::to_string(expected.length) + " bytes); the download was stopped");
    }
    if (code != CURLE_OK) {
        discard();
        throw Error(failed || stop ? "Cancelled"
                                   : "Failed to download file: " + url + " (" +
                                         (errorBuffer[0] ? errorBuffer : curl_easy_strerror(code)) + ")");
    }
    if (part.size() != expected.length || hash.result().toBase64().toStdString() != expected.calculatedHash) {
        discard();
        throw Error("The downloaded file " + expected.path + " does not match the update's hash list");
    }
    QFile::remove(QString::fromStdString(target));
    if (!QFile::rename(part.fileName(), QString::fromStdString(target))) {
        discard();
        throw Error("Could not write " + expected.path);
    }
    progress.finished(expected.path);
}

std::string installationFolderOf(const DesktopUpdateOptions& options)
{
    return options.installationFolder.empty() ? QCoreApplication::applicationDirPath().toStdString()
                                              : options.installationFolder;
}

} // namespace

std::string_view buildPlatform()
{
#if defined(Q_OS_WIN)
    return "windows";
#elif defined(Q_OS_MACOS)
    return "macos";
#else
    return "linux";
#endif
}

std::optional<std::string> DesktopUpdateOptions::defaultBuildNumber()
{
    return std::to_string(build::kBuildNumber);
}

DesktopUpdateService::DesktopUpdateService(DesktopUpdateOptions options)
    : m_options(std::move(options))
{
    if (m_options.feedUrl.empty()) m_options.feedUrl = build::kUpdateFeedUrl;
    m_downloads.setMaxThreadCount(std::max(1, m_options.maxConcurrentDownloads));
    curl_global_init(CURL_GLOBAL_DEFAULT);
}

// Work still running uses this object: it is waited for, the update first since it waits on its downloads.
DesktopUpdateService::~DesktopUpdateService()
{
    m_stopping = true; // transfers still out end at once instead of holding the quit
    m_work.waitForDone();
    m_downloads.waitForDone();
}

QFuture<std::optional<AppUpdateInfo>> DesktopUpdateService::checkForUpdates()
{
    return QtConcurrent::run(&m_work, [this] { return check(); });
}

std::optional<AppUpdateInfo> DesktopUpdateService::check()
{
    const std::string installation = installationFolderOf(m_options);
    const auto keep = [this](std::optional<Release> release) {
        std::lock_guard lock(m_mutex);
        m_release = std::move(release);
    };
    if (!fileio::isFolder(installation)) {
        keep(std::nullopt);
        return std::nullopt;
    }
    const curl::FetchedBytes feed = curl::fetch(m_options.feedUrl, kMaxListBytes, m_stopping, m_options.listTimeout);
    if (feed.error) throw Error("Could not fetch the update feed: " + *feed.error);
    std::optional<FeedRelease> newest;
    for (FeedRelease& release : readFeed(feed.body)) {
        if (release.platform != m_options.platform) continue;
        if (!newest || release.shortVersion >= newest->shortVersion) newest = std::move(release); // later wins ties
    }
    if (!newest) throw Error("No version found for this platform (" + m_options.platform + ")");
    if (!m_options.runningBuildNumber) throw Error("The current version is missing");
    if (parseBuildNumber(*m_options.runningBuildNumber) >= newest->shortVersion) {
        keep(std::nullopt);
        return std::nullopt;
    }
    const curl::FetchedBytes hashes =
        curl::fetch(newest->url + "/hashes.json", kMaxListBytes, m_stopping, m_options.listTimeout);
    if (hashes.error || hashes.status != 200) throw Error("Failed to download hashes.json");
    const std::vector<HashedFile> releaseFiles = readHashList(hashes.body);
    std::unordered_map<std::string, std::string> installed;
    for (HashedFile& file : update::hashFolder(installation))
        installed.emplace(std::move(file.path), std::move(file.calculatedHash));
    Release release{newest->url, {}};
    for (const HashedFile& file : releaseFiles) {
        const auto it = installed.find(file.path);
        if (it == installed.end() || it->second != file.calculatedHash) release.downloads.push_back(file);
    }
    AppUpdateInfo info = newest->info;
    for (const HashedFile& file : release.downloads) info.downloadSizeBytes += file.length;
    keep(std::move(release));
    return info;
}

QFuture<AppUpdateProgress> DesktopUpdateService::startUpdate()
{
    std::optional<Release> release;
    {
        std::lock_guard lock(m_mutex);
        release = m_release;
    }
    if (!release)
        return QtFuture::makeExceptionalFuture<AppUpdateProgress>(Error("No update is available to install."));
    auto promise = std::make_shared<QPromise<AppUpdateProgress>>();
    QFuture<AppUpdateProgress> future = promise->future();
    promise->start();
    m_work.start([this, promise, release = std::move(*release)] {
        try {
            download(release, *promise);
        } catch (const Error& error) {
            promise->setException(error);
        } catch (const std::exception& error) {
            promise->setException(Error(error.what()));
        }
        promise->finish();
    });
    return future;
}

void DesktopUpdateService::download(const Release& release, QPromise<AppUpdateProgress>& promise)
{
    std::int64_t totalBytes = 0;
    for (const HashedFile& file : release.downloads) totalBytes += file.length;
    const std::string staging = fileio::joinPath(installationFolderOf(m_options), update::kStagingFolder);
    // Whatever an earlier update staged is not this one's: a restart must not apply it.
    QFile::remove(QString::fromStdString(fileio::joinPath(staging, update::kManifestName)));
    if (release.downloads.empty() || totalBytes == 0) {
        promise.addResult(AppUpdateProgress{1.0, ""});
        return;
    }
    update::requireInside(installationFolderOf(m_options), update::kStagingFolder);
    fileio::ensureFolder(staging, update::kStagingFolder);

    Progress progress(promise, static_cast<double>(totalBytes) / 1024.0);
    std::atomic_bool failed{false};
    std::mutex failureMutex;
    std::optional<Error> failure;
    std::vector<QFuture<void>> downloads;
    for (const HashedFile& file : release.downloads) {
        downloads.push_back(QtConcurrent::run(&m_downloads, [&, file] {
            if (failed) return;
            try {
                downloadFile(release.baseUrl, staging, file, progress, failed, m_stopping, m_options);
            } catch (const Error& error) {
                std::lock_guard lock(failureMutex);
                if (!failure) failure = error; // the first failure is the one told
                failed = true;
            } catch (const std::exception& error) {
                // Nothing may leave a task: the others still use this frame's progress and flags.
                std::lock_guard lock(failureMutex);
                if (!failure) failure = Error(error.what());
                failed = true;
            }
        }));
    }
    for (QFuture<void>& download : downloads) download.waitForFinished();
    if (failure) throw *failure;

    Json files = Json::array();
    for (const HashedFile& file : release.downloads)
        files.push_back(Json{{"path", file.path}, {"calculatedHash", file.calculatedHash}, {"length", file.length}});
    fileio::writeFileAtomically(fileio::joinPath(staging, update::kManifestName), prettyJson(Json{{"files", files}}),
                                update::kManifestName);
}

QFuture<void> DesktopUpdateService::restartToApplyUpdate()
{
    const std::string installation = installationFolderOf(m_options);
    const std::string manifest =
        fileio::joinPath(fileio::joinPath(installation, update::kStagingFolder), update::kManifestName);
    if (!fileio::isFile(manifest)) return QtFuture::makeExceptionalFuture(Error("No downloaded update to apply"));
    const QString helper = m_options.helperPath.empty()
                               ? QCoreApplication::applicationDirPath() + QStringLiteral("/velmora-update-helper")
                               : QString::fromStdString(m_options.helperPath);
    if (!QFileInfo(helper).isExecutable())
        return QtFuture::makeExceptionalFuture(Error("The update helper is missing: " + helper.toStdString()));
    const QStringList arguments{QString::number(QCoreApplication::applicationPid()),
                                QString::fromStdString(installation), QCoreApplication::applicationFilePath()};
    if (!QProcess::startDetached(helper, arguments))
        return QtFuture::makeExceptionalFuture(Error("Could not start the update helper"));
    if (m_options.quitApplication)
        m_options.quitApplication();
    else
        QMetaObject::invokeMethod(QCoreApplication::instance(), &QCoreApplication::quit, Qt::QueuedConnection);
    return QtFuture::makeReadyFuture();
}

} // namespace velmora
