/*
 * Compares two sides in the background and shows the result in two panes that scroll as one.
 * StartCompare hands the paths, or the texts read already, to a CompareJob; its end is noticed
 * either by a short wait or by the kCompareDone message, and both lead to ShowOutcome, which fills
 * display_. A non-null job_ means a compare is pending, and moving between changes is off until it
 * is null again. Requests to scroll end in SetPosition, which clamps them and refreshes panes and
 * bar. Once Open has succeeded the object belongs to its window and is deleted with it.
 */
#include "diffwindow/DifferencesWindow.h"

#include <new>

#include "toolkit/Error.h"
#include "toolkit/Module.h"

namespace diffwindow {

const wchar_t DifferencesWindow::kClassName[] = L"KorvaneDifferences";

namespace {

// Geometry, in pixels.
constexpr int kMargin = 6;
constexpr int kButtonHeight = 24;
constexpr int kNameHeight = 18;
constexpr int kBarWidth = 16;
constexpr int kGap = 4;
constexpr size_t kContextRows = 3;   // shown above a change it goes to

struct ControlSpec {
    int id;
    const wchar_t* className;
    const wchar_t* text;
    DWORD style;
    int width;   // in the tool row; 0 for the rest
};

// The order matters: controls are laid out from left to right and reached by Tab in this order,
// and the first ones, as many as buttonKeys_ holds, are subclassed. The status text stays last
// because it takes the width left over.
const ControlSpec kToolRow[] = {
    {IDC_DIFF_PREVIOUS, L"BUTTON", L"Previous change", BS_PUSHBUTTON | WS_TABSTOP, 120},
    {IDC_DIFF_NEXT, L"BUTTON", L"Next change", BS_PUSHBUTTON | WS_TABSTOP, 120},
    {IDC_DIFF_IGNOREWHITESPACE, L"BUTTON", L"Ignore white space", BS_AUTOCHECKBOX | WS_TABSTOP, 140},
    {IDC_DIFF_IGNORECASE, L"BUTTON", L"Ignore case", BS_AUTOCHECKBOX | WS_TABSTOP, 100},
    {IDC_DIFF_IGNORELINEENDS, L"BUTTON", L"Ignore line endings", BS_AUTOCHECKBOX | WS_TABSTOP, 140},
    {IDC_DIFF_STATUS, L"STATIC", L"", SS_LEFT | SS_NOPREFIX | SS_ENDELLIPSIS | SS_CENTERIMAGE, 0},
};

const ControlSpec kNames[] = {
    {IDC_DIFF_LEFTNAME, L"STATIC", L"", SS_LEFT | SS_NOPREFIX | SS_ENDELLIPSIS, 0},
    {IDC_DIFF_RIGHTNAME, L"STATIC", L"", SS_LEFT | SS_NOPREFIX | SS_ENDELLIPSIS, 0},
};

// The hash is added only if the file was read with one, giving "1 byte" or "12 bytes, SHA-256
// ...".
std::wstring Contents(const diff::TextFile& file) {
    std::wstring text = std::to_wstring(file.size) + (file.size == 1 ? L" byte" : L" bytes");
    if (!file.sha256.empty()) text += L", SHA-256 " + file.sha256;
    return text;
}

} // namespace

HWND ShowDifferences(HWND owner, const std::wstring& subject, const DiffSide& left, const DiffSide& right) {
    DifferencesWindow* window = new (std::nothrow) DifferencesWindow(subject, left, right);
    if (!window) return nullptr;
    HWND hwnd = window->Open(owner);
    // Open returns null only before ownsItself_ is set, so OnNcDestroy has not deleted the object
    // and it must be done here.
    if (!hwnd) delete window;
    return hwnd;
}

DifferencesWindow::DifferencesWindow(std::wstring subject, DiffSide left, DiffSide right)
    : subject_(std::move(subject)), leftSide_(std::move(left)), rightSide_(std::move(right)) {}

// OnDestroy has normally ended the job already; the reset here covers a window that never got that
// far. The panes only borrow the font, so it is deleted once, here.
DifferencesWindow::~DifferencesWindow() {
    job_.reset();
    if (textFont_) DeleteObject(textFont_);
}

HWND DifferencesWindow::Open(HWND owner) {
    if (!Register(kClassName, 0, LoadCursorW(nullptr, IDC_ARROW), reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1)))
        return nullptr;
    // Used if the work area cannot be read. It gives a window of 819 by 614 at (102, 77): four
    // fifths of each side, centred.
    RECT work = {0, 0, 1024, 768};
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    const int width = (work.right - work.left) * 4 / 5, height = (work.bottom - work.top) * 4 / 5;
    const int x = work.left + (work.right - work.left - width) / 2, y = work.top + (work.bottom - work.top - height) / 2;
    const std::wstring title = L"Differences - " + subject_;
    // OnCreate runs inside this call, so on return the controls exist and the compare has been
    // started.
    HWND hwnd = Create(kClassName, title.c_str(), WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN, 0,
                       RECT{x, y, x + width, y + height}, owner);
    if (!hwnd) return nullptr;
    // Set only now: if creation fails, WM_NCDESTROY must not delete an object that ShowDifferences
    // still holds.
    ownsItself_ = true;
    // The window is shown and painted while the compare runs: showing it
    // costs about as long as a usual compare, under Wine more.
    const DWORD shownFrom = GetTickCount();
    ShowWindow(hwnd, SW_SHOWNORMAL);
    UpdateWindow(hwnd);
    const DWORD spent = GetTickCount() - shownFrom;
    // The time spent on showing counts towards kQuietWait. job_ is null if the compare could not
    // start; if it is merely slow, kCompareDone brings the outcome later.
    if (job_ && job_->WaitDone(spent < kQuietWait ? kQuietWait - spent : 0)) {
        ShowOutcome();
        UpdateWindow(hwnd);
    }
    return hwnd;
}

