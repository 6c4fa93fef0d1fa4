// Picking values out of a JSON body by path: "$.data[0].id", "data[*].name", "$..id", "$['a b'][-1]".
#pragma once

#include "core/utilities/json_index.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace velmora {

struct JsonPathMatch
{
    std::vector<std::uint32_t> nodes; // the values the path reaches, in document order
    bool definite = false;            // the path names one place (no wildcard, no descent)
    std::string error;                // why the path could not be read; empty when it could
};

/// The values of the index that the path reaches. "$" is the root and may be left out; a name is ".name",
/// "['name']" or "[\"name\"]"; "[2]" is an item and "[-1]" the last; "*" and "[*]" are every member or item;
/// "..name" and "..*" look at every depth. "[0,2]" and "['a','b']" are unions, "[1:3]", "[-2:]" and "[::-1]"
/// slices, and "[?(@.price > 40 && @.kind != 'tool')]" keeps the members or items for which the expression holds:
/// == != < <= > >= between paths from the value ("@") or the root ("$") and literals (numbers, quoted texts, true,
/// false, null), joined by && || ! and parentheses; a path alone holds when it reaches a value that is not false,
/// null, 0 or "". Values are given in document order, each once.
JsonPathMatch selectJsonPath(const JsonIndex& index, std::string_view path);

/// The path of a value in the form the reader above takes: "$.data[0]['first name']".
std::string jsonPathOf(const JsonIndex& index, std::uint32_t node);

} // namespace velmora
