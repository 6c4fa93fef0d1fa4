// The path is read into steps first, so that a malformed one is refused whole with the place of its fault, and
// only then walked over the index, one set of values per step.
#include "core/utilities/json_path.h"

#include <algorithm>
#include <charconv>

namespace velmora {
namespace {

// Selects values of a JsonIndex by a path such as $.items[0].name, and writes such a path for a
// given value. readSteps turns the text into Step records; selectJsonPath starts from the root and
// lets takeStep replace the current set of nodes with what each step reaches, so a step that
// matches nothing leaves the result empty. Values travel as node numbers, which ascend in document
// order; the sorting and the binary search here rely on that. jsonPathOf goes the other way,
// climbing from a node to the root.
struct Step
{
    // Every is the default, so both "*" branches can push a fresh Step without setting its kind.
    enum class Kind { Name, Item, Every } kind = Kind::Every;
    // Set by "..": the step is then tried on the value itself and on everything inside it.
    bool deep = false;
    std::string name;
    // Negative counts from the end of the array.
    long long item = 0;
};

struct Steps
{
    std::vector<Step> steps;
    // Not empty when reading stopped at a fault; steps then holds only what came before it and
    // must not be walked.
    std::string error;
};

bool isNameChar(char c)
{
    return c != '.' && c != '[' && c != ']' && c != ' ';
}

// Offsets count from 0 in the code but from 1 in the message.
std::string fault(std::string_view what, std::size_t at)
{
    return std::string(what) + " at character " + std::to_string(at + 1);
}

Steps readSteps(std::string_view path)
{
    Steps read;
    std::size_t at = 0;
    const auto name = [&](bool deep) {
        Step step;
        step.deep = deep;
        // "*" is a wildcard only as the first character; in "a*" it is part of the name.
        if (at < path.size() && path[at] == '*') {
            ++at;
            read.steps.push_back(step);
            return true;
        }
        const std::size_t start = at;
        while (at < path.size() && isNameChar(path[at])) ++at;
        if (at == start) {
            read.error = fault("A name is missing", start);
            return false;
        }
        step.kind = Step::Kind::Name;
        step.name = path.substr(start, at - start);
        read.steps.push_back(std::move(step));
        return true;
    };
    const auto bracket = [&](bool deep) {
        Step step;
        step.deep = deep;
        ++at; // '['
        if (at < path.size() && path[at] == '*') {
            ++at;
        } else if (at < path.size() && (path[at] == '\'' || path[at] == '"')) {
            const char quote = path[at++];
            step.kind = Step::Kind::Name;
            while (at < path.size() && path[at] != quote) {
                // A backslash makes the next character literal, whatever it is, so \' does not
                // close the quote and \n gives a plain n.
                if (path[at] == '\\' && at + 1 < path.size()) ++at;
                step.name += path[at++];
            }
            if (at == path.size()) {
                read.error = fault("A quote is not closed", at);
                return false;
            }
            ++at;
        } else {
            step.kind = Step::Kind::Item;
            // from_chars takes a minus sign but neither a plus nor leading spaces, and a number
            // too large for long long is refused like a missing one.
            const auto [end, error] = std::from_chars(path.data() + at, path.data() + path.size(), step.item);
            if (error != std::errc() || end == path.data() + at) {
                read.error = fault("An index, a quoted name or * is expected", at);
                return false;
            }
            at = static_cast<std::size_t>(end - path.data());
        }
        if (at >= path.size() || path[at] != ']') {
            read.error = fault("\"]\" is expected", at);
            return false;
        }
        ++at;
        read.steps.push_back(std::move(step));
        return true;
    };

    // The "$" is optional. An empty path or a lone "$" leaves no steps and so selects the root.
    if (at < path.size() && path[at] == '$') ++at;
    else if (at < path.size() && path[at] != '.' && path[at] != '[' && !name(false)) return read; // "data[*].name"
    while (at < path.size()) {
        if (path[at] == '[') {
            if (!bracket(false)) return read;
        } else if (path[at] == '.') {
            const bool deep = at + 1 < path.size() && path[at + 1] == '.';
            at += deep ? 2 : 1;
            if (deep && at < path.size() && path[at] == '[') {
                if (!bracket(true)) return read;
            } else if (!name(deep)) {
                return read;
            }
        } else {
            read.error = fault(std::string("Unexpected \"") + path[at] + '"', at);
            return read;
        }
    }
    return read;
}

// The values one step reaches from one value, not looking deeper.
void takeStep(const JsonIndex& index, std::uint32_t node, const Step& step, std::vector<std::uint32_t>& into)
{
    if (!index.isContainer(node)) return;
    const bool object = index.kind(node) == JsonIndex::Kind::Object;
    switch (step.kind) {
    case Step::Kind::Every: {
        const std::vector<std::uint32_t> children = index.children(node);
        into.insert(into.end(), children.begin(), children.end());
        return;
    }
    case Step::Kind::Name:
        if (!object) return;
        // The whole name is asked for, as memberName's default limit would cut a long one and it
        // would never compare equal. The index keeps repeated keys as separate nodes, so each of
        // them is taken.
        for (const std::uint32_t child : index.children(node))
            if (index.memberName(child, std::string::npos) == step.name) into.push_back(child);
        return;
    case Step::Kind::Item: {
        if (object) return;
        const long long count = index.childCount(node);
        // With 3 items, -1 becomes 2, the last one, while -4 becomes -1 and selects nothing.
        const long long item = step.item < 0 ? count + step.item : step.item;
        if (item < 0 || item >= count) return;
        into.push_back(index.children(node)[static_cast<std::size_t>(item)]);
        return;
    }
    }
}

bool isIdentifier(std::string_view name)
{
    if (name.empty() || (name[0] >= '0' && name[0] <= '9')) return false;
    return std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '$';
    });
}

} // namespace

