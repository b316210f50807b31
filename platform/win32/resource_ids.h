// Identifiers of RAZUD32.DLL's resources (dialog templates, icon, lamp strip, strings), shared by
// razud32.rc.in and the code that runs the dialogs. Only #define lines: the resource compiler
// reads this file too.
#pragma once

// Icon of the kernel's windows, and the strip of the communications monitor's lamp images
// (16 x 16 each on light grey, the transparent colour: send off, send on, receive off,
// receive on).
#define RZ_IDI_KERNEL 30001
#define RZ_IDB_LAMPS 20003

// String table: the question of "Check All" and "Uncheck All" on the "Destination" page.
#define RZ_IDS_CHECK_ALL_EVERY_TAB 54

// Host logon dialog "API SECURITY SCREEN".
#define RZ_IDC_LOGON_GROUP 101
#define RZ_IDC_LOGON_PROMPT 102
#define RZ_IDC_LOGON_USER_LABEL 103
#define RZ_IDC_LOGON_USER 104
#define RZ_IDC_LOGON_PASSWORD_LABEL 105
#define RZ_IDC_LOGON_PASSWORD 106

// Database password dialog "API DATABASE SECURITY SCREEN".
#define RZ_IDC_BASE_GROUP 201
#define RZ_IDC_BASE_PROMPT 202
#define RZ_IDC_BASE_DATABASE 203
#define RZ_IDC_BASE_PASSWORD_LABEL 204
#define RZ_IDC_BASE_PASSWORD 205

// About box "ABOUT": the frame the page tabs are laid over, and the controls of its pages.
#define RZ_IDC_ABOUT_FRAME 301
#define RZ_IDC_ABOUT_TABS 302
#define RZ_IDC_ABOUT_ICON 311
#define RZ_IDC_ABOUT_TITLE 312
#define RZ_IDC_ABOUT_KERNEL_COPYRIGHT 313
#define RZ_IDC_ABOUT_RULE 314
#define RZ_IDC_ABOUT_CALLER_COPYRIGHT 315
#define RZ_IDC_ABOUT_LIST 320
