// Identifiers of the Win32 window's resources: the dialog Form1, its
// controls and the built-in logo. Shared by the resource script, the window
// and the window's test probe.
#pragma once

#define IDD_FORM1 100
#define IDR_LOGO 101
#define IDI_PROGRAM 102

#define IDC_PANEL1 1001
#define IDC_IMAGE1 1002
#define IDC_ZEILEN 1003
#define IDC_STATICTEXT3 1004
#define IDC_MASKEDIT1 1005
#define IDC_STATICTEXT4 1006
#define IDC_MASKEDIT2 1007
#define IDC_STATICTEXT5 1008
#define IDC_STATICTEXT2 1009
#define IDC_STATICTEXT1 1010
#define IDC_BUTTON3 1011
#define IDC_BUTTON4 1012
#define IDC_BUTTON5 1013
/* Button1 is the window's cancel button: the Esc key presses it. */
#define IDC_BUTTON1 2