LRESULT DifferencesWindow::OnCreate(const tk::Message&, bool&) {
    // Returning -1 makes the creation of the window fail, and Open then returns null.
    if (!CreateControls()) return -1;
    StartCompare(0);   // Open waits for it once the window shows
    return 0;
}

bool DifferencesWindow::CreateControls() {
    HFONT guiFont = static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
    auto make = [&](const ControlSpec& spec) {
        HWND control = CreateWindowExW(0, spec.className, spec.text, WS_CHILD | WS_VISIBLE | spec.style, 0, 0, 0, 0,
                                       hwnd_, reinterpret_cast<HMENU>(static_cast<INT_PTR>(spec.id)),
                                       tk::Module::Instance(), nullptr);
        if (control) SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(guiFont), FALSE);
        return control != nullptr;
    };
    for (const ControlSpec& spec : kToolRow) if (!make(spec)) return false;
    for (const ControlSpec& spec : kNames) if (!make(spec)) return false;
    for (size_t i = 0; i < sizeof(buttonKeys_) / sizeof(buttonKeys_[0]); ++i)
        buttonKeys_[i].Subclass(Item(kToolRow[i].id));   // without it only the panes take F7
    if (!leftPane_.Create(hwnd_, IDC_DIFF_LEFTPANE) || !rightPane_.Create(hwnd_, IDC_DIFF_RIGHTPANE) ||
        !bar_.Create(hwnd_, IDC_DIFF_BAR))
        return false;

    HDC dc = GetDC(hwnd_);
    // A negative height asks for the character height without internal leading. Ten points at 96
    // dpi are 10 * 96 / 72, rounded to 13, which is also the fallback.
    const int pointsHigh = dc ? -MulDiv(10, GetDeviceCaps(dc, LOGPIXELSY), 72) : -13;
    if (dc) ReleaseDC(hwnd_, dc);
    textFont_ = CreateFontW(pointsHigh, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                            CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, FIXED_PITCH | FF_MODERN, L"Courier New");
    // The stock font is not kept in textFont_, so the destructor does not delete it.
    HFONT paneFont = textFont_ ? textFont_ : static_cast<HFONT>(GetStockObject(ANSI_FIXED_FONT));
    // Comes after the panes' creation, since SetFont measures in their windows.
    leftPane_.SetFont(paneFont);
    rightPane_.SetFont(paneFont);
    ShowSideNames(false);
    UpdateChangeControls();
    return true;
}

