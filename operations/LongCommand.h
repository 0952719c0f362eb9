#pragma once
// The run of a command that takes many server calls, such as Get Latest of a
// project or Check In of several files. The server is apartment-threaded: a
// second thread would need its own database object and so a second login,
// and Korvane keeps no password. So the work stays on the window's thread
// and is cut into steps of one server call each (one file); between two
// steps the thread's messages are pumped, so the windows repaint and answer
// except inside one call.
//
// For its lifetime the command disables the controls of its owner (the
// window it runs from: the main window or a list window) and of every
// window above it in the owner chain, marks them busy (RunningOn, which
// also answers for the windows they own, so no second command starts
// anywhere), and shows its progress window (tk::ProgressWindow; a short run
// may go without it, see Kind). Cancel there, or Stop, ends the run at the
// next step. Closing a window while a command runs is that window's to ask;
// a Stop(window) closes it once the command has ended (IDCANCEL is posted).
#include <windows.h>
#include <memory>
#include <vector>
#include "toolkit/ProgressWindow.h"
#include "toolkit/String.h"

class LongCommand {
public:
    // What the command's steps are and when its progress shows.
    struct Kind {
        const wchar_t* steps;        // "files": "12 of 1,500 files", "Listing the files..."
        const wchar_t* stopping;     // the details once Cancel is pressed
        bool bytes;                  // a line of the bytes written
        DWORD progressAfterMs;       // the progress window opens once the run has lasted this long
    };
    // Get Latest, and a command on several files that reads or writes their
    // copies (Check Out, Check In, Undo): files and bytes, the progress at
    // once (a project's files are always worth it).
    static const Kind kFiles;
    // A command on several files that moves no content (Label): files, no
    // bytes, the progress at once.
    static const Kind kFileChanges;
    // A view read again (the versions of a history, the projects of the
    // tree): no bytes, and the progress only after half a second, since most
    // of these runs end before anyone would read it.
    static const Kind kVersions;
    static const Kind kProjects;

    // `command` names the work ("Get Latest"), `item` what it works on; the
    // progress window is titled "command - item".
    LongCommand(HWND owner, const tk::String& command, const tk::String& item, const Kind& kind = kFiles);
    ~LongCommand();
    LongCommand(const LongCommand&) = delete;
    LongCommand& operator=(const LongCommand&) = delete;

    // The command running on `window` or on a window above it in the owner
    // chain, or null.
    static LongCommand* RunningOn(HWND window) noexcept;

    // Pumps what is waiting; gives false once the run is to stop. For the
    // calls made before the steps are known (listing a project).
    bool Pump(const tk::String& activity);
    // The number of steps, once known.
    void SetTotal(size_t steps);
    // Before each step: shows `current`, pumps, and gives false once the run
    // is to stop (that step is then not made).
    bool Next(const tk::String& current);
    // After a step that did its work, with the bytes it wrote.
    void Done(ULONGLONG bytes);
    // The steps done so far, for a run that counts them itself; pumps and
    // gives false once the run is to stop.
    bool Reached(size_t done, const tk::String& current);

    // Ends the run at the next step; `thenClose`, when given, is closed once
    // the command has ended.
    void Stop(HWND thenClose = nullptr);
    bool Stopped() const noexcept;
    // A window is to close once the command has ended: nothing more is shown.
    bool Closing() const noexcept { return !closeAfter_.empty(); }
    HWND Owner() const noexcept { return owner_; }
    // The progress window, for a question asked between steps; null while there is none.
    HWND ProgressWindow() const noexcept { return progress_ ? progress_->Handle() : nullptr; }
    size_t DoneCount() const noexcept { return done_; }
    size_t Total() const noexcept { return total_; }
    const tk::String& Command() const noexcept { return command_; }

    // "1,500": a count with its thousands grouped, as the reports write it.
    static tk::String Count(ULONGLONG value);

private:
    // Marks the owner and the windows above it busy and disables their controls.
    void Begin();
    void PumpWaiting();
    void ShowProgress(bool force);

    HWND owner_;
    tk::String command_;
    tk::String current_;
    std::vector<HWND> marked_;     // the owner and the windows above it
    std::vector<HWND> disabled_;   // their controls this command disabled
    std::vector<HWND> closeAfter_; // closed, in this order, once the command has ended
    Kind kind_;
    tk::String title_;
    std::unique_ptr<tk::ProgressWindow> progress_;   // none until the run is worth one
    size_t total_ = 0;
    size_t done_ = 0;
    ULONGLONG bytes_ = 0;
    DWORD opened_;    // when the command began
    DWORD started_;   // when its steps began
    DWORD shown_ = 0;
    bool stopped_ = false;
    bool begun_ = false;
};
