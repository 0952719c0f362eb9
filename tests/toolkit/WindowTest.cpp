/*
 * Drives real dialogs, subclassed controls and class windows through sent and posted messages and
 * checks what the toolkit does with them. The handlers mostly append a word to a log, so a test
 * can compare both which routes ran and in what order. WindowTest supplies a modeless dialog with
 * a view bound to one child, and the later tests create their own windows to check modal runs,
 * first focus and object lifetime. The templates are built in memory, and a template object has to
 * outlive the dialogs made from it.
 */
#include "toolkit/Window.h"
#include "toolkit/Error.h"
#include "toolkit/Escapes.h"
#include "DialogTemplate.h"
#include <gtest/gtest.h>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

const int kChild = 1003;             // a control with a view on it
const int kOther = 1004;             // a plain control
const UINT kCodeA = static_cast<UINT>(-1100);
const UINT kCodeB = static_cast<UINT>(-1101);
const UINT kPassOn = WM_APP + 1;     // first route declines, second takes it
const UINT kTake = WM_APP + 2;       // first route takes it, second never runs
const UINT kThrowCom = WM_APP + 3;
const UINT kThrowStd = WM_APP + 4;
const UINT kThrowOther = WM_APP + 5;
const UINT kEndLater = WM_APP + 6;
const UINT kThrowDescribed = WM_APP + 7;
const UINT_PTR kWatchdog = 77;       // ends a stuck modal run

// The order of the controls matters: kOther is the first one with WS_TABSTOP, which is where the
// system puts the first focus. Passing 0 leaves WS_VISIBLE out and gives a hidden dialog.
DialogTemplate MakeTemplate(DWORD visible = WS_VISIBLE) {
    DialogTemplate t(WS_POPUP | WS_CAPTION | WS_SYSMENU | visible, 200, 100, L"Table");
    t.Add(0x80, kOther, BS_PUSHBUTTON | WS_TABSTOP, 5, 5, 50, 14, L"Other");
    t.Add(0x82, kChild, SS_LEFT, 5, 25, 50, 14, L"Child");
    t.Add(0x81, 1005, ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP, 5, 45, 80, 12);
    return t;
}

class ChildView : public tk::ControlView {
public:
    std::vector<std::string> log;
    // Returns 99, a value no dialog handler uses, so a test can tell that the answer came from the
    // view.
    LRESULT OnNotifyB(NMHDR*, bool&) { log.push_back("notify B"); return 99; }
    void OnReflectedCommand() { log.push_back("reflected command"); }
    // Throws on each call, so asking for the control's text length tests the view's own catch. The
    // caller should then see the control's real answer, 5 for "Child".
    LRESULT OnLength(const tk::Message&, bool&) { throw std::runtime_error("view failure"); }
    TK_BEGIN_MESSAGE_TABLE(ChildView)
        TK_ON_NOTIFY_CODE(kCodeB, OnNotifyB)
        TK_ON_REFLECTED_COMMAND(kChild, OnReflectedCommand)
        TK_ON_MESSAGE(WM_GETTEXTLENGTH, OnLength)
    TK_END_MESSAGE_TABLE()
};

class TableDialog : public tk::Dialog {
public:
    explicit TableDialog(const DLGTEMPLATE* t) : Dialog(t) {}
    std::vector<std::string> log;
    int setFontSeen = 0;
    // This flag and the next choose what OnInit posts, which lets a modal run end without a user.
    bool endLaterOnInit = false;
    bool cancelOnInit = false;
    ChildView view;

