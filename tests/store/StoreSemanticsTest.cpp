// The store's version-control semantics through its C++ interface.
#include "server/store/Crypto.h"
#include "server/store/Records.h"
#include "server/store/Store.h"
#include "server/store/SystemPaths.h"
#include "tests/store/StoreTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

using namespace storetest;
using store::CheckoutState;
using store::ErrorCode;
using store::ItemInfo;
using store::ItemType;
using store::StoreError;

namespace {

// Runs `call`; expects a StoreError with `code` whose text contains `text`.
template <typename Call>
void ExpectError(Call call, ErrorCode code, const std::wstring& text, int line)
{
    // Failures below are reported at their place in this helper; the trace adds the source line of
    // the test that called it.
    SCOPED_TRACE(testing::Message() << "called from line " << line);
    try {
        call();
        ADD_FAILURE() << "no error; expected one containing " << Narrow(text);
    } catch (const StoreError& e) {
        // Both checks print the text of the error that arrived, so a wrong code can be understood
        // from the log. An exception of another type is not caught here and fails the test through
        // gtest.
        EXPECT_EQ(static_cast<int>(code), static_cast<int>(e.Code())) << Narrow(e.Text());
        EXPECT_NE(std::wstring::npos, e.Text().find(text)) << Narrow(e.Text());
    }
}
// Wraps the call in a lambda so that it runs inside the helper's try block, and passes the line
// where the macro is used.
#define EXPECT_STORE_ERROR(call, code, text) ExpectError([&] { call; }, code, text, __LINE__)

// Gives each test a new database with one project, $/Web, at version 2 (created, then a file
// added) and one file, $/Web/a.txt, at version 1 holding "one". Admin, Alice and Bob each have a
// session on the same open database, so a test can change something as one user and look at it as
// another. Alice and Bob have working folders set on the root; Admin has none, which some tests
// rely on.
class StoreSemantics : public testing::Test {
protected:
    StoreSemantics() : folder_(L"sem"), db_(CreateTestDatabase(folder_ / L"db"))
    {
        db_->AddUser(L"Alice", L"wonder land");
        db_->AddUser(L"Bob", L"");
        // The test database already has the user Admin with an empty password; the other two had
        // to be added first.
        admin_.reset(new store::Session(db_->Login(L"Admin", L"")));
        alice_.reset(new store::Session(db_->Login(L"alice", L"wonder land")));
        // A null password counts as an empty one, which is what Bob was given.
        bob_.reset(new store::Session(db_->Login(L"Bob", nullptr)));
        web_ = admin_->NewSubproject(store::kRootId, L"Web", L"site");
        WriteText(folder_ / L"src\\a.txt", "one");
        file_ = admin_->Add(web_.id, (folder_ / L"src\\a.txt").c_str(), L"first", 0);
        // Set on the root alone; the folder for $/Web follows from it as alice\Web, which is where
        // AliceFile looks.
        alice_->SetWorkingFolder(store::kRootId, folder_ / L"alice");
        bob_->SetWorkingFolder(store::kRootId, folder_ / L"bob");
    }

    std::wstring AliceFile() { return folder_ / L"alice\\Web\\a.txt"; }

    // The files below a folder of the database's data, by full path.
    std::vector<std::wstring> DataFiles(const std::wstring& below)
    {
        std::vector<std::wstring> files;
        // A stack of folders still to be read replaces recursion: subfolders found below are
        // pushed here and files go to the result.
        std::vector<std::wstring> folders{folder_ / (L"db\\data\\" + below)};
        while (!folders.empty()) {
            const std::wstring folder = folders.back();
            folders.pop_back();
            WIN32_FIND_DATAW fd;
            HANDLE h = FindFirstFileW((folder + L"\\*").c_str(), &fd);
            // A folder that does not exist counts as empty, so a test may compare data\staging
            // with an empty list whether or not it was created.
            if (h == INVALID_HANDLE_VALUE)
                continue;
            do {
                const std::wstring name = fd.cFileName;
                // These two entries lead back to the folder itself and its parent; following them
                // would keep the loop from ending.
                if (name == L"." || name == L"..")
                    continue;
                (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY ? folders : files).push_back(folder + L"\\" + name);
            } while (FindNextFileW(h, &fd));
            FindClose(h);
        }
        // The order in which Windows lists files depends on the file system. Sorting makes lists
        // taken before and after a change comparable with a plain ==.
        std::sort(files.begin(), files.end());
        return files;
    }

