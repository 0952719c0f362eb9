#pragma once
// Control ids of the version prompt (dialog 204).
#define IDC_VERSIONPROMPT_TEXT    1201
#define IDC_VERSIONPROMPT_NUMBER  1202