    LRESULT OnSetFont(const tk::Message&, bool&) { ++setFontSeen; return 0; }
    // The messages are posted, not sent, so they are handled after initialisation, once the modal
    // loop is running.
    LRESULT OnInit(const tk::Message&, bool&) {
        log.push_back("init");
        // Ten seconds is the limit for a stuck modal run; the timer belongs to the window and goes
        // away with it.
        SetTimer(hwnd_, kWatchdog, 10000, nullptr);
        if (endLaterOnInit) PostMessageW(hwnd_, kEndLater, 0, 0);
        if (cancelOnInit) PostMessageW(hwnd_, WM_COMMAND, IDCANCEL, 0);
        return TRUE;
    }
    LRESULT OnTimer(const tk::Message& m, bool& handled) {
        // Timers with another id are declined and left to the default processing.
        if (m.wParam != kWatchdog) { handled = false; return 0; }
        log.push_back("watchdog");
        // -2 differs from the codes the modal tests expect, so a run that was cut short fails its
        // comparison.
        End(-2);
        return 0;
    }
    LRESULT OnEndLater(const tk::Message&, bool&) {
        log.push_back("end later");
        End(42);
        return 0;
    }
    // Declines after logging. The 1 it returns must be dropped in favour of the next route's 7.
    LRESULT OnPassOn(const tk::Message&, bool& handled) { log.push_back("pass on"); handled = false; return 1; }
    LRESULT OnTake(const tk::Message&, bool&) { log.push_back("take"); return 7; }
    LRESULT OnNever(const tk::Message&, bool&) { log.push_back("never"); return 8; }
    // Needs no return value because Raise leaves by throwing.
    LRESULT OnThrowCom(const tk::Message&, bool&) { tk::Raise(E_FAIL); }
    LRESULT OnThrowStd(const tk::Message&, bool&) { throw std::logic_error("boom"); }
    LRESULT OnThrowOther(const tk::Message&, bool&) { throw 5; }
    LRESULT OnThrowDescribed(const tk::Message&, bool&) { throw tk::ComError(E_ACCESSDENIED, L"denied here"); }
    // Throws for any WM_SETTEXT, so the caption changes only if the default processing still runs
    // after the exception.
    LRESULT OnSetText(const tk::Message&, bool&) { throw std::bad_alloc(); }
    // Second route for kThrowCom; its log entry would show that the search went on after the first
    // one threw.
    LRESULT OnAfterThrow(const tk::Message&, bool&) { log.push_back("after throw"); return 1; }
    void OnCommand() { log.push_back("command"); }
    void OnRange(UINT id) { log.push_back("range " + std::to_string(id)); }
    // Ends the dialog with the command id as its code, so IDCANCEL, which is 2, ends it with 2.
    void OnEnd(UINT id) { log.push_back("end " + std::to_string(id)); End(id); }
    LRESULT OnNotifyA(NMHDR* h, bool&) { log.push_back("notify A " + std::to_string(h->idFrom)); return 55; }
    // A stock brush belongs to the system, so nobody has to delete it.
    LRESULT OnCtlColor(const tk::Message&, bool&) {
        return reinterpret_cast<LRESULT>(GetStockObject(WHITE_BRUSH));
    }

    // The order of the entries is part of the tests. kPassOn and kTake have two routes each, 3001
    // comes before the range that also contains it, and reflection is last so that a control only
    // gets back what the dialog did not handle.
    TK_BEGIN_MESSAGE_TABLE(TableDialog)
        TK_ON_MESSAGE(WM_SETFONT, OnSetFont)
        TK_ON_MESSAGE(WM_INITDIALOG, OnInit)
        TK_ON_MESSAGE(WM_TIMER, OnTimer)
        TK_ON_MESSAGE(kEndLater, OnEndLater)
        TK_ON_MESSAGE(kPassOn, OnPassOn)
        TK_ON_MESSAGE(kPassOn, OnTake)
        TK_ON_MESSAGE(kTake, OnTake)
        TK_ON_MESSAGE(kTake, OnNever)
        TK_ON_MESSAGE(kThrowCom, OnThrowCom)
        TK_ON_MESSAGE(kThrowCom, OnAfterThrow)
        TK_ON_MESSAGE(kThrowStd, OnThrowStd)
        TK_ON_MESSAGE(kThrowOther, OnThrowOther)
        TK_ON_MESSAGE(kThrowDescribed, OnThrowDescribed)
        TK_ON_MESSAGE(WM_SETTEXT, OnSetText)
        TK_ON_MESSAGE(WM_CTLCOLORDLG, OnCtlColor)
        TK_ON_COMMAND(3001, OnCommand)
        TK_ON_COMMAND_RANGE(3000, 3010, OnRange)
        TK_ON_COMMAND_RANGE(1, 7, OnEnd)
        TK_ON_NOTIFY(kChild, kCodeA, OnNotifyA)
        TK_REFLECT_NOTIFICATIONS()
    TK_END_MESSAGE_TABLE()
};

