#pragma once
// Control ids of the Differences window (its own; unique within it).
#define IDC_DIFF_PREVIOUS         101
#define IDC_DIFF_NEXT             102
#define IDC_DIFF_IGNOREWHITESPACE 103
#define IDC_DIFF_IGNORECASE       104
#define IDC_DIFF_IGNORELINEENDS   105
#define IDC_DIFF_STATUS           106
#define IDC_DIFF_LEFTNAME         107
#define IDC_DIFF_RIGHTNAME        108
#define IDC_DIFF_LEFTPANE         109
#define IDC_DIFF_RIGHTPANE        110
#define IDC_DIFF_BAR              111
