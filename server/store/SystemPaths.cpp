// Paths as the store's files and the working copies are handed to the system calls.
#include "server/store/SystemPaths.h"
#include "server/store/FileIo.h"

#include <windows.h>
#include <winioctl.h>

#include <cstring>
#include <vector>

namespace store {

namespace {

// A name the host takes as Windows does: Windows drops a trailing dot or
// space, which the host keeps.
bool PlainName(const std::wstring& name)
{
    return !name.empty() && name != L"." && name != L".." && name.back() != L'.' && name.back() != L' ' &&
           name.find_first_of(L":*?\"<>|/") == std::wstring::npos;
}

// Whether a folder's path holds "." or "..": the host would take ".."
// after a link to its target's parent, Windows drops it with the name before.
bool HasDots(const std::wstring& folder)
{
    for (size_t at = 0; at <= folder.size();) {
        size_t end = folder.find_first_of(L"\\/", at);
        if (end == std::wstring::npos)
            end = folder.size();
        const size_t length = end - at;
        if ((length == 1 || length == 2) && folder.compare(at, length, std::wstring(length, L'.')) == 0)
            return true;
        at = end + 1;
    }
    return false;
}

bool Widen(const std::string& utf8, std::wstring& wide)
{
    wide.clear();
    const int length = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.c_str(), -1, nullptr, 0);
    if (length <= 1)
        return false;
    wide.resize(static_cast<size_t>(length));
    if (MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.c_str(), -1, &wide[0], length) != length) {
        wide.clear();
        return false;
    }
    wide.resize(static_cast<size_t>(length - 1));
    return true;
}

// "/a/b/../c/./d/" as "/a/c/d"; "/" as "".
std::string WithoutDots(const std::string& path)
{
    std::vector<std::string> names;
    size_t at = 0;
    while (at <= path.size()) {
        size_t end = path.find('/', at);
        if (end == std::string::npos)
            end = path.size();
        const std::string name = path.substr(at, end - at);
        if (name == "..") {
            if (!names.empty())
                names.pop_back();
        } else if (!name.empty() && name != ".") {
            names.push_back(name);
        }
        at = end + 1;
    }
    std::string out;
    for (const std::string& name : names)
        out += "/" + name;
    return out;
}

