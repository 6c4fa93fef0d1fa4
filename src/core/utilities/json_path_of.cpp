// The path that names one value of a document, written as a person would type it: "$.data[2].id".
#include "core/utilities/json_path.h"

#include <algorithm>
#include <string>
#include <vector>

namespace velmora {
namespace {

// Climbs from a value to the root through parent links, collecting one step per level, then joins
// the steps in reverse behind "$". A member whose name passes the check here becomes ".name";
// other names, including empty ones and those starting with a digit, are quoted in brackets.
bool isIdentifier(std::string_view name)
{
    if (name.empty() || (name[0] >= '0' && name[0] <= '9')) return false;
    return std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '$';
    });
}

} // namespace

std::string jsonPathOf(const JsonIndex& index, std::uint32_t node)
{
    std::vector<std::string> steps;
    // The root adds no step, so its own path is just "$".
    for (std::uint32_t at = node; at != JsonIndex::kRoot; at = index.parent(at)) {
        const std::uint32_t parent = index.parent(at);
        if (index.kind(parent) == JsonIndex::Kind::Object) {
            const std::string name = index.memberName(at, std::string::npos);
            if (isIdentifier(name)) {
                steps.push_back('.' + name);
                continue;
            }
            std::string quoted = "['";
            for (const char c : name) {
                // Without the backslash, a quote inside the name would end it early: it's becomes
                // ['it\'s'].
                if (c == '\'' || c == '\\') quoted += '\\';
                quoted += c;
            }
            steps.push_back(quoted + "']");
        } else {
            const std::vector<std::uint32_t> siblings = index.children(parent);
            // The binary search needs the children in ascending node order; with siblings 4, 7, 9,
            // node 9 gives [2].
            const auto position = std::lower_bound(siblings.begin(), siblings.end(), at) - siblings.begin();
            steps.push_back('[' + std::to_string(position) + ']');
        }
    }
    std::string path = "$";
    // Steps were gathered innermost first: ".id", "[2]", ".data" become "$.data[2].id".
    for (auto step = steps.rbegin(); step != steps.rend(); ++step) path += *step;
    return path;
}

} // namespace velmora
