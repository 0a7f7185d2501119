; The Windows installer: a per-user install with no elevation, into
; %LOCALAPPDATA%\Programs\Tamberly File Dezorur, with Start menu shortcuts to the program and its user guide,
; a Send To shortcut and an entry in "Apps" (HKCU). Installing again, of any version, replaces the program
; in place. The uninstaller removes exactly what the installer made and never the user's undo logs under
; %APPDATA%, their only way back to the old names. Neither changes anything while a copy of the program runs.
;
; A script of our own rather than CPack's NSIS generator: that one asks for elevation and installs for all
; users by default and knows no Send To shortcut, so it would need a template of its own anyway.
;
; scripts/make-installer.sh runs makensis with these defines:
;   VERSION      the program's version (from CMake's project version), e.g. 1.0.0
;   PROGRAM_EXE  the built "Tamberly File Dezorur.exe"
;   GUIDE        the user guide (a single HTML file)
;   ICON         the program icon (.ico)
;   PICTURES     the folder with the pages' pictures Welcome.bmp and Header.bmp, and the same drawn at
;                150 % and 200 % (Welcome-150.bmp, ...), drawn from the icon by
;                packaging/make-installer-pictures.sh
;   OUTFILE      the installer to write
;   SIGN_SCRIPT  optional: packaging/sign-file.sh, which signs the uninstaller and the installer as made
;
; Exit codes, of the installer and of the uninstaller's working copy: 0 done; 1 the user cancelled; 2 stopped
; before changing anything, as a running copy of the program did not close when asked (silent mode).
Unicode true
Target amd64-unicode
ManifestSupportedOS all
ManifestDPIAware true
RequestExecutionLevel user
SetCompressor /SOLID lzma
!ifdef SIGN_SCRIPT
  ; The uninstaller is signed before it is packed into the installer, and the installer once written.
  !uninstfinalize 'bash "${SIGN_SCRIPT}" "%1"' = 0
  !finalize 'bash "${SIGN_SCRIPT}" "%1"' = 0
!endif

!include "MUI2.nsh"
!include "FileFunc.nsh"
!include "LogicLib.nsh"
!include "WinMessages.nsh"

!define PRODUCT "Tamberly File Dezorur"
!define PUBLISHER "Tamberly Software"
!define PROGRAM_FILE "Tamberly File Dezorur.exe"
!define GUIDE_FILE "User Guide.html"
!define GUIDE_SHORTCUT "${PRODUCT} User Guide.lnk"
!define UNINSTALLER "Uninstall.exe"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\TamberlyFileDezorur"
; The main window's class (kWindowClassName in app/DezorurApp.h): how a running copy is found.
!define WINDOW_CLASS "TamberlyVizaVaduzizWindow"
; How long a copy asked to close may take to end, in milliseconds.
!define CLOSE_WAIT_MS 10000
!define EXIT_CANCELLED 1
!define EXIT_COPY_STILL_RUNNING 2

Name "${PRODUCT} ${VERSION}"
OutFile "${OUTFILE}"
InstallDir "$LOCALAPPDATA\Programs\${PRODUCT}"
; An earlier install, wherever it went, is upgraded where it is.
InstallDirRegKey HKCU "${UNINSTALL_KEY}" "InstallLocation"
BrandingText "${PRODUCT} ${VERSION}"
VIProductVersion "${VERSION}.0"
VIAddVersionKey /LANG=1033 "ProductName" "${PRODUCT}"
VIAddVersionKey /LANG=1033 "CompanyName" "${PUBLISHER}"
VIAddVersionKey /LANG=1033 "FileDescription" "${PRODUCT} ${VERSION} setup"
VIAddVersionKey /LANG=1033 "FileVersion" "${VERSION}.0"
VIAddVersionKey /LANG=1033 "ProductVersion" "${VERSION}.0"
VIAddVersionKey /LANG=1033 "LegalCopyright" "Copyright (C) 2026 ${PUBLISHER}. Freeware."

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_ABORTWARNING
; Our own pictures: the side picture of the Welcome and Finish pages, the icon in the other pages' header.
!define MUI_WELCOMEFINISHPAGE_BITMAP "${PICTURES}\Welcome.bmp"
!define MUI_UNWELCOMEFINISHPAGE_BITMAP "${PICTURES}\Welcome.bmp"
!define MUI_HEADERIMAGE
!define MUI_HEADERIMAGE_RIGHT
!define MUI_HEADERIMAGE_BITMAP "${PICTURES}\Header.bmp"
; Those are drawn for 100 %; at a higher scale the ones drawn for it take their place.
!define MUI_CUSTOMFUNCTION_GUIINIT PicturesForScale
!define MUI_CUSTOMFUNCTION_UNGUIINIT un.PicturesForScale

