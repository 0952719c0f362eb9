#pragma once
// The operation dialog (201): collects what an item command sends to the
// server - the item text (a label, a file to add, a project name, a target
// path, or the item's name for show), a comment and the option flags ticked
// in a check-box list. It changes nothing on the server. Names and Get's
// target show their hidden characters written out (VisibleText), and Get's
// target shows where the system will write ("..\\" resolved).
#include <windows.h>
#include <functional>
#include "operations/OperationDialogIds.h"
#include "toolkit/Com.h"
#include "toolkit/String.h"
#include "toolkit/Window.h"
#include "sourcesafe.h"

// Indexes OptionMasks.
enum class OperationKind : long {
    CheckOut = 0,
    UndoCheckOut = 1,
    CheckIn = 2,
    Label = 3,
    AddFile = 4,
    NewProject = 5,
    Get = 6,
};

constexpr int kOptionNameCount = 38;
constexpr int kOperationKindCount = 7;

// The server's flag names; a ticked row at position b contributes 1 << b.
extern const wchar_t* const OptionNames[kOptionNameCount];
// Per kind: bit b set offers the row for position b.
extern const unsigned long OptionMasks[kOperationKindCount];

class OperationDialog : public tk::Dialog {
public:
    // Holds its own reference to `item` until it is destroyed.
    OperationDialog(IVSSItem* item, OperationKind kind);

    // Modal, owned by the active window: 1 after OK, 2 after Cancel.
    INT_PTR RunModal();

    TK_BEGIN_MESSAGE_TABLE(OperationDialog)
        TK_ON_MESSAGE(WM_INITDIALOG, OnInitDialog)
        TK_ON_COMMAND(IDOK, OnOK)
        TK_ON_COMMAND(IDCANCEL, OnCancel)
        TK_ON_COMMAND(IDC_OPERATION_BROWSE, OnBrowse)
        TK_ON_COMMAND(IDC_OPERATION_USECOMMENT, OnUseOfferedComment)
        TK_ON_COMMAND(IDC_OPERATION_DIFFERENCES, OnShowDifferences)
    TK_END_MESSAGE_TABLE()

    LRESULT OnInitDialog(const tk::Message& m, bool& handled);
    void OnOK();
    void OnCancel();
    void OnBrowse();
    void OnUseOfferedComment();
    void OnShowDifferences();

    tk::ComPtr<IVSSItem> item;
    OperationKind kind;
    // Stored copies of the prompt line, the item field and the comment field.
    tk::String promptText;
    tk::String itemText;
    tk::String commentText;
    // Set before the run: a check-in offers it with a button that puts it in
    // the comment field (the field itself starts empty).
    tk::String offeredComment;
    // Set before the run: a check-in offers a Differences... button that
    // calls it with the dialog (the owner for what it shows).
    std::function<void(HWND dialog)> showDifferences;
    // Set before the run when the command runs on several items: names them
    // in place of the item's own name ("a.txt, b.txt (2 files)"), in the item
    // field or, for a label, in the prompt; a Get then retrieves each item
    // into its own working folder, so the field shows the names, read-only.
    tk::String itemNames;
    // Set on OK from the ticked rows; 0 after Cancel.
    unsigned long flags = 0;

private:
    static LRESULT CALLBACK CommentKeys(HWND edit, UINT msg, WPARAM wParam, LPARAM lParam, UINT_PTR id,
                                        DWORD_PTR data);
    void Load();
    bool Store();
    void FillOptions();
    void OfferComment();
    HWND AddButton(int id, const wchar_t* text, RECT place, HWND after);
    unsigned long TickedFlags() const;
};
