#pragma once
// Control ids of the file list windows (Checked Out 204, Files 205); a
// window whose template lacks a button simply does not offer its command.
#define IDC_FILELIST_LIST         1301
#define IDC_FILELIST_ONLYMINE     1302
#define IDC_FILELIST_CHECKOUT     1303
#define IDC_FILELIST_CHECKIN      1304
#define IDC_FILELIST_UNDOCHECKOUT 1305
#define IDC_FILELIST_GETLATEST    1306
#define IDC_FILELIST_LABEL        1307
#define IDC_FILELIST_DIFFERENCES  1308
#define IDC_FILELIST_REFRESH      1309
