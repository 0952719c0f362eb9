#pragma once
// The main window under test: a real MainDialog created modeless from
// dialog 129, with the test double of the server behind the ProgID and the
// settings key held for the test's length; and the geometry its layout
// tests read.
#include <windows.h>
#include <commctrl.h>
#include <gtest/gtest.h>
#include <memory>
#include <string>

#include "tests/support/FakeVss.h"
#include "tests/ui/MainWindowTree.h"
#include "settings/SettingsStore.h"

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

// A version for the test double's histories.
inline fake::Version MakeVersion(long number, const wchar_t* action) {
    fake::Version v;
    v.number = number;
    v.action = action;
    return v;
}

class MainWindowTest : public MainWindowHarness {
protected:
    enum class Start { Fails, Succeeds };

    // Builds the window. A failed start: the server cannot even create its
    // database object, so nothing is opened, selected or reported.
    void Open(Start start) {
        ASSERT_TRUE(lock.Held());
        SettingsStore::Prepare();
        if (start == Start::Fails) vss.Fail(L"CreateInstance");
        server = std::make_unique<fake::FakeVssServer>(vss);
        ASSERT_TRUE(server->Installed());
        window = std::make_unique<MainDialog>();
        dialog = window->Create(nullptr);
        ASSERT_NE(nullptr, dialog);
        driver.Ignore(dialog);
    }

    // $/ (C:\work) and $/Web (C:\work\Web), Admin's current project, with
    // a.txt (C:\work\Web\a.txt) at version 3: checked in, labelled, created.
    void AddWeb() {
        vss.Project(L"$/").LocalSpec(L"C:\\work");
        vss.Project(L"$/Web").LocalSpec(L"C:\\work\\Web");
        vss.File(L"$/Web/a.txt").LocalSpec(L"C:\\work\\Web\\a.txt").VersionNumber(3)
            .AddVersion(MakeVersion(3, L"Checked in $/Web"))
            .AddVersion(MakeVersion(2, L"Labeled"))
            .AddVersion(MakeVersion(1, L"Created"));
        vss.SetCurrentProject(L"Admin", L"$/Web");
    }

    void Show() {
        ShowWindow(dialog, SW_SHOW);
        SetForegroundWindow(dialog);
        SetActiveWindow(dialog);
        Pump(dialog);
    }

    void TearDown() override {
        CloseWindow();
        server.reset();
        driver.Verify();
    }

    fake::FakeVss vss;
    std::unique_ptr<fake::FakeVssServer> server;
};
