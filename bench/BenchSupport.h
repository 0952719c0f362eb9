#pragma once
// What every benchmark needs: the header of a run and its figures, a
// monotonic clock, a message pump, sizes given on the command line, and
// databases of the stand-in server kept in the build tree between runs
// (building a large one takes minutes).
//
// A run prints its header, then one line a figure, `name: value unit`, the
// name the same from run to run, so that two runs compare with diff:
//
//   benchmark: tree_fill.exe 10000
//   build: 78b605b1c2, gcc 12-win32, compiled Dec 26 2026 00:10:02
//   date: 2026-12-26 00:12 UTC
//   wine: 8.0
//   # Expanding a project of 10000 children (test double, recording every call)
//   expand.fill_painted: 163.7 ms
//
// Lines starting with '#' say what the figures below them measure.
#include <windows.h>
#include <objbase.h>
#include <shellapi.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <string>
#include <vector>

#include "BenchRevision.h"
#include "sourcesafe.h"
#include "tests/support/Programs.h"
#include "toolkit/Com.h"

namespace bench {

// The Wine version the program runs on, or "none" on Windows itself.
inline const char* WineVersion() {
    typedef const char*(__cdecl * Version)();
    HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    // Through void (*)(), the type that stands for any function.
    const FARPROC found = ntdll ? GetProcAddress(ntdll, "wine_get_version") : nullptr;
    const Version version = reinterpret_cast<Version>(reinterpret_cast<void (*)()>(found));
    return version ? version() : "none";
}

// The header of a run: the program with its arguments, the build, the date
// and the Wine version.
inline void PrintHeader() {
    int argc = 0;
    LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    std::wstring command;
    for (int i = 0; argv && i < argc; ++i) {
        std::wstring word = argv[i];
        if (i == 0) word = word.substr(word.find_last_of(L"\\/") + 1);
        command += (i ? L" " : L"") + word;
    }
    if (argv) LocalFree(argv);
    SYSTEMTIME now;
    GetSystemTime(&now);
    std::printf("benchmark: %ls\n", command.c_str());
    std::printf("build: %s, gcc %s, compiled %s %s\n", KORVANE_BENCH_REVISION, __VERSION__, __DATE__, __TIME__);
    std::printf("date: %04u-%02u-%02u %02u:%02u UTC\n", now.wYear, now.wMonth, now.wDay, now.wHour, now.wMinute);
    std::printf("wine: %s\n", WineVersion());
}

// A figure's name made from its description: lower case, every run of other
// characters than letters and digits one '_'.
inline std::string Key(const std::string& text) {
    std::string key;
    for (char c : text) {
        const bool word = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        if (word) key += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
        else if (!key.empty() && key.back() != '_') key += '_';
    }
    while (!key.empty() && key.back() == '_') key.pop_back();
    return key;
}

// What the figures below measure.
inline void Section(const std::string& text) { std::printf("# %s\n", text.c_str()); }

// One figure: `name: value unit`, with a fixed number of decimals;
// `note`, when given, follows as a comment (a goal, say).
inline void Figure(const std::string& name, double value, const char* unit, int decimals = 1,
                   const char* note = nullptr) {
    std::printf("%s: %.*f%s%s%s%s\n", name.c_str(), decimals, value, unit && *unit ? " " : "", unit ? unit : "",
                note ? "  # " : "", note ? note : "");
}
inline void Count(const std::string& name, long long value) { std::printf("%s: %lld\n", name.c_str(), value); }

inline double Seconds() {
    static const LARGE_INTEGER frequency = [] {
        LARGE_INTEGER f;
        QueryPerformanceFrequency(&f);
        return f;
    }();
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    return static_cast<double>(now.QuadPart) / static_cast<double>(frequency.QuadPart);
}

// Dispatches everything queued for this thread.
inline void Pump() {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
}

// Mean seconds per call of f(0) .. f(repeat - 1).
template <class F>
double PerCall(int repeat, F f) {
    const double start = Seconds();
    for (int i = 0; i < repeat; ++i) f(i);
    return (Seconds() - start) / repeat;
}

inline double Median(std::vector<double> samples) {
    if (samples.empty()) return 0;
    std::sort(samples.begin(), samples.end());
    const size_t middle = samples.size() / 2;
    return samples.size() % 2 ? samples[middle] : (samples[middle - 1] + samples[middle]) / 2;
}

// A count for this run: the number after `option` on the command line
// ("--items 10000"), else the environment variable `variable`, else `fallback`.
inline long CountOption(const wchar_t* option, const char* variable, long fallback) {
    int argc = 0;
    LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    long count = 0;
    for (int i = 1; argv && i + 1 < argc; ++i)
        if (std::wcscmp(argv[i], option) == 0) count = std::wcstol(argv[i + 1], nullptr, 10);
    if (argv) LocalFree(argv);
    if (count <= 0 && variable) {
        const char* value = std::getenv(variable);
        if (value) count = std::strtol(value, nullptr, 10);
    }
    return count > 0 ? count : fallback;
}

// The folder of this program: the build's bin folder, where vssdb.exe lies too.
// The value after `option` on the command line ("--out C:\\x"), else `fallback`.
inline std::wstring TextOption(const wchar_t* option, const wchar_t* fallback = L"") {
    int argc = 0;
    LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    std::wstring value = fallback;
    for (int i = 1; argv && i + 1 < argc; ++i)
        if (std::wcscmp(argv[i], option) == 0) value = argv[i + 1];
    if (argv) LocalFree(argv);
    return value;
}

// Writes `content` as the whole of the file at `path`.
inline bool WriteWholeFile(const std::wstring& path, const std::string& content) {
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    DWORD written = 0;
    const BOOL ok = ::WriteFile(file, content.data(), static_cast<DWORD>(content.size()), &written, nullptr);
    CloseHandle(file);
    return ok && written == content.size();
}

inline std::wstring ProgramFolder() {
    wchar_t path[MAX_PATH] = {};
    const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring folder(path, length < MAX_PATH ? length : 0);
    const size_t slash = folder.find_last_of(L"\\/");
    return slash == std::wstring::npos ? std::wstring(L".") : folder.substr(0, slash);
}

// Where the benchmarks keep their databases: bench-data beside the bin folder.
inline std::wstring DataFolder() {
    std::wstring bin = ProgramFolder();
    const size_t slash = bin.find_last_of(L"\\/");
    const std::wstring folder = (slash == std::wstring::npos ? bin : bin.substr(0, slash)) + L"\\bench-data";
    CreateDirectoryW(folder.c_str(), nullptr);
    return folder;
}

inline std::string Narrow(const std::wstring& text) {
    const int n = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<size_t>(n > 0 ? n : 0), '\0');
    if (n > 0) WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), &out[0], n, nullptr, nullptr);
    return out;
}

