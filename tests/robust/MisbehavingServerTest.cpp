// The real main window against a server that misbehaves: seeded rounds of
// odd data (types 5 and -1, check-out states 3 and -7, huge and negative
// version numbers, names of 0 and 5,000 characters, control characters,
// history elements that are no version records) and failing members (with
// and without an error object, S_OK with no out-value, counts that lie,
// enumerators that say S_OK and give nothing), driven through real messages.
//
// Every round checks, after each step: the window is alive and answers
// WM_NULL from another thread, no C++ exception left the window's table, no
// error object is left pending, every information box is captioned
// "Korvane", and the buttons fit the item the details panel describes.
// A failing round prints its seed; KORVANE_ROBUST_SEED=<seed> runs that one
// round alone (KORVANE_ROBUST_COUNT=<n>: n rounds from there).
#include <windows.h>
#include <commctrl.h>
#include <oleauto.h>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <map>
#include <random>
#include <string>
#include <vector>
#include <gtest/gtest.h>

#include "settings/SettingsStore.h"
#include "tests/support/DialogDriver.h"
#include "tests/support/FakeVss.h"
#include "tests/support/SettingsKeyLock.h"
#include "toolkit/Escapes.h"
#include "ui/MainDialog.h"
#include "operations/OperationDialogIds.h"
#include "vss/LoginDialogIds.h"

namespace {

using Rng = std::mt19937;

// Gives 0 to n - 1, so a draw of 23 with n = 9 gives 5. n must be above zero. The generator yields
// the same sequence for a seed everywhere, so adding, removing or reordering draws changes what
// every known seed does.
int Pick(Rng& rng, int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); }
// 0 is never true and 100 always is, but either way one number is drawn.
bool Chance(Rng& rng, int percent) { return Pick(rng, 100) < percent; }

std::wstring Text(HWND window) {
    const int length = GetWindowTextLengthW(window);
    // The extra character makes room for the terminating null that GetWindowTextW writes. The
    // resize then cuts the string to the characters really copied, which may be fewer than the
    // length announced.
    std::wstring text(static_cast<size_t>(length) + 1, L'\0');
    text.resize(static_cast<size_t>(GetWindowTextW(window, &text[0], length + 1)));
    return text;
}

// Keeps a text of 5,000 characters from flooding a failure message: beyond 120 it is cut and
// marked with dots.
std::string Short(const std::wstring& text) {
    return fake::Utf8(text.size() > 120 ? text.substr(0, 120) + L"..." : text);
}

// ------------------------------------------------------------ odd texts

std::wstring OddText(Rng& rng) {
    // Draws 7 and 8 both fall to the default, so two texts in nine are ordinary.
    switch (Pick(rng, 9)) {
    case 0: return L"";
    case 1: return std::wstring(5000, L'x');
    case 2: return L"tab\there\r\nline\x1b\x7f";
    case 3: return L"%s%n%d%%";
    case 4: return L"\x00e9t\x00e9 \x4e2d\xd83d\xde00";
    // The null is added by hand because a literal would end at it. Where the text is passed on
    // through c_str(), a reader that stops at the null sees "nul" alone, while a copy of the whole
    // string keeps the tail.
    case 5: { std::wstring s(L"nul"); s += L'\0'; s += L"after"; return s; }
    case 6: return std::wstring(1, static_cast<wchar_t>(0xD800));   // a lone surrogate
    default: return L"plain";
    }
}

// A name that can stand in a spec (no slash), unique through `serial`.
std::wstring OddName(Rng& rng, int serial) {
    // The number goes at the end of every form, so two names differ even when their odd parts are
    // equal or 5,000 characters long.
    const std::wstring number = std::to_wstring(serial);
    switch (Pick(rng, 7)) {
    case 0: return std::wstring(5000, L'n') + number;
    case 1: return L"tab\there" + number;
    case 2: return std::wstring(L"c\x01\r\n\x7f") + number;
    case 3: return L"%s%n%d" + number;
    case 4: return L"\x00e9\x4e2d\xd83d\xde00" + number;
    default: return L"item" + number;
    }
}

// Values at and beyond the edges of what an OLE date can hold, along with NaN and infinity, which
// no comparison or conversion handles like an ordinary number.
DATE OddDate(Rng& rng) {
    switch (Pick(rng, 8)) {
    case 0: return 0.0;
    case 1: return -1.0e6;
    case 2: return 2958466.5;                      // after 9999
    case 3: return 1.0e300;
    case 4: return -1.0e300;
    case 5: return std::numeric_limits<double>::quiet_NaN();
    case 6: return std::numeric_limits<double>::infinity();
    // The fraction is the time of day counted in seconds: a draw of 43200 gives 0.5, which is
    // noon.
    default: return 38051.0 + Pick(rng, 86400) / 86400.0;
    }
}

long OddNumber(Rng& rng) {
    // LONG_MAX and LONG_MIN are there for arithmetic on the number: adding one to the first or
    // negating the second overflows.
    const long numbers[] = {1, 7, 0, -3, LONG_MAX, LONG_MIN, 100000};
    return numbers[Pick(rng, 7)];
}

// -------------------------------------------------------------- database

struct World {
    // BuildDatabase puts the root in first, so the list is never empty once it has run and a draw
    // over its size always has something to pick from. The specs stay as they were at creation,
    // even when DescribeItem changes a node's name later.
    std::vector<std::wstring> specs;      // every item, "$/" first
    std::vector<std::wstring> projects;
};

