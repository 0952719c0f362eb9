#pragma once
// The memory and handles of the running process, for soaks that watch them
// stay flat over a long run. GetProcessMemoryInfo and GetProcessHandleCount
// first; Wine 8 leaves PrivateUsage and the handle count at 0, so then the
// private bytes are counted from the committed private regions (VirtualQuery)
// and the handles from the system's handle table, and the figures say so.
#include <windows.h>
#include <psapi.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace bench {

struct ProcessFigures {
    bool known = false;
    double workingSetMb = 0;
    double privateMb = 0;
    unsigned long handles = 0;
    bool privateCounted = false;   // from VirtualQuery, not GetProcessMemoryInfo
    bool handlesCounted = false;   // from the handle table, not GetProcessHandleCount
};

// The committed private bytes of this process, region by region.
inline std::uint64_t CountPrivateBytes() {
    std::uint64_t bytes = 0;
    MEMORY_BASIC_INFORMATION region;
    const char* at = nullptr;
    while (VirtualQuery(at, &region, sizeof(region)) == sizeof(region)) {
        if (region.State == MEM_COMMIT && region.Type == MEM_PRIVATE) bytes += region.RegionSize;
        const char* next = static_cast<const char*>(region.BaseAddress) + region.RegionSize;
        if (next <= at) break;
        at = next;
    }
    return bytes;
}

// This process's entries in the system's handle table; 0 when it cannot be read.
inline unsigned long CountHandles() {
    struct Entry {
        PVOID object;
        ULONG_PTR processId;
        ULONG_PTR handle;
        ULONG access;
        USHORT backTrace;
        USHORT type;
        ULONG attributes;
        ULONG reserved;
    };
    struct Table {
        ULONG_PTR count;
        ULONG_PTR reserved;
        Entry entries[1];
    };
    using Query = LONG(WINAPI*)(ULONG, PVOID, ULONG, PULONG);
    const ULONG kExtendedHandleInformation = 64;
    const LONG kLengthMismatch = static_cast<LONG>(0xC0000004L);
    HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    FARPROC found = ntdll ? GetProcAddress(ntdll, "NtQuerySystemInformation") : nullptr;
    // Through void(*)(): one function pointer type to another, said on purpose.
    Query query = reinterpret_cast<Query>(reinterpret_cast<void (*)()>(found));
    if (!query) return 0;
    std::vector<std::uint8_t> buffer(1 << 16);
    LONG status;
    ULONG needed = 0;
    while ((status = query(kExtendedHandleInformation, buffer.data(), static_cast<ULONG>(buffer.size()), &needed)) ==
               kLengthMismatch &&
           buffer.size() < (64u << 20))
        buffer.resize(buffer.size() * 2);
    if (status != 0) return 0;
    const Table* table = reinterpret_cast<const Table*>(buffer.data());
    const ULONG_PTR me = GetCurrentProcessId();
    unsigned long mine = 0;
    for (ULONG_PTR i = 0; i < table->count; ++i)
        if (table->entries[i].processId == me) ++mine;
    return mine;
}

inline ProcessFigures CurrentProcessFigures() {
    ProcessFigures f;
    PROCESS_MEMORY_COUNTERS_EX memory = {};
    memory.cb = sizeof(memory);
    DWORD handles = 0;
    if (!GetProcessMemoryInfo(GetCurrentProcess(), reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&memory), sizeof(memory)) ||
        !GetProcessHandleCount(GetCurrentProcess(), &handles))
        return f;
    f.known = true;
    f.workingSetMb = static_cast<double>(memory.WorkingSetSize) / (1024.0 * 1024.0);
    std::uint64_t privateBytes = memory.PrivateUsage;
    if (privateBytes == 0) {
        privateBytes = CountPrivateBytes();
        f.privateCounted = true;
    }
    f.privateMb = static_cast<double>(privateBytes) / (1024.0 * 1024.0);
    f.handles = handles;
    if (handles == 0) {
        f.handles = CountHandles();
        f.handlesCounted = true;
    }
    return f;
}

// "working set 12.3 MB, private 8.1 MB, 57 handles"
inline std::string Describe(const ProcessFigures& f) {
    if (!f.known) return "memory and handles unknown";
    char text[128];
    std::snprintf(text, sizeof(text), "working set %.1f MB, private %.1f MB, %lu handles", f.workingSetMb, f.privateMb,
                  f.handles);
    return text;
}

// Where the private bytes and the handle count came from, when not from
// GetProcessMemoryInfo and GetProcessHandleCount; empty otherwise.
inline std::string Sources(const ProcessFigures& f) {
    std::string text;
    if (f.privateCounted) text += "private bytes counted with VirtualQuery (PrivateUsage was 0)";
    if (f.handlesCounted)
        text += std::string(text.empty() ? "" : "; ") + "handles counted in the system's handle table (GetProcessHandleCount gave 0)";
    return text;
}

} // namespace bench
