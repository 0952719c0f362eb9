// The Differences window's compare on big files: two texts of 100,000 lines
// with 1 % of the lines changed (read and compare, compare alone, compare and
// show), and the worst cases of two unrelated 20,000-line files, one of
// distinct lines and one drawn from a small vocabulary (where many lines
// match and the search does real work), with the time a close takes while
// that compare runs; then the peak working set. bench/diff_compare.sh runs it
// and times GNU diff on the same files. Prints `name: value` lines.
#include <windows.h>
#include <psapi.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "bench/BenchSupport.h"
#include "diff/FileComparison.h"
#include "diffwindow/DifferencesWindow.h"

namespace {

// Joins the lines with a bare \n after each, the last one too, and writes them in one call over
// whatever file was there. It returns only on success: a failed open or write ends the process
// with code 1, so callers check nothing.
void WriteLines(const std::wstring& path, const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += line + "\n";
    HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    DWORD written = 0;
    if (h == INVALID_HANDLE_VALUE || !WriteFile(h, text.data(), static_cast<DWORD>(text.size()), &written, nullptr)) {
        std::printf("error: cannot write %s\n", bench::Narrow(path).c_str());
        std::exit(1);
    }
    CloseHandle(h);
}

// Gives one line that looks like code. The index is part of the first word, so two lines made with
// different indexes can never be equal, whatever the random draws give.
std::string CodeLine(std::mt19937& random, size_t i) {
    static const char* const kWords[] = {"count", "total", "index", "buffer", "length", "result", "offset", "value"};
    char line[128];
    // The longest line this format can give is about 61 characters, even with a 20-digit index, so
    // the buffer does not cut it.
    std::snprintf(line, sizeof(line), "    %s_%zu = %s + %u; // step %u", kWords[random() % 8], i,
                  kWords[random() % 8], static_cast<unsigned>(random() % 100000), static_cast<unsigned>(random() % 997));
    return line;
}

// Paths of the three pairs of texts. MakeFiles fills them by position, so the order of the members
// matters.
struct Files {
    std::wstring bigLeft, bigRight, uniqueLeft, uniqueRight, vocabularyLeft, vocabularyRight;
};

Files MakeFiles(const std::wstring& folder) {
    Files f{folder + L"\\big-left.txt", folder + L"\\big-right.txt", folder + L"\\unique-left.txt",
            folder + L"\\unique-right.txt", folder + L"\\vocabulary-left.txt", folder + L"\\vocabulary-right.txt"};
    // A fixed seed, so the draws repeat from run to run. All the texts below take from this one
    // generator in turn; a draw added or removed early on changes every text after it.
    std::mt19937 random(2026);
    std::vector<std::string> left;
    for (size_t i = 0; i < 100000; ++i) left.push_back(CodeLine(random, i));
    std::vector<std::string> right = left;
    // 1,000 edits: a third changed, a third inserted, a third deleted.
    for (int e = 0; e < 1000; ++e) {
        // The position is drawn from the text as edited so far, so two edits can meet on one line.
        // Of the 1,000 edits 334 change, 333 insert and 333 delete a line, which leaves the right
        // text at 100,000 lines again.
        const size_t at = random() % right.size();
        if (e % 3 == 0) right[at] += " // changed";
        else if (e % 3 == 1) right.insert(right.begin() + static_cast<std::ptrdiff_t>(at), CodeLine(random, 900000 + e));
        else right.erase(right.begin() + static_cast<std::ptrdiff_t>(at));
    }
    WriteLines(f.bigLeft, left);
    WriteLines(f.bigRight, right);
    std::vector<std::string> a, b;
    for (size_t i = 0; i < 20000; ++i) a.push_back(CodeLine(random, i));
    // Indexes from 100,000 up, where the left text has 0 to 19,999: no line of one file occurs in
    // the other.
    for (size_t i = 0; i < 20000; ++i) b.push_back(CodeLine(random, 100000 + i));
    WriteLines(f.uniqueLeft, a);
    WriteLines(f.uniqueRight, b);
    a.clear();
    b.clear();
    // 200 different lines at most, so each comes about 100 times in a file of 20,000. A line then
    // has about 100 equal ones on the other side, some 2,000,000 matching pairs in all.
    for (size_t i = 0; i < 20000; ++i) a.push_back("word " + std::to_string(random() % 200));
    for (size_t i = 0; i < 20000; ++i) b.push_back("word " + std::to_string(random() % 200));
    WriteLines(f.vocabularyLeft, a);
    WriteLines(f.vocabularyRight, b);
    return f;
}

std::wstring Status(HWND window) {
    wchar_t text[512] = {};
    GetDlgItemTextW(window, IDC_DIFF_STATUS, text, 512);
    return text;
}

// Pumps until the window shows its outcome; gives false after `seconds`.
bool WaitShown(HWND window, double seconds) {
    const double end = bench::Seconds() + seconds;
    // The status text is the sole sign that the compare is still running. It must stay the same as
    // the text the window sets, or this loop ends at once and the times come out too short.
    while (Status(window) == L"Comparing...") {
        if (bench::Seconds() > end) return false;
        // Sleeps until a message comes, for 10 ms at most, so the wait does not spin and the
        // deadline is still checked. The pump after it lets the window handle its messages, which
        // no one else does on this thread.
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
        bench::Pump();
    }
    return true;
}

// Lines the script changes on both sides together, as GNU diff counts its < and > lines.
size_t lastChangedLines = 0;

// Times the reading of both files and the compare with default options. It also leaves the hunk
// count in `hunks`, when that is not null, and the changed lines in lastChangedLines, where the
// next call replaces them.
double ReadAndCompareMs(const std::wstring& left, const std::wstring& right, size_t* hunks) {
    const double start = bench::Seconds();
    diff::TextFile a, b;
    diff::ReadTextFile(left, a);
    diff::ReadTextFile(right, b);
    const diff::Comparison c = diff::CompareSides(a, b, diff::CompareOptions());
    // The clock stops before the hunks are added up, so the counting below is not in the figure.
    const double ms = (bench::Seconds() - start) * 1000;
    if (hunks) *hunks = c.hunks.size();
    lastChangedLines = 0;
    for (const diff::Hunk& h : c.hunks) lastChangedLines += h.leftCount + h.rightCount;
    return ms;
}

// Both files are in memory before the clock starts. The result is dropped and lastChangedLines
// stays as it was.
double CompareOnlyMs(const std::wstring& left, const std::wstring& right, const diff::CompareOptions& options) {
    diff::TextFile a, b;
    diff::ReadTextFile(left, a);
    diff::ReadTextFile(right, b);
    const double start = bench::Seconds();
    diff::CompareSides(a, b, options);
    return (bench::Seconds() - start) * 1000;
}

// From the call to the window painted with its outcome.
double ShowMs(const std::wstring& left, const std::wstring& right, double limit, std::wstring* status) {
    const double start = bench::Seconds();
    HWND window = diffwindow::ShowDifferences(nullptr, L"bench", {left, L"left"}, {right, L"right"});
    if (!window) return -1;
    const bool shown = WaitShown(window, limit);
    UpdateWindow(window);   // whatever the outcome left to paint
    // Taken before the status is read and the window destroyed, so neither counts. Pumping after
    // the destroy keeps leftover messages out of the next measurement.
    const double ms = (bench::Seconds() - start) * 1000;
    if (status) *status = Status(window);
    DestroyWindow(window);
    bench::Pump();
    return shown ? ms : -1;
}

// The highest working set since the process started, in units of 1,048,576 bytes, or -1 when the
// system gives no counters. It never falls, so it takes in the making of the files too.
double PeakWorkingSetMb() {
    PROCESS_MEMORY_COUNTERS counters = {};
    counters.cb = sizeof(counters);
    if (!GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof(counters))) return -1;
    return counters.PeakWorkingSetSize / (1024.0 * 1024.0);
}

