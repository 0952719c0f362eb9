#pragma once
// The login dialog (202): user name, password and the database's srcsafe.ini,
// tried against the server before the dialog closes.
#include "toolkit/String.h"
#include "toolkit/Window.h"
#include "vss/LoginDialogIds.h"
#include "vss/VssConnection.h"

class LoginDialog : public tk::Dialog {
public:
    explicit LoginDialog(VssConnection& mainConnection);
    ~LoginDialog() override;   // wipes the password's characters

    TK_BEGIN_MESSAGE_TABLE(LoginDialog)
        TK_ON_MESSAGE(WM_INITDIALOG, OnInit)
        TK_ON_COMMAND(IDOK, OnLogin)
        TK_ON_COMMAND(IDCANCEL, OnCancel)
        TK_ON_COMMAND(IDC_LOGIN_BROWSE, OnBrowse)
    TK_END_MESSAGE_TABLE()

    LRESULT OnInit(const tk::Message& m, bool& handled);
    void OnLogin();
    void OnCancel();
    void OnBrowse();

    // After OK: the texts with which `connection` logged in.
    VssConnection connection;
    tk::String userName;
    tk::String password;
    tk::String databasePath;

private:
    VssConnection& mainConnection;
};
