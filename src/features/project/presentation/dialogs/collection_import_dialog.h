// The Import dialog: other clients' files and folders, picked, dropped or fetched by address, read on a worker and
// shown before anything is written; then one save, or for an OpenAPI document, its link and its change review.
#pragma once

#include "core/services/import/collection_import.h"
#include "features/project/presentation/dialogs/workspace_dialogs.h"
#include "features/project/presentation/widgets/page_dialog.h"

#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;

namespace velmora {

class VelmoraController;

struct ImportDialogHooks
{
    Questions questions; // the files and folders to read; whether an outside document is copied in
    ShowNotice notice;
    std::function<void()> reviewOpenApi; // once a document is linked: the review that imports it
};

class CollectionImportDialog final : public PageDialog
{
    Q_OBJECT
public:
    CollectionImportDialog(VelmoraController& controller, ImportDialogHooks hooks, QWidget* parent);
    ~CollectionImportDialog() override;

    /// Reads these files and folders, in place of what was read before, as if they had been picked.
    void readPaths(const QStringList& paths);
    /// Fetches the address and reads what it serves.
    void readAddress(const QString& address);

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void readOn(QString shown, std::function<CollectionImport(const ImportOptions&, const std::atomic_bool&)> reader);
    void importRead();
    void finish(QFuture<void> step);

    VelmoraController& m_controller;
    ImportDialogHooks m_hooks;
    QLabel* m_sources = nullptr;
    QLineEdit* m_address = nullptr;
    QCheckBox* m_onlyXhr = nullptr;
    QPlainTextEdit* m_preview = nullptr;
    QPushButton* m_import = nullptr;
    std::optional<CollectionImport> m_read;
    std::function<void()> m_reread;           // reads the current sources again, when an option changes
    std::shared_ptr<std::atomic_bool> m_stop; // ends the reading in flight
    int m_generation = 0;                     // only the newest reading is shown
};

/// The dialog's preview: each collection with its requests, the environments, an OpenAPI document and whether it
/// is copied in, and what will not carry over.
QString importPreview(const CollectionImport& imported, const std::string& projectPath);

/// The local files and folders a drag carries; empty when it carries anything else.
QStringList droppedPaths(const QMimeData* data);

} // namespace velmora