// What a drive's link in the prefix names ("../drive_c", "/"), as Wine's
// mount manager reports it (the layout of its unix-drive query); "" when
// it cannot tell.
std::string LinkTarget(wchar_t letter)
{
    struct UnixDrive {
        ULONG size;
        ULONG type;
        ULONG fsType;
        DWORD serial;
        ULONGLONG unixDevice;
        WCHAR letter;
        USHORT mountPointOffset;
        USHORT deviceOffset;
        USHORT labelOffset;
    };
    const DWORD queryUnixDrive = CTL_CODE(0x6D, 33, METHOD_BUFFERED, FILE_READ_ACCESS);
    HANDLE h = CreateFileW(L"\\\\.\\MountPointManager", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                           nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return std::string();
    FileHandle manager(h);
    UnixDrive asked = {};
    asked.letter = letter;
    std::vector<char> answer(1024);
    DWORD got = 0;
    BOOL done = DeviceIoControl(h, queryUnixDrive, &asked, sizeof asked, answer.data(), static_cast<DWORD>(answer.size()), &got, nullptr);
    if (!done && GetLastError() == ERROR_MORE_DATA && got >= sizeof(UnixDrive)) {
        const ULONG needed = reinterpret_cast<const UnixDrive*>(answer.data())->size;
        if (needed <= answer.size() || needed > 65536)
            return std::string();
        answer.resize(needed);
        done = DeviceIoControl(h, queryUnixDrive, &asked, sizeof asked, answer.data(), static_cast<DWORD>(answer.size()), &got, nullptr);
    }
    if (!done || got < sizeof(UnixDrive))
        return std::string();
    const USHORT at = reinterpret_cast<const UnixDrive*>(answer.data())->mountPointOffset;
    if (at < sizeof(UnixDrive) || at >= got)
        return std::string();
    const char* text = answer.data() + at;
    const size_t length = strnlen(text, got - at);
    return length == got - at ? std::string() : std::string(text, length);
}

// Whether two paths open the same folder (volume and file index).
bool SameFolder(const std::wstring& a, const std::wstring& b)
{
    BY_HANDLE_FILE_INFORMATION info[2];
    const std::wstring* paths[2] = {&a, &b};
    for (int i = 0; i < 2; ++i) {
        HANDLE h = CreateFileW(paths[i]->c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                               OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
        if (h == INVALID_HANDLE_VALUE)
            return false;
        FileHandle folder(h);
        if (!GetFileInformationByHandle(h, &info[i]) || (info[i].dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0)
            return false;
    }
    return info[0].dwVolumeSerialNumber == info[1].dwVolumeSerialNumber && info[0].nFileIndexHigh == info[1].nFileIndexHigh &&
           info[0].nFileIndexLow == info[1].nFileIndexLow;
}

std::wstring UnixForm(const std::wstring& unixName)
{
    std::wstring form = L"\\\\?\\unix" + unixName;
    for (size_t i = 8; i < form.size(); ++i)
        if (form[i] == L'/')
            form[i] = L'\\';
    return form;
}

} // namespace

SystemPaths::SystemPaths()
{
    // Only Wine's kernel32 has this export.
    HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
    if (kernel != nullptr)
        unixNameOf_ = reinterpret_cast<UnixNameOf>(reinterpret_cast<void*>(GetProcAddress(kernel, "wine_get_unix_file_name")));
}

std::wstring SystemPaths::For(const std::wstring& path)
{
    if (unixNameOf_ == nullptr)
        return path;
    const size_t cut = path.find_last_of(L'\\');
    if (cut == std::wstring::npos || cut < 3)
        return path;   // no folder, or a drive's root
    const std::wstring name = path.substr(cut + 1);
    if (!PlainName(name) || HasDots(path.substr(0, cut)))
        return path;
    std::wstring folder;
    if (!UnixFolder(path.substr(0, cut), folder))
        return path;
    return folder + L"\\" + name;
}

void SystemPaths::ForgetFolders()
{
    std::lock_guard<std::mutex> hold(mutex_);
    folders_.clear();
}

std::string SystemPaths::UnixName(const std::wstring& path)
{
    char* name = unixNameOf_(path.c_str());
    if (name == nullptr)
        return std::string();
    std::string copy(name);
    HeapFree(GetProcessHeap(), 0, name);
    return copy;
}

bool SystemPaths::UnixFolder(const std::wstring& folder, std::wstring& unixForm)
{
    std::lock_guard<std::mutex> hold(mutex_);
    auto known = folders_.find(folder);
    if (known != folders_.end()) {
        unixForm = known->second;
        return true;
    }
    std::string name = UnixName(folder);
    if (name.find(':') != std::string::npos)
        name = WithoutDriveLink(folder, name);
    std::wstring wide;
    // A name Wine could not give back as written (it shows such characters
    // otherwise in Windows names) keeps the Windows path.
    if (!Widen(name, wide) || wide.size() < 2 || wide[0] != L'/' || wide.find_first_of(L"\\:*?\"<>|") != std::wstring::npos)
        return false;
    std::wstring candidate = UnixForm(wide);
    // Remembered only once it names a folder that is there, so that its case
    // is the one on disk.
    const DWORD attributes = GetFileAttributesW(candidate.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0)
        return false;
    if (folders_.size() > 4096)
        folders_.clear();
    folders_.emplace(folder, candidate);
    unixForm = std::move(candidate);
    return true;
}

std::string SystemPaths::WithoutDriveLink(const std::wstring& folder, const std::string& name)
{
    const size_t at = folder.compare(0, 4, L"\\\\?\\") == 0 ? 4 : 0;
    if (folder.size() < at + 3 || folder[at + 1] != L':' || folder[at + 2] != L'\\')
        return std::string();
    wchar_t letter = folder[at];
    if (letter >= L'A' && letter <= L'Z')
        letter = static_cast<wchar_t>(letter - L'A' + L'a');
    if (letter < L'a' || letter > L'z')
        return std::string();
    const Drive& drive = DriveOf(letter);
    if (!drive.plain)
        return std::string();
    // Wine's name of the root is the link's ("/p/dosdevices/c:/"), and
    // the folder's begins with it.
    std::string link = UnixName(std::wstring{folder[at], L':', L'\\'});
    while (!link.empty() && link.back() == '/')
        link.pop_back();
    if (link.empty() || name.compare(0, link.size(), link) != 0 || (name.size() > link.size() && name[link.size()] != '/'))
        return std::string();
    const std::string real = drive.root + name.substr(link.size());
    return real.empty() ? std::string("/") : real;
}

const SystemPaths::Drive& SystemPaths::DriveOf(wchar_t letter)
{
    auto known = drives_.find(letter);
    if (known == drives_.end())
        known = drives_.emplace(letter, FindDrive(letter)).first;
    return known->second;
}

SystemPaths::Drive SystemPaths::FindDrive(wchar_t letter)
{
    Drive drive;
    const std::wstring root{static_cast<wchar_t>(letter - L'a' + L'A'), L':', L'\\'};
    std::string link = UnixName(root);
    while (!link.empty() && link.back() == '/')
        link.pop_back();
    const std::string target = LinkTarget(letter);
    const size_t slash = link.find_last_of('/');
    if (target.empty() || slash == std::string::npos)
        return drive;
    // A relative target is taken from the folder that holds the link.
    const std::string real = WithoutDots(target[0] == '/' ? target : link.substr(0, slash + 1) + target);
    std::wstring wide;
    if (!real.empty() && (!Widen(real, wide) || wide.find_first_of(L"\\:*?\"<>|") != std::wstring::npos))
        return drive;
    if (!SameFolder(root, UnixForm(wide) + L"\\"))
        return drive;
    drive.plain = true;
    drive.root = real;
    return drive;
}

} // namespace store
