#pragma once
// The main window against the real stand-in server, on a demo database made
// by vssdb.exe for the test. The start-up's Open with nothing finds this
// database (SSDIR) and the Windows user, whose current project is
// $/Korvane/Source and whose working folder for $/ is FOLDER\work.
#include <windows.h>
#include <functional>
#include <string>
#include <gtest/gtest.h>
#include "settings/SettingsStore.h"
#include "tests/support/Programs.h"
#include "tests/support/TempFolder.h"
#include "tests/ui/MainWindowTree.h"

class DemoMainWindowTest : public MainWindowHarness {
protected:
    // The real server's calls take their time: the dialogs a test expects
    // may take a minute in all.
    DemoMainWindowTest() : MainWindowHarness(60000) {}

    // Makes the database in a new folder %TEMP%\korvane-TAG-...
    void MakeDemo(const wchar_t* tag) {
        ASSERT_TRUE(lock.Held());
        wchar_t temp[MAX_PATH] = {};
        ASSERT_GT(GetTempPathW(MAX_PATH, temp), 0u);
        wchar_t longTemp[MAX_PATH] = {};
        ASSERT_GT(GetLongPathNameW(temp, longTemp, MAX_PATH), 0u);
        folder = std::wstring(longTemp) + L"korvane-" + tag + L"-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                 std::to_wstring(GetTickCount());
        ASSERT_EQ(0, testsupport::RunProgram(L"vssdb.exe demo \"" + folder + L"\" --iterations 10000"))
            << "vssdb.exe demo failed (run from the build's bin folder)";
        ASSERT_TRUE(SetEnvironmentVariableW(L"SSDIR", folder.c_str()));
        SetEnvironmentVariableW(L"SSUSER", nullptr);
        SettingsStore::Prepare();
        source = folder + L"\\work\\Korvane\\Source";
    }
    void TearDown() override {
        CloseWindow();
        SetEnvironmentVariableW(L"SSDIR", nullptr);
        testsupport::RemoveTree(folder);
        EXPECT_TRUE(driver.Verify());
    }

    // Creates the window and shows it; its start-up runs inside. `prepare`,
    // when given, sets the window up before it is created.
    void StartWindow(const std::function<void(MainDialog&)>& prepare = nullptr) {
        window.reset(new MainDialog);
        if (prepare) prepare(*window);
        dialog = window->Create(nullptr);
        ASSERT_NE(nullptr, dialog);
        driver.Ignore(dialog);
        ShowWindow(dialog, SW_SHOW);
        SetActiveWindow(dialog);
        fake::PumpFor(50);
    }

    std::wstring folder;
    std::wstring source;   // the working folder of $/Korvane/Source
};
