// The inputs every snippet shares: the URL with its query, the headers with the authentication, the body.
#include "core/services/interchange/code_snippet_service.h"

#include "core/services/http/http_encoding.h"
#include "core/utilities/velmora_utils.h"

#include <nlohmann/json.hpp>

#include <QMimeDatabase>

namespace velmora {
namespace {

constexpr const char* kDefaultApiKeyName = "X-API-Key";
// Snippets are shared and pasted: the real credentials are never written into them.
constexpr const char* kBasicPlaceholder = "Basic <base64-credentials>";

// The URL as sending builds it: the query's pairs encoded once, after "?" or after "&" when the URL has a query
// already, an API key meant for the query among them, and what a URI may not hold escaped.
std::string resolvedUrl(const VelmoraRequest& request, const Json& variables)
{
    OrderedStringMap query = resolveStringMap(request.query, variables);
    const RequestAuth& auth = request.auth;
    if (auth.type == AuthType::ApiKey && auth.apiKeyLocation == ApiKeyLocation::Query)
        query.set(auth.apiKeyName.value_or(kDefaultApiKeyName),
                  resolveVariables(auth.apiKeyValue.value_or(""), variables));
    return http::escapeForUri(http::appendQuery(resolveVariables(request.url, variables), query));
}

OrderedStringMap withoutContentType(const OrderedStringMap& headers)
{
    OrderedStringMap::Builder kept;
    for (const auto& [name, value] : headers)
        if (lowerCase(name) != "content-type") kept.set(name, value);
    return std::move(kept).build();
}

OrderedStringMap resolvedHeaders(const VelmoraRequest& request, const Json& variables)
{
    OrderedStringMap headers = resolveStringMap(request.headers, variables);
    const RequestAuth& auth = request.auth;
    switch (auth.type) {
    case AuthType::None:
    case AuthType::Inherit: // resolved before it gets here; one left over passes nothing on
        break;
    case AuthType::Bearer:
        headers.set("Authorization", "Bearer " + resolveVariables(auth.token.value_or(""), variables));
        break;
    case AuthType::Basic:
        headers.set("Authorization", kBasicPlaceholder);
        break;
    case AuthType::ApiKey:
        if (auth.apiKeyLocation == ApiKeyLocation::Header)
            headers.set(auth.apiKeyName.value_or(kDefaultApiKeyName),
                        resolveVariables(auth.apiKeyValue.value_or(""), variables));
        break;
    }
    // What sending adds goes into the snippet too, and names that differ only in case are one header, as sending
    // makes them: the snippet sends the same request.
    // A JSON body without a type of its own goes out labelled as JSON, a text body as plain text, as sending does.
    if (request.body && !sendsNoBody(request.method)) {
        switch (request.body->type) {
        case RequestBodyType::FormData: // the multipart type carries its boundary: sending puts its own in place of any
            headers = withoutContentType(headers);
            break;
        case RequestBodyType::UrlEncoded:
            http::addContentType(headers, "application/x-www-form-urlencoded");
            break;
        case RequestBodyType::File:
            if (request.body->filePath)
                http::addContentType(headers, QMimeDatabase()
                                                  .mimeTypeForFile(QString::fromStdString(*request.body->filePath),
                                                                   QMimeDatabase::MatchExtension)
                                                  .name()
                                                  .toStdString());
            break;
        case RequestBodyType::Json:
            http::addJsonContentType(headers);
            break;
        case RequestBodyType::RawText:
            http::addContentType(headers, "text/plain");
            break;
        }
    }
    OrderedStringMap::Builder merged;
    for (auto& [name, value] : http::mergeHeaders(headers)) merged.set(std::move(name), std::move(value));
    return std::move(merged).build();
}

// What sending sends: nothing with HEAD, a form as its fields (see SnippetInputs::form).
std::optional<std::string> resolvedBody(const VelmoraRequest& request, const Json& variables)
{
    if (!request.body || sendsNoBody(request.method)) return std::nullopt;
    switch (request.body->type) {
    case RequestBodyType::UrlEncoded:
        return http::formUrlEncodeFields(resolveStringMap(request.body->formData, variables));
    case RequestBodyType::File:
        return request.body->filePath;
    case RequestBodyType::FormData:
        return std::nullopt;
    case RequestBodyType::Json:
    case RequestBodyType::RawText:
        break;
    }
    return resolveVariables(request.body->text.value_or(""), variables);
}

std::optional<OrderedStringMap> resolvedForm(const VelmoraRequest& request, const Json& variables)
{
    if (!request.body || request.body->type != RequestBodyType::FormData || sendsNoBody(request.method))
        return std::nullopt;
    return resolveStringMap(request.body->formData, variables);
}

} // namespace

SnippetInputs CodeSnippetService::inputs(const VelmoraRequest& request, const Json& variables)
{
    std::optional<std::string> body = resolvedBody(request, variables);
    const bool bodyIsFile = body && request.body->type == RequestBodyType::File;
    return SnippetInputs{.method = request.method,
                         .url = resolvedUrl(request, variables),
                         .headers = resolvedHeaders(request, variables),
                         .body = std::move(body),
                         .bodyIsFile = bodyIsFile,
                         .form = resolvedForm(request, variables)};
}

std::string CodeSnippetService::generate(SnippetLanguage language, const VelmoraRequest& request, const Json& variables)
{
    return renderSnippet(language, inputs(request, variables));
}

std::vector<std::pair<SnippetLanguage, std::string>> CodeSnippetService::generateAll(const VelmoraRequest& request,
                                                                                     const Json& variables)
{
    const SnippetInputs shared = inputs(request, variables);
    std::vector<std::pair<SnippetLanguage, std::string>> snippets;
    for (const auto& language : kSnippetLanguages)
        snippets.emplace_back(language.value, renderSnippet(language.value, shared));
    return snippets;
}

} // namespace velmora
