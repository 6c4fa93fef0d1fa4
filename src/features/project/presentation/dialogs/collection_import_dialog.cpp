// The Import dialog: picking, reading on a worker, the review and the one save.
#include "features/project/presentation/dialogs/collection_import_dialog.h"

#include "core/errors.h"
#include "core/services/storage/file_io.h"
#include "core/utilities/velmora_utils.h"
#include "features/project/application/velmora_controller.h"
#include "features/project/presentation/widgets/widget_tools.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QtConcurrent>

#include <nlohmann/json.hpp>

namespace velmora {
namespace {

// Lets the user pick files, a folder or an address, reads them on a worker thread, shows what was
// found and saves it only when Import is pressed. Each source goes through readOn(), which
// discards the previous result, starts the reader and leaves either a preview with m_read filled
// or an error with m_read empty. importRead() then works from m_read, and finish() closes the
// dialog or reports the failure. A stop flag and a generation number keep an abandoned read from
// showing up in place of a newer one.
QString plural(std::size_t count, const char* one, const char* many)
{
    return QString::number(count) + u' ' + QString::fromLatin1(count == 1 ? one : many);
}

} // namespace

// Builds text only and changes nothing. A collection with three requests in one folder reads
// "Name: 3 requests in 1 folder", and the folder part is left out when there are none.
// `projectPath` serves to tell whether an OpenAPI document would have to be copied in, the same
// test importRead() makes before asking.
QString importPreview(const CollectionImport& imported, const std::string& projectPath)
{
    QStringList lines;
    for (const ImportedCollection& collection : imported.collections)
        lines << fromUtf8(collection.name) + QStringLiteral(": ") +
                     plural(collection.requests.size(), "request", "requests") +
                     (collection.folders.empty()
                          ? QString()
                          : QStringLiteral(" in ") + plural(collection.folders.size(), "folder", "folders"));
    if (!imported.environments.empty()) {
        QStringList names;
        for (const ImportedEnvironment& environment : imported.environments) names << fromUtf8(environment.name);
        lines << QStringLiteral("Environments: ") + names.join(QStringLiteral(", "));
    }
    if (const std::size_t globals = imported.globals.get().size(); globals > 0)
        lines << QStringLiteral("Globals: ") + plural(globals, "variable", "variables") +
                     QStringLiteral(", kept as yours in every project");
    for (const OpenApiSource& document : imported.openApi) {
        // A document without a title goes by its file name alone; otherwise both are shown, as in
        // "Pets (pets.yaml)".
        const QString title = document.title.empty()
                                  ? fromUtf8(document.fileName)
                                  : fromUtf8(document.title) + " (" + fromUtf8(document.fileName) + ")";
        lines << QStringLiteral("OpenAPI document: ") + title + QStringLiteral(", ") +
                     plural(document.operations, "operation", "operations");
        lines << (openApiNeedsCopy(document, projectPath)
                      ? QStringLiteral("  Not in the project: Import asks to copy it in as ") +
                            fromUtf8(document.fileName) + QStringLiteral(",\n  then links it and shows its changes.")
                      : QStringLiteral("  Import links it to the project and shows its changes."));
    }
    if (const std::vector<std::string> files = imported.bodyFiles(); !files.empty()) {
        // A file outside the project goes only once the user allows it, but where each points is seen here first.
        lines << QString() << QStringLiteral("Files sent as bodies:");
        for (const std::string& file : files) lines << QStringLiteral("  ") + fromUtf8(file);
    }
    if (!imported.notCarried.empty()) {
        lines << QString() << QStringLiteral("Not carried over:");
        for (const std::string& missing : imported.notCarried) lines << QStringLiteral("  ") + fromUtf8(missing);
    }
    return lines.join(u'\n');
}

// All or nothing: a single address that is not a local file empties the result, so a mixed drop is
// refused as a whole instead of being read in part. An empty list is how both drag handlers
// recognise a drop they do not take.
QStringList droppedPaths(const QMimeData* data)
{
    QStringList paths;
    if (!data || !data->hasUrls()) return paths;
    for (const QUrl& url : data->urls()) {
        if (!url.isLocalFile()) return {};
        paths << url.toLocalFile();
    }
    return paths;
}

CollectionImportDialog::CollectionImportDialog(VelmoraController& controller, ImportDialogHooks hooks, QWidget* parent)
    : PageDialog(parent, QStringLiteral("Import"), "collectionImportDialog")
    , m_controller(controller)
    , m_hooks(std::move(hooks))
    , m_stop(std::make_shared<std::atomic_bool>(false))
{
    auto* intro = dimText(
        QStringLiteral("Postman collections, environments and globals, Insomnia exports, Bruno collection folders, HAR "
                       "recordings, "
                       "OpenAPI and Swagger documents, and files holding a cURL command: choose them, drop them here, "
                       "or give a document's address. Nothing is written until you choose Import."),
        this);
    intro->setWordWrap(true);
    auto* chooseFiles = new QPushButton(QStringLiteral("Choose Files…"), this);
    chooseFiles->setObjectName(QStringLiteral("chooseImportFiles"));
    auto* chooseFolder = new QPushButton(QStringLiteral("Choose Folder…"), this);
    chooseFolder->setObjectName(QStringLiteral("chooseImportFolder"));
    chooseFolder->setToolTip(QStringLiteral("A Bruno collection: the folder that holds bruno.json"));
    m_sources = dimText(QString(), this);
    m_sources->setObjectName(QStringLiteral("importFiles"));
    m_sources->setWordWrap(true);
    m_address = new QLineEdit(this);
    m_address->setObjectName(QStringLiteral("importAddress"));
    m_address->setAccessibleName(QStringLiteral("Address"));
    m_address->setPlaceholderText(QStringLiteral("Or an address: https://api.example.com/openapi.json"));
    auto* fetch = new QPushButton(QStringLiteral("Fetch"), this);
    fetch->setObjectName(QStringLiteral("fetchImportAddress"));
    fetch->setEnabled(false);
    // Enter in the address fetches it; no button of the dialog takes Enter for itself.
    for (QPushButton* button : {chooseFiles, chooseFolder, fetch}) button->setAutoDefault(false);
    m_onlyXhr =
        new QCheckBox(QStringLiteral("From a HAR, only the requests a page's scripts made (XHR and fetch)"), this);
    m_onlyXhr->setObjectName(QStringLiteral("importOnlyXhr"));
    m_preview = new QPlainTextEdit(this);
    m_preview->setObjectName(QStringLiteral("importPreview"));
    m_preview->setAccessibleName(QStringLiteral("What will be imported"));
    m_preview->setReadOnly(true);
    m_preview->setFont(monospaceFont(13));
    m_preview->setPlaceholderText(QStringLiteral("Drop files or a folder here"));
    m_preview->setAcceptDrops(false); // the dialog takes the drop, not the text

    content()->setSpacing(8);
    content()->addWidget(intro);
    auto* picks = new QHBoxLayout();
    picks->addWidget(chooseFiles);
    picks->addWidget(chooseFolder);
    picks->addWidget(m_sources, 1);
    content()->addLayout(picks);
    auto* address = new QHBoxLayout();
    address->addWidget(m_address, 1);
    address->addWidget(fetch);
    content()->addLayout(address);
    content()->addWidget(m_onlyXhr);
    content()->addWidget(m_preview, 1);
    connect(addButton(QStringLiteral("Cancel")), &QPushButton::clicked, this, &QDialog::close);
    m_import = addButton(QStringLiteral("Import"), true);
    m_import->setEnabled(false);
    setAcceptDrops(true);

    connect(chooseFiles, &QPushButton::clicked, this, [this] {
        const QStringList chosen =
            m_hooks.questions.files(this, QStringLiteral("Choose the files to import"),
                                    QStringLiteral("Exports (*.json *.yaml *.yml *.har *.txt *.sh);;All files (*)"));
        // A cancelled picker returns an empty list, and whatever was read before stays ready to
        // import.
        if (!chosen.isEmpty()) readPaths(chosen);
    });
    connect(chooseFolder, &QPushButton::clicked, this, [this] {
        const QString chosen = m_hooks.questions.folder(this, QStringLiteral("Choose a Bruno collection's folder"));
        if (!chosen.isEmpty()) readPaths({chosen});
    });
    connect(m_address, &QLineEdit::textChanged, this,
            [fetch](const QString& text) { fetch->setEnabled(isImportUrl(text.trimmed().toStdString())); });
    // The address is tested again because Enter in the field arrives here even while the Fetch
    // button is disabled.
    const auto fetchAddress = [this] {
        if (isImportUrl(m_address->text().trimmed().toStdString())) readAddress(m_address->text().trimmed());
    };
    connect(fetch, &QPushButton::clicked, this, fetchAddress);
    connect(m_address, &QLineEdit::returnPressed, this, fetchAddress);
    // The choice is applied during reading, so a change means reading the same source again. Until
    // a source has been picked m_reread is empty and there is nothing to repeat.
    connect(m_onlyXhr, &QCheckBox::toggled, this, [this] {
        if (m_reread) m_reread();
    });
    connect(m_import, &QPushButton::clicked, this, &CollectionImportDialog::importRead);
    setMinimumSize(720, 540); // room for the preview's lines, however the dialog is shown
}

// Only raises the flag and does not wait. The worker holds its own share of the flag, and the
// watcher is a child of the dialog, so no result is delivered to a dialog that is gone.
CollectionImportDialog::~CollectionImportDialog()
{
    m_stop->store(true); // a fetch still running ends at once
}

// The whole read is stored as m_reread so that the checkbox can repeat it with new options. The
// reader copies the paths and does not capture the dialog, since it runs on another thread. The
// files are merged into one import; if one of them throws, the entire read fails and nothing from
// the others is offered.
void CollectionImportDialog::readPaths(const QStringList& paths)
{
    QStringList names;
    for (const QString& path : paths) names << QFileInfo(path).fileName();
    m_reread = [this, paths, names] {
        readOn(names.join(QStringLiteral(", ")), [paths](const ImportOptions& options, const std::atomic_bool&) {
            CollectionImport all;
            for (const QString& path : paths)
                all.append(readImportFile(path.toStdString(), options, &VelmoraController::newId));
            return all;
        });
    };
    m_reread();
}

// Works like readPaths(), except that this reader passes on the stop flag, so a newer read or
// closing the dialog can interrupt it.
void CollectionImportDialog::readAddress(const QString& address)
{
    m_reread = [this, address] {
        readOn(address, [url = address.toStdString()](const ImportOptions& options, const std::atomic_bool& stop) {
            return readImportUrl(url, options, &VelmoraController::newId, stop);
        });
    };
    m_reread();
}

void CollectionImportDialog::readOn(
    QString shown, std::function<CollectionImport(const ImportOptions&, const std::atomic_bool&)> reader)
{
    m_sources->setText(shown);
    // The old result goes and Import is disabled before the new read starts, so the button cannot
    // save the previous source under the new source's name.
    m_read.reset();
    m_import->setEnabled(false);
    m_preview->setPlainText(QStringLiteral("Reading…"));
    // The old worker is told to stop, then the new one gets a flag of its own. Clearing the shared
    // flag instead could let the old worker miss the request.
    m_stop->store(true);
    m_stop = std::make_shared<std::atomic_bool>(false);
    // A worker can finish although it was told to stop. If read 1 is a slow address and the user
    // then picks a file as read 2, the late result of read 1 no longer matches m_generation and is
    // dropped.
    const int generation = ++m_generation;
    // The checkbox is read here, on the interface's thread, because widgets must not be touched
    // from the worker.
    const ImportOptions options{.onlyXhr = m_onlyXhr->isChecked()};
    // A collection of thousands of requests, or a document on a slow server, takes a while: a worker reads it
    // while the window goes on.
    using Outcome = std::pair<std::optional<CollectionImport>, QString>;
    auto* reading = new QFutureWatcher<Outcome>(this);
    connect(reading, &QFutureWatcherBase::finished, this, [this, reading, generation] {
        // Scheduled before the generation check, so that the watcher of an outdated read is
        // released too.
        reading->deleteLater();
        if (generation != m_generation) return; // read something else since
        auto [all, problem] = reading->result();
        // Turned into an ordinary failure, with m_read left empty, so importRead() can rely on
        // there being at most one document.
        if (all && all->openApi.size() > 1) {
            all.reset();
            problem = QStringLiteral("a project links one OpenAPI document: import them one at a time");
        }
        const std::string root =
            m_controller.state().workspace ? m_controller.state().workspace->rootPath : std::string();
        m_preview->setPlainText(all ? importPreview(*all, root)
                                    : QStringLiteral("Nothing can be imported: ") + problem);
        m_read = std::move(all);
        m_import->setEnabled(m_read.has_value());
    });
    // Started after the signal is connected, so a quick read cannot finish unnoticed. Everything
    // thrown is turned into text on the worker, which means result() above does not throw in the
    // handler.
    reading->setFuture(QtConcurrent::run([reader = std::move(reader), options, stop = m_stop, shown]() -> Outcome {
        try {
            return {reader(options, *stop), QString()};
        } catch (...) {
            return {std::nullopt, fromUtf8(failureMessage(std::current_exception(), "read " + shown.toStdString()))};
        }
    }));
}

// Without an OpenAPI document this is a single save. With one, the steps run in order: ask, copy
// the document, link it, save the collections if there are any, then open the review. Declining
// the copy returns before anything is written and leaves the dialog as it was.
void CollectionImportDialog::importRead()
{
    if (!m_read || !m_controller.state().workspace) return;
    // A copy, because the later steps run after this method has returned and may outlive the
    // dialog along with m_read.
    const CollectionImport imported = *m_read;
    if (imported.openApi.empty()) return finish(m_controller.importCollections(imported));
    const ProjectWorkspace& workspace = *m_controller.state().workspace;
    const OpenApiSource document = imported.openApi.front();
    if (openApiNeedsCopy(document, workspace.rootPath) &&
        !(m_hooks.questions.confirm(
            this,
            QStringLiteral("Copy %1 into the project? The project links and reads its own copy.")
                .arg(fromUtf8(document.fileName)),
            QStringLiteral("Copy"))))
        return;
    // The copy is written on a worker: a document can be large. Then the link, the collections, and the review.
    const bool collections =
        !imported.collections.empty() || !imported.environments.empty() || !imported.globals.get().empty();
    // The steps below capture the controller and not the dialog, so closing the window does not
    // cut the chain short. The controller must therefore outlive the whole import.
    VelmoraController* controller = &m_controller;
    auto placed =
        QtConcurrent::run([document, root = workspace.rootPath, linked = workspace.settings.linkedOpenApiSpec] {
            return placeOpenApiDocument(document, root, linked);
        });
    // Each unwrap() makes the chain wait for the inner future instead of merely for its creation.
    // A failure in any step skips the ones after it, the review included, and arrives at the
    // failure handler in finish().
    finish(placed
               .then(QCoreApplication::instance(),
                     [controller, imported, collections](const std::string& relative) {
                         return controller->linkOpenApiSpec(relative)
                             .then(QCoreApplication::instance(),
                                   [controller, imported, collections] {
                                       return collections ? controller->importCollections(imported)
                                                          : QtFuture::makeReadyFuture();
                                   })
                             .unwrap();
                     })
               .unwrap()
               .then(QCoreApplication::instance(), [review = m_hooks.reviewOpenApi] {
                   if (review) review();
               }));
}

// Import stays disabled while the step runs, so it cannot be started twice. On success the dialog
// closes; on failure it stays open with the button enabled again and m_read untouched, so the user
// can retry.
void CollectionImportDialog::finish(QFuture<void> step)
{
    m_import->setEnabled(false);
    // The continuations run in the application object's context and can fire after the dialog has
    // been destroyed; the guarded pointer is null by then, and both of them do nothing.
    const QPointer<CollectionImportDialog> self(this);
    step.then(QCoreApplication::instance(),
              [self] {
                  if (self) self->close();
              })
        .onFailed(QCoreApplication::instance(), [self, notice = m_hooks.notice] {
            if (!self) return;
            self->m_import->setEnabled(true);
            // current_exception() works here because Qt calls this handler while the failure is
            // being handled. The message names the source through the m_sources text that readOn()
            // set.
            const std::string why =
                failureMessage(std::current_exception(), "import " + self->m_sources->text().toStdString());
            if (notice) notice(QStringLiteral("Could not import: ") + QString::fromStdString(why));
        });
}

// A drag that is not accepted here gets no drop event, so text or web links dragged over the
// dialog are turned away before they are released.
void CollectionImportDialog::dragEnterEvent(QDragEnterEvent* event)
{
    if (!droppedPaths(event->mimeData()).isEmpty()) event->acceptProposedAction();
}

void CollectionImportDialog::dropEvent(QDropEvent* event)
{
    const QStringList paths = droppedPaths(event->mimeData());
    if (paths.isEmpty()) return;
    event->acceptProposedAction();
    // A drop takes the same route as the file picker and replaces whatever was read before.
    readPaths(paths);
}

} // namespace velmora
