// Get Latest of a project of 300 files on the real main window against the
// real stand-in server: while it runs, a second thread asks the main window
// (SendMessageTimeout, 100 ms) and looks at the progress window; Cancel
// stops it at a file boundary and closing the main window asks and stops it,
// each leaving only whole files behind.
#include <windows.h>
#include <commctrl.h>
#include <cwchar>
#include <set>
#include <string>
#include <gtest/gtest.h>
#include "tests/operations/ProgressProbe.h"
#include "tests/support/LocalFiles.h"
#include "tests/ui/DemoMainWindow.h"
#include "ui/MainDialogIds.h"

namespace {

using testing_support::ReadFileBytes;
using testing_support::WriteFileBytes;
using optest::Answer;

constexpr int kFiles = 300;

std::wstring NameOf(int i) { return L"f" + std::to_wstring(1000 + i) + L".txt"; }

// 4 KB of text that names its file, so a file cut short or swapped shows.
std::string ContentOf(int i) {
    std::string line = "file " + std::to_string(1000 + i) + " of the project Many\r\n";
    std::string text;
    while (text.size() < 4096) text += line;
    return text;
}

std::set<std::wstring> NamesIn(const std::wstring& folder) {
    std::set<std::wstring> names;
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW((folder + L"\\*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return names;
    do {
        if (wcscmp(found.cFileName, L".") && wcscmp(found.cFileName, L"..")) names.insert(found.cFileName);
    } while (FindNextFileW(search, &found));
    FindClose(search);
    return names;
}

// What the second thread saw while the command ran, and what it did.
struct Probe : ProgressProbe {
    enum class Act { Cancel, Close };
    std::wstring folder;
    Act act = Act::Cancel;
    size_t actAfterFiles = 150;

    bool sawBar = false;
    bool sawCancel = false;
    bool controlsDisabled = false;
    bool acted = false;

    void Look(HWND progress) override {
        ProgressProbe::Look(progress);
        sawBar = sawBar || FindWindowExW(progress, nullptr, PROGRESS_CLASSW, nullptr) != nullptr;
        HWND cancel = GetDlgItem(progress, IDCANCEL);
        wchar_t caption[32] = L"";
        if (cancel) GetWindowTextW(cancel, caption, 32);
        sawCancel = sawCancel || std::wstring(caption) == L"Cancel";
        controlsDisabled = controlsDisabled || (!IsWindowEnabled(GetDlgItem(main, IDC_MAIN_TREE)) &&
                                                !IsWindowEnabled(GetDlgItem(main, IDC_MAIN_GETLATEST)));
        if (acted || NamesIn(folder).size() < actAfterFiles) return;
        acted = true;
        if (act == Act::Cancel)
            PostMessageW(progress, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), reinterpret_cast<LPARAM>(cancel));
        else
            PostMessageW(main, WM_CLOSE, 0, 0);
    }
};

class LongGetLatestEndToEndTest : public DemoMainWindowTest {
protected:
    void SetUp() override {
        MakeDemo(L"long");
        if (HasFatalFailure()) return;
        const std::wstring import = folder + L"\\import";
        ASSERT_TRUE(CreateDirectoryW(import.c_str(), nullptr));
        for (int i = 0; i < kFiles; ++i) ASSERT_TRUE(WriteFileBytes(import + L"\\" + NameOf(i), ContentOf(i)));
        ASSERT_EQ(0, testsupport::RunProgram(L"vssdb.exe import \"" + folder + L"\\srcsafe.ini\" \"" + import +
                                             L"\" $/Many"));
        many = folder + L"\\work\\Many";
    }

    // Selects $/Many and runs Get Latest with the probe watching; the box
    // titled `expected` that follows is answered with `button`, its text kept.
    void RunWatched(Probe& probe, const wchar_t* expected, int button, std::wstring& text) {
        StartWindow();
        if (HasFatalFailure()) return;
        if (!Find(L"$/Many")) Expand(L"$/");
        Select(L"$/Many");
        probe.folder = many;
        ASSERT_TRUE(probe.Start(dialog));
        optest::Shown shown;
        optest::ExpectOperation(driver, shown, Answer{});
        driver.ExpectDialog(expected, [&text, button](HWND box) {
            text = fake::MessageBoxText(box);
            fake::Press(box, button);
        });
        fake::Press(dialog, IDC_MAIN_GETLATEST);
        probe.Finish();
        Pump(dialog, 50);
        EXPECT_EQ(0u, driver.Remaining()) << "an expected dialog did not come";
    }

    // Only whole files of the project, by their own names, are in the folder.
    void ExpectOnlyWholeFiles(size_t count) {
        std::set<std::wstring> names = NamesIn(many);
        EXPECT_EQ(count, names.size());
        std::set<std::wstring> expected;
        for (int i = 0; i < kFiles; ++i) expected.insert(NameOf(i));
        for (const std::wstring& name : names) {
            ASSERT_TRUE(expected.count(name)) << "a name of no file of the project: " << fake::Utf8(name);
            const int i = std::stoi(name.substr(1, 4)) - 1000;
            EXPECT_EQ(ContentOf(i), ReadFileBytes(many + L"\\" + name)) << fake::Utf8(name);
        }
    }

    void ExpectProgressWasShown(const Probe& probe) {
        EXPECT_TRUE(probe.sawProgress);
        EXPECT_EQ(L"Get Latest - $/Many", probe.title);
        EXPECT_EQ(dialog, probe.owner);
        EXPECT_TRUE(probe.sawBar);
        EXPECT_TRUE(probe.sawCancel);
        EXPECT_TRUE(probe.controlsDisabled) << "the main window's controls are off while it runs";
        // The figure for the log; a loaded machine may miss a probe now and then.
        RecordProperty("longest_unanswered_ms", static_cast<int>(probe.longestMs));
        RecordProperty("probes_late", probe.late);
        EXPECT_GE(probe.answered, 5) << "the window answered while the files were got (late: " << probe.late
                                     << ", longest " << probe.longestMs << " ms)";
    }

    std::wstring many;
};

TEST_F(LongGetLatestEndToEndTest, TheWindowAnswersAndCancelStopsAtAFileLeavingOnlyWholeFiles) {
    Probe probe;
    std::wstring report;
    RunWatched(probe, L"Korvane", IDOK, report);
    ASSERT_TRUE(probe.acted) << "the probe never pressed Cancel";
    ExpectProgressWasShown(probe);

    int retrieved = -1;
    ASSERT_EQ(1, swscanf(report.c_str(), L"Get Latest stopped: %d of 300 files were retrieved.", &retrieved))
        << fake::Utf8(report);
    EXPECT_GE(retrieved, 150);
    EXPECT_LT(retrieved, kFiles) << "Cancel stopped it before the end";
    ExpectOnlyWholeFiles(static_cast<size_t>(retrieved));

    EXPECT_EQ(nullptr, fake::ThreadWindow(L"KorvaneProgress")) << "the progress window is gone";
    EXPECT_TRUE(IsWindowEnabled(Tree())) << "the controls are back";
    EXPECT_TRUE(IsWindowEnabled(GetDlgItem(dialog, IDC_MAIN_GETLATEST)));

    // Run again to the end: every file arrives, nothing is reported.
    optest::Shown shown;
    optest::ExpectOperation(driver, shown, Answer{});
    PressButton(IDC_MAIN_GETLATEST);
    ExpectOnlyWholeFiles(kFiles);
    EXPECT_FALSE(driver.Seen().back().messageBox) << fake::Utf8(driver.Seen().back().text);
}

TEST_F(LongGetLatestEndToEndTest, ClosingTheMainWindowAsksAndYesStopsAndCloses) {
    Probe probe;
    probe.act = Probe::Act::Close;
    std::wstring question;
    RunWatched(probe, L"Korvane", IDYES, question);
    ASSERT_TRUE(probe.acted) << "the probe never closed the window";
    ExpectProgressWasShown(probe);
    EXPECT_EQ(L"Get Latest is still running. Stop it and close Korvane?", question);
    Pump(nullptr, 100);
    EXPECT_FALSE(IsWindow(dialog)) << "the window closed once the command stopped";
    const size_t written = NamesIn(many).size();
    EXPECT_LT(written, static_cast<size_t>(kFiles));
    ExpectOnlyWholeFiles(written);
}

} // namespace
