/*
 * Describes how the main window's controls follow a change of its size, as a table of control ids
 * and flags. The class adds no arithmetic of its own: Init hands the dialog and the table to the
 * toolkit's DialogResize, and the other two methods pass the window's messages on to it.
 */
#include "ui/ResizeLayout.h"

#include "ui/MainDialogIds.h"

namespace {

using tk::ResizeEntry;

constexpr DWORD SizeX = tk::ResizeSizeX;
constexpr DWORD SizeY = tk::ResizeSizeY;
constexpr DWORD MoveX = tk::ResizeMoveX;
// Fills the id column of entries that name no control.
constexpr int Marker = tk::kResizeMarker;

// A control may have several entries: the tree grows in height by the one before the group and in
// width by the one inside it. Between the group markers the captions move while their fields
// stretch; the buttons stay outside, so they move without changing width. The marker without flags
// closes the table, so new rules go before it.
const ResizeEntry kRules[] = {
    {IDC_MAIN_LASTACTIVITY, SizeX},
    {IDC_MAIN_HISTORYGROUP, SizeX},
    {IDC_MAIN_LOGIN, MoveX},
    {IDC_MAIN_CHECKOUT, MoveX},
    {IDC_MAIN_UNDOCHECKOUT, MoveX},
    {IDC_MAIN_CHECKIN, MoveX},
    {IDC_MAIN_LABELITEM, MoveX},
    {IDC_MAIN_ADDFILE, MoveX},
    {IDC_MAIN_NEWPROJECT, MoveX},
    {IDC_MAIN_LOADHISTORY, MoveX},
    {IDC_MAIN_GET, MoveX},
    {IDC_MAIN_GETLATEST, MoveX},
    {IDC_MAIN_TREE, SizeY},
    {IDC_MAIN_HISTORYGROUP, SizeY},
    {IDC_MAIN_HISTORY, SizeY},
    {Marker, tk::ResizeGroupBegin},
    {IDC_MAIN_TREE, SizeX},
    {IDC_MAIN_LASTACTIVITY, SizeX},
    {IDC_MAIN_HISTORYGROUP, SizeX},
    {IDC_MAIN_HISTORY, SizeX},
    {IDC_MAIN_LBL_USERNAME, MoveX},
    {IDC_MAIN_LBL_SSPATH, MoveX},
    {IDC_MAIN_LBL_LOCALPATH, MoveX},
    {IDC_MAIN_LBL_TYPE, MoveX},
    {IDC_MAIN_LBL_CHECKOUT, MoveX},
    {IDC_MAIN_LBL_VERSION, MoveX},
    {IDC_MAIN_LBL_ACTION, MoveX},
    {IDC_MAIN_LBL_USER, MoveX},
    {IDC_MAIN_LBL_DATE, MoveX},
    {IDC_MAIN_LBL_LABEL, MoveX},
    {IDC_MAIN_LBL_COMMENT, MoveX},
    {IDC_MAIN_USERNAME, SizeX},
    {IDC_MAIN_SSPATH, SizeX},
    {IDC_MAIN_LOCALPATH, SizeX},
    {IDC_MAIN_TYPE, SizeX},
    {IDC_MAIN_CHECKOUT_STATUS, SizeX},
    {IDC_MAIN_VERSION, SizeX},
    {IDC_MAIN_ACTION, SizeX},
    {IDC_MAIN_USER, SizeX},
    {IDC_MAIN_DATE, SizeX},
    {IDC_MAIN_LABEL, SizeX},
    {IDC_MAIN_COMMENT, SizeX},
    {Marker, tk::ResizeGroupEnd},
    {Marker, 0},
};

} // namespace

void ResizeLayout::Init(HWND dialog) { resize_.Init(dialog, kRules); }

void ResizeLayout::OnSize(UINT kind, int clientWidth, int clientHeight) {
    resize_.OnSize(kind, clientWidth, clientHeight);
}

void ResizeLayout::OnGetMinMaxInfo(MINMAXINFO* info) const { resize_.OnGetMinMaxInfo(info); }
