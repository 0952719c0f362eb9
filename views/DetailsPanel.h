#pragma once
// The details of the selected item: fields of the main window and the
// buttons that fit the item.
#include <windows.h>
#include "toolkit/Com.h"
#include "toolkit/String.h"
#include "views/HistoryList.h"
#include "views/ProjectTree.h"

class DetailsPanel {
public:
    DetailsPanel(const ProjectTree& tree, HistoryList& history) noexcept : tree_(tree), history_(history) {}
    void Bind(HWND dialog) noexcept { dialog_ = dialog; }
    void Show();
    // "None", the first check-out's user, or "%s et.al." for several.
    // Raises when the check-outs or the first of them cannot be obtained.
    static tk::String CheckoutUsers(IVSSItem* item);
private:
    void SetField(int id, const wchar_t* text) const;
    void ShowLastActivity(IVSSItem& item, long flags) const;

    HWND dialog_ = nullptr;
    const ProjectTree& tree_;
    HistoryList& history_;
};
