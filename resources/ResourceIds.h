#pragma once
// Resource ids of the program (shared by the .rc and the code).
#define IDD_ABOUT      100
#define IDD_MAIN       129
#define IDD_OPERATION  201
#define IDD_LOGIN      202
#define IDD_VERSIONDETAILS 203
#define IDD_VERSIONPROMPT  204
#define IDD_CHECKEDOUT 205
#define IDD_FILES      206
#define IDD_BATCHREPORT 207
#define IDI_KORVANE    128
#define IDB_TREE       133
#define IDR_MAIN_CONTEXT 140   /* the main window's context menus */
#define IDR_MAIN_KEYS    141   /* the main window's accelerators */
#define IDM_ABOUT      57664   /* command that shows the About box */
#define IDC_SIZE_GRIP  59393