diff::CompareOptions DifferencesWindow::Options() const {
    diff::CompareOptions options;
    options.ignoreWhiteSpace = IsDlgButtonChecked(hwnd_, IDC_DIFF_IGNOREWHITESPACE) == BST_CHECKED;
    options.ignoreCase = IsDlgButtonChecked(hwnd_, IDC_DIFF_IGNORECASE) == BST_CHECKED;
    options.ignoreLineEnds = IsDlgButtonChecked(hwnd_, IDC_DIFF_IGNORELINEENDS) == BST_CHECKED;
    return options;
}

// Waits up to `wait` milliseconds on the window's thread, which handles no input meanwhile, before
// it falls back to "Comparing..." and the posted message.
void DifferencesWindow::StartCompare(DWORD wait) {
    job_.reset();   // stops one still running
    CompareRequest request;
    request.leftPath = leftSide_.path;
    request.rightPath = rightSide_.path;
    // A changed option therefore compares the texts in memory without reading the files again.
    // After a failed first read these are still null, and the next start tries again.
    request.left = display_.left;     // read once; null until then
    request.right = display_.right;
    request.options = Options();
    try {
        job_.reset(new CompareJob(std::move(request), hwnd_, kCompareDone, nextTag_++));
    } catch (...) {   // no memory, or no thread to be had
        job_.reset();
        SetText(IDC_DIFF_STATUS, L"Cannot compare: " + std::wstring(tk::SystemText(E_OUTOFMEMORY).c_str()));
        UpdateChangeControls();
        return;
    }
    if (job_->WaitDone(wait)) {
        ShowOutcome();
        return;
    }
    // Set after the wait, so a quick compare does not flash this text.
    SetText(IDC_DIFF_STATUS, L"Comparing...");
    UpdateChangeControls();
}

// Resetting a job does not take back a message it has posted. If job 4 posted and was then
// replaced by job 5, its message arrives with tag 4 and is dropped.
LRESULT DifferencesWindow::OnCompareDone(const tk::Message& m, bool&) {
    // A job replaced or shown already has no say.
    if (job_ && job_->Tag() == m.wParam && job_->Done()) ShowOutcome();
    return 0;
}

void DifferencesWindow::ShowOutcome() {
    // Needs a job that is Done. Moving it out makes job_ null first, so UpdateChangeControls below
    // sees an idle window; the job itself is destroyed on return, which joins its thread.
    std::unique_ptr<CompareJob> job = std::move(job_);
    CompareOutcome& outcome = job->Outcome();
    // If both sides failed, the left one is reported. The display keeps what it showed before.
    if (FAILED(outcome.leftStatus) || FAILED(outcome.rightStatus)) {
        const bool leftFailed = FAILED(outcome.leftStatus);
        const DiffSide& side = leftFailed ? leftSide_ : rightSide_;
        const tk::String reason = tk::SystemText(leftFailed ? outcome.leftStatus : outcome.rightStatus);
        SetText(IDC_DIFF_STATUS, L"Cannot read " + side.path + L": " + reason.c_str());
        UpdateChangeControls();
        return;
    }
    display_.left = outcome.left;
    display_.right = outcome.right;
    display_.hunks = std::move(outcome.comparison.hunks);
    display_.layout = std::move(outcome.comparison.layout);
    display_.widestLine = outcome.widestLine;
    // The old index belongs to the layout just replaced.
    display_.currentChange = -1;
    display_.firstColumn = 0;
    const diff::Verdict verdict = outcome.comparison.verdict;
    ShowSideNames(verdict == diff::Verdict::Binary);
    if (verdict == diff::Verdict::Different) {
        // Sets position, status text and buttons itself, so the lines below are for the other
        // verdicts.
        GoToChange(0);
        return;
    }
    SetText(IDC_DIFF_STATUS, verdict == diff::Verdict::Binary ? L"Binary files differ" : L"The files are identical");
    SetPosition(0, 0);
    UpdateChangeControls();
}

