// The folder of viewed copies on its own: names, one new folder per copy,
// removal with the object, and the removal of what gone processes left; and
// the shell's opener where it fails.
#include <windows.h>
#include <string>
#include <vector>
#include <gtest/gtest.h>
#include "operations/ShellOpen.h"
#include "operations/ViewFolder.h"
#include "tests/support/FakeVss.h"
#include "tests/support/Programs.h"
#include "tests/support/TempFolder.h"
#include "toolkit/Error.h"

namespace {

bool Exists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// Makes or replaces a file but not its folder, so a true also shows that the folder is there. The
// content is written without its terminator, and the read-only attribute is set last.
bool WriteFile(const std::wstring& path, const char* content, bool readOnly) {
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    DWORD written = 0;
    const DWORD length = static_cast<DWORD>(strlen(content));
    // The colons are needed: inside this namespace the plain name finds the three-argument helper
    // itself, which hides the system's function.
    const BOOL ok = ::WriteFile(file, content, length, &written, nullptr);
    CloseHandle(file);
    return ok && written == length && (!readOnly || SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_READONLY));
}

// A process that has run and ended: its id and start time.
bool EndedProcess(DWORD& id, ULONGLONG& start) {
    STARTUPINFOW startup = {};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process = {};
    // An array, not a pointer to a literal: CreateProcessW may write into its command line.
    wchar_t command[] = L"cmd.exe /c exit 0";
    if (!CreateProcessW(nullptr, command, nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr, &startup,
                        &process))
        return false;
    const bool ended = WaitForSingleObject(process.hProcess, 30000) == WAIT_OBJECT_0;
    FILETIME created, exited, kernel, user;
    // Works on an ended process as long as its handle is open, so the times are read before
    // CloseHandle.
    const bool timed = GetProcessTimes(process.hProcess, &created, &exited, &kernel, &user) != FALSE;
    id = process.dwProcessId;
    // Joins the two halves into one number: high 0x01D2C3B4 and low 0xA5968778 give
    // 0x01D2C3B4A5968778, the form RunName takes.
    start = (static_cast<ULONGLONG>(created.dwHighDateTime) << 32) | created.dwLowDateTime;
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return ended && timed;
}

class ViewFolderTest : public testing::Test {
protected:
    void SetUp() override {
        wchar_t temp[MAX_PATH] = L"";
        ASSERT_GT(GetTempPathW(MAX_PATH, temp), 0u);
        // Only names the root and does not make it, since a test checks that it is absent until
        // the first Place. Process id and tick count keep runs apart.
        root = std::wstring(temp) + L"korvane-viewfolder-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
               std::to_wstring(GetTickCount());
    }
    void TearDown() override { testsupport::RemoveTree(root); }
    // A run folder under the root holding a read-only copy in a read-only folder.
    std::wstring PlantRun(const tk::String& name, const char* file = __builtin_FILE(), int line = __builtin_LINE()) {
        // The default arguments are evaluated where PlantRun is called, so a failure in here also
        // names the planting line of the test.
        const testing::ScopedTrace caller(file, line, "called from here");
        CreateDirectoryW(root.c_str(), nullptr);
        const std::wstring run = root + L"\\" + name.c_str();
        EXPECT_TRUE(CreateDirectoryW(run.c_str(), nullptr));
        EXPECT_TRUE(CreateDirectoryW((run + L"\\1").c_str(), nullptr));
        EXPECT_TRUE(WriteFile(run + L"\\1\\a.txt", "old copy", true));
        EXPECT_TRUE(SetFileAttributesW((run + L"\\1").c_str(), FILE_ATTRIBUTE_READONLY));
        return run;
    }
    std::wstring root;
};

