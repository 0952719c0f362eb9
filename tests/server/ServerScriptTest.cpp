// An outside client: a VBScript run by the system's own script host drives
// the server through IDispatch.
#include <gtest/gtest.h>

#include <string>

#include "ServerTestSupport.h"

using namespace servertest;

namespace {

// Converts to the ANSI code page, in which the script host reads a script file that has no byte
// order mark.
std::string Narrow(const std::wstring& text) {
    // With length -1 the size includes the terminating zero: "abc" gives 4, so the string is made
    // 3 long and the second call puts the zero on the string's own terminator. Size 0 means
    // failure and gives an empty string.
    int size = WideCharToMultiByte(CP_ACP, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
    std::string result(size > 0 ? size - 1 : 0, '\0');
    if (size > 1) WideCharToMultiByte(CP_ACP, 0, text.c_str(), -1, &result[0], size, nullptr, nullptr);
    return result;
}

// finished stays false both when the process could not be started and when it ran out of time.
// exitCode is 0 by default, so it says nothing until finished has been checked.
struct RunResult {
    bool finished = false;
    DWORD exitCode = 0;
    std::string output;
};

// Runs a command with a time limit; stdout and stderr together.
RunResult RunCommand(std::wstring command, DWORD limitMs) {
    RunResult result;
    // TRUE makes both pipe ends inheritable, as the child needs for its output; the read end is
    // taken back out just below.
    SECURITY_ATTRIBUTES inherit = {sizeof(inherit), nullptr, TRUE};
    HANDLE readEnd = nullptr, writeEnd = nullptr;
    if (!CreatePipe(&readEnd, &writeEnd, &inherit, 0)) return result;
    SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);

    STARTUPINFOW startup = {};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = writeEnd;
    startup.hStdError = writeEnd;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    PROCESS_INFORMATION process = {};
    // Handle inheritance must be on here, or the handles named in startup would mean nothing in
    // the child.
    BOOL started = CreateProcessW(nullptr, &command[0], nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr, nullptr,
                                  &startup, &process);
    // The child now has its own copy of the write end. If this one stayed open, the pipe would
    // never report its end and the last read loop would block for good.
    CloseHandle(writeEnd);
    if (!started) {
        CloseHandle(readEnd);
        return result;
    }
    // The output is small; read it while the script runs so it never blocks.
    const DWORD start = GetTickCount();
    // One turn empties the pipe, waits up to 50 ms for the process to end, then checks the time
    // limit. The wait also keeps the loop from spinning.
    for (;;) {
        DWORD available = 0;
        // ReadFile blocks on an empty pipe, which would defeat the time limit, so it is called
        // only when the peek has seen data.
        while (PeekNamedPipe(readEnd, nullptr, 0, nullptr, &available, nullptr) && available > 0) {
            char buffer[4096];
            DWORD read = 0;
            if (!ReadFile(readEnd, buffer, sizeof(buffer), &read, nullptr) || read == 0) break;
            result.output.append(buffer, read);
        }
        if (WaitForSingleObject(process.hProcess, 50) == WAIT_OBJECT_0) {
            result.finished = true;
            break;
        }
        // Unsigned subtraction stays right when the tick count wraps: a start at 0xFFFFFFF0 and a
        // count now of 0x10 give 0x20, that is 32 ms.
        if (GetTickCount() - start > limitMs) {
            // finished is left false, so the caller can tell this from a normal end, while the
            // output gathered so far is still returned.
            TerminateProcess(process.hProcess, 99);
            WaitForSingleObject(process.hProcess, 5000);
            break;
        }
    }
    // Picks up what was written between the last peek and the end of the process. The read fails,
    // and the loop ends, once the last write handle is closed.
    DWORD read = 0;
    char buffer[4096];
    while (ReadFile(readEnd, buffer, sizeof(buffer), &read, nullptr) && read > 0) result.output.append(buffer, read);
    GetExitCodeProcess(process.hProcess, &result.exitCode);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    CloseHandle(readEnd);
    return result;
}

// //nologo keeps the host's banner out of the output, and the quotes allow for spaces in the
// script path.
RunResult RunScript(const std::wstring& script, DWORD limitMs) {
    return RunCommand(L"cscript.exe //nologo \"" + script + L"\"", limitMs);
}

// Sets an environment variable for the life of the object (child processes
// inherit it), then restores it.
class ScopedEnvironment {
public:
    // Keeps the name as a bare pointer, so the name must outlive the object, as a literal does.
    // 32768 characters is the longest a variable can be.
    ScopedEnvironment(const wchar_t* name, const std::wstring& value) : name_(name) {
        wchar_t old[32768];
        DWORD n = GetEnvironmentVariableW(name, old, 32768);
        // A return of 0 covers a variable that is not set and one that is empty; both count as
        // absent, and the destructor then removes the variable.
        hadOld_ = n > 0 && n < 32768;
        if (hadOld_) old_ = old;
        SetEnvironmentVariableW(name, value.c_str());
    }
    // A null value deletes the variable, which puts back the state where it did not exist.
    ~ScopedEnvironment() { SetEnvironmentVariableW(name_, hadOld_ ? old_.c_str() : nullptr); }
    // A copy would restore the old value a second time, at the wrong moment.
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;
private:
    const wchar_t* name_;
    bool hadOld_ = false;
    std::wstring old_;
};

// The line break pins the end of the line, so "count=3" does not match "count=31". The start is
// not pinned: "state=0" is also found in "version=4 state=0". Either style of line break will do.
bool Has(const std::string& output, const std::string& line) {
    return output.find(line + "\r\n") != std::string::npos || output.find(line + "\n") != std::string::npos;
}

} // namespace