void DifferencesWindow::ShowSideNames(bool withContents) {
    std::wstring left = leftSide_.name, right = rightSide_.name;
    // Both files are needed; before the first outcome only the names are shown.
    if (withContents && display_.left && display_.right) {
        left += L": " + Contents(*display_.left);
        right += L": " + Contents(*display_.right);
    }
    SetText(IDC_DIFF_LEFTNAME, left);
    SetText(IDC_DIFF_RIGHTNAME, right);
}

void DifferencesWindow::GoToChange(int index) {
    const std::vector<size_t>& changes = display_.layout.changes;
    // Stepping past either end does nothing: after the last change, or with -1 from OnPrevious at
    // the first, the view stays as it is.
    if (index < 0 || static_cast<size_t>(index) >= changes.size()) return;
    display_.currentChange = index;
    const size_t row = changes[static_cast<size_t>(index)];
    // A change at row 10 puts row 7 at the top; one at row 2 puts row 0 there, where a plain
    // subtraction would wrap.
    SetPosition(row > kContextRows ? row - kContextRows : 0, 0);
    SetText(IDC_DIFF_STATUS, L"Change " + std::to_wstring(index + 1) + L" of " + std::to_wstring(changes.size()));
    UpdateChangeControls();
}

// Takes any row and column and clamps them. The left pane's size stands for both panes, so that
// they stay in step.
void DifferencesWindow::SetPosition(size_t row, size_t column) {
    display_.visibleRows = leftPane_.VisibleRows();
    const size_t rows = display_.RowCount();
    // With 100 rows and 20 visible the last top row is 80; a text that fits whole stays at 0.
    const size_t lastTop = rows > display_.visibleRows ? rows - display_.visibleRows : 0;
    display_.topRow = row < lastTop ? row : lastTop;
    const size_t columns = leftPane_.VisibleColumns();
    // Leaves one blank column after the widest line: 120 columns with 69 visible give 120 - 69 + 1
    // = 52, which is also where the scroll bar's thumb stops.
    const size_t lastColumn = display_.widestLine > columns ? display_.widestLine - columns + 1 : 0;
    display_.firstColumn = column < lastColumn ? column : lastColumn;
    // The panes read the display's fields, so these must be set before the updates.
    leftPane_.Update();
    rightPane_.Update();
    InvalidateRect(bar_.Handle(), nullptr, FALSE);
}

void DifferencesWindow::UpdateChangeControls() {
    const int count = static_cast<int>(display_.layout.changes.size());
    const bool idle = !job_;
    EnableItem(IDC_DIFF_PREVIOUS, idle && display_.currentChange > 0);
    // With no changes, -1 + 1 < 0 is false and the button is off; with three, it goes off at index
    // 2.
    EnableItem(IDC_DIFF_NEXT, idle && display_.currentChange + 1 < count);
}

void DifferencesWindow::SetText(int id, const std::wstring& text) const {
    SetDlgItemTextW(hwnd_, id, text.c_str());
}

LRESULT DifferencesWindow::OnSize(const tk::Message&, bool&) {
    RECT client = {};
    GetClientRect(hwnd_, &client);
    const int width = client.right, height = client.bottom;
    // The children are moved in one step. DeferWindowPos may return a new handle, or null on
    // failure, so `moves` is replaced each time and tested before use; 16 is only a starting size.
    HDWP moves = BeginDeferWindowPos(16);
    auto place = [&](int id, int x, int y, int w, int h) {
        if (w < 0) w = 0;
        if (h < 0) h = 0;
        if (moves) moves = DeferWindowPos(moves, Item(id), nullptr, x, y, w, h, SWP_NOZORDER | SWP_NOACTIVATE);
    };
    int x = kMargin;
    for (const ControlSpec& spec : kToolRow) {
        // The five fixed controls and their gaps put the status text at x = 646; it gets the rest,
        // and place() turns a negative width into 0.
        const int w = spec.width ? spec.width : width - kMargin - x;
        place(spec.id, x, kMargin, w, kButtonHeight);
        x += w + kGap;
    }
    const int namesTop = kMargin + kButtonHeight + kMargin;
    const int panesTop = namesTop + kNameHeight;
    const int panesWidth = width - 2 * kMargin - kBarWidth - kGap;
    // At a width of 1000 the panes share 968 pixels: the left runs from 6 to 488, the right from
    // 492 to 974, and the bar starts at 978. An odd pixel goes to the right pane.
    const int half = (panesWidth - kGap) / 2;
    const int panesHeight = height - panesTop - kMargin;
    place(IDC_DIFF_LEFTNAME, kMargin, namesTop, half, kNameHeight - 2);
    place(IDC_DIFF_RIGHTNAME, kMargin + half + kGap, namesTop, panesWidth - half - kGap, kNameHeight - 2);
    place(IDC_DIFF_LEFTPANE, kMargin, panesTop, half, panesHeight);
    place(IDC_DIFF_RIGHTPANE, kMargin + half + kGap, panesTop, panesWidth - half - kGap, panesHeight);
    place(IDC_DIFF_BAR, width - kMargin - kBarWidth, panesTop, kBarWidth, panesHeight);
    if (moves) EndDeferWindowPos(moves);
    // Must follow EndDeferWindowPos, as it measures the panes at their new size. A taller window
    // can lower the last top row, so the old position is clamped again.
    SetPosition(display_.topRow, display_.firstColumn);
    return 0;
}

