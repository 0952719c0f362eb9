// The demo database: a small product's sources with some history.
#include "server/vssdb/Demo.h"
#include "server/store/LocalFiles.h"
#include "server/store/Store.h"

#include <windows.h>

namespace vssdb {

namespace {

using store::Session;

// Writes `text` to the file and checks it in as the session's user.
void Revise(Session& s, const std::wstring& spec, const std::wstring& local, const std::string& text, const wchar_t* comment)
{
    // The item is looked up by its path on each call, so the id handed to the checkout and the
    // check-in is the one the store gives now.
    store::ItemInfo item = s.Lookup(spec);
    // MakeDemo revises main.cpp and index.html more than once through the same local path, so a
    // copy from an earlier round may already lie where this checkout puts its own.
    s.Checkout(item.id, L"", local.c_str(), store::flags::RepReplace);
    // The new text is written after the checkout and to the same path the check-in reads. Written
    // before it, the text would be in the way of the copy the checkout brings. The bytes are taken
    // over one by one, so the \r\n in the literals reaches the file as it stands.
    store::WriteLocalFile(local, store::Bytes(text.begin(), text.end()), false);
    s.Checkin(item.id, comment, local.c_str(), 0);
}

// Adds a new file to `project` by way of a short-lived file in the scratch folder. Add is given no
// item name besides the path, so the file has to bear the item's name: scratch\main.cpp added to
// the Source project is later found as $/Korvane/Source/main.cpp.
store::ItemInfo AddText(Session& s, const store::ItemInfo& project, const std::wstring& scratch, const std::wstring& name,
                        const std::string& text, const wchar_t* comment)
{
    std::wstring path = scratch + L"\\" + name;
    store::WriteLocalFile(path, store::Bytes(text.begin(), text.end()), false);
    store::ItemInfo item = s.Add(project.id, path.c_str(), comment, 0);
    // RemoveDirectoryW at the end of MakeDemo removes an empty folder only, so no added file may
    // stay behind in the scratch folder.
    DeleteFileW(path.c_str());
    return item;
}

} // namespace

// Builds the demo in a fixed order: create the database, park its ini, fill the store in one
// batch, commit, then give the ini its name back. When a step in between throws, the ini keeps its
// parked name.
void MakeDemo(const std::wstring& folder, unsigned long iterations)
{
    store::CreateOptions options;
    options.passwordIterations = iterations;
    std::shared_ptr<store::Database> db = store::Database::Create(folder, options);
    // Until the demo is complete its srcsafe.ini lies under another name, so
    // a demo folder with a srcsafe.ini is always a whole demo.
    const std::wstring ini = db->IniPath();
    // Gives srcsafe.ini.building in the same folder, so both renames stay on one volume.
    const std::wstring parked = ini + L".building";
    if (!MoveFileExW(ini.c_str(), parked.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        throw store::StoreError(store::ErrorCode::Io, L"Renaming " + ini + L" failed: " + store::SystemText(GetLastError()) + L".");
    // Opened before the first user is added and committed once, after the last working folder is
    // set.
    store::Database::Batch batch(*db);
    std::wstring me = store::Database::DefaultUserName();
    if (me.empty())
        me = L"Developer";
    // Create has already made Admin, so Alice and Bob are the users still missing. The current
    // user is added after them unless the name is one of these three; a second AddUser for the
    // same name is thereby avoided.
    db->AddUser(L"Alice", L"alice");
    db->AddUser(L"Bob", L"bob");
    if (me != L"Alice" && me != L"Bob" && me != L"Admin")
        db->AddUser(me, L"");

    std::wstring root = store::FullPath(folder);
    std::wstring scratch = root + L"\\scratch";
    store::CreateFolders(scratch);
    std::wstring alicework = root + L"\\alice";
    std::wstring bobwork = root + L"\\bob";
    std::wstring adminwork = root + L"\\admin";

    // One session per person, opened by name alone. Whichever session makes a change is its
    // author, which is how the histories come to show different people.
    Session admin = db->Trusted(L"Admin");
    Session alice = db->Trusted(L"Alice");
    Session bob = db->Trusted(L"Bob");
    Session user = db->Trusted(me);

    store::ItemInfo top = admin.Lookup(L"$/");
    // Parents come before their children, because NewSubproject takes the id of the project it
    // adds to.
    store::ItemInfo korvane = admin.NewSubproject(top.id, L"Korvane", L"The desktop client");
    store::ItemInfo source = admin.NewSubproject(korvane.id, L"Source", L"Program sources");
    store::ItemInfo views = admin.NewSubproject(source.id, L"Views", L"Tree, details and history");
    store::ItemInfo ops = admin.NewSubproject(source.id, L"Operations", L"Item commands");
    store::ItemInfo docs = admin.NewSubproject(korvane.id, L"Docs", L"Manuals");
    store::ItemInfo web = admin.NewSubproject(top.id, L"Web", L"The product's web site");
    store::ItemInfo images = admin.NewSubproject(web.id, L"Images", L"");

    AddText(alice, source, scratch, L"main.cpp", "int main()\r\n{\r\n    return 0;\r\n}\r\n", L"First cut");
    AddText(alice, source, scratch, L"MainDialog.cpp", "// The main window.\r\n", L"Window skeleton");
    AddText(alice, source, scratch, L"MainDialog.h", "#pragma once\r\nclass MainDialog;\r\n", L"Window skeleton");
    AddText(bob, views, scratch, L"ProjectTree.cpp", "// The project tree.\r\n", L"Tree view");
    AddText(bob, views, scratch, L"HistoryList.cpp", "// The history list.\r\n", L"History list");
    AddText(bob, ops, scratch, L"CheckOut.cpp", "// Check out.\r\n", L"");
    AddText(admin, docs, scratch, L"ReadMe.txt", "Korvane\r\n=======\r\n", L"Read me first");
    AddText(admin, docs, scratch, L"Manual.txt", "How to use Korvane.\r\n", L"");
    AddText(admin, web, scratch, L"index.html", "<html><body>Korvane</body></html>\r\n", L"Home page");
    AddText(admin, web, scratch, L"style.css", "body { font-family: sans-serif; }\r\n", L"");
    AddText(admin, images, scratch, L"logo.svg", "<svg xmlns=\"http://www.w3.org/2000/svg\"/>\r\n", L"Logo");

    // Alice revises main.cpp at this path twice, with Bob's revision between them, so the file's
    // history alternates between two users.
    std::wstring a = alicework + L"\\main.cpp";
    Revise(alice, L"$/Korvane/Source/main.cpp", a,
           "#include <windows.h>\r\nint main()\r\n{\r\n    return 2;\r\n}\r\n", L"Exit status 2 after a normal close");
    Revise(bob, L"$/Korvane/Source/main.cpp", bobwork + L"\\main.cpp",
           "#include <windows.h>\r\n// Entry.\r\nint main()\r\n{\r\n    return 2;\r\n}\r\n", L"A comment for the entry");
    Revise(alice, L"$/Korvane/Source/MainDialog.cpp", alicework + L"\\MainDialog.cpp",
           "// The main window.\r\n#include \"MainDialog.h\"\r\n", L"Includes its header");
    Revise(bob, L"$/Korvane/Source/Views/ProjectTree.cpp", bobwork + L"\\ProjectTree.cpp",
           "// The project tree.\r\n// Fills on demand.\r\n", L"Fill children when expanded");
    Revise(admin, L"$/Web/index.html", adminwork + L"\\index.html",
           "<html><body><h1>Korvane</h1></body></html>\r\n", L"A heading");
    Revise(admin, L"$/Web/index.html", adminwork + L"\\index.html",
           "<html><head><link rel=\"stylesheet\" href=\"style.css\"></head><body><h1>Korvane</h1></body></html>\r\n",
           L"Uses the style sheet");

    // Labels are set between revisions on purpose of order: Release 1.0 falls after Bob's comment
    // and before Alice's change to wmain, so the labelled main.cpp differs from the newest one.
    admin.Label(korvane.id, L"Release 1.0", L"First release");
    admin.Label(admin.Lookup(L"$/Korvane/Source/main.cpp").id, L"Release 1.0", L"Shipped");
    Revise(alice, L"$/Korvane/Source/main.cpp", a,
           "#include <windows.h>\r\n// Entry.\r\nint wmain()\r\n{\r\n    return 2;\r\n}\r\n", L"Wide entry point");
    admin.Label(admin.Lookup(L"$/Web/index.html").id, L"Site launch", L"");

    // Alice is in the middle of a change.
    store::ItemInfo dialog = alice.Lookup(L"$/Korvane/Source/MainDialog.h");
    // Not followed by a check-in, which leaves the file checked out. No earlier step has put a
    // copy at this path, so the replace flag that Revise passes is not needed.
    alice.Checkout(dialog.id, L"Adding the login command", (alicework + L"\\MainDialog.h").c_str(), 0);

    std::wstring work = root + L"\\work";
    store::CreateFolders(work);
    user.SetWorkingFolder(top.id, work);
    user.SetCurrentProject(L"$/Korvane/Source");
    alice.SetWorkingFolder(top.id, alicework);
    admin.SetWorkingFolder(top.id, adminwork);
    bob.SetWorkingFolder(top.id, bobwork);
    // The commit has to come before the ini gets its name back; the other way round, a srcsafe.ini
    // could stand in the folder while the demo's contents were not yet committed.
    batch.Commit();
    // The scratch folder only fed the adds.
    RemoveDirectoryW(scratch.c_str());
    // From here on the folder counts as a whole demo, so this rename follows all the work on the
    // store.
    if (!MoveFileExW(parked.c_str(), ini.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        throw store::StoreError(store::ErrorCode::Io, L"Renaming " + parked + L" failed: " + store::SystemText(GetLastError()) + L".");
    // A rename changes the folder's entries and not the file's content, so it is the folder that
    // is flushed.
    store::FlushFolder(store::ParentFolder(ini));
}

} // namespace vssdb
