// The four dialog templates, created for real and compared control by control
// with their tables: order (= tab order), id, class, text, styles, geometry.
#include <windows.h>
#include <commctrl.h>
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "operations/OperationDialogIds.h"
#include "resources/ResourceIds.h"
#include "ui/MainDialogIds.h"
#include "vss/LoginDialogIds.h"

namespace {

// One row of a dialog's table. Rows are initialised by position, so a field added in the middle
// shifts the values of all the tables below.
struct ControlSpec {
    // -1 marks a control that code does not look up; it may occur several times, while other ids
    // must be unique within the dialog.
    int id;
    const wchar_t* className;
    const wchar_t* text;  // nullptr: not compared (icons)
    int x, y, cx, cy;     // dialog units
    // Two parts get special treatment in CheckDialog: WS_BORDER is also met by a client edge, and
    // the low four bits are compared exactly, so a control kind left out here counts as 0.
    DWORD styleSet;       // bits that must be set
    DWORD styleClear;     // bits that must be clear
    DWORD exStyleSet;
    bool sizeFixed;       // false: the control sizes itself (icons), only the position counts
};

// The expected state of one dialog. Its cx and cy give the client area in dialog units, without
// caption and frame, and controls must be listed in template order because CheckDialog pairs rows
// and windows by index.
struct DialogSpec {
    int resourceId;
    const wchar_t* caption;
    int cx, cy;
    DWORD styleSet;
    DWORD styleClear;
    std::vector<ControlSpec> controls;
};

// TRUE for WM_INITDIALOG lets the dialog manager set the initial focus; FALSE leaves every other
// message to its default handling. The dialogs are thus seen as the template makes them, with no
// program code filling them in.
INT_PTR CALLBACK TrivialProc(HWND, UINT message, WPARAM, LPARAM) {
    return message == WM_INITDIALOG ? TRUE : FALSE;
}

// Owns one modeless dialog and destroys it on scope exit, also when an ASSERT leaves the test
// early. hwnd is null if creation failed, so callers check it first. Copying is ruled out because
// two owners would destroy the same window.
struct DialogWindow {
    explicit DialogWindow(int resourceId)
        : hwnd(CreateDialogParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(resourceId), nullptr, TrivialProc, 0)) {}
    ~DialogWindow() {
        if (hwnd) DestroyWindow(hwnd);
    }
    DialogWindow(const DialogWindow&) = delete;
    DialogWindow& operator=(const DialogWindow&) = delete;
    HWND hwnd;
};

// Takes up to 255 characters; a window without text gives an empty string, since the buffer starts
// zeroed.
std::wstring WindowText(HWND hwnd) {
    wchar_t buffer[256] = {};
    GetWindowTextW(hwnd, buffer, 256);
    return buffer;
}

std::wstring ClassName(HWND hwnd) {
    wchar_t buffer[64] = {};
    GetClassNameW(hwnd, buffer, 64);
    return buffer;
}

// Makes text printable in test messages and comparable as std::string. Characters from 128 up
// become '?', so a window text containing one does not match the plain ASCII texts of the tables.
std::string Narrow(const std::wstring& text) {
    std::string out;
    for (wchar_t c : text) out += c < 128 ? static_cast<char>(c) : '?';
    return out;
}

// The dialog manager converts position and size separately, so the size is
// mapped on its own and added to the mapped position.
RECT DialogUnitsToPixels(HWND dialog, int x, int y, int cx, int cy) {
    // The size travels in right and bottom, so it is scaled by itself. With a horizontal base unit
    // of 6, x = 7 and cx = 7 each map to 7 * 6 / 4 = 10.5, rounded to 11, and the right edge is
    // 22. Mapping the edge 14 at once would give 21, one pixel off.
    RECT r = {x, y, cx, cy};
    MapDialogRect(dialog, &r);
    return RECT{r.left, r.top, r.left + r.right, r.top + r.bottom};
}

// Controls that draw their own border turn WS_BORDER into a client edge at
// creation, so a border shows as either.
bool HasBorder(DWORD style, DWORD exStyle) {
    // WS_EX_STATICEDGE does not count as a border. The main window's fields ask for that edge and
    // for no border at once, so adding it here would make them fail.
    return (style & WS_BORDER) != 0 || (exStyle & WS_EX_CLIENTEDGE) != 0;
}