TEST(ServerScript, VbscriptOpensBrowsesChecksOutInAndGets) {
    SampleDatabase sample;
    const std::wstring script = sample.folder / L"drive.vbs";
    // Neither the test nor the script creates the folder got, so reading the copy back also shows
    // that Get made it.
    const std::wstring copy = sample.folder / L"got\\a.txt";
    // Up to On Error Resume Next, a failing step stops the script, so the later lines are missing
    // from the output. After it, errors are only recorded in Err, which is cleared between the
    // steps that are meant to fail. "file.Get local" passes the variable by reference, while the
    // parentheses in "old.Get (local)" pass a copy of its value. The odd letter case in "$/web"
    // and "b.txt" is deliberate input for the lookups.
    const std::string vbs =
        "Option Explicit\r\n"
        "Dim db, web, items, i, file, local, v, fso, stream, missing, old\r\n"
        "Set db = CreateObject(\"SourceSafe\")\r\n"
        "db.Open \"" + Narrow(sample.ini) + "\", \"alice\", \"alice-pw\"\r\n"
        "WScript.Echo \"user=\" & db.UserName\r\n"
        "Set web = db.VSSItem(\"$/web\", False)\r\n"
        "WScript.Echo \"spec=\" & web.Spec & \" type=\" & web.Type\r\n"
        "Set items = web.Items(False)\r\n"
        "WScript.Echo \"count=\" & items.Count\r\n"
        "For i = 1 To items.Count\r\n"
        "  WScript.Echo \"child=\" & items.Item(i).Name\r\n"
        "Next\r\n"
        "WScript.Echo \"byname=\" & items(\"b.txt\").Spec\r\n"
        "Set file = db.VSSItem(\"$/Web/a.txt\", False)\r\n"
        "file.Checkout \"from a script\", \"\", 0\r\n"
        "WScript.Echo \"state=\" & file.IsCheckedOut\r\n"
        "WScript.Echo \"holder=\" & file.Checkouts.Item(1).Username\r\n"
        "Set fso = CreateObject(\"Scripting.FileSystemObject\")\r\n"
        "Set stream = fso.CreateTextFile(file.LocalSpec, True)\r\n"
        "stream.Write \"a4 from the script\"\r\n"
        "stream.Close\r\n"
        "file.Checkin \"script change\", \"\", 0\r\n"
        "WScript.Echo \"version=\" & file.VersionNumber & \" state=\" & file.IsCheckedOut\r\n"
        "For Each v In file.Versions(0)\r\n"
        "  WScript.Echo \"history=\" & v.VersionNumber & \" \" & v.Username & \" \" & v.Action\r\n"
        "Next\r\n"
        "local = \"\"\r\n"
        "file.Get local, 0\r\n"
        "WScript.Echo \"written=\" & local\r\n"
        "Set old = file.Version(2)\r\n"
        "local = \"" + Narrow(copy) + "\"\r\n"
        "old.Get (local), 0\r\n"
        "Set stream = fso.OpenTextFile(\"" + Narrow(copy) + "\", 1)\r\n"
        "WScript.Echo \"got=\" & stream.ReadAll\r\n"
        "stream.Close\r\n"
        "On Error Resume Next\r\n"
        "Set missing = db.VSSItem(\"$/Web/missing.txt\", False)\r\n"
        "WScript.Echo \"failed=\" & (Err.Number <> 0)\r\n"
        "WScript.Echo \"error=\" & Err.Description\r\n"
        "Err.Clear\r\n"
        "local = \"Q:\\no such drive\\a.txt\"\r\n"
        "file.Get local, 0\r\n"
        "WScript.Echo \"getfail=\" & Err.Description & \" local=\" & local\r\n"
        "Err.Clear\r\n"
        "db.Open \"" + Narrow(sample.ini) + "\", \"alice\", \"wrong\"\r\n"
        "WScript.Echo \"login=\" & Err.Description\r\n"
        "WScript.Echo \"done\"\r\n";
    WriteFileText(script, vbs);

    RunResult run = RunScript(script, 60000);
    ASSERT_TRUE(run.finished) << "cscript did not finish in time:\n" << run.output;
    EXPECT_EQ(0u, run.exitCode) << run.output;
    const std::string& out = run.output;
    // The script host reports a script error without a failing exit status.
    EXPECT_TRUE(Has(out, "done")) << "the script stopped early:\n" << out;
    // The script logs in as "alice" while the account is "Alice"; either spelling may come back.
    EXPECT_TRUE(Has(out, "user=alice") || Has(out, "user=Alice")) << out;
    // The lookup used "$/web", yet the stored spelling has to come back.
    EXPECT_TRUE(Has(out, "spec=$/Web type=0")) << out;
    EXPECT_TRUE(Has(out, "count=3")) << out;
    // The subproject comes first, then the files by name without regard to case; a plain
    // comparison of character codes would put B.txt before a.txt.
    EXPECT_TRUE(out.find("child=Images\r\nchild=a.txt\r\nchild=B.txt") != std::string::npos) << out;
    EXPECT_TRUE(Has(out, "byname=$/Web/B.txt")) << out;
    // 2 is a check-out by the user who asks; the demo test below sees 1 for one held by somebody
    // else.
    EXPECT_TRUE(Has(out, "state=2")) << out;
    EXPECT_TRUE(Has(out, "holder=Alice")) << out;
    // The sample leaves a.txt at version 3, so the script's check-in makes version 4, and the
    // check-out is gone.
    EXPECT_TRUE(Has(out, "version=4 state=0")) << out;
    // History runs from the newest version back. Only the user is checked for version 3, which the
    // sample checked in as Admin.
    EXPECT_TRUE(out.find("history=4 Alice Checked in $/Web/a.txt\r\nhistory=3 Admin") != std::string::npos) << out;
    // Version 2 of the sample holds "a2", so this fails if Get on an old version returned the
    // latest content.
    EXPECT_TRUE(Has(out, "got=a2")) << out;
    // A failed Get by reference reports and leaves the variable alone.
    EXPECT_TRUE(out.find("getfail=") != std::string::npos &&
                out.find("Q:\\", out.find("getfail=")) < out.find(" local=", out.find("getfail=")))
        << out;
    EXPECT_TRUE(out.find("local=Q:\\no such drive\\a.txt") != std::string::npos) << out;
    // A variable by reference receives the path written.
    EXPECT_TRUE(Has(out, "written=" + Narrow(sample.aliceWeb + L"\\a.txt"))) << out;
    EXPECT_TRUE(Has(out, "failed=True")) << out;
    // The second search starts at the label, so the spec has to come after "error=" and a mention
    // earlier in the output does not count. If the label is absent, the first half already fails.
    EXPECT_TRUE(out.find("error=") != std::string::npos && out.find("$/Web/missing.txt", out.find("error=")) !=
                                                               std::string::npos) << out;
    EXPECT_TRUE(out.find("login=") != std::string::npos && out.find("Alice", out.find("login=")) != std::string::npos)
        << out;

    // What the script did is in the database.
    tk::ComPtr<IVSSDatabase> database = OpenDatabase(sample.ini, L"Bob", L"bob-pw");
    ASSERT_TRUE(database);
    tk::ComPtr<IVSSItem> file = Lookup(database.Get(), L"$/Web/a.txt");
    ASSERT_TRUE(file);
    // Another user, in another process than the script's, must see the same version.
    EXPECT_EQ(4, LongOf(&IVSSItem::get_VersionNumber, file.Get()));
    BSTR path = SysAllocString((sample.folder / L"final.txt").c_str());
    ASSERT_EQ(S_OK, file->Get(&path, 0));
    SysFreeString(path);
    EXPECT_EQ("a4 from the script", ReadFileText(sample.folder / L"final.txt"));
}

