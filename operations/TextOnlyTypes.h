#pragma once
// Which viewed copies are never handed to the program associated with
// their type, and open as text instead.
//
// A database is a shared folder: whoever can write to it chooses the names
// every colleague's View opens. The shell's "open" of a program, a script,
// a shortcut or an installer runs it, so such a copy opens as text, and so
// does any name whose type cannot be told for sure. The rule reads the name
// alone, never the file's content, and a name opens as text when
//   - its type is on the list below (compared without regard to case);
//   - its type is one that the running system's PATHEXT names, or that the
//     system itself calls dangerous (AssocIsDangerous, which also knows the
//     administrator's policy; Wine's knows none);
//   - it has no extension (nor has ".profile"), or its extension starts with "{"
//     (a class id: the shell opens the class, not the file), or holds a
//     character that shows nothing or turns the text around (VisibleText's
//     hidden characters), or a space;
//   - it ends in a dot or a space (the system drops them, and the type is
//     then another than the one that shows);
// A hidden character before the last dot changes nothing: "report" U+202E
// "txt.bat" reads as a name ending in ".txt" and is judged, like any other
// name, by its real last extension, ".bat".
//
// The list: PATHEXT's default types, the types the attachment manager of
// Windows treats as high risk, and the types that open something other
// than the file itself, run code of an installed interpreter or the
// macros of the document:
//   programs and their kin: .com .exe .pif .scr .cpl .msc .dll .ocx .sys
//       .drv .efi .gadget .xll .app .prg .fxp
//   batch files and the Windows script host: .bat .cmd .vbs .vbe .vb .js
//       .jse .ws .wsf .wsc .wsh .sct
//   PowerShell and its older Monad names: .ps1 .ps1xml .ps2 .ps2xml .psc1
//       .psc2 .psd1 .psm1 .pssc .cdxml .msh .msh1 .msh2 .mshxml .msh1xml
//       .msh2xml
//   other interpreters commonly installed with an association: .py .pyw
//       .pyz .pyzw .pyc .pyo .pl .rb .rbw .tcl .sh .bash .ksh .csh .jar
//       .jnlp .au3 .ahk
//   installers and packages: .msi .msp .mst .msu .appx .appxbundle .msix
//       .msixbundle .appinstaller .application .appref-ms .xbap .vsix
//   HTML applications and help, which run script: .hta .chm .hlp .hpj .cnt
//   shortcuts and links: .lnk .url .website .scf .shb .shs .xnk .mad .maf
//       .mag .mam .maq .mar .mas .mat .mau .mav .maw .library-ms
//       .search-ms .searchconnector-ms .settingcontent-ms .desklink
//   system settings and configuration: .reg .inf .ins .isp .its .prf .ops
//       .pcd .plg .grp .tmp .theme .themepack .deskthemepack .rdp .diagcab
//       .diagcfg .diagpkg
//   certificates, which open the import wizard: .cer .crt .der .pfx .p12
//       .p7b .p7c .spc .sst .stl
//   disk images, which mount and show their own files: .iso .img .vhd .vhdx
//   databases and documents that run their macros: .ade .adp .mda .mdb .mde
//       .mdt .mdw .mdz .accda .accdb .accde .accdr .accdt .asp .bas .docm
//       .dotm .xlsm .xltm .xlam .xla .pptm .potm .ppam .ppsm .sldm .pst
//       .vsmacros .vss .vst .vsw
#include "toolkit/String.h"

// Whether View opens a copy named `fileName` (no folder) as text.
bool OpensAsText(const tk::String& fileName);
