// Changing the workspace records.
#include "core/models/workspace_records.h"

namespace velmora {
namespace {

template <typename T> void apply(T& field, const std::optional<T>& change)
{
    if (change) field = *change;
}

} // namespace

RequestCollection RequestCollection::copyWith(const Changes& changes) const
{
    RequestCollection next = *this;
    apply(next.name, changes.name);
    apply(next.fileName, changes.fileName);
    apply(next.isExpanded, changes.isExpanded);
    apply(next.requests, changes.requests);
    return next;
}

EnvironmentFile EnvironmentFile::copyWith(const Changes& changes) const
{
    EnvironmentFile next = *this;
    apply(next.name, changes.name);
    apply(next.fileName, changes.fileName);
    apply(next.variables, changes.variables);
    return next;
}

AppSettings AppSettings::copyWith(const Changes& changes) const
{
    AppSettings next = *this;
    if (changes.clearLinkedOpenApiSpec) next.linkedOpenApiSpec.reset();
    else if (changes.linkedOpenApiSpec) next.linkedOpenApiSpec = changes.linkedOpenApiSpec;
    apply(next.selectedEnvironmentId, changes.selectedEnvironmentId);
    apply(next.leftPanelWidth, changes.leftPanelWidth);
    apply(next.rightPanelWidth, changes.rightPanelWidth);
    if (changes.lastOpenApiImportAt) next.lastOpenApiImportAt = changes.lastOpenApiImportAt;
    if (changes.lastOpenApiChangeDetectionAt) next.lastOpenApiChangeDetectionAt = changes.lastOpenApiChangeDetectionAt;
    return next;
}

ProjectWorkspace ProjectWorkspace::copyWith(const Changes& changes) const
{
    ProjectWorkspace next = *this;
    apply(next.settings, changes.settings);
    apply(next.environments, changes.environments);
    apply(next.collections, changes.collections);
    apply(next.history, changes.history);
    return next;
}

} // namespace velmora