TEST(ViewFolderNames, ItemNamesBecomeFileNames) {
    // Each backslash of ..\..\boot.ini becomes an underscore and the dots stay, giving
    // .._.._boot.ini. A device name gets an underscore in front even with an extension, con.h to
    // _con.h, while console.h is left alone. Dots and spaces at the end are dropped, and where
    // nothing remains the name is version. The tag character is two wchar_t but becomes one
    // underscore, whereas the two control characters after bell become two.
    const struct {
        const wchar_t* item;
        const wchar_t* file;
    } cases[] = {
        {L"main.cpp", L"main.cpp"},
        {L"Read Me.txt", L"Read Me.txt"},
        {L"a:b?c*d|e\"f<g>h.txt", L"a_b_c_d_e_f_g_h.txt"},
        {L"..\\..\\boot.ini", L".._.._boot.ini"},
        {L"tab\there", L"tab_here"},
        {L"con.h", L"_con.h"},
        {L"NUL", L"_NUL"},
        {L"Com1.txt", L"_Com1.txt"},
        {L"console.h", L"console.h"},
        {L"notes. . ", L"notes"},
        {L"..", L"version"},
        {L"", L"version"},
        {L"report\u202Etxt.bat", L"report_txt.bat"},
        {L"a\u200Bb\u2066c\uFEFF.txt", L"a_b_c_.txt"},
        {L"bell\u0007\u0085.txt", L"bell__.txt"},
        {L"tag\U000E0041.txt", L"tag_.txt"},
        {L"COM\u00B9.txt", L"_COM\u00B9.txt"},
        {L"conin$", L"_conin$"},
        {L"Résumé 日本語 \U0001F600.txt", L"Résumé 日本語 \U0001F600.txt"},
        {L"a..b.txt", L"a..b.txt"},
    };
    for (const auto& c : cases) EXPECT_STREQ(c.file, ViewFolder::FileNameFor(c.item).c_str()) << fake::Utf8(c.item);
}

// Names a crafted database could hand out: each copy is a file directly
// inside its own new folder, as the system reads the path, and lands there.
TEST_F(ViewFolderTest, ACraftedNameNeverPlacesTheCopyOutsideItsFolder) {
    const wchar_t* const names[] = {
        L"..\\x.txt", L"..\\..\\..\\x.txt", L"../../x.txt", L"a/b", L"..\\..\\..\\x.txt:evil", L"x:stream",
        L"x.txt::$DATA", L"C:\\x.txt", L"C:x.txt", L"\\\\server\\share\\x.txt", L"\\\\?\\C:\\x.txt",
        L"\\\\.\\pipe\\x", L"CON", L"NUL.txt", L"con .txt", L"AUX.tar.gz", L"LPT9.log", L"COM\u00B3",
        L"CONOUT$", L".", L"..", L"...", L". .", L"Dup.", L"Dup ", L"report\u202Etxt.bat", L"\u202E..\\x",
    };
    ViewFolder views(root.c_str());
    for (const wchar_t* name : names) {
        SCOPED_TRACE(fake::Utf8(name));
        tk::String path;
        ASSERT_EQ(S_OK, views.Place(name, path));
        const std::wstring placed = path.c_str();
        const size_t slash = placed.rfind(L'\\');
        ASSERT_NE(std::wstring::npos, slash);
        const std::wstring folder = placed.substr(0, slash);
        const std::wstring file = placed.substr(slash + 1);
        // Cutting the last part off the copy's folder must give the run folder: there is exactly
        // one level between them.
        EXPECT_EQ(std::wstring(views.RunFolder().c_str()), folder.substr(0, folder.rfind(L'\\')));
        EXPECT_EQ(std::wstring::npos, file.find_first_of(L"\\/:")) << fake::Utf8(file);
        // The system's own reading of the path.
        wchar_t full[MAX_PATH * 2] = L"";
        // GetFullPathNameW folds .. steps and drops dots and spaces at the end of the name; a path
        // that comes back unchanged holds none of these.
        ASSERT_GT(GetFullPathNameW(placed.c_str(), MAX_PATH * 2, full, nullptr), 0u);
        EXPECT_EQ(placed, std::wstring(full));
        // Written there, it is the folder's one file, under that name.
        ASSERT_TRUE(WriteFile(placed, "copy", false));
        WIN32_FIND_DATAW found;
        HANDLE search = FindFirstFileW((folder + L"\\*").c_str(), &found);
        ASSERT_NE(INVALID_HANDLE_VALUE, search);
        std::vector<std::wstring> files;
        do {
            if (wcscmp(found.cFileName, L".") && wcscmp(found.cFileName, L"..")) files.push_back(found.cFileName);
        } while (FindNextFileW(search, &found));
        FindClose(search);
        ASSERT_EQ(1u, files.size());
        EXPECT_EQ(file, files[0]);
    }
    // Where the steps would lead if they were kept: from a copy's folder, ../../x.txt ends in the
    // root and ..\x.txt in the run folder, which is checked next.
    EXPECT_FALSE(Exists(root + L"\\x.txt"));
    EXPECT_FALSE(Exists(std::wstring(views.RunFolder().c_str()) + L"\\x.txt"));
}

