// The test double, the dialog driver and the menu driver, shown at work.
// Copy these patterns.
#include <windows.h>
#include <commdlg.h>
#include <gtest/gtest.h>
#include <gtest/gtest-spi.h>
#include <vector>
#include "tests/support/DialogDriver.h"
#include "tests/support/FakeVss.h"
#include "tests/support/MenuDriver.h"

using namespace fake;

namespace {

// The HRESULT is dropped, so a failed lookup shows only as an empty pointer and the caller must
// test the result before using it. The spec string is an in-parameter, so it stays this function's
// to free.
tk::ComPtr<IVSSItem> Lookup(IVSSDatabase* database, const wchar_t* spec) {
    tk::ComPtr<IVSSItem> item;
    BSTR s = SysAllocString(spec);
    database->get_VSSItem(s, VARIANT_FALSE, item.Put());
    SysFreeString(s);
    return item;
}

// Consumes the BSTR: the text is copied first and the string freed after, so the caller's pointer
// must not be read again until another call has filled it. A null BSTR gives empty text, and
// SysFreeString ignores null.
std::wstring Take(BSTR s) {
    std::wstring out = s ? s : L"";
    SysFreeString(s);
    return out;
}

} // namespace

TEST(FakeVssTest, RecordsEveryCallWithItsArguments) {
    FakeVss vss;
    vss.Project(L"$/Web");
    vss.File(L"$/Web/a.txt").VersionNumber(4).LocalSpec(L"C:\\w\\a.txt");
    vss.File(L"$/Web/old.txt").Deleted();
    tk::ComPtr<IVSSDatabase> db = vss.NewDatabase();

    tk::ComPtr<IVSSItem> web = Lookup(db.Get(), L"$/WEB");          // letter case ignored
    ASSERT_TRUE(web);
    BSTR spec = nullptr;
    EXPECT_EQ(S_OK, web.Get()->get_Spec(&spec));
    EXPECT_EQ(L"$/Web", Take(spec));                                  // the stored spelling

    tk::ComPtr<IVSSItems> items;
    ASSERT_EQ(S_OK, web.Get()->get_Items(VARIANT_FALSE, items.Put()));
    // Starts at a value no collection reports, so a get_Count that writes nothing cannot pass for
    // a right answer.
    long count = -1;
    items.Get()->get_Count(&count);
    EXPECT_EQ(1, count);                                              // the deleted child left out
    VARIANT index;
    VariantInit(&index);
    index.vt = VT_I4;
    // The collection counts from 1. With old.txt left out, index 1 is a.txt, which the recorded
    // Checkout target confirms further down.
    index.lVal = 1;
    tk::ComPtr<IVSSItem> a;
    ASSERT_EQ(S_OK, items.Get()->get_Item(index, a.Put()));

    BSTR comment = SysAllocString(L"why");
    a.Get()->Checkout(comment, nullptr, 0x42);
    // Freed before the record is inspected: the check for "why" below passes only if the record
    // holds its own copy of the text.
    SysFreeString(comment);
    // The same VARIANT now carries a version number, 3, which lies below the file's current 4.
    index.lVal = 3;
    tk::ComPtr<IVSSItem> v3;
    EXPECT_EQ(S_OK, a.Get()->get_Version(index, v3.Put()));

    const Call* items_ = vss.Last(L"get_Items");
    ASSERT_NE(nullptr, items_);
    EXPECT_EQ(L"$/Web", items_->target);
    EXPECT_EQ(0, items_->Int(0));                                     // includeDeleted false
    // The interface prefix singles out the collection's member. Vt gives the type of the VARIANT
    // that was passed, not its value.
    EXPECT_EQ(VT_I4, vss.Last(L"IVSSItems::get_Item")->Vt(0));
    const Call* checkout = vss.Last(L"Checkout", L"$/Web/a.txt");
    ASSERT_NE(nullptr, checkout);
    EXPECT_EQ(L"why", checkout->Text(0));
    EXPECT_TRUE(checkout->IsNull(1));
    EXPECT_EQ(0x42, checkout->Int(2));
    EXPECT_EQ(3, vss.Last(L"get_Version")->Int(0));
    EXPECT_EQ(1u, vss.Count(L"get_VSSItem"));
    EXPECT_EQ(VSSFILE_CHECKEDOUT_ME, vss.At(L"$/Web/a.txt").checkedOut);   // the model follows the call
}

