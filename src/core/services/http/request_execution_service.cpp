// Preparing a request for the wire and turning the transport's outcome into the result the views show.
#include "core/services/http/request_execution_service.h"

#include "core/services/http/curl_transport.h"
#include "core/services/http/http_encoding.h"
#include "core/utilities/json_text.h"
#include "core/utilities/path_variables.h"
#include "core/utilities/utf8.h"
#include "core/utilities/velmora_utils.h"

#include <QDir>
#include <QMimeDatabase>
#include <QtConcurrent>

#include <nlohmann/json.hpp>

namespace velmora {
namespace {

constexpr const char* kDefaultApiKeyName = "X-API-Key";
constexpr std::size_t kInlineBodyBytes = 16 * 1024;

std::string resolved(const std::optional<std::string>& text, const Json& variables)
{
    return resolveVariables(text.value_or(""), variables);
}

void applyAuthentication(const RequestAuth& auth, const Json& variables, OrderedStringMap& headers,
                         HttpExchange& exchange)
{
    std::vector<std::string>& secrets = exchange.secrets;
    switch (auth.type) {
    case AuthType::None:
    case AuthType::Inherit: // resolved before it gets here; one left over passes nothing on
        break;
    case AuthType::Bearer:
        secrets.push_back(resolved(auth.token, variables));
        headers.set("Authorization", "Bearer " + secrets.back());
        exchange.authHeaders.emplace_back("Authorization");
        break;
    case AuthType::Basic:
        secrets.push_back(resolved(auth.password, variables));
        headers.set("Authorization",
                    "Basic " + http::base64(resolved(auth.username, variables) + ":" + secrets.back()));
        exchange.authHeaders.emplace_back("Authorization");
        break;
    case AuthType::ApiKey: {
        // The key's name is used as written: it is never a placeholder target.
        std::string name = auth.apiKeyName.value_or(kDefaultApiKeyName);
        std::string value = resolved(auth.apiKeyValue, variables);
        secrets.push_back(value);
        if (auth.apiKeyLocation == ApiKeyLocation::Query) {
            exchange.authQueryKey = name;
            exchange.query.set(std::move(name), std::move(value));
        } else {
            exchange.authHeaders.push_back(name);
            headers.set(std::move(name), std::move(value));
        }
        break;
    }
    }
}

// Messages can repeat the URL with its query: a key sent there shows as "***", as written and as encoded.
std::string withoutSecrets(std::string message, const std::vector<std::string>& secrets)
{
    for (const std::string& secret : secrets) {
        if (secret.size() < 3) continue; // too short to tell from ordinary text
        for (const std::string& form : {secret, http::encodeQueryComponent(secret)})
            for (std::size_t at = message.find(form); at != std::string::npos; at = message.find(form, at + 3))
                message.replace(at, form.size(), "***");
    }
    return message;
}

Payload choosePayload(const std::optional<RequestBodyData>& body, const Json& variables, OrderedStringMap& headers,
                      const std::string& projectFolder)
{
    if (!body) return NoPayload{};
    switch (body->type) {
    case RequestBodyType::Json: {
        std::string text = resolved(body->text, variables);
        http::addJsonContentType(headers);
        if (auto value = tryDecodeJson(text)) return JsonPayload{JsonValue(std::move(*value)), std::move(text)};
        return TextPayload{std::move(text)};
    }
    case RequestBodyType::FormData:
        return FormPayload{resolveStringMap(body->formData, variables)};
    case RequestBodyType::RawText:
        return TextPayload{resolved(body->text, variables)};
    case RequestBodyType::UrlEncoded:
        http::addContentType(headers, "application/x-www-form-urlencoded");
        return TextPayload{http::formUrlEncodeFields(resolveStringMap(body->formData, variables))};
    case RequestBodyType::File: {
        if (!body->filePath || body->filePath->empty()) return NoPayload{};
        // Opened later by the path the check saw, links already followed.
        const std::string path = bodyfiles::resolvedPath(*body->filePath, projectFolder);
        // The file's own type by its name; one the database does not know goes as bytes.
        http::addContentType(
            headers, QMimeDatabase()
                         .mimeTypeForFile(QString::fromStdString(*body->filePath), QMimeDatabase::MatchExtension)
                         .name()
                         .toStdString());
        return FilePayload{path};
    }
    }
    return NoPayload{};
}

std::string withoutQuery(std::string url)
{
    if (const auto mark = url.find('?'); mark != std::string::npos) url.resize(mark);
    return url;
}

} // namespace

RequestExecutionService::RequestExecutionService(RequestExecutionOptions options)
    : m_options(options)
    , m_transport(std::make_unique<CurlTransport>(CurlTransport::Limits{
          .sendTimeout = options.sendTimeout,
          .receiveTimeout = options.receiveTimeout,
          .connectTimeout = options.connectTimeout,
          .maxBodyBytes = options.maxBodyBytes,
          .totalTimeout = options.totalTimeout,
      }))
{
}

RequestExecutionService::~RequestExecutionService() = default;

HttpExchange RequestExecutionService::prepare(const Json& variables, const VelmoraRequest& request,
                                              const std::string& projectFolder)
{
    HttpExchange exchange;
    exchange.method = request.method;
    FilledPath path =
        fillPathVariables(resolveVariables(request.url, variables), resolveStringMap(request.pathVariables, variables));
    exchange.url = std::move(path.url);
    exchange.emptyPathVariables = std::move(path.empty);
    OrderedStringMap headers = resolveStringMap(request.headers, variables);
    exchange.query = resolveStringMap(request.query, variables);
    applyAuthentication(request.auth, variables, headers, exchange);
    // A HEAD has no body by definition: one the request holds stays in it, and never goes out.
    if (!sendsNoBody(request.method)) exchange.payload = choosePayload(request.body, variables, headers, projectFolder);
    exchange.headers = http::mergeHeaders(headers);
    return exchange;
}

RequestExecutionService::ResponseTexts RequestExecutionService::responseTexts(ByteBuffer data, std::size_t prettyUpTo)
{
    if (!utf8::isValid(data)) data = ByteBuffer(toValidUtf8(data));
    std::optional<PrettyText> pretty =
        data.size() <= prettyUpTo ? writePrettyText(data, kMaxDisplayBytes) : std::nullopt;
    if (!pretty) return {SharedText(std::move(data)), {}};
    SharedText shown(std::move(pretty->text), std::move(pretty->lineStarts));
    if (shown.view() == data.view()) return {std::move(shown), {}}; // already pretty: one text serves both
    return {std::move(shown), SharedText(std::move(data))};
}

RequestExecutionResult RequestExecutionService::buildResult(const HttpExchange& exchange, HttpOutcome outcome,
                                                            const BodyForms& forms)
{
    RequestExecutionResult result;
    result.durationMs = outcome.durationMs;
    result.timings = outcome.timings;
    result.logs.push_back("Preparing " + exchange.method + " request");
    // The size received, after content decoding: what the server sent, not the length of the form shown.
    result.sizeBytes = static_cast<std::int64_t>(outcome.body.size());
    if (outcome.statusCode || !outcome.body.empty()) {
        ResponseTexts texts = responseTexts(std::move(outcome.body), forms.prettyUpTo);
        result.body = std::move(texts.body);
        result.received = std::move(texts.received);
        result.headers = std::move(outcome.headers);
        if (forms.index) result.bodyIndex = JsonIndex::buildShared(result.body);
    }
    result.statusCode = outcome.statusCode;
    if (!outcome.failure) {
        result.logs.push_back("Received HTTP " + std::to_string(outcome.statusCode.value_or(0)));
        // The history and reports keep the URL: an API key the authentication put in its query is not kept.
        result.finalUrl = exchange.authQueryKey ? maskQueryKey(outcome.finalUrl, *exchange.authQueryKey)
                                                : std::move(outcome.finalUrl);
    } else {
        result.logs.push_back("Request failed: " + std::string(failureKindName(*outcome.failure)));
        result.cancelled = *outcome.failure == FailureKind::Cancelled;
        result.error =
            outcome.message.empty() ? std::string("Request failed") : withoutSecrets(outcome.message, exchange.secrets);
        // A placeholder left in the URL is the likely cause: say so before the transport's own words.
        std::vector<std::string> unresolved;
        collectUndefinedVariables(exchange.url, Json::object(), unresolved);
        if (!unresolved.empty()) {
            std::string names;
            for (const std::string& name : unresolved) names += (names.empty() ? "" : ", ") + name;
            result.error = "Undefined variable in the URL: " + names + " is not defined in the selected environment (" +
                           *result.error + ")";
        }
        // A cancelled request is kept as it went out, query and all, to send again (an API key in it masked); of a
        // failed one the query is not kept.
        if (result.cancelled) {
            std::string sent = http::escapeForUri(http::appendQuery(exchange.url, exchange.query));
            result.finalUrl = exchange.authQueryKey ? maskQueryKey(sent, *exchange.authQueryKey) : std::move(sent);
        } else {
            result.finalUrl = withoutQuery(exchange.url);
        }
    }
    for (std::string& note : outcome.notes) result.logs.push_back(std::move(note));
    result.logs.push_back("Finished in " + std::to_string(result.durationMs) + " ms");
    return result;
}

RequestExecutionResult RequestExecutionService::resultOrFailure(const HttpExchange& exchange,
                                                                const std::function<RequestExecutionResult()>& read)
{
    const auto failed = [&exchange](std::string message) {
        HttpOutcome outcome;
        outcome.failure = FailureKind::Unknown;
        outcome.message = std::move(message);
        return buildResult(exchange, std::move(outcome));
    };
    try {
        return read();
    } catch (const std::bad_alloc&) {
        return failed("Not enough memory to read the response");
    } catch (const std::exception& error) {
        return failed(std::string("The response could not be read: ") + error.what());
    }
}

bool RequestExecutionService::cancel(const std::string& requestId)
{
    std::vector<std::uint64_t> tokens;
    for (auto [it, end] = m_running.equal_range(requestId); it != end; ++it) tokens.push_back(it->second);
    for (const std::uint64_t token : tokens) m_transport->cancel(token);
    return !tokens.empty();
}

RequestExecutionResult RequestExecutionService::cancelledBeforeSending(const Json& variables,
                                                                       const VelmoraRequest& request,
                                                                       const std::string& projectFolder)
{
    HttpOutcome outcome;
    outcome.failure = FailureKind::Cancelled;
    outcome.message = "Request cancelled";
    return buildResult(prepare(variables, request, projectFolder), std::move(outcome));
}

QFuture<RequestExecutionResult> RequestExecutionService::execute(const EnvironmentFile* environment,
                                                                 const VelmoraRequest& request,
                                                                 const RequestTimeouts& projectTimeouts,
                                                                 const std::string& projectFolder)
{
    return execute(environment ? environment->values().get() : JsonValue::emptyObject().get(), request, projectTimeouts,
                   projectFolder);
}

QFuture<RequestExecutionResult> RequestExecutionService::execute(const Json& variables, const VelmoraRequest& request,
                                                                 const RequestTimeouts& projectTimeouts,
                                                                 const std::string& projectFolder)
{
    auto exchange = std::make_shared<const HttpExchange>(prepare(variables, request, projectFolder));
    if (!exchange->emptyPathVariables.empty()) {
        // A URL with ":name" in it would reach another resource than the one meant: it is never sent.
        std::string names;
        for (const std::string& name : exchange->emptyPathVariables) names += (names.empty() ? "" : ", ") + name;
        HttpOutcome refused;
        refused.failure = FailureKind::Unknown;
        refused.message = "Not sent: the path variable " + names + " has no value (fill it in Params, under Path)";
        return QtFuture::makeReadyFuture(buildResult(*exchange, std::move(refused)));
    }
    if (const auto* file = std::get_if<FilePayload>(&exchange->payload);
        file &&
        bodyfiles::standing(file->path, projectFolder, m_options.allowedFiles) == bodyfiles::Standing::NotAllowed) {
        HttpOutcome refused;
        refused.failure = FailureKind::Unknown;
        refused.message =
            "Not sent: the body file " + file->path + " is outside the project, and sending it was never allowed";
        RequestExecutionResult result = buildResult(*exchange, std::move(refused));
        result.refusedFile = file->path;
        return QtFuture::makeReadyFuture(std::move(result));
    }
    const std::uint64_t token = ++m_lastToken;
    const auto running = m_running.emplace(request.id, token);
    // The request's own limits, then the project's, then this service's.
    std::optional<CurlTransport::Limits> limits;
    if (const RequestTimeouts own = request.timeouts.over(projectTimeouts); !own.empty()) {
        using std::chrono::milliseconds;
        limits = CurlTransport::Limits{
            .sendTimeout = m_options.sendTimeout,
            .receiveTimeout = own.idleMs ? milliseconds(*own.idleMs) : m_options.receiveTimeout,
            .connectTimeout = own.connectMs ? milliseconds(*own.connectMs) : m_options.connectTimeout,
            .maxBodyBytes = m_options.maxBodyBytes,
            .totalTimeout = own.totalMs ? std::optional(milliseconds(*own.totalMs)) : m_options.totalTimeout,
        };
    }
    return m_transport->send(*exchange, token, limits)
        .then([this, exchange, running](SharedOutcome outcome) {
            m_running.erase(running); // on this thread: the transport completes where it was called
            // Decoding and pretty-printing grow with the body: large ones go to a worker thread. Small ones are done
            // here, where two thread hops would cost more than the work.
            const BodyForms forms = m_options.bodyForms;
            const auto read = [exchange, outcome, forms] {
                return resultOrFailure(*exchange, [&] { return buildResult(*exchange, std::move(*outcome), forms); });
            };
            if (outcome->body.size() <= kInlineBodyBytes) return QtFuture::makeReadyFuture(read());
            return QtConcurrent::run(read);
        })
        .unwrap();
}

} // namespace velmora
