/*
 * Ends the box with the chosen command's id, which RunModal then returns.
 */
#include "ui/AboutDialog.h"

#include "resources/ResourceIds.h"

AboutDialog::AboutDialog() noexcept : tk::Dialog(IDD_ABOUT) {}

LRESULT AboutDialog::OnInit(const tk::Message&, bool&) { return TRUE; }

void AboutDialog::OnEnd(UINT id) { End(static_cast<INT_PTR>(id)); }
