/*
 * RAZUD32 diagnostics: the API spy's exports and the trace routines. The kernel writes no trace
 * output of its own: every trace line goes to a sink that discards it. See common.h.
 */
#ifndef RAZUD32_DIAGNOSTICS_H
#define RAZUD32_DIAGNOSTICS_H

#include "razud32/common.h"

RAZUD_BEGIN_DECLS

/* Stores window as the registered spy window of this process and returns it. */
RAZUD_API RzWindow RAZUD_CALL RegisterDebugWindow(RzWindow window);

/* Shows kernel message 59 in a message box captioned "DAVEZIVAD" (warning icon, OK) owned by
   owner and returns 59. It does not open the Debug Properties dialog. */
RAZUD_API RzStatus RAZUD_CALL ShowDebugForm(RzWindow owner);

/*
 * The dialog procedure of the Debug Properties dialog (the spy settings), for a spy program that
 * runs the dialog: WM_INITDIALOG (0x0110) opens it with this process's spy settings;
 * WM_COMMAND (0x0111) with a control id in the low word of wParam: a page id (2002
 * "Destination", then the API table's page ids) shows that page, an entry's check box id
 * toggles it, and the buttons "&Save Settings" (1001), "E&xit" (1002), "Check &All" (1003),
 * "&Uncheck All" (1004) do what they say; E&xit, WM_CLOSE (0x0010) and WM_DESTROY (0x0002) end
 * the dialog. Returns 1 for a message it handled, 0 otherwise. lParam is not used.
 * In the Windows build a spy program runs RAZUD32.DLL's dialog template "Debug Properties" with
 * it (DialogBoxParam(kernel, "Debug Properties", owner, DebugDlgProc, 0)): the procedure then
 * draws the pages, check boxes and buttons in the dialog itself, asks with a message box before
 * "Check All" or "Uncheck All" on "Destination", offers the save-as chooser on "&Choose ...",
 * and E&xit or the close command end the dialog with 0.
 */
RAZUD_API intptr_t RAZUD_CALL DebugDlgProc(RzWindow dialog, uint32_t message, uintptr_t wParam,
                                           intptr_t lParam);

/* Extension of this kernel: shows the Debug Properties dialog through the user-interface
   provider in force (a window, or the terminal's text form) until it is closed; "&Save
   Settings" writes section Debug of the settings file. 0 once closed, 13 when it cannot be
   shown (headless). */
RAZUD_API RzStatus RAZUD_CALL RzShowSpySettings(RzWindow owner);

/* Hands text to the trace sink; level is not used. */
RAZUD_API void RAZUD_CALL wDebugStr(int16_t level, const char *text);

/* Formats a hex dump of the first length bytes of data, one line per 16 bytes after a heading,
   and hands each line to the trace sink. reserved is not used. */
RAZUD_API void RAZUD_CALL DumpData(const void *data, uint16_t length, int32_t reserved);

/* Takes at most the first 80 bytes of data as a text; produces no output. */
RAZUD_API void RAZUD_CALL DumpMessage(const void *data, uint16_t length, int32_t reserved);

/* ---- Messages, the About box, the logon dialog and module information ---- */

/* Capacity of a message text: GetAPIMsg writes at most this many bytes, terminator included. */
#define RZ_MESSAGE_TEXT_SIZE 404

/*
 * Writes the message of *code into text and returns its length: for 10000 + n the standard
 * error text of n ("Unknown error" when n has none), otherwise the value of key "<code>" of
 * section Messages of the settings file (at most 79 characters) or "Message <code> not found in
 * <settings file> file.". Nothing is written (0) when text cannot take it. reserved is unused.
 */
RAZUD_API int32_t RAZUD_CALL GetAPIMsg(const uint32_t *code, char *text, void *reserved);

/* Shows the message of *code in a message box captioned "DAVEZIVAD" with the style word *style
   (DefaultMsgOption when null). Returns the button pressed (1 OK, 2 Cancel, 6 Yes, 7 No). */
RAZUD_API int32_t RAZUD_CALL ShowAPIMsg(const uint32_t *code, const uint32_t *style,
                                        void *reserved);

/* Copies the kernel's product version (at most 255 characters and a terminator) into text and
   returns its length; "(Unknown)" when the kernel carries no version block. */
RAZUD_API int32_t RAZUD_CALL GetAPIVersion(char *text);

/* Accepts three arguments and returns 0. */
RAZUD_API RzStatus RAZUD_CALL GetAPIInfo(void *a, void *b, void *c);

