#include "operations/ViewFolder.h"

#include <cwchar>
#include <cwctype>
#include <utility>
#include <vector>
#include "toolkit/VisibleText.h"

namespace {

const wchar_t kRootName[] = L"Korvane";
const wchar_t kUnnamed[] = L"version";
// Attempts at a free name before giving up (another run, or a copy left by
// an earlier object of this process, may hold the first ones).
constexpr unsigned kAttempts = 1000;

ULONGLONG Number(const FILETIME& time) {
    return (static_cast<ULONGLONG>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
}

HRESULT LastError() {
    const DWORD error = GetLastError();
    return error ? HRESULT_FROM_WIN32(error) : E_FAIL;
}

// Attributes that no longer keep a file or folder from being deleted.
DWORD Deletable(DWORD attributes) {
    const DWORD kept = attributes & ~(FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_DIRECTORY);
    return kept ? kept : FILE_ATTRIBUTE_NORMAL;
}

// Removes the folder and everything in it; gives false when anything stayed
// (a file that some program holds open). A link inside is removed itself,
// never followed.
bool RemoveTree(const tk::String& folder) {
    bool all = true;
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW((folder + L"\\*").c_str(), &found);
    if (search != INVALID_HANDLE_VALUE) {
        do {
            if (!wcscmp(found.cFileName, L".") || !wcscmp(found.cFileName, L"..")) continue;
            const tk::String path = folder + L"\\" + found.cFileName;
            const DWORD attributes = found.dwFileAttributes;
            if (attributes & FILE_ATTRIBUTE_READONLY) SetFileAttributesW(path, Deletable(attributes));
            bool removed = false;
            if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) removed = DeleteFileW(path) != FALSE;
            else if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) removed = RemoveDirectoryW(path) != FALSE;
            else removed = RemoveTree(path);
            all = all && removed;
        } while (FindNextFileW(search, &found));
        FindClose(search);
    }
    return RemoveDirectoryW(folder) != FALSE && all;
}

bool StartsWithDigit(const wchar_t* text) { return *text >= L'0' && *text <= L'9'; }

// Reads "<process id>-<16 hex digits>-<k>"; false for any other name.
bool ReadRunName(const wchar_t* name, DWORD& processId, ULONGLONG& startTime) {
    if (!StartsWithDigit(name)) return false;
    wchar_t* end = nullptr;
    const unsigned long id = wcstoul(name, &end, 10);
    if (*end != L'-') return false;
    const wchar_t* time = end + 1;
    if (!iswxdigit(*time)) return false;
    const unsigned long long start = wcstoull(time, &end, 16);
    if (end - time != 16 || *end != L'-') return false;
    const wchar_t* k = end + 1;
    if (!StartsWithDigit(k)) return false;
    wcstoul(k, &end, 10);
    if (*end) return false;
    processId = static_cast<DWORD>(id);
    startTime = start;
    return true;
}

// Whether the process that made a run folder has ended: no process has its
// id, the one that has it ended (someone still holds its handle), or it
// started at another time (the id was given again). A process that exists
// but cannot be asked is taken as running.
bool ProcessIsGone(DWORD processId, ULONGLONG startTime) {
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION | SYNCHRONIZE, FALSE, processId);
    if (!process) return GetLastError() == ERROR_INVALID_PARAMETER;
    bool gone = WaitForSingleObject(process, 0) == WAIT_OBJECT_0;
    FILETIME created, exited, kernel, user;
    if (!gone && GetProcessTimes(process, &created, &exited, &kernel, &user)) gone = Number(created) != startTime;
    CloseHandle(process);
    return gone;
}

bool IsDeviceName(const tk::String& name) {
    static const wchar_t* const kDevices[] = {
        L"CON", L"PRN", L"AUX", L"NUL", L"COM1", L"COM2", L"COM3", L"COM4", L"COM5", L"COM6", L"COM7", L"COM8",
        L"COM9", L"LPT1", L"LPT2", L"LPT3", L"LPT4", L"LPT5", L"LPT6", L"LPT7", L"LPT8", L"LPT9",
        // The system takes the superscript digits for devices too.
        L"COM\u00B9", L"COM\u00B2", L"COM\u00B3", L"LPT\u00B9", L"LPT\u00B2", L"LPT\u00B3",
        L"CONIN$", L"CONOUT$",
    };
    // The part before the first dot names the device: "con.h" is CON.
    size_t stem = name.Find(L'.');
    if (stem == tk::String::npos) stem = name.Length();
    while (stem > 0 && name[stem - 1] == L' ') --stem;
    for (const wchar_t* device : kDevices) {
        if (wcslen(device) == stem && _wcsnicmp(name.c_str(), device, stem) == 0) return true;
    }
    return false;
}

bool IsHighSurrogate(wchar_t ch) { return ch >= 0xD800 && ch <= 0xDBFF; }
bool IsLowSurrogate(wchar_t ch) { return ch >= 0xDC00 && ch <= 0xDFFF; }

tk::String FullPath(const tk::String& path) {
    std::vector<wchar_t> full(MAX_PATH + 1);
    for (;;) {
        const DWORD length = GetFullPathNameW(path, static_cast<DWORD>(full.size()), full.data(), nullptr);
        if (length == 0) return tk::String();
        if (length < full.size()) return tk::String(full.data(), length);
        full.resize(length + 1);
    }
}

bool SameText(const tk::String& a, const tk::String& b) {
    return CompareStringOrdinal(a.c_str(), static_cast<int>(a.Length()), b.c_str(), static_cast<int>(b.Length()),
                                TRUE) == CSTR_EQUAL;
}

