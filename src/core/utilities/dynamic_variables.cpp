// A fresh value for each dynamic variable, from the system's random generator.
#include "core/utilities/dynamic_variables.h"

#include <QDateTime>
#include <QRandomGenerator>
#include <QUuid>

#include <algorithm>
#include <array>
#include <functional>
#include <utility>

namespace velmora {
namespace {

// Builds text values for a fixed set of "$" names by matching a name in one table and running the
// function paired with it. The word lists feed pick(), which like alphaNumeric() draws its random
// positions through below(), while guids and times come from Qt directly. The lookup, the
// membership test and the name list all read the table in makers(), so an entry added there shows
// up in all of them.
constexpr std::array kFirstNames{"Ada",     "Alan",   "Grace", "Linus", "Margaret", "Ken",     "Barbara", "Dennis",
                                 "Frances", "Edsger", "Radia", "Tim",   "Hedy",     "Niklaus", "Anita",   "John"};
constexpr std::array kLastNames{"Lovelace", "Turing",  "Hopper", "Torvalds", "Hamilton", "Thompson",
                                "Liskov",   "Ritchie", "Allen",  "Dijkstra", "Perlman",  "Berners-Lee",
                                "Lamarr",   "Wirth",   "Borg",   "Backus"};
constexpr std::array kWords{"river",  "orbit",  "amber", "signal", "harbor", "meadow", "vector", "lantern",
                            "quartz", "summit", "pixel", "ember",  "canyon", "breeze", "garnet", "tundra"};
constexpr std::array kColors{"red",  "green", "blue",   "orange", "purple", "teal",   "yellow", "magenta",
                             "cyan", "olive", "maroon", "navy",   "lime",   "silver", "gold",   "indigo"};
constexpr std::array kDomains{"example.com", "example.net", "example.org"};
constexpr std::string_view kAlphaNumeric = "abcdefghijklmnopqrstuvwxyz0123456789";

// The result runs from 0 to bound - 1, so a list's size can be passed as it is and the bound must
// be above 0.
int below(int bound)
{
    return static_cast<int>(QRandomGenerator::global()->bounded(bound));
}

// N comes from the array's own type, so a list can grow or shrink without a count to update; an
// empty list would leave below() no valid bound.
template <std::size_t N> std::string pick(const std::array<const char*, N>& words)
{
    return words[static_cast<std::size_t>(below(static_cast<int>(N)))];
}

// Each character is drawn on its own, so repeats are normal; a length of 0 gives an empty text.
std::string alphaNumeric(int length)
{
    std::string text;
    for (int i = 0; i < length; ++i)
        text += kAlphaNumeric[static_cast<std::size_t>(below(static_cast<int>(kAlphaNumeric.size())))];
    return text;
}

std::string guid()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString();
}

using Make = std::string (*)();
// The keys are views of string literals, which live as long as the program, so they can be handed
// out without copying. The order here is the order dynamicVariableNames() reports.
const std::vector<std::pair<std::string_view, Make>>& makers()
{
    static const std::vector<std::pair<std::string_view, Make>> all{
        {"$guid", guid},
        {"$randomUUID", guid},
        {"$timestamp", [] { return std::to_string(QDateTime::currentSecsSinceEpoch()); }},
        {"$isoTimestamp", [] { return QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs).toStdString(); }},
        {"$randomInt", [] { return std::to_string(below(1001)); }},
        {"$randomAlphaNumeric", [] { return alphaNumeric(1); }},
        {"$randomBoolean", [] { return std::string(below(2) ? "true" : "false"); }},
        {"$randomFirstName", [] { return pick(kFirstNames); }},
        {"$randomLastName", [] { return pick(kLastNames); }},
        {"$randomFullName", [] { return pick(kFirstNames) + " " + pick(kLastNames); }},
        {"$randomUserName", [] { return pick(kFirstNames) + "." + pick(kLastNames) + std::to_string(below(100)); }},
        {"$randomEmail", [] { return pick(kFirstNames) + "." + pick(kLastNames) + "@" + pick(kDomains); }},
        {"$randomPassword", [] { return alphaNumeric(15); }},
        {"$randomColor", [] { return pick(kColors); }},
        {"$randomWord", [] { return pick(kWords); }},
        {"$randomIP",
         [] {
             // Adding 1 after the draw shifts the range: the first part is 1 to 223 and the last 1
             // to 254, so neither is ever 0, while the middle two may be.
             return std::to_string(below(223) + 1) + "." + std::to_string(below(256)) + "." +
                    std::to_string(below(256)) + "." + std::to_string(below(254) + 1);
         }},
        {"$randomUrl", [] { return "https://" + pick(kWords) + "." + pick(kDomains); }},
    };
    return all;
}

} // namespace

bool isDynamicVariable(std::string_view name)
{
    return std::ranges::any_of(makers(), [&](const auto& maker) { return maker.first == name; });
}

std::optional<std::string> dynamicValue(std::string_view name)
{
    // Only the matching entry's function runs. The name must match exactly, with its "$" and in
    // the same case.
    for (const auto& [known, make] : makers())
        if (known == name) return make();
    return std::nullopt;
}

const std::vector<std::string_view>& dynamicVariableNames()
{
    // Filled once, on the first call, so the returned reference stays valid and later calls cost
    // nothing.
    static const std::vector<std::string_view> names = [] {
        std::vector<std::string_view> all;
        for (const auto& [name, make] : makers()) all.push_back(name);
        return all;
    }();
    return names;
}

} // namespace velmora