/*
 * Module information. Each wanted result (non-null pointer) is filled with at most its
 * capacity - 1 characters and a terminator, and starts out empty.
 */
typedef struct RzModuleInfo {
    const char *moduleName;        /* base name, e.g. "RAZUD32" */
    const char *fileNameHint;      /* file to try when the module is not loaded; may be null */
    uint32_t capacities[6];        /* sizes of the six results below, in their order */
    char *fileVersion;             /* FileVersion */
    char *fileDescription;         /* FileDescription */
    char *productVersion;          /* ProductVersion */
    char *productDescription;      /* ProductDescription */
    char *legalCopyright;          /* LegalCopyright */
    char *fileName;                /* the module's full path */
    int32_t loaded;                /* set to 1 when the module was loaded in the process */
} RzModuleInfo;

/* Fills info for the module it names: the path of the loaded module (or of the file found for
   it) and the strings of its version block; what cannot be found stays empty. Returns 0. */
RAZUD_API RzStatus RAZUD_CALL GetModuleInfo(RzModuleInfo *info);

/* Shows the About box (pages Copyright, Support Centres, System Info, Connection Info) with
   the caller's title and copyright text. 0 once closed, 13 when it cannot be shown. icon (an
   HICON) is drawn on the Copyright page of the Windows build's box (null: the kernel's own);
   the text providers do not use it, nor reserved. */
RAZUD_API RzStatus RAZUD_CALL TarnAPIAbout(RzWindow parent, void *icon, const char *title,
                                           const char *copyrightText, void *reserved);

/* The host logon dialog on two caller buffers of at least 17 bytes (non-empty contents pre-fill
   the fields). 0 with both holding at most 15 typed characters, 100 cancelled (buffers
   unchanged), 13 not shown, 57 null buffer. */
RAZUD_API RzStatus RAZUD_CALL ShowSecurityForm(char *userName, char *password);

/* 0 when link names an open link, otherwise 21; shows nothing. */
RAZUD_API RzStatus RAZUD_CALL ShowInfoForm(RzLink *link);

/* Window utilities of the dialogs, done by the user-interface provider: xCentreDialogFromWindow
   moves window (size and z-order unchanged) so that its centre lies on the centre of reference,
   or of the screen when reference is null; xSetAllChildWindowFont gives every direct child of
   window the variable-pitch font. Text providers have no windows to change. Both return 0. */
RAZUD_API RzStatus RAZUD_CALL xCentreDialogFromWindow(RzWindow window, RzWindow reference);
RAZUD_API RzStatus RAZUD_CALL xSetAllChildWindowFont(RzWindow window);

/*
 * Extension of this kernel: who shows message boxes and dialogs in this process. Until this is
 * called the kernel is headless, except in the Windows build on a desktop that can show windows,
 * where it draws its dialogs and monitor windows itself (from the templates in RAZUD32.DLL).
 * RZ_UI_HEADLESS: message boxes go to standard error and answer with the style's
 * default button; dialogs are not shown (13). RZ_UI_TERMINAL: message boxes and dialogs on the
 * controlling terminal, passwords typed without echo, the File Transfer Monitor as a progress
 * line on standard error when that is a terminal. RZ_UI_CALLBACKS: the application's
 * functions in *callbacks (copied; a null function behaves as headless). Codes: 57 when
 * RZ_UI_CALLBACKS comes without callbacks, 11 for an unknown kind.
 * Each layout of RzUserInterfaceCallbacks has its own kind value, so that a program built
 * against an older header is read with the layout it was built with: RZ_UI_CALLBACKS_1 (the
 * first, up to aboutBox) and RZ_UI_CALLBACKS (this header's, up to formDialog). The kernel reads
 * no member past the layout the kind names; the members it does not read behave as null.
 */
#define RZ_UI_HEADLESS 0
#define RZ_UI_TERMINAL 1
#define RZ_UI_CALLBACKS_1 2
#define RZ_UI_CALLBACKS 4
/* Extension: windows (on Linux librazud32-x11.so, beside the kernel, on the X display named by
   DISPLAY; the kernel itself links no window library; in the Windows build the system's own
   windows, already the default there where the process can show windows). Allowed while [General] Windows of the
   settings file is 1 (the default); 0 forbids it. 13 when there is no display, windows are not
   allowed or the library cannot be loaded; the provider in force is then left as it was. */
#define RZ_UI_WINDOWS 3