double WorkingSetMb() {
    PROCESS_MEMORY_COUNTERS counters = {};
    counters.cb = sizeof(counters);
    if (!GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof(counters))) return -1;
    return counters.WorkingSetSize / (1024.0 * 1024.0);
}

} // namespace

int wmain() {
    const std::wstring folder = bench::DataFolder() + L"\\diff";
    // The result is not looked at: the call also fails when the folder is there from an earlier
    // run. If it could not be made, the first WriteLines ends the program.
    CreateDirectoryW(folder.c_str(), nullptr);
    // Read before MakeFiles, whose texts would raise it.
    const double startMb = WorkingSetMb();
    const Files f = MakeFiles(folder);
    std::printf("files: %s\n", bench::Narrow(folder).c_str());
    std::printf("start_working_set_mb: %.1f\n", startMb);

    const int runs = static_cast<int>(bench::CountOption(L"--runs", "DIFF_BENCH_RUNS", 5));
    size_t hunks = 0;
    std::vector<double> read, compare, show;
    std::wstring status;
    for (int i = 0; i < runs; ++i) {
        read.push_back(ReadAndCompareMs(f.bigLeft, f.bigRight, &hunks));
        compare.push_back(CompareOnlyMs(f.bigLeft, f.bigRight, diff::CompareOptions()));
        // `status` keeps the text of the last round; it still says Comparing... if that round ran
        // out of its 60 seconds.
        show.push_back(ShowMs(f.bigLeft, f.bigRight, 60, &status));
    }
    diff::CompareOptions all;
    all.ignoreWhiteSpace = all.ignoreCase = all.ignoreLineEnds = true;
    std::printf("big_lines: 100000\n");
    std::printf("big_hunks: %zu\n", hunks);
    // Edits that do not meet give 334 * 2 + 333 + 333 = 1,334, as a changed line counts once on
    // each side.
    std::printf("big_changed_lines: %zu\n", lastChangedLines);
    std::printf("big_compare_ms: %.1f\n", bench::Median(compare));
    // A single run, not a median like the figures around it.
    std::printf("big_compare_all_options_ms: %.1f\n", CompareOnlyMs(f.bigLeft, f.bigRight, all));
    std::printf("big_read_and_compare_ms: %.1f\n", bench::Median(read));
    std::printf("big_compare_and_show_ms: %.1f\n", bench::Median(show));
    std::printf("big_status: %s\n", bench::Narrow(status).c_str());

    // Moving in the shown 100,000 lines: a page down, and F7 to the next change.
    HWND big = diffwindow::ShowDifferences(nullptr, L"bench", {f.bigLeft, L"left"}, {f.bigRight, L"right"});
    if (big && WaitShown(big, 60)) {
        HWND pane = GetDlgItem(big, IDC_DIFF_LEFTPANE);
        std::vector<double> page, next;
        for (int i = 0; i < 20; ++i) {
            double start = bench::Seconds();
            // SendMessageW returns after the pane has handled the key, and UpdateWindow paints at
            // once, so the time covers both. The key goes straight to the pane and needs no focus.
            SendMessageW(pane, WM_KEYDOWN, VK_NEXT, 0);
            UpdateWindow(big);
            page.push_back((bench::Seconds() - start) * 1000);
            start = bench::Seconds();
            SendMessageW(pane, WM_KEYDOWN, VK_F7, 0);
            UpdateWindow(big);
            next.push_back((bench::Seconds() - start) * 1000);
        }
        std::printf("big_page_down_ms: %.2f\n", bench::Median(page));
        std::printf("big_next_change_ms: %.2f\n", bench::Median(next));
    }
    if (big) DestroyWindow(big);
    bench::Pump();


    std::printf("unique_20000_read_and_compare_ms: %.1f\n", ReadAndCompareMs(f.uniqueLeft, f.uniqueRight, &hunks));
    // A statement of its own, after the call that sets lastChangedLines: within one printf the
    // arguments may be evaluated in any order.
    std::printf("unique_20000_changed_lines: %zu\n", lastChangedLines);
    std::printf("unique_20000_compare_and_show_ms: %.1f\n", ShowMs(f.uniqueLeft, f.uniqueRight, 600, &status));
    std::printf("vocabulary_20000_read_and_compare_ms: %.1f\n",
                ReadAndCompareMs(f.vocabularyLeft, f.vocabularyRight, &hunks));
    std::printf("vocabulary_20000_hunks: %zu\n", hunks);
    std::printf("vocabulary_20000_changed_lines: %zu\n", lastChangedLines);
    std::printf("vocabulary_20000_compare_and_show_ms: %.1f\n",
                ShowMs(f.vocabularyLeft, f.vocabularyRight, 600, &status));

    // Closing while the worst case is being compared.
    HWND window = diffwindow::ShowDifferences(nullptr, L"bench", {f.vocabularyLeft, L"left"},
                                              {f.vocabularyRight, L"right"});
    // Asked without pumping first. It tells whether the close below really met a running compare,
    // and the printed line says so when it did not.
    const bool running = window && Status(window) == L"Comparing...";
    const double start = bench::Seconds();
    // DestroyWindow returns after the window has handled its destruction, so any wait for the
    // compare made there is in the time.
    if (window) DestroyWindow(window);
    std::printf("close_while_comparing_ms: %.1f%s\n", (bench::Seconds() - start) * 1000,
                running ? "" : " (the compare had ended)");

    std::printf("peak_working_set_mb: %.1f\n", PeakWorkingSetMb());
    std::printf("working_set_end_mb: %.1f\n", WorkingSetMb());
    return 0;
}