// Runs while the database is built and again in the middle of a round, when a step changes the
// server behind the window's back. It must therefore work on a node that already has a state and a
// history.
void DescribeItem(Rng& rng, fake::Node& node) {
    if (Chance(rng, 12)) {
        // Two of the four are real types, so a file may claim to be a project and a project a
        // file.
        const long types[] = {5, -1, VSSITEM_PROJECT, VSSITEM_FILE};
        node.Type(types[Pick(rng, 4)]);
    }
    if (node.type != VSSITEM_PROJECT || Chance(rng, 10)) {
        // "Not checked out" stands twice to come up in two draws of six. The last two values match
        // no known state.
        const long states[] = {VSSFILE_NOTCHECKEDOUT, VSSFILE_NOTCHECKEDOUT, VSSFILE_CHECKEDOUT,
                               VSSFILE_CHECKEDOUT_ME, 3, -7};
        const long state = states[Pick(rng, 6)];
        const int users = Pick(rng, 4);
        // With no users the state is set directly, so an item can say it is checked out and still
        // have nobody to name for it.
        if (users == 0) node.checkedOut = state;
        for (int i = 0; i < users; ++i) node.CheckedOut(state, OddText(rng).c_str());
    }
    node.VersionNumber(Chance(rng, 60) ? 1 + Pick(rng, 9) : OddNumber(rng));
    if (Chance(rng, 50)) node.LocalSpec(Chance(rng, 80) ? L"C:\\work" : OddText(rng).c_str());
    const int records = Pick(rng, 5);
    for (int i = 0; i < records; ++i) {
        fake::Version v;
        // Usually the newest comes first: three records are numbered 3, 2, 1. In the other cases
        // numbers may repeat, run backwards or be negative.
        v.number = Chance(rng, 70) ? records - i : OddNumber(rng);
        v.user = OddText(rng);
        v.date = OddDate(rng);
        v.action = OddText(rng);
        v.label = OddText(rng);
        v.comment = OddText(rng);
        const fake::Version::Element elements[] = {fake::Version::Element::Integer, fake::Version::Element::Unknown,
                                                   fake::Version::Element::Empty,
                                                   fake::Version::Element::NullDispatch};
        // One record in five has its kind drawn from this list, so that the history may hand out
        // something other than a version record.
        if (Chance(rng, 20)) v.element = elements[Pick(rng, 4)];
        node.AddVersion(v);
    }
    // A name that is not its spec's: empty, or with a character a lookup cannot give back.
    if (node.parent && Chance(rng, 6)) {
        // The node was created under its proper spec and only its name changes here. In the second
        // form, code that stops at the null still sees the old name, while code that takes the
        // full length sees the tail as well.
        node.name = Chance(rng, 50) ? std::wstring() : node.name + std::wstring(1, L'\0') + L"tail";
    }
}

void AddChildren(fake::FakeVss& vss, Rng& rng, const std::wstring& parent, int depth, World& world, int& serial) {
    // The root gets one to four children, so the tree is never bare. Deeper projects get none to
    // three and may be empty.
    const int count = depth == 0 ? 1 + Pick(rng, 4) : Pick(rng, 4);
    for (int i = 0; i < count; ++i) {
        // The root already ends in a slash, so none is added there: "$/item1" and then
        // "$/item1/item2". The serial number is shared by the whole recursion, which keeps names
        // distinct across projects too.
        const std::wstring spec = (parent == L"$/" ? parent : parent + L"/") + OddName(rng, ++serial);
        // Projects appear only at depths 0 to 2, so the recursion ends with files at depth 3.
        const bool project = depth < 3 && Chance(rng, 45);
        // The reference is used again after the recursion has added more nodes, so FakeVss has to
        // keep its nodes where they are while others are created.
        fake::Node& node = project ? vss.Project(spec.c_str()) : vss.File(spec.c_str());
        world.specs.push_back(spec);
        if (project) {
            world.projects.push_back(spec);
            AddChildren(vss, rng, spec, depth + 1, world, serial);
        }
        DescribeItem(rng, node);
    }
}

World BuildDatabase(fake::FakeVss& vss, Rng& rng) {
    World world;
    world.specs.push_back(L"$/");
    world.projects.push_back(L"$/");
    int serial = 0;
    AddChildren(vss, rng, L"$/", 0, world, serial);
    // The root does not go through DescribeItem here, so it has at most this one default version
    // when the window opens.
    if (Chance(rng, 20)) vss.Root().AddVersion(fake::Version());
    return world;
}

// ---------------------------------------------------------------- faults

const wchar_t* const kMembers[] = {
    L"get_Name", L"get_Type", L"get_IsCheckedOut", L"get_Items", L"get_Count", L"get_Item", L"get_Spec",
    L"get_LocalSpec", L"get_Parent", L"get_VersionNumber", L"get_Versions", L"_NewEnum", L"Next",
    L"get_Checkouts", L"get_Username", L"get_Date", L"get_Action", L"get_Label", L"get_Comment",
    L"get_VSSItem", L"Open", L"get_CurrentProject", L"put_CurrentProject", L"get_UserName",
    L"get_SrcSafeIni", L"CreateInstance",
};
// The members that return a number, for the fault that reports success with a false value.
const wchar_t* const kNumberMembers[] = {L"get_Count", L"get_Type", L"get_IsCheckedOut", L"get_VersionNumber"};

// Turns a fault into one log line, such as "get_Name@* 80070057 desc(5) after 2 times 1". A star
// means that no target was set. Long targets are cut and only the length of a description is
// given, since both can reach 5,000 characters.
std::wstring Describe(const fake::Fault& f) {
    std::wstring text = f.member + L"@" + (f.target.empty() ? L"*" : f.target.substr(0, 40));
    wchar_t status[32];
    swprintf(status, 32, L" %08lx", static_cast<unsigned long>(f.status));
    text += status;
    if (f.errorObject) text += L" desc(" + std::to_wstring(f.description.size()) + L")";
    if (f.missingOut) text += L" missing";
    if (f.givesValue) text += L" gives " + std::to_wstring(f.value);
    return text + L" after " + std::to_wstring(f.skip) + L" times " + std::to_wstring(f.times);
}