// A modeless table dialog with the view bound to its child control.
class WindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Prints the system's error code if the window could not be created.
        ASSERT_NE(nullptr, dialog.Create(nullptr)) << GetLastError();
        ASSERT_TRUE(dialog.view.Subclass(dialog.Item(kChild)));
        // Removes the "init" entry, so each test starts with an empty log.
        dialog.log.clear();
    }
    void TearDown() override {
        // Skipped for a test that has already destroyed the dialog, since the handle is null by
        // then.
        if (dialog.Handle()) DestroyWindow(dialog.Handle());
    }
    LRESULT Send(UINT msg, WPARAM w = 0, LPARAM l = 0) { return SendMessageW(dialog.Handle(), msg, w, l); }
    // Sends a notification with a header on the stack, which is enough because the send returns
    // only after it has been handled. Sender and id are passed separately, so a test can make them
    // disagree.
    LRESULT Notify(HWND from, UINT_PTR id, UINT code) {
        NMHDR h = {from, id, code};
        return Send(WM_NOTIFY, id, reinterpret_cast<LPARAM>(&h));
    }
    using Log = std::vector<std::string>;
    // Must stay ahead of dialog, whose initialiser takes a pointer into this template.
    DialogTemplate tmpl = MakeTemplate();
    TableDialog dialog{tmpl.Get()};
};

} // namespace

TEST_F(WindowTest, BindsAtInitDialogAndNotBefore) {
    // The table has a route for WM_SETFONT, so a count of 0 shows that the object was not yet
    // receiving messages.
    EXPECT_EQ(0, dialog.setFontSeen);            // WM_SETFONT comes before WM_INITDIALOG
    // The object's address is kept in the window's DWLP_USER slot.
    EXPECT_EQ(reinterpret_cast<LONG_PTR>(&dialog), GetWindowLongPtrW(dialog.Handle(), DWLP_USER));
    EXPECT_EQ(dialog.Item(kChild), dialog.view.Handle());
    // A second binding is refused and the first one remains in place.
    EXPECT_FALSE(dialog.view.Subclass(dialog.Item(kOther)));   // already bound
    ChildView unbound;
    EXPECT_FALSE(unbound.Subclass(nullptr));
}

TEST_F(WindowTest, RoutesAreTestedInOrder) {
    // The answer is the second route's 7, not the 1 from the route that declined.
    EXPECT_EQ(7, Send(kPassOn));
    EXPECT_EQ((Log{"pass on", "take"}), dialog.log);
    dialog.log.clear();
    EXPECT_EQ(7, Send(kTake));
    EXPECT_EQ((Log{"take"}), dialog.log);
}

TEST_F(WindowTest, CommandsMatchOnTheIdAlone) {
    // 3001 also lies inside the range 3000 to 3010, but its own entry comes first and ends the
    // search, so the log says "command" and not "range 3001".
    Send(WM_COMMAND, MAKEWPARAM(3001, 0));
    Send(WM_COMMAND, MAKEWPARAM(3001, 1));       // an accelerator: same route
    Send(WM_COMMAND, MAKEWPARAM(3000, 0));
    // The upper limit belongs to the range; 3011 below is the first id outside it.
    Send(WM_COMMAND, MAKEWPARAM(3010, 0));
    Send(WM_COMMAND, MAKEWPARAM(3011, 0));       // outside the range: nothing
    EXPECT_EQ((Log{"command", "command", "range 3000", "range 3010"}), dialog.log);
}

// From a control, a command is its click: another notification of a control
// with the same id (an edit's EN_CHANGE) runs no command handler.
TEST_F(WindowTest, CommandsFromAControlMatchOnlyItsClick) {
    // The edit's real id is 1005. Its handle in lParam is what marks the command as coming from a
    // control, while the id in wParam is chosen to match the routes.
    const LPARAM edit = reinterpret_cast<LPARAM>(dialog.Item(1005));
    const LPARAM button = reinterpret_cast<LPARAM>(dialog.Item(kOther));
    Send(WM_COMMAND, MAKEWPARAM(3001, EN_CHANGE), edit);
    Send(WM_COMMAND, MAKEWPARAM(3001, EN_KILLFOCUS), edit);
    Send(WM_COMMAND, MAKEWPARAM(3005, EN_CHANGE), edit);       // a range alike
    EXPECT_TRUE(dialog.log.empty());
    // BN_CLICKED is 0, the same code a menu command carries, but here a control handle comes with
    // it.
    Send(WM_COMMAND, MAKEWPARAM(3001, BN_CLICKED), button);
    Send(WM_COMMAND, MAKEWPARAM(3005, BN_CLICKED), button);
    EXPECT_EQ((Log{"command", "range 3005"}), dialog.log);
}

