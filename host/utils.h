#pragma once
#include <string>
#include <vector>

// Gives the process a console: the parent's, or (under a debugger) a new one.
void AttachOrCreateConsole();

// The command-line arguments after the program name, as UTF-8.
std::vector<std::string> CommandLineArgumentsUtf8();

// UTF-8 of a null-terminated UTF-16 text; "" for null or text that is not valid UTF-16.
std::string WideToUtf8(const wchar_t* text);