!define MUI_WELCOMEPAGE_TEXT "Setup will install $(^NameDA) for you alone: it needs no administrator \
rights.$\r$\n$\r$\nIt adds the program and its user guide to the Start menu, and the program to the Send To \
menu of Explorer. An earlier version is upgraded in place, and your undo logs are kept.$\r$\n$\r$\n$_CLICK"
!define MUI_PAGE_CUSTOMFUNCTION_SHOW WelcomePageShow
!insertmacro MUI_PAGE_WELCOME
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!define MUI_FINISHPAGE_TEXT "$(^NameDA) is installed. You find it in the Start menu, and in the Send To \
menu of the files you select in Explorer.$\r$\n$\r$\nClick Finish to close Setup."
!define MUI_FINISHPAGE_RUN "$INSTDIR\${PROGRAM_FILE}"
!define MUI_FINISHPAGE_RUN_TEXT "Open ${PRODUCT}"
!define MUI_FINISHPAGE_SHOWREADME "$INSTDIR\${GUIDE_FILE}"
!define MUI_FINISHPAGE_SHOWREADME_TEXT "Read the user guide"
!define MUI_FINISHPAGE_SHOWREADME_NOTCHECKED
!define MUI_PAGE_CUSTOMFUNCTION_SHOW FinishPageShow
!insertmacro MUI_PAGE_FINISH
; Before anything goes, the user learns that the undo logs stay, and where: uninstalling costs no way back.
!define MUI_UNCONFIRMPAGE_TEXT_TOP "$(^NameDA) will be removed from the folder below. Your undo logs are kept, \
in %APPDATA%\Tamberly\VizaVaduziz\undo. $_CLICK"
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"

; ---- The pictures for the screen's scale ----
; The installer is DPI-aware, so its pages grow with the screen's scale. Rather than blow up the 100 %
; pictures, the set drawn nearest above the scale replaces them: MUI has unpacked its own by now, loads the
; side picture when its page shows (FIT_SIDE_PICTURE below sizes it), and the header is loaded again.
; The size in pixels of the side picture chosen.
Var SidePictureWidth
Var SidePictureHeight
!macro PICTURES_FOR_SCALE UN
Function ${UN}PicturesForScale
  Push $0
  Push $1
  System::Call 'user32::GetDC(p 0) p.r0'
  System::Call 'gdi32::GetDeviceCaps(p r0, i 88) i.r1'  ; LOGPIXELSX
  System::Call 'user32::ReleaseDC(p 0, p r0)'
  StrCpy $SidePictureWidth 164
  StrCpy $SidePictureHeight 314
  ${If} $1 > 144
    File "/oname=$PLUGINSDIR\modern-header.bmp" "${PICTURES}\Header-200.bmp"
    !if "${UN}" == ""
      File "/oname=$PLUGINSDIR\modern-wizard.bmp" "${PICTURES}\Welcome-200.bmp"
      StrCpy $SidePictureWidth 328
      StrCpy $SidePictureHeight 628
    !endif
  ${ElseIf} $1 > 96
    File "/oname=$PLUGINSDIR\modern-header.bmp" "${PICTURES}\Header-150.bmp"
    !if "${UN}" == ""
      File "/oname=$PLUGINSDIR\modern-wizard.bmp" "${PICTURES}\Welcome-150.bmp"
      StrCpy $SidePictureWidth 246
      StrCpy $SidePictureHeight 471
    !endif
  ${EndIf}
  ${If} $1 > 96
    SetBrandingImage /IMGID=1046 /RESIZETOFIT "$PLUGINSDIR\modern-header.bmp"
  ${EndIf}
  Pop $1
  Pop $0
