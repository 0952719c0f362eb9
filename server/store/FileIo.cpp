// Win32 file calls with their failures turned into StoreError.
#include "server/store/FileIo.h"
#include "server/store/HeldFiles.h"

namespace store {

// Wraps the Win32 file calls so that a failure the caller can't simply act on becomes a StoreError
// of kind Io carrying the path and the system's text for the error. Whole-file reads open the
// file, take its size and loop until that many bytes have arrived; a file that isn't there is
// reported as a result, not thrown. Replacing a file goes through a temporary one beside it,
// written, optionally flushed, then renamed over the target. The path helpers work on text alone,
// except for making a path full, which asks the system. No state is kept between calls.
std::wstring SystemText(DWORD error)
{
    wchar_t* buffer = nullptr;
    // With ALLOCATE_BUFFER the system allocates the text and stores its address through the buffer
    // argument, hence the cast; LocalFree below releases it. IGNORE_INSERTS leaves marks such as
    // %1 alone, since no arguments are passed for them.
    DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                             nullptr, error, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    std::wstring text;
    if (n != 0 && buffer != nullptr)
        text.assign(buffer, n);
    if (buffer != nullptr)
        LocalFree(buffer);
    // The final period goes too, because Fail ends its sentence with one of its own.
    while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' ' || text.back() == L'.'))
        text.pop_back();
    if (text.empty())
        text = L"error " + std::to_wstring(error);
    return text;
}

namespace {

[[noreturn]] void Fail(const std::wstring& what, const std::wstring& path, DWORD error)
{
    throw StoreError(ErrorCode::Io, what + L" " + path + L" failed: " + SystemText(error) + L".");
}

} // namespace

