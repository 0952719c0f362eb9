// The details panel and the history list against the real stand-in server on
// a demo database made by vssdb.exe.
#include <windows.h>
#include <objbase.h>
#include <string>
#include <vector>
#include <gtest/gtest.h>
#include "tests/support/Programs.h"
#include "tests/support/TempFolder.h"
#include "tests/views/ViewsWindow.h"
#include "views/VssDate.h"

namespace {

using testsupport::RunProgram;
using viewstest::ViewsWindow;

// Checks the details panel and the history list by reading the same item twice: once through the
// window and once straight through the server's COM interfaces. ReadHistory walks the version
// enumerator into Record values, and Text turns each returned BSTR into a string and frees it, a
// failed read becoming `(failed)`. SetUp creates a database in a temp folder, opens it and then
// opens the window; TearDown lets go of the window, the tree's reference and the database before
// it deletes the folder. The tests compare the window with those records or with fixed values.
std::wstring Text(HRESULT status, BSTR text) {
    std::wstring result = SUCCEEDED(status) && text ? std::wstring(text) : std::wstring(L"(failed)");
    SysFreeString(text);
    return result;
}

struct Record {
    long number;
    std::wstring user, date, action, label, comment;
};

// The item's history read straight from the server, for comparison.
std::vector<Record> ReadHistory(IVSSItem* item) {
    std::vector<Record> records;
    tk::ComPtr<IVSSVersions> versions;
    // A failure here or at the enumerator gives an empty list, which the caller's check for at
    // least four records then reports.
    if (FAILED(item->get_Versions(0, versions.Put()))) return records;
    tk::ComPtr<IUnknown> object;
    if (FAILED(versions->_NewEnum(object.Put()))) return records;
    tk::ComPtr<IEnumVARIANT> enumerator = object.As<IEnumVARIANT>(IID_IEnumVARIANT);
    VARIANT element;
    VariantInit(&element);
    ULONG fetched = 0;
    // Next returns S_FALSE when no element is left, so comparing with S_OK ends the loop both at
    // the end and on an error.
    while (enumerator && enumerator->Next(1, &element, &fetched) == S_OK) {
        IVSSVersion* version = nullptr;
        // An element that is not a version object is skipped. The reference gained by
        // QueryInterface is separate from the one the VARIANT holds: Release gives back the first,
        // VariantClear the second.
        if (element.vt == VT_DISPATCH && element.pdispVal &&
            SUCCEEDED(element.pdispVal->QueryInterface(IID_IVSSVersion, reinterpret_cast<void**>(&version)))) {
            Record r = {};
            version->get_VersionNumber(&r.number);
            BSTR text = nullptr;
            HRESULT status = version->get_Username(&text);
            r.user = Text(status, text);
            DATE date = 0;
            r.date = SUCCEEDED(version->get_Date(&date)) ? FormatVssDate(date).c_str() : L"(failed)";
            // Reset before each read, because Text has already freed the old string; a failed read
            // that left the pointer untouched would otherwise have it freed twice.
            text = nullptr;
            status = version->get_Action(&text);
            r.action = Text(status, text);
            text = nullptr;
            status = version->get_Label(&text);
            r.label = Text(status, text);
            text = nullptr;
            status = version->get_Comment(&text);
            r.comment = Text(status, text);
            version->Release();
            records.push_back(r);
        }
        // Runs for skipped elements too, so that Next does not write over a reference that is
        // still held.
        VariantClear(&element);
    }
    return records;
}

class DetailsEndToEndTest : public testing::Test {
protected:
    void SetUp() override {
        wchar_t temp[MAX_PATH] = {};
        ASSERT_GT(GetTempPathW(MAX_PATH, temp), 0u);
        // The process id and tick count keep the folder apart from those of other runs and of
        // earlier tests in this process.
        folder = std::wstring(temp) + L"korvane-details-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                 std::to_wstring(GetTickCount());
        ASSERT_EQ(RunProgram(L"vssdb.exe demo \"" + folder + L"\" --iterations 10000", "", 60000), 0)
            << "vssdb.exe demo failed (run from the build's bin folder)";
        CLSID clsid = {};
        ASSERT_EQ(CLSIDFromProgID(L"SourceSafe", &clsid), S_OK) << "the stand-in server is not registered";
        ASSERT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IVSSDatabase,
                                   reinterpret_cast<void**>(database.Put())),
                  S_OK);
        tk::BStr ini((folder + L"\\srcsafe.ini").c_str());
        ASSERT_EQ(database->Open(ini.Get(), nullptr, nullptr), S_OK);
        viewstest::Open(window);
    }
    void TearDown() override {
        window.End(0);
        window.tree.Rebuild(L"", tk::ComPtr<IVSSDatabase>());   // the tree's own reference goes too
        // The last reference held here goes before the folder does, so the server can let go of
        // its files before they are deleted.
        database = nullptr;
        testsupport::RemoveTree(folder);
    }

    std::wstring folder;
    tk::ComPtr<IVSSDatabase> database;
    ViewsWindow window;
};

