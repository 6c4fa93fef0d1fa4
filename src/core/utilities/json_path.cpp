// The path is read into steps first, so that a malformed one is refused whole with the place of its fault, and
// only then walked over the index, one set of values per step. A filter's expression is read into a small tree the
// same way, its paths being steps again.
#include "core/utilities/json_path.h"

#include <algorithm>
#include <charconv>
#include <memory>
#include <optional>

namespace velmora {
namespace {

// Turns a JSON path into steps and then follows them over a JsonIndex to the nodes they reach.
// PathReader moves one cursor over the text by recursive descent and gives either all the steps or
// an error. Walker starts from the root and replaces its set of nodes at each step. The types are
// recursive: a filter step holds an expression, whose operands hold steps of their own, so reading
// and walking both re-enter themselves for filters. The error has to be checked before walking,
// because a failed read carries no steps and would otherwise select the root.
struct Expression;

// The kind decides which fields count: name for Name, item for Item, parts for Union, from, to and
// stride for Slice, filter for Filter. Every needs none of them, which is why a default step
// already means "*".
struct Step
{
    enum class Kind
    {
        Name,
        Item,
        Every,
        Union,
        Slice,
        Filter
    } kind = Kind::Every;
    // Set for "..": the step is then tried on the value itself and on every value inside it.
    // Walker::walk() handles this, and takeStep() ignores it.
    bool deep = false;
    std::string name;
    long long item = 0;
    std::vector<Step> parts; // a union's names and items
    // An empty bound was left out of the path; what it stands for depends on the sign of the
    // stride, so it cannot be filled in while reading.
    std::optional<long long> from;
    std::optional<long long> to;
    long long stride = 1;
    // A pointer, because Expression is still incomplete here and itself contains steps; copies of
    // a step share the same tree.
    std::shared_ptr<const Expression> filter;
};

// A side of a comparison: a path from the value tested ("@") or from the root ("$"), or a literal.
struct Operand
{
    // Chooses between steps and literal; absolute has a meaning only when this is true. A bare "@"
    // is a path with no steps and stands for the tested value itself.
    bool isPath = false;
    bool absolute = false;
    std::vector<Step> steps;
    Json literal;
};

// Or and And use left and right, Not uses only left, Compare uses a and b, and Test uses only a.
struct Expression
{
    enum class Kind
    {
        Or,
        And,
        Not,
        Compare,
        Test
    } kind = Kind::Test;
    std::string comparison; // "==", "!=", "<", "<=", ">", ">="
    std::shared_ptr<const Expression> left;
    std::shared_ptr<const Expression> right;
    Operand a;
    Operand b;
};

// A non-empty error means the read failed, and steps is then empty.
struct Steps
{
    std::vector<Step> steps;
    std::string error;
};

// Offsets count from 0 but the message counts from 1, so a fault at offset 0 is reported at
// character 1. The count is in bytes.
std::string fault(std::string_view what, std::size_t at)
{
    return std::string(what) + " at character " + std::to_string(at + 1);
}

// Each reading method leaves the cursor just after what it took. The path is held as a view, so
// its text must outlive the reader, and the cursor is not reset, so a reader serves one path.
class PathReader
{
public:
    explicit PathReader(std::string_view path)
        : m_path(path)
    {
    }

