// View's rule on its own: which names open as text, one row per type of the
// documented list and the names whose type is unclear or hidden; how the
// rule picks the opener; and the text opener itself, which starts Notepad
// with the file and never runs it.
#include <windows.h>
#include <cwctype>
#include <string>
#include <vector>
#include <gtest/gtest.h>
#include "operations/ShellOpen.h"
#include "operations/TextOnlyTypes.h"
#include "operations/ViewOpener.h"
#include "tests/support/DialogDriver.h"
#include "tests/support/FakeVss.h"
#include "tests/support/LocalFiles.h"
#include "tests/support/Programs.h"
#include "tests/support/TempFolder.h"

namespace {

// The list as the header and the README give it, written out again here so
// that a type dropped from the code shows.
const wchar_t* const kListed[] = {
    L".com", L".exe", L".pif", L".scr", L".cpl", L".msc", L".dll", L".ocx", L".sys", L".drv", L".efi", L".gadget",
    L".xll", L".app", L".prg", L".fxp",
    L".bat", L".cmd", L".vbs", L".vbe", L".vb", L".js", L".jse", L".ws", L".wsf", L".wsc", L".wsh", L".sct",
    L".ps1", L".ps1xml", L".ps2", L".ps2xml", L".psc1", L".psc2", L".psd1", L".psm1", L".pssc", L".cdxml", L".msh",
    L".msh1", L".msh2", L".mshxml", L".msh1xml", L".msh2xml",
    L".py", L".pyw", L".pyz", L".pyzw", L".pyc", L".pyo", L".pl", L".rb", L".rbw", L".tcl", L".sh", L".bash",
    L".ksh", L".csh", L".jar", L".jnlp", L".au3", L".ahk",
    L".msi", L".msp", L".mst", L".msu", L".appx", L".appxbundle", L".msix", L".msixbundle", L".appinstaller",
    L".application", L".appref-ms", L".xbap", L".vsix",
    L".hta", L".chm", L".hlp", L".hpj", L".cnt",
    L".lnk", L".url", L".website", L".scf", L".shb", L".shs", L".xnk", L".mad", L".maf", L".mag", L".mam", L".maq",
    L".mar", L".mas", L".mat", L".mau", L".mav", L".maw", L".library-ms", L".search-ms", L".searchconnector-ms",
    L".settingcontent-ms", L".desklink",
    L".reg", L".inf", L".ins", L".isp", L".its", L".prf", L".ops", L".pcd", L".plg", L".grp", L".tmp", L".theme",
    L".themepack", L".deskthemepack", L".rdp", L".diagcab", L".diagcfg", L".diagpkg",
    L".cer", L".crt", L".der", L".pfx", L".p12", L".p7b", L".p7c", L".spc", L".sst", L".stl",
    L".iso", L".img", L".vhd", L".vhdx",
    L".ade", L".adp", L".mda", L".mdb", L".mde", L".mdt", L".mdw", L".mdz", L".accda", L".accdb", L".accde",
    L".accdr", L".accdt", L".asp", L".bas", L".docm", L".dotm", L".xlsm", L".xltm", L".xlam", L".xla", L".pptm",
    L".potm", L".ppam", L".ppsm", L".sldm", L".pst", L".vsmacros", L".vss", L".vst", L".vsw",
};

// Works on its own copy, one wchar_t at a time, which is enough because the listed types are plain
// ASCII.
std::wstring Upper(std::wstring text) {
    for (wchar_t& ch : text) ch = static_cast<wchar_t>(towupper(ch));
    return text;
}

TEST(TextOnlyTypes, EveryListedTypeOpensAsTextInAnyCase) {
    for (const wchar_t* type : kListed) {
        SCOPED_TRACE(fake::Utf8(type));
        EXPECT_TRUE(OpensAsText(std::wstring(L"tool").append(type).c_str()));
        EXPECT_TRUE(OpensAsText(Upper(std::wstring(L"Tool").append(type)).c_str()));
        EXPECT_TRUE(OpensAsText(std::wstring(L"notes.txt").append(type).c_str())) << "the last extension counts";
        // With the first letter of the type alone in upper case.
        std::wstring mixed = std::wstring(L"a").append(type);
        // Index 0 is the a, index 1 the dot and index 2 the type's first letter, so .bat is asked
        // as a.Bat.
        mixed[2] = static_cast<wchar_t>(towupper(mixed[2]));
        EXPECT_TRUE(OpensAsText(mixed.c_str()));
    }
}

TEST(TextOnlyTypes, UnclearOrHiddenTypesOpenAsTextAndOrdinaryDocumentsDoNot) {
    const struct {
        const wchar_t* name;
        bool asText;
    } cases[] = {
        // no extension
        {L"Makefile", true},
        {L"README", true},
        {L".profile", true},
        {L"", true},
        // a name the system would shorten, so its type is another
        {L"notes.", true},
        {L"notes.txt.", true},
        {L"notes.txt ", true},
        {L"run.bat. . ", true},
        {L"...", true},
        // the real last extension, whatever shows
        {L"report\u202Etxt.bat", true},
        {L"report\u202Etxt.exe", true},
        {L"photo\u202Egpj.scr", true},
        {L"report\u202Ebat.txt", false},
        {L"setup.exe.txt", false},
        // a hidden character, a space or a class id in the type
        {L"x.t\u200Bxt", true},
        {L"x.txt\u200E", true},
        {L"x.txt\u2066", true},
        {L"x.txt\u00AD", true},
        {L"x.bat x", true},
        {L"x.{3EB685DB-65F9-4CF6-A03A-E3EF65729F3D}", true},
        {L"x.\U000E0062\U000E0061\U000E0074", true},
        // documents
        {L"a.txt", false},
        {L"A.TXT", false},
        {L"a..b.txt", false},
        {L"main.cpp", false},
        {L"Read Me.txt", false},
        {L"archive.tar.gz", false},
        {L"page.html", false},
        {L"photo.jpeg", false},
        {L"paper.pdf", false},
        {L"Résumé.txt", false},
        {L"日本語のファイル.txt", false},
        {L"\U0001F600 smile.txt", false},
        {L"x.batx", false},
        {L"x.ex", false},
    };
    for (const auto& c : cases) EXPECT_EQ(c.asText, OpensAsText(c.name)) << fake::Utf8(c.name);
}

// Works on the test process's own PATHEXT: saves it, sets two values in turn and puts the first
// one back. The type .korvanerun is not in kListed, so only the variable can make it open as text.
TEST(TextOnlyTypes, ATypeTheRunningSystemsPathExtNamesOpensAsText) {
    std::vector<wchar_t> saved(32768);
    const DWORD length = GetEnvironmentVariableW(L"PATHEXT", saved.data(), static_cast<DWORD>(saved.size()));
    ASSERT_FALSE(OpensAsText(L"tool.korvanerun"));
    ASSERT_TRUE(SetEnvironmentVariableW(L"PATHEXT", L".COM;.EXE;.KorvaneRun;.BAT"));
    // The rule has already answered once under the old value, so a true here also shows that it
    // reads the variable anew. The entry is written .KorvaneRun and the names are in lower and
    // upper case, so the comparison must ignore case.
    EXPECT_TRUE(OpensAsText(L"tool.korvanerun"));
    EXPECT_TRUE(OpensAsText(L"TOOL.KORVANERUN"));
    EXPECT_FALSE(OpensAsText(L"tool.korvane")) << "a whole type, not a prefix";
    EXPECT_FALSE(OpensAsText(L"tool.korvanerunx"));
    // An entry without a semicolon on either side, which a search for the type between two
    // semicolons would miss.
    ASSERT_TRUE(SetEnvironmentVariableW(L"PATHEXT", L".KorvaneRun"));
    EXPECT_TRUE(OpensAsText(L"tool.korvanerun")) << "the only entry";
    // A length of 0 means that nothing was read; the null then removes the variable instead of
    // leaving an empty one.
    SetEnvironmentVariableW(L"PATHEXT", length ? saved.data() : nullptr);
}

// The rule picks the opener; the recording openers stand for the programs.
TEST(ViewOpener, ACopyGoesToTheOpenerItsNameCallsForAndAnUnknownTypeToText) {
    // One row: what each opener answers and what must follow. For a.korvane the association
    // answers noAssociation, so asked is a then t and the result is the text opener's, S_OK in one
    // row and missing in the next. For a.txt with denied, asked stays at a and denied comes back.
    struct Case {
        const char* what;
        const wchar_t* path;
        HRESULT associationResult;
        HRESULT textResult;
        std::vector<char> asked;   // 'a' the association, 't' text
        HRESULT result;
    };
    // Of the failures in the table this is the only one that leads on to the text opener; denied
    // stands for a program that was found and failed, and is returned as it is.
    const HRESULT noAssociation = HRESULT_FROM_WIN32(ERROR_NO_ASSOCIATION);
    const HRESULT denied = HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED);
    const HRESULT missing = HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
    const Case cases[] = {
        {"a document", L"C:\\v\\1\\a.txt", S_OK, S_OK, {'a'}, S_OK},
        {"a program", L"C:\\v\\1\\x.bat", S_OK, S_OK, {'t'}, S_OK},
        {"the folder's name is not the type", L"C:\\v\\x.bat\\1\\a.txt", S_OK, S_OK, {'a'}, S_OK},
        {"a type in a folder's name only", L"C:\\v\\a.txt\\1\\Makefile", S_OK, S_OK, {'t'}, S_OK},
        {"forward slashes", L"C:/v/1/x.exe", S_OK, S_OK, {'t'}, S_OK},
        {"no program for the type", L"C:\\v\\1\\a.korvane", noAssociation, S_OK, {'a', 't'}, S_OK},
        {"no program and no viewer", L"C:\\v\\1\\a.korvane", noAssociation, missing, {'a', 't'}, missing},
        {"the program fails", L"C:\\v\\1\\a.txt", denied, S_OK, {'a'}, denied},
        {"the viewer fails", L"C:\\v\\1\\x.cmd", S_OK, missing, {'t'}, missing},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<char> asked;
        ViewOpeners openers;
        HWND owner = reinterpret_cast<HWND>(static_cast<INT_PTR>(0x1234));
        openers.withAssociation = [&](HWND given, const tk::String& path) {
            asked.push_back('a');
            EXPECT_EQ(owner, given);
            EXPECT_STREQ(c.path, path.c_str());
            return c.associationResult;
        };
        openers.asText = [&](HWND given, const tk::String& path) {
            asked.push_back('t');
            EXPECT_EQ(owner, given);
            EXPECT_STREQ(c.path, path.c_str());
            return c.textResult;
        };
        EXPECT_EQ(c.result, OpenViewedCopy(owner, c.path, openers));
        // Compares order and count as well: t before a, or an opener asked twice, would not be
        // equal.
        EXPECT_EQ(c.asked, asked);
    }
}

