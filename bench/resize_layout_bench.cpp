// Figures for the main window's resizable layout: the cost of one layout
// pass (44 rules over 37 controls and the grip) and of a whole window resize.
#include "bench/BenchSupport.h"
#include <windows.h>
#include <commctrl.h>
#include <objbase.h>
#include <cstdio>

#include "tests/support/FakeVss.h"
#include "ui/MainDialog.h"

namespace {

// Gives microseconds, so a difference divided by the number of rounds is already in the "us" the
// figures are printed in.
double Now() { return bench::Seconds() * 1e6; }

using bench::Pump;

} // namespace

int main() {
    bench::PrintHeader();
    CoInitialize(nullptr);
    INITCOMMONCONTROLSEX controls = {sizeof(controls), ICC_COOL_CLASSES | ICC_BAR_CLASSES};
    InitCommonControlsEx(&controls);
    int rc = 0;
    {
        // This block ends before CoUninitialize, so the window, then the server, then the fake are
        // destroyed while COM is still initialized.
        fake::FakeVss vss;
        vss.Fail(L"CreateInstance");   // an empty window: only the layout is measured
        fake::FakeVssServer server(vss);
        MainDialog window;
        HWND dialog = window.Create(nullptr);
        if (!dialog) {
            std::printf("main window could not be created\n");
            rc = 1;
        } else {
            ShowWindow(dialog, SW_SHOW);
            Pump();
            RECT outer;
            GetWindowRect(dialog, &outer);
            const int width = outer.right - outer.left, height = outer.bottom - outer.top;
            RECT client;
            GetClientRect(dialog, &client);

            const int passes = 1000;
            double start = Now();
            for (int i = 0; i < passes; ++i) {
                // Sent straight to the window procedure, so the window keeps its real size and no
                // resize is timed. The size differs from the previous pass each time: i = 250
                // gives 50 more in both width and height, i = 251 gives 51.
                SendMessageW(dialog, WM_SIZE, SIZE_RESTORED,
                             MAKELPARAM(client.right + (i % 200), client.bottom + (i % 100)));
            }
            const double pass = (Now() - start) / passes;
            Pump();

            const int resizes = 300;
            start = Now();
            for (int i = 0; i < resizes; ++i) {
                // Takes the outer size, where WM_SIZE above carries the client size; SWP_NOMOVE
                // makes the two zeros ignored.
                SetWindowPos(dialog, nullptr, 0, 0, width + (i % 200), height + (i % 100),
                             SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
                // Inside the timed loop on purpose: paint messages wait in the queue, so without
                // this the mean would leave out the repaint.
                Pump();
            }
            const double resize = (Now() - start) / resizes;
            bench::Section("A layout pass (WM_SIZE, visible window, redraw suspended); a window resize with layout");
            bench::Section("and repaint, queue pumped; each the mean of many");
            bench::Figure("layout_pass", pass, "us");
            bench::Figure("resize_with_repaint", resize, "us");
            DestroyWindow(dialog);
        }
    }
    CoUninitialize();
    return rc;
}