JsonPathMatch selectJsonPath(const JsonIndex& index, std::string_view path)
{
    JsonPathMatch match;
    Steps read = readSteps(path);
    if (!read.error.empty()) {
        match.error = std::move(read.error);
        return match;
    }
    // Decided by the form of the path alone, not by how many values it finds.
    match.definite = std::none_of(read.steps.begin(), read.steps.end(),
                                  [](const Step& step) { return step.deep || step.kind == Step::Kind::Every; });
    std::vector<std::uint32_t> current{JsonIndex::kRoot};
    for (const Step& step : read.steps) {
        std::vector<std::uint32_t> next;
        for (const std::uint32_t node : current) {
            if (!step.deep) {
                takeStep(index, node, step, next);
                continue;
            }
            // The value and every value inside it, which the nodes after it up to its end are.
            for (std::uint32_t inner = node; inner < index.end(node); ++inner) takeStep(index, inner, step, next);
        }
        // Deep steps can reach a value twice and out of order. In {"a":{"b":1},"c":2} the nodes
        // are a=1, b=2, c=3, and "$..*" collects 1, 3, 2; sorting restores document order and puts
        // duplicates side by side for unique.
        std::sort(next.begin(), next.end());
        next.erase(std::unique(next.begin(), next.end()), next.end());
        current = std::move(next);
    }
    match.nodes = std::move(current);
    return match;
}

// Steps are gathered from the value upwards and joined in reverse: for the 1 in {"a":[{"b c":1}]}
// they are ['b c'], [0], .a, giving $.a[0]['b c']. The root itself gives "$".
std::string jsonPathOf(const JsonIndex& index, std::uint32_t node)
{
    std::vector<std::string> steps;
    for (std::uint32_t at = node; at != JsonIndex::kRoot; at = index.parent(at)) {
        const std::uint32_t parent = index.parent(at);
        if (index.kind(parent) == JsonIndex::Kind::Object) {
            const std::string name = index.memberName(at, std::string::npos);
            // Stricter than isNameChar: a name such as "*" or an empty one would be misread or
            // refused after a dot, so it goes in quotes.
            if (isIdentifier(name)) {
                steps.push_back('.' + name);
                continue;
            }
            std::string quoted = "['";
            for (const char c : name) {
                // These two are escaped because the quoted form in readSteps ends at a bare quote
                // and drops a backslash.
                if (c == '\'' || c == '\\') quoted += '\\';
                quoted += c;
            }
            steps.push_back(quoted + "']");
        } else {
            const std::vector<std::uint32_t> siblings = index.children(parent);
            const auto position = std::lower_bound(siblings.begin(), siblings.end(), at) - siblings.begin();
            steps.push_back('[' + std::to_string(position) + ']');
        }
    }
    std::string path = "$";
    for (auto step = steps.rbegin(); step != steps.rend(); ++step) path += *step;
    return path;
}

} // namespace velmora
