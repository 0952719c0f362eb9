/*
 * Tests the transfer of text between dialog controls and strings, and the wait cursor's restoring
 * of the previous cursor. The fixture creates a real dialog with a button and an edit field for
 * each test and starts with the focus on the button. A successful read must leave the focus there,
 * while a read that comes up short must move it to the field. Failed reads must also leave the
 * caller's string as it was.
 */
#include "toolkit/DataExchange.h"
#include "toolkit/WaitCursor.h"
#include "toolkit/Window.h"
#include "DialogTemplate.h"
#include <gtest/gtest.h>
#include <string>

namespace {

const int kEdit = 1002;
const int kButton = 1001;

class FieldDialog : public tk::Dialog {
public:
    explicit FieldDialog(const DLGTEMPLATE* t) : Dialog(t) {}
    TK_BEGIN_MESSAGE_TABLE(FieldDialog)
    TK_END_MESSAGE_TABLE()
};

// A field whose announced length is longer than the text it gives.
class LyingField : public tk::ControlView {
public:
    // Any length above the real one will do: the test's field holds "short", 5 characters, and
    // announces 50.
    LRESULT OnLength(const tk::Message&, bool&) { return 50; }
    TK_BEGIN_MESSAGE_TABLE(LyingField)
        TK_ON_MESSAGE(WM_GETTEXTLENGTH, OnLength)
    TK_END_MESSAGE_TABLE()
};

class DataExchangeTest : public ::testing::Test {
protected:
    static DialogTemplate MakeTemplate() {
        DialogTemplate t(WS_POPUP | WS_CAPTION | WS_VISIBLE, 150, 60, L"Fields");
        t.Add(0x80, kButton, BS_PUSHBUTTON | WS_TABSTOP, 5, 5, 50, 14, L"Button");
        t.Add(0x81, kEdit, ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP, 5, 25, 100, 12);
        return t;
    }
    void SetUp() override {
        ASSERT_NE(nullptr, dialog.Create(nullptr));
        SetForegroundWindow(dialog.Handle());
        SetFocus(dialog.Item(kButton));
    }
    // Runs even when SetUp failed, in which case there may be no window to destroy.
    void TearDown() override { if (dialog.Handle()) DestroyWindow(dialog.Handle()); }
    // Must stay declared before `dialog`, whose initialiser takes a pointer from it; members are
    // built in declaration order.
    DialogTemplate tmpl = MakeTemplate();
    FieldDialog dialog{tmpl.Get()};
};

} // namespace

TEST_F(DataExchangeTest, TextRoundTripsWhole) {
    // The empty text shows that "previous" is really replaced; the 5000 characters show that long
    // text is not cut.
    const std::wstring cases[] = {L"", L"a", L"comment with spaces", std::wstring(5000, L'z')};
    for (const std::wstring& text : cases) {
        tk::SetItemText(dialog.Handle(), kEdit, tk::String(text.c_str()));
        tk::String out(L"previous");
        ASSERT_TRUE(tk::GetItemText(dialog.Handle(), kEdit, out));
        EXPECT_EQ(text, std::wstring(out.c_str()));
        EXPECT_EQ(text.size(), out.Length());
    }
    EXPECT_EQ(dialog.Item(kButton), GetFocus());
}

TEST_F(DataExchangeTest, TextThatCannotBeReadWholeMovesTheFocusThere) {
    tk::SetItemText(dialog.Handle(), kEdit, L"short");
    LyingField lying;
    // From here on WM_GETTEXTLENGTH for the edit field reaches OnLength, while the text itself
    // still comes from the control.
    ASSERT_TRUE(lying.Subclass(dialog.Item(kEdit)));
    ASSERT_EQ(dialog.Item(kButton), GetFocus());
    tk::String out(L"kept");
    EXPECT_FALSE(tk::GetItemText(dialog.Handle(), kEdit, out));
    EXPECT_TRUE(out == L"kept");
    EXPECT_EQ(dialog.Item(kEdit), GetFocus());
}

TEST_F(DataExchangeTest, MissingControlFailsAndKeepsTheValue) {
    tk::String out(L"kept");
    EXPECT_FALSE(tk::GetItemText(dialog.Handle(), 4242, out));
    EXPECT_TRUE(out == L"kept");
    // The second way to be missing: an id that was valid until its window was destroyed.
    ASSERT_TRUE(DestroyWindow(dialog.Item(kEdit)));
    EXPECT_FALSE(tk::GetItemText(dialog.Handle(), kEdit, out));
    EXPECT_TRUE(out == L"kept");
}

TEST(WaitCursor, ShowsTheHourglassAndRestoresThePrevious) {
    HCURSOR arrow = LoadCursorW(nullptr, IDC_ARROW);
    // Sets a known cursor first, so the last check has something definite to compare with.
    SetCursor(arrow);
    {
        tk::WaitCursor wait;
        EXPECT_EQ(LoadCursorW(nullptr, IDC_WAIT), GetCursor());
        {
            tk::WaitCursor nested;
            EXPECT_EQ(LoadCursorW(nullptr, IDC_WAIT), GetCursor());
        }
        // The inner object restores what it found, the hourglass, and not the arrow from before
        // the outer one.
        EXPECT_EQ(LoadCursorW(nullptr, IDC_WAIT), GetCursor());
    }
    EXPECT_EQ(arrow, GetCursor());
}
