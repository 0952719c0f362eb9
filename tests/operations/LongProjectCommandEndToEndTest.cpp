// Check Out and Undo Check Out of a project of 300 files on the real main
// window against the real stand-in server: one call a file, a second thread
// asking the main window (SendMessageTimeout, 100 ms) all along; the file
// checked out by Alice is refused and reported while the others are done,
// and Undo into sub-projects takes back every check-out of the user's under
// the top project.
#include <windows.h>
#include <string>
#include <gtest/gtest.h>
#include "operations/BatchReportDialogIds.h"
#include "tests/operations/ProgressProbe.h"
#include "tests/support/LocalFiles.h"
#include "tests/ui/DemoMainWindow.h"
#include "ui/MainDialogIds.h"

namespace {

using optest::Answer;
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

} // namespace