TEST_F(DetailsEndToEndTest, AFileWithSeveralVersionsShowsItsLastActivityAndItsWholeHistory) {
    const wchar_t path[] = L"$/Korvane/Source/main.cpp";
    // Rebuild selects the path; Pump lets the messages that follow run before the fields are read.
    window.tree.Rebuild(path, database);
    ViewsWindow::Pump();
    ASSERT_EQ(window.Text(IDC_MAIN_SSPATH), path);

    tk::ComPtr<IVSSItem> item;
    tk::BStr spec(path);
    ASSERT_EQ(database->get_VSSItem(spec.Get(), VARIANT_FALSE, item.Put()), S_OK);
    const std::vector<Record> history = ReadHistory(item.Get());
    // Fatal, because history[0] is used below and an empty list would have no such element.
    ASSERT_GE(history.size(), 4u);
    bool labelled = false, commented = false;
    for (const Record& r : history) {
        labelled = labelled || !r.label.empty();
        commented = commented || !r.comment.empty();
    }
    EXPECT_TRUE(labelled && commented);
    for (size_t i = 1; i < history.size(); ++i) EXPECT_GT(history[i - 1].number, history[i].number);   // newest first

    long number = 0;
    ASSERT_EQ(item->get_VersionNumber(&number), S_OK);
    EXPECT_EQ(window.Text(IDC_MAIN_TYPE), L"VSSITEM_FILE");
    EXPECT_EQ(window.Text(IDC_MAIN_VERSION), std::to_wstring(number));
    EXPECT_EQ(window.Text(IDC_MAIN_CHECKOUT_STATUS), L"VSSFILE_NOTCHECKEDOUT");
    EXPECT_NE(window.Text(IDC_MAIN_LOCALPATH).find(L"\\work\\Korvane\\Source"), std::wstring::npos)
        << "local path";
    // The last activity is the newest record, which the order check above puts at index 0.
    EXPECT_EQ(window.Text(IDC_MAIN_ACTION), history[0].action);
    EXPECT_EQ(window.Text(IDC_MAIN_USER), history[0].user);
    EXPECT_EQ(window.Text(IDC_MAIN_DATE), history[0].date);
    EXPECT_EQ(window.Text(IDC_MAIN_LABEL), history[0].label);
    EXPECT_EQ(window.Text(IDC_MAIN_COMMENT), history[0].comment);
    EXPECT_TRUE(window.Enabled(IDC_MAIN_CHECKOUT));
    EXPECT_FALSE(window.Enabled(IDC_MAIN_CHECKIN));

    // The number stored for an unreadable version names none on the server.
    tk::ComPtr<IVSSItem> none;
    tk::Variant unknown(HistoryList::kUnknownVersion);
    // Either answer is accepted: an error, or a success that hands back no item.
    EXPECT_TRUE(FAILED(item->get_Version(unknown.Get(), none.Put())) || !none);
    // GetErrorInfo takes the error object off the thread and hands over a reference. Clearing it
    // here keeps the failure provoked above from being taken for one of the history load below.
    IErrorInfo* pending = nullptr;
    if (GetErrorInfo(0, &pending) == S_OK && pending) pending->Release();

    window.history.Load(window.tree);
    ViewsWindow::Pump();
    // Fatal, so that the loop does not ask for rows the list lacks.
    ASSERT_EQ(window.ListCount(), static_cast<int>(history.size()));
    for (size_t i = 0; i < history.size(); ++i) {
        SCOPED_TRACE(i);
        const int row = static_cast<int>(i);
        EXPECT_EQ(window.Cell(row, 0), std::to_wstring(history[i].number));
        EXPECT_EQ(window.Cell(row, 1), history[i].user);
        EXPECT_EQ(window.Cell(row, 2), history[i].date);
        EXPECT_EQ(window.Cell(row, 3), history[i].action);
        // The selected row must lead back to the server's version number, not to its position: row
        // 0 holds the highest number.
        window.ClickRow(row);
        long selected = 0;
        ASSERT_TRUE(window.history.SelectedVersion(selected));
        EXPECT_EQ(selected, history[i].number);
        EXPECT_TRUE(window.Enabled(IDC_MAIN_GET));
    }
}

TEST_F(DetailsEndToEndTest, AFileCheckedOutByAnotherUserNamesThemAndAProjectShowsNa) {
    window.tree.Rebuild(L"$/Korvane/Source/MainDialog.h", database);
    ViewsWindow::Pump();
    // Another user holds this file, so all three check-out buttons are off: it can be neither
    // taken nor given back from here.
    EXPECT_EQ(window.Text(IDC_MAIN_CHECKOUT_STATUS), L"VSSFILE_CHECKEDOUT (Alice)");
    EXPECT_FALSE(window.Enabled(IDC_MAIN_CHECKOUT));
    EXPECT_FALSE(window.Enabled(IDC_MAIN_UNDOCHECKOUT));
    EXPECT_FALSE(window.Enabled(IDC_MAIN_CHECKIN));
    EXPECT_EQ(window.Text(IDC_MAIN_COMMENT), L"Window skeleton");

    ASSERT_TRUE(window.Select(L"$/Korvane/Source"));
    EXPECT_EQ(window.Text(IDC_MAIN_TYPE), L"VSSITEM_PROJECT");
    EXPECT_EQ(window.Text(IDC_MAIN_CHECKOUT_STATUS), L"n/a");
    EXPECT_TRUE(window.Enabled(IDC_MAIN_ADDFILE));
    EXPECT_TRUE(window.Enabled(IDC_MAIN_NEWPROJECT));
    window.history.Load(window.tree);
    // A project has a history of its own; only its presence is checked, not its length.
    EXPECT_GT(window.ListCount(), 0);
}

} // namespace
