#pragma once
// Control ids of the login dialog (dialog 202).
#define IDC_LOGIN_USERNAME   1014
#define IDC_LOGIN_PASSWORD   1023
#define IDC_LOGIN_DATABASE   1018
#define IDC_LOGIN_BROWSE     1020
