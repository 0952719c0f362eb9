#pragma once
// Control ids of the report of a command on several files (dialog 207).
#define IDC_BATCHREPORT_SUMMARY  1201
#define IDC_BATCHREPORT_TEXT     1202