    Steps read()
    {
        // An empty path and "$" both give no steps, which selects the root. "data[*].name" gives
        // the steps Name "data", Every and Name "name".
        Steps read;
        if (more() && peek() == '$')
            ++m_at;
        else if (more() && peek() != '.' && peek() != '[') { // "data[*].name"
            Step step;
            if (!name(step, false)) return failed();
            read.steps.push_back(std::move(step));
        }
        if (!steps(read.steps, false)) return failed();
        // steps() stops without complaint at a character that starts no step, so leftovers are
        // caught here: "$a" fails with "Unexpected "a"" at character 2.
        if (more()) {
            m_error = fault(std::string("Unexpected \"") + peek() + '"', m_at);
            return failed();
        }
        return read;
    }

private:
    [[nodiscard]] bool more() const { return m_at < m_path.size(); }
    // Past the end this gives a NUL, which matches none of the characters tested for, so callers
    // can look ahead without a bounds check.
    [[nodiscard]] char peek(std::size_t ahead = 0) const
    {
        return m_at + ahead < m_path.size() ? m_path[m_at + ahead] : '\0';
    }
    Steps failed() { return Steps{{}, m_error}; }
    bool fail(std::string_view what)
    {
        // The first fault is kept, as it lies nearest the cause. Returning false lets a caller
        // report and leave in one statement.
        if (m_error.empty()) m_error = fault(what, m_at);
        return false;
    }
    void skipSpace()
    {
        while (more() && (peek() == ' ' || peek() == '\t' || peek() == '\n' || peek() == '\r')) ++m_at;
    }
    // Moves the cursor only on a match, so alternatives can be tried one after another from the
    // same place.
    bool take(std::string_view token)
    {
        if (m_path.substr(m_at, token.size()) != token) return false;
        m_at += token.size();
        return true;
    }

    // Steps as long as one follows. Inside an expression a path ends where the expression goes on.
    bool steps(std::vector<Step>& into, bool inExpression)
    {
        while (more()) {
            if (peek() == '[') {
                Step step;
                if (!bracket(step, false)) return false;
                into.push_back(std::move(step));
            } else if (peek() == '.') {
                const bool deep = peek(1) == '.';
                m_at += deep ? 2 : 1;
                Step step;
                // A bracket may follow ".." but not a single dot: "$..[0]" is read here, while
                // "$.[0]" goes on to name() and fails because the name is empty.
                if (deep && peek() == '[') {
                    if (!bracket(step, true)) return false;
                } else if (!name(step, deep, inExpression)) {
                    return false;
                }
                into.push_back(std::move(step));
            } else {
                // Not a fault by itself: in an expression an operator or a closing bracket may
                // follow, and the caller decides what is allowed.
                return true;
            }
        }
        return true;
    }

    bool name(Step& step, bool deep, bool inExpression = false)
    {
        step.deep = deep;
        // The kind stays Every, its default.
        if (peek() == '*') {
            ++m_at;
            return true;
        }
        const std::size_t start = m_at;
        // Outside a filter a name may contain operator characters. Inside one they end it, so
        // "@.price>40" yields the name "price" and leaves ">40" for the comparison.
        const auto ends = [inExpression](char c) {
            if (c == '.' || c == '[' || c == ']' || c == ' ') return true;
            return inExpression && std::string_view("=!<>&|()\t\n\r,").find(c) != std::string_view::npos;
        };
        while (more() && !ends(peek())) ++m_at;
        if (m_at == start) return fail("A name is missing");
        step.kind = Step::Kind::Name;
        step.name = m_path.substr(start, m_at - start);
        return true;
    }

    bool quoted(std::string& into)
    {
        const char quote = m_path[m_at++];
        while (more() && peek() != quote) {
            // A backslash makes the next character literal, so an escaped quote does not end the
            // text; "\n" gives the letter n, not a line break.
            if (peek() == '\\' && m_at + 1 < m_path.size()) ++m_at;
            into += m_path[m_at++];
        }
        if (!more()) return fail("A quote is not closed");
        ++m_at;
        return true;
    }

    // On failure, including a number too large for long long, neither the cursor nor the output
    // changes. Callers rely on this to treat a slice bound as optional.
    bool integer(std::optional<long long>& into)
    {
        long long value = 0;
        const auto [end, error] = std::from_chars(m_path.data() + m_at, m_path.data() + m_path.size(), value);
        if (error != std::errc() || end == m_path.data() + m_at) return false;
        m_at = static_cast<std::size_t>(end - m_path.data());
        into = value;
        return true;
    }

    // "[*]", "['name']", "[2]", "[0,'a']", "[1:3]", "[::-1]", "[?(@.price > 40)]".
    bool bracket(Step& step, bool deep)
    {
        step.deep = deep;
        ++m_at; // '['
        skipSpace();
        // The parentheses of "[?(...)]" belong to the expression and are read by unary(), so
        // "[?@.price > 40]" works as well.
        if (peek() == '?') {
            ++m_at;
            step.kind = Step::Kind::Filter;
            std::shared_ptr<const Expression> filter = disjunction();
            if (!filter) return false;
            step.filter = std::move(filter);
        } else if (!selectors(step)) {
            return false;
        }
        skipSpace();
        if (!more() || peek() != ']') return fail("\"]\" is expected");
        ++m_at;
        return true;
    }

