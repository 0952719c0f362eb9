// The admin command, run as a separate program the way an administrator would.
#include "server/store/Records.h"
#include "server/store/Store.h"
#include "server/store/SystemPaths.h"
#include "tests/store/StoreTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace storetest;

namespace {

// Runs vssdb.exe as a child process and judges it by exit status and output text, then opens the
// same database in this process through store::Database to see what the command really did. Vssdb
// builds the command line and fills a Result, Q quotes the paths in it, and Contains searches the
// output. Tests that need a database make one in a temporary folder, and the steps within a test
// build on each other. The last test also changes the current user's registry and puts it back.
struct Result {
    int status;
    std::string output;
};

// Arguments go onto the command line as they stand, so a caller must put Q around a path that may
// hold spaces. `input` is the text for the program's standard input, used here for passwords.
Result Vssdb(const std::wstring& arguments, const std::string* input = nullptr)
{
    Result r;
    r.status = RunToEnd(L"\"" + ProgramFolder() + L"\\vssdb.exe\" " + arguments, 60000, &r.output, input);
    return r;
}

std::wstring Q(const std::wstring& s)
{
    return L"\"" + s + L"\"";
}

bool Contains(const std::string& text, const char* part)
{
    return text.find(part) != std::string::npos;
}

TEST(Vssdb, UsageAndArgumentErrors)
{
    // Status 2 means the command line itself was refused; status 1, as in the last case here,
    // means the command was understood but could not be carried out.
    Result r = Vssdb(L"");
    EXPECT_EQ(2, r.status);
    EXPECT_TRUE(Contains(r.output, "Usage:")) << r.output;
    r = Vssdb(L"frobnicate");
    EXPECT_EQ(2, r.status);
    EXPECT_TRUE(Contains(r.output, "unknown command frobnicate")) << r.output;
    r = Vssdb(L"user add x.ini Bob --password hunter2");
    EXPECT_EQ(2, r.status);
    EXPECT_TRUE(Contains(r.output, "never taken from the command line")) << r.output;
    r = Vssdb(L"check C:\\no\\such\\srcsafe.ini");
    EXPECT_EQ(1, r.status);
    EXPECT_TRUE(Contains(r.output, "There is no database at")) << r.output;
}

// A name written as given (the host's file system tells case apart under
// Wine), so that two names differing only in case can lie side by side.
std::wstring AsWritten(const std::wstring& path)
{
    store::SystemPaths paths;
    return paths.For(path);
}

TEST(Vssdb, ImportSkipsNamesThatDifferOnlyInCaseAndSaysSo)
{
    TempFolder folder(L"vssdb-case", BuildTestFolder());
    std::wstring ini = folder / L"db\\srcsafe.ini";
    ASSERT_EQ(0, Vssdb(L"create " + Q(folder / L"db") + L" --iterations 10000").status);
    const std::wstring tree = folder / L"tree";
    WriteText(tree + L"\\FAQ.html", "upper");
    WriteText(tree + L"\\index.html", "index");
    WriteText(tree + L"\\Docs\\guide.txt", "guide");
    WriteText(tree + L"\\zeta.txt", "zeta");
    // Under the plain Windows path this name would find FAQ.html and overwrite it, so the file has
    // to be made through the form that keeps case.
    const std::wstring lower = AsWritten(tree + L"\\faq.html");
    WriteText(lower, "lower");
    ASSERT_TRUE(CreateDirectoryW(AsWritten(tree + L"\\docs").c_str(), nullptr)) << GetLastError();
    WriteText(AsWritten(tree + L"\\docs") + L"\\other.txt", "other");
    if (ReadText(tree + L"\\FAQ.html") != "upper" || lower == tree + L"\\faq.html")
        GTEST_SKIP() << "this file system cannot hold two names that differ only in case";

    Result r = Vssdb(L"import " + Q(ini) + L" " + Q(tree) + L" $/Site");
    // Skipping makes the status 1 although the rest is imported. Of six files, FAQ.html,
    // index.html, guide.txt and zeta.txt go in. The two skips are faq.html and the folder docs,
    // which counts once, with other.txt inside it not counted.
    EXPECT_EQ(1, r.status) << r.output;
    EXPECT_TRUE(Contains(r.output, "faq.html: FAQ.html is there already")) << r.output;
    EXPECT_TRUE(Contains(r.output, "docs: Docs is there already")) << r.output;
    EXPECT_TRUE(Contains(r.output, "Skipped 2 files or folders")) << r.output;
    EXPECT_TRUE(Contains(r.output, "Imported 4 files into $/Site.")) << r.output;

    std::shared_ptr<store::Database> d = store::Database::Open(ini);
    store::Session admin = d->Trusted(L"Admin");
    for (const wchar_t* spec : {L"$/Site/FAQ.html", L"$/Site/index.html", L"$/Site/Docs/guide.txt", L"$/Site/zeta.txt"})
        EXPECT_EQ(spec, admin.Lookup(spec).spec);
    // Only guide.txt is there: the skipped folder's other.txt was not merged into Docs.
    EXPECT_EQ(1u, admin.Children(admin.Lookup(L"$/Site/Docs").id).size());
    const std::wstring got = folder / L"got.html";
    admin.Get(admin.Lookup(L"$/Site/FAQ.html").id, 0, got.c_str(), 0);
    EXPECT_EQ("upper", ReadText(got));
    EXPECT_TRUE(d->Check().empty());
}

TEST(Vssdb, CreateUsersWorkfoldImportCheck)
{
    TempFolder folder(L"vssdb");
    std::wstring db = folder / L"db";
    // The line end is not part of the password but the space within it is, as the login below
    // shows.
    std::string secret = "s3cret word\r\n";
    Result r = Vssdb(L"create " + Q(db) + L" --password-stdin --iterations 10000", &secret);
    ASSERT_EQ(0, r.status) << r.output;
    std::wstring ini = db + L"\\srcsafe.ini";
    std::shared_ptr<store::Database> d = store::Database::Open(ini);
    EXPECT_EQ(L"Admin", d->Login(L"Admin", L"s3cret word").UserName());
    // An empty password must fail, which proves that the one from standard input was really set.
    EXPECT_THROW(d->Login(L"Admin", L""), store::StoreError);
    EXPECT_EQ(1, Vssdb(L"create " + Q(db)).status);

    std::string pw = "pw\n";
    // `d` stays open while other processes change the users, so each login below also shows that
    // an open database sees such changes without being reopened.
    EXPECT_EQ(0, Vssdb(L"user add " + Q(ini) + L" Carol --password-stdin", &pw).status);
    EXPECT_EQ(L"Carol", d->Login(L"carol", L"pw").UserName());
    // The bytes C3 A4 and C3 B6 are UTF-8 for U+00E4 and U+00F6, so the login succeeds only if the
    // input was decoded as UTF-8.
    std::string utf8 = "p\xC3\xA4ss w\xC3\xB6rd\n";
    EXPECT_EQ(0, Vssdb(L"user add " + Q(ini) + L" Dora --password-stdin", &utf8).status);
    EXPECT_EQ(L"Dora", d->Login(L"Dora", L"p\u00E4ss w\u00F6rd").UserName());
    // User names clash regardless of case, and the message repeats the name as typed, not as
    // stored.
    r = Vssdb(L"user add " + Q(ini) + L" carol");
    EXPECT_EQ(1, r.status);
    EXPECT_TRUE(Contains(r.output, "The user carol exists already.")) << r.output;
    std::string pw2 = "other\n";
    EXPECT_EQ(0, Vssdb(L"user passwd " + Q(ini) + L" Carol --password-stdin", &pw2).status);
    EXPECT_EQ(L"Carol", d->Login(L"Carol", L"other").UserName());

    WriteText(folder / L"tree\\a.txt", "a");
    WriteText(folder / L"tree\\sub\\b.txt", "b");
    // Neither $/Imp nor Deep exists yet; the import makes both.
    r = Vssdb(L"import " + Q(ini) + L" " + Q(folder / L"tree") + L" $/Imp/Deep");
    EXPECT_EQ(0, r.status) << r.output;
    store::Session carol = d->Login(L"Carol", L"other");
    // The lookup ignores case and gives back the stored spelling.
    EXPECT_EQ(L"$/Imp/Deep/sub/b.txt", carol.Lookup(L"$/imp/deep/SUB/b.TXT").spec);

    r = Vssdb(L"workfold " + Q(ini) + L" Carol $/Imp " + Q(folder / L"carol"));
    EXPECT_EQ(0, r.status) << r.output;
    // The folder was set on $/Imp only; the projects below it add their names, giving
    // carol\Deep\sub\b.txt.
    EXPECT_EQ(folder / L"carol\\Deep\\sub\\b.txt", carol.LocalSpec(carol.Lookup(L"$/Imp/Deep/sub/b.txt").id));
    r = Vssdb(L"workfold " + Q(ini) + L" Carol $/Imp/Deep/a.txt " + Q(folder / L"x"));
    EXPECT_EQ(1, r.status);
    EXPECT_TRUE(Contains(r.output, "is a file, not a project")) << r.output;

    EXPECT_EQ(0, Vssdb(L"user remove " + Q(ini) + L" Carol").status);
    EXPECT_THROW(d->Login(L"Carol", L"other"), store::StoreError);

    r = Vssdb(L"check " + Q(ini));
    EXPECT_EQ(0, r.status) << r.output;
    EXPECT_TRUE(Contains(r.output, "is sound")) << r.output;
    // Damage one record: the check names it and fails.
    store::ItemInfo a = d->Trusted(L"Admin").Lookup(L"$/Imp/Deep/a.txt");
    // The damage is done to the file on disk, so the checkpoint has to come before that file is
    // read.
    d->Checkpoint();
    wchar_t rel[64];
    // The chunk's file name is the item's id divided by kChunkItems, as six hex digits: a quotient
    // of 26 gives 00001a.
    wsprintfW(rel, L"\\data\\chunks\\%06x", a.id / store::kChunkItems);
    std::string bytes = ReadText(db + rel);
    // Flipping one bit in the middle leaves the file's length unchanged, so the check must notice
    // the content.
    bytes[bytes.size() / 2] ^= 1;
    // `d` is still open in this process, so the handle shares reading, writing and deleting.
    // CREATE_ALWAYS empties the file, and the whole content is written back.
    HANDLE h = CreateFileW((db + rel).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, CREATE_ALWAYS, 0, nullptr);
    DWORD wrote = 0;
    WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &wrote, nullptr);
    CloseHandle(h);
    r = Vssdb(L"check " + Q(ini));
    EXPECT_EQ(1, r.status);
    EXPECT_TRUE(Contains(r.output, "damage:")) << r.output;
    // The output must name the chunk file, which is the part of `rel` after its last backslash.
    EXPECT_TRUE(Contains(r.output, Narrow(std::wstring(rel).substr(std::wstring(rel).rfind(L'\\') + 1)).c_str())) << r.output;
}