// Every firewall catch is recorded with the message being handled and the
// error: a raised one with its status and description, anything else as
// E_UNEXPECTED with its what().
TEST_F(WindowTest, WhatAHandlerRaisedIsRecordedWithItsMessage) {
    // The expected record for each message: the status stored and the text that goes with it.
    struct Case { UINT message; HRESULT status; const wchar_t* what; };
    const Case cases[] = {
        {kThrowCom, E_FAIL, L""},
        {kThrowDescribed, E_ACCESSDENIED, L"denied here"},
        {kThrowStd, E_UNEXPECTED, L"boom"},
        {kThrowOther, E_UNEXPECTED, L"an exception of unknown type"},
    };
    // The record is shared by the whole process, so entries from earlier tests have to go first.
    tk::Escapes::Clear();
    unsigned count = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        Send(c.message);
        // The macro evaluates its arguments once, so count rises by one for each row and each
        // throw must add exactly one record.
        EXPECT_EQ(++count, tk::Escapes::Count());
        const tk::Escape last = tk::Escapes::Last();
        EXPECT_EQ(c.message, last.message);
        EXPECT_EQ(c.status, last.status);
        EXPECT_EQ(std::wstring(c.what), last.what);
    }
    // A view's table too.
    GetWindowTextLengthW(dialog.Item(kChild));
    EXPECT_EQ(++count, tk::Escapes::Count());
    // The recorded message is the one the control received, not one of the dialog's.
    EXPECT_EQ(static_cast<UINT>(WM_GETTEXTLENGTH), tk::Escapes::Last().message);
    EXPECT_EQ(std::wstring(L"view failure"), tk::Escapes::Last().what);
    // Handled messages add nothing; a guarded piece of work outside any
    // message is recorded without one.
    Send(kTake);
    EXPECT_EQ(count, tk::Escapes::Count());
    // The lambda's exception must end inside RunGuarded; the record shows message 0 because no
    // window was handling one.
    tk::RunGuarded([] { tk::Raise(E_POINTER); });
    EXPECT_EQ(++count, tk::Escapes::Count());
    EXPECT_EQ(0u, tk::Escapes::Last().message);
    EXPECT_EQ(E_POINTER, tk::Escapes::Last().status);
    tk::Escapes::Clear();
    // Clearing resets the last record along with the count.
    EXPECT_EQ(0u, tk::Escapes::Count());
    EXPECT_EQ(0u, tk::Escapes::Last().message);
}

TEST_F(WindowTest, NotificationResultGoesThroughMsgResult) {
    // A dialog procedure's own return value only says whether the message was handled, so the 55
    // has to travel through DWLP_MSGRESULT. Returned directly, it would reach the sender as a mere
    // true.
    EXPECT_EQ(55, Notify(dialog.Item(kChild), kChild, kCodeA));
    EXPECT_EQ((Log{"notify A 1003"}), dialog.log);
    // The dialog's own route took the notification, so it must not be passed back as well.
    EXPECT_TRUE(dialog.view.log.empty());
}

TEST_F(WindowTest, DirectResultMessagesReturnTheHandlersValue) {
    HDC dc = GetDC(dialog.Handle());
    // The colour messages are an exception to that rule: the system takes the dialog procedure's
    // return value itself as the brush.
    EXPECT_EQ(reinterpret_cast<LRESULT>(GetStockObject(WHITE_BRUSH)),
              Send(WM_CTLCOLORDLG, reinterpret_cast<WPARAM>(dc), reinterpret_cast<LPARAM>(dialog.Handle())));
    ReleaseDC(dialog.Handle(), dc);
}

TEST_F(WindowTest, UnmatchedNotificationIsPassedBackToItsControl) {
    // The dialog has no route for kCodeB, so the search reaches the reflecting entry. The view's
    // 99 then becomes the dialog's answer.
    EXPECT_EQ(99, Notify(dialog.Item(kChild), kChild, kCodeB));
    EXPECT_EQ((Log{"notify B"}), dialog.view.log);
    EXPECT_TRUE(dialog.log.empty());
}

TEST_F(WindowTest, CommandFromAControlIsPassedBackButNotAMenuCommand) {
    // The two sends differ in lParam: a control's handle here, 0 for the menu command below. The
    // id 1003 matches none of the dialog's own command routes.
    Send(WM_COMMAND, MAKEWPARAM(kChild, BN_CLICKED), reinterpret_cast<LPARAM>(dialog.Item(kChild)));
    EXPECT_EQ((Log{"reflected command"}), dialog.view.log);
    dialog.view.log.clear();
    Send(WM_COMMAND, MAKEWPARAM(kChild, 0), 0);
    EXPECT_TRUE(dialog.view.log.empty());
}