bool FileExists(const std::wstring& path)
{
    DWORD a = GetFileAttributesW(path.c_str());
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

bool FolderExists(const std::wstring& path)
{
    DWORD a = GetFileAttributesW(path.c_str());
    // The comparison with INVALID_FILE_ATTRIBUTES is essential: that value has all bits set, so a
    // missing path would otherwise pass the directory test.
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

static FileHandle OpenForRead(const std::wstring& path, bool& missing)
{
    missing = false;
    HANDLE h = INVALID_HANDLE_VALUE;
    HeldFileRetry().Run([&] {
        // Sharing read, write and delete lets others write, rename or delete the file while this
        // handle is open.
        h = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                        FILE_ATTRIBUTE_NORMAL, nullptr);
        return h != INVALID_HANDLE_VALUE;
    });
    if (h == INVALID_HANDLE_VALUE) {
        DWORD e = GetLastError();
        // A missing folder on the way counts as a missing file. Other errors throw, so a file that
        // is there but can't be opened is never taken for an absent one.
        if (e == ERROR_FILE_NOT_FOUND || e == ERROR_PATH_NOT_FOUND) {
            missing = true;
            return FileHandle();
        }
        Fail(L"Opening", path, e);
    }
    return FileHandle(h);
}

static std::uint64_t SizeOf(HANDLE h, const std::wstring& path)
{
    LARGE_INTEGER size;
    if (!GetFileSizeEx(h, &size))
        Fail(L"Reading the size of", path, GetLastError());
    return static_cast<std::uint64_t>(size.QuadPart);
}

static void ReadExactly(HANDLE h, const std::wstring& path, std::uint8_t* data, std::uint64_t size)
{
    std::uint64_t done = 0;
    while (done < size) {
        // ReadFile counts in a DWORD, so large reads go in pieces of at most 1 GB: 2147483647
        // bytes take one of 1073741824 and one of 1073741823.
        DWORD chunk = static_cast<DWORD>(size - done > (1u << 30) ? (1u << 30) : size - done);
        DWORD got = 0;
        if (!ReadFile(h, data + done, chunk, &got, nullptr))
            Fail(L"Reading", path, GetLastError());
        // Success with zero bytes means end of file: the file shrank after its size was taken.
        // Without this check the loop would never end.
        if (got == 0)
            throw StoreError(ErrorCode::Io, L"Reading " + path + L" failed: the file ended early.");
        done += got;
    }
}

bool ReadWholeFile(const std::wstring& path, Bytes& out)
{
    out.clear();
    bool missing = false;
    FileHandle h = OpenForRead(path, missing);
    if (missing)
        return false;
    ReadWholeHandle(h.Get(), path, out);
    return true;
}

void ReadWholeHandle(HANDLE file, const std::wstring& path, Bytes& out)
{
    std::uint64_t size = SizeOf(file, path);
    if (size > 0x7FFFFFFF)
        throw StoreError(ErrorCode::Io, L"Reading " + path + L" failed: the file is larger than 2 GB.");
    out.resize(static_cast<size_t>(size));
    ReadExactly(file, path, out.data(), size);
}

void WriteAt(HANDLE file, const std::wstring& path, std::uint64_t offset, const std::uint8_t* data, size_t size)
{
    // Each piece at its own offset: the handle's file position is not relied on.
    size_t done = 0;
    while (done < size) {
        DWORD chunk = static_cast<DWORD>(size - done > (1u << 30) ? (1u << 30) : size - done);
        OVERLAPPED at = {};
        std::uint64_t where = offset + done;
        // The 64-bit offset is split in two halves: 0x100000010 gives Offset 0x10 and OffsetHigh
        // 1.
        at.Offset = static_cast<DWORD>(where);
        at.OffsetHigh = static_cast<DWORD>(where >> 32);
        DWORD wrote = 0;
        if (!::WriteFile(file, data + done, chunk, &wrote, &at))
            Fail(L"Writing", path, GetLastError());
        // A write that succeeds without progress would repeat forever, so it counts as a write
        // fault.
        if (wrote == 0)
            Fail(L"Writing", path, ERROR_WRITE_FAULT);
        done += wrote;
    }
}

void Flush(HANDLE file, const std::wstring& path)
{
    if (!FlushFileBuffers(file))
        Fail(L"Flushing", path, GetLastError());
}

void FlushFolder(const std::wstring& folder)
{
    FlushFolderAs(folder, folder);
}

// Opens and flushes `systemPath`, while `folder` serves only for the error messages.
void FlushFolderAs(const std::wstring& systemPath, const std::wstring& folder)
{
    // A folder handle opened with backup semantics can be flushed; that is what
    // makes a created, renamed or deleted entry durable.
    HANDLE h = CreateFileW(systemPath.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        Fail(L"Opening the folder", folder, GetLastError());
    FileHandle owner(h);
    if (!FlushFileBuffers(h)) {
        DWORD e = GetLastError();
        // Windows refuses to flush a folder handle on some file systems; the
        // entries are then as durable as that system makes them.
        if (e != ERROR_ACCESS_DENIED && e != ERROR_INVALID_FUNCTION && e != ERROR_INVALID_HANDLE)
            Fail(L"Flushing the folder", folder, e);
    }
}

void CreateFolders(const std::wstring& folder)
{
    if (folder.empty() || FolderExists(folder))
        return;
    std::wstring parent = ParentFolder(folder);
    // A root is its own parent ("C:\" gives "C:\"), so without the second test a missing drive
    // would recurse endlessly.
    if (!parent.empty() && parent != folder)
        CreateFolders(parent);
    if (!CreateDirectoryW(folder.c_str(), nullptr)) {
        DWORD e = GetLastError();
        // Another process may create the folder between the check and this call, which is fine. A
        // file of that name raises the same error and still fails.
        if (e != ERROR_ALREADY_EXISTS || !FolderExists(folder))
            Fail(L"Creating the folder", folder, e);
    }
}

void WriteFileAtomically(const std::wstring& path, const Bytes& data, bool flush)
{
    // The process id keeps two processes replacing the same file from sharing a temporary one. It
    // lies beside the target, so the rename stays within one folder.
    std::wstring temp = path + L".tmp" + std::to_wstring(GetCurrentProcessId());
    {
        HANDLE h = INVALID_HANDLE_VALUE;
        HeldFileRetry().Run([&] {
            h = CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
            return h != INVALID_HANDLE_VALUE;
        });
        if (h == INVALID_HANDLE_VALUE)
            Fail(L"Creating", temp, GetLastError());
        // The handle closes at the end of this block, before the rename: it was opened without
        // sharing, and would block the move.
        FileHandle owner(h);
        if (!data.empty())
            WriteAt(h, temp, 0, data.data(), data.size());
        if (flush)
            Flush(h, temp);
    }
    if (!HeldFileRetry().Run(
            [&] { return MoveFileExW(temp.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != FALSE; })) {
        // Saved first, since DeleteFileW may overwrite the last error.
        DWORD e = GetLastError();
        DeleteFileW(temp.c_str());
        Fail(L"Renaming over", path, e);
    }
}

std::wstring ParentFolder(const std::wstring& path)
{
    size_t slash = path.find_last_of(L"\\/");
    if (slash == std::wstring::npos)
        return std::wstring();
    // The root keeps its slash, as "C:" alone means the current folder on that drive: "C:\a" gives
    // "C:\", while "C:\a\b" gives "C:\a".
    if (slash == 2 && path.size() > 1 && path[1] == L':')
        return path.substr(0, 3);   // "C:\"
    if (slash == 0)
        return path.substr(0, 1);
    return path.substr(0, slash);
}

std::wstring FileNamePart(const std::wstring& path)
{
    size_t slash = path.find_last_of(L"\\/");
    return slash == std::wstring::npos ? path : path.substr(slash + 1);
}

std::wstring JoinPath(const std::wstring& folder, const std::wstring& name)
{
    if (folder.empty())
        return name;
    // Avoids a doubled slash after a root such as the "C:\" that ParentFolder returns.
    if (folder.back() == L'\\' || folder.back() == L'/')
        return folder + name;
    return folder + L"\\" + name;
}

std::wstring FullPath(const std::wstring& path)
{
    // The sizing call counts the terminating null, the second call doesn't: for "C:\a" n is 5 and
    // got is 4, and the resize drops the spare character.
    DWORD n = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
    if (n == 0)
        return path;
    std::wstring out(n, L'\0');
    DWORD got = GetFullPathNameW(path.c_str(), n, &out[0], nullptr);
    // A result of n or more means the path no longer fits, as when the current folder changed
    // between the calls; the path is then returned as given.
    if (got == 0 || got >= n)
        return path;
    out.resize(got);
    return out;
}

} // namespace store
