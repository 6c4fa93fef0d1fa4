// curl's options as the reader needs them: which take a value, which are flags, which end the command, and why
// one that is not carried is left. Used by the cURL reader only.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace velmora::curloptions {

/// Whether the option takes the next word as its value.
bool takesValue(std::string_view option);
/// Why an option that is read but not carried is left, as the import says it.
std::string_view whyIgnored(std::string_view option);
/// Whether a short option of that letter takes a value, or is a flag.
bool shortTakesValue(char letter);
bool shortFlag(char letter);
/// An option of no value that the import leaves (and says so).
bool isFlagOption(std::string_view option);
/// An option that takes a value, read or left.
bool takesAnyValue(std::string_view option);
/// A pipe, a redirection or a second command: where curl's own words end.
bool endsCommand(std::string_view token);
/// The words with joined short options ("-sSL", "-XPOST") and "--name=value" taken apart.
std::vector<std::string> separatedOptions(const std::vector<std::string>& tokens);

} // namespace velmora::curloptions
