// Setting up one exchange: its payload, its header lines, and the outcome of one that never went out.
#include "core/services/http/curl_transfer.h"

#include "core/utilities/velmora_utils.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

namespace velmora::transfer {

std::string describeLimit(std::chrono::milliseconds limit)
{
    const auto ms = limit.count();
    if (ms % 1000 == 0) return std::to_string(ms / 1000) + (ms == 1000 ? " second" : " seconds");
    return formatReal(static_cast<double>(ms) / 1000.0) + " seconds";
}

SharedOutcome failedBeforeSending(std::string message)
{
    auto outcome = std::make_shared<HttpOutcome>();
    outcome->failure = FailureKind::Unknown;
    outcome->message = std::move(message);
    return outcome;
}

curl_slist* headerLines(const http::HeaderList& headers)
{
    curl_slist* lines = nullptr;
    for (const auto& [name, value] : headers) {
        // "Name:" alone would remove the header; "Name;" sends it with an empty value.
        const std::string line = value.empty() ? name + ";" : name + ": " + value;
        lines = curl_slist_append(lines, line.c_str());
    }
    return curl_slist_append(lines, "Expect:");
}

Attached attachPayload(Transfer& transfer, const Payload& payload, http::HeaderList& headers)
{
    const auto contentType = http::findHeader(headers, "Content-Type");
    CURL* easy = transfer.easy;
    bool hasPayload = true;
    if (const auto* text = std::get_if<TextPayload>(&payload)) {
        transfer.payload = text->text;
    } else if (const auto* json = std::get_if<JsonPayload>(&payload)) {
        // JSON goes as the user wrote it, under whatever type the request names (a report endpoint's own, a
        // form's): a number such as 1.10 or 12345678901234567890123 is never re-written, and nothing is re-encoded.
        transfer.payload = json->text;
    } else if (const auto* file = std::get_if<FilePayload>(&payload)) {
        transfer.upload = std::fopen(file->path.c_str(), "rb");
        struct stat status
        {
        };
        if (!transfer.upload || fstat(fileno(transfer.upload), &status) != 0 || !S_ISREG(status.st_mode)) {
            const std::string why = transfer.upload ? "it is not a file" : std::strerror(errno);
            return {.problem = "Cannot read the body file " + file->path + ": " + why};
        }
        transfer.payloadSize = static_cast<std::int64_t>(status.st_size);
        curl_easy_setopt(easy, CURLOPT_POST, 1L);
        curl_easy_setopt(easy, CURLOPT_READDATA, transfer.upload); // read by libcurl's own default, fread
        curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(status.st_size));
    } else if (const auto* form = std::get_if<FormPayload>(&payload)) {
        // The multipart boundary has to be in the Content-Type, so ours replaces any the user set.
        std::erase_if(headers, [](const auto& header) { return lowerCase(header.first) == "content-type"; });
        transfer.mime = curl_mime_init(easy);
        for (const auto& [name, value] : form->fields) {
            curl_mimepart* part = curl_mime_addpart(transfer.mime);
            curl_mime_name(part, name.c_str());
            curl_mime_data(part, value.data(), value.size());
        }
        curl_easy_setopt(easy, CURLOPT_MIMEPOST, transfer.mime);
    } else {
        hasPayload = false;
    }
    if (hasPayload && !transfer.mime && !transfer.upload) {
        // A text without a type of its own is plain text; JSON was labelled when it was chosen.
        if (!contentType) headers.emplace_back("Content-Type", "text/plain");
        transfer.payloadSize = static_cast<std::int64_t>(transfer.payload.size());
        curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(transfer.payload.size()));
        curl_easy_setopt(easy, CURLOPT_POSTFIELDS, transfer.payload.data());
    }
    return {.hasPayload = hasPayload};
}

} // namespace velmora::transfer
