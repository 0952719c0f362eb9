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
    static tk::String CheckoutUsers(IVSSItem* item);
private:
    HWND dialog_ = nullptr;
    const ProjectTree& tree_;
    HistoryList& history_;
};
