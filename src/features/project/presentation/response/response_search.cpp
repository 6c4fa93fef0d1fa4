// The response body's find and its path filter, both worked out off the UI thread for a large body.
#include "features/project/presentation/response/response_viewer.h"

#include "core/utilities/json_path.h"
#include "core/utilities/json_text.h"
#include "core/utilities/text_search.h"
#include "features/project/presentation/response/json_tree_view.h"
#include "features/project/presentation/widgets/find_bar.h"
#include "features/project/presentation/widgets/widget_tools.h"

#include <nlohmann/json.hpp>

#include <QLineEdit>
#include <QStackedWidget>
#include <QtConcurrent>

#include <algorithm>
#include <map>

namespace velmora {

// Works out the find's matches and the path filter's picked values, then hands both to the
// viewer's code and tree views. search() takes a snapshot of the shown text and its version,
// showFound() marks the matches, and step() walks the same list. applyFilter() wraps the text from
// filterByPath() as an analysis of its own, which showFilter() installs. The background jobs hold
// shared copies and not the viewer, so they can run on another thread. A late result is taken only
// if it still fits: a find by version and needle, a filter by the analysis it was picked from.
PathFilterResult filterByPath(const JsonIndex& index, std::string_view path)
{
    PathFilterResult result;
    JsonPathMatch match = selectJsonPath(index, path);
    if (!match.error.empty()) {
        result.error = std::move(match.error);
        return result;
    }
    result.values = match.nodes.size();
    // With no match the text stays empty and the count 0. The code below needs at least one node:
    // front() has nothing to return, and the closing bracket would overwrite the opening one.
    if (match.nodes.empty()) return result;
    std::string values;
    // A definite path names one place, so its value stands bare; other paths give an array even
    // for a single match.
    if (match.definite) {
        values = index.valueText(match.nodes.front());
    } else {
        values = "[";
        // Each value leaves a comma behind it, and the last comma then becomes the bracket: 1, 2
        // and 3 give "[1,2,3," and then "[1,2,3]".
        for (const std::uint32_t node : match.nodes) values.append(index.valueText(node)).push_back(',');
        values.back() = ']';
    }
    std::optional<std::string> pretty = layoutJsonText(values);
    // If the layout gives nothing, the joined text is shown as it is.
    result.text = SharedText(pretty ? *pretty : values);
    return result;
}

void ResponseViewer::openFind()
{
    if (!m_result) return;
    // search() looks at tab 0 alone, so the find would have nothing to work on from another tab.
    if (m_tab != 0) selectTab(0);
    m_find->open();
}

void ResponseViewer::search()
{
    // A search that is already running goes on, but its cancelled future makes the finished
    // handler drop the result, also when this call returns early.
    m_finding.cancel();
    const QByteArray needle = m_find->text().toUtf8();
    const int page = m_stack->currentIndex();
    const bool searchable = m_tab == 0 && m_analysis && (page == CodePage || page == TreePage);
    if (needle.isEmpty() || !searchable) {
        m_found = Found{};
        // The empty result carries the current version, so showContent() does not ask for the same
        // search again.
        m_found.version = m_shownVersion;
        return showFound();
    }
    // What is searched: the text on screen, or the body behind the tree, whose matches are then placed in values.
    const bool tree = page == TreePage;
    const SharedText text = tree ? m_analysis->body : m_code->rows().text();
    std::shared_ptr<const JsonIndex> json = tree ? m_analysis->json : nullptr;
    // The version is captured now, so a result that arrives after the view has changed can be told
    // apart.
    auto work = [text, json, needle, version = m_shownVersion] {
        Found found;
        found.version = version;
        found.needle = needle;
        found.tree = json != nullptr;
        found.offsets = findAll(
            text.view(), std::string_view(needle.constData(), static_cast<std::size_t>(needle.size())), kMaxMatches);
        // A full list may have been cut at the limit, so the count is passed on as a lower bound.
        found.atLeast = found.offsets.size() == kMaxMatches;
        if (json) {
            found.nodes.reserve(found.offsets.size());
            // nodes runs parallel to offsets, so one match number serves both; two matches in one
            // value give the same node twice.
            for (const std::size_t offset : found.offsets) found.nodes.push_back(json->nodeAt(offset));
            found.marked = found.nodes;
            // unique() drops only neighbours, hence the sort: nodes 5, 2, 5 become the marks 2, 5.
            std::sort(found.marked.begin(), found.marked.end());
            found.marked.erase(std::unique(found.marked.begin(), found.marked.end()), found.marked.end());
        }
        return found;
    };
    if (text.size() > kBackgroundBytes) return m_finding.setFuture(QtConcurrent::run(std::move(work)));
    m_found = work();
    showFound();
}

void ResponseViewer::showFound()
{
    m_foundCurrent = -1;
    // Offsets found behind the tree count in the body and not in the code view's rows, so the code
    // view gets none of them.
    m_code->setMatches(m_found.tree ? std::vector<std::size_t>() : m_found.offsets,
                       static_cast<std::size_t>(m_found.needle.size()));
    if (JsonTreeModel* model = m_tree->jsonModel()) model->setMarks(m_found.marked, JsonIndex::kNone);
    m_find->setCount(-1, m_found.offsets.size(), m_found.atLeast);
    // No match is current yet, so this step lands on the first.
    if (!m_found.offsets.empty()) step(1);
}

void ResponseViewer::step(int direction)
{
    const auto count = static_cast<int>(m_found.offsets.size());
    // Matches of an earlier text would point at the wrong places in the one now shown.
    if (count == 0 || m_found.version != m_shownVersion) return;
    // Wraps at both ends: with 5 matches, back from 0 gives (0 - 1 + 5) % 5 = 4. With none
    // current, forward starts at 0 and back at 4.
    m_foundCurrent =
        m_foundCurrent < 0 ? (direction > 0 ? 0 : count - 1) : (m_foundCurrent + direction + count) % count;
    const auto current = static_cast<std::size_t>(m_foundCurrent);
    if (m_found.tree) {
        m_tree->showNode(m_found.nodes[current]);
        if (JsonTreeModel* model = m_tree->jsonModel()) model->setMarks(m_found.marked, m_found.nodes[current]);
    } else {
        m_code->showMatch(current);
    }
    m_find->setCount(m_foundCurrent, m_found.offsets.size(), m_found.atLeast);
}

void ResponseViewer::setPathFilter(const QString& path)
{
    // Setting an equal text would still move the field's cursor and clear its undo history.
    if (m_filterField->text() != path) m_filterField->setText(path);
    applyFilter();
}

void ResponseViewer::applyFilter()
{
    m_filterPause->stop();
    m_filtering.cancel();
    const std::string path = m_filterField->text().trimmed().toStdString();
    if (path.empty() || !m_analysis || !m_analysis->json) {
        FilterOutcome none;
        // An outcome without a shown body removes the filter; it names the current analysis so
        // that showFilter() accepts it.
        none.from = m_analysis;
        return showFilter(none);
    }
    auto work = [analysis = m_analysis, path] {
        FilterOutcome outcome;
        outcome.from = analysis;
        PathFilterResult picked = filterByPath(*analysis->json, path);
        if (!picked.error.empty()) {
            outcome.status = QStringLiteral("Not a path: ") + fromUtf8(picked.error);
            // The outcome has no shown body, so the whole body comes back with the message beside
            // it.
            outcome.bad = true;
            return outcome;
        }
        outcome.status = picked.values == 0   ? QStringLiteral("No values match")
                         : picked.values == 1 ? QStringLiteral("1 value")
                                              : QString::number(picked.values) + QStringLiteral(" values");
        // Made even when nothing matched, so the view goes blank then instead of falling back to
        // the whole body.
        auto shown = std::make_shared<BodyAnalysis>();
        shown->body = picked.text;
        shown->rows = TextRows::of(picked.text, true);
        outcome.shown = std::move(shown);
        return outcome;
    };
    if (m_analysis->body.size() > kBackgroundBytes) return m_filtering.setFuture(QtConcurrent::run(std::move(work)));
    showFilter(work());
}

void ResponseViewer::showFilter(const FilterOutcome& outcome)
{
    if (outcome.from != m_analysis) return; // picked from an earlier body
    m_filtered = outcome.shown;
    // Remembers which body the filtered text came from, so releaseViewsOtherThan() can let go of
    // both together.
    m_filteredFrom = outcome.shown ? m_analysis : nullptr;
    m_filterStatus->setText(outcome.status);
    if (m_filterStatus->property("bad").toBool() != outcome.bad) {
        m_filterStatus->setProperty("bad", outcome.bad);
        repolish(m_filterStatus);
    }
    showContent();
}

QString ResponseViewer::filterStatus() const
{
    return m_filterStatus->text();
}

QString ResponseViewer::copiedText() const
{
    if (!m_result) return {};
    // The copy follows the view: the filtered values come first, then the received text in mode 1,
    // then the formatted form.
    if (m_filtered) return fromUtf8(m_filtered->rows.text());
    if (m_mode == 1 && !m_result->received.empty()) return fromUtf8(m_result->received);
    // A large JSON body is kept only as it came, and the tree is its formatted form: written out for the copy,
    // or, without the memory for that, copied as it came.
    try {
        if (m_mode == 0 && m_result->received.empty() && m_analysis && m_analysis->json)
            if (std::optional<PrettyText> pretty = writePrettyText(m_result->body.view(), std::size_t(-1)))
                return fromUtf8(pretty->text.view());
    } catch (const std::bad_alloc&) {
    }
    return fromUtf8(m_result->body);
}

} // namespace velmora
