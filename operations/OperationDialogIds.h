#pragma once
// Control ids of the operation dialog (dialog 201).
#define IDC_OPERATION_PROMPT    1010
#define IDC_OPERATION_ITEM      1000
#define IDC_OPERATION_COMMENT   1002
#define IDC_OPERATION_OPTIONS   1003
#define IDC_OPERATION_BROWSE    1004
// Made at run time, not in the template: a check-in's offer of the
// check-out's comment, and its Differences... button.
#define IDC_OPERATION_USECOMMENT  1005
#define IDC_OPERATION_DIFFERENCES 1006