/* The fields of a logon or database password dialog. Captions are terminated texts; user and
   password hold the initial contents and receive what was typed (at most fieldLimit (16)
   characters are taken). database is null for the logon dialog. */
typedef struct RzDialogFields {
    const char *windowTitle;
    const char *logonTitle;
    const char *userNameTitle; /* null for the database password dialog */
    const char *passwordTitle;
    const char *database;      /* database name, password dialog only */
    uint32_t fieldLimit;
    char user[17];
    char password[17];
} RzDialogFields;

/* Events of the File Transfer Monitor (na_CopyFile with a mode below 100). */
#define RZ_TRANSFER_OPEN 1   /* the window opens: caption and "Initiating ..." */
#define RZ_TRANSFER_UPDATE 2 /* status text, "TOTAL: n", bytes done and the gauge changed */
#define RZ_TRANSFER_CLOSE 3  /* the transfer ended, whatever its outcome (the last texts again) */

/* What the monitor shows; the texts live until the callback returns. */
typedef struct RzTransferMonitor {
    const char *caption;  /* "File Transfer Monitor" */
    const char *status;   /* "Initiating ...", "SENDING 'local' TO 'host'",
                             "RECEIVING 'local' FROM 'host'" */
    const char *total;    /* "TOTAL: n" */
    int64_t bytesDone;    /* bytes transferred so far (file position when sending) */
    int64_t totalBytes;   /* the file's size, 0 while unknown */
    int32_t percent;      /* the gauge, 0 to 100, or -1 while bytes done or total is 0 */
} RzTransferMonitor;

/* ---- Extension of this kernel: search forms ---- */

/* Limits of a search form. */
#define RZ_FORM_MAX_FIELDS 64
#define RZ_FORM_MAX_WIDTH 255

/* A field of a search form: its caption, its width (1 to RZ_FORM_MAX_WIDTH, the most
   characters it takes) and its value, a buffer of width + 1 bytes holding a terminated text,
   in and out. */
typedef struct RzFormField {
    const char *caption;
    uint32_t width;
    char *value;
} RzFormField;

/* A search form (the query-language library's). */
typedef struct RzForm {
    const char *caption;   /* window caption */
    const char *message;   /* a line on what the last answer lacked, or null or empty */
    int32_t fieldCount;    /* 0 to RZ_FORM_MAX_FIELDS */
    RzFormField *fields;
    int32_t position;      /* in and out: the position of the record wanted */
} RzForm;

/*
 * Shows a search form through the process's user-interface provider (RzSetUserInterface) and
 * returns when it is closed: 0 OK (every value and the position written; values cut to their
 * widths), 100 cancelled and 13 not shown (the form unchanged in both), 57 a null form, fields
 * array, caption or value, 11 a field count or a width out of range, 43 a value buffer that
 * cannot take width + 1 bytes.
 */
RAZUD_API RzStatus RAZUD_CALL RzShowForm(RzForm *form);

typedef struct RzUserInterfaceCallbacks {
    void *context;
    /* returns the button pressed: 1 OK, 2 Cancel, 6 Yes, 7 No */
    int32_t (*messageBox)(void *context, const char *text, const char *caption, uint32_t style);
    /* return 0 OK (fields filled), 100 cancelled, 13 not shown */
    int32_t (*logonDialog)(void *context, RzDialogFields *fields);
    int32_t (*passwordDialog)(void *context, RzDialogFields *fields);
    /* the About box: caption, then pageCount pages, each a label and its rows joined by "\n"
       (columns within a row separated by tabs); returns 0 once closed or 13 */
    int32_t (*aboutBox)(void *context, const char *caption, int32_t pageCount,
                        const char *const *labels, const char *const *pages);
    /* the File Transfer Monitor: RZ_TRANSFER_OPEN, then RZ_TRANSFER_UPDATE as the transfer goes
       on, then RZ_TRANSFER_CLOSE */
    void (*transferMonitor)(void *context, int32_t event, const RzTransferMonitor *monitor);
    /* a search form: the kernel's copy of it, each value a buffer of width + 1 bytes; fill the
       values and the position and return 0, or return 100 cancelled or 13 not shown */
    int32_t (*formDialog)(void *context, RzForm *form);
} RzUserInterfaceCallbacks;

RAZUD_API RzStatus RAZUD_CALL RzSetUserInterface(int32_t kind,
                                                 const RzUserInterfaceCallbacks *callbacks);

RAZUD_END_DECLS

#endif
