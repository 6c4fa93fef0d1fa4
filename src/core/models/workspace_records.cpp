// Changing the workspace records.
#include "core/models/workspace_records.h"

#include "core/models/changes.h"

namespace velmora {

using changes::apply;
using changes::applyOptional;

// Makes changed copies of the workspace's records and works out the values an environment has in
// effect. Each copyWith copies the record, lays the given changes over it and returns the result,
// so a holder of the old record sees no change. Lists and maps are replaced whole, so a caller who
// changes one element passes the complete new collection.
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
    apply(next.currentValues, changes.currentValues);
    return next;
}

// Lays the current values over the variables, name by name. With variables host=a, port=1 and a
// current port=2 the result is host=a, port=2. A name found only among the current values is
// added, and an empty current value still replaces the variable's.
JsonValue EnvironmentFile::values() const
{
    if (currentValues.get().empty()) return variables;
    Json values = variables.get();
    for (const auto& [name, value] : currentValues.get().items()) values[name] = value;
    return JsonValue(std::move(values));
}

AppSettings AppSettings::copyWith(const Changes& changes) const
{
    AppSettings next = *this;
    // The clear flag is what removes the link, since an unset change means "leave it as it is".
    applyOptional(next.linkedOpenApiSpec, changes.linkedOpenApiSpec, changes.clearLinkedOpenApiSpec);
    apply(next.selectedEnvironmentId, changes.selectedEnvironmentId);
    apply(next.leftPanelWidth, changes.leftPanelWidth);
    apply(next.rightPanelWidth, changes.rightPanelWidth);
    applyOptional(next.lastOpenApiImportAt, changes.lastOpenApiImportAt);
    applyOptional(next.lastOpenApiChangeDetectionAt, changes.lastOpenApiChangeDetectionAt);
    apply(next.requestTimeouts, changes.requestTimeouts);
    apply(next.secretVariables, changes.secretVariables);
    apply(next.openApiFolderPerTag, changes.openApiFolderPerTag);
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