    // Members are built in the order declared and destroyed in reverse: the database needs the
    // folder's path to be created, and the sessions and the database are gone before the folder
    // object is.
    TempFolder folder_;
    std::shared_ptr<store::Database> db_;
    std::unique_ptr<store::Session> admin_, alice_, bob_;
    // Values returned when the items were created. Their ids stay usable, but the version number
    // and check-out state do not follow later changes, so tests ask Item again for those.
    ItemInfo web_, file_;
};

// The errors tell an unknown user from a wrong password, and the message gives the user's name.
TEST_F(StoreSemantics, LoginChecksUserAndPassword)
{
    EXPECT_EQ(L"Alice", alice_->UserName());   // stored spelling, typed "alice"
    EXPECT_STORE_ERROR(db_->Login(L"Alice", L"wonder"), ErrorCode::WrongPassword, L"The password is wrong for user Alice.");
    // Null is compared as the empty password: wrong for Alice, while the same null lets Bob in.
    EXPECT_STORE_ERROR(db_->Login(L"Alice", nullptr), ErrorCode::WrongPassword, L"user Alice");
    EXPECT_STORE_ERROR(db_->Login(L"Carol", L""), ErrorCode::UnknownUser, L"Carol is not a user of the database");
    EXPECT_STORE_ERROR(db_->Login(L"Bob", L"x"), ErrorCode::WrongPassword, L"user Bob");
    // With a null name the login takes the user from this environment variable, again without
    // regard to case. The variable belongs to the whole process, so it is removed afterwards to
    // keep it from reaching later tests.
    SetEnvironmentVariableW(L"SSUSER", L"bob");
    EXPECT_EQ(L"Bob", db_->Login(nullptr, nullptr).UserName());
    SetEnvironmentVariableW(L"SSUSER", nullptr);
}

// The spec, the name and the parent must come from the stored item and not from the text that was
// typed.
TEST_F(StoreSemantics, LookupIgnoresCaseAndGivesStoredSpelling)
{
    ItemInfo item = bob_->Lookup(L"$/WEB/A.TXT");
    EXPECT_EQ(L"$/Web/a.txt", item.spec);
    EXPECT_EQ(L"a.txt", item.name);
    EXPECT_EQ(ItemType::File, item.type);
    EXPECT_EQ(1, item.versionNumber);
    EXPECT_EQ(web_.id, item.parent);
    EXPECT_EQ(L"$/", bob_->Lookup(L"$/").spec);
    // One slash at the end of a project's spec is accepted, and the answer comes back without it.
    EXPECT_EQ(L"$/Web", bob_->Lookup(L"$/web/").spec);
    EXPECT_STORE_ERROR(bob_->Lookup(L"$/Web/b.txt"), ErrorCode::NotFound, L"$/Web/b.txt was not found.");
    // Going on below a file is reported as not found with the whole spec, not as a file used as a
    // project.
    EXPECT_STORE_ERROR(bob_->Lookup(L"$/Web/a.txt/x"), ErrorCode::NotFound, L"$/Web/a.txt/x was not found.");
    // A spec without the leading $/ has the same code as a missing item, but its text says how a
    // spec must start. The doubled slash after it is not folded into one.
    EXPECT_STORE_ERROR(bob_->Lookup(L"Web"), ErrorCode::NotFound, L"start with $/");
    EXPECT_STORE_ERROR(bob_->Lookup(L"$//Web"), ErrorCode::NotFound, L"was not found");
}

// Names fold to the system's invariant upper case, whether or not they hold
// letters beyond ASCII (plain ASCII takes a path of its own).
TEST(StoreNames, FoldToTheInvariantUpperCase)
{
    // Collects the 127 characters from 1 to 0x7F, so the comparison covers digits, punctuation and
    // control characters besides the letters.
    std::wstring every;
    for (wchar_t c = 1; c < 0x80; ++c)
        every += c;
    std::wstring upper(every);
    // The call returns the number of characters written. A wrong count would make the comparison
    // after it meaningless, hence the assert.
    ASSERT_EQ(static_cast<int>(every.size()), LCMapStringW(LOCALE_INVARIANT, LCMAP_UPPERCASE, every.c_str(),
                                                           static_cast<int>(every.size()), &upper[0],
                                                           static_cast<int>(upper.size())));
    EXPECT_EQ(upper, store::FoldName(every));
    // The second name holds the neighbours of the letter ranges: @ is 0x40 just before A, [ is
    // 0x5B just after Z, ` is 0x60 just before a and { is 0x7B just after z. A range check off by
    // one would change one of them. The third mixes a letter beyond ASCII with plain ones, and
    // both must fold.
    const struct {
        const wchar_t* name;
        const wchar_t* folded;
    } cases[] = {
        {L"a.txt", L"A.TXT"},
        {L"@[`{", L"@[`{"},
        {L"\u00e9clair.txt", L"\u00c9CLAIR.TXT"},
        {L"\u03c9mega", L"\u03a9MEGA"},
        {L"", L""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.folded, store::FoldName(c.name)) << Narrow(c.name);
}

TEST_F(StoreSemantics, ChildrenListProjectsFirstThenFilesByNameIgnoringCase)
{
    // Added out of order on purpose, as are the two projects below, so that the order of creation
    // cannot pass for the sorted one.
    for (const wchar_t* name : {L"b.txt", L"C.txt", L"A2.txt"}) {
        WriteText(folder_ / std::wstring(L"src\\") + name, "x");
        admin_->Add(web_.id, (folder_ / std::wstring(L"src\\") + name).c_str(), L"", 0);
    }
    admin_->NewSubproject(web_.id, L"zeta", L"");
    admin_->NewSubproject(web_.id, L"Alpha", L"");
    std::vector<std::wstring> names;
    for (const ItemInfo& c : bob_->Children(web_.id))
        names.push_back(c.name);
    // Upper case first would give A2.txt, C.txt, a.txt, b.txt. Ignoring case, a.txt stands before
    // A2.txt because the dot (0x2E) sorts before the 2 (0x32).
    std::vector<std::wstring> expected = {L"Alpha", L"zeta", L"a.txt", L"A2.txt", L"b.txt", L"C.txt"};
    EXPECT_EQ(expected, names);
    EXPECT_EQ(L"$/Web/zeta", bob_->Children(web_.id)[1].spec);
    EXPECT_STORE_ERROR(bob_->Children(file_.id), ErrorCode::NotAProject, L"$/Web/a.txt is a file, not a project.");
}

// The listing a collection is made of names the same children as Children,
// below the top project and deeper, and stays as it was when taken.
TEST_F(StoreSemantics, AListingNamesWhatChildrenGivesAsOfWhenItWasTaken)
{
    admin_->NewSubproject(web_.id, L"Alpha", L"");
    WriteText(folder_ / L"src\\B.txt", "x");
    admin_->Add(web_.id, (folder_ / L"src\\B.txt").c_str(), L"", 0);
    // The root is asked too because its spec already ends in a slash: a child there is $/Web,
    // while one level down a slash has to be put between, as in $/Web/Alpha.
    for (store::ItemId project : {store::kRootId, web_.id}) {
        SCOPED_TRACE(testing::Message() << "project " << project);
        const std::vector<ItemInfo> children = bob_->Children(project);
        const store::ChildListing listing = bob_->ListChildren(project);
        EXPECT_EQ(bob_->Item(project).spec, listing.ProjectSpec());
        // Asserted, since the loop uses the same index for both lists.
        ASSERT_EQ(children.size(), listing.Count());
        for (size_t i = 0; i < children.size(); ++i) {
            EXPECT_EQ(children[i].id, listing.Id(i));
            EXPECT_EQ(children[i].type, listing.Type(i));
            EXPECT_EQ(children[i].name, listing.Name(i));
            EXPECT_EQ(children[i].spec, listing.SpecOf(i));
        }
    }

    // Web holds Alpha, a.txt and B.txt at this point. The listing must still count 3 after c.txt
    // is added, while a new one counts 4.
    const store::ChildListing before = bob_->ListChildren(web_.id);
    WriteText(folder_ / L"src\\c.txt", "x");
    admin_->Add(web_.id, (folder_ / L"src\\c.txt").c_str(), L"", 0);
    EXPECT_EQ(3u, before.Count());
    EXPECT_EQ(4u, bob_->ListChildren(web_.id).Count());
    EXPECT_STORE_ERROR(bob_->ListChildren(file_.id), ErrorCode::NotAProject, L"$/Web/a.txt is a file, not a project.");
}

// A project without a folder of its own takes the nearest one set above it and adds the project
// names in between.
TEST_F(StoreSemantics, WorkingFoldersAreInheritedPerUser)
{
    ItemInfo deep = admin_->NewSubproject(web_.id, L"Deep", L"");
    EXPECT_EQ(folder_ / L"alice\\Web\\Deep", alice_->LocalSpec(deep.id));
    EXPECT_EQ(AliceFile(), alice_->LocalSpec(file_.id));
    // Alice's folder on Web now wins over the one on the root for Web and what lies below it, and
    // Bob's paths stay as they were. The backslash at the end must not be doubled in the results.
    alice_->SetWorkingFolder(web_.id, folder_ / L"site\\");
    EXPECT_EQ(folder_ / L"site\\Deep", alice_->LocalSpec(deep.id));
    EXPECT_EQ(folder_ / L"site\\a.txt", alice_->LocalSpec(file_.id));
    EXPECT_EQ(folder_ / L"bob\\Web\\a.txt", bob_->LocalSpec(file_.id));
    // Admin has no folder on any level. For a file the message names its project as well, because
    // the folder has to be set there.
    EXPECT_STORE_ERROR(admin_->LocalSpec(deep.id), ErrorCode::NoWorkingFolder, L"No working folder is set for $/Web/Deep.");
    EXPECT_STORE_ERROR(admin_->LocalSpec(file_.id), ErrorCode::NoWorkingFolder, L"$/Web, the project of $/Web/a.txt");
}

// Follows one file through a whole round and looks at each step from both sides, because the state
// depends on who asks.
TEST_F(StoreSemantics, CheckoutCheckinCycle)
{
    // A null local path stands for the file's place in the user's working folder.
    alice_->Checkout(file_.id, L"fixing", nullptr, 0);
    EXPECT_EQ("one", ReadText(AliceFile()));
    EXPECT_FALSE(IsReadOnly(AliceFile()));
    ItemInfo seenByAlice = alice_->Item(file_.id);
    ItemInfo seenByBob = bob_->Item(file_.id);
    EXPECT_EQ(CheckoutState::ThisUser, seenByAlice.checkoutState);
    EXPECT_EQ(CheckoutState::OtherUser, seenByBob.checkoutState);
    ASSERT_EQ(1u, seenByBob.checkouts.size());
    EXPECT_EQ(L"Alice", seenByBob.checkouts[0].user);
    EXPECT_EQ(AliceFile(), seenByBob.checkouts[0].localPath);
    EXPECT_EQ(L"fixing", seenByBob.checkouts[0].comment);
    EXPECT_GT(seenByBob.checkouts[0].date, 40000.0);

    // The three refusals differ by who asks: another user cannot check out, another user cannot
    // check in, and the holder cannot check out a second time.
    EXPECT_STORE_ERROR(bob_->Checkout(file_.id, L"", nullptr, 0), ErrorCode::CheckedOut, L"$/Web/a.txt is checked out by Alice.");
    EXPECT_STORE_ERROR(bob_->Checkin(file_.id, L"", nullptr, 0), ErrorCode::NotCheckedOut, L"checked out by Alice, not by you");
    EXPECT_STORE_ERROR(alice_->Checkout(file_.id, L"", nullptr, 0), ErrorCode::CheckedOut, L"by you already");

    WriteText(AliceFile(), "two");
    alice_->Checkin(file_.id, L"second", nullptr, 0);
    ItemInfo after = bob_->Item(file_.id);
    EXPECT_EQ(2, after.versionNumber);
    // Nobody holds the file any more, and the local copy is read-only again, as after a get
    // without flags.
    EXPECT_EQ(CheckoutState::None, after.checkoutState);
    EXPECT_TRUE(IsReadOnly(AliceFile()));
    // Versions come newest first, so the front is the one just checked in.
    store::VersionInfo v = bob_->Versions(file_.id, 0).front();
    EXPECT_EQ(2, v.number);
    EXPECT_EQ(L"Alice", v.user);
    EXPECT_EQ(L"Checked in $/Web/a.txt", v.action);
    EXPECT_EQ(L"second", v.comment);
    // With nobody holding the file the code is the same as for Bob's attempt above, but the text
    // names no user.
    EXPECT_STORE_ERROR(alice_->Checkin(file_.id, L"", nullptr, 0), ErrorCode::NotCheckedOut, L"$/Web/a.txt is not checked out.");
}

// KeepYes commits version 2 and leaves the file checked out and writable, which is why the second
// check-in needs no check-out before it. UserRoNo ends the check-out but leaves the copy writable.
TEST_F(StoreSemantics, CheckinFlagsKeepAndWritable)
{
    alice_->Checkout(file_.id, L"", nullptr, 0);
    WriteText(AliceFile(), "two");
    alice_->Checkin(file_.id, L"kept", nullptr, store::flags::KeepYes);
    EXPECT_EQ(CheckoutState::ThisUser, alice_->Item(file_.id).checkoutState);
    EXPECT_FALSE(IsReadOnly(AliceFile()));
    WriteText(AliceFile(), "three");
    alice_->Checkin(file_.id, L"done", nullptr, store::flags::UserRoNo);
    EXPECT_EQ(3, alice_->Item(file_.id).versionNumber);
    EXPECT_EQ(CheckoutState::None, alice_->Item(file_.id).checkoutState);
    EXPECT_FALSE(IsReadOnly(AliceFile()));
}

// Undo replaces the edited copy with the stored content, makes it read-only and adds no version.
// Bob's refused attempt comes first and must leave Alice's check-out in place for hers to work.
TEST_F(StoreSemantics, UndoCheckoutPutsTheLatestVersionBack)
{
    alice_->Checkout(file_.id, L"", nullptr, 0);
    WriteText(AliceFile(), "scratch");
    EXPECT_STORE_ERROR(bob_->UndoCheckout(file_.id, nullptr, 0), ErrorCode::NotCheckedOut, L"not by you");
    alice_->UndoCheckout(file_.id, nullptr, 0);
    EXPECT_EQ("one", ReadText(AliceFile()));
    EXPECT_TRUE(IsReadOnly(AliceFile()));
    EXPECT_EQ(1, bob_->Item(file_.id).versionNumber);
    EXPECT_EQ(CheckoutState::None, bob_->Item(file_.id).checkoutState);
}

TEST_F(StoreSemantics, GetWritesAnyVersionAndGuardsWritableCopies)
{
    alice_->Checkout(file_.id, L"", nullptr, 0);
    WriteText(AliceFile(), "two");
    alice_->Checkin(file_.id, L"", nullptr, 0);
    // Neither got nor got\deep exists yet, so the get has to create them. The folder got is used
    // again at the end, as a target that is a folder.
    std::wstring target = folder_ / L"got\\deep\\a.txt";
    EXPECT_EQ(target, bob_->Get(file_.id, 1, target.c_str(), 0));
    EXPECT_EQ("one", ReadText(target));
    EXPECT_TRUE(IsReadOnly(target));
    // Version 0 asks for the latest version, here "two", and the null path for Bob's working
    // folder. The returned path is the file that was written.
    EXPECT_EQ(folder_ / L"bob\\Web\\a.txt", bob_->Get(file_.id, 0, nullptr, store::flags::UserRoNo));
    EXPECT_EQ("two", ReadText(folder_ / L"bob\\Web\\a.txt"));
    // The copy is writable now; Bob edits it. Get refuses to overwrite it.
    WriteText(folder_ / L"bob\\Web\\a.txt", "local edit");
    // Without a replace flag a writable copy with other content is an error whose text names the
    // flag to use. RepSkip leaves the copy alone without an error, and RepReplace overwrites it.
    EXPECT_STORE_ERROR(bob_->Get(file_.id, 1, nullptr, 0), ErrorCode::WritableCopy, L"VSSFLAG_REPREPLACE");
    EXPECT_EQ("local edit", ReadText(folder_ / L"bob\\Web\\a.txt"));
    bob_->Get(file_.id, 1, nullptr, store::flags::RepSkip);
    EXPECT_EQ("local edit", ReadText(folder_ / L"bob\\Web\\a.txt"));
    bob_->Get(file_.id, 1, nullptr, store::flags::RepReplace);
    EXPECT_EQ("one", ReadText(folder_ / L"bob\\Web\\a.txt"));
    // The file has two versions, so 3 is the first number past the end.
    EXPECT_STORE_ERROR(bob_->Get(file_.id, 3, nullptr, 0), ErrorCode::NotFound, L"Version 3 of $/Web/a.txt was not found.");
    // A folder as the target means the file of that name in it.
    EXPECT_EQ(folder_ / L"got\\a.txt", bob_->Get(file_.id, 2, (folder_ / L"got").c_str(), 0));
    EXPECT_EQ("two", ReadText(folder_ / L"got\\a.txt"));
}

// A version of a project stands for a moment in its history, so its files are written as they were
// then and not as they are now.
TEST_F(StoreSemantics, ProjectGetWritesItsFilesAsTheyStoodAtThatVersion)
{
    ItemInfo sub = admin_->NewSubproject(web_.id, L"Sub", L"");
    WriteText(folder_ / L"src\\s.txt", "sub file");
    admin_->Add(sub.id, (folder_ / L"src\\s.txt").c_str(), L"", 0);
    // Taken after Sub was added and before a.txt changes and late.txt arrives; both later changes
    // must be absent from the old get.
    long webVersion = admin_->Item(web_.id).versionNumber;
    alice_->Checkout(file_.id, L"", nullptr, 0);
    WriteText(AliceFile(), "two");
    alice_->Checkin(file_.id, L"", nullptr, 0);
    WriteText(folder_ / L"src\\late.txt", "late");
    admin_->Add(web_.id, (folder_ / L"src\\late.txt").c_str(), L"", 0);

    std::wstring old = folder_ / L"old";
    bob_->Get(web_.id, webVersion, old.c_str(), 0);
    EXPECT_EQ("one", ReadText(old + L"\\a.txt"));
    // ReadText gives an empty text for a file that is not there. None of these files is stored
    // empty, so the empty text shows that nothing was written.
    EXPECT_EQ("", ReadText(old + L"\\late.txt"));
    EXPECT_EQ("", ReadText(old + L"\\Sub\\s.txt"));   // no recursion asked
    std::wstring now = folder_ / L"now";
    // Version 0 with recursion brings the latest state, including the file in Sub that the first
    // get left out.
    bob_->Get(web_.id, 0, now.c_str(), store::flags::RecursYes);
    EXPECT_EQ("two", ReadText(now + L"\\a.txt"));
    EXPECT_EQ("late", ReadText(now + L"\\late.txt"));
    EXPECT_EQ("sub file", ReadText(now + L"\\Sub\\s.txt"));
}

namespace {

FILETIME LastWrite(const std::wstring& path)
{
    // Zeroed so that a failed call gives time zero, which lies in 1601. IsOld then answers false
    // instead of taking a missing copy for an untouched one.
    WIN32_FILE_ATTRIBUTE_DATA data = {};
    EXPECT_TRUE(GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) << Narrow(path);
    return data.ftLastWriteTime;
}

// Sets a copy's time to 1 January 2001, so that any write shows.
void MakeOld(const std::wstring& path)
{
    // Asking for the right to write attributes alone also works on a read-only file, where opening
    // it for writing its data would be refused. Most copies dated here are read-only.
    HANDLE h = CreateFileW(path.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, h) << Narrow(path);
    // The fields are year, month, day of the week, day and hour, so this is Monday the 1st at
    // noon. The conversion ignores the day of the week.
    SYSTEMTIME st = {2001, 1, 1, 1, 12, 0, 0, 0};
    FILETIME old;
    SystemTimeToFileTime(&st, &old);
    // The two null times, creation and last access, are left as they are.
    EXPECT_TRUE(SetFileTime(h, nullptr, nullptr, &old));
    CloseHandle(h);
}

// The year is enough: a copy written during the test gets the current date. Setting and reading
// both use UTC, so the local time zone plays no part.
bool IsOld(const std::wstring& path)
{
    SYSTEMTIME st = {};
    FILETIME t = LastWrite(path);
    FileTimeToSystemTime(&t, &st);
    return st.wYear == 2001;
}

// Gives bare names in code unit order, so capitals stand before small letters: B.TXT, Sub, a.txt.
// Names that begin with a dot are left out, which covers the entries for the folder itself and its
// parent.
std::vector<std::wstring> NamesIn(const std::wstring& folder)
{
    std::vector<std::wstring> names;
    WIN32_FIND_DATAW found;
    HANDLE h = FindFirstFileW((folder + L"\\*").c_str(), &found);
    if (h == INVALID_HANDLE_VALUE)
        return names;
    do {
        if (found.cFileName[0] != L'.')
            names.push_back(found.cFileName);
    } while (FindNextFileW(h, &found));
    FindClose(h);
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace

// The time of each copy is set back before a get, and a copy that has kept the old time afterwards
// was not written. The steps build on one another, each starting from what the last one left in
// the folder.
TEST_F(StoreSemantics, GetLatestLeavesUpToDateCopiesUntouched)
{
    ItemInfo sub = admin_->NewSubproject(web_.id, L"Sub", L"");
    WriteText(folder_ / L"src\\b.txt", "bee");
    ItemInfo b = admin_->Add(web_.id, (folder_ / L"src\\b.txt").c_str(), L"", 0);
    WriteText(folder_ / L"src\\s.txt", "sub file");
    admin_->Add(sub.id, (folder_ / L"src\\s.txt").c_str(), L"", 0);
    TempFolder host(L"sem-case", BuildTestFolder());   // where names may differ only in case
    const std::wstring out = host / L"out";
    // The order matters below: 0 is a.txt, 1 is b.txt and 2 is the file in Sub.
    const std::vector<std::wstring> copies = {out + L"\\a.txt", out + L"\\b.txt", out + L"\\Sub\\s.txt"};
    bob_->Get(web_.id, 0, out.c_str(), store::flags::RecursYes);
    for (const std::wstring& copy : copies)
        MakeOld(copy);

    // Every copy up to date: none is written, read-only or not.
    bob_->Get(web_.id, 0, out.c_str(), store::flags::RecursYes);
    for (const std::wstring& copy : copies) {
        EXPECT_TRUE(IsOld(copy)) << Narrow(copy) << " was written again";
        EXPECT_TRUE(IsReadOnly(copy)) << Narrow(copy);
    }

    // Changed elsewhere, and a stale copy of the same size: only those two
    // are written.
    alice_->Checkout(file_.id, L"", nullptr, 0);
    WriteText(AliceFile(), "two, longer");
    alice_->Checkin(file_.id, L"", nullptr, 0);
    // "BEE" is as long as "bee", and the copy is made read-only and old again, so size, attribute
    // and time give no hint. The content has to be compared to find it stale. The attribute is
    // cleared first because a read-only file cannot be opened for writing.
    SetFileAttributesW(copies[1].c_str(), FILE_ATTRIBUTE_NORMAL);
    WriteText(copies[1], "BEE");
    SetFileAttributesW(copies[1].c_str(), FILE_ATTRIBUTE_READONLY);
    MakeOld(copies[1]);
    bob_->Get(web_.id, 0, out.c_str(), store::flags::RecursYes);
    EXPECT_EQ("two, longer", ReadText(copies[0]));
    EXPECT_FALSE(IsOld(copies[0]));
    EXPECT_EQ("bee", ReadText(copies[1]));
    EXPECT_FALSE(IsOld(copies[1]));
    EXPECT_TRUE(IsOld(copies[2]));

    // Writable and up to date: left alone even without a replace flag; a
    // read-only one asked writable only changes its attribute.
    SetFileAttributesW(copies[2].c_str(), FILE_ATTRIBUTE_NORMAL);
    // The get before this wrote a.txt again and gave it a new time. It is set back here so that
    // changing the attribute can be told from writing the content.
    MakeOld(copies[0]);
    bob_->Get(web_.id, 0, out.c_str(), store::flags::RecursYes | store::flags::UserRoNo);
    EXPECT_TRUE(IsOld(copies[2]));
    EXPECT_FALSE(IsReadOnly(copies[2]));
    EXPECT_TRUE(IsOld(copies[0]));
    EXPECT_FALSE(IsReadOnly(copies[0]));

    // A copy named in another case is the same copy: written under its own
    // name, never beside it.
    const std::wstring upper = out + L"\\B.TXT";
    SetFileAttributesW(copies[1].c_str(), FILE_ATTRIBUTE_NORMAL);
    store::SystemPaths asWritten;
    // The rename changes nothing but the case. In a folder that keeps b.txt and B.TXT apart, a get
    // that wrote to the stored spelling would leave both, and NamesIn would list a fourth name.
    ASSERT_TRUE(MoveFileW(asWritten.For(copies[1]).c_str(), asWritten.For(upper).c_str())) << GetLastError();
    ASSERT_EQ((std::vector<std::wstring>{L"B.TXT", L"Sub", L"a.txt"}), NamesIn(out));
    // Stale content makes the next get write something, and the read-only attribute lets it do so
    // without a replace flag.
    WriteText(upper, "stale");
    SetFileAttributesW(upper.c_str(), FILE_ATTRIBUTE_READONLY);
    bob_->Get(web_.id, 0, out.c_str(), store::flags::RecursYes);
    EXPECT_EQ((std::vector<std::wstring>{L"B.TXT", L"Sub", L"a.txt"}), NamesIn(out));
    EXPECT_EQ("bee", ReadText(upper));
    EXPECT_EQ(b.spec, L"$/Web/b.txt");
}

// Whether a copy holds `expected` (compared without the line diff a failed
// EXPECT_EQ prints, which runs out of memory on contents this large).
testing::AssertionResult Holds(const std::wstring& path, const std::string& expected)
{
    const std::string text = ReadText(path);
    if (text == expected)
        return testing::AssertionSuccess();
    // Finds the first byte that differs. When one content is the beginning of the other, this is
    // the length of the shorter: for "ab" against "abc" it is 2.
    size_t at = 0;
    while (at < text.size() && at < expected.size() && text[at] == expected[at])
        ++at;
    return testing::AssertionFailure() << Narrow(path) << " holds " << text.size() << " bytes, " << expected.size()
                                       << " expected; they differ from byte " << at;
}

// Text of `size` bytes whose lines name `tag` (a content of its own).
std::string Lines(const std::string& tag, size_t size)
{
    std::string text;
    // The loop passes the wanted size by less than one line before the cut, and the extra room
    // keeps short lines from forcing a new allocation.
    text.reserve(size + 64);
    for (int i = 0; text.size() < size; ++i)
        text += tag + " line " + std::to_string(i) + "\r\n";
    // Cuts the last line to reach the exact size. The running number makes each line different, so
    // parts that were swapped, repeated or lost would show in a comparison.
    text.resize(size);
    return text;
}

// A large content goes in and out part by part (it spans several parts and
// ends in the middle of one): it comes out whole, the same content checked
// in again adds no file, a damaged one never reaches a copy, and nothing is
// left in data\staging.
TEST_F(StoreSemantics, LargeContentsCheckInAndOutInParts)
{
    // That makes 3158073 bytes.
    const std::string big = Lines("large file", 3 * 1024 * 1024 + 12345);
    const std::wstring src = folder_ / L"src\\big.bin";
    WriteText(src, big);
    ItemInfo file = admin_->Add(web_.id, src.c_str(), L"", 0);
    const std::wstring out = folder_ / L"out\\big.bin";
    admin_->Get(file.id, 0, out.c_str(), 0);
    EXPECT_TRUE(Holds(out, big));

    // A new version, then the same content again.
    admin_->Checkout(file.id, L"", src.c_str(), 0);
    // The 21 characters put in front move all the old bytes along, so the content differs from the
    // first version throughout and not just at its start.
    const std::string second = "changed at the start " + big;
    WriteText(src, second);
    // Kept checked out so that the same content can be checked in again at once. The list of
    // stored files is taken between the two, and the second check-in must add version 3 without
    // adding a file.
    admin_->Checkin(file.id, L"", src.c_str(), store::flags::KeepYes);
    const std::vector<std::wstring> blobs = DataFiles(L"blobs");
    admin_->Checkin(file.id, L"", src.c_str(), 0);
    EXPECT_EQ(3, admin_->Item(file.id).versionNumber);
    EXPECT_EQ(blobs, DataFiles(L"blobs"));
    // Staging is empty once the calls have returned; DataFiles walks its subfolders as well.
    EXPECT_EQ(std::vector<std::wstring>(), DataFiles(L"staging"));
    admin_->Get(file.id, 0, out.c_str(), 0);
    EXPECT_TRUE(Holds(out, second));
    admin_->Get(file.id, 1, out.c_str(), 0);
    EXPECT_TRUE(Holds(out, big));
    EXPECT_TRUE(db_->Check().empty());

    // One byte of the stored first version changed: the get fails, naming
    // the content, and writes no copy.
    db_->Checkpoint();
    // The name of a stored content comes from its SHA-256, so the test can work out the path from
    // the bytes alone.
    const std::wstring first = folder_ / (L"db\\data\\" + store::BlobPath(store::Sha256(
                                                                  reinterpret_cast<const std::uint8_t*>(big.data()), big.size())));
    // Confirms that this is the right file and that it holds the plain bytes before it is changed;
    // otherwise the error expected below could come from something else.
    ASSERT_TRUE(Holds(first, big));
    std::string changed = big;
    // One bit is flipped at byte 2097159, past the first two megabytes, and the size stays the
    // same. The damage turns up only after much of the content has been read, which tests that no
    // partly written copy is left.
    changed[2 * 1024 * 1024 + 7] ^= 1;
    SetFileAttributesW(first.c_str(), FILE_ATTRIBUTE_NORMAL);
    WriteText(first, changed);
    const std::wstring other = folder_ / L"out\\other.bin";
    EXPECT_STORE_ERROR(admin_->Get(file.id, 1, other.c_str(), 0), ErrorCode::Damaged, L"fails its checksum");
    EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesW(other.c_str()));
    const std::vector<store::CheckFinding> findings = db_->Check();
    // Exactly one finding: the other contents are intact, and the damaged one is reported once
    // with its full path.
    ASSERT_EQ(1u, findings.size());
    EXPECT_EQ(first + L" is damaged: the stored content fails its checksum.", findings[0].what);
}

// A large content whose file is there already is taken as held only when
// that file holds it: one left torn or cut short by a change that never
// committed is replaced by the copy just staged.
TEST_F(StoreSemantics, AContentsFileFoundInPlaceIsComparedBeforeItIsTrusted)
{
    // The content has 2098151 bytes. The first case plants a file of that size, the second one of
    // 1998151, and both hold zeros from byte 1048576 on. The first cannot be told from the real
    // content by its size.
    const struct {
        const char* name;
        size_t cut;   // bytes the planted file lacks
    } cases[] = {{"the same size, other bytes", 0}, {"cut short", 100000}};
    int round = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The round number goes into the text so that the second round has a content, and so a
        // stored file, of its own. It is raised just after, once the source file has been named
        // with it.
        const std::string content = Lines("planted " + std::to_string(round), 2 * 1024 * 1024 + 999);
        const std::wstring src = folder_ / (L"src\\planted" + std::to_wstring(round++) + L".bin");
        const std::wstring planted = folder_ / (L"db\\data\\" + store::BlobPath(store::Sha256(
                                                                        reinterpret_cast<const std::uint8_t*>(content.data()),
                                                                        content.size())));
        std::string torn = content.substr(0, content.size() - c.cut);
        std::fill(torn.begin() + 1024 * 1024, torn.end(), '\0');
        // The file is planted before the store has had a reason to create this subfolder. When the
        // folder is there already the call fails and changes nothing.
        CreateDirectoryW(planted.substr(0, planted.find_last_of(L'\\')).c_str(), nullptr);
        WriteText(planted, torn);
        WriteText(src, content);
        ItemInfo file = admin_->Add(web_.id, src.c_str(), L"", 0);
        // Checked in the store's own folder first: the add must have replaced the planted file,
        // not just recorded the content as held.
        EXPECT_TRUE(Holds(planted, content));
        const std::wstring out = folder_ / L"out\\planted.bin";
        // Both rounds write to the same path and leave it writable, so the second needs leave to
        // replace it.
        admin_->Get(file.id, 0, out.c_str(), store::flags::RepReplace | store::flags::UserRoNo);
        EXPECT_TRUE(Holds(out, content));
        EXPECT_EQ(std::vector<std::wstring>(), DataFiles(L"staging"));
    }
    EXPECT_TRUE(db_->Check().empty());
}

// A check in of several large copies that fails on the second, after the
// first was staged: the call fails naming that copy, nothing is left in
// data\staging or data\blobs, and every file stays as it was.
TEST_F(StoreSemantics, ACheckInThatFailsHalfWayLeavesNothingBehind)
{
    // Kept in memory to compare with what the store still gives after the failed call.
    const std::string old1 = Lines("first", 1500 * 1024), old2 = Lines("second", 1500 * 1024);
    WriteText(folder_ / L"src\\one.bin", old1);
    WriteText(folder_ / L"src\\two.bin", old2);
    ItemInfo one = admin_->Add(web_.id, (folder_ / L"src\\one.bin").c_str(), L"", 0);
    ItemInfo two = admin_->Add(web_.id, (folder_ / L"src\\two.bin").c_str(), L"", 0);
    // Takes all files of Web for Alice and puts the two large ones in her working folder, where
    // they are changed next. The longer contents are new to the store, so a file left behind would
    // show in the list taken below.
    alice_->Checkout(web_.id, L"", nullptr, store::flags::RecursYes);
    WriteText(folder_ / L"alice\\Web\\one.bin", Lines("first, changed", 2500 * 1024));
    WriteText(folder_ / L"alice\\Web\\two.bin", Lines("second, changed", 2500 * 1024));
    const std::vector<std::wstring> blobs = DataFiles(L"blobs");

    // Another program holds the second copy open, sharing nothing: the
    // first copy has been staged by the time its opening fails.
    HANDLE holder = CreateFileW((folder_ / L"alice\\Web\\two.bin").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, holder);
    // The text must name two.bin, the copy that could not be opened, and not the project the call
    // was made on.
    EXPECT_STORE_ERROR(alice_->Checkin(web_.id, L"both", nullptr, store::flags::RecursYes), ErrorCode::LocalFile,
                       L"two.bin");
    // Closed before the checks, so that the repeated check-in at the end can read the copy.
    CloseHandle(holder);

    EXPECT_EQ(std::vector<std::wstring>(), DataFiles(L"staging"));
    EXPECT_EQ(blobs, DataFiles(L"blobs"));
    for (const ItemInfo& f : {one, two}) {
        ItemInfo now = bob_->Item(f.id);
        EXPECT_EQ(1, now.versionNumber) << Narrow(f.name);
        // Seen by Bob, the files must still be out to Alice, and her copies still writable, so she
        // can simply try again.
        EXPECT_EQ(CheckoutState::OtherUser, now.checkoutState) << Narrow(f.name);
        EXPECT_FALSE(IsReadOnly(folder_ / (L"alice\\Web\\" + f.name))) << Narrow(f.name);
    }
    // The path bob1 does not exist, so it is taken as the name of the file to write and not as a
    // folder.
    EXPECT_TRUE(Holds(bob_->Get(one.id, 0, (folder_ / L"bob1").c_str(), 0), old1));
    EXPECT_TRUE(db_->Check().empty());

    // The same call succeeds once the file is free, with no repair in between.
    alice_->Checkin(web_.id, L"both", nullptr, store::flags::RecursYes);
    EXPECT_EQ(2, bob_->Item(two.id).versionNumber);
    EXPECT_TRUE(Holds(bob_->Get(two.id, 0, (folder_ / L"bob2").c_str(), 0), Lines("second, changed", 2500 * 1024)));
    EXPECT_EQ(std::vector<std::wstring>(), DataFiles(L"staging"));
}

// A file's history holds its creation, check-ins and labels. A project's holds its own records
// and, unless HistIgnoreFiles is given, those of its files mixed in by age.
TEST_F(StoreSemantics, HistoryNewestFirstAndProjectsOwnRecords)
{
    alice_->Checkout(file_.id, L"", nullptr, 0);
    WriteText(AliceFile(), "two");
    alice_->Checkin(file_.id, L"second", nullptr, 0);
    admin_->Label(file_.id, L"Release 1", L"shipped");
    std::vector<store::VersionInfo> file = bob_->Versions(file_.id, 0);
    // Three records: the creation, Alice's check-in and the label, which takes a version number
    // although the content did not change.
    ASSERT_EQ(3u, file.size());
    EXPECT_EQ(3, file[0].number);
    EXPECT_EQ(L"Release 1", file[0].label);
    EXPECT_EQ(L"shipped", file[0].comment);
    EXPECT_EQ(2, file[1].number);
    EXPECT_EQ(1, file[2].number);
    EXPECT_EQ(L"Created", file[2].action);
    EXPECT_EQ(L"first", file[2].comment);
    EXPECT_EQ(L"Alice", bob_->Version(file_.id, 2).user);
    EXPECT_STORE_ERROR(bob_->Version(file_.id, 4), ErrorCode::NotFound, L"Version 4 of $/Web/a.txt");

    std::vector<store::VersionInfo> own = bob_->Versions(web_.id, store::flags::HistIgnoreFiles);
    // The project's own two records are its creation and the adding of a.txt; the check-in and the
    // label of the file do not count here.
    ASSERT_EQ(2u, own.size());
    EXPECT_EQ(L"Added a.txt", own[0].action);
    EXPECT_EQ(L"Created", own[1].action);
    std::vector<store::VersionInfo> all = bob_->Versions(web_.id, 0);
    // The two own records and the three of a.txt. After the label, the check-in and the add, what
    // remains is the creation of a.txt and, oldest of all, that of the project.
    ASSERT_EQ(5u, all.size());
    EXPECT_EQ(L"$/Web/a.txt", all[0].spec);
    EXPECT_EQ(L"Release 1", all[0].label);
    EXPECT_EQ(L"Checked in $/Web/a.txt", all[1].action);
    EXPECT_EQ(L"Added a.txt", all[2].action);   // the project's record of the add comes first
    EXPECT_EQ(L"$/Web", all[2].spec);
    EXPECT_EQ(L"Created", all[4].action);
}

// Web is at version 2 from the fixture, so the label becomes version 3. Spaces around its text are
// kept as typed.
TEST_F(StoreSemantics, LabelTakesTheNextNumberAndNeedsAName)
{
    admin_->Label(web_.id, L"  spaced  ", L"");
    ItemInfo web = bob_->Item(web_.id);
    EXPECT_EQ(3, web.versionNumber);
    EXPECT_EQ(L"  spaced  ", bob_->Version(web_.id, 3).label);
    EXPECT_STORE_ERROR(admin_->Label(web_.id, L"", L""), ErrorCode::InvalidArgument, L"The label is empty");
    EXPECT_STORE_ERROR(admin_->Label(web_.id, nullptr, L""), ErrorCode::InvalidArgument, L"The label is empty");
    // The two refused labels have used up no number.
    EXPECT_EQ(3, bob_->Item(web_.id).versionNumber);
    ItemInfo labelled = bob_->ItemAtVersion(file_.id, 1);
    EXPECT_EQ(1, labelled.versionNumber);
    // Get takes 0 as the latest version; ItemAtVersion does not, and reports it as not found.
    EXPECT_STORE_ERROR(bob_->ItemAtVersion(file_.id, 0), ErrorCode::NotFound, L"Version 0 of $/Web/a.txt");
}

// Runs names through the rules for what a project may hold. The refusals and the accepted names
// share one project, so that counting its children at the end shows whether a refused call left
// something behind.
TEST_F(StoreSemantics, AddAndNewSubprojectRefuseDuplicatesAndBadNames)
{
    // In a folder of its own, because on a disk that ignores case it would otherwise be the same
    // file as src\a.txt.
    WriteText(folder_ / L"src2\\A.TXT", "dup");
    EXPECT_STORE_ERROR(admin_->Add(web_.id, (folder_ / L"src2\\A.TXT").c_str(), L"", 0), ErrorCode::AlreadyExists,
                       L"$/Web/a.txt already exists.");
    // Projects and files share one set of names, so a project cannot take the name of a file
    // either. The message gives the stored spelling, not the one typed.
    EXPECT_STORE_ERROR(admin_->NewSubproject(web_.id, L"A.txt", L""), ErrorCode::AlreadyExists, L"$/Web/a.txt already exists.");
    EXPECT_STORE_ERROR(admin_->Add(web_.id, L"", L"", 0), ErrorCode::InvalidArgument, L"No local file");
    EXPECT_STORE_ERROR(admin_->Add(web_.id, (folder_ / L"missing.txt").c_str(), L"", 0), ErrorCode::LocalFile, L"missing.txt");
    EXPECT_STORE_ERROR(admin_->Add(file_.id, (folder_ / L"src2\\A.TXT").c_str(), L"", 0), ErrorCode::NotAProject, L"not a project");

    struct Case {
        std::wstring name;
        const wchar_t* reason;
    };
    // Each name breaks a rule and is paired with a piece of the message that proves which rule
    // refused it. Device names count in any case, with an extension and with a space before it.
    // The lone half of a surrogate pair is put together from parts because a literal cannot hold
    // it. U+E0041 takes two wchar_t units in Windows, yet has to be reported as one character.
    const Case cases[] = {
        {L"", L"empty"},           {L".", L"not allowed"},         {L"..", L"not allowed"},
        {L"a/b", L"'/'"},          {L"a\\b", L"'\\'"},             {L"a:b", L"':'"},
        {L"a*b", L"'*'"},          {L"a?b", L"'?'"},               {L"a\"b", L"'\"'"},
        {L"a<b", L"'<'"},          {L"a>b", L"'>'"},               {L"a|b", L"'|'"},
        {L"tab\there", L"control"}, {std::wstring(260, L'n'), L"longer than 259"},
        {L"CON", L"device"},       {L"nul.txt", L"device"},        {L"Com1", L"device"},
        {L"lpt9.log", L"device"},  {L"COM\u00B9", L"device"},    {L"con .txt", L"device"},
        {L"Dup.", L"ends in a dot"}, {L"Dup ", L"ends in a space"}, {L"a.b..", L"ends in a dot"},
        {L"...", L"only of dots and spaces"}, {L". .", L"only of dots and spaces"}, {L" ", L"only of dots and spaces"},
        {L"report\u202Etxt.bat", L"U+202E, a control that changes the direction"},
        {L"a\u202Ab", L"U+202A"}, {L"a\u2066b", L"U+2066"}, {L"a\u2069b", L"U+2069"},
        {L"a\u200Eb", L"U+200E"}, {L"a\u200Fb", L"U+200F"}, {L"a\u061Cb", L"U+061C"},
        {L"a\u200Bb", L"U+200B, an invisible formatting character"}, {L"a\u200Db", L"U+200D"},
        {L"a\u2060b", L"U+2060"}, {L"\uFEFFa", L"U+FEFF"}, {L"a\u00ADb", L"U+00AD"},
        {L"a\U000E0041b", L"U+E0041"}, {std::wstring(L"a") + wchar_t(0xD800) + L"b", L"U+D800"},
        {L"a\u007Fb", L"control character (U+007F)"}, {L"a\u0085b", L"control character (U+0085)"},
        {L"a\u009Fb", L"control"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Narrow(c.name));
        EXPECT_STORE_ERROR(admin_->NewSubproject(web_.id, c.name.c_str(), L""), ErrorCode::BadName, c.reason);
    }
    // A message shows an invisible character by its code, never as its effect.
    EXPECT_STORE_ERROR(admin_->NewSubproject(web_.id, L"report\u202Etxt.bat", L""), ErrorCode::BadName,
                       L"The name report[U+202E]txt.bat contains");
    // The same rule has to hold when the name comes from a file on disk instead of an argument.
    WriteText(folder_ / L"src2\\report\u202Etxt.bat", "run me");
    EXPECT_STORE_ERROR(admin_->Add(web_.id, (folder_ / L"src2\\report\u202Etxt.bat").c_str(), L"", 0), ErrorCode::BadName,
                       L"U+202E");
    // The longest name allowed; the list above has one of 260 characters, one too many. The next
    // name begins with CON but is no device.
    EXPECT_NO_THROW(admin_->NewSubproject(web_.id, std::wstring(259, L'n').c_str(), L""));
    EXPECT_NO_THROW(admin_->NewSubproject(web_.id, L"console", L""));
    // What Windows keeps as written stays a good name.
    const wchar_t* const good[] = {L"a..b", L".hidden", L" lead", L"a. b", L"Gr\u00FC\u00DFe", L"\u65E5\u672C\u8A9E",
                                   L"\U0001F600 \u2764\uFE0F", L"COM10", L"\u05E9\u05DC\u05D5\u05DD"};
    // COM10 is accepted because device numbers have one digit, and the emoji because its
    // surrogates form a whole pair, unlike the lone one refused above.
    for (const wchar_t* name : good) {
        SCOPED_TRACE(Narrow(name));
        EXPECT_NO_THROW(admin_->NewSubproject(web_.id, name, L""));
    }
    // This makes 13 children in all: a.txt from the fixture, the long name, console, the nine good
    // names and this file.
    WriteText(folder_ / L"src2\\Gr\u00FC\u00DFe \U0001F600.txt", "fine");
    EXPECT_NO_THROW(admin_->Add(web_.id, (folder_ / L"src2\\Gr\u00FC\u00DFe \U0001F600.txt").c_str(), L"", 0));
    // A null name is refused as an empty one.
    EXPECT_STORE_ERROR(admin_->NewSubproject(web_.id, nullptr, L""), ErrorCode::BadName, L"empty");
    // Nothing of the refused calls reached the project.
    EXPECT_EQ(13u, bob_->Children(web_.id).size());
    // And every name given reads back from the store's files.
    std::shared_ptr<store::Database> again = store::Database::Open(db_->IniPath());
    EXPECT_TRUE(again->Check().empty());
    // Trusted gives a session from the user's name without a password. The lookup in other case
    // must work on what was read back from disk.
    EXPECT_EQ(L"$/Web/a..b", again->Trusted(L"Bob").Lookup(L"$/Web/A..B").spec);
}

// With KeepYes the file is checked out to Alice in the place it was added from. The null path in
// the check-in then means src\k.txt and not her working folder.
TEST_F(StoreSemantics, AddKeepsCheckedOutWhenAsked)
{
    WriteText(folder_ / L"src\\k.txt", "keep");
    ItemInfo k = alice_->Add(web_.id, (folder_ / L"src\\k.txt").c_str(), L"", store::flags::KeepYes);
    EXPECT_EQ(CheckoutState::ThisUser, alice_->Item(k.id).checkoutState);
    WriteText(folder_ / L"src\\k.txt", "kept");
    alice_->Checkin(k.id, L"", nullptr, 0);   // checked in from where it was added
    EXPECT_EQ(2, bob_->Item(k.id).versionNumber);
    EXPECT_EQ("kept", ReadText(bob_->Get(k.id, 2, (folder_ / L"k2").c_str(), 0)));
}

// A folder given without the flag is refused with a text that names the flag. With it, the call
// returns the new project for the folder itself.
TEST_F(StoreSemantics, AddOfAFolderNeedsRecursion)
{
    WriteText(folder_ / L"pack\\one.txt", "1");
    WriteText(folder_ / L"pack\\inner\\two.txt", "2");
    EXPECT_STORE_ERROR(admin_->Add(web_.id, (folder_ / L"pack").c_str(), L"", 0), ErrorCode::LocalFile, L"VSSFLAG_RECURSYES");
    ItemInfo pack = admin_->Add(web_.id, (folder_ / L"pack").c_str(), L"tree", store::flags::RecursYes);
    EXPECT_EQ(ItemType::Project, pack.type);
    EXPECT_EQ(L"$/Web/pack", pack.spec);
    EXPECT_EQ(L"$/Web/pack/inner/two.txt", bob_->Lookup(L"$/Web/pack/inner/two.txt").spec);
    // The file one.txt and the project inner; two.txt belongs to inner and is not counted.
    EXPECT_EQ(2u, bob_->Children(pack.id).size());
}

// Checking out a project means checking out its files, and with recursion those of its subprojects
// too.
TEST_F(StoreSemantics, ProjectCheckoutCoversItsFiles)
{
    ItemInfo sub = admin_->NewSubproject(web_.id, L"Sub", L"");
    WriteText(folder_ / L"src\\s.txt", "s");
    ItemInfo s = admin_->Add(sub.id, (folder_ / L"src\\s.txt").c_str(), L"", 0);
    alice_->Checkout(web_.id, L"all", nullptr, store::flags::RecursYes);
    EXPECT_EQ(CheckoutState::ThisUser, alice_->Item(file_.id).checkoutState);
    EXPECT_EQ(CheckoutState::ThisUser, alice_->Item(s.id).checkoutState);
    EXPECT_EQ("s", ReadText(folder_ / L"alice\\Web\\Sub\\s.txt"));
    // Bob asks without recursion, and a.txt directly in Web is enough to refuse the whole call.
    EXPECT_STORE_ERROR(bob_->Checkout(web_.id, L"", nullptr, 0), ErrorCode::CheckedOut, L"checked out by Alice");
    // Undo needs the same recursion as the check-out to reach the file in Sub.
    alice_->UndoCheckout(web_.id, nullptr, store::flags::RecursYes);
    EXPECT_EQ(CheckoutState::None, bob_->Item(s.id).checkoutState);
}

// The current project belongs to the user and is stored in the database, so a new login of Alice
// finds it while Bob still has the root.
TEST_F(StoreSemantics, CurrentProjectIsKeptPerUser)
{
    EXPECT_EQ(L"$/", alice_->CurrentProject());
    alice_->SetCurrentProject(L"$/web");
    EXPECT_EQ(L"$/Web", db_->Login(L"Alice", L"wonder land").CurrentProject());
    EXPECT_EQ(L"$/", bob_->CurrentProject());
    EXPECT_STORE_ERROR(alice_->SetCurrentProject(L"$/Web/a.txt"), ErrorCode::NotAProject, L"$/Web/a.txt is a file");
    EXPECT_STORE_ERROR(alice_->SetCurrentProject(L"$/Nope"), ErrorCode::NotFound, L"$/Nope was not found.");
    // The two refused calls, one naming a file and one a missing project, have left the setting as
    // it was.
    EXPECT_EQ(L"$/Web", alice_->CurrentProject());
}

// The second Database stands for another client on the same files. Its one session is kept through
// all the changes, so each answer has to pick up what was committed since the last question
// without opening again.
TEST_F(StoreSemantics, AnotherOpenSeesEveryCommittedChangeAtOnce)
{
    std::shared_ptr<store::Database> other = store::Database::Open(db_->IniPath());
    store::Session reader = other->Trusted(L"Bob");
    EXPECT_EQ(1, reader.Item(file_.id).versionNumber);
    alice_->Checkout(file_.id, L"", nullptr, 0);
    EXPECT_EQ(CheckoutState::OtherUser, reader.Item(file_.id).checkoutState);
    WriteText(AliceFile(), "two");
    alice_->Checkin(file_.id, L"", nullptr, 0);
    EXPECT_EQ(2, reader.Lookup(L"$/Web/a.txt").versionNumber);
    admin_->NewSubproject(web_.id, L"New", L"");
    // The file a.txt and the project New.
    EXPECT_EQ(2u, reader.Children(web_.id).size());
}

TEST_F(StoreSemantics, ContentIsSharedWhereUnchanged)
{
    // Counts the files one level below data\blobs, in subfolders named by two hex digits: 171
    // gives "ab". Two digits and the closing zero fit the buffer, and subfolders not created yet
    // are passed over.
    auto blobCount = [&] {
        int n = 0;
        for (int i = 0; i < 256; ++i) {
            wchar_t sub[4];
            wsprintfW(sub, L"%02x", i);
            WIN32_FIND_DATAW fd;
            HANDLE h = FindFirstFileW((folder_ / L"db\\data\\blobs\\" + sub + L"\\*").c_str(), &fd);
            if (h == INVALID_HANDLE_VALUE)
                continue;
            do {
                // Leaves out folders, among them the entries for the folder itself and its parent.
                if (!(fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
                    ++n;
            } while (FindNextFileW(h, &fd));
            FindClose(h);
        }
        return n;
    };
    int before = blobCount();
    alice_->Checkout(file_.id, L"", nullptr, 0);
    // The copy was not edited, yet the check-in still makes version 2, and the label makes version
    // 3. Neither may add a stored content.
    alice_->Checkin(file_.id, L"unchanged", nullptr, 0);
    admin_->Label(file_.id, L"L", L"");
    EXPECT_EQ(3, bob_->Item(file_.id).versionNumber);
    EXPECT_EQ(before, blobCount());
}

// Import puts what is inside the folder straight into the project, so no level named tree appears
// in the spec. The result counts the 3 files and not the folders lib and deeper.
TEST_F(StoreSemantics, ImportAddsAFolderTree)
{
    WriteText(folder_ / L"tree\\top.txt", "t");
    WriteText(folder_ / L"tree\\lib\\x.h", "x");
    WriteText(folder_ / L"tree\\lib\\deeper\\y.h", "y");
    ItemInfo target = admin_->NewSubproject(store::kRootId, L"Imported", L"");
    EXPECT_EQ(3, admin_->Import(target.id, folder_ / L"tree"));
    EXPECT_EQ(L"$/Imported/lib/deeper/y.h", bob_->Lookup(L"$/imported/LIB/deeper/Y.H").spec);
    EXPECT_TRUE(db_->Check().empty());
}

// An open check-out and a label are ordinary states and must not be reported by the check.
TEST_F(StoreSemantics, CheckOfASoundDatabaseIsClean)
{
    alice_->Checkout(file_.id, L"", nullptr, 0);
    admin_->Label(web_.id, L"x", L"");
    std::vector<store::CheckFinding> findings = db_->Check();
    // Reports each finding by its text, which says more in a failed run than a count would.
    for (const store::CheckFinding& f : findings)
        ADD_FAILURE() << Narrow(f.what);
}

} // namespace