TEST_F(WindowTest, OnlyRealChildrenArePassedBack) {
    // A second dialog from the same layout, so its child has the same id and differs only in its
    // handle and parent.
    DialogTemplate otherTmpl = MakeTemplate();
    TableDialog other(otherTmpl.Get());
    ASSERT_NE(nullptr, other.Create(nullptr));
    ASSERT_TRUE(other.view.Subclass(other.Item(kChild)));
    // hwndFrom names another dialog's control, the dialog itself, or nothing real.
    EXPECT_EQ(0, Notify(other.Item(kChild), kChild, kCodeB));
    EXPECT_EQ(0, Notify(dialog.Handle(), kChild, kCodeB));
    EXPECT_EQ(0, Notify(reinterpret_cast<HWND>(0x7FFF0001), kChild, kCodeB));
    EXPECT_EQ(0, Notify(nullptr, kChild, kCodeB));
    EXPECT_TRUE(other.view.log.empty());
    EXPECT_TRUE(dialog.view.log.empty());

    LRESULT result = 0;
    const tk::Message fromMenu = {dialog.Handle(), WM_COMMAND, 5, 0};
    EXPECT_FALSE(tk::ReflectToChild(dialog.Handle(), fromMenu, result));
    // A message that already carries kReflectBase is refused, so it cannot be reflected a second
    // time.
    const tk::Message alreadyReflected = {dialog.Handle(), tk::kReflectBase + WM_COMMAND, 5,
                                          reinterpret_cast<LPARAM>(dialog.Item(kChild))};
    EXPECT_FALSE(tk::ReflectToChild(dialog.Handle(), alreadyReflected, result));
    const tk::Message scroll = {dialog.Handle(), WM_HSCROLL, 0, reinterpret_cast<LPARAM>(dialog.Item(kOther))};
    // True means that the message was passed to a child. kOther has no view, so nobody needs to
    // have handled it.
    EXPECT_TRUE(tk::ReflectToChild(dialog.Handle(), scroll, result));
}

TEST_F(WindowTest, ThrowingHandlerIsTreatedAsUnhandled) {
    // Each throw ends the search and reads as unhandled, so the sender gets 0.
    EXPECT_EQ(0, Send(kThrowCom));
    EXPECT_EQ(0, Send(kThrowStd));
    EXPECT_EQ(0, Send(kThrowOther));
    EXPECT_TRUE(dialog.log.empty());             // no later route ran either
    EXPECT_TRUE(IsWindow(dialog.Handle()));
    // Unhandled means default processing: the caption is still set.
    SetWindowTextW(dialog.Handle(), L"New caption");
    // Read back from the window itself, so the check sees what the default processing stored and
    // not what was sent.
    wchar_t caption[32] = {};
    GetWindowTextW(dialog.Handle(), caption, 32);
    EXPECT_EQ(std::wstring(L"New caption"), caption);
    // Likewise in a view: the control's own answer comes back.
    EXPECT_EQ(5, GetWindowTextLengthW(dialog.Item(kChild)));
    // And the table still works afterwards.
    EXPECT_EQ(7, Send(kTake));
}

TEST_F(WindowTest, DestructionClearsTheHandles) {
    // Taken beforehand, since the dialog can't be asked for its child once it is gone.
    HWND child = dialog.Item(kChild);
    ASSERT_TRUE(DestroyWindow(dialog.Handle()));
    EXPECT_EQ(nullptr, dialog.Handle());
    // The view learns of the end from its own control's destruction, without a call to Unsubclass.
    EXPECT_EQ(nullptr, dialog.view.Handle());
    EXPECT_FALSE(IsWindow(child));
}

TEST_F(WindowTest, UnsubclassReturnsTheControlToItsOwnProcessing) {
    dialog.view.Unsubclass();
    EXPECT_EQ(nullptr, dialog.view.Handle());
    // The dialog still tries to pass the notification back, but nothing on the control answers it
    // now.
    EXPECT_EQ(0, Notify(dialog.Item(kChild), kChild, kCodeB));
    EXPECT_TRUE(dialog.view.log.empty());
    // An unbound view can be bound again to the same control, and the next notification reaches it
    // as before.
    EXPECT_TRUE(dialog.view.Subclass(dialog.Item(kChild)));
    EXPECT_EQ(99, Notify(dialog.Item(kChild), kChild, kCodeB));
}

