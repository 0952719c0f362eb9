#pragma once
// The Differences window: two files side by side, a separate top-level window
// owned by the window that opens it, titled "Differences - <subject>".
//
// Both panes show the same rows, so they scroll together; the bar beside them
// shows where the changes are. It opens at the first change; F7 and Shift+F7
// (and the two buttons) go to the next and the previous one. The three
// options compare again when ticked. The compare runs on a worker thread
// (CompareJob) while the window is shown; then the window waits a moment for
// it, so that a usual compare is shown complete at once, and otherwise shows
// "Comparing..." until it ends.
// Closing the window stops it. The object deletes itself with its window.
#include <memory>
#include <string>

#include "diffwindow/ChangeBar.h"
#include "diffwindow/CompareJob.h"
#include "diffwindow/DiffDisplay.h"
#include "diffwindow/DiffPane.h"
#include "diffwindow/DifferencesWindowIds.h"
#include "diffwindow/KeyForwarder.h"
#include "toolkit/Window.h"

namespace diffwindow {

struct DiffSide {
    std::wstring path;   // the file compared
    std::wstring name;   // how the window names it: path and version, or "local copy"
};

// Opens the window; gives it, or null when it cannot be created.
HWND ShowDifferences(HWND owner, const std::wstring& subject, const DiffSide& left, const DiffSide& right);

class DifferencesWindow : public tk::ClassWindow {
public:
    static constexpr UINT kCompareDone = WM_APP + 2;   // wParam: the job's tag
    static const wchar_t kClassName[];
    // How long opening or an option waits for the compare before it shows
    // "Comparing..." instead.
    static constexpr DWORD kQuietWait = 250;

    DifferencesWindow(std::wstring subject, DiffSide left, DiffSide right);
    ~DifferencesWindow() override;
    // Creates and shows the window; from then on the window owns the object.
    HWND Open(HWND owner);

    TK_BEGIN_MESSAGE_TABLE(DifferencesWindow)
        TK_ON_MESSAGE(WM_CREATE, OnCreate)
        TK_ON_MESSAGE(WM_SIZE, OnSize)
        TK_ON_MESSAGE(WM_GETMINMAXINFO, OnGetMinMaxInfo)
        TK_ON_MESSAGE(WM_SETFOCUS, OnSetFocus)
        TK_ON_MESSAGE(WM_KEYDOWN, OnKeyDown)
        TK_ON_MESSAGE(WM_DESTROY, OnDestroy)
        TK_ON_MESSAGE(WM_NCDESTROY, OnNcDestroy)
        TK_ON_MESSAGE(DiffPane::kScrollTo, OnScrollTo)
        TK_ON_MESSAGE(kCompareDone, OnCompareDone)
        TK_ON_COMMAND(IDC_DIFF_NEXT, OnNext)
        TK_ON_COMMAND(IDC_DIFF_PREVIOUS, OnPrevious)
        TK_ON_COMMAND(IDC_DIFF_IGNOREWHITESPACE, OnOption)
        TK_ON_COMMAND(IDC_DIFF_IGNORECASE, OnOption)
        TK_ON_COMMAND(IDC_DIFF_IGNORELINEENDS, OnOption)
    TK_END_MESSAGE_TABLE()

    LRESULT OnCreate(const tk::Message& m, bool& handled);
    LRESULT OnSize(const tk::Message& m, bool& handled);
    LRESULT OnGetMinMaxInfo(const tk::Message& m, bool& handled);
    LRESULT OnSetFocus(const tk::Message& m, bool& handled);
    // F7 next change, Shift+F7 previous, Tab and Shift+Tab the next and the
    // previous control, Esc closes.
    LRESULT OnKeyDown(const tk::Message& m, bool& handled);
    LRESULT OnDestroy(const tk::Message& m, bool& handled);
    LRESULT OnNcDestroy(const tk::Message& m, bool& handled);
    LRESULT OnScrollTo(const tk::Message& m, bool& handled);
    LRESULT OnCompareDone(const tk::Message& m, bool& handled);
    void OnNext();
    void OnPrevious();
    void OnOption();

private:
    bool CreateControls();
    // Waits up to `wait` ms for the outcome before it shows "Comparing...".
    void StartCompare(DWORD wait);
    void ShowOutcome();
    void GoToChange(int index);
    void SetPosition(size_t row, size_t column);
    void ShowSideNames(bool withContents);
    void UpdateChangeControls();
    void SetText(int id, const std::wstring& text) const;
    diff::CompareOptions Options() const;

    const std::wstring subject_;
    const DiffSide leftSide_;
    const DiffSide rightSide_;
    DiffDisplay display_;
    DiffPane leftPane_{display_, false};
    DiffPane rightPane_{display_, true};
    ChangeBar bar_{display_};
    KeyForwarder buttonKeys_[5];   // the two buttons and the three options
    HFONT textFont_ = nullptr;    // owned
    std::unique_ptr<CompareJob> job_;
    WPARAM nextTag_ = 1;
    bool ownsItself_ = false;
};

} // namespace diffwindow
