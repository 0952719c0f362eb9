// Real local files, without the store.
#include "tests/store/LocalCopies.h"
#include "tests/store/StoreTestSupport.h"

#include <windows.h>

#include <stdexcept>

namespace storetest {

void WriteLocalFile(const std::wstring& path, const std::string& content)
{
    for (size_t at = path.find(L'\\', 3); at != std::wstring::npos; at = path.find(L'\\', at + 1))
        CreateDirectoryW(path.substr(0, at).c_str(), nullptr);
    SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
    HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        throw std::runtime_error("cannot create " + Narrow(path));
    DWORD wrote = 0;
    BOOL ok = WriteFile(h, content.data(), static_cast<DWORD>(content.size()), &wrote, nullptr);
    CloseHandle(h);
    if (!ok || wrote != content.size())
        throw std::runtime_error("cannot write " + Narrow(path));
}

std::string ReadLocalFile(const std::wstring& path)
{
    HANDLE h = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return std::string();
    std::string content;
    char chunk[65536];
    DWORD got = 0;
    while (::ReadFile(h, chunk, sizeof chunk, &got, nullptr) && got > 0)
        content.append(chunk, got);
    CloseHandle(h);
    return content;
}

void ResetFolder(const std::wstring& path)
{
    RemoveTree(path);
    CreateDirectoryW(path.c_str(), nullptr);
}

} // namespace storetest