TEST(FakeVssTest, FaultsOnAnyMemberWithOrWithoutErrorObject) {
    FakeVss vss;
    vss.File(L"$/a.txt");
    vss.File(L"$/b.txt");
    // Limited to one path, so get_Name on a.txt still succeeds. No code is given, and the call
    // then returns E_FAIL.
    vss.Fail(L"get_Name").On(L"$/b.txt").Describe(L"b is unreadable");
    vss.Fail(L"get_Type", E_UNEXPECTED).Once();                       // no error object
    // An empty description still leaves an error object pending: TakeErrorDescription gives true
    // with empty text, unlike the get_Type failure, where it gives false.
    vss.Fail(L"get_Spec").Describe(L"");                              // an empty description
    vss.MissingOut(L"get_LocalSpec");
    tk::ComPtr<IVSSItem> a = vss.NewItem(L"$/a.txt");
    tk::ComPtr<IVSSItem> b = vss.NewItem(L"$/b.txt");

    BSTR s = nullptr;
    EXPECT_EQ(S_OK, a.Get()->get_Name(&s));
    EXPECT_EQ(L"a.txt", Take(s));
    EXPECT_EQ(E_FAIL, b.Get()->get_Name(&s));
    std::wstring text;
    EXPECT_TRUE(TakeErrorDescription(&text));
    EXPECT_EQ(L"b is unreadable", text);
    EXPECT_FALSE(TakeErrorDescription());                             // taken once

    // Differs from VSSITEM_FILE, so the last check on it proves that the second get_Type wrote the
    // value.
    long type = 77;
    EXPECT_EQ(E_UNEXPECTED, a.Get()->get_Type(&type));
    // The description from get_Name was taken above and this failure brings none, so a true here
    // would mean that something stale was left pending.
    EXPECT_FALSE(TakeErrorDescription());
    EXPECT_EQ(S_OK, a.Get()->get_Type(&type));                              // once only
    EXPECT_EQ(VSSITEM_FILE, type);

    EXPECT_EQ(E_FAIL, a.Get()->get_Spec(&s));
    EXPECT_TRUE(TakeErrorDescription(&text));
    EXPECT_EQ(L"", text);

    // A non-null marker that points at nothing. Finding null afterwards proves that the call
    // itself cleared the output. The marker must never be read or freed.
    s = reinterpret_cast<BSTR>(1);
    EXPECT_EQ(S_OK, a.Get()->get_LocalSpec(&s));
    EXPECT_EQ(nullptr, s);                                             // S_OK, no value
}

TEST(FakeVssTest, DeliversOddValuesAndOddHistoryElements) {
    FakeVss vss;
    // Has to be a reference to the node held by the model. With a copy, the versions added next
    // would not reach the item made from the path. The odd numbers must come back unchanged, not
    // corrected.
    Node& f = vss.File(L"$/odd.bin").Type(5).CheckedOut(3).VersionNumber(-7);
    f.AddVersion(Version{-2, L"Bob", 38051.0, L"Checked in $/", L"", L"c"});
    Version notVersion;
    // Makes this history element a plain number, which the enumerator below delivers as VT_I4
    // instead of an object.
    notVersion.element = Version::Element::Integer;
    f.AddVersion(notVersion);
    tk::ComPtr<IVSSItem> item = vss.NewItem(L"$/odd.bin");
    long n = 0;
    item.Get()->get_Type(&n);
    EXPECT_EQ(5, n);
    item.Get()->get_IsCheckedOut(&n);
    EXPECT_EQ(3, n);
    item.Get()->get_VersionNumber(&n);
    EXPECT_EQ(-7, n);

    tk::ComPtr<IVSSVersions> versions;
    ASSERT_EQ(S_OK, item.Get()->get_Versions(VSSFLAG_HISTIGNOREFILES, versions.Put()));
    EXPECT_EQ(VSSFLAG_HISTIGNOREFILES, vss.Last(L"get_Versions")->Int(0));
    tk::ComPtr<IUnknown> unk;
    ASSERT_EQ(S_OK, versions.Get()->_NewEnum(unk.Put()));
    tk::ComPtr<IEnumVARIANT> e = unk.As<IEnumVARIANT>(IID_IEnumVARIANT);
    ASSERT_TRUE(e);
    VARIANT v[3];
    ULONG fetched = 0;
    // Three elements are asked for and two exist, so Next answers S_FALSE with fetched at 2. Only
    // v[0] and v[1] are filled then, and v[2] must be neither read nor cleared.
    EXPECT_EQ(S_FALSE, e.Get()->Next(3, v, &fetched));
    ASSERT_EQ(2u, fetched);
    EXPECT_EQ(VT_DISPATCH, v[0].vt);
    tk::ComPtr<IVSSVersion> first;
    // QueryInterface adds a reference that belongs to first, separate from the one inside v[0].
    // Each is released on its own, so v[0] can be cleared while first is still held.
    v[0].pdispVal->QueryInterface(IID_IVSSVersion, reinterpret_cast<void**>(first.Put()));
    ASSERT_TRUE(first);
    first.Get()->get_VersionNumber(&n);
    EXPECT_EQ(-2, n);
    EXPECT_EQ(VT_I4, v[1].vt);                                         // not an IVSSVersion
    VariantClear(&v[0]);
    VariantClear(&v[1]);
}

