// Check Out and Undo Check Out of a project of 300 files on the real main
// window against the real stand-in server: one call a file, a second thread
// asking the main window (SendMessageTimeout, 100 ms) all along; the file
// checked out by Alice is refused and reported while the others are done,
// and Undo into sub-projects takes back every check-out of the user's under
// the top project. Cancel stops a check out at the next file, leaving whole
// copies or none, and the report names each file done, refused (with its
// own reason) and not run.
#include <windows.h>
#include <cwchar>
#include <set>
#include <string>
#include <gtest/gtest.h>
#include "operations/BatchReportDialogIds.h"
#include "tests/operations/BatchReportReading.h"
#include "tests/operations/ProgressProbe.h"
#include "tests/support/LocalFiles.h"
#include "tests/ui/DemoMainWindow.h"
#include "toolkit/ProgressWindow.h"
#include "ui/MainDialogIds.h"

namespace {

using optest::Answer;
using optest::CancellingProbe;
using optest::LineOf;
using optest::SectionNames;
using testing_support::Exists;
using testing_support::ReadFileBytes;
using testing_support::WriteFileBytes;

constexpr int kFiles = 300;

std::wstring NameOf(int i) { return L"f" + std::to_wstring(1000 + i) + L".txt"; }
std::string ContentOf(int i) { return "file " + std::to_string(1000 + i) + " of Source\r\n"; }

class LongProjectCommandEndToEndTest : public DemoMainWindowTest {
protected:
    // $/Korvane/Source gets 300 more files beside the demo's three, one of
    // which (MainDialog.h) Alice has checked out.
    void SetUp() override {
        MakeDemo(L"longproject");
        if (HasFatalFailure()) return;
        const std::wstring import = folder + L"\\import";
        ASSERT_TRUE(CreateDirectoryW(import.c_str(), nullptr));
        for (int i = 0; i < kFiles; ++i) ASSERT_TRUE(WriteFileBytes(import + L"\\" + NameOf(i), ContentOf(i)));
        ASSERT_EQ(0, testsupport::RunProgram(L"vssdb.exe import \"" + folder + L"\\srcsafe.ini\" \"" + import +
                                             L"\" $/Korvane/Source"));
    }

    // Runs `button` on the selected project with `answer` under the probe;
    // the report, when `reportExpected`, is read and closed.
    void RunWatched(ProgressProbe& probe, int button, const Answer& answer, bool reportExpected,
                    std::wstring& report) {
        optest::Shown shown;
        optest::ExpectOperation(driver, shown, answer);
        if (reportExpected)
            driver.ExpectDialog(nullptr, [&report](HWND box) {
                report = fake::ItemText(box, IDC_BATCHREPORT_SUMMARY) + L"\n" + fake::ItemText(box, IDC_BATCHREPORT_TEXT);
                fake::Press(box, IDCANCEL);
            });
        ASSERT_TRUE(probe.Start(dialog));
        fake::Press(dialog, button);
        probe.Finish();
        Pump(dialog, 50);
        EXPECT_EQ(0u, driver.Remaining()) << "an expected dialog did not come";
    }

    void ExpectAnswered(const ProgressProbe& probe, const wchar_t* title) {
        EXPECT_TRUE(probe.sawProgress);
        EXPECT_EQ(title, probe.title);
        EXPECT_EQ(dialog, probe.owner);
        RecordProperty("longest_unanswered_ms", static_cast<int>(probe.longestMs));
        RecordProperty("probes_late", probe.late);
        // A loaded machine may miss a probe now and then.
        EXPECT_GE(probe.answered, 5) << "the window answered between files (late: " << probe.late << ", longest "
                                     << probe.longestMs << " ms)";
        EXPECT_EQ(nullptr, fake::ThreadWindow(L"KorvaneProgress"));
        EXPECT_TRUE(IsWindowEnabled(Tree())) << "the controls are back";
    }