// Another subclass installed on top of the view (as comctl32's own mechanism
// does): unbinding the view must keep the chain working, and the control must
// still reach its own processing and be destroyable.
static LRESULT CALLBACK CountingSubclass(HWND hwnd, UINT msg, WPARAM w, LPARAM l, UINT_PTR, DWORD_PTR data) {
    // The reference data is the address of the test's counter, so the callback must be removed
    // before that variable goes out of scope.
    ++*reinterpret_cast<int*>(data);
    return DefSubclassProc(hwnd, msg, w, l);
}

TEST_F(WindowTest, UnbindingBelowAnotherSubclassKeepsTheChain) {
    HWND child = dialog.Item(kChild);
    int seen = 0;
    // Installed after the view, so it sees each message first and hands it down to the view.
    ASSERT_TRUE(SetWindowSubclass(child, CountingSubclass, 1, reinterpret_cast<DWORD_PTR>(&seen)));
    EXPECT_EQ(99, Notify(child, kChild, kCodeB));           // the view still answers below it
    dialog.view.Unsubclass();
    EXPECT_EQ(nullptr, dialog.view.Handle());
    dialog.view.log.clear();
    // Remembered so that the check below shows the upper subclass is still being called after the
    // view has left.
    const int before = seen;
    EXPECT_EQ(0, Notify(child, kChild, kCodeB));            // passes through to the control
    EXPECT_TRUE(dialog.view.log.empty());
    EXPECT_GT(seen, before);
    // Although the view's handle is already null, a new binding on this control is refused.
    EXPECT_FALSE(dialog.view.Subclass(child));              // the left-behind link still holds the slot
    // Removed while the window still exists and before seen goes away, as destroying the control
    // sends more messages.
    RemoveWindowSubclass(child, CountingSubclass, 1);
    // The control must still get through its own destruction with the view's link in the chain.
    EXPECT_TRUE(DestroyWindow(child));
}

TEST(Dialog, ModelessEndDestroysAndObjectLifetimeBoundsTheWindow) {
    DialogTemplate tmpl = MakeTemplate();
    HWND hwnd;
    {
        // The block bounds the dialog's life, while hwnd is declared outside so that it can be
        // checked afterwards.
        TableDialog d(tmpl.Get());
        hwnd = d.Create(nullptr);
        ASSERT_NE(nullptr, hwnd);
        // For a modeless dialog, End destroys the window before it returns.
        d.End(1);
        EXPECT_FALSE(IsWindow(hwnd));
        EXPECT_EQ(nullptr, d.Handle());
        // The same object can create a second window after the first has ended. This one is left
        // open on purpose, for the destructor to close.
        hwnd = d.Create(nullptr);
        ASSERT_NE(nullptr, hwnd);
    }
    EXPECT_FALSE(IsWindow(hwnd));                // the object took its window along
}

TEST(Dialog, ModalRunEndsWithItsCode) {
    DialogTemplate tmpl = MakeTemplate();
    TableDialog d(tmpl.Get());
    d.endLaterOnInit = true;
    // 42 comes from OnEndLater; a result of -2 would mean the watchdog had to end the run.
    EXPECT_EQ(42, d.RunModal(nullptr));
    EXPECT_EQ((std::vector<std::string>{"init", "end later"}), d.log);
    EXPECT_EQ(nullptr, d.Handle());

    // A second object reads the same template, which a run does not use up.
    TableDialog c(tmpl.Get());
    c.cancelOnInit = true;
    EXPECT_EQ(IDCANCEL, c.RunModal(nullptr));
    // The posted cancel command falls into the range 1 to 7, so OnEnd logs it and ends the run
    // with 2, the value of IDCANCEL.
    EXPECT_EQ((std::vector<std::string>{"init", "end 2"}), c.log);
}

TEST(Dialog, ModalRunOfAMissingTemplateGivesMinusOne) {
    // Uses the constructor that takes a resource id, and the test expects no template under this
    // one. Creation has to fail with plain return values, without an exception.
    tk::Dialog missing(0x7ABC);
    EXPECT_EQ(-1, missing.RunModal(nullptr));
    EXPECT_EQ(nullptr, missing.Create(nullptr));
    EXPECT_EQ(0x7ABCu, missing.TemplateId());
}