FunctionEnd
!macroend
!insertmacro PICTURES_FOR_SCALE ""
!insertmacro PICTURES_FOR_SCALE "un."

; MUI stretches the side picture to its control of 109x193 dialog units, whose shape follows the dialog
; font, not the picture's (under Wine 191x314 px at 100 %). Instead the control takes the picture's own
; size, or where the page is shorter than the picture, the page's height and the width that keeps the
; picture's shape; the picture is loaded at exactly that size, so it is never stretched.
; FIT_SIDE_PICTURE <control> <variable with MUI's bitmap, freed by MUI when the page goes>
!macro FIT_SIDE_PICTURE CONTROL BITMAP
  Push $0
  Push $1
  Push $2
  Push $3
  System::Call 'user32::GetClientRect(p ${CONTROL}, @ r0)'
  System::Call '*$0(i, i, i, i.r1)'
  System::Call 'user32::GetParent(p ${CONTROL}) p.r2'
  System::Call 'user32::GetClientRect(p r2, @ r0)'
  System::Call '*$0(i, i, i, i.r2)'
  ${IfThen} $2 < $1 ${|} StrCpy $1 $2 ${|}
  ${IfThen} $SidePictureHeight < $1 ${|} StrCpy $1 $SidePictureHeight ${|}
  ; The width for that height, rounded to the nearest pixel.
  IntOp $2 $SidePictureWidth * $1
  IntOp $2 $2 * 2
  IntOp $2 $2 + $SidePictureHeight
  IntOp $3 $SidePictureHeight * 2
  IntOp $2 $2 / $3
  System::Call 'user32::SetWindowPos(p ${CONTROL}, p 0, i 0, i 0, i r2, i r1, i 0x16)'  ; NOMOVE|NOZORDER|NOACTIVATE
  System::Call 'user32::LoadImageW(p 0, w "$PLUGINSDIR\modern-wizard.bmp", i 0, i r2, i r1, i 0x10) p.r0'  ; LR_LOADFROMFILE
  ${If} $0 P<> 0
    SendMessage ${CONTROL} ${STM_SETIMAGE} ${IMAGE_BITMAP} $0
    ${NSD_FreeImage} ${BITMAP}
    StrCpy ${BITMAP} $0
  ${EndIf}
  Pop $3
  Pop $2
  Pop $1
  Pop $0
!macroend

Function WelcomePageShow
  !insertmacro FIT_SIDE_PICTURE $mui.WelcomePage.Image $mui.WelcomePage.Image.Bitmap
FunctionEnd

Function FinishPageShow
  !insertmacro FIT_SIDE_PICTURE $mui.FinishPage.Image $mui.FinishPage.Image.Bitmap
FunctionEnd

; ---- A running copy ----
; On Windows a running exe can be neither replaced nor deleted, so nothing is written or removed while a
; copy of the program runs. A copy is found by its main window's class; any copy counts, wherever it was
; started from. After the last window, the installed exe must open for writing: a copy still starting or
; ending, or hung with no window, holds it.
; Interactively the user is asked to close the copy: Retry looks again, Cancel stops. Silent, each copy is
; sent WM_CLOSE, as its close button does, and given CLOSE_WAIT_MS to end: its process, not only its
; window, as the exe stays locked until the process has gone.
!macro RUNNING_COPY_FUNCTIONS UN MESSAGE

