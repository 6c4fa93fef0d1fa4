// The enumerations of the request records, with their stored names, display labels and lenient parsing.
#pragma once

#include <array>
#include <string>
#include <string_view>

namespace velmora {

enum class HttpMethod
{
    Get,
    Post,
    Put,
    Patch,
    Delete,
    Head,
    Options
};
enum class RequestBodyType
{
    Json,
    FormData,
    RawText,
    UrlEncoded,
    File
};
enum class AuthType
{
    None, // "No Auth": also ends the chain of inherited authentication
    Bearer,
    Basic,
    ApiKey,
    Inherit // the collection's or the folder's, whichever is nearest and sets one
};
enum class ApiKeyLocation
{
    Header,
    Query
};
enum class SnippetLanguage
{
    Curl,
    JavascriptFetch,
    TypescriptFetch,
    PythonRequests,
    DartDio,
    JavaHttpClient,
    KotlinOkHttp,
    CsharpHttpClient
};

/// One value of an enumeration with its stored name and its display label, in the enumeration's order.
template <typename Enum> struct EnumText
{
    Enum value;
    std::string_view name;
    std::string_view label;
};

inline constexpr std::array<EnumText<HttpMethod>, 7> kHttpMethods{{
    {HttpMethod::Get, "get", "GET"},
    {HttpMethod::Post, "post", "POST"},
    {HttpMethod::Put, "put", "PUT"},
    {HttpMethod::Patch, "patch", "PATCH"},
    {HttpMethod::Delete, "delete", "DELETE"},
    {HttpMethod::Head, "head", "HEAD"},
    {HttpMethod::Options, "options", "OPTIONS"},
}};

// A reader that does not know a type takes the body as JSON: the later types are written only when chosen.
inline constexpr std::array<EnumText<RequestBodyType>, 5> kRequestBodyTypes{{
    {RequestBodyType::Json, "json", "JSON"},
    {RequestBodyType::FormData, "formData", "Form Data"},
    {RequestBodyType::RawText, "rawText", "Raw Text"},
    {RequestBodyType::UrlEncoded, "formUrlEncoded", "Form URL Encoded"},
    {RequestBodyType::File, "file", "File"},
}};

inline constexpr std::array<EnumText<AuthType>, 5> kAuthTypes{{
    {AuthType::None, "none", "None"},
    {AuthType::Bearer, "bearer", "Bearer Token"},
    {AuthType::Basic, "basic", "Basic Auth"},
    {AuthType::ApiKey, "apiKey", "API Key"},
    {AuthType::Inherit, "inherit", "Inherit"},
}};

inline constexpr std::array<EnumText<ApiKeyLocation>, 2> kApiKeyLocations{{
    {ApiKeyLocation::Header, "header", "Header"},
    {ApiKeyLocation::Query, "query", "Query"},
}};

// Snippet targets are shown by their names.
inline constexpr std::array<EnumText<SnippetLanguage>, 8> kSnippetLanguages{{
    {SnippetLanguage::Curl, "curl", "curl"},
    {SnippetLanguage::JavascriptFetch, "javascriptFetch", "javascriptFetch"},
    {SnippetLanguage::TypescriptFetch, "typescriptFetch", "typescriptFetch"},
    {SnippetLanguage::PythonRequests, "pythonRequests", "pythonRequests"},
    {SnippetLanguage::DartDio, "dartDio", "dartDio"},
    {SnippetLanguage::JavaHttpClient, "javaHttpClient", "javaHttpClient"},
    {SnippetLanguage::KotlinOkHttp, "kotlinOkHttp", "kotlinOkHttp"},
    {SnippetLanguage::CsharpHttpClient, "csharpHttpClient", "csharpHttpClient"},
}};

/// The identifier of the value, as stored in JSON ("formData", "apiKey").
std::string_view enumName(HttpMethod value);
std::string_view enumName(RequestBodyType value);
std::string_view enumName(AuthType value);
std::string_view enumName(ApiKeyLocation value);
std::string_view enumName(SnippetLanguage value);

/// The display label ("GET", "Form Data", "API Key").
std::string_view label(HttpMethod value);
std::string_view label(RequestBodyType value);
std::string_view label(AuthType value);
std::string_view label(ApiKeyLocation value);
std::string_view label(SnippetLanguage value);

/// parse(text): the first value whose name equals the text when both are lower-cased, else the fallback (JSON and
/// no authentication respectively). A method is any token: see methodToken.
struct BodyTypeLabels
{
    static RequestBodyType parse(std::string_view text);
};
struct AuthTypeLabels
{
    static AuthType parse(std::string_view text);
};

/// Whether the text is an HTTP method: a token of at most 64 of the characters RFC 9110 allows in one.
[[nodiscard]] bool isMethodToken(std::string_view text);
/// The method the text names: a common method in upper case whatever the case it is written in ("get" is GET), any
/// other token as written (methods are case-sensitive), and empty when the text is not a token.
[[nodiscard]] std::string methodToken(std::string_view text);
/// Whether the method is one that never sends a body (HEAD).
[[nodiscard]] inline bool sendsNoBody(std::string_view method)
{
    return method == "HEAD";
}

} // namespace velmora
