// The About box on its own: dialog 100, ended by any command 1 to 7.
#include <windows.h>
#include <gtest/gtest.h>

#include "tests/support/DialogDriver.h"
#include "ui/AboutDialog.h"

namespace {

TEST(AboutDialogTest, AnyCommandOneToSevenEndsItWithThatId) {
    for (UINT id = 1; id <= 7; ++id) {
        fake::DialogDriver driver;
        bool sawText = false;
        driver.ExpectDialog(L"About", [&](HWND box) {
            sawText = FindWindowExW(box, nullptr, L"Static", L"Korvane Application v1.0") != nullptr;
            EXPECT_EQ(L"OK", fake::ItemText(box, IDOK));
            // Commands outside 1 to 7 leave it open.
            PostMessageW(box, WM_COMMAND, MAKEWPARAM(8, BN_CLICKED), 0);
            PostMessageW(box, WM_COMMAND, MAKEWPARAM(1000, BN_CLICKED), 0);
            PostMessageW(box, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), 0);
        });
        AboutDialog about;
        EXPECT_EQ(static_cast<INT_PTR>(id), about.RunModal(nullptr)) << id;
        EXPECT_TRUE(driver.Verify());
        EXPECT_TRUE(sawText) << id;
    }
}

} // namespace