    static bool Writable(const std::wstring& path) {
        const DWORD attributes = GetFileAttributesW(path.c_str());
        return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_READONLY);
    }
};

TEST_F(LongProjectCommandEndToEndTest, AProjectIsCheckedOutFileByFileAndUndoneIntoSubProjectsAnsweringThroughout) {
    StartWindow();
    if (HasFatalFailure()) return;
    ASSERT_EQ(L"$/Korvane/Source", SelectedPath());

    // Check Out of the project: each file its own call; Alice's is refused.
    ProgressProbe checkOut;
    Answer comment;
    comment.comment = L"All of Source";
    std::wstring report;
    RunWatched(checkOut, IDC_MAIN_CHECKOUT, comment, true, report);
    ExpectAnswered(checkOut, L"Check Out - $/Korvane/Source");
    EXPECT_NE(std::wstring::npos, report.find(L"Check Out: 302 of 303 files done, 1 refused.")) << fake::Utf8(report);
    EXPECT_NE(std::wstring::npos, report.find(L"Refused:\r\n    MainDialog.h ($/Korvane/Source): ")) << fake::Utf8(report);
    EXPECT_NE(std::wstring::npos, report.find(L"Alice")) << "the server's reason names who has it";
    for (int i : {0, 150, kFiles - 1}) {
        const std::wstring copy = source + L"\\" + NameOf(i);
        EXPECT_EQ(ContentOf(i), ReadFileBytes(copy)) << fake::Utf8(copy);
        EXPECT_TRUE(Writable(copy)) << "checked out: " << fake::Utf8(copy);
    }

    // Undo from the top project into its sub-projects: the user's 302, nothing refused, no report.
    HTREEITEM korvane = TreeView_GetParent(Tree(), TreeView_GetSelection(Tree()));
    ASSERT_NE(nullptr, korvane);
    TreeView_SelectItem(Tree(), korvane);
    Pump(dialog, 20);
    ASSERT_EQ(L"$/Korvane", SelectedPath());
    ProgressProbe undo;
    Answer into;
    into.tick = {L"VSSFLAG_RECURSYES"};
    RunWatched(undo, IDC_MAIN_UNDOCHECKOUT, into, false, report);
    ExpectAnswered(undo, L"Undo Check Out - $/Korvane");
    for (int i : {0, 150, kFiles - 1})
        EXPECT_FALSE(Writable(source + L"\\" + NameOf(i))) << "read-only again: " << fake::Utf8(NameOf(i));
    for (const fake::SeenWindow& seen : driver.Seen())
        EXPECT_TRUE(seen.caption != L"Undo Check Out - Report") << fake::Utf8(seen.text);

    // Source's files show no check-out of the user's; Alice keeps hers.
    TreeView_Expand(Tree(), korvane, TVE_EXPAND);
    Pump(dialog, 20);
    HTREEITEM sourceNode = Child(korvane, L"$/Korvane/Source");
    ASSERT_NE(nullptr, sourceNode);
    TreeView_Expand(Tree(), sourceNode, TVE_EXPAND);
    Pump(dialog, 20);
    for (const wchar_t* spec : {L"$/Korvane/Source/f1000.txt", L"$/Korvane/Source/MainDialog.h"}) {
        HTREEITEM node = Child(sourceNode, spec);
        ASSERT_NE(nullptr, node) << fake::Utf8(spec);
        TreeView_SelectItem(Tree(), node);
        Pump(dialog, 20);
        EXPECT_EQ(std::wstring(spec).find(L"MainDialog.h") != std::wstring::npos ? L"VSSFILE_CHECKEDOUT (Alice)"
                                                                                   : L"VSSFILE_NOTCHECKEDOUT",
                  fake::ItemText(dialog, IDC_MAIN_CHECKOUT_STATUS))
            << fake::Utf8(spec);
    }
}

