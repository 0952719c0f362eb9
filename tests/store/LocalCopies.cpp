// Real local files, without the store.
#include "tests/store/LocalCopies.h"
#include "tests/store/StoreTestSupport.h"

#include <windows.h>

#include <stdexcept>

namespace storetest {

// Expects a full path with a drive, such as C:\t\a.txt; throws when the file cannot be created or
// written whole.
void WriteLocalFile(const std::wstring& path, const std::string& content)
{
    // Starts after "C:\", so C:\t\a\b.txt makes C:\t and then C:\t\a. Failures are ignored, since
    // a folder that exists is one of them; a folder really missing shows up when the file is
    // created.
    for (size_t at = path.find(L'\\', 3); at != std::wstring::npos; at = path.find(L'\\', at + 1))
        CreateDirectoryW(path.substr(0, at).c_str(), nullptr);
    // CREATE_ALWAYS is refused on a read-only file, so the flag goes first. For a new file this
    // call just fails.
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

// A file that cannot be opened gives the same "" as an empty one, so callers cannot tell them
// apart.
std::string ReadLocalFile(const std::wstring& path)
{
    HANDLE h = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return std::string();
    std::string content;
    char chunk[65536];
    DWORD got = 0;
    // A successful read of 0 bytes marks the end of the file.
    while (::ReadFile(h, chunk, sizeof chunk, &got, nullptr) && got > 0)
        content.append(chunk, got);
    CloseHandle(h);
    return content;
}

void ResetFolder(const std::wstring& path)
{
    RemoveTree(path);
    // Makes the last level alone, so the parent folder must exist.
    CreateDirectoryW(path.c_str(), nullptr);
}

namespace {

// Appends the files under root + relative, going down into subfolders. Paths are kept with a
// leading backslash, like \sub\a.txt, so that root + relative is the full path; a folder without
// files leaves no entry.
void Capture(const std::wstring& root, const std::wstring& relative, WorkingFolderImage& image)
{
    WIN32_FIND_DATAW found;
    HANDLE h = FindFirstFileW((root + relative + L"\\*").c_str(), &found);
    if (h == INVALID_HANDLE_VALUE)
        return;
    do {
        const std::wstring name = found.cFileName;
        // Following these two would recurse into the same folder or its parent.
        if (name == L"." || name == L"..")
            continue;
        const std::wstring child = relative + L"\\" + name;
        if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
            Capture(root, child, image);
        else
            image.push_back(WorkingFileImage{child, ReadLocalFile(root + child),
                                           (found.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0});
    } while (FindNextFileW(h, &found));
    FindClose(h);
}

} // namespace

WorkingFolderImage CaptureWorkingFolder(const std::wstring& path)
{
    WorkingFolderImage image;
    Capture(path, std::wstring(), image);
    return image;
}

// Folders come back through the file paths that WriteLocalFile creates, so empty ones are not
// restored.
void RestoreWorkingFolder(const std::wstring& path, const WorkingFolderImage& image)
{
    ResetFolder(path);
    for (const WorkingFileImage& file : image) {
        WriteLocalFile(path + file.relative, file.content);
        // Set after the content is written, because WriteLocalFile clears the flag and needs a
        // writable file.
        if (file.readOnly)
            SetFileAttributesW((path + file.relative).c_str(), FILE_ATTRIBUTE_READONLY);
    }
}

} // namespace storetest
