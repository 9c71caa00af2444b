// Reading a secret from the terminal without showing it, for vantiso-senha: termios on Linux, the
// console's modes on Windows (secret_input_posix.cpp, secret_input_windows.cpp). One thread.
#pragma once

#include <optional>
#include <string>

namespace vantiso {

// Makes the console show the program's UTF-8 messages as written (Windows' console otherwise
// reads them in its own code page).
void PrepareConsole();

// Writes APrompt to standard error and reads one line of standard input without echo when it is
// a terminal, without its line break, as UTF-8. Nothing at the end of the input.
std::optional<std::string> AskSecretLine(const char* APrompt);

}  // namespace vantiso
