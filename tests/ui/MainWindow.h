#pragma once
// The main window under test: a real MainDialog created modeless from
// dialog 129, with the test double of the server behind the ProgID and the
// settings key held for the test's length.
#include <windows.h>
#include <commctrl.h>
#include <gtest/gtest.h>
#include <memory>
#include <string>

#include "tests/support/DialogDriver.h"
#include "tests/support/FakeVss.h"
#include "tests/support/SettingsKeyLock.h"
#include "settings/SettingsStore.h"
#include "ui/MainDialog.h"

using fake::ItemText;
inline std::wstring TextOf(HWND window) { return fake::WindowText(window); }

// Rectangle of a child in its parent's client coordinates.
inline RECT ChildRect(HWND dialog, int id) {
    RECT r = {0, 0, 0, 0};
    GetWindowRect(GetDlgItem(dialog, id), &r);
    MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&r), 2);
    return r;
}

inline bool SameRect(const RECT& a, const RECT& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

inline std::string Describe(const RECT& r) {
    return "(" + std::to_string(r.left) + "," + std::to_string(r.top) + ")-(" + std::to_string(r.right) + "," +
           std::to_string(r.bottom) + ")";
}

// Runs the thread's queue, with the dialog's keyboard handling, until it is empty.
inline void Pump(HWND dialog, DWORD forMs = 50) {
    const DWORD start = GetTickCount();
    MSG msg;
    do {
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            if (dialog && IsWindow(dialog) && IsDialogMessageW(dialog, &msg)) continue;
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
        Sleep(5);
    } while (GetTickCount() - start < forMs);
}

class MainWindowTest : public ::testing::Test {
protected:
    enum class Start { Fails, Succeeds };

    // Builds the window. A failed start: the server cannot even create its
    // database object, so nothing is opened, selected or reported.
    void Open(Start start) {
        ASSERT_TRUE(lock_.Held());
        SettingsStore::Prepare();
        if (start == Start::Fails) vss.Fail(L"CreateInstance");
        server = std::make_unique<fake::FakeVssServer>(vss);
        ASSERT_TRUE(server->Installed());
        window = std::make_unique<MainDialog>();
        dialog = window->Create(nullptr);
        ASSERT_NE(nullptr, dialog);
        driver.Ignore(dialog);
    }

    void Show() {
        ShowWindow(dialog, SW_SHOW);
        SetForegroundWindow(dialog);
        SetActiveWindow(dialog);
        Pump(dialog);
    }

    void TearDown() override {
        if (dialog && IsWindow(dialog)) DestroyWindow(dialog);
        window.reset();
        server.reset();
        driver.Verify();
    }

    testing_support::SettingsKeyLock lock_;
    fake::DialogDriver driver;   // answers the boxes and dialogs a test expects; fails on any other
    fake::FakeVss vss;
    std::unique_ptr<fake::FakeVssServer> server;
    std::unique_ptr<MainDialog> window;
    HWND dialog = nullptr;
};