namespace {

// WM_INITDIALOG: the handler's answer decides whether the system sets the
// focus; no handler, or one that throws, counts as TRUE.
class InitDialog : public tk::Dialog {
public:
    enum class Mode { None, Throw, KeepFocus };
    InitDialog(const DLGTEMPLATE* t, Mode mode) : Dialog(t), mode_(mode) {}
    LRESULT OnInit(const tk::Message&, bool& handled) {
        // Declining here has the same effect as a table without a route for the message.
        if (mode_ == Mode::None) { handled = false; return 0; }
        if (mode_ == Mode::Throw) throw std::runtime_error("set-up failed");
        // Puts the focus on the edit, which is not the first tab stop. Returning FALSE tells the
        // system to leave it there; TRUE would move it to kOther.
        SetFocus(Item(1005));
        return FALSE;
    }
    TK_BEGIN_MESSAGE_TABLE(InitDialog)
        TK_ON_MESSAGE(WM_INITDIALOG, OnInit)
    TK_END_MESSAGE_TABLE()
private:
    Mode mode_;
};

} // namespace

TEST(Dialog, InitDialogResultDecidesTheFirstFocus) {
    // Hidden, so that no activation moves the focus afterwards.
    DialogTemplate tmpl = MakeTemplate(0);
    // A window outside the dialog that can hold the focus, so each row starts from the same known
    // place.
    HWND elsewhere = CreateWindowExW(0, L"STATIC", L"", WS_POPUP | WS_VISIBLE, 0, 0, 10, 10,
                                     nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(nullptr, elsewhere);
    struct Case { InitDialog::Mode mode; int focused; };
    const Case cases[] = {
        {InitDialog::Mode::None, kOther},         // first tab stop
        {InitDialog::Mode::Throw, kOther},
        {InitDialog::Mode::KeepFocus, 1005},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.mode));
        // Without this a row could pass because the focus was left over from the one before.
        SetFocus(elsewhere);
        InitDialog d(tmpl.Get(), c.mode);
        ASSERT_NE(nullptr, d.Create(nullptr));
        // Compared by handle, so the focus must be on this dialog's own control.
        EXPECT_EQ(d.Item(c.focused), GetFocus());
        DestroyWindow(d.Handle());
    }
    DestroyWindow(elsewhere);
}

namespace {

// A modeless dialog that owns itself: deletes itself at its last message.
class SelfOwnedDialog : public tk::Dialog {
public:
    // The flags belong to the test, because the object will no longer exist when they are checked.
    SelfOwnedDialog(const DLGTEMPLATE* t, bool* gone, bool* unboundAtEnd) : Dialog(t), gone_(gone), unbound_(unboundAtEnd) {}
    ~SelfOwnedDialog() override { *gone_ = true; }
    // Reads the handle before the delete, as no member may be used afterwards. The dialog must
    // have been made with new, and its caller can't touch the object once this handler returns.
    LRESULT OnFinal(const tk::Message&, bool&) {
        *unbound_ = Handle() == nullptr;
        delete this;
        return 0;
    }
    TK_BEGIN_MESSAGE_TABLE(SelfOwnedDialog)
        TK_ON_MESSAGE(WM_NCDESTROY, OnFinal)
    TK_END_MESSAGE_TABLE()
private:
    bool* gone_;
    bool* unbound_;
};

// Records whether the last message arrived and whether the view was already unbound by then. It
// does not delete itself, so one can live on the stack.
class FinalView : public tk::ControlView {
public:
    bool sawFinal = false;
    bool unboundAtFinal = false;
    LRESULT OnFinal(const tk::Message&, bool&) { sawFinal = true; unboundAtFinal = Handle() == nullptr; return 0; }
    TK_BEGIN_MESSAGE_TABLE(FinalView)
        TK_ON_MESSAGE(WM_NCDESTROY, OnFinal)
    TK_END_MESSAGE_TABLE()
};

} // namespace