LRESULT DifferencesWindow::OnGetMinMaxInfo(const tk::Message& m, bool&) {
    MINMAXINFO* info = reinterpret_cast<MINMAXINFO*>(m.lParam);
    // The fixed tools end at x = 642, so this leaves some room for the status text.
    info->ptMinTrackSize.x = 720;
    info->ptMinTrackSize.y = 300;
    return 0;
}

LRESULT DifferencesWindow::OnSetFocus(const tk::Message&, bool&) {
    SetFocus(leftPane_.Handle());
    return 0;
}

// Gets the keys that the panes pass on. Those not used here are marked unhandled.
LRESULT DifferencesWindow::OnKeyDown(const tk::Message& m, bool& handled) {
    switch (m.wParam) {
    case VK_F7:
        if (GetKeyState(VK_SHIFT) < 0) OnPrevious();
        else OnNext();
        return 0;
    case VK_TAB: {
        HWND next = GetNextDlgTabItem(hwnd_, GetFocus(), GetKeyState(VK_SHIFT) < 0);
        if (next) SetFocus(next);
        return 0;
    }
    case VK_ESCAPE:
        // Posted: the key may come from a pane, which must not be destroyed
        // (with this object) while it is still handling it.
        PostMessageW(hwnd_, WM_CLOSE, 0, 0);
        return 0;
    default:
        handled = false;
        return 0;
    }
}

LRESULT DifferencesWindow::OnScrollTo(const tk::Message& m, bool&) {
    // The panes have raised negative values to 0, so the casts do not wrap; the upper ends are
    // clamped in SetPosition.
    SetPosition(static_cast<size_t>(m.wParam), static_cast<size_t>(m.lParam));
    return 0;
}

void DifferencesWindow::OnNext() {
    // F7 gets here even while the button is disabled, so the pending job is tested again.
    if (!job_) GoToChange(display_.currentChange + 1);
    // A click leaves the focus on the button, which may now be disabled; in the pane the movement
    // keys work at once.
    SetFocus(leftPane_.Handle());
}

void DifferencesWindow::OnPrevious() {
    if (!job_) GoToChange(display_.currentChange - 1);
    SetFocus(leftPane_.Handle());
}

void DifferencesWindow::OnOption() {
    // The check boxes are read afresh in Options, whichever of them was clicked.
    StartCompare(kQuietWait);
    SetFocus(leftPane_.Handle());
}

LRESULT DifferencesWindow::OnDestroy(const tk::Message&, bool&) {
    // Done while the window handle is still valid, so the job cannot post to a window that is
    // gone.
    job_.reset();   // stops the compare and waits for its thread
    return 0;
}

LRESULT DifferencesWindow::OnNcDestroy(const tk::Message&, bool&) {
    // WM_NCDESTROY is the last message a window gets. Nothing after the delete may touch a member.
    if (ownsItself_) delete this;
    return 0;
}

} // namespace diffwindow
