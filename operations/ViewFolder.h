#pragma once
// Where View puts the versions it retrieves, and their removal.
//
// A copy lies in ROOT\<run>\<n>\<item name> (ROOT is %TEMP%\Korvane): under
// the item's own name, so the shell knows its type, and in a folder of its
// own, so that two versions of one file never meet and a copy a viewer still
// shows is never overwritten. <run> is "<process id>-<start time>-<k>": a
// later start can tell from it whether the process that made it is gone. The
// run's folder is removed with the object (when Korvane ends); a file that a
// viewer still holds open then stays until a later start finds the process
// gone and removes the rest (RemoveStale).
#include <windows.h>
#include "toolkit/String.h"

class ViewFolder {
public:
    // Nothing is made on disk before the first Place.
    explicit ViewFolder(tk::String root = DefaultRoot());
    ~ViewFolder();   // removes this run's folder as far as it can
    ViewFolder(const ViewFolder&) = delete;
    ViewFolder& operator=(const ViewFolder&) = delete;

    // %TEMP%\Korvane; empty when the system names no temporary folder.
    static tk::String DefaultRoot();

    // Makes a new, empty folder for one copy and gives in `path` where
    // `itemName` goes in it, always a file directly inside that folder (see
    // FileNameFor). Gives S_OK or the failure.
    HRESULT Place(const tk::String& itemName, tk::String& path);

    // Removes the run folders under the root whose process is gone, with
    // everything in them (read-only files too). Other names are left alone.
    void RemoveStale() const;

    const tk::String& Root() const noexcept { return root_; }
    const tk::String& RunFolder() const noexcept { return run_; }   // empty before the first Place

    // A run folder's name: "<process id>-<start time as 16 hex digits>-<k>".
    static tk::String RunName(DWORD processId, ULONGLONG startTime, unsigned k);
    // `itemName` as a file name: characters a file name cannot hold (path
    // separators, ":" of a drive or a stream, wildcards, controls) and
    // characters that show nothing or turn the text around (VisibleText's
    // hidden ones) become "_", a system device name ("con.h", "COM\u00B9")
    // gets a leading "_", dots and spaces at the end are dropped, and a name
    // that is then empty becomes "version".
    static tk::String FileNameFor(const tk::String& itemName);
    // The start time of this process, as RunName writes it.
    static ULONGLONG ThisProcessStart();

private:
    HRESULT MakeRunFolder();

    tk::String root_;
    tk::String run_;
    unsigned copies_ = 0;
};