TEST(Dialog, LastMessageArrivesUnboundSoTheObjectMayGo) {
    DialogTemplate tmpl = MakeTemplate();
    bool gone = false, unbound = false;
    // Has no matching delete in this test, since the object frees itself during DestroyWindow.
    SelfOwnedDialog* d = new SelfOwnedDialog(tmpl.Get(), &gone, &unbound);
    HWND hwnd = d->Create(nullptr);
    ASSERT_NE(nullptr, hwnd);
    FinalView view;
    // The control comes from the window handle, so this works on a plain HWND without going
    // through the dialog object.
    ASSERT_TRUE(view.Subclass(GetDlgItem(hwnd, kChild)));
    // Destroys the children as well, so the view's last message has also arrived when this
    // returns.
    DestroyWindow(hwnd);
    // From here on d dangles; only the flags and the view may be read.
    EXPECT_TRUE(gone);
    EXPECT_TRUE(unbound);
    EXPECT_TRUE(view.sawFinal);
    EXPECT_TRUE(view.unboundAtFinal);
    EXPECT_EQ(nullptr, view.Handle());
}

namespace {

const wchar_t kPaneClass[] = L"KorvaneTestPane";

class PaneWindow : public tk::ClassWindow {
public:
    std::vector<std::string> log;
    bool* gone = nullptr;
    bool deleteAtEnd = false;
    // WM_CREATE is sent while the window is still being created, before Create returns. The log
    // shows whether Handle() is already set at that point.
    LRESULT OnCreate(const tk::Message& m, bool&) {
        log.push_back(Handle() == m.window ? "create, bound" : "create, unbound");
        return 0;
    }
    // Throws for WM_GETTEXTLENGTH, which leaves the title's length to be answered by the default
    // processing.
    LRESULT OnThrow(const tk::Message&, bool&) { throw std::runtime_error("pane failure"); }
    LRESULT OnFinal(const tk::Message&, bool&) {
        log.push_back(Handle() == nullptr ? "final, unbound" : "final, bound");
        // The flag is set ahead of the delete, after which no member can be reached.
        if (gone) *gone = true;
        // Only for a pane made with new; one on the stack has to keep the default of false.
        if (deleteAtEnd) delete this;
        return 0;
    }
    TK_BEGIN_MESSAGE_TABLE(PaneWindow)
        TK_ON_MESSAGE(WM_CREATE, OnCreate)
        TK_ON_MESSAGE(WM_GETTEXTLENGTH, OnThrow)
        TK_ON_MESSAGE(WM_NCDESTROY, OnFinal)
    TK_END_MESSAGE_TABLE()
};

} // namespace

TEST(ClassWindow, BoundFromCreationToTheLastMessage) {
    ASSERT_TRUE(tk::ClassWindow::Register(kPaneClass, 0, LoadCursorW(nullptr, IDC_ARROW), nullptr));
    // Registering a name that is already there counts as success, so tests can share the class
    // without caring which one runs first.
    ASSERT_TRUE(tk::ClassWindow::Register(kPaneClass, 0, nullptr, nullptr));   // again: already there
    bool gone = false;
    PaneWindow* pane = new PaneWindow;
    pane->gone = &gone;
    pane->deleteAtEnd = true;
    const RECT bounds = {0, 0, 100, 50};
    HWND hwnd = pane->Create(kPaneClass, L"Pane", WS_POPUP, 0, bounds, nullptr);
    ASSERT_NE(nullptr, hwnd);
    // An object holds one window at a time: the second Create fails and leaves the first window
    // bound.
    EXPECT_EQ(nullptr, pane->Create(kPaneClass, L"Twice", WS_POPUP, 0, bounds, nullptr));
    // One entry shows that the refused Create never got as far as WM_CREATE.
    EXPECT_EQ(pane->log, std::vector<std::string>{"create, bound"});
    // A handler that throws leaves the message to the default processing (the
    // title's length), and nothing unwinds into the system.
    EXPECT_EQ(GetWindowTextLengthW(hwnd), 4);
    DestroyWindow(hwnd);
    EXPECT_TRUE(gone);   // the pane deleted itself at its last message
    EXPECT_FALSE(IsWindow(hwnd));
}

TEST(ClassWindow, TheObjectTakesItsWindowWithIt) {
    ASSERT_TRUE(tk::ClassWindow::Register(kPaneClass, 0, nullptr, nullptr));
    HWND hwnd = nullptr;
    {
        // Lives on the stack with deleteAtEnd left false, so its destructor, not a message, brings
        // the end.
        PaneWindow pane;
        hwnd = pane.Create(kPaneClass, L"Pane", WS_POPUP, 0, RECT{0, 0, 10, 10}, nullptr);
        ASSERT_NE(nullptr, hwnd);
    }
    // The handle was saved outside the block, because the pane can no longer be asked for it.
    EXPECT_FALSE(IsWindow(hwnd));
}
