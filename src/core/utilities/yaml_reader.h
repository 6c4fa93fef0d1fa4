// Turns YAML text into the same kind of tree the JSON reader builds, so later steps cannot tell them apart.
#pragma once

#include "core/utilities/document_tree.h"
#include "core/utilities/json.h"

#include <string>
#include <string_view>

namespace velmora {

/// One YAML document as a tree of objects (keys in their text form, in file order), arrays and scalars. Plain
/// scalars follow the YAML 1.2 core schema (null, booleans, integers, reals, else text); quoted and block scalars
/// are text. Aliases are expanded, each into a copy of its own. Throws FormatError, naming the line and column,
/// for malformed text, more than one document, a repeated key, nesting deeper than kMaxJsonDepth, an alias inside
/// the node it names (a cycle), more nodes than yamlNodeBudget allows (aliases included), or aliases that add more
/// than yamlAliasBudget bytes; the message says which limit was reached. Empty text gives null. An alias shares
/// the value its anchor names rather than copying it.
DocumentTree parseYamlDocument(std::string_view text);
/// The same as a JSON tree.
Json parseYaml(std::string_view text);

/// The most nodes a document of `textBytes` may expand to, aliases included: a few kilobytes of aliases can
/// otherwise ask for billions of copies. A node takes at least a byte of text and an alias's copies are bounded by
/// yamlAliasBudget, so a document of any size stays within one and a half nodes per byte; small ones get
/// kMinYamlNodes.
constexpr std::size_t kMinYamlNodes = 1'000'000;
constexpr std::size_t yamlNodeBudget(std::size_t textBytes)
{
    return textBytes + textBytes / 2 > kMinYamlNodes ? textBytes + textBytes / 2 : kMinYamlNodes;
}
/// The most bytes of text a document may expand to, aliases included: one long string aliased a million times
/// stays within the node budget.
constexpr std::size_t kMaxYamlTextBytes = 256 * 1024 * 1024;

/// What aliases may add to a document of `textBytes`, counting each copied node as kYamlAliasNodeBytes besides its
/// text: a few times the document, so that a small file cannot grow into a huge snapshot, and never less than
/// kMinYamlAliasBytes, which ordinary shared parts stay far below.
constexpr std::size_t kYamlAliasNodeBytes = 16;
constexpr std::size_t kMinYamlAliasBytes = 16 * 1024 * 1024;
constexpr std::size_t yamlAliasBudget(std::size_t textBytes)
{
    return textBytes * 8 > kMinYamlAliasBytes ? textBytes * 8 : kMinYamlAliasBytes;
}

/// A scalar's text form, as a key or a name: text as it is, numbers in decimal, true/false, "null".
std::string scalarText(const Json& value);

} // namespace velmora