    // Reads one or more selectors separated by commas. After a comma another one is required, so
    // "[0,]" is refused.
    bool selectors(Step& step)
    {
        std::vector<Step> parts;
        while (true) {
            Step part;
            if (peek() == '*') {
                ++m_at;
            } else if (peek() == '\'' || peek() == '"') {
                part.kind = Step::Kind::Name;
                if (!quoted(part.name)) return false;
            } else {
                std::optional<long long> first;
                const bool number = integer(first);
                // Tested before the number, because a slice may omit its start. For "[::-1]",
                // first and part.to stay empty and the stride becomes -1; for "[1:3]" they are 1
                // and 3 with the default stride of 1.
                if (peek() == ':') {
                    part.kind = Step::Kind::Slice;
                    part.from = first;
                    ++m_at;
                    integer(part.to);
                    if (peek() == ':') {
                        ++m_at;
                        std::optional<long long> stride;
                        if (integer(stride)) part.stride = *stride;
                    }
                } else if (number) {
                    part.kind = Step::Kind::Item;
                    part.item = *first;
                } else {
                    return fail("An index, a quoted name or * is expected");
                }
            }
            parts.push_back(std::move(part));
            skipSpace();
            if (peek() != ',') break;
            ++m_at;
            skipSpace();
        }
        // A lone selector becomes the step itself, so "[0]" is an Item and not a union of one,
        // which selectJsonPath() relies on when it sets definite.
        if (parts.size() == 1) {
            // The move overwrites the whole step, including the flag bracket() set, so the flag is
            // saved first and put back.
            const bool deep = step.deep;
            step = std::move(parts.front());
            step.deep = deep;
        } else {
            step.kind = Step::Kind::Union;
            step.parts = std::move(parts);
        }
        return true;
    }

    // Reads terms with next and joins them from the left: "a || b || c" becomes (a || b) || c.
    // With no token after the first term, that term is returned unwrapped. Null means a fault has
    // already been recorded.
    std::shared_ptr<const Expression> joined(Expression::Kind kind, std::string_view token,
                                             std::shared_ptr<const Expression> (PathReader::*next)())
    {
        std::shared_ptr<const Expression> left = (this->*next)();
        while (left) {
            skipSpace();
            if (!take(token)) return left;
            // A chain of terms is a tree as deep as it is long, walked and freed by recursion: its length is bounded.
            if (++m_terms > kMaxTerms) {
                fail("The expression has too many terms");
                return nullptr;
            }
            std::shared_ptr<const Expression> right = (this->*next)();
            if (!right) return nullptr;
            auto both = std::make_shared<Expression>();
            both->kind = kind;
            both->left = std::move(left);
            both->right = std::move(right);
            left = std::move(both);
        }
        return left;
    }
    // The loosest level. It reads its terms through conjunction(), so "a || b && c" groups as a ||
    // (b && c).
    std::shared_ptr<const Expression> disjunction()
    {
        return joined(Expression::Kind::Or, "||", &PathReader::conjunction);
    }
    std::shared_ptr<const Expression> conjunction() { return joined(Expression::Kind::And, "&&", &PathReader::unary); }

