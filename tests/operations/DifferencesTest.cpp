// Show Differences picks the external program when the setting names one,
// Korvane's own window otherwise; the setting as the settings store keeps it.
#include <windows.h>
#include <string>
#include <vector>
#include <gtest/gtest.h>
#include "settings/DiffCommand.h"
#include "settings/SettingsStore.h"
#include "operations/Differences.h"
#include "tests/operations/DifferencesWindows.h"
#include "tests/support/LocalFiles.h"
#include "tests/support/SettingsKeyLock.h"

namespace {

// Calls ShowDifferencesOf on two small temporary files, once with an empty command and once with
// one that names a program. The branches are told apart by whether this thread has a Differences
// window. The fixture must hold the settings lock before it prepares the store, and the command
// goes through that store, so writing and reading it are covered as well. The process id in the
// folder's name keeps test programs that run side by side apart.
class DifferencesTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(lock.Held());
        SettingsStore::Prepare();
        wchar_t temp[MAX_PATH] = {};
        GetTempPathW(MAX_PATH, temp);
        folder = std::wstring(temp) + L"korvane-show-" + std::to_wstring(GetCurrentProcessId());
        CreateDirectoryW(folder.c_str(), nullptr);
        left = {folder + L"\\a.txt", L"$/p/a.txt, version 2"};
        right = {folder + L"\\b.txt", L"local copy"};
        ASSERT_TRUE(testing_support::WriteFileBytes(left.path, "one\n"));
        ASSERT_TRUE(testing_support::WriteFileBytes(right.path, "two\n"));
    }
    void TearDown() override {
        for (HWND window : DifferencesWindows()) DestroyWindow(window);
        DeleteFileW(left.path.c_str());
        DeleteFileW(right.path.c_str());
        // Comes last, as RemoveDirectoryW removes only an empty folder.
        RemoveDirectoryW(folder.c_str());
    }

    testing_support::SettingsKeyLock lock;
    std::wstring folder;
    diffwindow::DiffSide left, right;
};

TEST_F(DifferencesTest, WithoutTheSettingKorvanesWindowOpens) {
    ASSERT_EQ(ReadDiffCommand(), L"");
    ASSERT_EQ(ShowDifferencesOf(nullptr, ReadDiffCommand(), L"$/p/a.txt", left, right), S_OK);
    const std::vector<HWND> windows = DifferencesWindows();
    ASSERT_EQ(windows.size(), 1u);
    wchar_t title[128] = {};
    GetWindowTextW(windows[0], title, 128);
    EXPECT_STREQ(title, L"Differences - $/p/a.txt");
    EXPECT_EQ(testing_support::ReadFileBytes(right.path), "two\n");
}

TEST_F(DifferencesTest, TheSettingsProgramRunsInstead) {
    // Copying %1 over %2 leaves a trace without any window: the right file turns from "two\n" into
    // "one\n" once the program has run with both paths filled in.
    SettingsStore::Write(kDiffCommandSetting, L"cmd.exe /c copy /y \"%1\" \"%2\"");
    ASSERT_EQ(ReadDiffCommand(), L"cmd.exe /c copy /y \"%1\" \"%2\"");
    ASSERT_EQ(ShowDifferencesOf(nullptr, ReadDiffCommand(), L"$/p/a.txt", left, right), S_OK);
    const DWORD end = GetTickCount() + 20000;
    // The program runs on its own, so its result is polled for up to 20 seconds. The signed
    // difference stays correct when the tick count wraps past its 32 bits.
    while (testing_support::ReadFileBytes(right.path) != "one\n" && static_cast<LONG>(GetTickCount() - end) < 0)
        Sleep(50);
    EXPECT_EQ(testing_support::ReadFileBytes(right.path), "one\n");
    EXPECT_TRUE(DifferencesWindows().empty());
}

} // namespace
