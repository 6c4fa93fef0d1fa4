// Turns a cURL command line, as copied from a terminal, browser tools or documentation, into a new request.
// Only the options that describe a request are understood; the command is never run and no file is read.
#pragma once

#include "core/models/velmora_request.h"

#include <string>
#include <string_view>
#include <vector>

namespace velmora {

class CurlService
{
public:
    /// Splits the command like a small shell would: quotes, backslash escapes, Unicode white space.
    static std::vector<std::string> tokenize(std::string_view command);

    /// The request the command describes, under the given id. Throws FormatError ("Command must start with curl",
    /// "No URL found in cURL command", or why the URL or a header cannot be used).
    static VelmoraRequest parse(std::string_view command, std::string id);

    /// The options of the command that curl knows but the imported request does not carry, each with why, in
    /// order ("--compressed: responses are always decoded"); peers drop them without a word. The commands after
    /// the first in the text are named too: `parse` reads only the first.
    static std::vector<std::string> ignoredOptions(std::string_view command);

    /// The commands of a text, one a line (with its continued lines): comments and a shebang between them are
    /// passed over, and a line that continues the one before (a trailing "\" or "^", an open quote) belongs to it.
    static std::vector<std::string> commands(std::string_view text);
};

} // namespace velmora