TEST_F(LongProjectCommandEndToEndTest, CancelStopsAtAFileAndEachRefusalIsReportedWithItsOwnReason) {
    StartWindow();
    if (HasFatalFailure()) return;
    ASSERT_EQ(L"$/Korvane/Source", SelectedPath());
    // A writable copy of f1050.txt that differs, held open by another program
    // that shares it with no one: the server cannot read it, so refuses it
    // (were it free, the check out would ask about it instead).
    const std::wstring edited = source + L"\\" + NameOf(50);
    for (const std::wstring& made : {folder + L"\\work", folder + L"\\work\\Korvane", source})
        ASSERT_TRUE(CreateDirectoryW(made.c_str(), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS);
    ASSERT_TRUE(WriteFileBytes(edited, "edited here\r\n"));
    struct Held {
        HANDLE handle;
        void Release() {
            if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
            handle = INVALID_HANDLE_VALUE;
        }
        ~Held() { Release(); }
    } held{CreateFileW(edited.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr)};
    ASSERT_NE(INVALID_HANDLE_VALUE, held.handle);

    // Check Out stopped by Cancel once 150 files are done.
    CancellingProbe stopped;
    std::wstring report;
    RunWatched(stopped, IDC_MAIN_CHECKOUT, Answer{}, true, report);
    ASSERT_TRUE(stopped.acted) << "the probe never pressed Cancel";
    ExpectAnswered(stopped, L"Check Out - $/Korvane/Source");
    int done = -1, total = -1, refused = -1, notRun = -1;
    ASSERT_EQ(4, swscanf(report.c_str(), L"Check Out stopped: %d of %d files done, %d refused, %d not run.", &done,
                         &total, &refused, &notRun))
        << fake::Utf8(report);
    EXPECT_EQ(303, total);
    EXPECT_GE(done, 150);
    EXPECT_GE(notRun, 1) << "Cancel stopped it before the end";
    const std::set<std::wstring> doneNames = SectionNames(report, L"Done:");
    const std::set<std::wstring> notRunNames = SectionNames(report, L"Not run (stopped before them):");
    EXPECT_EQ(static_cast<size_t>(done), doneNames.size()) << fake::Utf8(report);
    EXPECT_EQ(static_cast<size_t>(notRun), notRunNames.size()) << fake::Utf8(report);
    const std::wstring heldReason = L"    f1050.txt ($/Korvane/Source): Reading " + edited + L" failed: ";
    EXPECT_EQ(heldReason, LineOf(report, NameOf(50)).substr(0, heldReason.size())) << fake::Utf8(report);
    // Whole copies of the files done, none of those not run.
    for (int i = 0; i < kFiles; ++i) {
        const std::wstring name = NameOf(i), copy = source + L"\\" + name;
        if (doneNames.count(name)) {
            EXPECT_EQ(ContentOf(i), ReadFileBytes(copy)) << fake::Utf8(name);
            EXPECT_TRUE(Writable(copy)) << fake::Utf8(name);
        } else if (notRunNames.count(name)) {
            EXPECT_FALSE(Exists(copy)) << "not run, yet written: " << fake::Utf8(name);
        } else {
            EXPECT_EQ(50, i) << "in no section of the report: " << fake::Utf8(name);
        }
    }

    // Check Out again: only what is not the user's yet, the two refusals each with its own reason.
    ProgressProbe rest;
    RunWatched(rest, IDC_MAIN_CHECKOUT, Answer{}, true, report);
    ExpectAnswered(rest, L"Check Out - $/Korvane/Source");
    // Alice's file is refused in whichever run reached it.
    std::set<std::wstring> outstanding = notRunNames;
    outstanding.erase(L"MainDialog.h");
    EXPECT_NE(std::wstring::npos,
              report.find(L"Check Out: " + std::to_wstring(outstanding.size()) + L" of " +
                          std::to_wstring(notRun + refused) + L" files done, 2 refused."))
        << fake::Utf8(report);
    EXPECT_EQ(L"    MainDialog.h ($/Korvane/Source): $/Korvane/Source/MainDialog.h is checked out by Alice.",
              LineOf(report, L"MainDialog.h"));
    EXPECT_EQ(heldReason, LineOf(report, NameOf(50)).substr(0, heldReason.size())) << fake::Utf8(report);
    held.Release();
    EXPECT_EQ("edited here\r\n", ReadFileBytes(edited)) << "a refused file's copy is left as it was";
    EXPECT_EQ(outstanding, SectionNames(report, L"Done:")) << "the files not run before are the ones done now";

    // Check In with one copy gone: that file is refused for its own reason, the other 300 go in.
    ASSERT_TRUE(DeleteFileW((source + L"\\" + NameOf(100)).c_str()));
    ProgressProbe checkIn;
    Answer comment;
    comment.comment = L"Back in";
    RunWatched(checkIn, IDC_MAIN_CHECKIN, comment, true, report);
    ExpectAnswered(checkIn, L"Check In - $/Korvane/Source");
    EXPECT_NE(std::wstring::npos, report.find(L"Check In: 300 of 301 files done, 1 refused.")) << fake::Utf8(report);
    const std::wstring missing = LineOf(report, NameOf(100));
    EXPECT_NE(std::wstring::npos, missing.find(NameOf(100) + L" ($/Korvane/Source): ")) << fake::Utf8(report);
    EXPECT_NE(std::wstring::npos, missing.find(source + L"\\" + NameOf(100))) << "the reason names its own copy: "
                                                                            << fake::Utf8(missing);
    for (int i : {0, 149, 151, kFiles - 1})
        EXPECT_FALSE(Writable(source + L"\\" + NameOf(i))) << "checked in: " << fake::Utf8(NameOf(i));
}

TEST_F(LongProjectCommandEndToEndTest, ClosingTheMainWindowMidCheckOutAsksAndYesStopsAndClosesWithNoReport) {
    StartWindow();
    if (HasFatalFailure()) return;
    ASSERT_EQ(L"$/Korvane/Source", SelectedPath());
    // Closes the main window, as its close box would, once 100 files are done.
    struct ClosingProbe : ProgressProbe {
        bool acted = false;
        void Look(HWND progress) override {
            ProgressProbe::Look(progress);
            wchar_t counts[128] = L"";
            GetDlgItemTextW(progress, tk::ProgressWindow::kCountsId, counts, 128);
            int done = 0;
            if (acted || swscanf(counts, L"%d of", &done) != 1 || done < 100) return;
            acted = true;
            PostMessageW(main, WM_CLOSE, 0, 0);
        }
    } probe;
    optest::Shown shown;
    optest::ExpectOperation(driver, shown, Answer{});
    std::wstring question;
    driver.ExpectDialog(L"Korvane", [&question](HWND box) {
        question = fake::MessageBoxText(box);
        fake::Press(box, IDYES);
    });
    ASSERT_TRUE(probe.Start(dialog));
    fake::Press(dialog, IDC_MAIN_CHECKOUT);
    probe.Finish();
    Pump(nullptr, 100);
    EXPECT_EQ(0u, driver.Remaining()) << "an expected dialog did not come";
    ASSERT_TRUE(probe.acted) << "the probe never closed the window";
    EXPECT_EQ(L"Check Out is still running. Stop it and close Korvane?", question);
    EXPECT_FALSE(IsWindow(dialog)) << "the window closed once the command stopped";
    for (const fake::SeenWindow& seen : driver.Seen())
        EXPECT_TRUE(seen.caption != L"Check Out - Report") << "nothing more is shown: " << fake::Utf8(seen.text);
    // Stopped at a file: every copy written is whole, and some were not written.
    int written = 0;
    for (int i = 0; i < kFiles; ++i) {
        const std::wstring copy = source + L"\\" + NameOf(i);
        if (!Exists(copy)) continue;
        ++written;
        EXPECT_EQ(ContentOf(i), ReadFileBytes(copy)) << fake::Utf8(copy);
    }
    EXPECT_GE(written, 100);
    EXPECT_LT(written, kFiles);
}

} // namespace
