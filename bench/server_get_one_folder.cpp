// Get Latest of a project whose files all lie in one folder: 100 files and
// 10,000 files (1 KB each) into an empty working folder, on the drive of
// %TEMP% (C: in a Wine prefix) and in the build tree (Z: under Wine), both
// file by file as the window asks (GetProjectLatest) and as one recursive
// server call. The figure to compare is the time per file: under Wine every
// name the server does not give the system as written makes Wine read the
// whole folder, so without the form taken as written the 10,000th file
// costs what reading 10,000 names does.
//
//   xvfb-run -a scripts/wine-run.sh build/bin/server_get_one_folder.exe
//            [--files N] [--rounds N] [--server PATH\sourcesafe.dll]
//
// --files: one size instead of 100 and 10,000; --rounds: best of N for the
// small size (default 3; the large one runs once); --server: that build of
// the server, loaded from its file, instead of the registered one (to
// measure an older build beside this one). The databases are kept in
// build/bench-data between runs.
#include <windows.h>
#include <objbase.h>

#include <cstdio>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "operations/ProjectGet.h"
#include "server/store/SystemPaths.h"
#include "toolkit/Com.h"

namespace {

constexpr size_t kFileBytes = 1024;

// A database with $/One: `files` files in the project itself.
bool BuildDatabase(const std::wstring& folder, long files) {
    if (bench::RunVssdb(L"create \"" + folder + L"\"") != 0) return false;
    const std::wstring import = folder + L"-import";
    bench::RemoveTree(import);
    if (!CreateDirectoryW(import.c_str(), nullptr)) return false;
    store::SystemPaths paths;   // the files are made as written, or this takes minutes under Wine
    for (long i = 0; i < files; ++i) {
        std::string content = "file " + std::to_string(i) + "\r\n";
        content.resize(kFileBytes, 'x');
        if (!bench::WriteWholeFile(paths.For(import + L"\\f" + std::to_wstring(i) + L".txt"), content)) return false;
    }
    const int status = bench::RunVssdb(L"import \"" + folder + L"\\srcsafe.ini\" \"" + import + L"\" $/One");
    bench::RemoveTree(import);
    return status == 0;
}

// The registered server, or the one in `dll` loaded from its file.
tk::ComPtr<IVSSDatabase> OpenDatabase(const std::wstring& dll, const std::wstring& ini) {
    if (dll.empty()) return bench::OpenServer(ini);
    tk::ComPtr<IVSSDatabase> database;
    HMODULE module = LoadLibraryW(dll.c_str());
    using GetClassObject = HRESULT(WINAPI*)(REFCLSID, REFIID, void**);
    const GetClassObject get =
        module ? reinterpret_cast<GetClassObject>(reinterpret_cast<void (*)()>(GetProcAddress(module, "DllGetClassObject"))) : nullptr;
    CLSID clsid = {};
    tk::ComPtr<IClassFactory> factory;
    if (!get || FAILED(CLSIDFromProgID(L"SourceSafe", &clsid)) ||
        FAILED(get(clsid, IID_IClassFactory, reinterpret_cast<void**>(factory.Put()))) ||
        FAILED(factory->CreateInstance(nullptr, IID_IVSSDatabase, reinterpret_cast<void**>(database.Put())))) {
        std::printf("# %s could not be loaded\n", bench::Narrow(dll).c_str());
        return nullptr;
    }
    tk::BStr path(ini.c_str());
    tk::BStr admin(L"Admin");
    tk::BStr empty(L"");
    if (FAILED(database->Open(path.Get(), admin.Get(), empty.Get()))) {
        std::printf("# Open of %s failed\n", bench::Narrow(ini).c_str());
        return nullptr;
    }
    return database;
}

std::wstring TempDriveFolder() {
    wchar_t temp[MAX_PATH] = {};
    wchar_t longTemp[MAX_PATH] = {};
    if (GetTempPathW(MAX_PATH, temp) == 0 || GetLongPathNameW(temp, longTemp, MAX_PATH) == 0) return std::wstring();
    std::wstring folder = longTemp;
    if (!folder.empty() && folder.back() == L'\\') folder.pop_back();
    return folder;
}

// Best of `rounds`: the time of one Get Latest into an empty `target`, in ms.
template <class Work>
double Best(long rounds, const std::wstring& target, Work work, bool& ok) {
    double best = 0;
    for (long round = 0; round < rounds; ++round) {
        bench::RemoveTree(target);
        const double start = bench::Seconds();
        ok = work() && ok;
        const double took = (bench::Seconds() - start) * 1000;
        if (round == 0 || took < best) best = took;
    }
    bench::RemoveTree(target);
    return best;
}

void Run(long files, long rounds, const std::wstring& dll, HWND window) {
    const std::wstring folder = bench::DataFolder() + L"\\one-folder-" + std::to_wstring(files);
    const bench::KeptDatabase kept = bench::KeepDatabase(folder, [files](const std::wstring& f) { return BuildDatabase(f, files); });
    if (kept.ini.empty()) {
        std::printf("# the database of %ld files could not be built\n", files);
        return;
    }
    tk::ComPtr<IVSSDatabase> db = OpenDatabase(dll, kept.ini);
    if (!db) return;
    tk::ComPtr<IVSSItem> project;
    tk::BStr spec(L"$/One");
    if (FAILED(db->get_VSSItem(spec.Get(), VARIANT_FALSE, project.Put())) || !project) {
        std::printf("# $/One is missing\n");
        return;
    }
    const std::string size = std::to_string(files);
    const struct {
        const char* name;
        std::wstring base;
    } drives[] = {{"temp_drive", TempDriveFolder()}, {"build_tree", bench::DataFolder()}};
    for (const auto& drive : drives) {
        const std::wstring target = drive.base + L"\\korvane-one-folder-" + std::to_wstring(GetCurrentProcessId());
        bench::Section("Get Latest of " + size + " files in one folder into " + bench::Narrow(target));
        const long times = files > 1000 ? 1 : rounds;
        bool ok = true;
        const double byFile = Best(times, target, [&] {
            return itemcommands::GetProjectLatest(window, *project.Get(), target.c_str(), 0);
        }, ok);
        const double oneCall = Best(times, target, [&] {
            tk::BStr local;   // the server may replace the string; this frees whatever it holds then
            BSTR* text = local.Put();
            *text = SysAllocString(target.c_str());
            return project->Get(text, VSSFLAG_RECURSYES) == S_OK;
        }, ok);
        const std::string name = "get_" + size + "." + drive.name;
        bench::Figure(name + ".file_by_file", byFile, "ms");
        bench::Figure(name + ".file_by_file.per_file", byFile * 1000 / files, "us");
        bench::Figure(name + ".one_recursive_call", oneCall, "ms");
        bench::Figure(name + ".one_recursive_call.per_file", oneCall * 1000 / files, "us");
        if (!ok) std::printf("# %s: a get reported a failure\n", name.c_str());
        std::fflush(stdout);
    }
}

} // namespace

int wmain() {
    bench::PrintHeader();
    if (FAILED(CoInitialize(nullptr))) return 1;
    const long files = bench::CountOption(L"--files", "KORVANE_BENCH_FILES", 0);
    const long rounds = bench::CountOption(L"--rounds", nullptr, 3);
    const std::wstring dll = bench::TextOption(L"--server");
    std::printf("server: %s\n", dll.empty() ? "registered" : bench::Narrow(dll).c_str());
    // The window the file-by-file get reports to (it needs a display; a virtual one will do).
    HWND window = CreateWindowExW(0, L"STATIC", L"Korvane", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 400, 300, nullptr, nullptr,
                                  GetModuleHandleW(nullptr), nullptr);
    if (!window) {
        std::printf("# no window could be made (no display?)\n");
        return 1;
    }
    if (files > 0) {
        Run(files, rounds, dll, window);
    } else {
        Run(100, rounds, dll, window);
        Run(10000, rounds, dll, window);
    }
    DestroyWindow(window);
    CoUninitialize();
    return 0;
}
