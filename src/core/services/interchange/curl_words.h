// The words of a command line as a shell reads them: quotes, escapes, the Windows console's carets, and the
// white space of every kind a pasted command may hold. Used by the cURL reader only.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::curlwords {

/// Bytes of the code point that starts at `i` (a malformed byte counts alone).
std::size_t codePointLength(std::string_view text, std::size_t i);
/// Whether the one character is white space, Unicode's included.
bool isSpace(std::string_view character);
std::string trimmed(std::string_view text);
bool startsWithIgnoringCase(std::string_view text, std::string_view prefix);
/// The value of a hexadecimal digit, or -1.
int hexDigit(char c);
/// Whether the command is written for the Windows console (carets, double quotes only).
bool isCmdCommand(std::string_view command);
std::vector<std::string> tokenizeCmd(std::string_view command);
/// The command without a shell's prompt in front ("$ curl …").
std::string_view withoutPrompt(std::string_view command);

} // namespace velmora::curlwords