; Leaves 1 on the stack when a running process holds the installed program file, else 0.
Function ${UN}ProgramFileInUse
  Push $0
  Push $1
  ; GENERIC_WRITE, any sharing, OPEN_EXISTING: a running exe answers ERROR_SHARING_VIOLATION (32).
  System::Call 'kernel32::CreateFileW(w "$INSTDIR\${PROGRAM_FILE}", i 0x40000000, i 7, p 0, i 3, i 0x80, p 0) p.r0 ?e'
  Pop $1
  ${If} $0 P<> -1
    System::Call 'kernel32::CloseHandle(p r0)'
    StrCpy $0 0
  ${ElseIf} $1 = 32
    StrCpy $0 1
  ${Else}
    StrCpy $0 0
  ${EndIf}
  Pop $1
  Exch $0
FunctionEnd

; Waits up to CLOSE_WAIT_MS for the copy found by CloseRunningCopies to end: its process when $2 is a
; handle to it (which it closes), else its window $0, or with no window the hold on the program file.
; Sets $1 to 0 when it ended, else 1.
Function ${UN}WaitForCopyToEnd
  ${If} $2 P<> 0
    System::Call 'kernel32::WaitForSingleObject(p r2, i ${CLOSE_WAIT_MS}) i.r1'
    System::Call 'kernel32::CloseHandle(p r2)'
    StrCpy $2 0
    ${IfThen} $1 <> 0 ${|} StrCpy $1 1 ${|}
    Return
  ${EndIf}
  Push $3
  StrCpy $3 0
  ${Do}
    ${If} $0 <> 0
      StrCpy $1 0
      ${IfThen} ${Cmd} `IsWindow $0` ${|} StrCpy $1 1 ${|}
    ${Else}
      Call ${UN}ProgramFileInUse
      Pop $1
    ${EndIf}
    ${IfThen} $1 = 0 ${|} ${Break} ${|}
    Sleep 200
    IntOp $3 $3 + 200
  ${LoopUntil} $3 >= ${CLOSE_WAIT_MS}
  Pop $3
FunctionEnd

; Leaves on the stack "" when no copy runs any more, "cancelled" when the user chose Cancel, or "still
; running" when a copy did not close in silent mode. The caller stops before changing anything unless "".
Function ${UN}CloseRunningCopies
  Push $0  ; a copy's window, or 0 when only the program file shows it
  Push $1  ; its process id, then what the checks found
  Push $2  ; a handle to its process, or 0
  Push $3  ; the outcome
  StrCpy $3 ""
  ${Do}
    FindWindow $0 "${WINDOW_CLASS}"
    ${If} $0 = 0
      Call ${UN}ProgramFileInUse
      Pop $1
      ${IfThen} $1 = 0 ${|} ${Break} ${|}
    ${EndIf}
    StrCpy $2 0
    ${If} $0 <> 0
      System::Call 'user32::GetWindowThreadProcessId(p r0, *i 0 r1)'
      System::Call 'kernel32::OpenProcess(i 0x00100000, i 0, i r1) p.r2'  ; SYNCHRONIZE
    ${EndIf}
    ${If} ${Silent}
      ${If} $0 <> 0
        System::Call 'user32::PostMessageW(p r0, i ${WM_CLOSE}, p 0, p 0)'
      ${EndIf}
    ${Else}
      MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION "${MESSAGE}" /SD IDCANCEL IDRETRY retry
      System::Call 'kernel32::CloseHandle(p r2)'
      StrCpy $3 "cancelled"
      ${Break}
    retry:
      ; A copy left open, or a program file still held, is asked about again; a window the user closed may
      ; belong to a process still ending, which is waited for.
      ${If} $0 = 0
      ${OrIf} ${Cmd} `IsWindow $0`
        System::Call 'kernel32::CloseHandle(p r2)'
        ${Continue}
      ${EndIf}
    ${EndIf}
    Call ${UN}WaitForCopyToEnd
    ${If} $1 <> 0
    ${AndIf} ${Silent}
      StrCpy $3 "still running"
      ${Break}
    ${EndIf}
  ${Loop}
  ; The outcome takes the place of the caller's $3 on the stack.
  Exch $3
  Exch 3
  Pop $0
  Pop $2
  Pop $1
FunctionEnd
!macroend

