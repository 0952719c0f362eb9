// korvane.exe as a real process: start, close paths, exit status and what
// it leaves in the settings.
#include <windows.h>
#include <commctrl.h>
#include <objbase.h>
#include <gtest/gtest.h>
#include <cstdio>
#include <string>
#include <vector>

#include "tests/support/ProgramWindows.h"
#include "tests/support/SettingsKeyLock.h"

namespace {

using programwindows::CollectWindow;
using programwindows::TextOf;
using programwindows::WindowSearch;
using testing_support::kSettingsKeyPath;

constexpr DWORD kStartLimitMs = 30000;
constexpr DWORD kExitLimitMs = 20000;

std::wstring ProgramPath() {
    wchar_t self[MAX_PATH] = L"";
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring path(self);
    path.erase(path.find_last_of(L'\\') + 1);
    return path + L"korvane.exe";
}

// An empty folder as the server's default database, so the start is the same
// whatever the prefix holds: the automatic open fails.
std::wstring EmptyDatabaseFolder() {
    wchar_t temp[MAX_PATH] = L"";
    GetTempPathW(MAX_PATH, temp);
    std::wstring folder = std::wstring(temp) + L"korvane-empty-" + std::to_wstring(GetCurrentProcessId());
    CreateDirectoryW(folder.c_str(), nullptr);
    return folder;
}

class Program {
public:
    ~Program() {
        if (info_.hProcess) {
            if (WaitForSingleObject(info_.hProcess, 0) == WAIT_TIMEOUT) TerminateProcess(info_.hProcess, 99);
            CloseHandle(info_.hProcess);
            CloseHandle(info_.hThread);
        }
    }

    bool Start(const std::wstring& arguments) {
        const std::wstring folder = EmptyDatabaseFolder();
        SetEnvironmentVariableW(L"SSDIR", folder.c_str());
        std::wstring commandLine = L"\"" + ProgramPath() + L"\"" + arguments;
        STARTUPINFOW startup = {};
        startup.cb = sizeof(startup);
        return CreateProcessW(nullptr, &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                              &info_) != FALSE;
    }

    // The main window once it is shown; message boxes met on the way (the
    // failed automatic open reports itself) are answered with OK.
    HWND WaitForMainWindow() {
        const DWORD start = GetTickCount();
        while (GetTickCount() - start < kStartLimitMs) {
            if (WaitForSingleObject(info_.hProcess, 0) == WAIT_OBJECT_0) return nullptr;
            WindowSearch search = {info_.dwProcessId, nullptr, {}};
            EnumWindows(CollectWindow, reinterpret_cast<LPARAM>(&search));
            for (HWND box : search.boxes) {
                boxes.push_back(TextOf(GetDlgItem(box, 0xFFFF)));   // the box's text
                PostMessageW(box, WM_COMMAND, IDOK, 0);
            }
            if (search.main && search.boxes.empty() && IsWindowEnabled(search.main)) return search.main;
            Sleep(50);
        }
        return nullptr;
    }

    // The exit status, or STILL_ACTIVE when the process did not end in time.
    DWORD WaitForExit() {
        if (WaitForSingleObject(info_.hProcess, kExitLimitMs) != WAIT_OBJECT_0) return STILL_ACTIVE;
        DWORD code = STILL_ACTIVE;
        GetExitCodeProcess(info_.hProcess, &code);
        return code;
    }

    DWORD ThreadId() const { return info_.dwThreadId; }
    std::vector<std::wstring> boxes;   // texts of the message boxes answered, in order

private:
    PROCESS_INFORMATION info_ = {};
};

HWND FocusOf(DWORD thread, HWND fallback) {
    GUITHREADINFO gui = {};
    gui.cbSize = sizeof(gui);
    if (GetGUIThreadInfo(thread, &gui) && gui.hwndFocus) return gui.hwndFocus;
    return fallback;
}

enum class ClosePath { Escape, CloseBox, CloseMessage, AltF4 };

void Close(ClosePath path, HWND main, DWORD thread) {
    switch (path) {
    case ClosePath::Escape: {
        const HWND focus = FocusOf(thread, main);
        PostMessageW(focus, WM_KEYDOWN, VK_ESCAPE, 0x00010001);
        PostMessageW(focus, WM_KEYUP, VK_ESCAPE, 0xC0010001);
        break;
    }
    case ClosePath::CloseBox:
        PostMessageW(main, WM_SYSCOMMAND, SC_CLOSE, 0);
        break;
    case ClosePath::CloseMessage:
        PostMessageW(main, WM_CLOSE, 0, 0);
        break;
    case ClosePath::AltF4:
        // Alt held: the context bit (29) of the key data.
        PostMessageW(main, WM_SYSKEYDOWN, VK_F4, 0x203E0001);
        PostMessageW(main, WM_SYSKEYUP, VK_F4, 0xE03E0001);
        break;
    }
}

class ProgramTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(lock_.Held());
        ASSERT_NE(INVALID_FILE_ATTRIBUTES, GetFileAttributesW(ProgramPath().c_str())) << "korvane.exe not built";
    }
    testing_support::SettingsKeyLock lock_;
};

