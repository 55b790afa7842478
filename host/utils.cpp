/*
 * Console and text helpers for program start: one gives the process a console, the others turn the
 * wide command line into UTF-8 arguments for the engine project.
 */
#include "utils.h"

#ifdef _WIN32
#include <io.h>
#include <windows.h>
#else
#include "win32/windows.h"
#endif

#include <cstdio>
#include <iostream>

#include "quillmart_engine.h"

void AttachOrCreateConsole() {
  // Fails when the process already has a console; the streams are then left alone.
  if (!AllocConsole()) return;
  FILE* unused;
  if (freopen_s(&unused, "CONOUT$", "w", stdout)) {
    _dup2(_fileno(stdout), 1);
  }
  if (freopen_s(&unused, "CONOUT$", "w", stderr)) {
    _dup2(_fileno(stdout), 2);
  }
  std::ios::sync_with_stdio();
  QmEngineResyncOutputStreams();
}

std::vector<std::string> CommandLineArgumentsUtf8() {
  int argc = 0;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  if (argv == nullptr) return {};
  std::vector<std::string> arguments;
  // Item 0 is the program itself.
  for (int i = 1; i < argc; ++i) arguments.push_back(WideToUtf8(argv[i]));
  // CommandLineToArgvW allocates one block for the whole array, so a single free releases it after
  // the copies are made.
  LocalFree(argv);
  return arguments;
}

std::string WideToUtf8(const wchar_t* text) {
  if (text == nullptr) return std::string();
  // Length -1 counts the terminator, hence the minus one: "é" gives 3 - 1 = 2 bytes. Invalid
  // UTF-16 gives 0 - 1 = -1, and so an empty string.
  int targetLength = WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text, -1, nullptr, 0, nullptr, nullptr) - 1;
  int inputLength = int(std::wcslen(text));
  std::string utf8;
  if (targetLength <= 0 || size_t(targetLength) > utf8.max_size()) return utf8;
  utf8.resize(size_t(targetLength));
  int converted = WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text, inputLength, utf8.data(), targetLength,
                                      nullptr, nullptr);
  if (converted == 0) return std::string();
  return utf8;
}
