// The eight snippet templates. Every character outside the inserted values is fixed.
#include "core/services/interchange/code_snippet_service.h"
#include "core/utilities/velmora_utils.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <functional>
#include <optional>
#include <string_view>

namespace velmora {
namespace {

// Every value is written as a string literal of the target language. Only a character that would end the literal,
// change its meaning (an escape, an interpolation) or be lost to the way the source's lines are read is escaped,
// so ordinary values come out exactly as they are.

enum class Language
{
    JavaScript,
    Python,
    Dart,
    Java,
    Kotlin,
    CSharp
};

bool isControl(char c)
{
    return static_cast<unsigned char>(c) < 0x20 && c != '\t';
}

// Kotlin interpolates "$name", "$`name`" and "${…}"; a "$" before anything else is a plain character.
bool startsKotlinTemplate(std::string_view text, std::size_t dollar)
{
    if (dollar + 1 >= text.size()) return false;
    const auto next = static_cast<unsigned char>(text[dollar + 1]);
    return std::isalpha(next) || next == '_' || next == '{' || next == '`' || next >= 0x80;
}

struct Escape
{
    std::string text;
    std::size_t bytes = 1; // of the value, replaced by `text`
};

// How the character at `at` is written inside a literal quoted with `quote`; nothing when it stands as it is.
std::optional<Escape> escapeInQuotes(Language language, char quote, std::string_view text, std::size_t at)
{
    const char c = text[at];
    if (c == quote || c == '\\') return Escape{{'\\', c}};
    if (c == '\n') return Escape{"\\n"};
    if (c == '\r') return Escape{"\\r"};
    if (c == '$' && (language == Language::Dart || (language == Language::Kotlin && startsKotlinTemplate(text, at))))
        return Escape{"\\$"}; // Dart interpolates, or refuses, every "$"
    if (language == Language::CSharp) {
        // C# source also ends lines at U+0085, U+2028 and U+2029, which a string literal cannot hold.
        for (const auto& [sequence, escape] : {std::pair{"\xC2\x85", "\\u0085"}, std::pair{"\xE2\x80\xA8", "\\u2028"},
                                               std::pair{"\xE2\x80\xA9", "\\u2029"}})
            if (text.substr(at).starts_with(sequence)) return Escape{escape, std::strlen(sequence)};
    }
    if (!isControl(c)) return std::nullopt;
    // Java turns \u escapes into characters before it reads literals; C#'s \x takes up to four digits.
    const char* format = language == Language::Java                                     ? "\\%03o"
                         : language == Language::Kotlin || language == Language::CSharp ? "\\u%04X"
                                                                                        : "\\x%02X";
    char escaped[8];
    std::snprintf(escaped, sizeof escaped, format, static_cast<unsigned>(static_cast<unsigned char>(c)));
    return Escape{escaped};
}

std::string quoted(Language language, char quote, std::string_view text)
{
    std::string out(1, quote);
    for (std::size_t at = 0; at < text.size();) {
        if (auto escape = escapeInQuotes(language, quote, text, at)) {
            out += escape->text;
            at += escape->bytes;
        } else {
            out += text[at++];
        }
    }
    return out + quote;
}

// Python's and Dart's ''' … ''': line breaks stand as they are, and a quote needs a backslash only where it would
// close the string, before another quote or at the end.
std::string tripleQuoted(Language language, std::string_view text)
{
    // Dart drops a first line that holds only blanks, line break included.
    std::size_t keptBreak = std::string_view::npos;
    if (language == Language::Dart) {
        const std::size_t firstBreak = text.find('\n');
        if (firstBreak != std::string_view::npos && text.find_first_not_of(" \t") == firstBreak) keptBreak = firstBreak;
    }
    std::string out = "'''";
    for (std::size_t at = 0; at < text.size();) {
        const char c = text[at];
        if (c == '\'') {
            if (at + 1 == text.size() || text[at + 1] == '\'') out += '\\';
            out += c;
            ++at;
        } else if (c == '\n' && at != keptBreak) {
            out += c;
            ++at;
        } else if (auto escape = escapeInQuotes(language, '\'', text, at)) {
            out += escape->text;
            at += escape->bytes;
        } else {
            out += text[at++];
        }
    }
    return out + "'''";
}

// A Kotlin raw string has no escapes at all: a value that would end it or interpolate needs an ordinary literal.
bool fitsKotlinRawString(std::string_view text)
{
    if (text.find("\"\"\"") != std::string_view::npos || text.ends_with('"')) return false;
    for (std::size_t at = 0; at < text.size(); ++at) {
        const char c = text[at];
        if ((isControl(c) && c != '\n') || (c == '$' && startsKotlinTemplate(text, at))) return false;
    }
    return true;
}

std::string headerMap(Language language, const OrderedStringMap& headers)
{
    std::string out = "{";
    bool first = true;
    for (const auto& [name, value] : headers) {
        if (!first) out += ", ";
        first = false;
        out += quoted(language, '\'', name) + ": " + quoted(language, '\'', value);
    }
    return out + "}";
}

// HttpMethod.Get and its kind name the methods .NET knows; any other is made from its name.
std::string csharpMethod(const std::string& method)
{
    static constexpr std::string_view kKnown[] = {"GET", "POST", "PUT", "PATCH", "DELETE", "HEAD", "OPTIONS", "TRACE"};
    if (std::ranges::find(kKnown, method) == std::end(kKnown))
        return "new HttpMethod(" + quoted(Language::CSharp, '"', method) + ")";
    std::string out = "HttpMethod." + method.substr(0, 1);
    for (std::size_t i = 1; i < method.size(); ++i)
        out += static_cast<char>(std::tolower(static_cast<unsigned char>(method[i])));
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
        if (c == '\'')
            out += "'\\''";
        else
            out += c;
    }
    return out + "'";
}

// A method token may hold characters a shell reads ("`", "$", "&", "|"): such a one is quoted.
std::string shellWord(const std::string& word)
{
    const bool plain = std::ranges::all_of(
        word, [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_' || c == '.'; });
    return plain ? word : shellSingleQuoted(word);
}

// fetch refuses a body on these; sending one there is what no browser does either.
bool readsOnly(const std::string& method)
{
    return method == "GET" || method == "HEAD";
}

// The headers .NET keeps on the content rather than on the request.
bool isContentHeader(const std::string& name)
{
    static constexpr std::array<std::string_view, 10> kContent{
        "content-type", "content-length", "content-encoding", "content-language", "content-disposition",
        "content-md5",  "content-range",  "content-location", "expires",          "last-modified"};
    return std::ranges::find(kContent, lowerCase(name)) != kContent.end();
}

// -F reads "@file" and "<file" as files, and ";type=…" or a leading quote as its own syntax; --form-string takes the
// value as it is, so it is used where -F would read the value otherwise.
bool curlFormReadsAsWritten(std::string_view value)
{
    return !value.starts_with('@') && !value.starts_with('<') && !value.starts_with('"') &&
           value.find(';') == std::string_view::npos;
}

std::string curlSnippet(const SnippetInputs& in)
{
    std::string out = "curl -X " + shellWord(in.method) + " \"" + shellDoubleQuoted(in.url) + "\"";
    for (const auto& [name, value] : in.headers) out += " \\\n  -H \"" + shellDoubleQuoted(name + ": " + value) + "\"";
    if (in.form)
        for (const auto& [name, value] : *in.form)
            out += std::string(" \\\n  ") + (curlFormReadsAsWritten(value) ? "-F " : "--form-string ") +
                   shellSingleQuoted(name + "=" + value);
    else if (in.bodyIsFile)
        out += " \\\n  --data-binary " + shellSingleQuoted("@" + *in.body);
    // curl reads "-d @name" as a file to send: a text that starts with "@" goes as itself, with --data-raw.
    else if (in.body && !in.body->empty())
        out +=
            std::string(" \\\n  ") + (in.body->starts_with('@') ? "--data-raw " : "-d ") + shellSingleQuoted(*in.body);
    return out;
}

// A file body is read where the snippet runs: in Node, by its path.
std::string fetchBody(const SnippetInputs& in)
{
    const Language js = Language::JavaScript;
    return in.bodyIsFile ? "require('fs').readFileSync(" + quoted(js, '\'', *in.body) + ")"
                         : quoted(js, '\'', *in.body);
}

std::string fetchSnippet(const SnippetInputs& in, const std::string& opening)
{
    const Language js = Language::JavaScript;
    std::string form;
    if (in.form) {
        form = "const form = new FormData();\n";
        for (const auto& [name, value] : *in.form)
            form += "form.append(" + quoted(js, '\'', name) + ", " + quoted(js, '\'', value) + ");\n";
    }
    const std::string body = readsOnly(in.method) ? std::string()
                             : in.form            ? std::string("body: form,")
                             : in.body            ? "body: " + fetchBody(in) + ","
                                                  : std::string();
    return form + opening + quoted(js, '\'', in.url) + ", {\n" + "  method: " + quoted(js, '\'', in.method) + ",\n" +
           "  headers: " + headerMap(js, in.headers) + ",\n" + "  " + body + "\n" + "});";
}

std::string pythonSnippet(const SnippetInputs& in)
{
    const Language python = Language::Python;
    std::string body;
    if (in.form) {
        // Each field as a part without a file name: what requests sends for (None, value).
        body = "files=[";
        for (const auto& [name, value] : *in.form)
            body += (body.size() > 7 ? ", (" : "(") + quoted(python, '\'', name) + ", (None, " +
                    quoted(python, '\'', value) + "))";
        body += "],";
    } else if (in.bodyIsFile) {
        body = "data=open(" + quoted(python, '\'', *in.body) + ", 'rb'),";
    } else if (in.body) {
        // A str body goes out as Latin-1: anything beyond ASCII has to be sent as the UTF-8 bytes themselves.
        const bool ascii = std::ranges::all_of(*in.body, [](char c) { return static_cast<unsigned char>(c) < 0x80; });
        body = "data=" + tripleQuoted(python, *in.body) + (ascii ? "" : ".encode()") + ",";
    }
    return "import requests\n"
           "\n"
           "response = requests.request(\n"
           "    " +
           quoted(python, '\'', in.method) + ",\n" + "    " + quoted(python, '\'', in.url) + ",\n" +
           "    headers=" + headerMap(python, in.headers) + ",\n" + "    " + body + "\n" + ")";
}

std::string dartSnippet(const SnippetInputs& in)
{
    const Language dart = Language::Dart;
    const std::string data = in.form         ? "data: FormData.fromMap(" + headerMap(dart, *in.form) + "),"
                             : in.bodyIsFile ? "data: File(" + quoted(dart, '\'', *in.body) + ").openRead(),"
                             : in.body       ? "data: " + tripleQuoted(dart, *in.body) + ","
                                             : std::string();
    return "final dio = Dio();\n"
           "final response = await dio.request(\n"
           "  " +
           quoted(dart, '\'', in.url) + ",\n" + "  options: Options(method: " + quoted(dart, '\'', in.method) +
           ", headers: " + headerMap(dart, in.headers) + "),\n" + "  " + data + "\n" + ");";
}

// A field's name in its part's heading, as browsers and sending write it: quotes and line breaks escaped.
std::string formFieldName(std::string_view name)
{
    std::string out;
    for (const char c : name)
        out += c == '"'    ? std::string("%22")
               : c == '\r' ? std::string("%0D")
               : c == '\n' ? std::string("%0A")
                           : std::string(1, c);
    return out;
}

// Java's client has no multipart body of its own: the snippet holds the body written out, under a boundary that
// none of the values contains.
struct WrittenForm
{
    std::string boundary;
    std::string body;
};

WrittenForm writtenForm(const OrderedStringMap& fields)
{
    WrittenForm form{.boundary = "----VelmoraFormBoundary"};
    const auto inAnyValue = [&] {
        return std::ranges::any_of(fields, [&](const auto& field) {
            return field.second.find(form.boundary) != std::string::npos ||
                   field.first.find(form.boundary) != std::string::npos;
        });
    };
    while (inAnyValue()) form.boundary += 'x';
    for (const auto& [name, value] : fields)
        form.body += "--" + form.boundary + "\r\nContent-Disposition: form-data; name=\"" + formFieldName(name) +
                     "\"\r\n\r\n" + value + "\r\n";
    form.body += "--" + form.boundary + "--\r\n";
    return form;
}

std::string javaSnippet(const SnippetInputs& in)
{
    const Language java = Language::Java;
    std::string out = "var client = HttpClient.newHttpClient();\n"
                      "var request = HttpRequest.newBuilder()\n"
                      "    .uri(URI.create(" +
                      quoted(java, '"', in.url) + "))\n";
    for (const auto& [name, value] : in.headers)
        out += "    .header(" + quoted(java, '"', name) + ", " + quoted(java, '"', value) + ")\n";
    if (in.form) {
        const WrittenForm form = writtenForm(*in.form);
        out += "    .header(\"Content-Type\", " + quoted(java, '"', "multipart/form-data; boundary=" + form.boundary) +
               ")\n";
        return out + "    .method(" + quoted(java, '"', in.method) + ", HttpRequest.BodyPublishers.ofString(" +
               quoted(java, '"', form.body) + "))\n" + "    .build();";
    }
    const std::string body = in.bodyIsFile
                                 ? "HttpRequest.BodyPublishers.ofFile(Path.of(" + quoted(java, '"', *in.body) + "))"
                             : in.body ? "HttpRequest.BodyPublishers.ofString(" + quoted(java, '"', *in.body) + ")"
                                       : std::string("HttpRequest.BodyPublishers.noBody()");
    return out + "    .method(" + quoted(java, '"', in.method) + ", " + body + ")\n" + "    .build();";
}

std::string kotlinSnippet(const SnippetInputs& in)
{
    const Language kotlin = Language::Kotlin;
    std::string body = "null";
    // Without a media type of its own the body leaves the Content-Type header exactly as set below.
    if (in.form) {
        body = "MultipartBody.Builder()\n    .setType(MultipartBody.FORM)\n";
        for (const auto& [name, value] : *in.form)
            body += "    .addFormDataPart(" + quoted(kotlin, '"', name) + ", " + quoted(kotlin, '"', value) + ")\n";
        body += "    .build()";
    } else if (in.bodyIsFile)
        body = "File(" + quoted(kotlin, '"', *in.body) + ").asRequestBody()";
    else if (in.body)
        body = (fitsKotlinRawString(*in.body) ? "\"\"\"" + *in.body + "\"\"\"" : quoted(kotlin, '"', *in.body)) +
               ".toRequestBody()";
    std::string out = "val client = OkHttpClient()\n"
                      "val request = Request.Builder()\n"
                      "  .url(" +
                      quoted(kotlin, '"', in.url) + ")\n";
    for (const auto& [name, value] : in.headers)
        out += "  .header(" + quoted(kotlin, '"', name) + ", " + quoted(kotlin, '"', value) + ")\n";
    return out + "  .method(" + quoted(kotlin, '"', in.method) + ", " + body + ")\n" + "  .build()";
}

std::string csharpSnippet(const SnippetInputs& in)
{
    const Language csharp = Language::CSharp;
    std::string out = "var client = new HttpClient();\n"
                      "var request = new HttpRequestMessage(" +
                      csharpMethod(in.method) + ", " + quoted(csharp, '"', in.url) + ");\n";
    // Headers about the body belong to the content; the content's default type gives way to the request's own.
    std::string contentHeaders;
    for (const auto& [name, value] : in.headers) {
        const std::string line = "(" + quoted(csharp, '"', name) + ", " + quoted(csharp, '"', value) + ");\n";
        if (isContentHeader(name))
            contentHeaders += "request.Content.Headers.Remove(" + quoted(csharp, '"', name) + ");\n" +
                              "request.Content.Headers.TryAddWithoutValidation" + line;
        else
            out += "request.Headers.TryAddWithoutValidation" + line;
    }
    if (in.form) {
        // Parts as bytes: a StringContent would give each part a type of its own, which sending does not. The name is
        // given in quotes, as sending writes it: .NET would leave a plain one bare, which some servers do not read.
        out += "var form = new MultipartFormDataContent();\n";
        for (const auto& [name, value] : *in.form)
            out += "form.Add(new ByteArrayContent(System.Text.Encoding.UTF8.GetBytes(" + quoted(csharp, '"', value) +
                   ")), " + quoted(csharp, '"', '"' + formFieldName(name) + '"') + ");\n";
        out += "request.Content = form;";
        if (!contentHeaders.empty()) out += "\n" + contentHeaders.substr(0, contentHeaders.size() - 1);
        return out;
    }
    if (!in.body) return out;
    out += in.bodyIsFile
               ? "request.Content = new ByteArrayContent(File.ReadAllBytes(" + quoted(csharp, '"', *in.body) + "));"
               : "request.Content = new StringContent(" + quoted(csharp, '"', *in.body) + ");";
    if (!contentHeaders.empty()) out += "\n" + contentHeaders.substr(0, contentHeaders.size() - 1);
    return out;
}

struct SnippetTarget
{
    SnippetLanguage language;
    std::function<std::string(const SnippetInputs&)> render;
};

const std::array<SnippetTarget, 8>& targets()
{
    static const std::array<SnippetTarget, 8> all{{
        {SnippetLanguage::Curl, curlSnippet},
        {SnippetLanguage::JavascriptFetch, [](const SnippetInputs& in) { return fetchSnippet(in, "fetch("); }},
        {SnippetLanguage::TypescriptFetch,
         [](const SnippetInputs& in) { return fetchSnippet(in, "const response = await fetch("); }},
        {SnippetLanguage::PythonRequests, pythonSnippet},
        {SnippetLanguage::DartDio, dartSnippet},
        {SnippetLanguage::JavaHttpClient, javaSnippet},
        {SnippetLanguage::KotlinOkHttp, kotlinSnippet},
        {SnippetLanguage::CsharpHttpClient, csharpSnippet},
    }};
    return all;
}

} // namespace

std::string renderSnippet(SnippetLanguage language, const SnippetInputs& inputs)
{
    return targets()[static_cast<std::size_t>(language)].render(inputs);
}

} // namespace velmora
