// A separate process for the concurrency test: logs in through the COM
// server and, round after round, checks one of the shared files out, appends
// a line naming itself and checks it in. Writes one line per check-in to its
// report ("<file index> <round>"), and exits with 0 when every round ended.
//   vss_checkout_worker INI USER PASSWORD WORKDIR REPORT ROUNDS SPEC...
#include <windows.h>
#include <objbase.h>
#include <oleauto.h>
#include <cstdio>
#include <string>
#include <vector>

#include "sourcesafe.h"

namespace {

// The status for an item that is already checked out. Run treats this one value as a reason to
// wait and retry; any other failure of Checkout ends the worker.
constexpr HRESULT kCheckedOut = static_cast<HRESULT>(0x8004D608L);

// Reads in pieces of up to 4096 bytes until ReadFile succeeds with zero bytes, its sign for the
// end of the file. The bytes are kept as they are, line ends included.
std::string ReadAll(const std::wstring& path) {
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return std::string();
    std::string content;
    char buffer[4096];
    DWORD read = 0;
    while (ReadFile(file, buffer, sizeof(buffer), &read, nullptr) && read > 0) content.append(buffer, read);
    CloseHandle(file);
    return content;
}

// Replaces the whole file, so a caller that wants to append passes the old content as well. It
// needs a writable file: opening a read-only one for writing fails. A short write counts as
// failure too.
bool WriteAll(const std::wstring& path, const std::string& content) {
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    DWORD written = 0;
    BOOL ok = WriteFile(file, content.data(), static_cast<DWORD>(content.size()), &written, nullptr);
    CloseHandle(file);
    return ok && written == content.size();
}

std::string Narrow(const std::wstring& text) {
    std::string result;
    for (wchar_t c : text) result += c < 128 ? static_cast<char>(c) : '?';
    return result;
}

// Exit codes: 2 for wrong usage, 3 for COM or class trouble, 4 for a refused login, 5 for a failed
// round, 0 for success. The first failed round ends the loop.
int Run(int argc, wchar_t** argv) {
    // The program name, six fixed arguments and at least one spec make eight. This keeps specs
    // non-empty, which the modulo below needs.
    if (argc < 8) {
        std::fprintf(stderr, "usage: vss_checkout_worker INI USER PASSWORD WORKDIR REPORT ROUNDS SPEC...\n");
        return 2;
    }
    const std::wstring user = argv[2], workDir = argv[4], report = argv[5];
    const int rounds = _wtoi(argv[6]);
    std::vector<std::wstring> specs(argv + 7, argv + argc);

    CLSID clsid;
    if (FAILED(CLSIDFromProgID(L"SourceSafe", &clsid))) return 3;
    IVSSDatabase* database = nullptr;
    if (FAILED(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IVSSDatabase,
                                reinterpret_cast<void**>(&database))))
        return 3;
    BSTR ini = SysAllocString(argv[1]), name = SysAllocString(argv[2]), password = SysAllocString(argv[3]);
    HRESULT hr = database->Open(ini, name, password);
    SysFreeString(ini);
    SysFreeString(name);
    SysFreeString(password);
    if (FAILED(hr)) return 4;

    std::string lines;
    int failures = 0;
    for (int round = 0; round < rounds && failures == 0; ++round) {
        // The process id shifts the starting file, so that workers tend to begin on different
        // ones. With id 4001 and three specs, round 0 takes index 2 and round 1 takes index 0.
        size_t index = (static_cast<size_t>(round) + GetCurrentProcessId()) % specs.size();
        BSTR spec = SysAllocString(specs[index].c_str());
        IVSSItem* item = nullptr;
        hr = database->get_VSSItem(spec, VARIANT_FALSE, &item);
        SysFreeString(spec);
        if (FAILED(hr)) { ++failures; break; }
        const std::wstring local = workDir + L"\\file" + std::to_wstring(index) + L".txt";
        BSTR localText = SysAllocString(local.c_str());
        // Another worker may hold it: wait for our turn, within limits.
        int attempts = 0;
        while ((hr = item->Checkout(nullptr, localText, 0)) == kCheckedOut && attempts++ < 2000) Sleep(5);
        // After 2000 sleeps of 5 ms, about ten seconds, hr still holds kCheckedOut; that is a
        // failure, so the edit is skipped and the round fails.
        if (SUCCEEDED(hr)) {
            std::string content = ReadAll(local);
            std::string line = Narrow(user) + " " + std::to_string(round) + "\n";
            if (!WriteAll(local, content + line)) hr = E_FAIL;
            if (SUCCEEDED(hr)) hr = item->Checkin(nullptr, localText, 0);
        }
        SysFreeString(localText);
        item->Release();
        if (FAILED(hr)) {
            ++failures;
            break;
        }
        // Reached only after a successful check-in, so a round that failed adds no line to the
        // report.
        lines += std::to_string(index) + " " + std::to_string(round) + "\n";
    }
    database->Release();
    WriteAll(report, lines);
    return failures == 0 ? 0 : 5;
}

} // namespace

int wmain(int argc, wchar_t** argv) {
    if (FAILED(CoInitialize(nullptr))) return 3;
    int rc = Run(argc, argv);
    CoUninitialize();
    return rc;
}