// The demo database that vssdb makes serves a script that gives nothing but
// the database folder (SSDIR): it logs in as the Windows user, browses,
// meets another user's check-out, checks out, checks in and gets.
TEST(ServerScript, DemoDatabaseServesAScriptWithDefaults) {
    TempFolder folder(L"server");
    const std::wstring demo = folder / L"demo";
    // vssdb.exe is expected beside the test program. The low iteration count keeps password
    // hashing short.
    RunResult made = RunCommand(L"\"" + ProgramFolder() + L"\\vssdb.exe\" demo \"" + demo + L"\" --iterations 10000", 60000);
    ASSERT_TRUE(made.finished && made.exitCode == 0) << made.output;

    const std::wstring script = folder / L"demo.vbs";
    const std::wstring got = folder / L"got\\main.cpp";
    // Errors are held back only around the check-out of the header, which has to fail because
    // another user holds it. On Error GoTo 0 then restores the normal stop on error, so "done" is
    // reached only if the check-out, check-in and Get of main.cpp worked.
    const std::string vbs =
        "Option Explicit\r\n"
        "Dim db, top, items, i, project, header, main, fso, stream, path, old\r\n"
        "Set db = CreateObject(\"SourceSafe\")\r\n"
        "db.Open \"\", \"\", \"\"\r\n"
        "WScript.Echo \"project=\" & db.CurrentProject\r\n"
        "Set top = db.VSSItem(\"$/\", False)\r\n"
        "Set items = top.Items(False)\r\n"
        "For i = 1 To items.Count\r\n"
        "  WScript.Echo \"top=\" & items.Item(i).Name\r\n"
        "Next\r\n"
        "Set project = db.VSSItem(db.CurrentProject, False)\r\n"
        "Set header = db.VSSItem(project.Spec & \"/MainDialog.h\", False)\r\n"
        "WScript.Echo \"header=\" & header.IsCheckedOut & \" \" & header.Checkouts.Item(1).Username\r\n"
        "On Error Resume Next\r\n"
        "header.Checkout \"\", \"\", 0\r\n"
        "WScript.Echo \"refused=\" & Err.Description\r\n"
        "Err.Clear\r\n"
        "On Error GoTo 0\r\n"
        "Set main = db.VSSItem(\"$/korvane/source/MAIN.CPP\", False)\r\n"
        "main.Checkout \"from the demo script\", \"\", 0\r\n"
        "Set fso = CreateObject(\"Scripting.FileSystemObject\")\r\n"
        "Set stream = fso.CreateTextFile(main.LocalSpec, True)\r\n"
        "stream.Write \"// changed by a script\"\r\n"
        "stream.Close\r\n"
        "main.Checkin \"script change\", \"\", 0\r\n"
        "WScript.Echo \"main=\" & main.Spec & \" \" & main.VersionNumber & \" \" & main.IsCheckedOut\r\n"
        "Set old = main.Version(1)\r\n"
        "path = \"" + Narrow(got) + "\"\r\n"
        "old.Get (path), 0\r\n"
        "WScript.Echo \"done\"\r\n";
    WriteFileText(script, vbs);

    // Declared outside the block so that the result outlives the changed environment, which is
    // needed only while the script host starts and runs.
    RunResult run;
    {
        ScopedEnvironment ssdir(L"SSDIR", demo);
        run = RunScript(script, 60000);
    }
    ASSERT_TRUE(run.finished) << "cscript did not finish in time:\n" << run.output;
    const std::string& out = run.output;
    // A script error does not show in the exit status, so this last line is the proof that the
    // script ran to its end.
    EXPECT_TRUE(Has(out, "done")) << "the script stopped early:\n" << out;
    EXPECT_TRUE(Has(out, "project=$/Korvane/Source")) << out;
    EXPECT_TRUE(out.find("top=Korvane\r\ntop=Web\r\n") != std::string::npos) << out;
    // 1 is a check-out held by another user, and the first entry in the list names that user.
    EXPECT_TRUE(Has(out, "header=1 Alice")) << out;
    // The refusal has to tell who holds the file, not just that it failed.
    EXPECT_TRUE(out.find("refused=") != std::string::npos && out.find("Alice", out.find("refused=")) != std::string::npos)
        << out;
    // The space after the spec ends the name. The version number that follows is left open, and
    // the next check wants only the final state 0, not checked out.
    EXPECT_NE(std::string::npos, out.find("main=$/Korvane/Source/main.cpp ")) << out;
    EXPECT_TRUE(out.find(" 0\r\n", out.find("main=")) != std::string::npos) << out;
    // Version 1 must still have its first text, line breaks included, after the script's check-in
    // replaced the latest content.
    EXPECT_EQ("int main()\r\n{\r\n    return 0;\r\n}\r\n", ReadFileText(got));

    // The check-in is there for everyone.
    tk::ComPtr<IVSSDatabase> database = OpenDatabase(demo + L"\\srcsafe.ini", L"Bob", L"bob");
    ASSERT_TRUE(database);
    tk::ComPtr<IVSSItem> main = Lookup(database.Get(), L"$/Korvane/Source/main.cpp");
    ASSERT_TRUE(main);
    BSTR path = SysAllocString((folder / L"latest.cpp").c_str());
    ASSERT_EQ(S_OK, main->Get(&path, 0));
    SysFreeString(path);
    EXPECT_EQ("// changed by a script", ReadFileText(folder / L"latest.cpp"));
}
