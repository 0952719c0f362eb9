// Helpers shared by the store's tests and their helper process.
#include "tests/store/StoreTestSupport.h"
#include "server/store/LocalFiles.h"
#include "server/store/Passwords.h"

namespace storetest {

// Gives the tests small wrappers over the store's file routines and Win32: reading and writing
// whole files, finding folders, running helper programs and converting between UTF-8 and UTF-16.
// Failures come back as plain values (an empty string, false, a null handle or -1) where the
// wrapper handles them; WriteText and CreateTestDatabase have no handler, so a StoreError thrown
// beneath them reaches the test. BuildTestFolder builds on ProgramFolder, and the process helpers
// share no state.
std::string ReadText(const std::wstring& path)
{
    store::Bytes b;
    try {
        if (!store::ReadWholeFile(path, b))
            return std::string();
    } catch (const store::StoreError&) {
        return std::string();
    }
    return std::string(b.begin(), b.end());
}

void WriteText(const std::wstring& path, const std::string& text)
{
    store::WriteLocalFile(path, store::Bytes(text.begin(), text.end()), false);
}

bool IsReadOnly(const std::wstring& path)
{
    // INVALID_FILE_ATTRIBUTES has all its bits set, so without the first test a missing file would
    // count as read-only.
    DWORD a = GetFileAttributesW(path.c_str());
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_READONLY) != 0;
}

std::wstring ProgramFolder()
{
    wchar_t buffer[MAX_PATH];
    DWORD n = GetModuleFileNameW(nullptr, buffer, MAX_PATH);
    std::wstring path(buffer, n);
    return path.substr(0, path.find_last_of(L'\\'));
}

HANDLE Start(const std::wstring& commandLine)
{
    STARTUPINFOW si = {};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi = {};
    // CreateProcessW may write into its command line, so it gets a private, writable copy.
    std::wstring line = commandLine;
    if (!CreateProcessW(nullptr, &line[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi))
        return nullptr;
    // Only the process handle goes back; the caller owns it and must close it.
    CloseHandle(pi.hThread);
    return pi.hProcess;
}

int RunToEnd(const std::wstring& commandLine, DWORD timeoutMs, std::string* output, const std::string* input)
{
    SECURITY_ATTRIBUTES sa = {sizeof sa, nullptr, TRUE};
    HANDLE readEnd = nullptr, writeEnd = nullptr, inRead = nullptr, inWrite = nullptr;
    bool redirect = output != nullptr || input != nullptr;
    if (redirect) {
        if (!CreatePipe(&readEnd, &writeEnd, &sa, 0))
            return -1;
        // The pipe was made inheritable for the child's sake. Our own ends are taken out again: a
        // child that inherited the write end of its own input would never see that input end.
        SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
        if (!CreatePipe(&inRead, &inWrite, &sa, 0))
            return -1;
        SetHandleInformation(inWrite, HANDLE_FLAG_INHERIT, 0);
    }
    STARTUPINFOW si = {};
    si.cb = sizeof si;
    if (redirect) {
        si.dwFlags = STARTF_USESTDHANDLES;
        si.hStdOutput = writeEnd;
        si.hStdError = writeEnd;
        si.hStdInput = inRead;
    }
    PROCESS_INFORMATION pi = {};
    std::wstring line = commandLine;
    BOOL ok = CreateProcessW(nullptr, &line[0], nullptr, nullptr, redirect, 0, nullptr, nullptr, &si, &pi);
    // The child now holds its own copy. While ours stayed open, the read loop below would never
    // see the pipe close.
    if (writeEnd != nullptr)
        CloseHandle(writeEnd);
    if (inRead != nullptr)
        CloseHandle(inRead);
    if (inWrite != nullptr) {
        if (ok && input != nullptr && !input->empty()) {
            DWORD wrote = 0;
            WriteFile(inWrite, input->data(), static_cast<DWORD>(input->size()), &wrote, nullptr);
        }
        // Closing our end is what gives the child end-of-file, also when there was no input to
        // write.
        CloseHandle(inWrite);
    }
    if (!ok) {
        if (readEnd != nullptr)
            CloseHandle(readEnd);
        return -1;
    }
    CloseHandle(pi.hThread);
    if (readEnd != nullptr) {
        char chunk[4096];
        DWORD got = 0;
        while (ReadFile(readEnd, chunk, sizeof chunk, &got, nullptr) && got > 0) {
            // Output is drained even when the caller gave only `input`, so the child can't block
            // on a full pipe.
            if (output != nullptr)
                output->append(chunk, got);
        }
        CloseHandle(readEnd);
    }
    DWORD code = static_cast<DWORD>(-1);
    if (WaitForSingleObject(pi.hProcess, timeoutMs) != WAIT_OBJECT_0) {
        // The 99 is never reported: a timeout returns -1, just as a failed start does.
        TerminateProcess(pi.hProcess, 99);
        WaitForSingleObject(pi.hProcess, 5000);
        CloseHandle(pi.hProcess);
        return -1;
    }
    GetExitCodeProcess(pi.hProcess, &code);
    CloseHandle(pi.hProcess);
    return static_cast<int>(code);
}

std::string Narrow(const std::wstring& s)
{
    // The first call only measures. An empty string gives n = 0 and skips the second call, as does
    // a failed conversion.
    int n = WideCharToMultiByte(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<size_t>(n > 0 ? n : 0), '\0');
    if (n > 0)
        WideCharToMultiByte(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), &out[0], n, nullptr, nullptr);
    return out;
}

std::wstring Widen(const std::string& s)
{
    int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
    std::wstring out(static_cast<size_t>(n > 0 ? n : 0), L'\0');
    if (n > 0)
        MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), &out[0], n);
    return out;
}

std::shared_ptr<store::Database> CreateTestDatabase(const std::wstring& folder)
{
    store::CreateOptions options;
    options.passwordIterations = store::kFewestIterations;   // the cheapest that other programs (vssdb) accept too
    return store::Database::Create(folder, options);
}

} // namespace storetest

namespace storetest {

std::wstring BuildTestFolder()
{
    const std::wstring bin = ProgramFolder();
    const size_t slash = bin.find_last_of(L"\\/");
    // The data folder is a sibling of the program's folder: C:\build\bin gives C:\build\test-data.
    return (slash == std::wstring::npos ? bin : bin.substr(0, slash)) + L"\\test-data";
}

} // namespace storetest
