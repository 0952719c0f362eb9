// Korvane's start on a database of about 100,000 items next to its floor,
// each timed inside a fresh process of this program (as a user starts
// Korvane: nothing loaded, nothing cached), taken in turn for several rounds:
//   - the start: the real main window (dialog 129) created, shown and
//     painted. Its set-up opens the default database (SSDIR) as the default
//     user (SSUSER = Admin, empty password), selects the stored LastProject
//     and fills the tree along it;
//   - the floor: the same template as a bare dialog (an empty tree) created,
//     shown and painted, plus one PBKDF2-HMAC-SHA-256 at the iteration count
//     of the database's passwords;
//   - to tell the parts apart: the server's object created and logged in
//     alone, and the bare window with as many nodes in its tree as the
//     start shows.
// The database is store_scale's (ScaleDatabase.h), built when missing
// (about 90 s for 100,000 items) and kept in bench-data.
//   korvane_start [--items N] [--rounds R] [--target $/PATH]
//   (default 100,000 items, 5 rounds, LastProject $/P050/S5)
// Needs sourcesafe.dll registered (scripts/register.sh).
#include "bench/BenchSupport.h"
#include "bench/ScaleDatabase.h"
#include <windows.h>
#include <commctrl.h>
#include <objbase.h>
#include <shellapi.h>

#include <cstdio>
#include <cwchar>
#include <string>
#include <vector>

#include "resources/ResourceIds.h"
#include "server/store/Crypto.h"
#include "settings/SettingsStore.h"
#include "tests/support/SettingsKeyLock.h"
#include "toolkit/Module.h"
#include "ui/MainDialog.h"
#include "ui/MainDialogIds.h"

namespace {

using bench::Seconds;

// The value after `option` on the command line, or `fallback`.
// What the program's entry prepares before its window is made.
void PrepareAsKorvane() {
    CoInitialize(nullptr);
    INITCOMMONCONTROLSEX controls = {sizeof(controls), ICC_COOL_CLASSES | ICC_BAR_CLASSES};
    InitCommonControlsEx(&controls);
    tk::Module::Init(GetModuleHandleW(nullptr));
    SettingsStore::Prepare();
}

// Shows the window and paints it with everything its set-up queued.
void ShowAndPaint(HWND window) {
    ShowWindow(window, SW_SHOW);
    UpdateWindow(window);
    bench::Pump();
}

INT_PTR CALLBACK BareDialog(HWND, UINT message, WPARAM, LPARAM) { return message == WM_INITDIALOG; }

// The figures of one fresh process, written to `out` as "name value" lines.
bool WriteFigures(const std::wstring& out, const std::vector<std::pair<std::string, double>>& figures) {
    FILE* file = _wfopen(out.c_str(), L"w");
    if (!file) return false;
    for (const auto& figure : figures) std::fprintf(file, "%s %.6f\n", figure.first.c_str(), figure.second);
    std::fclose(file);
    return true;
}

// In a fresh process: the start through the real main window.
int FreshStart(const std::wstring& out, const std::wstring& target) {
    PrepareAsKorvane();
    double ms = 0, nodes = 0, selected = 0;
    {
        MainDialog window;
        const double start = Seconds();
        HWND hwnd = window.Create(nullptr);
        if (!hwnd) {
            std::printf("the main window could not be made: error %lu\n", GetLastError());
            return 1;
        }
        ShowAndPaint(hwnd);
        ms = (Seconds() - start) * 1e3;
        HWND tree = GetDlgItem(hwnd, IDC_MAIN_TREE);
        nodes = static_cast<double>(TreeView_GetCount(tree));
        const HTREEITEM node = TreeView_GetSelection(tree);
        selected = node && window.Tree().PathOf(node) == target.c_str() ? 1 : 0;
        DestroyWindow(hwnd);
    }
    CoUninitialize();
    return WriteFigures(out, {{"start", ms}, {"nodes", nodes}, {"selected", selected}}) ? 0 : 1;
}

// In a fresh process: the bare window, then one PBKDF2. With `nodes`, the
// bare window's tree is given that many nodes (text only, one level) first.
int FreshFloor(const std::wstring& out, unsigned long iterations, long nodes) {
    PrepareAsKorvane();
    const double start = Seconds();
    HWND bare = CreateDialogParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDD_MAIN), nullptr, BareDialog, 0);
    if (!bare) {
        std::printf("the bare window could not be made: error %lu\n", GetLastError());
        return 1;
    }
    HWND tree = GetDlgItem(bare, IDC_MAIN_TREE);
    wchar_t text[] = L"node";
    for (long i = 0; i < nodes; ++i) {
        TVINSERTSTRUCTW insert = {};
        insert.hParent = TVI_ROOT;
        insert.hInsertAfter = TVI_LAST;
        insert.item.mask = TVIF_TEXT;
        insert.item.pszText = text;
        TreeView_InsertItem(tree, &insert);
    }
    ShowAndPaint(bare);
    const double window = (Seconds() - start) * 1e3;
    DestroyWindow(bare);
    const store::Bytes salt(16, 0x5A);
    const double hashStart = Seconds();
    store::Pbkdf2Sha256(L"", salt, iterations);
    const double hash = (Seconds() - hashStart) * 1e3;
    CoUninitialize();
    return WriteFigures(out, {{"window", window}, {"pbkdf2", hash}}) ? 0 : 1;
}