    // Reads a negation, a group in parentheses, a comparison or a bare path. Groups and nested
    // filters come back here through disjunction(), so counting the depth here bounds them all.
    std::shared_ptr<const Expression> unary()
    {
        skipSpace();
        // A path typed or pasted may be anything: nesting is bounded, as the stack that reads it is.
        if (m_depth >= kMaxDepth) {
            fail("The expression is nested too deeply");
            return nullptr;
        }
        ++m_depth;
        // Lowers the depth on every way out, early failures included, so the count reflects only
        // the calls still open.
        struct Leave
        {
            int& depth;
            ~Leave() { --depth; }
        } leave{m_depth};
        if (peek() == '!' && peek(1) != '=') {
            ++m_at;
            // The negation takes in a whole comparison: "!@.a == 1" means not (@.a == 1).
            std::shared_ptr<const Expression> inner = unary();
            if (!inner) return nullptr;
            auto negated = std::make_shared<Expression>();
            negated->kind = Expression::Kind::Not;
            negated->left = std::move(inner);
            return negated;
        }
        if (peek() == '(') {
            // Parentheses group conditions, not operands: nothing is compared with the group after
            // its ")", so "(@.a) == 1" is refused.
            ++m_at;
            std::shared_ptr<const Expression> inner = disjunction();
            skipSpace();
            if (!inner) return nullptr;
            if (peek() != ')') {
                fail("\")\" is expected");
                return nullptr;
            }
            ++m_at;
            return inner;
        }
        auto expression = std::make_shared<Expression>();
        if (!operand(expression->a)) return nullptr;
        skipSpace();
        // The two-character operators come first; otherwise "<" would match the start of "<=" and
        // leave "=" in front of the operand.
        for (const char* comparison : {"==", "!=", "<=", ">=", "<", ">"}) {
            if (!take(comparison)) continue;
            expression->kind = Expression::Kind::Compare;
            expression->comparison = comparison;
            skipSpace();
            if (!operand(expression->b)) return nullptr;
            return expression;
        }
        // A literal alone, as in "[?(true)]", tests nothing in the document and is refused.
        if (!expression->a.isPath) {
            fail("A comparison is expected");
            return nullptr;
        }
        return expression; // a test: the path reaches a value that is not false, null, 0 or ""
    }

    bool operand(Operand& operand)
    {
        skipSpace();
        if (peek() == '@' || peek() == '$') {
            operand.isPath = true;
            operand.absolute = peek() == '$';
            ++m_at;
            // A nested path stops where the expression continues; it may contain brackets, and so
            // filters of its own.
            return steps(operand.steps, true);
        }
        if (peek() == '\'' || peek() == '"') {
            std::string text;
            if (!quoted(text)) return false;
            operand.literal = std::move(text);
            return true;
        }
        for (const auto& [word, value] :
             {std::pair{"true", Json(true)}, std::pair{"false", Json(false)}, std::pair{"null", Json(nullptr)}})
            if (take(word)) {
                operand.literal = value;
                return true;
            }
        // Filter numbers are kept as double. compare() converts the document's numbers the same
        // way, so 40 and 40.0 are equal.
        double number = 0;
        const auto [end, error] = std::from_chars(m_path.data() + m_at, m_path.data() + m_path.size(), number);
        if (error != std::errc() || end == m_path.data() + m_at) return fail("A value, @ or $ is expected");
        m_at = static_cast<std::size_t>(end - m_path.data());
        operand.literal = number;
        return true;
    }

    // The depth falls again as calls return, but the term count only grows, so kMaxTerms covers
    // all filters of a path together.
    static constexpr int kMaxDepth = 64;
    static constexpr int kMaxTerms = 1000;
    std::string_view m_path;
    std::size_t m_at = 0;
    int m_depth = 0;
    int m_terms = 0;
    std::string m_error;
};

// A value a comparison reads: none when the path reaches nothing.
struct Reading
{
    // Check found first, then container: scalar keeps its null default for a missing value and for
    // a container, and that null must not be taken for a JSON null.
    bool found = false;
    bool container = false;
    Json scalar;
};

// Nodes are numbers into the index, which is held by reference and must outlive the walker.
// Filters recurse from takeStep() through holds() and read() back to walk().
class Walker
{
public:
    explicit Walker(const JsonIndex& index)
        : m_index(index)
    {
    }