// Needs a filled world, because the target is drawn from its specs. The returned line goes into
// the round's log, so a failing round shows which faults were set.
std::wstring AddFault(fake::FakeVss& vss, Rng& rng, const World& world) {
    // Drawn for every kind of fault, though the false number and the empty Next choose their own
    // member.
    const wchar_t* member = kMembers[Pick(rng, static_cast<int>(sizeof(kMembers) / sizeof(kMembers[0])))];
    fake::Fault* fault = nullptr;
    switch (Pick(rng, 8)) {
    case 0: fault = &vss.Fail(member); break;                                       // no error object
    case 1: fault = &vss.Fail(member).Describe(L""); break;
    case 2: fault = &vss.Fail(member).Describe((std::wstring(5000, L'd') + L"%s\r\n\x01").c_str()); break;
    case 3: fault = &vss.MissingOut(member); break;                                 // S_OK, nothing given
    case 4: fault = &vss.MissingOut(member).Status(S_FALSE).Describe(L"half done"); break;
    case 5: {
        const long lies[] = {-5, -1, 0, 3, 5, 7, -7, 40, LONG_MIN, LONG_MAX};
        // S_OK makes the false value look real: a count of -5 or LONG_MAX reaches the program with
        // nothing to warn it.
        fault = &vss.Fail(kNumberMembers[Pick(rng, 4)], S_OK).Gives(lies[Pick(rng, 10)]);
        break;
    }
    case 6: fault = &vss.Fail(L"Next", S_OK); break;                                 // S_OK, fetched 0
    default: fault = &vss.Fail(member, E_INVALIDARG).Describe(OddText(rng).c_str()); break;
    }
    // Half the faults are tied to one item, and the others keep the open target that the log shows
    // as a star.
    if (Chance(rng, 50)) fault->On(world.specs[static_cast<size_t>(Pick(rng, static_cast<int>(world.specs.size())))].c_str());
    // A delay of up to three calls lets a fault strike halfway through a load and not just at its
    // first call.
    fault->After(Pick(rng, 4));
    if (Chance(rng, 50)) fault->Times(1 + Pick(rng, 3));
    return Describe(*fault);
}

// --------------------------------------------------------- the answerer

// Answers every dialog and box that opens on the thread, from a thread timer
// (so inside whichever modal loop runs), and records what it saw. The WH_CBT
// hook notices a window as it is activated; the timer also scans the
// thread's windows, for one that never is.
class Answerer {
public:
    struct Seen {
        std::wstring caption;
        std::wstring text;
    };

    // The hook and timer callbacks have no parameter for an object, so they find it through
    // current_. Only one Answerer may exist at a time, and it must be made on the thread whose
    // dialogs it answers, since hook and timer both belong to that thread.
    explicit Answerer(unsigned seed) : rng_(seed) {
        current_ = this;
        hook_ = SetWindowsHookExW(WH_CBT, Hook, nullptr, GetCurrentThreadId());
        // A timer without a window calls Tick when its message is dispatched, and the loop of a
        // modal dialog or message box dispatches it as well.
        timer_ = SetTimer(nullptr, 0, 5, Tick);
    }
    ~Answerer() {
        if (timer_) KillTimer(nullptr, timer_);
        if (hook_) UnhookWindowsHookEx(hook_);
        current_ = nullptr;
    }
    Answerer(const Answerer&) = delete;
    Answerer& operator=(const Answerer&) = delete;

    bool Installed() const { return hook_ && timer_; }
    // Call this before the main window is shown. Until main_ is set, Scan can hold the main window
    // for a dialog to be answered, and just its being invisible keeps it from getting an answer.
    void SetMain(HWND main) { main_ = main; }
    const std::vector<Seen>& Windows() const { return seen_; }
    std::vector<std::wstring> stubborn;     // windows that would not close when answered

private:
    static LRESULT CALLBACK Hook(int code, WPARAM wParam, LPARAM lParam) {
        // The window is only queued at this point and answered by a later Scan. The result of the
        // next hook is passed on, because a nonzero value would stop the activation.
        if (code == HCBT_ACTIVATE && current_) current_->Notice(reinterpret_cast<HWND>(wParam));
        return CallNextHookEx(nullptr, code, wParam, lParam);
    }
    static void CALLBACK Tick(HWND, UINT, UINT_PTR, DWORD) {
        if (current_) current_->Scan();
    }
    static BOOL CALLBACK Collect(HWND window, LPARAM self) {
        reinterpret_cast<Answerer*>(self)->Notice(window);
        return TRUE;
    }