TEST(ViewFolderNames, ARunIsNamedByItsProcessAndStart) {
    // 0x1234 is 4660 in decimal; the start follows as 16 hexadecimal digits and the given number
    // comes last.
    EXPECT_STREQ(L"4660-01D2C3B4A5968778-3", ViewFolder::RunName(0x1234, 0x01D2C3B4A5968778ULL, 3).c_str());
    EXPECT_NE(0u, ViewFolder::ThisProcessStart());
}

TEST_F(ViewFolderTest, EachCopyGetsANewFolderAndTheObjectTakesThemAlong) {
    std::wstring run;
    std::vector<std::wstring> paths;
    {
        // The block ends the object's life, so that the checks after it see what its destructor
        // removed.
        ViewFolder views(root.c_str());
        EXPECT_FALSE(Exists(root)) << "nothing is made before the first copy";
        for (int i = 0; i < 3; ++i) {
            tk::String path;
            ASSERT_EQ(S_OK, views.Place(L"a.txt", path));
            paths.push_back(path.c_str());
        }
        run = views.RunFolder().c_str();
        const std::wstring expectedRun = root + L"\\" +
            ViewFolder::RunName(GetCurrentProcessId(), ViewFolder::ThisProcessStart(), 1).c_str();
        EXPECT_EQ(expectedRun, run);
        for (size_t i = 0; i < paths.size(); ++i) {
            // Copies are numbered from 1, so the three files of the same name lie in \1, \2 and
            // \3.
            EXPECT_EQ(run + L"\\" + std::to_wstring(i + 1) + L"\\a.txt", paths[i]);
            ASSERT_TRUE(WriteFile(paths[i], "copy", true));
        }
        // A second object of the same process has its own run folder.
        ViewFolder other(root.c_str());
        tk::String path;
        ASSERT_EQ(S_OK, other.Place(L"b.txt", path));
        EXPECT_NE(run, std::wstring(other.RunFolder().c_str()));
    }
    EXPECT_FALSE(Exists(run)) << "read-only copies are removed with the object";
    EXPECT_TRUE(Exists(root));
}

TEST_F(ViewFolderTest, ARunFolderRemovedMeanwhileIsMadeAgain) {
    ViewFolder views(root.c_str());
    tk::String path;
    ASSERT_EQ(S_OK, views.Place(L"a.txt", path));
    // Takes the run folder from under the living object; the next Place must not rely on having
    // made it once.
    testsupport::RemoveTree(views.RunFolder().c_str());
    ASSERT_EQ(S_OK, views.Place(L"a.txt", path));
    EXPECT_TRUE(Exists(views.RunFolder().c_str()));
    EXPECT_TRUE(WriteFile(path.c_str(), "copy", false));
}

TEST_F(ViewFolderTest, ACopyHeldOpenStaysBehind) {
    std::wstring held;
    // Declared outside the block so that the handle is still open when the destructor of views
    // runs.
    HANDLE file = INVALID_HANDLE_VALUE;
    {
        ViewFolder views(root.c_str());
        tk::String path;
        ASSERT_EQ(S_OK, views.Place(L"held.txt", path));
        held = path.c_str();
        // Without FILE_SHARE_DELETE the system refuses to delete the file while this handle is
        // open. CREATE_NEW would fail on a file already there, so Place must hand out a path
        // without making the file.
        file = CreateFileW(held.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW, 0, nullptr);
        ASSERT_NE(INVALID_HANDLE_VALUE, file);
        tk::String other;
        ASSERT_EQ(S_OK, views.Place(L"free.txt", other));
        ASSERT_TRUE(WriteFile(other.c_str(), "copy", true));
    }
    EXPECT_TRUE(Exists(held)) << "a viewer's open file cannot be removed";
    // Closed before TearDown, which could not remove the whole root otherwise.
    CloseHandle(file);
}

