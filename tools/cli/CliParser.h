// The command line's parser in the operator's words: the help laid out for Russian and labelled in
// it, and the parser's own errors as messages. UTF-8.
#pragma once

#include <CLI/CLI.hpp>
#include <functional>
#include <string>
#include <vector>

// The help's labels in Russian, its columns lined up by characters rather than bytes.
void SetRussianHelp(CLI::App& app);

// What the parser's own error means.
std::string UsageMessage(const CLI::ParseError& e);

// The message for arguments no option of command took: an option of another command (belongs
// answers whether a name is one), an unknown one, or a stray word.
std::string ExtraMessage(const CLI::App& command, const std::vector<std::string>& extras,
                         const std::function<bool(const std::string& name)>& belongs);