TEST_F(ProgramTest, EveryClosePathEndsWithExitStatus2) {
    const struct { ClosePath path; const char* name; } cases[] = {
        {ClosePath::Escape, "Esc"},
        {ClosePath::CloseBox, "close box (SC_CLOSE)"},
        {ClosePath::CloseMessage, "WM_CLOSE"},
        {ClosePath::AltF4, "Alt+F4"},
    };
    for (const auto& c : cases) {
        Program program;
        ASSERT_TRUE(program.Start(L"")) << c.name;
        const HWND main = program.WaitForMainWindow();
        ASSERT_NE(nullptr, main) << c.name << ": no main window";
        EXPECT_EQ(L"Korvane", TextOf(main)) << c.name;
        Close(c.path, main, program.ThreadId());
        EXPECT_EQ(2u, program.WaitForExit()) << c.name;
    }
}

TEST_F(ProgramTest, StartAndEscLeavesTheKeyWithNothingWritten) {
    const bool removed = testing_support::DeleteSettingsKey();
    Program program;
    ASSERT_TRUE(program.Start(L""));
    const HWND main = program.WaitForMainWindow();
    ASSERT_NE(nullptr, main);
    Close(ClosePath::Escape, main, program.ThreadId());
    ASSERT_EQ(2u, program.WaitForExit());
    if (!removed) std::printf("note: the key had subkeys and was there before the start\n");

    HKEY key = nullptr;
    ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExW(HKEY_CURRENT_USER, kSettingsKeyPath, 0, KEY_READ, &key));
    DWORD values = 99;
    EXPECT_EQ(ERROR_SUCCESS, RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &values,
                                              nullptr, nullptr, nullptr, nullptr));
    RegCloseKey(key);
    EXPECT_EQ(0u, values);
}

TEST_F(ProgramTest, CommandLineArgumentsAreIgnored) {
    Program program;
    ASSERT_TRUE(program.Start(L" /login --user=Admin \"$/Web\" -?"));
    const HWND main = program.WaitForMainWindow();
    ASSERT_NE(nullptr, main);
    EXPECT_EQ(L"Korvane", TextOf(main));
    wchar_t path[64] = L"#";
    GetDlgItemTextW(main, 1017, path, 64);
    EXPECT_STREQ(L"", path);   // the failed open selected nothing, whatever the arguments said
    Close(ClosePath::Escape, main, program.ThreadId());
    EXPECT_EQ(2u, program.WaitForExit());
}

// The automatic open of an empty default database fails; both failures are
// reported and the window is still shown. Without the server registered
// nothing is pending, so nothing is shown.
TEST_F(ProgramTest, AFailedStartReportsItselfAndStillShowsTheWindow) {
    // Installed: the ProgID leads to a class that can be loaded.
    CLSID clsid;
    bool registered = false;
    if (SUCCEEDED(CLSIDFromProgID(L"SourceSafe", &clsid))) {
        IClassFactory* factory = nullptr;
        registered = SUCCEEDED(CoGetClassObject(clsid, CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER | CLSCTX_LOCAL_SERVER,
                                                nullptr, IID_IClassFactory, reinterpret_cast<void**>(&factory)));
        if (factory) factory->Release();
    }
    Program program;
    ASSERT_TRUE(program.Start(L""));
    const HWND main = program.WaitForMainWindow();
    ASSERT_NE(nullptr, main);
    if (registered) {
        ASSERT_EQ(2u, program.boxes.size());
        EXPECT_FALSE(program.boxes[0].empty()) << "the server's own description of the failed open";
        EXPECT_EQ(L" was not found in the Sourcesafe database.", program.boxes[1]);
    } else {
        EXPECT_TRUE(program.boxes.empty());
    }
    wchar_t text[64] = L"#";
    GetDlgItemTextW(main, 1045, text, 64);
    EXPECT_STREQ(L"", text);
    HWND tree = GetDlgItem(main, 1005);
    EXPECT_EQ(0, SendMessageW(tree, TVM_GETCOUNT, 0, 0)) << "an empty tree";
    Close(ClosePath::Escape, main, program.ThreadId());
    EXPECT_EQ(2u, program.WaitForExit());
}

} // namespace