TEST(FakeVssTest, ServesTheProgIdAndCountsLiveObjects) {
    FakeVss vss;
    {
        // The inner scope makes the order of release certain: db goes first, then the factory,
        // then the server, all before the live counts are read. The model is declared outside
        // because it must outlive them.
        FakeVssServer server(vss);
        ASSERT_TRUE(server.Installed());
        CLSID clsid;
        ASSERT_EQ(S_OK, CLSIDFromProgID(L"SourceSafe", &clsid));
        tk::ComPtr<IClassFactory> factory;
        ASSERT_EQ(S_OK, CoGetClassObject(clsid, CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER | CLSCTX_LOCAL_SERVER,
                                         nullptr, IID_IClassFactory, reinterpret_cast<void**>(factory.Put())));
        tk::ComPtr<IVSSDatabase> db;
        ASSERT_EQ(S_OK, factory.Get()->CreateInstance(nullptr, IID_IVSSDatabase, reinterpret_cast<void**>(db.Put())));
        EXPECT_EQ(1, vss.LiveDatabases());
        // Added after the database object was created, yet Open must already obey it. Without
        // CheckPasswords(true) a wrong password would be let in.
        vss.AddUser(L"Bob", L"secret").CheckPasswords(true);
        BSTR user = SysAllocString(L"bob");
        BSTR password = SysAllocString(L"wrong");
        EXPECT_EQ(E_FAIL, db.Get()->Open(nullptr, user, password));
        // Also takes the description away, so the failed login leaves nothing pending for later
        // calls.
        EXPECT_TRUE(TakeErrorDescription());
        SysFreeString(password);
        password = SysAllocString(L"secret");
        EXPECT_EQ(S_OK, db.Get()->Open(nullptr, user, password));
        SysFreeString(password);
        SysFreeString(user);
        BSTR name = nullptr;
        db.Get()->get_UserName(&name);
        EXPECT_EQ(L"Bob", Take(name));                                 // the stored spelling
        EXPECT_TRUE(vss.Last(L"Open")->IsNull(0));
    }
    EXPECT_EQ(0, vss.LiveDatabases());
    EXPECT_EQ(0, vss.LiveObjects());
}

TEST(DialogDriverTest, AnswersMessageBoxesInOrderAndRecordsThem) {
    DialogDriver d;
    // The arguments are title, text and answer. A null text accepts any, so "second?" matches.
    // Without an answer the box is closed with IDOK.
    d.ExpectBox(L"Korvane", L"first").ExpectBox(L"Question", nullptr, IDNO);
    EXPECT_EQ(IDOK, MessageBoxW(nullptr, L"first", L"Korvane", MB_OK | MB_ICONINFORMATION));
    EXPECT_EQ(IDNO, MessageBoxW(nullptr, L"second?", L"Question", MB_YESNO));
    ASSERT_TRUE(d.Verify());
    // Guards the indexing below: the test stops here if fewer boxes were recorded.
    ASSERT_EQ(2u, d.Seen().size());
    const SeenWindow& box = d.Seen()[0];
    EXPECT_TRUE(box.messageBox);
    EXPECT_EQ(L"first", box.text);
    EXPECT_EQ(nullptr, box.owner);
    // LoadIconW with a null instance gives a shared system icon, so the handles can be compared
    // directly and need no DestroyIcon.
    EXPECT_EQ(LoadIconW(nullptr, IDI_INFORMATION), box.icon);
    EXPECT_EQ(std::vector<int>{IDOK}, box.buttons);
}