    // Each step maps the current set to the next one. An empty set stays empty through the
    // remaining steps, and with no steps the start comes back unchanged.
    [[nodiscard]] std::vector<std::uint32_t> walk(std::vector<std::uint32_t> current,
                                                  const std::vector<Step>& steps) const
    {
        for (const Step& step : steps) {
            std::vector<std::uint32_t> next;
            for (const std::uint32_t node : current) {
                if (!step.deep) {
                    takeStep(node, step, next);
                    continue;
                }
                // The value and every value inside it, which the nodes after it up to its end are.
                for (std::uint32_t inner = node; inner < m_index.end(node); ++inner) takeStep(inner, step, next);
            }
            // Nodes are numbered in document order, so sorting restores that order and brings
            // duplicates together: "[1,0]" gives item 0 before item 1. Duplicates arise from
            // overlapping parts, as in "[0,0]", and from ".." applied to a value and to another
            // inside it.
            std::sort(next.begin(), next.end());
            next.erase(std::unique(next.begin(), next.end()), next.end());
            current = std::move(next);
        }
        return current;
    }

private:
    // The values one step reaches from one value, not looking deeper.
    void takeStep(std::uint32_t node, const Step& step, std::vector<std::uint32_t>& into) const
    {
        // A scalar has nothing inside, so a step on it reaches nothing; that is no error.
        if (!m_index.isContainer(node)) return;
        const bool object = m_index.kind(node) == JsonIndex::Kind::Object;
        switch (step.kind) {
        case Step::Kind::Every: {
            const std::vector<std::uint32_t> children = m_index.children(node);
            into.insert(into.end(), children.begin(), children.end());
            return;
        }
        case Step::Kind::Name:
            if (!object) return;
            // The unlimited length matters: memberName() cuts long names by default, and a cut
            // name could fail to match or match wrongly. If a name occurs twice in an object, both
            // members are taken.
            for (const std::uint32_t child : m_index.children(node))
                if (m_index.memberName(child, std::string::npos) == step.name) into.push_back(child);
            return;
        case Step::Kind::Item: {
            if (object) return;
            const long long count = m_index.childCount(node);
            // Negative items count from the end: with 3 items, -1 becomes 2, and -4 becomes -1,
            // which the next check drops.
            const long long item = step.item < 0 ? count + step.item : step.item;
            if (item < 0 || item >= count) return;
            into.push_back(m_index.children(node)[static_cast<std::size_t>(item)]);
            return;
        }
        case Step::Kind::Union:
            for (const Step& part : step.parts) takeStep(node, part, into);
            return;
        case Step::Kind::Slice: {
            // A stride of 0 would never advance, so it selects nothing.
            if (object || step.stride == 0) return;
            const std::vector<std::uint32_t> children = m_index.children(node);
            const auto count = static_cast<long long>(children.size());
            // Clamps a bound to between 0 and count. With 5 items, -2 becomes 3, -9 becomes 0 and
            // 8 becomes 5.
            const auto bound = [count](long long at) {
                return at < 0 ? std::max(0LL, count + at) : std::min(at, count);
            };
            // Each step is taken only when it stays inside: a stride as large as a path may write never overflows.
            if (step.stride > 0) {
                const long long end = bound(step.to.value_or(count));
                for (long long at = bound(step.from.value_or(0)); at < end; at += step.stride) {
                    into.push_back(children[static_cast<std::size_t>(at)]);
                    if (step.stride >= end - at) break;
                }
            } else {
                // Going backwards the range is -1 to count - 1, where -1 means "before the first
                // item". The end is exclusive, so without it item 0 could not be reached.
                const auto upper = [count](long long at) {
                    return at < 0 ? std::max(-1LL, count + at) : std::min(at, count - 1);
                };
                const long long first = step.from ? upper(*step.from) : count - 1;
                // An omitted end is -1 directly and must not pass through upper(), which would
                // read -1 as the last item. With 3 items, "[::-1]" runs from 2 down to 0.
                const long long last = step.to ? upper(*step.to) : -1;
                for (long long at = first; at > last; at += step.stride) {
                    into.push_back(children[static_cast<std::size_t>(at)]);
                    if (step.stride <= last - at) break;
                }
            }
            return;
        }
        case Step::Kind::Filter:
            // The filter tests the members or items of the value, not the value itself; "@" stands
            // for each child in turn.
            for (const std::uint32_t child : m_index.children(node))
                if (holds(*step.filter, child)) into.push_back(child);
            return;
        }
    }

