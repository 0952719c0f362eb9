#pragma once
// The run of a command that takes many server calls, such as Get Latest of a
// project. The server is apartment-threaded: a second thread would need its
// own database object and so a second login, and Korvane keeps no password.
// So the work stays on the window's thread and is cut into steps of one
// server call each (one file); between two steps the thread's messages are
// pumped, so the main window repaints and answers except inside one call.
//
// For its lifetime the command disables the owner's controls, shows its
// progress window (tk::ProgressWindow; a short run may go without it, see
// Kind) and marks the owner as busy (RunningOn). Cancel there, or Stop from
// the owner, ends the run at the next step. Closing the owner while a
// command runs is the owner's to ask; a Stop(true) closes it once the
// command has ended (IDCANCEL is posted).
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
    // Get Latest: files and bytes, the progress at once (a project's files
    // are always worth it).
    static const Kind kFiles;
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

    // The command running on `owner`, or null.
    static LongCommand* RunningOn(HWND owner) noexcept;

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

    void Stop(bool thenCloseOwner) noexcept;
    bool Stopped() const noexcept;
    bool ClosingOwner() const noexcept { return closeOwner_; }
    size_t DoneCount() const noexcept { return done_; }
    size_t Total() const noexcept { return total_; }
    const tk::String& Command() const noexcept { return command_; }

    // "1,500": a count with its thousands grouped, as the reports write it.
    static tk::String Count(ULONGLONG value);

private:
    // Marks the owner busy and disables its controls.
    void Begin();
    void PumpWaiting();
    void ShowProgress(bool force);

    HWND owner_;
    tk::String command_;
    tk::String current_;
    std::vector<HWND> disabled_;   // the owner's controls this command disabled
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
    bool closeOwner_ = false;
    bool begun_ = false;
};
