/*
 * Checks two conversions the host relies on: wide text to UTF-8, and the process command line to a
 * list of UTF-8 arguments. The command-line tests set a line that is shared by the whole process,
 * either as text or from an argv array, and read it back through CommandLineArgumentsUtf8. Because
 * that line outlives a test, the fixture drops it after each one.
 */
#include <QString>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "utils.h"
#include "win32/windows.h"

namespace {

// A high surrogate with no low one after it has no UTF-8 form. The whole text then converts to "",
// including the valid letters around it.
const wchar_t kLoneSurrogate[] = {L'a', wchar_t(0xD800), L'b', 0};

TEST(WideToUtf8, ConvertsValidTextAndGivesEmptyForNullOrInvalid) {
  struct Case {
    const wchar_t* text;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {nullptr, ""},
      {L"", ""},
      {L"plain", "plain"},
      {L"Zoë 東京 😀", "Zo\xC3\xAB \xE6\x9D\xB1\xE4\xBA\xAC \xF0\x9F\x98\x80"},
      {kLoneSurrogate, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected);
    EXPECT_EQ(WideToUtf8(c.text), c.expected);
  }
}

class CommandLineTest : public ::testing::Test {
 protected:
  void TearDown() override { qm_win32_test_set_command_line(nullptr); }
};

TEST_F(CommandLineTest, ArgumentsAfterTheProgramArriveInOrderAsUtf8) {
  // The argument that cannot be converted becomes "" but keeps its place, so "next" is still the
  // second argument.
  std::wstring withSurrogate = std::wstring(L"quillmart.exe ") + kLoneSurrogate + L" next";
  struct Case {
    std::wstring line;
    std::vector<std::string> expected;
  };
  const std::vector<Case> cases = {
      {L"quillmart.exe", {}},
      {L"\"C:\\Program Files\\quillmart\\quillmart.exe\"", {}},
      {L"quillmart.exe first second", {"first", "second"}},
      {L"quillmart.exe \"two words\" \"say \\\"hi\\\"\" C:\\dir\\", {"two words", "say \"hi\"", "C:\\dir\\"}},
      {L"quillmart.exe Zoë", {"Zo\xC3\xAB"}},
      {withSurrogate, {"", "next"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(QString::fromStdWString(c.line).toStdString());
    qm_win32_test_set_command_line(c.line.c_str());
    EXPECT_EQ(CommandLineArgumentsUtf8(), c.expected);
  }
}

TEST_F(CommandLineTest, TheProcessArgumentsRoundTripThroughTheCommandLine) {
  // The first element is the program path, so the expected list starts one later. argv points into
  // these strings, so the vector must not change once the pointers are taken.
  std::vector<std::string> args = {"/opt/quillmart/quillmart", "plain", "with space", "quote\"inside",
                                   "trailing\\", "", "Zoë"};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  qm_win32_set_main_args(int(argv.size()), argv.data());
  EXPECT_EQ(CommandLineArgumentsUtf8(), std::vector<std::string>(args.begin() + 1, args.end()));
}

}  // namespace
