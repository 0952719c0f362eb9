// The paths the store and the working copies hand to the system: under Wine
// a folder's \\?\unix\ form, with no drive link in it, on C: as on Z:; the
// Windows path wherever that form would not name the same file.
#include "server/store/Store.h"
#include "server/store/SystemPaths.h"
#include "server/store/WorkingCopies.h"
#include "tests/store/StoreTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

using namespace storetest;

namespace {

bool UnderWine()
{
    HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

bool StartsWith(const std::wstring& text, const std::wstring& start)
{
    return text.compare(0, start.size(), start) == 0;
}

// The file's volume and index, or zeros when it cannot be opened.
std::vector<DWORD> Identity(const std::wstring& path)
{
    HANDLE h = CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    BY_HANDLE_FILE_INFORMATION info = {};
    if (h != INVALID_HANDLE_VALUE) {
        GetFileInformationByHandle(h, &info);
        CloseHandle(h);
    }
    return {info.dwVolumeSerialNumber, info.nFileIndexHigh, info.nFileIndexLow};
}

std::vector<std::wstring> NamesIn(const std::wstring& folder)
{
    std::vector<std::wstring> names;
    WIN32_FIND_DATAW found;
    HANDLE h = FindFirstFileW((folder + L"\\*").c_str(), &found);
    if (h == INVALID_HANDLE_VALUE)
        return names;
    do {
        if (std::wstring(found.cFileName) != L"." && std::wstring(found.cFileName) != L"..")
            names.push_back(found.cFileName);
    } while (FindNextFileW(h, &found));
    FindClose(h);
    std::sort(names.begin(), names.end());
    return names;
}

// Starts a program of the host (under Wine a Unix program starts as it is,
// with no handle to wait for); gives whether it started.
bool StartHostProgram(const char* unixProgram, const std::wstring& arguments)
{
    typedef wchar_t*(__cdecl * DosNameOf)(const char*);
    const DosNameOf dosNameOf =
        reinterpret_cast<DosNameOf>(reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_dos_file_name")));
    wchar_t* program = dosNameOf != nullptr ? dosNameOf(unixProgram) : nullptr;
    if (program == nullptr)
        return false;
    std::wstring line = Widen(unixProgram) + L" " + arguments;
    STARTUPINFOW start = {};
    start.cb = sizeof start;
    PROCESS_INFORMATION process = {};
    const BOOL started = CreateProcessW(program, &line[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &start, &process);
    HeapFree(GetProcessHeap(), 0, program);
    if (started && process.hThread != nullptr)
        CloseHandle(process.hThread);
    if (started && process.hProcess != nullptr)
        CloseHandle(process.hProcess);
    return started != FALSE;
}

// Waits up to 10 s for `path` to be there (or gone); gives whether it came to be so.
bool AwaitPresence(const std::wstring& path, bool present)
{
    for (int i = 0; i < 1000; ++i) {
        if ((GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES) == present)
            return true;
        Sleep(10);
    }
    return false;
}

// Wine's Unix name of a Windows path, quoted for a host command line.
std::wstring QuotedUnixName(const std::wstring& path)
{
    typedef char*(__cdecl * UnixNameOf)(const wchar_t*);
    const UnixNameOf unixNameOf =
        reinterpret_cast<UnixNameOf>(reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
    char* name = unixNameOf != nullptr ? unixNameOf(path.c_str()) : nullptr;
    if (name == nullptr)
        return std::wstring();
    const std::wstring quoted = L"\"" + Widen(name) + L"\"";
    HeapFree(GetProcessHeap(), 0, name);
    return quoted;
}

// A host symbolic link at `link` to the folder `target`, removed with the
// object (the folder tree's removal would go through it).
class HostLink {
public:
    HostLink(const std::wstring& target, const std::wstring& link) : link_(link)
    {
        made_ = StartHostProgram("/bin/ln", L"-s " + QuotedUnixName(target) + L" " + QuotedUnixName(link)) && AwaitPresence(link, true);
    }
    ~HostLink()
    {
        if (made_ && StartHostProgram("/bin/rm", QuotedUnixName(link_)))
            AwaitPresence(link_, false);
    }
    bool Made() const { return made_; }

private:
    std::wstring link_;
    bool made_ = false;
};

// A folder on the drive of %TEMP% (C: in a Wine prefix) and one in the
// build tree (Z: under Wine, the host's own folders).
struct Base {
    const char* what;
    bool onTemp;
};
const Base kBases[] = {{"on the drive of %TEMP%", true}, {"in the build tree", false}};

TEST(SystemPaths, AFileInAnExistingFolderIsNamedThroughTheFolderItself)
{
    if (!UnderWine())
        GTEST_SKIP() << "paths pass unchanged on Windows";
    for (const Base& base : kBases) {
        SCOPED_TRACE(base.what);
        std::unique_ptr<TempFolder> made(base.onTemp ? new TempFolder(L"paths") : new TempFolder(L"paths", BuildTestFolder()));
        const TempFolder& folder = *made;
        const std::wstring path = folder / L"new.txt";
        store::SystemPaths paths;
        const std::wstring form = paths.For(path);
        EXPECT_TRUE(StartsWith(form, L"\\\\?\\unix\\")) << Narrow(form);
        EXPECT_EQ(std::wstring::npos, form.find(L':')) << Narrow(form);   // no "c:" of a drive's link
        EXPECT_EQ(L"\\new.txt", form.substr(form.size() - 8));
        // Made by that form, the file is the Windows path's file.
        HANDLE h = CreateFileW(form.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(INVALID_HANDLE_VALUE, h) << Narrow(form) << ": " << GetLastError();
        CloseHandle(h);
        EXPECT_EQ(Identity(path), Identity(form));
        EXPECT_NE(0u, Identity(path)[2]);
        EXPECT_EQ((std::vector<std::wstring>{L"new.txt"}), NamesIn(folder.Path()));
        // The drive is looked at once; a second folder on it takes the same way.
        const std::wstring sub = folder / L"Sub";
        ASSERT_TRUE(CreateDirectoryW(sub.c_str(), nullptr));
        EXPECT_EQ(form.substr(0, form.size() - 8) + L"\\Sub\\x.txt", paths.For(sub + L"\\x.txt"));
    }
    TempFolder temp(L"paths");
    EXPECT_TRUE(temp.Path()[0] == L'C' || temp.Path()[0] == L'c') << Narrow(temp.Path()) << " is not on C:";
}

TEST(SystemPaths, WhatTheFolderFormCannotNameKeepsTheWindowsPath)
{
    TempFolder folder(L"paths");
    store::SystemPaths paths;
    const std::wstring kept[] = {
        folder / L"x.txt:stream", folder / L"..",       folder / L".",     folder / L"a?b", folder / L"a/b",
        folder / L"missing\\x.txt", L"C:\\x.txt",       L"x.txt",          folder.Path() + L"\\",
        folder / L"x.txt.",          folder / L"x.txt ", folder / L"..\\x.txt", folder / L".\\x.txt",
    };
    for (const std::wstring& path : kept)
        EXPECT_EQ(path, paths.For(path));
}

// One copy at a time (as Get Latest through the window asks, file by file):
// a new copy is made as written, through the folder's form; a copy on disk
// in another case is found by the Windows path and written there, not beside.
TEST(StoreWorkingCopies, ACopyOnItsOwnIsWrittenAsWrittenOrUnderItsNameOnDisk)
{
    if (!UnderWine())
        GTEST_SKIP() << "paths pass unchanged on Windows";
    TempFolder folder(L"copies");
    store::SystemPaths paths;
    const std::string text = "content";
    {
        store::WorkingCopies copies(false, paths);
        store::WorkingCopies::Copy copy = copies.Look(folder / L"Deep\\new.txt");   // its folder is not there yet
        EXPECT_EQ(store::LocalState::Missing, copy.state);
        copies.Write(copy, reinterpret_cast<const std::uint8_t*>(text.data()), text.size(), true);
        EXPECT_TRUE(StartsWith(copy.system, L"\\\\?\\unix\\")) << Narrow(copy.system);
        EXPECT_EQ(text, ReadText(folder / L"Deep\\new.txt"));
        EXPECT_TRUE(IsReadOnly(folder / L"Deep\\new.txt"));
    }
    const std::wstring upper = paths.For(folder / L"CASE.TXT");
    WriteText(upper, "old");
    if (NamesIn(folder.Path()) != std::vector<std::wstring>{L"CASE.TXT", L"Deep"})
        GTEST_SKIP() << "this file system keeps no case";
    {
        store::WorkingCopies copies(false, paths);
        store::WorkingCopies::Copy copy = copies.Look(folder / L"case.txt");
        EXPECT_EQ(store::LocalState::Writable, copy.state);
        EXPECT_EQ(3u, copy.size);
        EXPECT_EQ(folder / L"case.txt", copy.system);
        copies.Write(copy, reinterpret_cast<const std::uint8_t*>(text.data()), text.size(), false);
    }
    EXPECT_EQ((std::vector<std::wstring>{L"CASE.TXT", L"Deep"}), NamesIn(folder.Path()));
    EXPECT_EQ(text, ReadText(upper));
}

// Get of single files and of a project into a working folder on C:, through
// the store on a real database: every copy is written, in its folder, and
// a copy that is there in another case is written under its own name.
TEST(StoreWorkingCopies, GetIntoAFolderOnTheTempDriveWritesEveryCopy)
{
    TempFolder folder(L"get-c");
    std::shared_ptr<store::Database> db = CreateTestDatabase(folder / L"db");
    store::Session admin = db->Trusted(L"Admin");
    store::ItemInfo web = admin.NewSubproject(store::kRootId, L"Web", L"");
    store::ItemInfo sub = admin.NewSubproject(web.id, L"Sub", L"");
    std::vector<store::ItemInfo> files;
    for (const wchar_t* name : {L"a.txt", L"B.txt", L"c.txt"}) {
        WriteText(folder / (L"src\\" + std::wstring(name)), Narrow(name));
        files.push_back(admin.Add(web.id, (folder / (L"src\\" + std::wstring(name))).c_str(), L"", 0));
    }
    WriteText(folder / L"src\\s.txt", "s.txt");
    store::ItemInfo s = admin.Add(sub.id, (folder / L"src\\s.txt").c_str(), L"", 0);
    const std::wstring work = folder / L"work";
    admin.SetWorkingFolder(store::kRootId, work);

    // File by file, as the window asks, into a working folder not yet there.
    store::SystemPaths paths;
    for (const store::ItemInfo& file : files)
        admin.Get(file.id, 0, nullptr, 0);
    admin.Get(s.id, 0, nullptr, 0);
    EXPECT_EQ((std::vector<std::wstring>{L"B.txt", L"Sub", L"a.txt", L"c.txt"}), NamesIn(work + L"\\Web"));
    EXPECT_EQ("B.txt", ReadText(work + L"\\Web\\B.txt"));
    EXPECT_EQ("s.txt", ReadText(work + L"\\Web\\Sub\\s.txt"));
    EXPECT_TRUE(IsReadOnly(work + L"\\Web\\a.txt"));
    // Given a folder that is there, into it; given a file's path, there.
    const std::wstring given = folder / L"given";
    ASSERT_TRUE(CreateDirectoryW(given.c_str(), nullptr));
    EXPECT_EQ(given + L"\\a.txt", admin.Get(files[0].id, 0, given.c_str(), 0));
    EXPECT_EQ(given + L"\\other.txt", admin.Get(files[1].id, 0, (given + L"\\other.txt").c_str(), 0));
    EXPECT_EQ((std::vector<std::wstring>{L"a.txt", L"other.txt"}), NamesIn(given));
    EXPECT_EQ("B.txt", ReadText(given + L"\\other.txt"));

    // The whole project into another folder on C:, and again over a copy
    // renamed in another case.
    const std::wstring out = folder / L"out";
    admin.Get(web.id, 0, out.c_str(), store::flags::RecursYes);
    EXPECT_EQ((std::vector<std::wstring>{L"B.txt", L"Sub", L"a.txt", L"c.txt"}), NamesIn(out));
    EXPECT_EQ("c.txt", ReadText(out + L"\\c.txt"));
    EXPECT_EQ("s.txt", ReadText(out + L"\\Sub\\s.txt"));
    if (UnderWine()) {
        SetFileAttributesW((work + L"\\Web\\c.txt").c_str(), FILE_ATTRIBUTE_NORMAL);
        ASSERT_TRUE(MoveFileW(paths.For(work + L"\\Web\\c.txt").c_str(), paths.For(work + L"\\Web\\C.TXT").c_str())) << GetLastError();
        WriteText(work + L"\\Web\\C.TXT", "stale");
        SetFileAttributesW((work + L"\\Web\\C.TXT").c_str(), FILE_ATTRIBUTE_READONLY);
        admin.Get(files[2].id, 0, nullptr, 0);
        EXPECT_EQ((std::vector<std::wstring>{L"B.txt", L"C.TXT", L"Sub", L"a.txt"}), NamesIn(work + L"\\Web"));
        EXPECT_EQ("c.txt", ReadText(work + L"\\Web\\C.TXT"));
    }
}

} // namespace

namespace {

// A folder named in another case than on disk is the folder on disk: a
// file made through the form lands in it, beside no second folder.
TEST(SystemPaths, AFolderNamedInAnotherCaseIsTheOneOnDisk)
{
    if (!UnderWine())
        GTEST_SKIP() << "paths pass unchanged on Windows";
    for (const Base& base : kBases) {
        SCOPED_TRACE(base.what);
        std::unique_ptr<TempFolder> made(base.onTemp ? new TempFolder(L"paths") : new TempFolder(L"paths", BuildTestFolder()));
        const TempFolder& folder = *made;
        ASSERT_TRUE(CreateDirectoryW((folder / L"Work").c_str(), nullptr));
        store::SystemPaths paths;
        const std::wstring form = paths.For(folder / L"WORK\\x.txt");
        WriteText(form, "x");
        EXPECT_EQ((std::vector<std::wstring>{L"Work"}), NamesIn(folder.Path()));
        EXPECT_EQ("x", ReadText(folder / L"Work\\x.txt"));
    }
}

// A working folder reached through a host link to a folder elsewhere (Wine
// shows it as a folder with a reparse point), and paths through ".." after
// that link: every copy lands where the Windows path leads, as the
// containment checks read it ("link\.." is the folder holding the link,
// never the parent of the link's target), a "\\?\" path too.
TEST(StoreWorkingCopies, ALinkedFolderAndDotsAfterItLeadWhereTheWindowsPathLeads)
{
    if (!UnderWine())
        GTEST_SKIP() << "the link is made by a host program";
    for (const Base& base : kBases) {
        SCOPED_TRACE(base.what);
        std::unique_ptr<TempFolder> made(base.onTemp ? new TempFolder(L"links") : new TempFolder(L"links", BuildTestFolder()));
        const TempFolder& folder = *made;
        const std::wstring target = folder / L"target";
        const std::wstring inside = folder / L"inside";
        const std::wstring link = inside + L"\\link";
        ASSERT_TRUE(CreateDirectoryW(target.c_str(), nullptr));
        ASSERT_TRUE(CreateDirectoryW(inside.c_str(), nullptr));
        HostLink hostLink(target, link);
        ASSERT_TRUE(hostLink.Made());
        ASSERT_NE(INVALID_FILE_ATTRIBUTES, GetFileAttributesW(link.c_str()));

        store::SystemPaths paths;
        const std::wstring through = paths.For(link + L"\\x.txt");
        EXPECT_TRUE(StartsWith(through, L"\\\\?\\unix\\")) << Narrow(through);
        WriteText(through, "x");
        EXPECT_EQ((std::vector<std::wstring>{L"x.txt"}), NamesIn(target));
        EXPECT_EQ(Identity(link + L"\\x.txt"), Identity(through));
        // After the link, ".." is the folder holding it to Windows (which
        // drops it with the name before) and the target's parent to the
        // host: no form is made of a path through it.
        WriteText(inside + L"\\x.txt", "beside the link");
        WriteText(folder / L"x.txt", "beside the target");
        const std::wstring dots = link + L"\\..\\x.txt";
        EXPECT_EQ("beside the link", ReadText(dots));
        EXPECT_EQ(dots, paths.For(dots));
        EXPECT_EQ(L"\\\\?\\" + dots, paths.For(L"\\\\?\\" + dots));

        std::shared_ptr<store::Database> db = CreateTestDatabase(folder / L"db");
        store::Session admin = db->Trusted(L"Admin");
        store::ItemInfo web = admin.NewSubproject(store::kRootId, L"Web", L"");
        std::vector<store::ItemInfo> files;
        for (const wchar_t* name : {L"a.txt", L"b.txt"}) {
            WriteText(folder / (L"src\\" + std::wstring(name)), Narrow(name));
            files.push_back(admin.Add(web.id, (folder / (L"src\\" + std::wstring(name))).c_str(), L"", 0));
        }
        admin.SetWorkingFolder(web.id, link);
        admin.Get(files[0].id, 0, nullptr, 0);
        EXPECT_EQ("a.txt", ReadText(target + L"\\a.txt"));
        admin.Get(web.id, 0, nullptr, store::flags::RecursYes);
        EXPECT_EQ((std::vector<std::wstring>{L"a.txt", L"b.txt", L"x.txt"}), NamesIn(target));

        EXPECT_EQ(inside + L"\\b2.txt", admin.Get(files[1].id, 0, (link + L"\\..\\b2.txt").c_str(), 0));
        EXPECT_EQ("b.txt", ReadText(inside + L"\\b2.txt"));
        admin.Get(web.id, 0, (link + L"\\..\\out").c_str(), store::flags::RecursYes);
        EXPECT_EQ((std::vector<std::wstring>{L"a.txt", L"b.txt"}), NamesIn(inside + L"\\out"));
        EXPECT_EQ(L"\\\\?\\" + inside + L"\\b3.txt", admin.Get(files[1].id, 0, (L"\\\\?\\" + link + L"\\..\\b3.txt").c_str(), 0));
        EXPECT_EQ((std::vector<std::wstring>{L"db", L"inside", L"src", L"target", L"x.txt"}), NamesIn(folder.Path()));
        EXPECT_EQ((std::vector<std::wstring>{L"b2.txt", L"b3.txt", L"link", L"out", L"x.txt"}), NamesIn(inside));
        EXPECT_EQ((std::vector<std::wstring>{L"a.txt", L"b.txt", L"x.txt"}), NamesIn(target));
    }
}

} // namespace

namespace {

// Copies got one by one, command after command, into one folder whose
// names another program changes between the commands: a copy it made or
// renamed in another case is replaced under that name, one it removed is
// made again as written, on C: as on Z:.
TEST(StoreWorkingCopies, NamesChangedByAnotherProgramBetweenGetsAreSeen)
{
    for (const Base& base : kBases) {
        SCOPED_TRACE(base.what);
        std::unique_ptr<TempFolder> made(base.onTemp ? new TempFolder(L"names") : new TempFolder(L"names", BuildTestFolder()));
        const TempFolder& folder = *made;
        std::shared_ptr<store::Database> db = CreateTestDatabase(folder / L"db");
        store::Session admin = db->Trusted(L"Admin");
        store::ItemInfo web = admin.NewSubproject(store::kRootId, L"Web", L"");
        std::vector<store::ItemInfo> files;
        for (const wchar_t* name : {L"a.txt", L"b.txt", L"c.txt"}) {
            WriteText(folder / (L"src\\" + std::wstring(name)), Narrow(name));
            files.push_back(admin.Add(web.id, (folder / (L"src\\" + std::wstring(name))).c_str(), L"", 0));
        }
        const std::wstring work = folder / L"work";
        admin.SetWorkingFolder(web.id, work);
        store::SystemPaths paths;   // the other program's, writing as written
        const auto other = [&](const wchar_t* name) { return paths.For(work + L"\\" + name); };

        admin.Get(files[0].id, 0, nullptr, 0);
        admin.Get(files[2].id, 0, nullptr, 0);   // the folder is there: its names are read
        WriteText(other(L"B.TXT"), "made by another");
        admin.Get(files[1].id, 0, nullptr, store::flags::RepReplace);
        EXPECT_EQ((std::vector<std::wstring>{L"B.TXT", L"a.txt", L"c.txt"}), NamesIn(work));
        EXPECT_EQ("b.txt", ReadText(other(L"B.TXT")));

        SetFileAttributesW(other(L"a.txt").c_str(), FILE_ATTRIBUTE_NORMAL);
        ASSERT_TRUE(MoveFileW(other(L"a.txt").c_str(), other(L"A.TXT").c_str())) << GetLastError();
        WriteText(other(L"A.TXT"), "renamed by another");
        SetFileAttributesW(other(L"B.TXT").c_str(), FILE_ATTRIBUTE_NORMAL);
        ASSERT_TRUE(DeleteFileW(other(L"B.TXT").c_str())) << GetLastError();
        for (const store::ItemInfo& file : files)
            admin.Get(file.id, 0, nullptr, store::flags::RepReplace);
        EXPECT_EQ((std::vector<std::wstring>{L"A.TXT", L"b.txt", L"c.txt"}), NamesIn(work));
        EXPECT_EQ("a.txt", ReadText(other(L"A.TXT")));
        EXPECT_EQ("b.txt", ReadText(other(L"b.txt")));
        EXPECT_TRUE(IsReadOnly(other(L"c.txt")));
    }
}

} // namespace
