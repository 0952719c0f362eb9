#include "settings/DiffCommand.h"

#include "settings/SettingsStore.h"

const wchar_t kDiffCommandSetting[] = L"DiffCommand";

std::wstring ReadDiffCommand() {
    wchar_t command[260] = L"";   // the store reads no value longer than this
    if (!SettingsStore::Read(kDiffCommandSetting, L"", command, 260)) return std::wstring();
    return command;
}