// In a fresh process: the server's object made and logged in, nothing else.
int FreshOpen(const std::wstring& out, const std::wstring& ini) {
    CoInitialize(nullptr);
    double ms = 0;
    {
        const double start = Seconds();
        tk::ComPtr<IVSSDatabase> database = bench::OpenServer(ini);
        if (!database) return 1;
        ms = (Seconds() - start) * 1e3;
    }
    CoUninitialize();
    return WriteFigures(out, {{"open", ms}}) ? 0 : 1;
}

// Runs this program with `arguments` and reads back what it wrote; false
// when it failed.
bool RunFresh(const std::wstring& arguments, std::vector<std::pair<std::string, double>>& figures) {
    wchar_t self[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    const std::wstring out = bench::DataFolder() + L"\\korvane-start-" + std::to_wstring(GetCurrentProcessId());
    DeleteFileW(out.c_str());
    const int rc = testsupport::RunProgram(L"\"" + std::wstring(self) + L"\" " + arguments + L" --out \"" + out + L"\"",
                                           std::string(), 180000);
    figures.clear();
    if (FILE* file = _wfopen(out.c_str(), L"r")) {
        char name[64];
        double value = 0;
        while (std::fscanf(file, "%63s %lf", name, &value) == 2) figures.emplace_back(name, value);
        std::fclose(file);
    }
    DeleteFileW(out.c_str());
    if (rc != 0 || figures.empty()) std::printf("%s ended with %d\n", bench::Narrow(arguments).c_str(), rc);
    return rc == 0 && !figures.empty();
}

double Value(const std::vector<std::pair<std::string, double>>& figures, const char* name) {
    for (const auto& figure : figures)
        if (figure.first == name) return figure.second;
    return -1;
}

double Best(std::vector<double> samples) {
    double best = samples.empty() ? 0 : samples[0];
    for (double s : samples) best = s < best ? s : best;
    return best;
}

} // namespace