TEST(Vssdb, DemoLogsTheWindowsUserStraightIn)
{
    TempFolder folder(L"demo");
    std::wstring db = folder / L"demo";
    Result r = Vssdb(L"demo " + Q(db) + L" --iterations 10000");
    ASSERT_EQ(0, r.status) << r.output;
    std::shared_ptr<store::Database> d = store::Database::Open(db + L"\\srcsafe.ini");
    // A name left in this variable could otherwise stand in for the Windows user when Login is
    // given none.
    SetEnvironmentVariableW(L"SSUSER", nullptr);
    store::Session me = d->Login(nullptr, nullptr);
    EXPECT_EQ(L"$/Korvane/Source", me.CurrentProject());
    store::ItemInfo source = me.Lookup(me.CurrentProject());
    EXPECT_EQ(db + L"\\work\\Korvane\\Source", me.LocalSpec(source.id));
    bool otherUsersCheckout = false, severalVersions = false, labelled = false, threeDeep = false;
    // Walks the whole tree from the root with a stack in place of recursion; each flag, once set,
    // stays set.
    std::vector<store::ItemInfo> stack{me.Lookup(L"$/")};
    while (!stack.empty()) {
        store::ItemInfo item = stack.back();
        stack.pop_back();
        if (item.checkoutState == store::CheckoutState::OtherUser)
            otherUsersCheckout = true;
        if (item.type == store::ItemType::File && item.versionNumber >= 3)
            severalVersions = true;
        for (const store::VersionInfo& v : me.Versions(item.id, store::flags::HistIgnoreFiles))
            labelled = labelled || !v.label.empty();
        // Slashes give the depth: $/A/B has two and $/A/B/C has three, so only a project at the
        // third level or deeper counts.
        if (std::count(item.spec.begin(), item.spec.end(), L'/') >= 3 && item.type == store::ItemType::Project)
            threeDeep = true;
        if (item.type == store::ItemType::Project)
            for (const store::ItemInfo& c : me.Children(item.id))
                stack.push_back(c);
    }
    EXPECT_TRUE(otherUsersCheckout);
    EXPECT_TRUE(severalVersions);
    EXPECT_TRUE(labelled);
    EXPECT_TRUE(threeDeep);
    // The demo user can work at once: check a file out and in.
    store::ItemInfo main = me.Lookup(L"$/Korvane/Source/main.cpp");
    me.Checkout(main.id, L"", nullptr, 0);
    WriteText(me.LocalSpec(main.id), "changed");
    me.Checkin(main.id, L"demo edit", nullptr, 0);
    // `main` was read before the check out, so exactly one version more means that the check in
    // made one and the check out none.
    EXPECT_EQ(main.versionNumber + 1, me.Item(main.id).versionNumber);
    // The folder is given here where other checks give srcsafe.ini; the command takes either.
    EXPECT_EQ(0, Vssdb(L"check " + Q(db)).status);
}

