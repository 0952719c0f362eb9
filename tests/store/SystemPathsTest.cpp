// The paths the store and the working copies hand to the system: under Wine
// a folder's \\?\unix\ form, with no drive link in it, on C: as on Z:; the
// Windows path wherever that form would not name the same file.
#include "server/store/Store.h"
#include "server/store/SystemPaths.h"
#include "tests/store/StoreTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

using namespace storetest;

namespace {

bool UnderWine()
{
    HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

bool StartsWith(const std::wstring& text, const std::wstring& start)
{
    return text.compare(0, start.size(), start) == 0;
}

// The file's volume and index, or zeros when it cannot be opened.
std::vector<DWORD> Identity(const std::wstring& path)
{
    HANDLE h = CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    BY_HANDLE_FILE_INFORMATION info = {};
    if (h != INVALID_HANDLE_VALUE) {
        GetFileInformationByHandle(h, &info);
        CloseHandle(h);
    }
    return {info.dwVolumeSerialNumber, info.nFileIndexHigh, info.nFileIndexLow};
}

std::vector<std::wstring> NamesIn(const std::wstring& folder)
{
    std::vector<std::wstring> names;
    WIN32_FIND_DATAW found;
    HANDLE h = FindFirstFileW((folder + L"\\*").c_str(), &found);
    if (h == INVALID_HANDLE_VALUE)
        return names;
    do {
        if (std::wstring(found.cFileName) != L"." && std::wstring(found.cFileName) != L"..")
            names.push_back(found.cFileName);
    } while (FindNextFileW(h, &found));
    FindClose(h);
    std::sort(names.begin(), names.end());
    return names;
}

// A folder on the drive of %TEMP% (C: in a Wine prefix) and one in the
// build tree (Z: under Wine, the host's own folders).
struct Base {
    const char* what;
    bool onTemp;
};
const Base kBases[] = {{"on the drive of %TEMP%", true}, {"in the build tree", false}};

TEST(SystemPaths, AFileInAnExistingFolderIsNamedThroughTheFolderItself)
{
    if (!UnderWine())
        GTEST_SKIP() << "paths pass unchanged on Windows";
    for (const Base& base : kBases) {
        SCOPED_TRACE(base.what);
        std::unique_ptr<TempFolder> made(base.onTemp ? new TempFolder(L"paths") : new TempFolder(L"paths", BuildTestFolder()));
        const TempFolder& folder = *made;
        const std::wstring path = folder / L"new.txt";
        store::SystemPaths paths;
        const std::wstring form = paths.For(path);
        EXPECT_TRUE(StartsWith(form, L"\\\\?\\unix\\")) << Narrow(form);
        EXPECT_EQ(std::wstring::npos, form.find(L':')) << Narrow(form);   // no "c:" of a drive's link
        EXPECT_EQ(L"\\new.txt", form.substr(form.size() - 8));
        // Made by that form, the file is the Windows path's file.
        HANDLE h = CreateFileW(form.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(INVALID_HANDLE_VALUE, h) << Narrow(form) << ": " << GetLastError();
        CloseHandle(h);
        EXPECT_EQ(Identity(path), Identity(form));
        EXPECT_NE(0u, Identity(path)[2]);
        EXPECT_EQ((std::vector<std::wstring>{L"new.txt"}), NamesIn(folder.Path()));
        // The drive is looked at once; a second folder on it takes the same way.
        const std::wstring sub = folder / L"Sub";
        ASSERT_TRUE(CreateDirectoryW(sub.c_str(), nullptr));
        EXPECT_EQ(form.substr(0, form.size() - 8) + L"\\Sub\\x.txt", paths.For(sub + L"\\x.txt"));
    }
    TempFolder temp(L"paths");
    EXPECT_TRUE(temp.Path()[0] == L'C' || temp.Path()[0] == L'c') << Narrow(temp.Path()) << " is not on C:";
}

TEST(SystemPaths, WhatTheFolderFormCannotNameKeepsTheWindowsPath)
{
    TempFolder folder(L"paths");
    store::SystemPaths paths;
    const std::wstring kept[] = {
        folder / L"x.txt:stream", folder / L"..",       folder / L".",     folder / L"a?b", folder / L"a/b",
        folder / L"missing\\x.txt", L"C:\\x.txt",       L"x.txt",          folder.Path() + L"\\",
    };
    for (const std::wstring& path : kept)
        EXPECT_EQ(path, paths.For(path));
}

} // namespace