TEST_F(ViewFolderTest, AStartRemovesOnlyWhatGoneProcessesLeft) {
    DWORD endedId = 0;
    ULONGLONG endedStart = 0;
    // Its id may still open for a moment (another process holds its handle):
    // ended all the same.
    ASSERT_TRUE(EndedProcess(endedId, endedStart));

    const DWORD self = GetCurrentProcessId();
    const ULONGLONG selfStart = ViewFolder::ThisProcessStart();
    const std::wstring ended = PlantRun(ViewFolder::RunName(endedId, endedStart, 1));
    // An id can be given out again after its process ends; the start time, one unit later here, is
    // what tells the two apart.
    const std::wstring reused = PlantRun(ViewFolder::RunName(self, selfStart + 1, 1));   // this id, another start
    // Id and start are those of this process, which is running, so the folder stays although no
    // object here made number 7.
    const std::wstring running = PlantRun(ViewFolder::RunName(self, selfStart, 7));
    const std::wstring foreign = PlantRun(L"notes");
    // An id and 16 digits but no number at the end: a name that nearly fits must not be taken for
    // a run's.
    const std::wstring almost = PlantRun(L"12-00000000000000AB");
    ASSERT_TRUE(WriteFile(root + L"\\" + ViewFolder::RunName(endedId, endedStart, 2).c_str(), "a file", false));

    ViewFolder(root.c_str()).RemoveStale();
    EXPECT_FALSE(Exists(ended));
    EXPECT_FALSE(Exists(reused));
    EXPECT_TRUE(Exists(running + L"\\1\\a.txt"));
    EXPECT_TRUE(Exists(foreign + L"\\1\\a.txt"));
    EXPECT_TRUE(Exists(almost + L"\\1\\a.txt"));
    EXPECT_TRUE(Exists(root + L"\\" + ViewFolder::RunName(endedId, endedStart, 2).c_str())) << "only folders";
}

TEST_F(ViewFolderTest, WithoutARootNothingIsPlaced) {
    ViewFolder views(L"");
    tk::String path;
    EXPECT_TRUE(FAILED(views.Place(L"a.txt", path)));
    EXPECT_TRUE(path.IsEmpty());
    views.RemoveStale();
}

TEST(ShellOpen, ATypeWithoutAProgramAndAMissingFileFail) {
    wchar_t temp[MAX_PATH] = L"";
    ASSERT_GT(GetTempPathW(MAX_PATH, temp), 0u);
    const std::wstring unknown = std::wstring(temp) + L"korvane-shell-" + std::to_wstring(GetCurrentProcessId()) +
                                 L".korvane-no-such-type";
    ASSERT_TRUE(WriteFile(unknown, "nothing opens this", false));
    EXPECT_EQ(HRESULT_FROM_WIN32(ERROR_NO_ASSOCIATION), OpenWithShell(nullptr, unknown.c_str()));
    // The same path then serves as the missing file, where any failure will do; only the missing
    // program has a fixed code.
    DeleteFileW(unknown.c_str());
    EXPECT_TRUE(FAILED(OpenWithShell(nullptr, unknown.c_str())));

    const tk::String text = tk::SystemText(HRESULT_FROM_WIN32(ERROR_NO_ASSOCIATION));
    EXPECT_FALSE(text.IsEmpty());
    // System messages commonly end in a line break, which would spoil a sentence built around the
    // text.
    EXPECT_NE(L'\n', text[text.Length() - 1]);
    EXPECT_STREQ(L"Error 0x2004ABCD.", tk::SystemText(0x2004ABCD).c_str()) << "a status the system has no words for";
}

} // namespace
