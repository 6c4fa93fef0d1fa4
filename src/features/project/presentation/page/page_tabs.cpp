// The page's tabs across projects and runs: kept drafts restored and written, unsaved tabs asked about before a
// project is left, and a tab closed.
#include "features/project/presentation/page/velmora_home_page.h"

#include "core/services/storage/draft_store.h"
#include "features/project/presentation/page/toast.h"

#include <QPointer>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <functional>
#include <tuple>

namespace velmora {

namespace {

QFuture<void> nothing()
{
    return QtFuture::makeReadyFuture();
}

} // namespace

void VelmoraHomePage::restoreKeptTabs(const std::optional<ProjectWorkspace>& workspace)
{
    if (!workspace) {
        m_tabsProjectPath.reset();
        return;
    }
    if (m_tabsProjectPath == workspace->rootPath) return;
    m_tabsProjectPath = workspace->rootPath;
    m_drafts.clear();
    const std::optional<Json> kept = m_draftStore->load(workspace->rootPath);
    if (!kept) return;
    const std::optional<std::string> selected = m_drafts.restore(*kept, *workspace);
    if (!selected || selected == m_state.selectedRequestId) return;
    const std::optional<std::string> collectionId = m_drafts.collectionOfTab(*workspace, *selected);
    if (!collectionId) return;
    // Selecting publishes a new state: not while this one is being drawn.
    QMetaObject::invokeMethod(
        this,
        [this, collectionId = *collectionId, id = *selected, root = workspace->rootPath] {
            if (m_state.workspace && m_state.workspace->rootPath == root) m_controller.selectRequest(collectionId, id);
        },
        Qt::QueuedConnection);
}

void VelmoraHomePage::keepTabsNow()
{
    m_keepTabsTimer->stop();
    if (!m_tabsProjectPath || !m_state.workspace || m_state.workspace->rootPath != *m_tabsProjectPath) return;
    try {
        m_draftStore->saveNow(*m_tabsProjectPath, m_drafts.toJson(*m_state.workspace, m_state.selectedRequestId));
    } catch (const std::exception& error) {
        qWarning().noquote() << "Velmora: the open drafts could not be kept:" << error.what();
    }
}

QFuture<void> VelmoraHomePage::saveTabs(const std::vector<std::string>& ids)
{
    if (!m_state.workspace) return nothing();
    QList<QFuture<void>> saves;
    for (const std::string& id : ids) {
        const VelmoraRequest* draft = m_drafts.draft(id);
        if (!draft) continue;
        if (const auto collectionId = m_drafts.unsavedCollection(id))
            saves.append(m_controller.saveRequestInto(*draft, *collectionId));
        else
            saves.append(m_controller.saveRequest(*draft));
    }
    if (saves.isEmpty()) return nothing();
    return QtFuture::whenAll(saves.begin(), saves.end()).then(this, [](const QList<QFuture<void>>& done) {
        for (QFuture<void> save : done) save.waitForFinished(); // rethrows the first failure
    });
}

void VelmoraHomePage::settleTabs(const std::vector<std::string>& ids, std::function<void()> proceed)
{
    if (ids.empty() || !m_state.workspace) {
        proceed();
        return;
    }
    QStringList names;
    for (const std::string& id : ids)
        if (const VelmoraRequest* draft = m_drafts.draft(id)) names << QString::fromStdString(draft->name);
    const SaveChoice choice = m_questions.saveChoice(this, names);
    if (choice == SaveChoice::Cancel) return;
    if (choice == SaveChoice::DontSave) {
        proceed();
        return;
    }
    QPointer<VelmoraHomePage> page(this);
    saveTabs(ids).then(this, [proceed] { proceed(); }).onFailed(this, [this, page](const std::exception& error) {
        // Nothing is left behind unsaved: the user still has the drafts and is told why.
        if (page) m_toast->present(QStringLiteral("Could not save: ") + QString::fromUtf8(error.what()));
    });
}

void VelmoraHomePage::leaveProject(std::function<void()> proceed)
{
    if (!m_state.workspace) {
        proceed();
        return;
    }
    settleTabs(m_drafts.unsavedTabs(*m_state.workspace), [this, proceed = std::move(proceed)] {
        // Whatever was not saved was let go: the kept tabs come back without it next time.
        if (m_state.workspace)
            for (const std::string& id : m_drafts.unsavedTabs(*m_state.workspace))
                m_drafts.close(id, std::nullopt, *m_state.workspace);
        keepTabsNow();
        proceed();
    });
}

void VelmoraHomePage::closeRequestTab(const std::string& id)
{
    if (!m_state.workspace) return;
    if (m_drafts.hasUnsavedChanges(id, *m_state.workspace)) {
        settleTabs({id}, [this, id] {
            if (!m_state.workspace) return;
            // A request saved for the first time has its tab under the same id; an unsaved one just goes.
            const TabSelection next = m_drafts.close(id, m_state.selectedRequestId, *m_state.workspace);
            if (next.select)
                m_controller.selectRequest(next.select->first, next.select->second);
            else if (next.clearSelection)
                m_controller.clearSelectedRequest();
            else
                render(m_state);
        });
        return;
    }
    // A new selection is published (and drawn) at once; drawing before it would open the closed tab again.
    const TabSelection next = m_drafts.close(id, m_state.selectedRequestId, *m_state.workspace);
    if (next.select)
        m_controller.selectRequest(next.select->first, next.select->second);
    else if (next.clearSelection)
        m_controller.clearSelectedRequest();
    else
        render(m_state);
}

} // namespace velmora