TEST(Vssdb, DefaultNamesTheDatabaseForThisUser)
{
    TempFolder folder(L"default");
    std::shared_ptr<store::Database> d = CreateTestDatabase(folder / L"db");
    const wchar_t* key = L"Software\\Plenmark\\SourceSafe Server";
    wchar_t previous[2048] = L"";
    // RegGetValueW takes the size in bytes, not characters.
    DWORD size = sizeof previous;
    HKEY existing = nullptr;
    // Whether the key and the value were there is noted separately, since the end either writes
    // the old value back, deletes only the value, or deletes the key.
    bool hadKey = RegOpenKeyExW(HKEY_CURRENT_USER, key, 0, KEY_READ, &existing) == ERROR_SUCCESS;
    if (hadKey)
        RegCloseKey(existing);
    bool hadOne = RegGetValueW(HKEY_CURRENT_USER, key, L"DefaultDatabase", RRF_RT_REG_SZ, nullptr, previous, &size) == ERROR_SUCCESS;
    SetEnvironmentVariableW(L"SSDIR", nullptr);
    // These are EXPECT, not ASSERT, so a failure still goes on to the code that restores the
    // registry.
    EXPECT_EQ(0, Vssdb(L"default " + Q(folder / L"db")).status);
    EXPECT_EQ(d->IniPath(), store::Database::DefaultIniPath());
    // Leave the prefix as it was for the other tests.
    if (hadOne)
        RegSetKeyValueW(HKEY_CURRENT_USER, key, L"DefaultDatabase", REG_SZ, previous,
                        static_cast<DWORD>((wcslen(previous) + 1) * sizeof(wchar_t)));
    else if (hadKey)
        RegDeleteKeyValueW(HKEY_CURRENT_USER, key, L"DefaultDatabase");
    else
        RegDeleteKeyW(HKEY_CURRENT_USER, key);
}

} // namespace