// Whether the system reads `path` as a file directly inside `folder`: not
// above it, not on another drive or share, not a stream, not a device.
bool LiesDirectlyIn(const tk::String& folder, const tk::String& path) {
    const tk::String fullFolder = FullPath(folder);
    const tk::String full = FullPath(path);
    const size_t slash = full.ReverseFind(L'\\');
    if (fullFolder.IsEmpty() || slash == tk::String::npos || slash + 1 == full.Length()) return false;
    const tk::String name = full.Mid(slash + 1);
    if (name.Find(L':') != tk::String::npos || name.Find(L'/') != tk::String::npos || IsDeviceName(name)) return false;
    return SameText(full.Left(slash), fullFolder);
}

} // namespace

ViewFolder::ViewFolder(tk::String root) : root_(std::move(root)) {}

ViewFolder::~ViewFolder() {
    if (!run_.IsEmpty()) RemoveTree(run_);
}

tk::String ViewFolder::DefaultRoot() {
    wchar_t temp[MAX_PATH + 1] = L"";
    const DWORD length = GetTempPathW(MAX_PATH + 1, temp);
    if (length == 0 || length > MAX_PATH) return tk::String();
    tk::String root(temp, length);
    if (root[root.Length() - 1] != L'\\') root += L'\\';
    return root + kRootName;
}

tk::String ViewFolder::RunName(DWORD processId, ULONGLONG startTime, unsigned k) {
    return tk::String::Format(L"%lu-%016llX-%u", static_cast<unsigned long>(processId), startTime, k);
}

ULONGLONG ViewFolder::ThisProcessStart() {
    FILETIME created, exited, kernel, user;
    if (!GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user)) return 0;
    return Number(created);
}

tk::String ViewFolder::FileNameFor(const tk::String& itemName) {
    tk::String name;
    const size_t itemLength = itemName.Length();
    for (size_t i = 0; i < itemLength; ++i) {
        const wchar_t ch = itemName[i];
        // A pair of surrogates is one character, hidden or not.
        if (IsHighSurrogate(ch) && i + 1 < itemLength && IsLowSurrogate(itemName[i + 1])) {
            const unsigned long codePoint = 0x10000UL + ((ch - 0xD800UL) << 10) + (itemName[i + 1] - 0xDC00UL);
            if (tk::IsHiddenCharacter(codePoint)) {
                name += L'_';
            } else {
                name += ch;
                name += itemName[i + 1];
            }
            ++i;
            continue;
        }
        name += (tk::IsHiddenCharacter(ch) || wcschr(L"<>:\"/\\|?*", ch)) ? L'_' : ch;
    }
    // The system drops dots and spaces at the end of a name.
    size_t length = name.Length();
    while (length > 0 && (name[length - 1] == L'.' || name[length - 1] == L' ')) --length;
    name = name.Left(length);
    if (name.IsEmpty()) return kUnnamed;
    if (IsDeviceName(name)) return L"_" + name;
    return name;
}

HRESULT ViewFolder::MakeRunFolder() {
    if (root_.IsEmpty()) return HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND);
    if (!CreateDirectoryW(root_, nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) return LastError();
    const DWORD processId = GetCurrentProcessId();
    const ULONGLONG start = ThisProcessStart();
    for (unsigned k = 1; k <= kAttempts; ++k) {
        const tk::String folder = root_ + L"\\" + RunName(processId, start, k);
        if (CreateDirectoryW(folder, nullptr)) {
            run_ = folder;
            return S_OK;
        }
        if (GetLastError() != ERROR_ALREADY_EXISTS) return LastError();
    }
    return HRESULT_FROM_WIN32(ERROR_ALREADY_EXISTS);
}

HRESULT ViewFolder::Place(const tk::String& itemName, tk::String& path) {
    // Twice: the run's folder may have been removed from outside meanwhile.
    for (int round = 0; round < 2; ++round) {
        if (run_.IsEmpty()) {
            const HRESULT made = MakeRunFolder();
            if (FAILED(made)) return made;
        }
        for (unsigned attempt = 0; attempt < kAttempts; ++attempt) {
            const tk::String folder = run_ + L"\\" + tk::String::Format(L"%u", ++copies_);
            if (CreateDirectoryW(folder, nullptr)) {
                const tk::String placed = folder + L"\\" + FileNameFor(itemName);
                // FileNameFor keeps every name inside; checked as the system reads it all the same.
                if (!LiesDirectlyIn(folder, placed)) return HRESULT_FROM_WIN32(ERROR_INVALID_NAME);
                path = placed;
                return S_OK;
            }
            const DWORD error = GetLastError();
            if (error == ERROR_PATH_NOT_FOUND) break;
            if (error != ERROR_ALREADY_EXISTS) return HRESULT_FROM_WIN32(error);
            if (attempt + 1 == kAttempts) return HRESULT_FROM_WIN32(error);
        }
        run_.Clear();
    }
    return HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND);
}

void ViewFolder::RemoveStale() const {
    if (root_.IsEmpty()) return;
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW((root_ + L"\\*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return;
    do {
        if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) continue;
        DWORD processId = 0;
        ULONGLONG start = 0;
        if (!ReadRunName(found.cFileName, processId, start)) continue;
        if (ProcessIsGone(processId, start)) RemoveTree(root_ + L"\\" + found.cFileName);
    } while (FindNextFileW(search, &found));
    FindClose(search);
}
