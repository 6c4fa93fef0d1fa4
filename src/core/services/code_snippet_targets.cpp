// The eight snippet templates. Every character outside the inserted values is fixed.
#include "core/services/code_snippet_service.h"

#include <array>
#include <functional>

namespace velmora {
namespace {

// Turns one request's method, URL, headers and optional body into source text for a chosen
// language or tool. renderSnippet picks an entry of a fixed table by the language's number, and
// that entry's function joins constant text with the request's values. The small helpers shape a
// value for the place it lands in, so changing one changes the output of each template that calls
// it. The table is built once and then only read, and nothing else is kept between calls.
std::string singleQuote(const std::string& text)
{
    std::string out = "'";
    for (const char c : text) {
        if (c == '\'') out += '\\';
        out += c;
    }
    return out + "'";
}

std::string tripleQuote(const std::string& text)
{
    return "'''" + text + "'''";
}

// Used for the C# body as well as the Java one, so a change here shows in both. The text `a"b`
// becomes `"a\"b"`.
std::string javaString(const std::string& text)
{
    std::string out = "\"";
    for (const char c : text) {
        if (c == '"') out += '\\';
        out += c;
    }
    return out + "\"";
}

// Shared by the fetch, Python and Dart templates, whose map literals have this form in common.
// Pairs come out in the map's own order, and no headers give "{}".
std::string headerMap(const OrderedStringMap& headers)
{
    std::string out = "{";
    bool first = true;
    for (const auto& [name, value] : headers) {
        if (!first) out += ", ";
        first = false;
        out += "'" + name + "': '" + value + "'";
    }
    return out + "}";
}

// Gives the form of HttpMethod's static properties: "DELETE" becomes "Delete". An empty method
// gives an empty string, as the loop then has nothing to visit.
std::string csharpMethod(const std::string& method)
{
    std::string out = method.substr(0, 1);
    // tolower is undefined for negative values, which a plain char may hold, hence the cast to
    // unsigned char first.
    for (std::size_t i = 1; i < method.size(); ++i) out += static_cast<char>(std::tolower(static_cast<unsigned char>(method[i])));
    return out;
}

// The cURL line is pasted into a shell, where quoting decides what runs. Inside double quotes a backslash goes
// before ", \, $ and `, so no value can end the quotes or expand; ordinary values come out unchanged.
std::string shellDoubleQuoted(const std::string& text)
{
    std::string out;
    for (const char c : text) {
        if (c == '"' || c == '\\' || c == '$' || c == '`') out += '\\';
        out += c;
    }
    return out;
}

// Inside single quotes nothing is special but the quote itself, which is closed, escaped and reopened.
std::string shellSingleQuoted(const std::string& text)
{
    std::string out = "'";
    for (const char c : text) {
        // `it's` becomes `'it'\''s'`.
        if (c == '\'') out += "'\\''";
        else out += c;
    }
    return out + "'";
}

std::string curlSnippet(const SnippetInputs& in)
{
    std::string out = "curl -X " + in.method + " \"" + shellDoubleQuoted(in.url) + "\"";
    // Name and value are joined before escaping, so both are covered by the one call. The
    // backslash and line break carry the command on to the next line.
    for (const auto& [name, value] : in.headers) out += " \\\n  -H \"" + shellDoubleQuoted(name + ": " + value) + "\"";
    // An empty body is left out like an absent one; the other templates test only whether there is
    // a body.
    if (in.body && !in.body->empty()) out += " \\\n  -d " + shellSingleQuoted(*in.body);
    return out;
}

// `opening` ends with the quote that starts the URL string, which is why the text after the URL
// begins by closing it.
std::string fetchSnippet(const SnippetInputs& in, const std::string& opening)
{
    return opening + in.url + "', {\n" +
           "  method: '" + in.method + "',\n" +
           "  headers: " + headerMap(in.headers) + ",\n" +
           "  " + (in.body ? "body: " + singleQuote(*in.body) + "," : "") + "\n" +
           "});";
}

// Without a body its line stays, as four spaces, instead of disappearing.
std::string pythonSnippet(const SnippetInputs& in)
{
    return "import requests\n"
           "\n"
           "response = requests.request(\n"
           "    '" + in.method + "',\n" +
           "    '" + in.url + "',\n" +
           "    headers=" + headerMap(in.headers) + ",\n" +
           "    " + (in.body ? "data=" + tripleQuote(*in.body) + "," : "") + "\n" +
           ")";
}

std::string dartSnippet(const SnippetInputs& in)
{
    return "final dio = Dio();\n"
           "final response = await dio.request(\n"
           "  '" + in.url + "',\n" +
           "  options: Options(method: '" + in.method + "', headers: " + headerMap(in.headers) + "),\n" +
           "  " + (in.body ? "data: " + tripleQuote(*in.body) + "," : "") + "\n" +
           ");";
}

// The builder's method call takes a publisher in either case, so a missing body is written as an
// empty string.
std::string javaSnippet(const SnippetInputs& in)
{
    return "var client = HttpClient.newHttpClient();\n"
           "var request = HttpRequest.newBuilder()\n"
           "    .uri(URI.create(\"" + in.url + "\"))\n" +
           "    .method(\"" + in.method + "\", HttpRequest.BodyPublishers.ofString(" +
           (in.body ? javaString(*in.body) : std::string("\"\"")) + "))\n" +
           "    .build();";
}

// A missing body is written as null here, since OkHttp's method call takes the body as a nullable
// argument.
std::string kotlinSnippet(const SnippetInputs& in)
{
    return "val client = OkHttpClient()\n"
           "val request = Request.Builder()\n"
           "  .url(\"" + in.url + "\")\n" +
           "  .method(\"" + in.method + "\", " +
           (in.body ? "\"\"\"" + *in.body + "\"\"\".toRequestBody()" : std::string("null")) + ")\n" +
           "  .build()";
}

// The body is a statement of its own, so without one the snippet simply ends after the request
// line and its line break.
std::string csharpSnippet(const SnippetInputs& in)
{
    std::string out = "var client = new HttpClient();\n"
                      "var request = new HttpRequestMessage(HttpMethod." + csharpMethod(in.method) + ", \"" + in.url + "\");\n";
    if (in.body) out += "request.Content = new StringContent(" + javaString(*in.body) + ");";
    return out;
}

// Pairs a language with its renderer. The lookup goes by position and does not read `language`,
// which shows what the slot is for.
struct SnippetTarget
{
    SnippetLanguage language;
    std::function<std::string(const SnippetInputs&)> render;
};

// Entries must stand in the order of SnippetLanguage's values, because renderSnippet uses the
// enum's number as the index. A new language needs its entry at the matching position and a larger
// array size.
const std::array<SnippetTarget, 8>& targets()
{
    static const std::array<SnippetTarget, 8> all{{
        {SnippetLanguage::Curl, curlSnippet},
        {SnippetLanguage::JavascriptFetch, [](const SnippetInputs& in) { return fetchSnippet(in, "fetch('"); }},
        {SnippetLanguage::TypescriptFetch,
         [](const SnippetInputs& in) { return fetchSnippet(in, "const response = await fetch('"); }},
        {SnippetLanguage::PythonRequests, pythonSnippet},
        {SnippetLanguage::DartDio, dartSnippet},
        {SnippetLanguage::JavaHttpClient, javaSnippet},
        {SnippetLanguage::KotlinOkHttp, kotlinSnippet},
        {SnippetLanguage::CsharpHttpClient, csharpSnippet},
    }};
    return all;
}

} // namespace

// The language's number must be from 0 to 7, as the array's operator[] does not check its index.
std::string renderSnippet(SnippetLanguage language, const SnippetInputs& inputs)
{
    return targets()[static_cast<std::size_t>(language)].render(inputs);
}

} // namespace velmora
