// The output of the commands, and finding what they name.
#include "cli/cli_support.h"

#include "core/utilities/json_text.h"
#include "core/utilities/velmora_utils.h"

#include <nlohmann/json.hpp>

#include <cstdio>

namespace velmora::cli {

std::optional<std::string> option(const Arguments& arguments, const std::string& name)
{
    const auto it = arguments.options.find(name);
    return it == arguments.options.end() ? std::nullopt : std::optional(it->second);
}

// Waits on the event loop: the controller and the HTTP client run there.
std::optional<secrets::SecretMask>& outputMask()
{
    static std::optional<secrets::SecretMask> mask;
    return mask;
}

std::string masked(std::string text)
{
    const auto& mask = outputMask();
    return mask && !mask->empty() ? mask->apply(std::move(text)) : text;
}

void print(const std::string& text)
{
    const std::string shown = masked(text);
    std::fwrite(shown.data(), 1, shown.size(), stdout);
}

// Names of requests and texts of servers reach a terminal: control characters in them could move the cursor,
// change colours or rewrite earlier lines, and bidirectional controls could make a line read as another, so each
// is shown as "?".
std::string printable(std::string_view text)
{
    const std::string valid = toValidUtf8(text);
    std::string out;
    out.reserve(valid.size());
    for (std::size_t i = 0; i < valid.size(); ++i) {
        const auto c = static_cast<unsigned char>(valid[i]);
        const auto next = [&](std::size_t k) {
            return i + k < valid.size() ? static_cast<unsigned char>(valid[i + k]) : 0;
        };
        if (c < 0x20 || c == 0x7F) {
            out += '?';
        } else if (c == 0xC2 && next(1) >= 0x80 && next(1) <= 0x9F) {
            out += '?'; // a C1 control character, two bytes in UTF-8
            ++i;
        } else if (c == 0xE2 && next(1) == 0x80 && next(2) >= 0xAA && next(2) <= 0xAE) {
            out += '?'; // U+202A to U+202E: embeddings and overrides
            i += 2;
        } else if (c == 0xE2 && next(1) == 0x81 && next(2) >= 0xA6 && next(2) <= 0xA9) {
            out += '?'; // U+2066 to U+2069: isolates
            i += 2;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

void printError(const std::string& text)
{
    std::fprintf(stderr, "%s\n", printable(masked(text)).c_str());
}

std::pair<const RequestCollection*, const VelmoraRequest*> findRequest(const ProjectWorkspace& workspace,
                                                                       const std::string& id)
{
    for (const auto& collection : workspace.collections)
        for (const auto& request : collection.requests)
            if (request.id == id) return {&collection, &request};
    throw UsageError("no request with the id " + id);
}

const EnvironmentFile* chooseEnvironment(const VelmoraState& state, const std::optional<std::string>& id)
{
    if (!id) return state.selectedEnvironment();
    for (const auto& environment : state.workspace->environments)
        if (environment.id == *id) return &environment;
    throw UsageError("no environment with the id " + *id);
}

// Prints the result as one pretty JSON object. The body (up to 100 MiB) is escaped straight to the output, a
// slice at a time, rather than copied into a tree or one large text first.
void printResult(const RequestExecutionResult& result)
{
    constexpr std::size_t kSliceBytes = 1 << 20;
    Json headers = Json::object();
    for (const auto& [name, values] : result.headers) headers[name] = values;
    std::string out = "{";
    bool first = true;
    const auto member = [&out, &first](std::string_view key, const Json* value) {
        if (!first) out += ',';
        first = false;
        out += "\n  ";
        appendJsonString(out, key);
        out += ": ";
        if (value) appendPrettyJson(out, *value, 1);
    };
    const Json statusCode = result.statusCode ? Json(*result.statusCode) : Json(nullptr);
    const Json durationMs = result.durationMs;
    const Json sizeBytes = result.sizeBytes;
    member("statusCode", &statusCode);
    member("durationMs", &durationMs);
    member("sizeBytes", &sizeBytes);
    member("body", nullptr);
    out += '"';
    // Masked whole, so that no secret is cut in two by the slices below and slips through.
    const std::string maskedBody =
        outputMask() && !outputMask()->empty() ? masked(std::string(result.body)) : std::string();
    std::string_view body = maskedBody.empty() ? std::string_view(result.body) : std::string_view(maskedBody);
    while (!body.empty()) {
        std::size_t cut = std::min(kSliceBytes, body.size());
        // Never inside a character: its bytes would each become U+FFFD.
        while (cut < body.size() && (static_cast<unsigned char>(body[cut]) & 0xC0) == 0x80) --cut;
        appendJsonStringContent(out, body.substr(0, cut));
        body.remove_prefix(cut);
        print(out);
        out.clear();
    }
    out += '"';
    const Json logs = result.logs;
    const Json error = result.error ? Json(*result.error) : Json(nullptr);
    const Json finalUrl = result.finalUrl;
    member("headers", &headers);
    member("logs", &logs);
    member("error", &error);
    member("finalUrl", &finalUrl);
    out += "\n}\n";
    print(out);
}

} // namespace velmora::cli
