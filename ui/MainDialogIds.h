/*
 * Numbers shared by the dialog's controls, the message table of MainDialog and the resize rules. A
 * button's id is also its command: 1006 names the Check Out button and the WM_COMMAND that is
 * routed to OnCheckOut. The ids must therefore stay distinct within the window, controls and menu
 * commands together, and fit in the 16 bits that WM_COMMAND has for them.
 */
#pragma once
// Control ids of the main window (dialog 129).
#define IDC_MAIN_TREE               1005
// The LBL ids, 1048 to 1058, are the captions of the fields; the resize rules need them to move
// each caption along with its field.
#define IDC_MAIN_LBL_USERNAME       1048
#define IDC_MAIN_USERNAME           1045
#define IDC_MAIN_LBL_SSPATH         1049
#define IDC_MAIN_SSPATH             1017
#define IDC_MAIN_LBL_LOCALPATH      1050
#define IDC_MAIN_LOCALPATH          1021
#define IDC_MAIN_LBL_TYPE           1051
#define IDC_MAIN_TYPE               1032
#define IDC_MAIN_LBL_CHECKOUT       1052
#define IDC_MAIN_CHECKOUT_STATUS    1024
#define IDC_MAIN_LASTACTIVITY       1043
#define IDC_MAIN_LBL_VERSION        1053
#define IDC_MAIN_VERSION            1036
#define IDC_MAIN_LBL_ACTION         1054
#define IDC_MAIN_ACTION             1038
#define IDC_MAIN_LBL_USER           1055
#define IDC_MAIN_USER               1039
#define IDC_MAIN_LBL_DATE           1056
#define IDC_MAIN_DATE               1040
#define IDC_MAIN_LBL_LABEL          1057
// The field that shows a label, not to be confused with the button IDC_MAIN_LABELITEM below.
#define IDC_MAIN_LABEL              1041
#define IDC_MAIN_LBL_COMMENT        1058
#define IDC_MAIN_COMMENT            1042
#define IDC_MAIN_HISTORYGROUP       1044
#define IDC_MAIN_HISTORY            1034
#define IDC_MAIN_LOGIN              1046
#define IDC_MAIN_CHECKOUT           1006
#define IDC_MAIN_UNDOCHECKOUT       1012
#define IDC_MAIN_CHECKIN            1009
#define IDC_MAIN_LABELITEM          1010
#define IDC_MAIN_ADDFILE            1013
#define IDC_MAIN_NEWPROJECT         1019
#define IDC_MAIN_LOADHISTORY        1047
#define IDC_MAIN_GET                1015
#define IDC_MAIN_GETLATEST          1007

// Commands without a button of their own (menus and keys).
#define IDM_MAIN_REFRESH            40001
#define IDM_MAIN_VIEW               40002
#define IDM_MAIN_VERSIONDETAILS     40003
#define IDM_MAIN_DIFFPREVIOUS       40004
#define IDM_MAIN_DIFFVERSION        40005
// Commands without a button, reached by menus, keys and WM_COMMAND alike.
#define IDM_MAIN_DIFFERENCES        32801
#define IDM_MAIN_CHECKEDOUT         32802
#define IDM_MAIN_FILES              32803
#define IDM_MAIN_PROJECTHISTORY     32804
