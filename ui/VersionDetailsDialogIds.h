#pragma once
// Control ids of the version details dialog (dialog 203).
#define IDC_VERSION_NUMBER   1101
#define IDC_VERSION_USER     1102
#define IDC_VERSION_DATE     1103
#define IDC_VERSION_ACTION   1104
#define IDC_VERSION_LABEL    1105
#define IDC_VERSION_COMMENT  1106
