// Writes a request out as ready-to-paste client code: a cURL command line and seven small programs for common
// HTTP client libraries. Pure: text in, text out.
#pragma once

#include "core/models/velmora_request.h"
#include "core/utilities/json.h"

#include <string>
#include <utility>
#include <vector>

namespace velmora {

/// What every snippet is made of, once placeholders are filled.
struct SnippetInputs
{
    std::string method;
    std::string url;
    OrderedStringMap headers;
    std::optional<std::string> body;
    bool bodyIsFile = false; // `body` is the path of a file sent as it is
    // The fields of a multipart form, placeholders filled: the library writes the body and its boundary, so
    // `body` is unset and the headers hold no Content-Type.
    std::optional<OrderedStringMap> form;
};

class CodeSnippetService
{
public:
    /// The snippet of one target, with placeholders filled from `variables` (a JSON object, or an empty one).
    static std::string generate(SnippetLanguage language, const VelmoraRequest& request, const Json& variables);
    /// Every target's snippet, in the order of the languages.
    static std::vector<std::pair<SnippetLanguage, std::string>> generateAll(const VelmoraRequest& request,
                                                                            const Json& variables);
    static SnippetInputs inputs(const VelmoraRequest& request, const Json& variables);
};

/// The text of one target for the given inputs; the templates live in code_snippet_targets.cpp.
std::string renderSnippet(SnippetLanguage language, const SnippetInputs& inputs);

} // namespace velmora
