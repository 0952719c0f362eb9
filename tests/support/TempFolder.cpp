/*
 * Creates uniquely named folders and deletes folder trees. The one-argument constructor delegates
 * to the other with the system's temporary path, and the destructor hands the folder to
 * RemoveTree, which empties subfolders depth first.
 */
#include "tests/support/TempFolder.h"

#include <windows.h>

#include <stdexcept>

namespace testsupport {

namespace {

std::wstring TempBase() {
    wchar_t temp[MAX_PATH] = {};
    const DWORD n = GetTempPathW(MAX_PATH, temp);
    // When the buffer is too small, GetTempPathW returns the size it needs, so n >= MAX_PATH means
    // no path was written.
    if (n == 0 || n >= MAX_PATH) throw std::runtime_error("no temporary folder");
    return std::wstring(temp, n);
}

} // namespace

TempFolder::TempFolder(const wchar_t* tag) : TempFolder(tag, TempBase()) {}

TempFolder::TempFolder(const wchar_t* tag, const std::wstring& under) {
    std::wstring base = under;
    if (!base.empty() && base.back() != L'\\') base += L'\\';
    CreateDirectoryW(base.c_str(), nullptr);
    static LONG counter = 0;
    for (int attempt = 0;; ++attempt) {
        // The process id separates parallel test programs; the counter separates folders made
        // within one tick.
        path_ = base + L"korvane-" + tag + L"-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                std::to_wstring(GetTickCount()) + L"-" + std::to_wstring(InterlockedIncrement(&counter));
        if (CreateDirectoryW(path_.c_str(), nullptr)) return;
        if (attempt > 100) throw std::runtime_error("cannot create a temporary folder");
    }
}

TempFolder::~TempFolder() { RemoveTree(path_); }

void RemoveTree(const std::wstring& path) {
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW((path + L"\\*").c_str(), &found);
    if (search != INVALID_HANDLE_VALUE) {
        do {
            const std::wstring name = found.cFileName;
            if (name == L"." || name == L"..") continue;
            const std::wstring child = path + L"\\" + name;
            if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
                RemoveTree(child);
            } else {
                // DeleteFileW refuses a read-only file, so the attribute goes first.
                SetFileAttributesW(child.c_str(), FILE_ATTRIBUTE_NORMAL);
                DeleteFileW(child.c_str());
            }
        } while (FindNextFileW(search, &found));
        // An open search keeps the folder in use, so it is closed before the removal below.
        FindClose(search);
    }
    RemoveDirectoryW(path.c_str());
}

} // namespace testsupport