!insertmacro RUNNING_COPY_FUNCTIONS "" "${PRODUCT} is open, and Setup cannot replace it while it runs.$\r$\n$\r$\n\
Close ${PRODUCT}, then choose Retry. Cancel stops Setup and changes nothing."
!insertmacro RUNNING_COPY_FUNCTIONS "un." "${PRODUCT} is open, and it cannot be removed while it runs.$\r$\n$\r$\n\
Close ${PRODUCT}, then choose Retry. Cancel stops the uninstall and removes nothing."

; STOP_UNLESS_NO_COPY_RUNS <UN>: in .onInit, quits before any page when a copy still runs.
!macro STOP_UNLESS_NO_COPY_RUNS UN
  Call ${UN}CloseRunningCopies
  Pop $0
  ${If} $0 == "cancelled"
    SetErrorLevel ${EXIT_CANCELLED}
    Quit
  ${ElseIf} $0 != ""
    SetErrorLevel ${EXIT_COPY_STILL_RUNNING}
    Quit
  ${EndIf}
!macroend

; ABORT_UNLESS_NO_COPY_RUNS <UN> <what was left unchanged>: in a section, right before the first change, for a
; copy started while the pages were shown.
!macro ABORT_UNLESS_NO_COPY_RUNS UN UNCHANGED
  Call ${UN}CloseRunningCopies
  Pop $0
  ${If} $0 == "cancelled"
    SetErrorLevel ${EXIT_CANCELLED}
  ${ElseIf} $0 != ""
    SetErrorLevel ${EXIT_COPY_STILL_RUNNING}
  ${EndIf}
  ${If} $0 != ""
    DetailPrint "${PRODUCT} is still running: ${UNCHANGED}"
    Abort
  ${EndIf}
!macroend

Function .onInit
  SetShellVarContext current
  !insertmacro STOP_UNLESS_NO_COPY_RUNS ""
FunctionEnd

Function un.onInit
  SetShellVarContext current
  !insertmacro STOP_UNLESS_NO_COPY_RUNS "un."
FunctionEnd

Section "Program"
  !insertmacro ABORT_UNLESS_NO_COPY_RUNS "" "nothing was installed or replaced."
  SetOutPath "$INSTDIR"
  ; Over an earlier install the files are replaced in place.
  SetOverwrite on
  File "/oname=${PROGRAM_FILE}" "${PROGRAM_EXE}"
  File "/oname=${GUIDE_FILE}" "${GUIDE}"
  WriteUninstaller "$INSTDIR\${UNINSTALLER}"

  CreateShortcut "$SMPROGRAMS\${PRODUCT}.lnk" "$INSTDIR\${PROGRAM_FILE}" "" "$INSTDIR\${PROGRAM_FILE}" 0
  ; The guide opens in the default browser, with the browser's icon for web pages.
  CreateShortcut "$SMPROGRAMS\${GUIDE_SHORTCUT}" "$INSTDIR\${GUIDE_FILE}"
  ; Explorer's Send To passes the selected files as arguments, which the program adds to its list.
  CreateShortcut "$SENDTO\${PRODUCT}.lnk" "$INSTDIR\${PROGRAM_FILE}" "" "$INSTDIR\${PROGRAM_FILE}" 0

  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\${PROGRAM_FILE},0"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\${UNINSTALLER}"'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\${UNINSTALLER}" /S'
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  IntFmt $0 "0x%08X" $0
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "EstimatedSize" "$0"
SectionEnd

; Only the files the installer wrote, by name: the folder goes only when nothing else is left in it, and
; nothing under %APPDATA% (the undo logs) is touched.
Section "Uninstall"
  !insertmacro ABORT_UNLESS_NO_COPY_RUNS "un." "nothing was removed."
  Delete "$SMPROGRAMS\${PRODUCT}.lnk"
  Delete "$SMPROGRAMS\${GUIDE_SHORTCUT}"
  Delete "$SENDTO\${PRODUCT}.lnk"
  Delete "$INSTDIR\${PROGRAM_FILE}"
  Delete "$INSTDIR\${GUIDE_FILE}"
  Delete "$INSTDIR\${UNINSTALLER}"
  RMDir "$INSTDIR"
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
SectionEnd