inline std::wstring Widen(const std::string& text) {
    const int n = MultiByteToWideChar(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring out(static_cast<size_t>(n > 0 ? n : 0), L'\0');
    if (n > 0) MultiByteToWideChar(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), &out[0], n);
    return out;
}

// Removes a folder tree, however large (a database of 100,000 items takes a while).
inline void RemoveTree(const std::wstring& folder) {
    if (GetFileAttributesW(folder.c_str()) == INVALID_FILE_ATTRIBUTES) return;
    testsupport::RunProgram(L"cmd.exe /c rmdir /s /q \"" + folder + L"\"", std::string(), 30 * 60 * 1000);
}

// Runs vssdb.exe from this program's folder; gives its exit status (-1 when
// it cannot start or runs for more than half an hour).
inline int RunVssdb(const std::wstring& arguments) {
    return testsupport::RunProgram(L"\"" + ProgramFolder() + L"\\vssdb.exe\" " + arguments, std::string(),
                                   30 * 60 * 1000);
}

// A database kept between runs in `folder`.
struct KeptDatabase {
    std::wstring ini;           // empty when it could not be built
    bool reused = false;
    double buildSeconds = 0;    // this run's, or the one that built it
};

// Reuses the database in `folder` when an earlier run finished it (the marker
// `folder`.ready holds its build time); otherwise removes what an unfinished
// build left and calls build(folder), which makes the database there and
// gives false on failure. Says on stdout which of the two it did.
template <class Build>
KeptDatabase KeepDatabase(const std::wstring& folder, Build build) {
    KeptDatabase kept;
    const std::wstring marker = folder + L".ready";
    if (FILE* file = _wfopen(marker.c_str(), L"r")) {
        const bool read = std::fscanf(file, "%lf", &kept.buildSeconds) == 1;
        std::fclose(file);
        if (read && GetFileAttributesW((folder + L"\\srcsafe.ini").c_str()) != INVALID_FILE_ATTRIBUTES) {
            kept.ini = folder + L"\\srcsafe.ini";
            kept.reused = true;
            std::printf("reusing %s (built in %.1f s by an earlier run)\n", Narrow(folder).c_str(), kept.buildSeconds);
            return kept;
        }
    }
    DeleteFileW(marker.c_str());
    RemoveTree(folder);
    std::printf("building %s ...\n", Narrow(folder).c_str());
    std::fflush(stdout);
    const double start = Seconds();
    if (!build(folder)) return kept;
    kept.buildSeconds = Seconds() - start;
    kept.ini = folder + L"\\srcsafe.ini";
    if (FILE* file = _wfopen(marker.c_str(), L"w")) {
        std::fprintf(file, "%.1f\n", kept.buildSeconds);
        std::fclose(file);
    }
    std::printf("built in %.1f s\n", kept.buildSeconds);
    return kept;
}

// A database object of the registered stand-in server, logged in to `ini` as
// Admin with the empty password; null, with a line saying why, on failure.
inline tk::ComPtr<IVSSDatabase> OpenServer(const std::wstring& ini) {
    tk::ComPtr<IVSSDatabase> database;
    CLSID clsid = {};
    if (FAILED(CLSIDFromProgID(L"SourceSafe", &clsid)) ||
        FAILED(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IVSSDatabase,
                                reinterpret_cast<void**>(database.Put())))) {
        std::printf("the stand-in server is not registered (scripts/register.sh)\n");
        return nullptr;
    }
    tk::BStr path(ini.c_str());
    tk::BStr admin(L"Admin");
    tk::BStr empty(L"");
    const HRESULT hr = database->Open(path.Get(), admin.Get(), empty.Get());
    if (FAILED(hr)) {
        std::printf("Open of %s failed: 0x%08lX\n", Narrow(ini).c_str(), static_cast<unsigned long>(hr));
        return nullptr;
    }
    return database;
}

} // namespace bench
