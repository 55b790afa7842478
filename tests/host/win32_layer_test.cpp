#include <gtest/gtest.h>

#include <type_traits>

#include "win32/windows.h"

// Where the layer's types differ from Windows' own, host code can pass here and fail there.
TEST(Win32Layer, TypesTheHostCouldNoticeMatchWindows) {
  EXPECT_EQ(sizeof(HRESULT), 4u);
  EXPECT_TRUE(std::is_signed_v<HRESULT>);
  // Failures are negative (what FAILED() tests); success codes are not.
  EXPECT_LT(E_FAIL, 0);
  EXPECT_GE(S_OK, 0);
  EXPECT_GE(S_FALSE, 0);
  EXPECT_TRUE((std::is_same_v<FARPROC, INT_PTR(WINAPI*)()>));
  EXPECT_EQ(sizeof(INT_PTR), sizeof(void*));
  EXPECT_EQ(DWORD(DWMWA_USE_IMMERSIVE_DARK_MODE), 20u);
}