TEST(DialogDriverTest, DrivesANestedFileDialog) {
    wchar_t dir[MAX_PATH];
    GetTempPathW(MAX_PATH, dir);
    std::wstring folder = dir;
    // GetTempPathW ends its result with a backslash. "C:\Temp\" becomes "C:\Temp", so that adding
    // "\srcsafe.ini" does not double the separator and the folder compares equal to the dialog's.
    if (!folder.empty() && folder.back() == L'\\') folder.pop_back();
    DialogDriver d;
    std::wstring seenFolder, seenFile;
    // Runs while GetOpenFileNameW is still blocking, so the captured locals are alive. The folder
    // and name are read before the choice, which ends the dialog. No title is named, because ofn
    // sets none and the system's own depends on the language of Windows.
    d.ExpectDialog(nullptr, [&](HWND dialog) {
        seenFolder = FileDialogFolder(dialog);
        seenFile = FileDialogFileName(dialog);
        FileDialogChoose(dialog, (folder + L"\\srcsafe.ini").c_str());
    });
    // Used both ways: the dialog starts with "*.ini" in its name box and writes the full chosen
    // path over it.
    wchar_t file[MAX_PATH] = L"*.ini";
    OPENFILENAMEW ofn = {};
    ofn.lStructSize = sizeof(ofn);
    // Pairs of label and pattern. The list must end in two nulls: one is written out, the other is
    // the literal's own terminator.
    ofn.lpstrFilter = L"SourceSafe Databases (srcsafe.ini)\0srcsafe.ini\0";
    ofn.lpstrFile = file;
    ofn.nMaxFile = MAX_PATH;
    ofn.lpstrInitialDir = folder.c_str();
    // OFN_FILEMUSTEXIST is absent, so srcsafe.ini need not exist in the temporary folder.
    ofn.Flags = OFN_HIDEREADONLY | OFN_EXPLORER | OFN_ENABLESIZING;
    EXPECT_TRUE(GetOpenFileNameW(&ofn));
    EXPECT_TRUE(d.Verify());
    EXPECT_EQ(0, _wcsicmp(folder.c_str(), seenFolder.c_str())) << Utf8(seenFolder);
    EXPECT_EQ(L"*.ini", seenFile);
    EXPECT_EQ(0, _wcsicmp((folder + L"\\srcsafe.ini").c_str(), file)) << Utf8(file);
}

namespace {
// The driver lives inside the function, so whatever it reports up to its destruction falls within
// the statement that EXPECT_NONFATAL_FAILURE watches. That macro wants exactly one failure.
void StrayBox() {
    DialogDriver d;
    MessageBoxW(nullptr, L"nobody expects this", L"Stray", MB_OK);
}
void StuckDialog() {
    DialogDriver d(300);
    d.ExpectDialog(L"Stuck", [](HWND) {});                            // answers nothing
    MessageBoxW(nullptr, L"stuck", L"Stuck", MB_OK);                 // ended by the time limit
}
} // namespace

TEST(DialogDriverTest, FailsOnStraysAndEndsStuckModals) {
    EXPECT_NONFATAL_FAILURE(StrayBox(), "unexpected window \"Stray\"");
    ULONGLONG start = GetTickCount64();
    EXPECT_NONFATAL_FAILURE(StuckDialog(), "time limit");
    EXPECT_LT(GetTickCount64() - start, 10000u);
}

namespace {

// A window to own the menus; with `interruptions` above 0 it closes the next
// menus itself as they open, as another program taking the foreground would.
struct MenuOwner {
    HWND hwnd = nullptr;
    int interruptions = 0;

    static LRESULT CALLBACK Proc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
        // Null until the constructor has stored the pointer, so messages sent during
        // CreateWindowExW fall through to the default handling.
        MenuOwner* self = reinterpret_cast<MenuOwner*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
        if (msg == WM_INITMENUPOPUP && self && self->interruptions > 0) {
            // Counted down per menu: starting from 2, the first two openings are ended and the
            // third stays open.
            --self->interruptions;
            EndMenu();
        }
        return DefWindowProcW(hwnd, msg, wParam, lParam);
    }
    MenuOwner() {
        WNDCLASSW cls = {};
        cls.lpfnWndProc = Proc;
        cls.hInstance = GetModuleHandleW(nullptr);
        cls.lpszClassName = L"KorvaneMenuOwner";
        // The result is ignored because a second owner in the same process finds the class already
        // registered. The existing registration serves it equally well, having the same Proc and
        // module.
        RegisterClassW(&cls);
        hwnd = CreateWindowExW(0, cls.lpszClassName, L"Owner", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 100, 100, 200, 150,
                               nullptr, nullptr, cls.hInstance, nullptr);
        // The window keeps this address, so the object must stay where it is; the deleted copy
        // operations see to that.
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    }
    ~MenuOwner() { DestroyWindow(hwnd); }
    MenuOwner(const MenuOwner&) = delete;
    MenuOwner& operator=(const MenuOwner&) = delete;
};

