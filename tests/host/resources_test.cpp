#include <QFile>
#include <gtest/gtest.h>

#include <string>

#include "resource.h"
#include "win32/windows.h"

namespace {

// The update key and the icon are found as on Windows: by resource type and name.
TEST(HostResources, TheUpdateKeyAndTheIconAreInTheProgram) {
  HRSRC found = FindResourceW(nullptr, L"DSAPUB", L"DSAPEM");
  ASSERT_NE(found, nullptr);
  HGLOBAL loaded = LoadResource(nullptr, found);
  const char* data = static_cast<const char*>(LockResource(loaded));
  std::string pem(data, SizeofResource(nullptr, found));
  QFile committed(QStringLiteral(QM_TEST_SOURCE_DIR "/../host/resources/dsa_pub.pem"));
  ASSERT_TRUE(committed.open(QIODevice::ReadOnly));
  EXPECT_EQ(pem, committed.readAll().toStdString());
  EXPECT_EQ(pem.rfind("-----BEGIN PUBLIC KEY-----", 0), 0u);

  EXPECT_EQ(FindResourceW(nullptr, L"OTHER", L"DSAPEM"), nullptr);
  EXPECT_NE(LoadIcon(GetModuleHandleW(nullptr), MAKEINTRESOURCE(IDI_APP_ICON)), nullptr);
}

}  // namespace