int wmain() {
    setvbuf(stdout, nullptr, _IONBF, 0);
    const std::wstring fresh = bench::TextOption(L"--fresh", L"");
    const std::wstring out = bench::TextOption(L"--out", L"");
    if (fresh == L"start") return FreshStart(out, bench::TextOption(L"--target", L""));
    if (fresh == L"floor")
        return FreshFloor(out, std::wcstoul(bench::TextOption(L"--iterations", L"0").c_str(), nullptr, 10),
                          std::wcstol(bench::TextOption(L"--nodes", L"0").c_str(), nullptr, 10));
    if (fresh == L"open") return FreshOpen(out, bench::TextOption(L"--ini", L""));

    bench::PrintHeader();
    const long items = bench::CountOption(L"--items", "KORVANE_BENCH_ITEMS", 100000);
    const long rounds = bench::CountOption(L"--rounds", nullptr, 5);
    const std::wstring target = bench::TextOption(L"--target", L"$/P050/S5");
    const scale::Shape shape(items);
    bench::KeptDatabase kept;
    try {
        kept = bench::KeepDatabase(scale::DefaultFolder(items),
                                   [&shape](const std::wstring& f) { return scale::Build(f, shape); });
    } catch (const store::StoreError& e) {
        std::printf("korvane_start: %s\n", bench::Narrow(e.Text()).c_str());
        return 1;
    }
    if (kept.ini.empty()) return 1;

    // The start finds the database and its user as a user's would, and the
    // project it reopens in the settings, which no test may change meanwhile.
    testing_support::SettingsKeyLock settings;
    if (!settings.Held()) {
        std::printf("the settings key is held by another program\n");
        return 1;
    }
    const std::wstring folder = kept.ini.substr(0, kept.ini.find_last_of(L'\\'));
    SetEnvironmentVariableW(L"SSDIR", folder.c_str());
    SetEnvironmentVariableW(L"SSUSER", L"Admin");
    SettingsStore::Prepare();
    SettingsStore::Write(L"LastProject", target.c_str());

    const std::wstring floorArguments = L"--fresh floor --iterations " + std::to_wstring(scale::kPasswordIterations);
    const std::wstring startArguments = L"--fresh start --target \"" + target + L"\"";
    const std::wstring openArguments = L"--fresh open --ini \"" + kept.ini + L"\"";
    std::vector<std::pair<std::string, double>> figures;
    // Once untimed: the first start stores the current project, and the
    // system's file cache holds the database as it does for a user's start.
    if (!RunFresh(startArguments, figures)) {
        std::printf("the main window's start failed\n");
        return 1;
    }
    std::vector<double> starts, windows, hashes, floors, opens, filled;
    double nodes = 0, selected = 1;
    for (long round = 0; round < rounds; ++round) {
        if (!RunFresh(startArguments, figures)) return 1;
        starts.push_back(Value(figures, "start"));
        nodes = Value(figures, "nodes");
        selected = Value(figures, "selected") < 1 ? 0 : selected;
        if (!RunFresh(floorArguments, figures)) return 1;
        windows.push_back(Value(figures, "window"));
        hashes.push_back(Value(figures, "pbkdf2"));
        floors.push_back(windows.back() + hashes.back());
        if (!RunFresh(openArguments, figures)) return 1;
        opens.push_back(Value(figures, "open"));
        if (!RunFresh(floorArguments + L" --nodes " + std::to_wstring(static_cast<long>(nodes)), figures)) return 1;
        filled.push_back(Value(figures, "window"));
    }

    bench::Section("The database: " + std::to_string(shape.Items()) + " items, " + std::to_string(shape.top + 2) +
                   " projects under $/; passwords at " + std::to_string(scale::kPasswordIterations) + " iterations");
    bench::Count("database.items", shape.Items());
    bench::Section("Korvane's start: the main window made, shown and painted (open, log in, LastProject " +
                   bench::Narrow(target) + ", the tree's fill along it), fresh process, " + std::to_string(rounds) +
                   " rounds");
    bench::Figure("start.median", bench::Median(starts), "ms");
    bench::Figure("start.best", Best(starts), "ms");
    bench::Count("start.tree_nodes", static_cast<long long>(nodes));
    bench::Count("start.target_selected", static_cast<long long>(selected));
    bench::Section("Its floor: a bare window of the same template (empty tree) made, shown and painted, plus one PBKDF2");
    bench::Figure("floor.median", bench::Median(floors), "ms");
    bench::Figure("floor.best", Best(floors), "ms");
    bench::Figure("floor.window_median", bench::Median(windows), "ms");
    bench::Figure("floor.pbkdf2_median", bench::Median(hashes), "ms");
    bench::Figure("ratio.median", bench::Median(starts) / bench::Median(floors), "x", 2, "goal: at most 1.5");
    bench::Figure("ratio.best", Best(starts) / Best(floors), "x", 2);
    bench::Section("The server's object made and logged in alone, fresh process");
    bench::Figure("open_and_login.median", bench::Median(opens), "ms");
    bench::Section("For scale: the bare window with as many nodes in its tree as the start shows (text only)");
    bench::Figure("bare_window_with_nodes.median", bench::Median(filled), "ms");
    return 0;
}