// The default arguments are evaluated where CheckDialog is called, so a failure inside names the
// line of the TEST that passed the table. The return type stays void because the ASSERT macros
// return without a value.
void CheckDialog(const DialogSpec& spec, const char* file = __builtin_FILE(), int line = __builtin_LINE()) {
    const testing::ScopedTrace caller(file, line, "called from here");
    SCOPED_TRACE("dialog " + std::to_string(spec.resourceId));
    DialogWindow dialog(spec.resourceId);
    // Everything below needs a real window, so a failed creation ends the check here.
    ASSERT_NE(dialog.hwnd, nullptr) << "CreateDialogParamW failed, error " << GetLastError();
    HWND hwnd = dialog.hwnd;

    EXPECT_EQ(Narrow(WindowText(hwnd)), Narrow(spec.caption));
    DWORD style = static_cast<DWORD>(GetWindowLongW(hwnd, GWL_STYLE));
    // Masking with the wanted bits and comparing with them again requires all of them, not just
    // one.
    EXPECT_EQ(style & spec.styleSet, spec.styleSet) << std::hex << "style " << style;
    EXPECT_EQ(style & spec.styleClear, 0u) << std::hex << "style " << style;

    RECT client;
    GetClientRect(hwnd, &client);
    // With x and y at 0, the right and bottom edges of the mapped rectangle are the width and
    // height, as they are in a client rectangle.
    RECT expectedClient = DialogUnitsToPixels(hwnd, 0, 0, spec.cx, spec.cy);
    EXPECT_EQ(client.right, expectedClient.right);
    EXPECT_EQ(client.bottom, expectedClient.bottom);

    // The font is checked separately because dialog units are derived from it. A different font
    // would scale the real and the expected rectangles alike, and the geometry checks could still
    // pass.
    HFONT font = reinterpret_cast<HFONT>(SendMessageW(hwnd, WM_GETFONT, 0, 0));
    ASSERT_NE(font, nullptr);
    LOGFONTW logFont = {};
    ASSERT_NE(GetObjectW(font, sizeof(logFont), &logFont), 0);
    EXPECT_EQ(Narrow(logFont.lfFaceName), "MS Sans Serif");
    HDC screen = GetDC(nullptr);
    // Eight points in pixels at the screen's resolution: at 96 dpi, 8 * 96 / 72 = 10.67, rounded
    // to 11, giving -11. The minus sign makes lfHeight a character height instead of a cell
    // height.
    int expectedHeight = -MulDiv(8, GetDeviceCaps(screen, LOGPIXELSY), 72);
    ReleaseDC(nullptr, screen);
    EXPECT_EQ(logFont.lfHeight, expectedHeight);

    std::vector<HWND> children;
    // The dialog manager creates controls in template order and GetWindow walks them in that same
    // order, so the index in children is the place in the tab order.
    for (HWND child = GetWindow(hwnd, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) children.push_back(child);
    // Must be fatal: the loop uses the same index for both lists and would otherwise read past the
    // end of the shorter table.
    ASSERT_EQ(children.size(), spec.controls.size());

    std::set<int> ids;
    for (size_t i = 0; i < children.size(); ++i) {
        const ControlSpec& want = spec.controls[i];
        HWND child = children[i];
        SCOPED_TRACE("control #" + std::to_string(i) + " id " + std::to_string(want.id));
        int id = GetDlgCtrlID(child);
        EXPECT_EQ(id, want.id);
        if (id != -1) {
            // GetDlgItem returns the first control with a given id, so a repeated id would leave
            // the later control out of reach.
            EXPECT_TRUE(ids.insert(id).second) << "id " << id << " used twice";
        }
        // Window class names are not case-sensitive, so neither is the comparison.
        EXPECT_EQ(CompareStringW(LOCALE_INVARIANT, NORM_IGNORECASE, ClassName(child).c_str(), -1, want.className, -1),
                  CSTR_EQUAL)
            << Narrow(ClassName(child));
        if (want.text) {
            EXPECT_EQ(Narrow(WindowText(child)), Narrow(want.text));
        }

        DWORD childStyle = static_cast<DWORD>(GetWindowLongW(child, GWL_STYLE));
        DWORD childExStyle = static_cast<DWORD>(GetWindowLongW(child, GWL_EXSTYLE));
        // The border is taken out because a control may have turned it into a client edge; it is
        // tested below through HasBorder. Being a visible child is demanded of every control, so
        // the tables need not repeat it.
        const DWORD mustHave = (want.styleSet & ~WS_BORDER) | WS_CHILD | WS_VISIBLE;
        EXPECT_EQ(childStyle & mustHave, mustHave) << std::hex << "style " << childStyle;
        // A row that names WS_BORDER in neither mask, such as a plain label, is not checked for a
        // border at all.
        if (want.styleSet & WS_BORDER) {
            EXPECT_TRUE(HasBorder(childStyle, childExStyle)) << "border expected";
        }
        if (want.styleClear & WS_BORDER) {
            EXPECT_FALSE(HasBorder(childStyle, childExStyle)) << "no border expected";
        }
        // The low four bits are the control's type (button kind, static kind,
        // list view mode, ...): they must match exactly.
        EXPECT_EQ(childStyle & 0xF, want.styleSet & 0xF) << std::hex << "style " << childStyle;
        // WS_BORDER is masked out here as well, since the check above has already covered it in
        // both its forms.
        EXPECT_EQ(childStyle & want.styleClear & ~WS_BORDER, 0u) << std::hex << "style " << childStyle;
        EXPECT_EQ(childExStyle & want.exStyleSet, want.exStyleSet) << std::hex << "ex style " << childExStyle;

        RECT actual;
        GetWindowRect(child, &actual);
        // GetWindowRect answers in screen coordinates. Mapping two points converts both corners of
        // the rectangle to the dialog's client area, where the expected values are.
        MapWindowPoints(nullptr, hwnd, reinterpret_cast<POINT*>(&actual), 2);
        RECT expected = DialogUnitsToPixels(hwnd, want.x, want.y, want.cx, want.cy);
        EXPECT_EQ(actual.left, expected.left);
        EXPECT_EQ(actual.top, expected.top);
        // An icon control takes the size of its icon, so its row gives 0 for both sizes and only
        // the top left corner is compared.
        if (want.sizeFixed) {
            EXPECT_EQ(actual.right, expected.right);
            EXPECT_EQ(actual.bottom, expected.bottom);
        }
    }
}

constexpr DWORD kDialogFrame = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME;
// BS_PUSHBUTTON is 0 and cannot be seen in a mask; that a button is not the default one shows in
// the exact comparison of the low four bits.
constexpr DWORD kPush = BS_PUSHBUTTON | WS_TABSTOP;
// Read-only, yet still a tab stop, so the keyboard can reach the field and its text can be
// selected and copied.
constexpr DWORD kField = ES_READONLY | ES_AUTOHSCROLL | WS_TABSTOP;

// Push buttons that are neither default nor disabled.
constexpr DWORD kNotDefault = BS_DEFPUSHBUTTON | WS_DISABLED;

TEST(DialogTemplates, AboutBox) {
    CheckDialog({IDD_ABOUT, L"About", 187, 102, kDialogFrame, WS_THICKFRAME | WS_MAXIMIZEBOX,
                 {
                     {-1, L"Button", L"", 7, 7, 115, 88, BS_GROUPBOX, WS_TABSTOP, 0, true},
                     {-1, L"Static", nullptr, 55, 26, 0, 0, SS_ICON, 0, 0, false},
                     {-1, L"Static", L"Korvane Application v1.0", 25, 57, 78, 32, SS_CENTER, 0, 0, true},
                     {IDOK, L"Button", L"OK", 130, 81, 50, 14, BS_DEFPUSHBUTTON | WS_TABSTOP, 0, 0, true},
                 }});
}

// Complements the table above, which skips the icon's text: a control whose icon resource failed
// to load would still have the right class and position.
TEST(DialogTemplates, AboutBoxShowsTheProgramIcon) {
    DialogWindow dialog(IDD_ABOUT);
    ASSERT_NE(dialog.hwnd, nullptr);
    // The icon has id -1 and cannot be looked up, so it is found by position. Moving controls in
    // the About template means changing this walk too.
    HWND group = GetWindow(dialog.hwnd, GW_CHILD);
    ASSERT_NE(group, nullptr);
    HWND icon = GetWindow(group, GW_HWNDNEXT);  // the second control
    ASSERT_NE(icon, nullptr);
    EXPECT_NE(SendMessageW(icon, STM_GETICON, 0, 0), 0);
}

TEST(DialogTemplates, MainWindow) {
    const DWORD tree = TVS_HASBUTTONS | TVS_HASLINES | TVS_LINESATROOT | TVS_SHOWSELALWAYS | WS_BORDER | WS_TABSTOP;
    // LVS_OWNERDATA makes this a virtual list: it stores no row texts and asks its parent for
    // them. The options list of the operation dialog must not have that style.
    const DWORD history = LVS_REPORT | LVS_SINGLESEL | LVS_SHOWSELALWAYS | LVS_OWNERDATA | WS_BORDER | WS_TABSTOP;
    const DWORD comment = ES_MULTILINE | ES_AUTOVSCROLL | ES_READONLY | WS_VSCROLL | WS_TABSTOP;
    const DWORD se = WS_EX_STATICEDGE;
    const DWORD tr = WS_EX_TRANSPARENT;
    // Rows stand in template order, not screen order: Get Latest comes last although its y of 104
    // puts it between Check In at 70 and Label at 123. The User Name field alone among the edits
    // has WS_TABSTOP in its clear mask, so tabbing must pass it by.
    CheckDialog({IDD_MAIN, L"Korvane", 480, 332, kDialogFrame | WS_MINIMIZEBOX, WS_THICKFRAME | WS_MAXIMIZEBOX,
                 {
                     {IDC_MAIN_TREE, L"SysTreeView32", L"", 7, 7, 147, 320, tree, 0, 0, true},
                     {IDC_MAIN_LBL_USERNAME, L"Static", L"User Name:", 167, 9, 62, 8, SS_LEFT, 0, 0, true},
                     {IDC_MAIN_USERNAME, L"Edit", L"", 246, 7, 135, 12, ES_READONLY | ES_AUTOHSCROLL,
                      WS_TABSTOP | WS_BORDER, se, true},
                     {IDC_MAIN_LBL_SSPATH, L"Static", L"SourceSafe Path", 167, 34, 71, 8, SS_LEFT, 0, 0, true},
                     {IDC_MAIN_SSPATH, L"Edit", L"", 246, 32, 135, 14, kField, WS_BORDER, se, true},
                     {IDC_MAIN_LBL_LOCALPATH, L"Static", L"Local Path", 167, 50, 71, 8, SS_LEFT, 0, 0, true},
                     {IDC_MAIN_LOCALPATH, L"Edit", L"", 246, 48, 135, 14, kField, WS_BORDER, se, true},
                     {IDC_MAIN_LBL_TYPE, L"Static", L"Type", 167, 66, 71, 8, SS_LEFT, 0, 0, true},
                     {IDC_MAIN_TYPE, L"Edit", L"", 246, 64, 135, 14, kField, WS_BORDER, se, true},
                     {IDC_MAIN_LBL_CHECKOUT, L"Static", L"Check Out Status:", 167, 82, 71, 8, SS_LEFT, 0, 0, true},
                     {IDC_MAIN_CHECKOUT_STATUS, L"Edit", L"", 246, 80, 135, 14, kField, WS_BORDER, se, true},
                     {IDC_MAIN_LASTACTIVITY, L"Button", L"Last Activity", 167, 98, 214, 129, BS_GROUPBOX, WS_TABSTOP,
                      tr, true},
                     {IDC_MAIN_LBL_VERSION, L"Static", L"Version Number", 175, 113, 63, 8, SS_LEFT, 0, 0, true},
                     {IDC_MAIN_VERSION, L"Edit", L"", 246, 111, 125, 14, kField, WS_BORDER, se, true},
                     {IDC_MAIN_LBL_ACTION, L"Static", L"Action", 175, 129, 63, 8, SS_LEFT, 0, 0, true},
                     {IDC_MAIN_ACTION, L"Edit", L"", 246, 127, 125, 14, kField, WS_BORDER, se, true},
                     {IDC_MAIN_LBL_USER, L"Static", L"User", 175, 145, 63, 8, SS_LEFT, 0, 0, true},
                     {IDC_MAIN_USER, L"Edit", L"", 246, 143, 125, 14, kField, WS_BORDER, se, true},
                     {IDC_MAIN_LBL_DATE, L"Static", L"Date", 175, 161, 63, 8, SS_LEFT, 0, 0, true},
                     {IDC_MAIN_DATE, L"Edit", L"", 246, 159, 125, 14, kField, WS_BORDER, se, true},
                     {IDC_MAIN_LBL_LABEL, L"Static", L"Label", 175, 177, 63, 8, SS_LEFT, 0, 0, true},
                     {IDC_MAIN_LABEL, L"Edit", L"", 246, 175, 125, 14, kField, WS_BORDER, se, true},
                     {IDC_MAIN_LBL_COMMENT, L"Static", L"Comment", 176, 193, 63, 8, SS_LEFT, 0, 0, true},
                     {IDC_MAIN_COMMENT, L"Edit", L"", 246, 191, 125, 31, comment, WS_BORDER, se, true},
                     {IDC_MAIN_HISTORYGROUP, L"Button", L"History", 167, 231, 306, 96, BS_GROUPBOX, WS_TABSTOP, tr,
                      true},
                     {IDC_MAIN_HISTORY, L"SysListView32", L"", 176, 242, 205, 80, history, 0, 0, true},
                     {IDC_MAIN_LOGIN, L"Button", L"Login...", 393, 7, 71, 14, kPush, kNotDefault, 0, true},
                     {IDC_MAIN_CHECKOUT, L"Button", L"Check Out", 393, 32, 71, 14, kPush, kNotDefault, 0, true},
                     {IDC_MAIN_UNDOCHECKOUT, L"Button", L"Undo Check Out", 393, 51, 71, 14, kPush, kNotDefault, 0,
                      true},
                     {IDC_MAIN_CHECKIN, L"Button", L"Check In", 393, 70, 71, 14, kPush, kNotDefault, 0, true},
                     {IDC_MAIN_LABELITEM, L"Button", L"Label", 393, 123, 71, 14, kPush, kNotDefault, 0, true},
                     {IDC_MAIN_ADDFILE, L"Button", L"Add File", 393, 159, 71, 14, kPush, kNotDefault, 0, true},
                     {IDC_MAIN_NEWPROJECT, L"Button", L"New Project", 393, 178, 71, 14, kPush, kNotDefault, 0, true},
                     {IDC_MAIN_LOADHISTORY, L"Button", L"Load History", 394, 241, 71, 14, kPush, kNotDefault, 0,
                      true},
                     {IDC_MAIN_GET, L"Button", L"Get", 394, 260, 71, 14, kPush, kNotDefault, 0, true},
                     {IDC_MAIN_GETLATEST, L"Button", L"Get Latest", 393, 104, 71, 14, kPush, kNotDefault, 0, true},
                 }});
}

TEST(DialogTemplates, OperationDialog) {
    // ES_WANTRETURN lets Enter start a new line in the comment; without it the key would press the
    // default button, OK.
    const DWORD comment = ES_MULTILINE | ES_AUTOVSCROLL | ES_WANTRETURN | WS_VSCROLL | WS_BORDER | WS_TABSTOP;
    // The browse button has to start disabled, so kNotDefault, which forbids WS_DISABLED, cannot
    // serve as its clear mask; only the default style is excluded there.
    CheckDialog({IDD_OPERATION, L"Dialog", 250, 258, kDialogFrame, WS_THICKFRAME | WS_MAXIMIZEBOX | WS_MINIMIZEBOX,
                 {
                     {IDOK, L"Button", L"OK", 193, 105, 50, 14, BS_DEFPUSHBUTTON | WS_TABSTOP, WS_DISABLED, 0, true},
                     {IDCANCEL, L"Button", L"Cancel", 193, 126, 50, 14, kPush, kNotDefault, 0, true},
                     {IDC_OPERATION_PROMPT, L"Static", L"Label:", 7, 7, 236, 8, SS_LEFT, 0, 0, true},
                     {IDC_OPERATION_ITEM, L"Edit", L"", 7, 20, 214, 14, ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP,
                      ES_READONLY, 0, true},
                     {-1, L"Static", L"Options:", 7, 91, 114, 8, SS_LEFT, 0, 0, true},
                     {-1, L"Static", L"Comment", 7, 39, 236, 8, SS_LEFT, 0, 0, true},
                     {IDC_OPERATION_COMMENT, L"Edit", L"", 7, 50, 236, 36, comment, ES_READONLY, 0, true},
                     {IDC_OPERATION_OPTIONS, L"SysListView32", L"", 8, 104, 177, 147,
                      LVS_REPORT | WS_BORDER | WS_TABSTOP, LVS_OWNERDATA, 0, true},
                     {IDC_OPERATION_BROWSE, L"Button", L"...", 225, 20, 18, 14, kPush | WS_DISABLED, BS_DEFPUSHBUTTON,
                      0, true},
                 }});
}

TEST(DialogTemplates, LoginDialog) {
    const DWORD field = ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP;
    // ES_PASSWORD lies outside the low four bits, so the exact comparison does not notice it. The
    // password row therefore demands it and the other two fields forbid it.
    CheckDialog({IDD_LOGIN, L"Login", 233, 90, kDialogFrame, WS_THICKFRAME | WS_MAXIMIZEBOX | WS_MINIMIZEBOX,
                 {
                     {-1, L"Static", L"User Name", 7, 9, 36, 8, SS_LEFT, 0, 0, true},
                     {IDC_LOGIN_USERNAME, L"Edit", L"", 53, 7, 108, 12, field, ES_PASSWORD | ES_READONLY, 0, true},
                     {-1, L"Static", L"Password", 7, 27, 32, 8, SS_LEFT, 0, 0, true},
                     {IDC_LOGIN_PASSWORD, L"Edit", L"", 53, 26, 108, 12, field | ES_PASSWORD, ES_READONLY, 0, true},
                     {IDC_LOGIN_DATABASE, L"Edit", L"", 14, 58, 189, 12, field, ES_PASSWORD | ES_READONLY, 0, true},
                     {IDC_LOGIN_BROWSE, L"Button", L"...", 205, 58, 15, 12, kPush, kNotDefault, 0, true},
                     {IDOK, L"Button", L"Login", 176, 7, 50, 14, BS_DEFPUSHBUTTON | WS_TABSTOP, WS_DISABLED, 0, true},
                     {IDCANCEL, L"Button", L"Cancel", 176, 24, 50, 14, kPush, kNotDefault, 0, true},
                     {-1, L"Button", L"Database", 7, 42, 219, 40, BS_GROUPBOX, WS_TABSTOP, 0, true},
                 }});
}

// Checks the effect of the style and not just its bit: the edit control reports a mask character
// for the password and 0 for the user name, whose text stays readable.
TEST(DialogTemplates, LoginPasswordIsMasked) {
    DialogWindow dialog(IDD_LOGIN);
    ASSERT_NE(dialog.hwnd, nullptr);
    EXPECT_NE(SendDlgItemMessageW(dialog.hwnd, IDC_LOGIN_PASSWORD, EM_GETPASSWORDCHAR, 0, 0), 0);
    EXPECT_EQ(SendDlgItemMessageW(dialog.hwnd, IDC_LOGIN_USERNAME, EM_GETPASSWORDCHAR, 0, 0), 0);
}

// The main window's tab order as the dialog manager walks it: every tab stop
// in template order, "Get Latest" last, the User Name field skipped.
TEST(DialogTemplates, MainWindowTabOrder) {
    DialogWindow dialog(IDD_MAIN);
    ASSERT_NE(dialog.hwnd, nullptr);
    // GetNextDlgTabItem passes over hidden and disabled controls, and a child does not count as
    // visible while its parent is hidden. SW_SHOWNA shows the dialog without activating it, so the
    // test does not take the focus.
    ShowWindow(dialog.hwnd, SW_SHOWNA);
    const std::vector<int> expected = {
        IDC_MAIN_TREE,       IDC_MAIN_SSPATH,       IDC_MAIN_LOCALPATH, IDC_MAIN_TYPE,      IDC_MAIN_CHECKOUT_STATUS,
        IDC_MAIN_VERSION,    IDC_MAIN_ACTION,       IDC_MAIN_USER,      IDC_MAIN_DATE,      IDC_MAIN_LABEL,
        IDC_MAIN_COMMENT,    IDC_MAIN_HISTORY,      IDC_MAIN_LOGIN,     IDC_MAIN_CHECKOUT,  IDC_MAIN_UNDOCHECKOUT,
        IDC_MAIN_CHECKIN,    IDC_MAIN_LABELITEM,    IDC_MAIN_ADDFILE,   IDC_MAIN_NEWPROJECT, IDC_MAIN_LOADHISTORY,
        IDC_MAIN_GET,        IDC_MAIN_GETLATEST};
    std::vector<int> walked;
    HWND first = GetDlgItem(dialog.hwnd, IDC_MAIN_TREE);
    HWND control = first;
    // Normally ends when the walk is back at the tree. The size limit stops it after one entry
    // more than the 22 expected, so a walk that circles without meeting the tree again fails the
    // comparison instead of hanging.
    do {
        walked.push_back(GetDlgCtrlID(control));
        control = GetNextDlgTabItem(dialog.hwnd, control, FALSE);
    } while (control && control != first && walked.size() <= expected.size());
    EXPECT_EQ(walked, expected);
}

}  // namespace