// Goes through EnumWindows as its LPARAM: processId is the question, found the answer, which stays
// null when no window fits.
struct WindowSearch {
    DWORD processId;
    HWND found;
};

BOOL CALLBACK TakeWindowOfProcess(HWND window, LPARAM data) {
    WindowSearch& search = *reinterpret_cast<WindowSearch*>(data);
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    // Hidden windows are passed over, since a process can own top-level windows that it never
    // shows. TRUE goes on to the next window; FALSE below ends the search at the first match.
    if (owner != search.processId || !IsWindowVisible(window)) return TRUE;
    search.found = window;
    return FALSE;
}

// The top-level window of a process, once it shows one.
HWND WindowOf(DWORD processId) {
    WindowSearch search = {processId, nullptr};
    // The return value is of no use here: EnumWindows returns FALSE also when the callback stops
    // it after a find.
    EnumWindows(TakeWindowOfProcess, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

// Notepad for real, on a batch file whose run would leave a marker: the
// window shows the file, and the file does not run.
TEST(TextOpener, NotepadFromTheSystemFolderShowsTheFileAndDoesNotRunIt) {
    const tk::String viewer = TextViewerPath();
    ASSERT_FALSE(viewer.IsEmpty());
    wchar_t system[MAX_PATH] = L"";
    ASSERT_GT(GetSystemDirectoryW(system, MAX_PATH), 0u);
    EXPECT_EQ(0, _wcsicmp((std::wstring(system) + L"\\notepad.exe").c_str(), viewer.c_str()));
    ASSERT_NE(INVALID_FILE_ATTRIBUTES, GetFileAttributesW(viewer.c_str()));

    wchar_t temp[MAX_PATH] = L"";
    ASSERT_GT(GetTempPathW(MAX_PATH, temp), 0u);
    const std::wstring folder = std::wstring(temp) + L"korvane-text-" + std::to_wstring(GetCurrentProcessId()) +
                                L" with spaces";
    ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr));
    const std::wstring marker = folder + L"\\ran.txt";
    const std::wstring script = folder + L"\\run me.bat";
    // The marker's path stands in quotes in the batch line because it has spaces; without them cmd
    // would write to a file of another name and the check for the marker would miss a run.
    ASSERT_TRUE(testing_support::WriteFileBytes(script, "@echo ran> \"" + fake::Utf8(marker) + "\"\r\n"));

    HANDLE process = nullptr;
    ASSERT_EQ(S_OK, StartWithFile(viewer, script.c_str(), &process));
    ASSERT_NE(nullptr, process);
    const DWORD processId = GetProcessId(process);
    // Notepad names the file in its title once it has read it.
    wchar_t title[256] = L"";
    const bool shown = fake::PumpUntil([&] {
        const HWND window = WindowOf(processId);
        return window && GetWindowTextW(window, title, 256) > 0 && wcsstr(title, L"run me.bat");
    }, 30000);
    EXPECT_TRUE(shown) << "Notepad's title: " << fake::Utf8(title);
    fake::PumpFor(1000);
    EXPECT_FALSE(testing_support::Exists(marker)) << "the batch file ran";
    // A wait of 0 only asks: WAIT_TIMEOUT means that the process is still running.
    EXPECT_EQ(WAIT_TIMEOUT, WaitForSingleObject(process, 0)) << "Notepad ended by itself";
    TerminateProcess(process, 0);
    // TerminateProcess returns before the process is gone; the wait gives it time to let go of the
    // folder and the file before RemoveTree.
    WaitForSingleObject(process, 10000);
    CloseHandle(process);
    testsupport::RemoveTree(folder);
}

TEST(TextOpener, APathWithAQuoteOrNoProgramStartsNothing) {
    // Starts as something other than null, so the check after the first call shows that a failure
    // sets the handle to null rather than leaving it alone.
    HANDLE process = reinterpret_cast<HANDLE>(static_cast<INT_PTR>(1));
    // Set between quotes on a command line, this path would end at its own quote and turn into two
    // arguments, C:\a and b.txt.
    EXPECT_EQ(HRESULT_FROM_WIN32(ERROR_INVALID_NAME), StartWithFile(TextViewerPath(), L"C:\\a\" \"b.txt", &process));
    EXPECT_EQ(nullptr, process);
    EXPECT_EQ(HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND), StartWithFile(L"", L"C:\\a.txt", &process));
    EXPECT_TRUE(FAILED(StartWithFile(L"C:\\no such folder\\notepad.exe", L"C:\\a.txt", &process)));
    EXPECT_EQ(nullptr, process);
}

} // namespace