    bool IsDialog(HWND window) const {
        // "#32770" is the system's class for dialogs, and message boxes use it too. A longer class
        // name is cut to 15 characters and cannot match.
        wchar_t name[16] = {};
        GetClassNameW(window, name, 16);
        // A dialog of this thread only: the hook may report other programs' windows.
        return window != main_ && lstrcmpW(name, L"#32770") == 0 &&
               GetWindowThreadProcessId(window, nullptr) == GetCurrentThreadId();
    }
    void Notice(HWND window) {
        if (!IsDialog(window)) return;
        // The hook and every scan report the same window again, so one that is already queued is
        // left out.
        for (HWND known : pending_) if (known == window) return;
        pending_.push_back(window);
    }
    void Scan() {
        EnumThreadWindows(GetCurrentThreadId(), Collect, reinterpret_cast<LPARAM>(this));
        // Works on a copy, because Forget removes entries during the loop and an answer can open
        // another box whose own loop runs Scan again.
        const std::vector<HWND> now = pending_;
        for (HWND window : now) {
            if (!IsWindow(window) || !IsDialog(window)) {   // gone, or the main window noticed before it was known
                // Dropping the count matters as well as the entry: the system may give the same
                // handle to a later window, which would otherwise count as answered.
                Forget(window);
                continue;
            }
            if (!IsWindowVisible(window)) continue;
            int& tries = attempts_[window];
            // The count goes up before Answer runs. A Scan nested inside that answer therefore
            // finds 1 rather than 0 and does not answer the same window twice.
            if (tries++ == 0) Answer(window);
            else if (tries == 100) {
                // The hundredth scan that finds the window still visible records it, which fails
                // the round in Run, and asks it to cancel. The owner and main handles show whose
                // box it was.
                stubborn.push_back(Text(window) + L" / " + Text(GetDlgItem(window, 0xFFFF)) + L" owner " +
                                   std::to_wstring(reinterpret_cast<UINT_PTR>(GetWindow(window, GW_OWNER))) + L" main " +
                                   std::to_wstring(reinterpret_cast<UINT_PTR>(main_)) + L" self " +
                                   std::to_wstring(reinterpret_cast<UINT_PTR>(window)));
                PostMessageW(window, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
            } else if (tries == 200) {
                // At the two hundredth scan the dialog's modal loop is ended directly, so one that
                // ignores its Cancel command does not hang the test.
                EndDialog(window, IDCANCEL);
            }
        }
    }
    void Forget(HWND window) {
        attempts_.erase(window);
        for (size_t i = 0; i < pending_.size(); ++i) {
            if (pending_[i] == window) {
                pending_.erase(pending_.begin() + static_cast<long>(i));
                break;
            }
        }
    }
    // The caption decides the treatment. Whatever is neither the login nor the operation dialog
    // counts as a plain box: its caption and text are kept for Run to check, and it is closed with
    // OK.
    void Answer(HWND window) {
        const std::wstring caption = Text(window);
        if (caption == L"Login") {
            AnswerLogin(window);
            return;
        }
        if (caption == L"Dialog") {
            AnswerOperation(window);
            return;
        }
        Seen seen;
        seen.caption = caption;
        // 0xFFFF is the id of the text in a message box. The About box is recorded without a text.
        if (caption != L"About") seen.text = Text(GetDlgItem(window, 0xFFFF));
        seen_.push_back(seen);
        // Posted, not sent, so the timer callback has returned before the box handles the command.
        PostMessageW(window, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    }
    // Cancelled, or filled with odd texts and tried; a login that fails
    // keeps the dialog open (its box is answered meanwhile): then cancelled.
    void AnswerLogin(HWND login) {
        seen_.push_back(Seen{L"Login", L""});
        if (Chance(rng_, 35)) {
            PostMessageW(login, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
            return;
        }
        // Each field is filled or left on its own draw, so odd texts also meet whatever the dialog
        // had put in the others.
        if (Chance(rng_, 60)) SetDlgItemTextW(login, IDC_LOGIN_USERNAME, OddText(rng_).c_str());
        if (Chance(rng_, 60)) SetDlgItemTextW(login, IDC_LOGIN_PASSWORD, OddText(rng_).c_str());
        if (Chance(rng_, 60)) SetDlgItemTextW(login, IDC_LOGIN_DATABASE, OddText(rng_).c_str());
        // Sent, not posted, so the whole login attempt is over before the next line looks whether
        // the dialog is still open. An error box opened meanwhile runs its own loop, where the
        // timer answers it.
        SendMessageW(login, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
        if (IsWindow(login) && IsWindowVisible(login))
            PostMessageW(login, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
    }

    // The operation dialog: cancelled, or run with odd texts in its fields.
    void AnswerOperation(HWND dialog) {
        // The prompt is read before any answer, while the dialog surely still exists.
        seen_.push_back(Seen{L"Dialog", Text(GetDlgItem(dialog, IDC_OPERATION_PROMPT))});
        if (Chance(rng_, 40)) {
            PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
            return;
        }
        if (Chance(rng_, 50)) SetDlgItemTextW(dialog, IDC_OPERATION_ITEM, OddText(rng_).c_str());
        if (Chance(rng_, 50)) SetDlgItemTextW(dialog, IDC_OPERATION_COMMENT, OddText(rng_).c_str());
        // Posted, so the operation runs after the timer callback has returned. A dialog that stays
        // open after it is left to the counts in Scan.
        PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    }

    static Answerer* current_;
    // Separate from the round's generator: timer ticks do not come at fixed points, and draws
    // taken from a shared sequence would shift the steps that follow.
    Rng rng_;
    HHOOK hook_ = nullptr;
    UINT_PTR timer_ = 0;
    HWND main_ = nullptr;
    std::vector<HWND> pending_;
    // For each window, the number of scans that found it visible.
    std::map<HWND, int> attempts_;
    std::vector<Seen> seen_;
};

Answerer* Answerer::current_ = nullptr;

// ------------------------------------------------------------ the prober

// Sends WM_NULL from a second thread with a time limit while this thread
// pumps: the window answers only when its thread is not stuck.
class Prober {
public:
    Prober() {
        // Both events reset themselves when a wait ends, so each signal releases one wait and
        // nobody has to clear it.
        request_ = CreateEventW(nullptr, FALSE, FALSE, nullptr);
        done_ = CreateEventW(nullptr, FALSE, FALSE, nullptr);
        // Started last, because the thread waits on request_ at once.
        thread_ = CreateThread(nullptr, 0, Run, this, 0, nullptr);
    }
    ~Prober() {
        // Set before the event is signalled, so the thread sees it as soon as it wakes and sends
        // nothing more.
        stop_ = true;
        SetEvent(request_);
        if (thread_) {
            // Ten seconds outlast the five that one send may take, so a probe still under way can
            // finish before the events are closed.
            WaitForSingleObject(thread_, 10000);
            CloseHandle(thread_);
        }
        CloseHandle(request_);
        CloseHandle(done_);
    }
    Prober(const Prober&) = delete;
    Prober& operator=(const Prober&) = delete;

    // Call this on the thread that owns the window. The message from the other thread is delivered
    // only while this one handles messages, so it pumps as it waits.
    bool Responsive(HWND window) {
        if (!thread_) return false;
        // Target and flag are set before the event is signalled, since the other thread may read
        // and write them from that moment on.
        target_ = window;
        answered_ = false;
        SetEvent(request_);
        const DWORD start = GetTickCount();
        for (;;) {
            // Unsigned subtraction stays right when the tick count wraps: from 0xFFFFFFF0 to 0x10
            // is 32 ms.
            const DWORD elapsed = GetTickCount() - start;
            // Fifteen seconds leave room for the five-second limit of the send, so a stuck window
            // is normally reported by the other thread and this limit is the backstop.
            if (elapsed > 15000) return false;
            const DWORD wait = MsgWaitForMultipleObjects(1, &done_, FALSE, 15000 - elapsed, QS_ALLINPUT);
            if (wait == WAIT_OBJECT_0) return answered_;
            MSG msg;
            // The queue is emptied completely, because the wait above wakes for new input and not
            // for messages that were already seen and left there. PeekMessageW also delivers what
            // other threads have sent, the WM_NULL among it.
            while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
                TranslateMessage(&msg);
                DispatchMessageW(&msg);
            }
        }
    }

private:
    static DWORD WINAPI Run(LPVOID self) {
        Prober& p = *static_cast<Prober*>(self);
        while (WaitForSingleObject(p.request_, INFINITE) == WAIT_OBJECT_0 && !p.stop_) {
            DWORD_PTR result = 0;
            // Zero means that the time ran out or the send failed, and both count as no answer.
            // The result is stored before done_ is signalled, so Responsive reads it only when it
            // is complete.
            p.answered_ = SendMessageTimeoutW(p.target_, WM_NULL, 0, 0, SMTO_NORMAL, 5000, &result) != 0;
            SetEvent(p.done_);
        }
        return 0;
    }
    HANDLE request_ = nullptr;
    HANDLE done_ = nullptr;
    HANDLE thread_ = nullptr;
    HWND target_ = nullptr;
    volatile bool answered_ = false;
    volatile bool stop_ = false;
};

// With 0 it makes one pass over the messages already queued and returns. With a longer time it
// keeps pumping and sleeps a millisecond between passes, so it does not hold the processor.
void Pump(DWORD ms) {
    const DWORD start = GetTickCount();
    MSG msg;
    do {
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
        if (ms) Sleep(1);
    } while (GetTickCount() - start < ms);
}

// ----------------------------------------------------------- the window

// The real main window, counting the selection changes that reach its table.
// What its firewalls catch is in tk::Escapes.
class ProbedMainDialog : public MainDialog {
public:
    bool ProcessMessage(const tk::Message& m, LRESULT& result) override {
        // Counts first and then passes the message on unchanged. Step prints the difference, which
        // tells a wrong reaction to a selection change from a notification that never came.
        if (m.id == WM_NOTIFY && reinterpret_cast<const NMHDR*>(m.lParam)->code == TVN_SELCHANGEDW) ++selectionChanges;
        return MainDialog::ProcessMessage(m, result);
    }
    int selectionChanges = 0;   // TVN_SELCHANGEDW that reached the table
};

// What the last exception a firewall caught was, for a failure's message.
std::string LastEscape() {
    const tk::Escape escape = tk::Escapes::Last();
    char text[200];
    // Only the fixed part goes through the buffer. The exception's own text is appended
    // afterwards, so its length does not matter.
    std::snprintf(text, sizeof(text), "last: message 0x%04X, status 0x%08lX, ", escape.message,
                  static_cast<unsigned long>(escape.status));
    return text + fake::Utf8(escape.what);
}

// The step "every button" clicks these in this order, and an earlier click may enable or disable a
// later button.
const int kItemButtons[] = {IDC_MAIN_CHECKOUT, IDC_MAIN_UNDOCHECKOUT, IDC_MAIN_CHECKIN, IDC_MAIN_LABELITEM,
                            IDC_MAIN_ADDFILE, IDC_MAIN_NEWPROJECT, IDC_MAIN_GET, IDC_MAIN_GETLATEST};

class Round {
public:
    // The answerer gets a seed derived from the round's, so its draws differ from the round's but
    // still follow from the one number that is printed.
    Round(unsigned seed, Prober& prober) : seed_(seed), rng_(seed), prober_(prober), answers_(seed ^ 0x5bd1e995u) {}

    void Run() {
        // The count is shared by the whole process, so what an earlier round caught must not be
        // charged to this one.
        tk::Escapes::Clear();
        world_ = BuildDatabase(vss_, rng_);
        vss_.clearErrorOnSuccess = Chance(rng_, 30);
        const int faults = Pick(rng_, 6);
        // The faults are in place before the window is created, so even its first load can meet
        // them.
        for (int i = 0; i < faults; ++i) log_ += L"fault " + AddFault(vss_, rng_, world_) + L"\n";
        fake::FakeVssServer server(vss_);
        ASSERT_TRUE(server.Installed()) << std::hex << server.Status();
        ASSERT_TRUE(answers_.Installed());
        {
            // The settings key is held only while the program reads or
            // writes it, so that the test programs that share it wait briefly.
            testing_support::SettingsKeyLock lock;
            ASSERT_TRUE(lock.Held());
            StoreLastProject();
            // Boxes that open during creation are already answered, since answers_ was set up with
            // the round.
            dialog_ = window_.Create(nullptr);
        }
        ASSERT_NE(nullptr, dialog_);
        // Has to stand between creating and showing the window, as Scan acts on any visible dialog
        // that it does not know as the main one.
        answers_.SetMain(dialog_);
        ShowWindow(dialog_, SW_SHOWNOACTIVATE);
        Check(L"start-up");

        const int steps = 6 + Pick(rng_, 12);
        // Six to seventeen steps. The loop stops at the first failure, so the log ends with the
        // step that caused it.
        for (int i = 0; i < steps && !::testing::Test::HasFailure(); ++i) Step();

        if (IsWindow(dialog_)) {
            // Half the rounds close the window as the user would. The others, and any window that
            // stays open, are destroyed outright.
            if (Chance(rng_, 50)) SendMessageW(dialog_, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
            Pump(0);
            EXPECT_FALSE(fake::TakeErrorDescription());
            if (IsWindow(dialog_)) DestroyWindow(dialog_);
        }
        Pump(0);
        // Checked again because closing and destroying the window come after the last Check.
        EXPECT_EQ(0u, tk::Escapes::Count()) << "C++ exceptions left the main window's table; " << LastEscape();
        for (const Answerer::Seen& seen : answers_.Windows()) {
            // These three have captions of their own. Everything else was closed as an information
            // box and has to carry the program's name.
            if (seen.caption == L"Login" || seen.caption == L"About" || seen.caption == L"Dialog") continue;
            EXPECT_EQ("Korvane", fake::Utf8(seen.caption)) << "box: " << Short(seen.text);
        }
        // The text after << is evaluated only when the expectation fails, so front() is never
        // called on an empty list.
        EXPECT_TRUE(answers_.stubborn.empty()) << "a window would not close: " << Short(answers_.stubborn.front());
        if (::testing::Test::HasFailure()) ADD_FAILURE() << "failing round: KORVANE_ROBUST_SEED=" << seed_ << "\n" << fake::Utf8(log_);
    }

private:
    HWND Tree() const { return GetDlgItem(dialog_, IDC_MAIN_TREE); }
    HWND List() const { return GetDlgItem(dialog_, IDC_MAIN_HISTORY); }
    bool Enabled(int id) const { return IsWindowEnabled(GetDlgItem(dialog_, id)) != FALSE; }

    // Runs while Run holds the settings lock and before the window is created, which may then read
    // what is stored here.
    void StoreLastProject() {
        SettingsStore::Prepare();
        switch (Pick(rng_, 6)) {
        case 0: break;                                                     // nothing stored
        case 1: SettingsStore::Write(L"LastProject", L""); break;
        case 2: SettingsStore::Write(L"LastProject", std::wstring(5000, L'p').c_str()); break;
        case 3: SettingsStore::Write(L"LastProject", L"$/no/such/project"); break;
        default:
            // Drawn from every item, so the stored project may turn out to be a file.
            SettingsStore::Write(L"LastProject",
                                 world_.specs[static_cast<size_t>(Pick(rng_, static_cast<int>(world_.specs.size())))].c_str());
            break;
        }
    }

    // Walks the whole tree with a stack of its own and includes nodes under collapsed parents. The
    // handles hold only until the tree changes, so each step fetches them anew.
    std::vector<HTREEITEM> Nodes() const {
        std::vector<HTREEITEM> nodes;
        std::vector<HTREEITEM> stack;
        for (HTREEITEM n = TreeView_GetRoot(Tree()); n; n = TreeView_GetNextSibling(Tree(), n)) stack.push_back(n);
        // The limit ends the walk even if the tree has grown out of all proportion.
        while (!stack.empty() && nodes.size() < 2000) {
            HTREEITEM n = stack.back();
            stack.pop_back();
            nodes.push_back(n);
            for (HTREEITEM c = TreeView_GetChild(Tree(), n); c; c = TreeView_GetNextSibling(Tree(), c)) stack.push_back(c);
        }
        return nodes;
    }

    void Step() {
        const HTREEITEM before = IsWindow(dialog_) ? TreeView_GetSelection(Tree()) : nullptr;
        const int changesBefore = window_.selectionChanges;
        const DWORD stepStart = GetTickCount();
        std::wstring name;
        switch (Pick(rng_, 15)) {
        case 0: case 1: {
            const std::vector<HTREEITEM> nodes = Nodes();
            // One time in ten, or when the tree is empty, the null handle takes the selection
            // away.
            HTREEITEM node = nodes.empty() || Chance(rng_, 10) ? nullptr
                                                                : nodes[static_cast<size_t>(Pick(rng_, static_cast<int>(nodes.size())))];
            name = L"select node";
            SendMessageW(Tree(), TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(node));
            break;
        }
        case 2: {
            const WPARAM keys[] = {VK_DOWN, VK_UP, VK_HOME, VK_END, VK_RIGHT, VK_LEFT, VK_MULTIPLY, VK_NEXT, VK_SUBTRACT, VK_ADD};
            const WPARAM key = keys[Pick(rng_, 10)];
            name = L"key " + std::to_wstring(key);
            SetFocus(Tree());
            SendMessageW(Tree(), WM_KEYDOWN, key, 1);
            // In the last argument the count is 1, and the two top bits say that the key was down
            // and is now released.
            SendMessageW(Tree(), WM_KEYUP, key, 0xC0000001);
            break;
        }
        case 3: {
            name = L"expand every project";
            // The list of nodes is taken once per pass, so children that appear during the first
            // pass are expanded in the second.
            for (int pass = 0; pass < 2; ++pass) {
                for (HTREEITEM node : Nodes()) SendMessageW(Tree(), TVM_EXPAND, TVE_EXPAND, reinterpret_cast<LPARAM>(node));
            }
            break;
        }
        case 4: {
            // A click on the expand button of a node, as the user makes it.
            const std::vector<HTREEITEM> nodes = Nodes();
            if (nodes.empty()) return;
            name = L"expand button";
            ClickExpandButton(nodes[static_cast<size_t>(Pick(rng_, static_cast<int>(nodes.size())))]);
            break;
        }
        case 5: case 6:
            name = L"Load History";
            Click(IDC_MAIN_LOADHISTORY);
            break;
        case 7: {
            const int rows = static_cast<int>(SendMessageW(List(), LVM_GETITEMCOUNT, 0, 0));
            LVITEMW item = {};
            item.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
            // Row -1 stands for all rows in LVM_SETITEMSTATE. With an empty state it therefore
            // clears the whole selection.
            const int row = rows > 0 && Chance(rng_, 70) ? Pick(rng_, rows) : -1;
            item.state = row >= 0 ? LVIS_SELECTED | LVIS_FOCUSED : 0;
            name = L"history row " + std::to_wstring(row);
            // If nothing was selected, clearing changes nothing and no notification follows, so
            // the state of Get is checked only when a selection was really lost.
            const bool wasSelected = SendMessageW(List(), LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED) >= 0;
            SendMessageW(List(), LVM_SETITEMSTATE, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
            // Selecting a row enables Get; taking the selection away disables it.
            if (row >= 0) {
                EXPECT_TRUE(Enabled(IDC_MAIN_GET)) << fake::Utf8(name);
            } else if (wasSelected) {
                EXPECT_FALSE(Enabled(IDC_MAIN_GET)) << fake::Utf8(name);
            }
            break;
        }
        case 8: {
            name = L"history click";
            RECT client = {};
            GetClientRect(List(), &client);
            const int x = client.right / 2;
            // The height may point at a row or at the empty space below the last one. The
            // replacement by 1 keeps Pick from dividing by zero when the list has no height.
            const int y = Pick(rng_, client.bottom > 0 ? client.bottom : 1);
            SendMessageW(List(), WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(x, y));
            SendMessageW(List(), WM_LBUTTONUP, 0, MAKELPARAM(x, y));
            break;
        }
        case 14: {
            // Typing in the history list: keys that move the selection, and
            // characters that search the rows.
            SetFocus(List());
            const WPARAM keys[] = {VK_DOWN, VK_UP, VK_HOME, VK_END, VK_NEXT, VK_SPACE};
            name = L"history typing";
            for (int i = 0; i < 3; ++i) {
                if (Chance(rng_, 50)) {
                    const WPARAM key = keys[Pick(rng_, 6)];
                    SendMessageW(List(), WM_KEYDOWN, key, 1);
                    SendMessageW(List(), WM_KEYUP, key, 0xC0000001);
                } else {
                    const wchar_t chars[] = L"019-7a%\x01 ";
                    // The array has ten elements with its terminating null. Taking one off leaves
                    // draws from 0 to 8, so the null is never typed.
                    SendMessageW(List(), WM_CHAR, chars[Pick(rng_, static_cast<int>(sizeof(chars) / sizeof(chars[0])) - 1)], 1);
                }
            }
            break;
        }
        case 9:
        {
            name = L"Login...";
            // The click returns only when the login dialog has closed, so the lock covers
            // everything the dialog reads or writes in the settings.
            testing_support::SettingsKeyLock lock;
            ASSERT_TRUE(lock.Held());
            Click(IDC_MAIN_LOGIN);
            break;
        }
        case 10:
            name = L"every button";
            for (int id : kItemButtons) Click(id);
            break;
        case 11: {
            name = L"resize";
            // Two draws in five set a random size from 0 by 0 up to 2499 by 1999, so the layout
            // also has to cope with no room at all.
            const int how = Pick(rng_, 5);
            if (how == 0) ShowWindow(dialog_, SW_MINIMIZE);
            else if (how == 1) ShowWindow(dialog_, SW_MAXIMIZE);
            else if (how == 2) ShowWindow(dialog_, SW_RESTORE);
            else SetWindowPos(dialog_, nullptr, 0, 0, Pick(rng_, 2500), Pick(rng_, 2000), SWP_NOZORDER | SWP_NOACTIVATE);
            break;
        }
        case 12:
            if (Chance(rng_, 50)) {
                name = L"About";
                // Sent in the way a choice from the window's system menu arrives.
                SendMessageW(dialog_, WM_SYSCOMMAND, IDM_ABOUT, 0);
            } else {
                name = L"server changes";
                for (int i = 0; i < 3; ++i) {
                    fake::Node* node = vss_.Find(world_.specs[static_cast<size_t>(Pick(rng_, static_cast<int>(world_.specs.size())))].c_str());
                    // The window is not told of the change, so what it shows and what the server
                    // now says may differ in the steps that follow.
                    if (node) DescribeItem(rng_, *node);
                }
            }
            break;
        // Only draw 13 arrives here. It clears all the faults one time in four and otherwise adds
        // another on top of those in force.
        default:
            if (Chance(rng_, 25)) {
                name = L"faults cleared";
                vss_.ClearFaults();
            } else {
                name = L"fault " + AddFault(vss_, rng_, world_);
            }
            break;
        }
        // Logged before the check, so a failure's log already names the step that led to it.
        log_ += L"step " + name + L"\n";
        const DWORD checkStart = GetTickCount();
        Check(name);
        if (std::getenv("KORVANE_ROBUST_TIMING"))
            std::fprintf(stderr, "  %-24s %5lu ms, check %lu ms\n", fake::Utf8(name.substr(0, 24)).c_str(),
                         checkStart - stepStart, GetTickCount() - checkStart);
        // Holds for every step that moved the selection, whether by message, key, mouse or as a
        // side effect, except for Login. It is skipped once something has failed, so that one
        // fault does not bring a string of messages.
        if (IsWindow(dialog_) && TreeView_GetSelection(Tree()) != before && !::testing::Test::HasFailure()
            && name != L"Login...") {
            // Right after the selection changed: nothing to get, no history of another item.
            EXPECT_FALSE(Enabled(IDC_MAIN_GET)) << "after " << fake::Utf8(name) << ", notified "
                                                << window_.selectionChanges - changesBefore;
            EXPECT_EQ(0, SendMessageW(List(), LVM_GETITEMCOUNT, 0, 0)) << "after " << fake::Utf8(name) << ", notified "
                                                                   << window_.selectionChanges - changesBefore;
        }
    }

    // The tree gives no rectangle for its expand button, so the position is found by hit-testing
    // one pixel after another along the middle of the row.
    void ClickExpandButton(HTREEITEM node) {
        RECT r = {};
        // With TRUE the rectangle covers the label alone, so the button has to lie to the left of
        // r.left.
        if (!TreeView_GetItemRect(Tree(), node, &r, TRUE)) return;   // not in view
        const int y = (r.top + r.bottom) / 2;
        for (int x = 0; x < r.left; ++x) {
            TVHITTESTINFO hit = {};
            hit.pt.x = x;
            hit.pt.y = y;
            SendMessageW(Tree(), TVM_HITTEST, 0, reinterpret_cast<LPARAM>(&hit));
            // A node without a button never matches, and the loop ends without a click.
            if (hit.hItem == node && (hit.flags & TVHT_ONITEMBUTTON)) {
                SendMessageW(Tree(), WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(x, y));
                SendMessageW(Tree(), WM_LBUTTONUP, 0, MAKELPARAM(x, y));
                return;
            }
        }
    }

    // A click on a button as the user makes it: only on an enabled one.
    void Click(int id) {
        HWND button = GetDlgItem(dialog_, id);
        // With the window hidden, the command that the button would send goes to the dialog
        // directly. A disabled or absent button gets nothing.
        if (button && IsWindowEnabled(button) && IsWindowVisible(dialog_)) SendMessageW(button, BM_CLICK, 0, 0);
        else if (button && IsWindowEnabled(button)) SendMessageW(dialog_, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED),
                                                               reinterpret_cast<LPARAM>(button));
    }

    void Check(const std::wstring& step) {
        const std::string where = "after " + fake::Utf8(step);
        // A dead window ends the check at once, since all that follows reads its controls.
        ASSERT_TRUE(IsWindow(dialog_)) << where;
        EXPECT_TRUE(prober_.Responsive(dialog_)) << where << ": the window does not answer";
        std::wstring pending;
        // An error object stays with the thread until somebody takes it, so one left over here
        // could be taken for the cause of a later, unrelated failure.
        EXPECT_FALSE(fake::TakeErrorDescription(&pending)) << where << ": error object left pending: " << Short(pending);
        EXPECT_EQ(0u, tk::Escapes::Count()) << where << "; " << LastEscape();

        // The buttons fit the item the details panel describes.
        const std::wstring type = fake::ItemText(dialog_, IDC_MAIN_TYPE);
        // An empty type means that the panel describes no item, so there is nothing to hold the
        // buttons against.
        if (!type.empty()) {
            const std::wstring state = fake::ItemText(dialog_, IDC_MAIN_CHECKOUT_STATUS);
            // Any other type, odd numbers included, has to leave Add File and New Project
            // disabled.
            const bool project = type == L"VSSITEM_PROJECT";
            EXPECT_EQ(project, Enabled(IDC_MAIN_ADDFILE)) << where << " type " << Short(type);
            EXPECT_EQ(project, Enabled(IDC_MAIN_NEWPROJECT)) << where << " type " << Short(type);
            // Check Out needs the first state, Undo and Check In the second. An item checked out
            // by somebody else, or in state 3 or -7, matches neither, so all three buttons have to
            // be disabled.
            EXPECT_EQ(state == L"VSSFILE_NOTCHECKEDOUT", Enabled(IDC_MAIN_CHECKOUT)) << where << " " << Short(state);
            EXPECT_EQ(state == L"VSSFILE_CHECKEDOUT_ME", Enabled(IDC_MAIN_UNDOCHECKOUT)) << where << " " << Short(state);
            EXPECT_EQ(state == L"VSSFILE_CHECKEDOUT_ME", Enabled(IDC_MAIN_CHECKIN)) << where << " " << Short(state);
        }
    }

    unsigned seed_;
    Rng rng_;
    Prober& prober_;
    // Declared before the window, so it is destroyed after it and the database outlives whatever
    // the window still holds.
    fake::FakeVss vss_;
    World world_;
    std::wstring log_;
    // Also declared before the window, so boxes that open while the window is being destroyed
    // still find an answerer.
    Answerer answers_;
    ProbedMainDialog window_;
    HWND dialog_ = nullptr;
};

class MisbehavingServerTest : public ::testing::TestWithParam<unsigned> {
protected:

    // Rounds `first` .. `first + count - 1`; stops at the first failing one.
    void RunRounds(unsigned first, unsigned count) {
        // The variable replaces the range of whichever case is running, so name a single case in
        // the test filter to run the seed just once.
        if (const char* only = std::getenv("KORVANE_ROBUST_SEED")) {
            // Base 0 accepts a hexadecimal seed with 0x in front as well as a decimal one.
            first = static_cast<unsigned>(std::strtoul(only, nullptr, 0));
            const char* more = std::getenv("KORVANE_ROBUST_COUNT");   // for a longer search
            count = more ? static_cast<unsigned>(std::strtoul(more, nullptr, 0)) : 1;
        }
        for (unsigned seed = first; seed < first + count && !HasFailure(); ++seed) {
            // Printed before the round starts, so the seed is known even if the round crashes or
            // hangs.
            std::fprintf(stderr, "round seed %u\n", seed);
            Round round(seed, prober_);
            round.Run();
        }
    }
    // One prober and its thread serve all the rounds of a test case.
    Prober prober_;
};

// Twenty starts with ten rounds each make the 200. The starts lie a thousand apart, so the ranges,
// 1 to 10, 1001 to 1010 and so on, do not overlap.
const unsigned kFirstSeeds[] = {1,     1001,  2001,  3001,  4001,  5001,  6001,  7001,  8001,  9001,
                                10001, 11001, 12001, 13001, 14001, 15001, 16001, 17001, 18001, 19001};

} // namespace

// 200 rounds in cases short enough to run beside the rest of the suite.
TEST_P(MisbehavingServerTest, TenRoundsFrom) { RunRounds(GetParam(), 10); }
INSTANTIATE_TEST_SUITE_P(Seeded, MisbehavingServerTest, testing::ValuesIn(kFirstSeeds));
