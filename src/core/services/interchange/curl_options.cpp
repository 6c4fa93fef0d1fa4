// The tables of curl's options.
#include "core/services/interchange/curl_options.h"

#include <algorithm>
#include <array>
#include <utility>

namespace velmora::curloptions {

// Options of curl that take a value, beyond the ones read here: each consumes its value, so that a value such as
// the referrer's or the proxy's address is never taken for the URL.
bool takesValue(std::string_view option)
{
    // The count in the type must equal the number of entries. A larger one would leave empty views
    // at the end, and an empty word would then match as an option and consume the word after it.
    // The short names here matter only to a direct call, because takesAnyValue decides
    // two-character options by their letter before it asks this table.
    static constexpr std::array<std::string_view, 56> kOptions{"-A",
                                                               "--user-agent",
                                                               "-b",
                                                               "--cookie",
                                                               "-c",
                                                               "--cookie-jar",
                                                               "-e",
                                                               "--referer",
                                                               "-x",
                                                               "--proxy",
                                                               "-U",
                                                               "--proxy-user",
                                                               "-o",
                                                               "--output",
                                                               "-w",
                                                               "--write-out",
                                                               "-m",
                                                               "--max-time",
                                                               "--connect-timeout",
                                                               "-r",
                                                               "--range",
                                                               "-T",
                                                               "--upload-file",
                                                               "-K",
                                                               "--config",
                                                               "--cacert",
                                                               "--capath",
                                                               "-E",
                                                               "--cert",
                                                               "--key",
                                                               "--cert-type",
                                                               "--key-type",
                                                               "--resolve",
                                                               "--connect-to",
                                                               "--retry",
                                                               "--retry-delay",
                                                               "--retry-max-time",
                                                               "-y",
                                                               "--speed-time",
                                                               "-Y",
                                                               "--speed-limit",
                                                               "-z",
                                                               "--time-cond",
                                                               "--limit-rate",
                                                               "--max-redirs",
                                                               "--interface",
                                                               "--dns-servers",
                                                               "-F",
                                                               "--form",
                                                               "--form-string",
                                                               "--data-urlencode",
                                                               "--json",
                                                               "--data-ascii",
                                                               "-D",
                                                               "--dump-header",
                                                               "--trace"};
    // The match is exact and case-sensitive, so a joined form such as "-XPOST" is not found here;
    // separatedOptions splits those first.
    return std::find(kOptions.begin(), kOptions.end(), option) != kOptions.end();
}

// Why a recognised option is not carried into the request; options without an entry are simply not imported.
std::string_view whyIgnored(std::string_view option)
{
    // Both spellings of an option need their own entry, since nothing maps a short name to its
    // long one. The texts reach the user: readOptions appends them to the option's name, giving
    // for example "-k: certificates are always verified". As in the other tables, the count must
    // match the entries, or an empty name would match with an empty reason.
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 26> kReasons{{
        {"--compressed", "responses are always decoded"},
        {"-k", "certificates are always verified"},
        {"--insecure", "certificates are always verified"},
        {"-c", "cookies are not kept"},
        {"--cookie-jar", "cookies are not kept"},
        {"-L", "redirects are followed for GET and HEAD"},
        {"--location", "redirects are followed for GET and HEAD"},
        {"-x", "requests never go through a proxy"},
        {"--proxy", "requests never go through a proxy"},
        {"-o", "responses are shown, not saved"},
        {"--output", "responses are shown, not saved"},
        {"-O", "responses are shown, not saved"},
        {"-m", "the app's own timeouts apply"},
        {"--max-time", "the app's own timeouts apply"},
        {"--connect-timeout", "the app's own timeouts apply"},
        {"--retry", "requests are not retried"},
        {"-s", "output options do not apply"},
        {"--silent", "output options do not apply"},
        {"-v", "output options do not apply"},
        {"--verbose", "output options do not apply"},
        {"-S", "output options do not apply"},
        {"--show-error", "output options do not apply"},
        {"-i", "output options do not apply"},
        {"--include", "output options do not apply"},
        {"-f", "every status is shown as an answer"},
        {"--fail", "every status is shown as an answer"},
    }};
    // The returned view points into a string literal, so it stays valid after the call.
    for (const auto& [name, reason] : kReasons)
        if (name == option) return reason;
    return "not imported";
}

// curl's short options that take a value: in a group such as "-sXPOST" the rest of the group is the value.
bool shortTakesValue(char letter)
{
    // Case decides: "o" takes a value and "O" does not. No letter here is also in shortFlag;
    // separatedOptions asks this function first, so a letter added to both would act as one that
    // takes a value.
    return std::string_view("AbcCdDeEFHKmoPQrtTuUwxXyYz").find(letter) != std::string_view::npos;
}

// Short options without a value that a group may hold ("-sSL").
bool shortFlag(char letter)
{
    // A letter missing from both this set and the one in shortTakesValue makes separatedOptions
    // keep the whole word unsplit.
    return std::string_view("0123456:#aBfgGIijJkLlnNOpqRsSvV").find(letter) != std::string_view::npos;
}

// readOptions asks this only after its own branches for the options that shape the request, which
// is why "-G" and "-I" are not listed. It asks before takesAnyValue, so an option listed here
// never consumes the next word.
bool isFlagOption(std::string_view option)
{
    static constexpr std::array<std::string_view, 17> kFlags{
        "--compressed", "-k", "--insecure", "-L", "--location", "-s", "--silent",     "-S", "--show-error", "-v",
        "--verbose",    "-i", "--include",  "-f", "--fail",     "-O", "--remote-name"};
    return std::find(kFlags.begin(), kFlags.end(), option) != kFlags.end();
}

// Used twice: separatedOptions calls it to keep an option and its value together, and readOptions
// to skip the value of an option it does not carry. Both must agree, or a value could be read as
// an option or as the URL.
bool takesAnyValue(std::string_view option)
{
    // Two-character options are settled by their letter alone: "-X" gives true and "-s" false,
    // whatever the tables say. "--" is excluded and falls through to the tables, which do not hold
    // it.
    if (option.size() == 2 && option[0] == '-' && option[1] != '-') return shortTakesValue(option[1]);
    static constexpr std::array<std::string_view, 18> kRead{
        "--request",   "--header",         "--data",       "--data-raw",    "--data-binary", "--data-ascii",
        "--json",      "--data-urlencode", "--form",       "--form-string", "--user",        "--url",
        "--url-query", "--oauth2-bearer",  "--user-agent", "--referer",     "--cookie",      "--upload-file"};
    // The two tables overlap in places, for example on "--json"; that is harmless, as a match in
    // either is enough.
    return takesValue(option) || std::find(kRead.begin(), kRead.end(), option) != kRead.end();
}

// Shell operators that end the curl command: what follows is another program's ("| jq -r") or another command.
bool endsCommand(std::string_view token)
{
    static constexpr std::array<std::string_view, 12> kOperators{"|",  "||", "&&", ";",    "&",  ">",
                                                                 ">>", "<",  "2>", "2>&1", "|&", "1>"};
    return std::find(kOperators.begin(), kOperators.end(), token) != kOperators.end();
}

// Groups of short options written together ("-sSL", "-XPOST", "-d{...}", "-uuser:pw") as separate tokens, each
// value after its option; values themselves are never split.
std::vector<std::string> separatedOptions(const std::vector<std::string>& tokens)
{
    std::vector<std::string> separated;
    separated.reserve(tokens.size());
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        const std::string& token = tokens[i];
        // The first word is the command's own name and is never taken for an operator. From the
        // operator on, the words are copied untouched, so another program's "-rn" is not split and
        // readOptions can still quote a second command as written.
        if (i > 0 && endsCommand(token)) {
            separated.insert(separated.end(), tokens.begin() + static_cast<std::ptrdiff_t>(i), tokens.end());
            break;
        }
        // The value is copied without being examined, so in "-d" followed by "-sSL" the second
        // word stays data. It also skips the operator test above, which keeps a value of ";" from
        // ending the command. An option that is the last word has no value and falls through to be
        // copied alone.
        if (takesAnyValue(token) && i + 1 < tokens.size()) {
            separated.push_back(token);
            separated.push_back(tokens[++i]);
            continue;
        }
        const bool group = token.size() > 2 && token[0] == '-' && token[1] != '-';
        // When even the first letter is unknown, the word is kept whole, so readOptions can report
        // it as the user wrote it.
        if (!group || (!shortTakesValue(token[1]) && !shortFlag(token[1]))) {
            separated.push_back(token);
            continue;
        }
        // The pieces are collected apart from the result so that an unknown letter further on can
        // discard them all and leave the original word.
        std::vector<std::string> parts;
        bool understood = true;
        for (std::size_t k = 1; k < token.size(); ++k) {
            const char letter = token[k];
            // The first letter that takes a value ends the group. "-sXPOST" gives "-s", "-X",
            // "POST"; in "-sX" followed by "POST" the letter is last, so the next word is used and
            // the index moves past it. With no next word, "-X" stands alone.
            if (shortTakesValue(letter)) {
                parts.push_back(std::string{'-', letter});
                if (k + 1 < token.size())
                    parts.push_back(token.substr(k + 1));
                else if (i + 1 < tokens.size())
                    parts.push_back(tokens[++i]);
                break;
            }
            if (!shortFlag(letter)) {
                understood = false;
                break;
            }
            parts.push_back(std::string{'-', letter});
        }
        // The index moves on only in the branch that ends understood, so falling back to the
        // original word never loses a value already consumed.
        if (understood)
            separated.insert(separated.end(), parts.begin(), parts.end());
        else
            separated.push_back(token);
    }
    return separated;
}

} // namespace velmora::curloptions
