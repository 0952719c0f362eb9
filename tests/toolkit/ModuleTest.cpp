/*
 * Checks that Instance() gives the executable's own handle before Init and again after Term, and
 * that Term sets the thread id back to zero.
 */
#include "toolkit/Module.h"
#include <gtest/gtest.h>

TEST(Module, HoldsTheInstanceAndStartingThreadUntilTerm) {
    EXPECT_EQ(GetModuleHandleW(nullptr), tk::Module::Instance());   // before Init
    HINSTANCE other = reinterpret_cast<HINSTANCE>(GetModuleHandleW(L"user32.dll"));
    tk::Module::Init(other);
    EXPECT_EQ(other, tk::Module::Instance());
    EXPECT_EQ(GetCurrentThreadId(), tk::Module::ThreadId());
    tk::Module::Term();
    EXPECT_EQ(GetModuleHandleW(nullptr), tk::Module::Instance());
    EXPECT_EQ(0u, tk::Module::ThreadId());
}