    [[nodiscard]] Reading read(const Operand& operand, std::uint32_t node) const
    {
        if (!operand.isPath) return Reading{true, false, operand.literal};
        const std::vector<std::uint32_t> reached = walk({operand.absolute ? JsonIndex::kRoot : node}, operand.steps);
        if (reached.empty()) return {};
        // A path that reaches several values is represented by the first in document order; the
        // others do not take part in the comparison or test.
        const std::uint32_t first = reached.front();
        if (m_index.isContainer(first)) return Reading{true, true, {}};
        return Reading{true, false, m_index.scalar(first)};
    }

    // A container counts as true even when empty, while a member that exists but holds null,
    // false, 0 or "" counts the same as a missing one.
    static bool truthy(const Reading& reading)
    {
        if (!reading.found) return false;
        if (reading.container) return true;
        const Json& value = reading.scalar;
        if (value.is_null()) return false;
        if (value.is_boolean()) return value.get<bool>();
        if (value.is_number()) return value.get<double>() != 0;
        if (value.is_string()) return !value.get_ref<const std::string&>().empty();
        return true;
    }

    // Numbers by value, texts by their bytes; nothing found equals only nothing found; a list or a map equals
    // nothing and is neither less nor more than anything.
    static bool compare(const Reading& a, std::string_view comparison, const Reading& b)
    {
        const bool equality = comparison == "==" || comparison == "!=";
        const bool negated = comparison == "!=";
        // With both sides missing, "==" holds and "!=" does not; with one missing it is the
        // reverse. Ordering comparisons fail in both cases.
        if (!a.found || !b.found) return equality && ((a.found == b.found) != negated);
        // Must come before the scalars are read, since a container's scalar is null and would
        // otherwise equal a JSON null. The result is true only for "!=".
        if (a.container || b.container) return negated;
        const Json& x = a.scalar;
        const Json& y = b.scalar;
        int order = 0;
        if (x.is_number() && y.is_number()) {
            const double l = x.get<double>();
            const double r = y.get<double>();
            order = l < r ? -1 : l > r ? 1 : 0;
        } else if (x.is_string() && y.is_string()) {
            const int c = x.get_ref<const std::string&>().compare(y.get_ref<const std::string&>());
            order = c < 0 ? -1 : c > 0 ? 1 : 0;
        } else {
            // Mixed types, booleans and nulls have no order, so only equality is decided here: "5"
            // and 5 are unequal.
            if (!equality) return false;
            return (x == y) != negated;
        }
        if (comparison == "==") return order == 0;
        if (comparison == "!=") return order != 0;
        if (comparison == "<") return order < 0;
        if (comparison == "<=") return order <= 0;
        if (comparison == ">") return order > 0;
        // Only ">=" is left, as the reader stores no operator beyond those tested above.
        return order >= 0;
    }

    // The right side is evaluated only when the left does not settle the result. The recursion is
    // bounded by the reader's limits on depth and terms.
    [[nodiscard]] bool holds(const Expression& expression, std::uint32_t node) const
    {
        switch (expression.kind) {
        case Expression::Kind::Or:
            return holds(*expression.left, node) || holds(*expression.right, node);
        case Expression::Kind::And:
            return holds(*expression.left, node) && holds(*expression.right, node);
        case Expression::Kind::Not:
            return !holds(*expression.left, node);
        case Expression::Kind::Compare:
            return compare(read(expression.a, node), expression.comparison, read(expression.b, node));
        case Expression::Kind::Test:
            return truthy(read(expression.a, node));
        }
        return false;
    }

    const JsonIndex& m_index;
};

} // namespace

JsonPathMatch selectJsonPath(const JsonIndex& index, std::string_view path)
{
    JsonPathMatch match;
    Steps read = PathReader(path).read();
    if (!read.error.empty()) {
        match.error = std::move(read.error);
        return match;
    }
    // Judges the form of the path, not its result: "$.a[0]" is definite even when it reaches
    // nothing, "$.a[*]" is not even when it reaches one value. A path without steps is definite.
    match.definite = std::all_of(read.steps.begin(), read.steps.end(), [](const Step& step) {
        return !step.deep && (step.kind == Step::Kind::Name || step.kind == Step::Kind::Item);
    });
    match.nodes = Walker(index).walk({JsonIndex::kRoot}, read.steps);
    return match;
}

} // namespace velmora