// "&First", a separator, "&Second" (disabled), "T&hird\tF5"; gives the
// chosen command or 0.
UINT TrackTestMenu(HWND owner) {
    HMENU menu = CreatePopupMenu();
    AppendMenuW(menu, MF_STRING, 11, L"&First");
    AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    AppendMenuW(menu, MF_STRING | MF_GRAYED, 12, L"&Second");
    AppendMenuW(menu, MF_STRING, 13, L"T&hird\tF5");
    // FALSE means that 11 is a command identifier, not a position.
    SetMenuDefaultItem(menu, 11, FALSE);
    // TPM_RETURNCMD makes the call return the identifier instead of sending WM_COMMAND. It blocks
    // until the menu closes, so a driver has to act while it runs.
    const UINT chosen = static_cast<UINT>(TrackPopupMenu(menu, TPM_RETURNCMD | TPM_LEFTALIGN | TPM_TOPALIGN, 150, 160,
                                                         0, owner, nullptr));
    DestroyMenu(menu);
    return chosen;
}

void StrayMenu(HWND owner) {
    MenuDriver menus;
    TrackTestMenu(owner);
}
void DisabledChoice(HWND owner) {
    MenuDriver menus;
    // Opened again if something else closes it before it is read.
    menus.Work(12, [&] { TrackTestMenu(owner); });
}

} // namespace

TEST(MenuDriverTest, ReadsTheEntriesAndChoosesPastDisabledOnes) {
    MenuOwner owner;
    MenuDriver menus;
    // Neither a command of the menu nor 0, so an opener that never ran would be noticed.
    UINT chosen = 99;
    const SeenMenu* menu = menus.Work(13, [&] { chosen = TrackTestMenu(owner.hwnd); });
    ASSERT_NE(nullptr, menu);
    EXPECT_EQ(13u, chosen);
    EXPECT_EQ(owner.hwnd, menu->owner);
    // Left and top alignment put the menu's corner exactly at the point given to TrackPopupMenu,
    // 150 by 160.
    EXPECT_EQ(150, menu->rect.left);
    EXPECT_EQ(160, menu->rect.top);
    ASSERT_EQ(4u, menu->entries.size());
    // Name() drops the ampersand and anything from the tab on: "T&hird\tF5" gives "Third". The
    // text member keeps the raw string, as "&Second" shows.
    EXPECT_EQ(L"First", menu->entries[0].Name());
    EXPECT_TRUE(menu->entries[0].enabled);
    EXPECT_TRUE(menu->entries[0].isDefault);
    EXPECT_TRUE(menu->entries[1].separator);
    EXPECT_EQ(L"&Second", menu->entries[2].text);
    EXPECT_FALSE(menu->entries[2].enabled);
    EXPECT_EQ(L"Third", menu->entries[3].Name()) << "without its shortcut";

    menus.Work(0, [&] { chosen = TrackTestMenu(owner.hwnd); });
    EXPECT_EQ(0u, chosen) << "closed with Esc";
    EXPECT_TRUE(menus.Verify());
}

TEST(MenuDriverTest, OpensAnInterruptedMenuAgain) {
    MenuOwner owner;
    owner.interruptions = 2;
    MenuDriver menus;
    // A list, because the opener runs again after each interruption. Whatever is passed to Work
    // must therefore bear being repeated.
    std::vector<UINT> chosen;
    const SeenMenu* menu = menus.Work(11, [&] { chosen.push_back(TrackTestMenu(owner.hwnd)); });
    ASSERT_NE(nullptr, menu);
    // The two interrupted menus each return 0 and the third gives the choice, 11. All three are
    // recorded, and Work returns the last.
    EXPECT_EQ((std::vector<UINT>{0, 0, 11}), chosen);
    ASSERT_EQ(3u, menus.Seen().size());
    EXPECT_TRUE(menus.Seen()[0].interrupted);
    EXPECT_TRUE(menus.Seen()[1].interrupted);
    EXPECT_FALSE(menu->interrupted);
    EXPECT_TRUE(menus.Verify());
}

TEST(MenuDriverTest, FailsOnStrayMenusAndEntriesThatCannotBeChosen) {
    MenuOwner owner;
    EXPECT_NONFATAL_FAILURE(StrayMenu(owner.hwnd), "unexpected menu");
    EXPECT_NONFATAL_FAILURE(DisabledChoice(owner.hwnd), "is disabled");
}
