#pragma once
// The details of the selected item, written into ten read-only fields of its
// host window. The panel knows the fields only by the handles its host binds,
// and it never touches the host's buttons: after each pass it tells the host
// what it found (ShownItem), and the host enables the commands that fit.
#include <windows.h>
#include <functional>
#include "toolkit/Com.h"
#include "toolkit/String.h"
#include "views/HistoryList.h"
#include "views/ProjectTree.h"

// The fields the panel writes.
struct DetailsFields {
    HWND path = nullptr;
    HWND type = nullptr;
    HWND localPath = nullptr;
    HWND checkoutStatus = nullptr;
    HWND version = nullptr;
    // "Last Activity": the first record of the item's history.
    HWND action = nullptr;
    HWND user = nullptr;
    HWND date = nullptr;
    HWND label = nullptr;
    HWND comment = nullptr;
};

// What a pass found. Without an item nothing else is known. The type and the
// check-out state are the server's values, -1 when they could not be read
// (and the state for a project, which has none).
struct ShownItem {
    bool found = false;
    long type = -1;
    long checkoutState = -1;

    bool CanCheckOut() const noexcept { return checkoutState == VSSFILE_NOTCHECKEDOUT; }
    bool CanUndoCheckOut() const noexcept { return checkoutState == VSSFILE_CHECKEDOUT_ME; }
    bool CanCheckIn() const noexcept { return checkoutState == VSSFILE_CHECKEDOUT_ME; }
    // Add File and New Project.
    bool CanAddTo() const noexcept { return type == VSSITEM_PROJECT; }
};

class DetailsPanel {
public:
    using ShownHandler = std::function<void(const ShownItem&)>;

    DetailsPanel(const ProjectTree& tree, HistoryList& history) noexcept : tree_(tree), history_(history) {}
    // `onShown` runs at the end of every pass, after the history was emptied.
    void Bind(const DetailsFields& fields, ShownHandler onShown) {
        fields_ = fields;
        onShown_ = std::move(onShown);
    }
    void Show();
    // "None", the first check-out's user, or "%s et.al." for several.
    // Raises when the check-outs or the first of them cannot be obtained.
    static tk::String CheckoutUsers(IVSSItem* item);
private:
    void ShowLastActivity(IVSSItem& item, long flags) const;
    void Report(const ShownItem& shown) const;

    DetailsFields fields_;
    ShownHandler onShown_;
    const ProjectTree& tree_;
    HistoryList& history_;
};
