// Paths as the store's files are handed to the system calls.
#include "server/store/SystemPaths.h"

#include <windows.h>

namespace store {

namespace {

bool PlainName(const std::wstring& name)
{
    return !name.empty() && name != L"." && name != L".." && name.find_first_of(L":*?\"<>|/") == std::wstring::npos;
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
    if (!PlainName(name))
        return path;
    std::wstring folder;
    if (!UnixFolder(path.substr(0, cut), folder))
        return path;
    return folder + L"\\" + name;
}

bool SystemPaths::UnixFolder(const std::wstring& folder, std::wstring& unixForm)
{
    std::lock_guard<std::mutex> hold(mutex_);
    auto known = folders_.find(folder);
    if (known != folders_.end()) {
        unixForm = known->second;
        return true;
    }
    char* name = unixNameOf_(folder.c_str());
    if (name == nullptr)
        return false;
    std::wstring wide;
    const int length = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, name, -1, nullptr, 0);
    if (length > 1) {
        wide.resize(static_cast<size_t>(length));
        if (MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, name, -1, &wide[0], length) != length)
            wide.clear();
        else
            wide.resize(static_cast<size_t>(length - 1));
    }
    HeapFree(GetProcessHeap(), 0, name);
    // A name Wine could not give back as written (it shows such characters
    // otherwise in Windows names) keeps the Windows path.
    if (wide.size() < 2 || wide[0] != L'/' || wide.find_first_of(L"\\:*?\"<>|") != std::wstring::npos)
        return false;
    for (wchar_t& c : wide)
        if (c == L'/')
            c = L'\\';
    std::wstring candidate = L"\\\\?\\unix" + wide;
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

} // namespace store
