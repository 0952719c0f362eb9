#include "views/TypeToFind.h"

namespace {

// The node after `node` in tree order (children first), over every listed node.
HTREEITEM Following(HWND tree, HTREEITEM node) {
    if (HTREEITEM child = TreeView_GetChild(tree, node)) return child;
    for (HTREEITEM at = node; at; at = TreeView_GetParent(tree, at)) {
        if (HTREEITEM next = TreeView_GetNextSibling(tree, at)) return next;
    }
    return nullptr;
}

bool BeginsWith(const tk::String& text, const std::wstring& prefix) {
    if (text.Length() < prefix.size()) return false;
    return CompareStringW(LOCALE_USER_DEFAULT, NORM_IGNORECASE, text.c_str(), static_cast<int>(prefix.size()),
                          prefix.c_str(), static_cast<int>(prefix.size())) == CSTR_EQUAL;
}

} // namespace

HTREEITEM TypeToFind::Next(HWND tree, wchar_t typed, DWORD now,
                           const std::function<tk::String(HTREEITEM)>& textOf) {
    const bool goingOn = !prefix_.empty() && now - last_ <= kPauseMs;
    last_ = now;
    HTREEITEM start = TreeView_GetRoot(tree);
    const std::wstring letter(1, typed);
    if (goingOn && prefix_.size() == 1 && BeginsWith(tk::String(letter.c_str()), prefix_)) {
        // The same letter again: the next node with it after the selection.
        HTREEITEM selected = TreeView_GetSelection(tree);
        if (selected) start = Following(tree, selected);
        if (!start) start = TreeView_GetRoot(tree);
    } else {
        if (!goingOn) prefix_.clear();
        prefix_ += typed;
    }
    // From `start` to the end, then from the top round to `start`.
    for (HTREEITEM node = start; node; node = Following(tree, node)) {
        if (BeginsWith(textOf(node), prefix_)) return node;
    }
    for (HTREEITEM node = TreeView_GetRoot(tree); node && node != start; node = Following(tree, node)) {
        if (BeginsWith(textOf(node), prefix_)) return node;
    }
    return nullptr;
}
